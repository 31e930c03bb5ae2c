#include "engine/render/renderer.h"

// The "Motion Blur" pass: each pixel averages the image along its own motion over the time
// the shutter is open.

#include "engine/render/pass_helpers.h"

#include <algorithm>

namespace velko {

GLuint Renderer::renderMotionBlur(GLuint input) {
    if (!makePingTargets()) return input;
    const int out = pingIndex;
    pingIndex = 1 - pingIndex;
    fullscreenState(fullscreenVao);
    glBindFramebuffer(GL_FRAMEBUFFER, targets.pingFbo[out]);
    glViewport(0, 0, width, height);

    Shader& p = motionBlurProgram;
    p.use();
    bindTexture2D(0, input);
    bindTexture2D(1, targets.velocity);
    bindTexture2D(2, targets.depth);
    p.setInt("uColor", 0);
    p.setInt("uVelocity", 1);
    p.setInt("uDepth", 2);
    p.setMat4("uReproject", prevViewProjFlat * inverse(viewProj));
    p.setFloat("uShutter", std::clamp(environment.motionBlur, 0.0f, 2.0f));
    p.setInt("uSamples", std::clamp(settings.motionBlurSamples, 2, 32));
    p.setVec2("uTexel", Vec2{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)});
    p.setFloat("uNoiseOffset", static_cast<float>(frameIndex & 63u) * 0.618034f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);
    stats.drawCalls += 1;
    return targets.ping[out];
}

}  // namespace velko
