#include "engine/render/renderer_internal.h"

// The "Forward" pass: what a G-buffer cannot hold, drawn into the scene HDR image after the
// deferred lighting. Water first (opaque, depth-writing, with motion vectors), then the
// opaque surfaces it shades in full (glTF layers the G-buffer has no room for, unlit lines
// and points; those letting light through last, over a copy of the scene drawn so far), then
// the editor's ground grid, then translucent surfaces back to front.

#include "engine/render/gl_resources.h"
#include "engine/render/pass_helpers.h"
#include "engine/world/texture.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/mipmaps.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Height of the editor grid's plane, metres: a little above the ground of y = 0.
constexpr float kGridHeight = 0.03f;

// The grid lies on the ground, or, in an orthographic view, in the plane through the origin
// across the axis the view looks along (faded by the view's height instead of the distance).
void setGridPlane(Shader& g, const Camera& camera) {
    int axis = 1;
    if (camera.orthoHeight > 0.0f) {
        const Vec3 f = camera.target - camera.position;
        const float ax = std::fabs(f.x), ay = std::fabs(f.y), az = std::fabs(f.z);
        axis = ay >= ax && ay >= az ? 1 : ax >= az ? 0 : 2;
    }
    g.setInt("uGridAxis", axis);
    g.setFloat("uGridViewHeight", camera.orthoHeight);
}

// View modes whose image shows lit surfaces; the diagnostic views show the G-buffer alone.
bool drawsSurfaces(int viewMode) {
    switch (static_cast<ViewMode>(viewMode)) {
    case ViewMode::Lit:
    case ViewMode::Unlit:
    case ViewMode::LightingOnly:
    case ViewMode::ShadowCascades: return true;
    default: return false;
    }
}

// Triangles of a draw at its level of detail.
uint64_t trianglesOf(const DrawRecord& d) {
    const Mesh& mesh = *d.mesh;
    const int levels = static_cast<int>(mesh.lods.size());
    const int count = d.lod > 0 && levels > 0 ? mesh.lods[static_cast<size_t>(std::min(d.lod, levels) - 1)].count
                                              : mesh.indexCount;
    return static_cast<uint64_t>(count / 3);
}

}  // namespace

void splitForwardDraws(const std::vector<DrawRecord>& draws, int viewMode, std::vector<const DrawRecord*>& water,
                       std::vector<const DrawRecord*>& translucent) {
    water.clear();
    translucent.clear();
    if (!drawsSurfaces(viewMode)) return;
    for (const DrawRecord& d : draws) {
        if (d.material.water)
            water.push_back(&d);  // water wins over the blend flag: opaque and depth-writing
        else if (d.material.blend)
            translucent.push_back(&d);
    }
    sortForward(translucent);
}

bool RendererCore::drawnForwardOpaque(const DrawRecord& d) const {
    return drawsSurfaces(viewMode) && shadedForward(d);
}

void RendererCore::forwardDefines(bool water, const DrawRecord& d) {
    // The program specialised for the list (water or other surfaces) and the frame's
    // switches, as the lighting pass's: a pixel runs only the code they leave on (the same
    // images as the uniform-driven build). The forward pass never hardens contact shadows.
    mDefines.clear();
    appendDefine(mDefines, "uWater", water ? 1 : 0);
    appendDefine(mDefines, "uContactHardening", 0);
    appendDefine(mDefines, "uCascades", shadows.cascadeCount);
    appendDefine(mDefines, "uSkyMode", skyMode());
    appendDefine(mDefines, "uUseAerial", physicalAtmosphereOn(environment) ? 1 : 0);
    appendDefine(mDefines, "LOCAL_LIGHTS", lights.empty() ? 0 : 1);
    appendDefine(mDefines, "LOCAL_SHADOWS", stats.localShadowCount > 0 ? 1 : 0);
    if (sceneView.belowFullSize) appendDefine(mDefines, "MAP_FOOTPRINT", 1);
    if (const char* anisotropy = mapAnisotropyMacro(settings.maxAnisotropy)) appendDefine(mDefines, anisotropy, 1);
    // What the draw itself asks for, named only when it does (the others keep the build above).
    const MaterialExtensions* e = d.material.extensions;
    if (d.mesh != nullptr && d.mesh->extraVbo != 0) appendDefine(mDefines, "MESH_EXTRA", 1);
    if ((e != nullptr && e->unlit) || (d.mesh != nullptr && d.mesh->primitive != MeshPrimitive::Triangles)) {
        appendDefine(mDefines, "UNLIT", 1);
        return;
    }
    if (e == nullptr || water) return;
    if (e->specularLayer()) appendDefine(mDefines, "SURFACE_SPECULAR", 1);
    if (e->sheenLayer()) appendDefine(mDefines, "SURFACE_SHEEN", 1);
    if (e->transmissionLayer()) appendDefine(mDefines, "SURFACE_TRANSMISSION", 1);
    if (e->anisotropyLayer()) appendDefine(mDefines, "SURFACE_ANISOTROPY", 1);
    if (e->iridescenceLayer()) appendDefine(mDefines, "SURFACE_IRIDESCENCE", 1);
}

