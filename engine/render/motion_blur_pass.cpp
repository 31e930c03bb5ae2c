#include "engine/render/renderer_internal.h"

// The "Motion Blur" pass: each pixel averages the image along its own motion over the time
// the shutter is open.

#include "engine/render/pass_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velko {

namespace {

// A draw whose motion vectors can be other than zero: moved since last frame, or skinned.
bool drawMoves(const DrawRecord& d) {
    return (d.skin != nullptr && !d.poseStill) || std::memcmp(d.prevModel.m, d.model.m, sizeof(d.model.m)) != 0;
}

}  // namespace

// The sky's motion: its pixel taken to last frame's unjittered clip space. Below full size the
// pass reads the resolved image at the output size, which has no jitter, so its pixel is
// reprojected from the unjittered view: under a still camera the sky stands still instead
// of streaking along the jitter, which there spans more than the pass's copy threshold (a
// scene pixel is then more than an output pixel). At full size the jitter stays under that
// threshold and the jittered view is kept.
Mat4 RendererCore::motionBlurReprojection() const {
    return prevViewProjFlat * inverse(sceneView.belowFullSize ? viewProjFlat : viewProj);
}

// motion_blur.frag hands a pixel's own sample through when its motion times the shutter is
// under 0.75 texel (uTexel.x). Surfaces get their motion from the G-buffer's and the water's
// motion vectors: the current and last clip positions come from the same arithmetic on the
// same values when the unjittered view-projection and the draw's model matrix equal last
// frame's and the draw is not skinned, so the motion is exactly zero. The sky's motion
// (motionBlurReprojection) with the camera unchanged is at most the sub-pixel jitter, the
// same over the screen; it is checked at the corners and the centre with a quarter texel to
// spare for rounding.
bool RendererCore::cameraLeavesMotionBlur() const {
    if (cameraMoved()) return false;
    const Mat4 reproject = motionBlurReprojection();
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

// With the camera still, a pixel's motion is other than zero (or the sky's jitter) only where a
// draw that moved left its motion vectors: inside the screen box of its culling sphere (a
// skinned draw's covers its poses). The pass reads motion and depth texel by texel at the
// scene's size, so the box reaches a scene texel and an output pixel beyond the sphere's
// projection. A sphere that reaches behind the camera takes the whole frame.
RendererCore::PixelRect RendererCore::motionBlurRect() const {
    const PixelRect whole{0, 0, width, height};
    if (!cameraLeavesMotionBlur()) return whole;
    const float sx = static_cast<float>(width), sy = static_cast<float>(height);
    const float marginX = 1.0f / static_cast<float>(std::max(sceneView.width, 1)) + 1.0f / sx;
    const float marginY = 1.0f / static_cast<float>(std::max(sceneView.height, 1)) + 1.0f / sy;
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (const DrawRecord& d : draws) {
        if (!d.visible || d.mesh == nullptr || !drawMoves(d)) continue;
        for (int c = 0; c < 8; ++c) {
            const float r = d.radius;
            const Vec3 corner = d.center + Vec3{(c & 1) ? r : -r, (c & 2) ? r : -r, (c & 4) ? r : -r};
            const Vec4 clip = viewProj * toVec4(corner, 1.0f);
            if (!(clip.w > 1e-6f)) return whole;
            const float uv[2] = {clip.x / clip.w * 0.5f + 0.5f, clip.y / clip.w * 0.5f + 0.5f};
            if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) return whole;
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], uv[k]);
                hi[k] = std::max(hi[k], uv[k]);
            }
        }
    }
    if (lo[0] > hi[0]) return {};
    auto pixel = [](float uv, float size) { return std::clamp(uv, -1.0f, 2.0f) * size; };
    const PixelRect box{static_cast<int>(std::floor(pixel(lo[0] - marginX, sx))) - 1,
                        static_cast<int>(std::floor(pixel(lo[1] - marginY, sy))) - 1,
                        static_cast<int>(std::ceil(pixel(hi[0] + marginX, sx))) + 1,
                        static_cast<int>(std::ceil(pixel(hi[1] + marginY, sy))) + 1};
    const PixelRect clipped = box.clipped(width, height);
    return clipped.empty() ? PixelRect{} : clipped;
}

// Below full size a streak of n output pixels crosses only n x scale pixels of the scene, so
// the samples along it follow the scale (4 at least): the same samples per scene pixel as at
// full size, where the count is the setting's.
int RendererCore::motionBlurSamples() const {
    const int samples = std::clamp(settings.motionBlurSamples, 2, 32);
    if (!sceneView.belowFullSize) return samples;
    const float scale = sceneView.scale;
    return std::clamp(static_cast<int>(std::ceil(static_cast<float>(samples) * scale)), std::min(4, samples), samples);
}

