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

    // At the output size the program as it is; below it the build that resolves the scene up.
    // Only a renderer that ever drew below the output size swaps builds.
    const bool upsample = upscaling();
    mDefines.clear();
    if (upsample) appendDefine(mDefines, "UPSAMPLE", 1);
    if (upsample || !mTaaVariants.active.empty()) (void)useVariant(taaProgram, mTaaVariants, mDefines);  // a failed build is logged; the last one stays

    Shader& p = taaProgram;
    p.use();
    bindTexture2D(unit::kTaaCurrent, targets.sceneColor);
    bindTexture2D(unit::kTaaHistory, targets.history[taa.historyIndex]);
    bindTexture2D(unit::kTaaVelocity, targets.velocity);
    bindTexture2D(unit::kTaaDepth, targets.depth);
    // The current frame and the depth are read texel by texel (see taa.frag).
    glBindSampler(unit::kTaaCurrent, plainDepthSampler);
    glBindSampler(unit::kTaaDepth, plainDepthSampler);
    p.setInt("uCurrent", unit::kTaaCurrent);
    p.setInt("uHistory", unit::kTaaHistory);
    p.setInt("uVelocity", unit::kTaaVelocity);
    p.setInt("uDepth", unit::kTaaDepth);
    p.setVec2("uTexel", Vec2{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)});
    constexpr float kFeedback = 0.9f;
    p.setFloat("uFeedback", kFeedback);
    p.setInt("uHistoryValid", historyValid && accumulate ? 1 : 0);
    if (upsample) {
        const Vec2 scene{static_cast<float>(sceneWidth), static_cast<float>(sceneHeight)};
        // The output pixels' centres are not jittered: the reprojection starts from the flat
        // clip space, and the samples' jitter is undone by where each one is weighed.
        p.setMat4("uReproject", prevViewProjFlat * inverse(viewProjFlat));
        p.setVec2("uSceneSize", scene);
        p.setVec2("uSceneTexel", Vec2{1.0f / static_cast<float>(sceneTargetWidth),
                                      1.0f / static_cast<float>(sceneTargetHeight)});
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