void RendererCore::setSurfaceLayers(Shader& p, const DrawRecord& d) {
    const Material& m = d.material;
    if (d.mesh->extraVbo != 0) p.setInt("uUVSets", m.extensions != nullptr ? m.extensions->uvSets : 0);
    const MaterialExtensions* e = m.extensions;
    if (e == nullptr) return;
    // The glTF block's maps, white where it has none, and their uv transforms.
    for (size_t k = kMaterialViewCount; k < kTextureViewCount; ++k) {
        const TextureView& view = kTextureViews[k];
        const Texture* t = e->*view.extensionMap;
        bindMap(unit::kTextureViewUnits[k], t, whiteTexture);
        p.setInt(view.sampler, unit::kTextureViewUnits[k]);
        setUvRows(p, view.uvRows, e->*view.extensionUV);
    }
    p.setFloat("uSpecularFactor", e->specular);
    p.setVec3("uSpecularColor", e->specularColor);
    p.setFloat("uIor", e->ior);
    p.setVec3("uSheenColor", e->sheenColor);
    p.setFloat("uSheenRoughness", e->sheenRoughness);
    p.setFloat("uTransmission", e->transmission);
    p.setFloat("uThickness", e->thickness);
    p.setVec3("uAttenuationColor", e->attenuationColor);
    p.setFloat("uAttenuationDistance", e->attenuationDistance);
    p.setFloat("uAnisotropy", e->anisotropy);
    p.setFloat("uAnisotropyMapped", e->anisotropyMap != nullptr && e->anisotropyMap->id != 0 ? 1.0f : 0.0f);
    p.setVec2("uAnisotropyDirection", Vec2{std::cos(e->anisotropyRotation), std::sin(e->anisotropyRotation)});
    p.setFloat("uIridescence", e->iridescence);
    p.setFloat("uIridescenceIor", e->iridescenceIor);
    p.setVec2("uIridescenceThickness", Vec2{e->iridescenceThicknessMin, e->iridescenceThicknessMax});
    p.setFloat("uModelScale", d.scale);
    p.setMat4("uSceneViewProj", viewProj);
    bindTexture2D(unit::kSceneBehind, sceneBehind != 0 ? sceneBehind : whiteTexture);
    p.setInt("uSceneBehind", unit::kSceneBehind);
    p.setVec2("uSceneBehindUV", sceneView.uv);
    p.setFloat("uSceneBehindMips", static_cast<float>(sceneBehindMips));
    glActiveTexture(GL_TEXTURE0);
}

void RendererCore::drawForwardList(const std::vector<const DrawRecord*>& list, bool water) {
    Shader& p = forwardProgram;
    bool ready = false;  // a build is in use with the list's uniforms
    for (const DrawRecord* d : list) {
        if (d->mesh == nullptr) continue;
        forwardDefines(water, *d);
        if (!ready || mDefines != mForwardVariants.active) {
            (void)useVariant(forwardProgram, mForwardVariants, mDefines);  // a failed build is logged; the last one stays
            p.use();
            setLightingUniforms(p);
            p.setMat4("uViewProj", viewProj);
            p.setMat4("uViewProjFlat", viewProjFlat);
            p.setMat4("uPrevViewProj", prevViewProjFlat);
            p.setInt("uInstanced", 0);
            p.setFloat("uMapFootprint", sceneView.mapFootprint);
            setMaterialUnits(p);
            ready = true;
        }
        setModelUniforms(p, *d);
        setMaterialUniforms(p, d->material, false);
        setSurfaceLayers(p, *d);
        setFrontFace(*d);
        drawMeshOf(*d, d->lod);
        if (d->mesh->indexCount == 0) continue;  // drew nothing
        stats.drawCalls += 1;
        stats.triangles += trianglesOf(*d);
    }
    endMapSamplers();
}

