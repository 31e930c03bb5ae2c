#include "engine/render/renderer_internal.h"

// The "Temporal AA" pass: accumulates the jittered frames into a history image at the output
// size, reprojected by the motion vectors and clipped to the current neighbourhood; a scene
// drawn below the output size is resolved up to it on the way, after a prepass at the
// scene's size that works out once per scene pixel what the output pixels around it share.

#include "engine/render/pass_helpers.h"
#include "engine/render/gl_resources.h"
#include "engine/core/log.h"

namespace velko {

namespace {

// The prepass build of the program (taa.frag): key bit and macro.
constexpr RendererCore::VariantSwitch kTaaPrepareSwitch[] = {{1u, "TAA_PREPARE"}};

}  // namespace

bool RendererCore::prepareUpsampling() {
    TemporalState& t = taa;
    if (t.prepareFbo == 0) {
        const int w = targets.sceneWidth, h = targets.sceneHeight;
        // The samples filter linearly: the upsampler spreads them over a scene pixel in one tap.
        t.samples = createColorTexture(w, h, GL_RGBA16F, GL_HALF_FLOAT);
        t.boxLow = createDataTexture(w, h, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, nullptr);
        t.boxHigh = createDataTexture(w, h, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, nullptr);
        glGenFramebuffers(1, &t.prepareFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.prepareFbo);
        const GLuint attached[3] = {t.samples, t.boxLow, t.boxHigh};
        for (GLenum i = 0; i < 3; ++i)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, attached[i], 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            log(LogLevel::Error, "Temporal upsampling framebuffer incomplete");
            destroyUpsamplingTargets();
            return false;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t.prepareFbo);
    const GLenum all[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    glDrawBuffers(3, all);
    glViewport(0, 0, sceneView.width, sceneView.height);
    Shader& p = keyedVariant(taaProgram, mTaaVariants, 1u, kTaaPrepareSwitch);
    p.use();
    bindSceneTarget(p, "uCurrent", unit::kTaaCurrent, targets.sceneColor);
    bindSceneTarget(p, "uVelocity", unit::kTaaVelocity, targets.velocity);
    bindSceneTarget(p, "uDepth", unit::kTaaDepth, targets.depth);
    // Read texel by texel (see taa.frag).
    glBindSampler(unit::kTaaCurrent, plainDepthSampler);
    glBindSampler(unit::kTaaDepth, plainDepthSampler);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindSampler(unit::kTaaCurrent, 0);
    glBindSampler(unit::kTaaDepth, 0);
    glDrawBuffers(1, all);
    stats.drawCalls += 1;
    return true;
}

void RendererCore::destroyUpsamplingTargets() {
    TemporalState& t = taa;
    deleteFramebuffer(t.prepareFbo);
    for (GLuint* texture : {&t.samples, &t.boxLow, &t.boxHigh}) deleteTexture(*texture);
}

void RendererCore::renderTemporalAA(bool accumulate) {
    fullscreenState(fullscreenVao);
    // Below full size the prepass runs first, at the scene's size; without its targets the
    // frame keeps the last history (nothing sensible can be resolved).
    const bool upsample = sceneView.belowFullSize;
    if (upsample && !prepareUpsampling()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, targets.historyFbo[1 - taa.historyIndex]);
    glViewport(0, 0, width, height);

    // At full size the program as it is; below it the build that resolves the scene up. Only a
    // renderer that ever drew below full size swaps builds.
    mDefines.clear();
    if (upsample) appendDefine(mDefines, "UPSAMPLE", 1);
    if (upsample || !mTaaVariants.active.empty()) (void)useVariant(taaProgram, mTaaVariants, mDefines);  // a failed build is logged; the last one stays

    Shader& p = taaProgram;
    p.use();
    bindTexture2D(unit::kTaaHistory, targets.history[taa.historyIndex]);
    p.setInt("uHistory", unit::kTaaHistory);
    p.setVec2("uTexel", Vec2{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)});
    constexpr float kFeedback = 0.9f;
    p.setFloat("uFeedback", kFeedback);
    p.setInt("uHistoryValid", historyValid && accumulate ? 1 : 0);
    if (upsample) {
        // The prepass's targets, of the scene targets' size: the scene's corner of them.
        bindSceneTarget(p, "uSamples", unit::kTaaSamples, taa.samples);
        bindSceneTarget(p, "uBoxLow", unit::kTaaBoxLow, taa.boxLow);
        bindSceneTarget(p, "uBoxHigh", unit::kTaaBoxHigh, taa.boxHigh);
        const Vec2 scene{static_cast<float>(sceneView.width), static_cast<float>(sceneView.height)};
        // The output pixels' centres are not jittered: the reprojection starts from the flat
        // clip space, and the samples' jitter is undone by where each one is weighed.
        p.setMat4("uReproject", prevViewProjFlat * inverse(viewProjFlat));
        p.setVec2("uSceneScale", Vec2{scene.x / static_cast<float>(width), scene.y / static_cast<float>(height)});
        p.setVec2("uJitterPixels", Vec2{jitter.x * 0.5f * scene.x, jitter.y * 0.5f * scene.y});
        p.setFloat("uMaxWeight", kFeedback / (1.0f - kFeedback));
    } else {
        bindSceneTarget(p, "uCurrent", unit::kTaaCurrent, targets.sceneColor);
        bindSceneTarget(p, "uVelocity", unit::kTaaVelocity, targets.velocity);
        bindSceneTarget(p, "uDepth", unit::kTaaDepth, targets.depth);
        // The current frame and the depth are read texel by texel (see taa.frag).
        glBindSampler(unit::kTaaCurrent, plainDepthSampler);
        glBindSampler(unit::kTaaDepth, plainDepthSampler);
        p.setMat4("uReproject", prevViewProjFlat * inverse(viewProj));
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindSampler(unit::kTaaCurrent, 0);
    glBindSampler(unit::kTaaDepth, 0);
    glActiveTexture(GL_TEXTURE0);

    taa.historyIndex = 1 - taa.historyIndex;
    historyValid = accumulate;
    stats.drawCalls += 1;
}

}  // namespace velko
