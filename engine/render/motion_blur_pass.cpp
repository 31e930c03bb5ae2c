#include "engine/render/renderer_internal.h"

// The "Motion Blur" pass: each pixel averages the image along its own motion over the time
// the shutter is open.

#include "engine/render/pass_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velko {

// motion_blur.frag hands a pixel's own sample through when its motion times the shutter is
// under 0.75 texel (uTexel.x). Surfaces get their motion from the G-buffer's and the water's
// motion vectors: the current and last clip positions come from the same arithmetic on the
// same values when the unjittered view-projection and the draw's model matrix equal last
// frame's and the draw is not skinned, so the motion is exactly zero. The sky's motion is
// its pixel reprojected by last frame's unjittered and this frame's jittered view-projection:
// with the camera unchanged that is the sub-pixel jitter alone, the same over the screen;
// it is checked at the corners and the centre with a quarter texel to spare for rounding.
bool RendererCore::motionBlurLeavesImage() const {
    if (cameraMoved()) return false;
    for (const DrawRecord& d : draws)
        if (d.skin != nullptr || std::memcmp(d.prevModel.m, d.model.m, sizeof(d.model.m)) != 0) return false;
    const Mat4 reproject = prevViewProjFlat * inverse(viewProj);
    const float shutter = std::clamp(environment.motionBlur, 0.0f, 2.0f);
    const float limit = 0.5f / static_cast<float>(width);
    for (const Vec2 p : {Vec2{0.0f, 0.0f}, Vec2{1.0f, 0.0f}, Vec2{0.0f, 1.0f}, Vec2{1.0f, 1.0f}, Vec2{0.5f, 0.5f}}) {
        const Vec4 prev = reproject * Vec4{p.x * 2.0f - 1.0f, p.y * 2.0f - 1.0f, 1.0f, 1.0f};
        if (!(prev.w > 0.0f)) return false;
        const Vec2 motion{p.x - (prev.x / prev.w * 0.5f + 0.5f), p.y - (prev.y / prev.w * 0.5f + 0.5f)};
        if (!(length(motion) * shutter <= limit)) return false;
    }
    return true;
}

// Below scale 1 a streak of n output pixels crosses only n x scale pixels of the scene, so
// the samples along it follow the scale (4 at least): the same samples per scene pixel as at
// scale 1, where the count is the setting's.
int RendererCore::motionBlurSamples() const {
    const int samples = std::clamp(settings.motionBlurSamples, 2, 32);
    if (!(renderScale < 1.0f)) return samples;
    return std::clamp(static_cast<int>(std::ceil(static_cast<float>(samples) * renderScale)), std::min(4, samples), samples);
}

GLuint RendererCore::renderMotionBlur(GLuint input) {
    const int out = beginPingTarget();
    if (out < 0) return input;
    fullscreenState(fullscreenVao);

    Shader& p = motionBlurProgram;
    p.use();
    bindTexture2D(unit::kBlurColor, input);
    bindTexture2D(unit::kBlurVelocity, targets.velocity);
    bindTexture2D(unit::kBlurDepth, targets.depth);
    p.setInt("uColor", unit::kBlurColor);
    p.setInt("uVelocity", unit::kBlurVelocity);
    p.setInt("uDepth", unit::kBlurDepth);
    p.setMat4("uReproject", prevViewProjFlat * inverse(viewProj));
    p.setFloat("uShutter", std::clamp(environment.motionBlur, 0.0f, 2.0f));
    p.setInt("uSamples", motionBlurSamples());
    p.setVec2("uTexel", Vec2{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)});
    p.setFloat("uNoiseOffset", static_cast<float>(frameIndex & 63u) * 0.618034f);
    p.setVec2("uSceneUV", sceneUV());
    p.setVec2("uSceneMax", sceneUVMax());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);
    stats.drawCalls += 1;
    return targets.ping[out];
}

}  // namespace velko