void RendererCore::copySceneBehind() {
    const int w = std::max(targets.sceneWidth, 1), h = std::max(targets.sceneHeight, 1);
    if (sceneBehind == 0 || sceneBehindWidth != w || sceneBehindHeight != h) {
        deleteTexture(sceneBehind);
        // Its levels are drawn by each copy.
        sceneBehind = createTexture(w, h, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_LINEAR_MIPMAP_LINEAR, nullptr);
        allocateMipLevels(sceneBehind, w, h, MipFormat::Rgba16f);
        sceneBehindWidth = w;
        sceneBehindHeight = h;
        sceneBehindMips = mipLevelCount(w, h);
    }
    // The scene's corner, blitted through the copy framebuffer (attached for the copy alone).
    glDisable(GL_SCISSOR_TEST);
    if (targets.copyFbo == 0) glGenFramebuffers(1, &targets.copyFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.sceneFbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targets.copyFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneBehind, 0);
    glBlitFramebuffer(0, 0, sceneView.width, sceneView.height, 0, 0, sceneView.width, sceneView.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    generateMipmaps(sceneBehind, w, h, MipFormat::Rgba16f);
    glBindFramebuffer(GL_FRAMEBUFFER, targets.sceneFbo);
}

void RendererCore::renderForward() {
    glBindFramebuffer(GL_FRAMEBUFFER, targets.sceneFbo);
    glViewport(0, 0, sceneView.width, sceneView.height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);

    splitForwardDraws(draws, viewMode, mForwardWater, mForwardTranslucent);
    // The opaque surfaces shaded here, in submission order; those letting light through
    // after the others.
    mForwardSurfaces.clear();
    mForwardTransmissive.clear();
    for (const DrawRecord& d : draws) {
        if (d.material.water || d.material.blend || !drawnForwardOpaque(d)) continue;
        const MaterialExtensions* e = d.material.extensions;
        const bool transmits = e != nullptr && e->transmissionLayer();
        (transmits ? mForwardTransmissive : mForwardSurfaces).push_back(&d);
    }

    if (!mForwardWater.empty()) {
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
        glDepthMask(GL_TRUE);
        drawForwardList(mForwardWater, true);
    }
    if (!mForwardSurfaces.empty() || !mForwardTransmissive.empty()) {
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
        glDepthMask(GL_TRUE);
        drawForwardList(mForwardSurfaces, false);
        if (!mForwardTransmissive.empty()) {
            copySceneBehind();
            glDrawBuffers(2, buffers);
            drawForwardList(mForwardTransmissive, false);
        }
    }

    const GLenum colorOnly = GL_COLOR_ATTACHMENT0;
    // Below full size the grid is drawn over the resolved image instead, at the output size
    // (renderGridOverImage), where its lines stay one output pixel wide.
    if (showGrid && !sceneView.belowFullSize) {
        glDrawBuffers(1, &colorOnly);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The plain build, should the member hold the one over the image from an earlier frame.
        if (!mGridVariants.active.empty()) (void)useVariant(gridProgram, mGridVariants, std::string());  // a failed build is logged; the last one stays
        Shader& g = gridProgram;
        g.use();
        g.setMat4("uInvViewProj", inverse(viewProj));
        g.setMat4("uViewProj", viewProj);
        g.setVec3("uCamPos", camera.position);
        g.setFloat("uGridY", kGridHeight);
        setGridPlane(g, camera);
        glBindVertexArray(fullscreenVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        stats.drawCalls += 1;
        glDisable(GL_BLEND);
        glDepthFunc(GL_LESS);
    }

    if (!mForwardTranslucent.empty()) {
        glDrawBuffers(1, &colorOnly);  // translucent surfaces write no motion vectors
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawForwardList(mForwardTranslucent, false);
        glDisable(GL_BLEND);
    }

    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    // The lists point into this frame's draws: they are not kept past the pass.
    mForwardWater.clear();
    mForwardTranslucent.clear();
    mForwardSurfaces.clear();
    mForwardTransmissive.clear();
}

GLuint RendererCore::renderGridOverImage(GLuint image) {
    const int out = beginPingTarget();
    if (out < 0) return image;
    fullscreenState(fullscreenVao);
    mDefines.clear();
    appendDefine(mDefines, "OVER_IMAGE", 1);
    (void)useVariant(gridProgram, mGridVariants, mDefines);  // a failed build is logged; the last one stays
    Shader& g = gridProgram;
    g.use();
    bindTexture2D(unit::kGridImage, image);
    g.setInt("uImage", unit::kGridImage);
    bindSceneTarget(g, "uSceneDepth", unit::kGridDepth, targets.depth);
    glBindSampler(unit::kGridImage, plainDepthSampler);
    glBindSampler(unit::kGridDepth, plainDepthSampler);
    // The resolved image has no jitter: neither has the grid drawn over it.
    g.setMat4("uInvViewProj", inverse(viewProjFlat));
    g.setMat4("uViewProj", viewProjFlat);
    g.setVec3("uCamPos", camera.position);
    g.setFloat("uGridY", kGridHeight);
    setGridPlane(g, camera);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindSampler(unit::kGridImage, 0);
    glBindSampler(unit::kGridDepth, 0);
    glActiveTexture(GL_TEXTURE0);
    stats.drawCalls += 1;
    return targets.ping[out];
}

}  // namespace velko
