#include "engine/render/renderer_internal.h"

// The "Temporal AA" pass: accumulates the jittered frames into a history image,
// reprojected by the motion vectors and clipped to the current neighbourhood.

#include "engine/render/pass_helpers.h"

namespace velko {

void RendererCore::renderTemporalAA() {
    fullscreenState(fullscreenVao);
    glBindFramebuffer(GL_FRAMEBUFFER, targets.historyFbo[1 - taa.historyIndex]);
    glViewport(0, 0, width, height);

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
    p.setMat4("uReproject", prevViewProjFlat * inverse(viewProj));
    p.setVec2("uTexel", Vec2{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)});
    p.setFloat("uFeedback", 0.9f);
    p.setInt("uHistoryValid", historyValid ? 1 : 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindSampler(unit::kTaaCurrent, 0);
    glBindSampler(unit::kTaaDepth, 0);
    glActiveTexture(GL_TEXTURE0);

    taa.historyIndex = 1 - taa.historyIndex;
    historyValid = true;
    stats.drawCalls += 1;
}

}  // namespace velko
