/*
 * Blurs the image by distance from the focus plane in three draws. dofLens turns the camera
 * settings into a blur scale; renderDepthOfField then prefilters colour and depth into half[0],
 * gathers that into half[1] and composites it with the sharp input into a ping target, whose
 * texture it returns.
 */
#include "engine/render/renderer_internal.h"

// The "Depth of Field" pass: a physical circle of confusion from the focus distance,
// f-number and sensor width, a disc gather at half resolution and a composite over the
// sharp image.

#include "engine/render/pass_helpers.h"

#include <algorithm>
#include <cmath>

namespace velko {

DofLens dofLens(float sensorWidthMm, float fovY, float focusDistance, float aperture, int width, int height) {
    DofLens lens;
    lens.sensorWidth = sensorWidthMm < 1.0f ? 0.001f : sensorWidthMm * 0.001f;
    const float tanHalfH = static_cast<float>(width) / static_cast<float>(std::max(height, 1)) * std::tan(fovY * 0.5f);
    // In metres: a 36 mm sensor at 16:9 with a 60 degree fovY gives 0.018 / 1.026, about 17.5 mm.
    lens.focalLength = lens.sensorWidth * 0.5f / tanHalfH;
    // Keeps focus - f at half a focal length or more, so the division in cocScale stays finite and
    // positive.
    lens.focus = std::max(focusDistance, 1.5f * lens.focalLength);
    lens.fNumber = std::max(aperture, 0.5f);
    const float halfWidth = width < 2 ? 1.0f : static_cast<float>(width / 2);
    const float f = lens.focalLength;
    // Aperture diameter times magnification, as a share of the sensor, in half-size pixels.
    lens.cocScale = (f / lens.fNumber) * f / (lens.focus - f) / lens.sensorWidth * halfWidth;
    return lens;
}

GLuint RendererCore::renderDepthOfField(GLuint input) {
    const DofLens lens = dofLens(environment.sensorWidth, camera.fovY, environment.focusDistance,
                                 environment.aperture, width, height);
    constexpr float kMaxCoc = 16.0f;
    // Without the targets the caller gets its own image back, with nothing drawn.
    if (!makePingTargets(true)) return input;
    fullscreenState(fullscreenVao);

    // The bloom pass may add into this same target as the motion layer, so this pass has to come
    // before that layer is filled.
    glBindFramebuffer(GL_FRAMEBUFFER, targets.halfFbo[0]);
    glViewport(0, 0, targets.halfWidth, targets.halfHeight);
    Shader& pre = dofPrefilterProgram;
    pre.use();
    bindTexture2D(unit::kDofColor, input);
    bindSceneTarget(pre, "uDepth", unit::kDofDepth, targets.depth);
    pre.setInt("uColor", unit::kDofColor);
    pre.setVec2("uTexel", Vec2{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)});
    pre.setVec2("uNearFar", Vec2{camera.nearPlane, camera.farPlane});
    pre.setFloat("uFocus", lens.focus);
    pre.setFloat("uCocScale", lens.cocScale);
    pre.setFloat("uMaxCoc", kMaxCoc);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    // The half-size viewport set for the prefilter still holds here.
    glBindFramebuffer(GL_FRAMEBUFFER, targets.halfFbo[1]);
    Shader& blur = dofBlurProgram;
    blur.use();
    bindTexture2D(unit::kDofSource, targets.half[0]);
    blur.setInt("uSource", unit::kDofSource);
    blur.setVec2("uTexel", Vec2{1.0f / static_cast<float>(targets.halfWidth),
                                1.0f / static_cast<float>(targets.halfHeight)});
    blur.setFloat("uMaxCoc", kMaxCoc);
    blur.setInt("uTaps", std::clamp(settings.dofTaps, 8, 96));
    glDrawArrays(GL_TRIANGLES, 0, 3);

    // The composite samples input while drawing here, so input must not be the ping texture chosen
    // for output.
    const int out = beginPingTarget();  // made with the half pair above
    Shader& comp = dofCompositeProgram;
    comp.use();
    bindTexture2D(unit::kDofSharp, input);
    bindTexture2D(unit::kDofBlurred, targets.half[1]);
    comp.setInt("uSharp", unit::kDofSharp);
    comp.setInt("uBlurred", unit::kDofBlurred);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);
    stats.drawCalls += 3;
    return targets.ping[out];
}

}  // namespace velko
