#include "engine/render/renderer_internal.h"

// The "Volumetric Fog" pass: a froxel volume (screen tiles by depth slices, depth growing
// with the square of the slice coordinate) over the first metres of the view. Each frame the
// lit fog is injected slice by slice with a depth jitter and blended with last frame's
// volume, integrated front to back three slices per draw, and blended over the scene HDR
// image. The analytic height fog (fog.glsl) starts where the volume ends.
//
// Sections: layout, volume, pass.

#include "engine/render/pass_helpers.h"
#include "engine/render/gl_resources.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>

namespace velko {

// --- Layout ----------------------------------------------------------------------------------

FroxelLayout froxelLayout(const RendererSettings& s, int width, int height) {
    FroxelLayout layout;
    if (s.fogSlices < 1 || width <= 0 || height <= 0) return layout;
    layout.tile = std::max(s.fogTile, 4);
    layout.across = (width + layout.tile - 1) / layout.tile;
    layout.up = (height + layout.tile - 1) / layout.tile;
    layout.slices = std::clamp(s.fogSlices, 8, 256);
    return layout;
}

float fogVolumeDepth(float fogVolumeDistance) {
    // max(1, NaN) would keep the NaN with std::max's argument order; 1 is the safe depth.
    return fogVolumeDistance >= 1.0f ? fogVolumeDistance : 1.0f;
}

// --- Volume ----------------------------------------------------------------------------------

namespace {

void bind3D(int unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_3D, texture);
}

}  // namespace

bool RendererCore::volumetricFogEnabled() const {
    return environment.volumetricFog && environment.fogDensity > 0.0f && !thumbnail &&
           froxelLayout(settings, targets.sceneWidth, targets.sceneHeight).slices > 0;
}

void RendererCore::destroyFogVolume() {
    for (GLuint& t : fog.injected) deleteTexture(t);
    deleteTexture(fog.integrated);
    for (GLuint& t : fog.carry) deleteTexture(t);
    deleteFramebuffer(fog.fbo);
    fog.layout = FroxelLayout{};
    fog.historyIndex = 0;
    fog.historyValid = false;
    fog.lastCorner = Vec2{1.0f, 1.0f};
    fog.lastCornerMax = Vec2{2.0f, 2.0f};
}

void RendererCore::createFogVolume() {
    destroyFogVolume();
    // Laid over the scene targets: a scene drawn at a lower scale injects fewer froxels, and
    // dynamic resolution, whose targets are made for scale 1, keeps one volume at every scale
    // (its froxels span the view whatever part of the targets a frame draws).
    const FroxelLayout layout = froxelLayout(settings, targets.sceneWidth, targets.sceneHeight);
    if (layout.slices == 0) return;
    fog.layout = layout;
    for (GLuint& t : fog.injected) t = createVolumeTexture(layout.across, layout.up, layout.slices, GL_RGBA16F, GL_HALF_FLOAT);
    fog.integrated = createVolumeTexture(layout.across, layout.up, layout.slices, GL_RGBA16F, GL_HALF_FLOAT);
    for (GLuint& t : fog.carry) t = createDataTexture(layout.across, layout.up, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_3D, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fog.fbo);
}

// --- Pass ------------------------------------------------------------------------------------

