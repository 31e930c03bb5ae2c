#include "engine/render/renderer_internal.h"

// The "Temporal AA" pass: accumulates the jittered frames into a history image at the output
// size, reprojected by the motion vectors and clipped to the current neighbourhood; a scene
// drawn below the output size is resolved up to it on the way.

#include "engine/render/pass_helpers.h"

namespace velko {

void RendererCore::renderTemporalAA(bool accumulate) {
    fullscreenState(fullscreenVao);
    glBindFramebuffer(GL_FRAMEBUFFER, targets.historyFbo[1 - taa.historyIndex]);
    glViewport(0, 0, width, height);

    // At full size the program as it is; below it the build that resolves the scene up. Only a
    // renderer that ever drew below full size swaps builds.
    const bool upsample = sceneView.belowFullSize;
    mDefines.clear();
    if (upsample) appendDefine(mDefines, "UPSAMPLE", 1);
    if (upsample || !mTaaVariants.active.empty()) useVariant(taaProgram, mTaaVariants, mDefines);

    Shader& p = taaProgram;
    p.use();
    bindSceneTarget(p, "uCurrent", unit::kTaaCurrent, targets.sceneColor);
    bindSceneTarget(p, "uVelocity", unit::kTaaVelocity, targets.velocity);
    bindSceneTarget(p, "uDepth", unit::kTaaDepth, targets.depth);
    bindTexture2D(unit::kTaaHistory, targets.history[taa.historyIndex]);
    p.setInt("uHistory", unit::kTaaHistory);
    // The current frame and the depth are read texel by texel (see taa.frag).
    glBindSampler(unit::kTaaCurrent, plainDepthSampler);
    glBindSampler(unit::kTaaDepth, plainDepthSampler);
    p.setVec2("uTexel", Vec2{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)});
    constexpr float kFeedback = 0.9f;
    p.setFloat("uFeedback", kFeedback);
    p.setInt("uHistoryValid", historyValid && accumulate ? 1 : 0);
    if (upsample) {
        const Vec2 scene{static_cast<float>(sceneView.width), static_cast<float>(sceneView.height)};
        // The output pixels' centres are not jittered: the reprojection starts from the flat
        // clip space, and the samples' jitter is undone by where each one is weighed.
        p.setMat4("uReproject", prevViewProjFlat * inverse(viewProjFlat));
        p.setVec2("uSceneScale", Vec2{scene.x / static_cast<float>(width), scene.y / static_cast<float>(height)});
        p.setVec2("uJitterPixels", Vec2{jitter.x * 0.5f * scene.x, jitter.y * 0.5f * scene.y});
        p.setFloat("uMaxWeight", kFeedback / (1.0f - kFeedback));
    } else {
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