bool RendererCore::useMotionBlurProgram(GLuint input, bool layer, bool bloomFirstLevel) {
    // The layer and the full-size pass are builds of their own: each pixel then reads its
    // own texel one way only (a uniform switch would run both reads).
    mDefines.clear();
    appendDefine(mDefines, "uLayer", layer ? 1 : 0);
    if (bloomFirstLevel) appendDefine(mDefines, "BLOOM_FIRST_LEVEL", 1);
    // A failed build is logged and the last one stays; without the bloom's level the pass
    // draws the layer alone and the bloom pass makes its own first level.
    const bool built = useVariant(motionBlurProgram, mMotionBlurVariants, mDefines);
    Shader& p = motionBlurProgram;
    p.use();
    bindTexture2D(unit::kBlurColor, input);
    p.setInt("uColor", unit::kBlurColor);
    bindSceneTarget(p, "uVelocity", unit::kBlurVelocity, targets.velocity);
    bindSceneTarget(p, "uDepth", unit::kBlurDepth, targets.depth);
    p.setMat4("uReproject", motionBlurReprojection());
    p.setFloat("uShutter", std::clamp(environment.motionBlur, 0.0f, 2.0f));
    p.setInt("uSamples", motionBlurSamples());
    p.setVec2("uTexel", Vec2{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)});
    p.setFloat("uNoiseOffset", static_cast<float>(frameIndex & 63u) * 0.618034f);
    p.setInt("uLayer", layer ? 1 : 0);
    if (built && bloomFirstLevel) p.setFloat("uBloomThreshold", kBloomThreshold);
    return built;
}

GLuint RendererCore::renderMotionBlur(GLuint input) { return renderMotionBlur(input, PixelRect{0, 0, width, height}); }

GLuint RendererCore::renderMotionBlur(GLuint input, PixelRect shaded) {
    shaded = shaded.clipped(width, height);
    if (shaded.empty()) return input;
    if (sceneView.belowFullSize) return renderMotionLayer(input, shaded);
    const int out = beginPingTarget();
    if (out < 0) return input;
    // A box of up to half the frame: the rest is copied, which costs the rasteriser far less
    // than the pass's reads of a still pixel; a larger one is not worth the copy.
    const bool partial = shaded.area() * 2 <= int64_t{width} * int64_t{height};
    if (partial) {
        copyImage(input, targets.pingFbo[out]);
        glEnable(GL_SCISSOR_TEST);
        glScissor(shaded.x0, shaded.y0, shaded.x1 - shaded.x0, shaded.y1 - shaded.y0);
    }
    fullscreenState(fullscreenVao);

    (void)useMotionBlurProgram(input, false, false);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (partial) glDisable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    stats.drawCalls += 1;
    return targets.ping[out];
}

GLuint RendererCore::renderMotionLayer(GLuint input, PixelRect shaded) {
    if (!makePingTargets(true)) return input;
    glBindFramebuffer(GL_FRAMEBUFFER, targets.halfFbo[0]);
    glViewport(0, 0, targets.halfWidth, targets.halfHeight);
    // Outside the pixels that can blur the layer leaves the image as it is (alpha 0).
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, none);
    const auto half = [](int v, int size, int halfSize) { return static_cast<int>(int64_t{v} * halfSize / std::max(size, 1)); };
    const int x0 = half(shaded.x0, width, targets.halfWidth), y0 = half(shaded.y0, height, targets.halfHeight);
    const int x1 = std::min(half(shaded.x1 + 1, width, targets.halfWidth) + 1, targets.halfWidth);
    const int y1 = std::min(half(shaded.y1 + 1, height, targets.halfHeight) + 1, targets.halfHeight);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
    fullscreenState(fullscreenVao);
    // Over the whole layer, with bloom this frame, the pass also writes the bloom chain's
    // first level, which is the layer's size and filters the same image around the same
    // places (the same program text as the bloom pass's, so the same texels).
    const bool bloomLevel = x0 == 0 && y0 == 0 && x1 == targets.halfWidth && y1 == targets.halfHeight && bloomEnabled() &&
                            bloomFitsMotionLayer();
    if (bloomLevel) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, targets.bloom[0], 0);
        const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, both);
    }
    bloomFirstLevelMade = useMotionBlurProgram(input, true, bloomLevel) && bloomLevel;
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (bloomLevel) {
        const GLenum first = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &first);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    }
    glDisable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    stats.drawCalls += 1;
    motionLayer = targets.half[0];
    return input;
}

}  // namespace velko
