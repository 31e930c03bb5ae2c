#include "engine/render/renderer_internal.h"

// The "Forward" pass: what a G-buffer cannot hold, drawn into the scene HDR image after the
// deferred lighting. Water first (opaque, depth-writing, with motion vectors), then the
// editor's ground grid, then translucent surfaces back to front.

#include "engine/render/pass_helpers.h"
#include "engine/gpu/mesh.h"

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

void RendererCore::drawForwardList(const std::vector<const DrawRecord*>& list, bool water) {
    // The program specialised for the list (water or translucent surfaces) and the frame's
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
    (void)useVariant(forwardProgram, mForwardVariants, mDefines);  // a failed build is logged; the last one stays
    Shader& p = forwardProgram;
    p.use();
    setLightingUniforms(p);
    p.setMat4("uViewProj", viewProj);
    p.setMat4("uViewProjFlat", viewProjFlat);
    p.setMat4("uPrevViewProj", prevViewProjFlat);
    p.setInt("uInstanced", 0);
    p.setFloat("uMapFootprint", sceneView.mapFootprint);
    setMaterialUnits(p);
    for (const DrawRecord* d : list) {
        if (d->mesh == nullptr) continue;
        setModelUniforms(p, *d);
        setMaterialUniforms(p, d->material, false);
        setFrontFace(*d);
        d->mesh->draw(d->lod);
        if (d->mesh->indexCount == 0) continue;  // drew nothing
        stats.drawCalls += 1;
        stats.triangles += trianglesOf(*d);
    }
}

void RendererCore::renderForward() {
    glBindFramebuffer(GL_FRAMEBUFFER, targets.sceneFbo);
    glViewport(0, 0, sceneView.width, sceneView.height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);

    splitForwardDraws(draws, viewMode, mForwardWater, mForwardTranslucent);

    if (!mForwardWater.empty()) {
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
        glDepthMask(GL_TRUE);
        drawForwardList(mForwardWater, true);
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