void RendererCore::renderVolumetricFog() {
    // The volume is made by the first frame that runs the fog (and again after a resize or a
    // new froxel layout), not at start-up.
    if (fog.layout.slices == 0) createFogVolume();
    const FroxelLayout& l = fog.layout;
    const Environment& e = environment;
    const float distance = fogVolumeDepth(e.fogVolumeDistance);
    const Vec3 forward = safeNormalize(camera.target - camera.position);
    const bool historyUsable = fog.historyValid && std::fabs(distance - fog.lastDistance) < 0.001f;
    const float slices = static_cast<float>(l.slices);
    const Mat4 invViewProjFlat = inverse(viewProjFlat);

    // Under dynamic resolution the volume is made for scale 1 and a frame below it lays its
    // froxels, like its scene, over the lower left corner: the froxels its scene takes at the
    // same tile size, so that the fog's cost follows the scale as the other scene passes' do.
    const FroxelLayout frame = froxelLayout(settings, sceneView.width, sceneView.height);
    const int across = std::clamp(frame.across, 1, l.across), up = std::clamp(frame.up, 1, l.up);
    const CornerUV froxels = cornerUV(across, up, l.across, l.up);
    const Vec2 corner = froxels.share, cornerMax = froxels.lastCentre;

    fullscreenState(fullscreenVao);
    glBindFramebuffer(GL_FRAMEBUFFER, fog.fbo);
    glViewport(0, 0, across, up);

    // Injection: one draw per slice into the volume that does not hold the history.
    const int target = 1 - fog.historyIndex;
    Shader& inject = fogInjectProgram;
    inject.use();
    setLightingUniforms(inject);
    inject.setMat4("uInvViewProj", invViewProjFlat);
    inject.setMat4("uPrevViewProj", fog.lastViewProj);
    inject.setVec3("uPrevCamPos", fog.lastCameraPosition);
    inject.setVec3("uPrevCamForward", fog.lastCameraForward);
    inject.setVec3("uCamForward", forward);
    inject.setFloat("uSlices", slices);
    inject.setFloat("uDistance", distance);
    const float jitter = static_cast<float>(frameIndex) * 0.618034f;
    inject.setFloat("uJitter", jitter - std::floor(jitter));
    inject.setFloat("uAnisotropy", std::clamp(e.fogAnisotropy, -0.95f, 0.95f));
    inject.setVec3("uFogAlbedo", e.fogAlbedo);
    setGIUniforms(inject, unit::kFogGISH, unit::kFogGIGeometry);
    inject.setInt("uHistory", unit::kFogHistory);
    bind3D(unit::kFogHistory, fog.injected[fog.historyIndex]);
    inject.setInt("uHistoryValid", historyUsable ? 1 : 0);
    inject.setVec2("uHistoryCorner", fog.lastCorner);
    inject.setVec2("uHistoryMax", fog.lastCornerMax);
    const GLenum color0 = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &color0);
    for (int i = 0; i < l.slices; ++i) {
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, fog.injected[target], 0, i);
        inject.setFloat("uSlice", static_cast<float>(i));
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    bind3D(unit::kFogHistory, 0);

    // Integration: three slices and the running total per draw, the carry ping-ponging.
    Shader& integrate = fogIntegrateProgram;
    integrate.use();
    integrate.setInt("uInjected", unit::kFogInjected);
    integrate.setInt("uCarry", unit::kFogCarry);
    integrate.setMat4("uInvViewProj", invViewProjFlat);
    integrate.setVec3("uCamPos", camera.position);
    integrate.setVec3("uCamForward", forward);
    integrate.setFloat("uSlices", slices);
    integrate.setFloat("uDistance", distance);
    integrate.setVec2("uCorner", corner);
    bind3D(unit::kFogInjected, fog.injected[target]);
    const GLenum all[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3};
    int integrationDraws = 0;
    for (int first = 0; first < l.slices; first += 3) {
        GLenum buffers[4];
        for (int k = 0; k < 3; ++k) {
            const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k);
            if (first + k < l.slices) {
                glFramebufferTextureLayer(GL_FRAMEBUFFER, attachment, fog.integrated, 0, first + k);
                buffers[k] = attachment;
            } else {
                glFramebufferTextureLayer(GL_FRAMEBUFFER, attachment, 0, 0, 0);
                buffers[k] = GL_NONE;
            }
        }
        const int next = (integrationDraws + 1) % 2;  // the second carry first
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_TEXTURE_2D, fog.carry[next], 0);
        buffers[3] = GL_COLOR_ATTACHMENT3;
        bindTexture2D(unit::kFogCarry, fog.carry[1 - next]);
        glDrawBuffers(4, buffers);
        integrate.setFloat("uFirst", static_cast<float>(first));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++integrationDraws;
    }
    for (int k = 0; k < 3; ++k)
        glFramebufferTextureLayer(GL_FRAMEBUFFER, all[k], 0, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_TEXTURE_2D, 0, 0);
    glDrawBuffers(1, &color0);
    bindTexture2D(unit::kFogCarry, 0);

    // Apply: fog light + scene x transmittance over the scene image.
    glBindFramebuffer(GL_FRAMEBUFFER, targets.sceneFbo);
    glDrawBuffers(1, &color0);
    glViewport(0, 0, sceneView.width, sceneView.height);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    Shader& apply = fogApplyProgram;
    apply.use();
    apply.setInt("uIntegrated", unit::kFogIntegrated);
    bind3D(unit::kFogIntegrated, fog.integrated);
    bindSceneTarget(apply, "uDepth", unit::kFogDepth, targets.depth);
    apply.setMat4("uInvViewProj", inverse(viewProj));
    apply.setVec3("uCamPos", camera.position);
    apply.setVec3("uCamForward", forward);
    apply.setFloat("uSlices", slices);
    apply.setFloat("uDistance", distance);
    apply.setVec2("uFroxel", Vec2{1.0f / static_cast<float>(across), 1.0f / static_cast<float>(up)});
    apply.setVec2("uFroxelCorner", corner);
    apply.setVec2("uFroxelMax", cornerMax);
    apply.setFloat("uNoiseOffset", settings.taa ? static_cast<float>(frameIndex & 63u) : 0.0f);
    apply.setInt("uFroxelBox", sceneView.belowFullSize ? 1 : 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    bind3D(unit::kFogIntegrated, 0);
    glActiveTexture(GL_TEXTURE0);

    stats.drawCalls += static_cast<uint32_t>(integrationDraws + l.slices + 1);
    fog.historyValid = true;
    fog.lastDistance = distance;
    fog.lastCameraPosition = camera.position;
    fog.lastCameraForward = forward;
    fog.lastViewProj = viewProjFlat;
    fog.lastCorner = corner;
    fog.lastCornerMax = cornerMax;
    fog.historyIndex = target;
}

}  // namespace velko
