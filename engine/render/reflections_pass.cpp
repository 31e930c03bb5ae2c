#include "engine/render/renderer_internal.h"

// The "Reflections" pass: one additive fullscreen draw over the lit image with the glossy
// image-based light (reflection probes, screen-space reflections, sky, clear coat) and,
// with the GI volume in use, the diffuse indirect light, both through aerial perspective
// and height fog.

#include "engine/render/pass_helpers.h"

#include <algorithm>

namespace velko {

int ssrStepCount(const RendererSettings& s, bool thumbnail, bool historyValid) {
    const bool on = s.taa && !thumbnail && s.ssrSteps >= 1 && historyValid;
    return on ? std::min(s.ssrSteps, 64) : 0;
}

bool RendererCore::reflectionsEnabled() const {
    if (thumbnail) return false;
    return viewMode == static_cast<int>(ViewMode::Lit) || viewMode == static_cast<int>(ViewMode::LightingOnly) ||
           viewMode == static_cast<int>(ViewMode::Reflections);
}

void RendererCore::renderReflections() {
    glBindFramebuffer(GL_FRAMEBUFFER, targets.sceneFbo);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
    glViewport(0, 0, sceneView.width, sceneView.height);
    // The sky adds nothing: the depth test (the triangle lies on the far plane; nothing is
    // written) leaves its pixels out, and a block of them runs no program.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);

    const bool taaActive = settings.taa && !thumbnail;
    const int ssrSteps = ssrStepCount(settings, thumbnail, historyValid);
    const bool ssr = ssrSteps > 0;
    const bool skyDiffuseLit = viewMode != static_cast<int>(ViewMode::Reflections);
    const bool lightingOnly = viewMode == static_cast<int>(ViewMode::LightingOnly);

    // The program specialised for this frame's switches (the same image as the uniform-driven
    // build): no ray march without SSR, only the probes in use, GI and aerial perspective
    // only when on.
    mDefines.clear();
    appendDefine(mDefines, "uSsrSteps", ssrSteps);
    appendDefine(mDefines, "uProbeCount", probes.probeSelectionCount);
    appendDefine(mDefines, "uGIOn", giEnabled() ? 1 : 0);
    appendDefine(mDefines, "uUseAerial", physicalAtmosphereOn(environment) ? 1 : 0);
    appendDefine(mDefines, "uSkyDiffuseLit", skyDiffuseLit ? 1 : 0);
    appendDefine(mDefines, "uLightingOnly", lightingOnly ? 1 : 0);
    appendDefine(mDefines, "SHADING_CLEAR_COAT", gbufferModels(draws).clearCoat ? 1 : 0);
    (void)useVariant(reflectionsProgram, mReflectionsVariants, mDefines);  // a failed build is logged; the last one stays

    Shader& p = reflectionsProgram;
    p.use();

    bindSceneTarget(p, "uDepth", unit::kReflDepth, targets.depth);
    bindSceneTarget(p, "uNormals", unit::kReflNormals, targets.normals);
    bindSceneTarget(p, "uAlbedo", unit::kReflAlbedo, targets.albedo);
    bindSceneTarget(p, "uEmissiveTex", unit::kReflEmissive, targets.emissive);
    bindTexture(unit::kReflHistory, GL_TEXTURE_2D, ssr ? targets.history[taa.historyIndex] : whiteTexture);
    bindTexture(unit::kReflBrdfLut, GL_TEXTURE_2D, sky.brdfLut);
    bindTexture(unit::kReflSky, GL_TEXTURE_CUBE_MAP, sky.prefilteredCube);
    for (int i = 0; i < kMaxSelectedProbes; ++i) {
        const GLuint cube = i < probes.probeSelectionCount
                                ? probes.probeSlots[static_cast<size_t>(probes.probeSelection[i])].prefiltered
                                : sky.prefilteredCube;
        bindTexture(unit::kReflProbe0 + i, GL_TEXTURE_CUBE_MAP, cube);
    }
    bindTexture(unit::kReflAerial, GL_TEXTURE_3D, atmosphere.aerialVolume);
    bindTexture(unit::kReflIrradiance, GL_TEXTURE_CUBE_MAP, sky.irradianceCube);
    p.setInt("uHistory", unit::kReflHistory);
    p.setInt("uBrdfLut", unit::kReflBrdfLut);
    p.setInt("uPrefilter", unit::kReflSky);
    p.setInt("uProbe0", unit::kReflProbe0);
    p.setInt("uProbe1", unit::kReflProbe0 + 1);
    p.setInt("uProbe2", unit::kReflProbe0 + 2);
    p.setInt("uProbe3", unit::kReflProbe0 + 3);
    p.setInt("uAerial", unit::kReflAerial);
    p.setInt("uSkyIrradiance", unit::kReflIrradiance);

    Vec4 probeMin[kMaxSelectedProbes], probeMax[kMaxSelectedProbes], probeCenter[kMaxSelectedProbes];
    for (int i = 0; i < probes.probeSelectionCount; ++i) {
        const ReflectionProbe& probe = probes.probeSlots[static_cast<size_t>(probes.probeSelection[i])].probe;
        probeMin[i] = toVec4(probe.center - probe.extents, 0.0f);
        probeMax[i] = toVec4(probe.center + probe.extents, 0.0f);
        probeCenter[i] = toVec4(probe.center, std::max(probe.blendDistance, 0.01f));
    }
    p.setVec4Array("uProbeMin", probeMin, kMaxSelectedProbes);
    p.setVec4Array("uProbeMax", probeMax, kMaxSelectedProbes);
    p.setVec4Array("uProbeCenter", probeCenter, kMaxSelectedProbes);
    p.setInt("uProbeCount", probes.probeSelectionCount);

    const Environment& e = environment;
    p.setFloat("uPrefilterMips", 6.0f);
    p.setFloat("uAmbient", e.ambient);
    p.setMat4("uViewProj", viewProj);
    p.setMat4("uInvViewProj", inverse(viewProj));
    p.setMat4("uPrevViewProj", prevViewProjFlat);
    p.setVec3("uCamPos", camera.position);
    p.setVec3("uCamForward", safeNormalize(camera.target - camera.position));
    p.setVec2("uNearFar", Vec2{camera.nearPlane, camera.farPlane});
    p.setVec2("uScreenSize", Vec2{static_cast<float>(sceneView.width), static_cast<float>(sceneView.height)});
    p.setInt("uSsrSteps", ssrSteps);
    p.setFloat("uSsrDistance", 60.0f);
    p.setFloat("uNoiseOffset", taaActive ? static_cast<float>(frameIndex & 63u) * 0.618034f : 0.0f);
    p.setFloat("uFogDensity", e.fogDensity);
    p.setFloat("uFogFalloff", e.fogFalloff);
    // The froxel fog blends its own transmittance over the whole image, these included.
    p.setFloat("uFogStart", volumetricFogEnabled() ? fogVolumeDepth(e.fogVolumeDistance) : 0.0f);
    p.setInt("uUseAerial", physicalAtmosphereOn(e) ? 1 : 0);
    p.setFloat("uAerialMaxKm", 32.0f);
    p.setFloat("uAerialScale", e.aerial);
    setGIUniforms(p, unit::kReflGISH, unit::kReflGIGeometry);
    // Outside the Reflections view the lighting pass lit the pixels with the diffuse sky
    // light and wrote its share per pixel.
    bindSceneTarget(p, "uSkyShare", unit::kReflSkyShare, targets.skyShare);
    p.setInt("uSkyDiffuseLit", skyDiffuseLit ? 1 : 0);
    // As in the lighting pass, so the Lighting Only view stays grey whatever the base colour.
    p.setInt("uLightingOnly", lightingOnly ? 1 : 0);

    glBindVertexArray(fullscreenVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    for (int i = 0; i < kMaxSelectedProbes; ++i) bindTexture(unit::kReflProbe0 + i, GL_TEXTURE_CUBE_MAP, 0);
    bindTexture(unit::kReflIrradiance, GL_TEXTURE_CUBE_MAP, 0);
    bindTexture(unit::kReflAerial, GL_TEXTURE_3D, 0);
    bindTexture(unit::kReflSkyShare, GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    stats.drawCalls += 1;
}

}  // namespace velko
