#include "engine/render/renderer_internal.h"

// The final pass: selection mask, then grading, tone mapping, outline and dithering of the
// frame's HDR image into the 8-bit LDR target.

#include "engine/render/pass_helpers.h"
#include "engine/gpu/mesh.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Channel of the colour-temperature fit (0..255 units) to a linear 0..1 value.
float toLinearChannel(float v) {
    float c = v < 0.0f ? 0.0f : (v > 255.0f ? 1.0f : v / 255.0f);
    return std::pow(c, 2.2f);
}

// What the pass does with the input image in each view mode: 0 grade it, 1 show the
// diagnostic colour as it is, 2 show the motion vectors.
int rawOutputFor(int viewMode) {
    switch (static_cast<ViewMode>(viewMode)) {
    case ViewMode::AmbientOcclusion:
    case ViewMode::WorldNormals:
    case ViewMode::BaseColor:
    case ViewMode::Roughness:
    case ViewMode::Metallic:
    case ViewMode::LightComplexity: return 1;
    case ViewMode::MotionVectors: return 2;
    default: return 0;
    }
}

}  // namespace

// Black-body colour fit (Tanner Helland, "How to Convert Temperature (K) to RGB", 2012),
// made linear with the display gamma 2.2.
Vec3 colorTemperatureToRgb(float kelvin) {
    float k = std::clamp(std::isnan(kelvin) ? 6500.0f : kelvin, 1000.0f, 40000.0f);
    float t = k / 100.0f;
    float r = t <= 66.0f ? 255.0f : 329.69873f * std::pow(t - 60.0f, -0.13320476f);
    float g = t <= 66.0f ? 99.4708f * std::log(t) - 161.11957f : 288.12216f * std::pow(t - 60.0f, -0.075514846f);
    float b = t >= 66.0f ? 255.0f : (t <= 19.0f ? 0.0f : 138.51773f * std::log(t - 10.0f) - 305.0448f);
    return {toLinearChannel(r), toLinearChannel(g), toLinearChannel(b)};
}

Vec3 whiteBalance(float temperature, float tint) {
    Vec3 ref = colorTemperatureToRgb(6500.0f);
    Vec3 cur = colorTemperatureToRgb(temperature);
    Vec3 m{ref.x / std::max(cur.x, 1e-4f), ref.y / std::max(cur.y, 1e-4f), ref.z / std::max(cur.z, 1e-4f)};
    float green = tint < -1.0f ? 0.8f : (tint > 1.0f ? 1.2f : 1.0f + 0.2f * tint);
    if (std::isnan(tint)) green = 1.0f;
    m.y *= green;
    float l = std::max(0.2126f * m.x + 0.7152f * m.y + 0.0722f * m.z, 1e-4f);
    return m / l;
}

// Pixels of the frame the selected draws can cover: the union of their bounding boxes'
// screen rectangles, or the whole frame when a box reaches behind the camera or a draw is
// skinned (its vertices leave the bind pose's box). Empty when nothing is selected.
RendererCore::PixelRect RendererCore::selectionRect() const {
    PixelRect r;
    for (const DrawRecord& d : draws) {
        if (!d.selected || d.mesh == nullptr) continue;
        if (d.skin != nullptr) return {0, 0, width, height};
        const Mat4 mvp = viewProjFlat * d.model;
        const Vec3 lo = d.mesh->boundsMin, hi = d.mesh->boundsMax;
        for (int c = 0; c < 8; ++c) {
            const Vec4 clip = mvp * Vec4{(c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z, 1.0f};
            if (!(clip.w > 1e-6f)) return {0, 0, width, height};
            const float x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(width);
            const float y = (clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(height);
            if (!std::isfinite(x) || !std::isfinite(y)) return {0, 0, width, height};
            // One pixel beyond the box's projection on each side.
            const int x0 = static_cast<int>(std::floor(std::clamp(x, -1e6f, 1e6f))) - 1;
            const int y0 = static_cast<int>(std::floor(std::clamp(y, -1e6f, 1e6f))) - 1;
            if (r.empty()) {
                r = {x0, y0, x0 + 3, y0 + 3};
            } else {
                r.x0 = std::min(r.x0, x0);
                r.y0 = std::min(r.y0, y0);
                r.x1 = std::max(r.x1, x0 + 3);
                r.y1 = std::max(r.y1, y0 + 3);
            }
        }
    }
    return r;
}

void RendererCore::renderPost(GLuint image) {
    // Selection mask: the selected draws' silhouettes, unjittered and ignoring depth. The
    // outline reads the mask up to two texels around a pixel (texel by texel), so it can
    // change only pixels within 2 of the mask; it runs within 4, and the mask is cleared
    // within 8 of the draws' rectangle (everything the outline reads). Nothing selected:
    // no mask at all.
    const PixelRect selection = selectionRect();
    const PixelRect outline = selection.grown(4).clipped(width, height);
    const bool hasMask = !outline.empty();  // a selection off the frame outlines nothing
    // Both the mask and the full-screen draws below ignore depth and facing, whatever the
    // pass before left set.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if (hasMask) {
        const PixelRect cleared = selection.grown(8).clipped(width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, targets.maskFbo);
        glViewport(0, 0, width, height);
        glEnable(GL_SCISSOR_TEST);
        glScissor(cleared.x0, cleared.y0, cleared.x1 - cleared.x0, cleared.y1 - cleared.y0);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        // Whole silhouettes: the depth program built without cut-outs (and without the
        // skinning path for a draw that has no skin).
        for (const DrawRecord& d : draws) {
            if (!d.selected || d.mesh == nullptr) continue;
            Shader& p = depthVariant(false, d.skin != nullptr, false);
            p.use();
            if (&p == &depthProgram) {  // the variant did not build: the uniform-driven program
                p.setFloat("uAlphaCutoff", 0.0f);
                p.setInt("uInstanced", 0);
            }
            bindSkinning(p, d);
            p.setMat4("uMVP", viewProjFlat * d.model);
            drawMeshOf(d, 0);
        }
    }

    // Bloom that went into the motion blur's layer comes with it.
    const bool bloomActive = bloomEnabled() && targets.bloomLevels > 0 && !bloomInLayer;
    // The eye-adaptation pass ran this frame exactly when its value is valid.
    const bool autoExposureActive = environment.autoExposure && !thumbnail && adaptValid;

    const Environment& e = environment;
    const float chromatic = thumbnail ? 0.0f : std::clamp(e.aberration, 0.0f, 1.0f);
    const float grain = thumbnail ? 0.0f : std::clamp(e.grain, 0.0f, 1.0f);
    const float contrast = std::clamp(e.contrast, 0.1f, 4.0f);
    const float saturation = std::clamp(e.saturation, 0.0f, 4.0f);
    const bool liftGammaGain = !(e.lift == Vec3{0.0f, 0.0f, 0.0f} && e.gamma == Vec3{1.0f, 1.0f, 1.0f} &&
                                 e.gain == Vec3{1.0f, 1.0f, 1.0f});

    // The programs specialised for this frame's switches (the same image as the
    // uniform-driven build): a pixel runs only the effects that are on. With a selection
    // that leaves most of the frame, the frame draws without the outline and then the
    // outline's rectangle again with it (outside it the outline mixes in exactly nothing).
    const bool fullOutline = hasMask && outline.x0 == 0 && outline.y0 == 0 && outline.x1 == width &&
                             outline.y1 == height;
    glBindFramebuffer(GL_FRAMEBUFFER, targets.ldrFbo);
    glViewport(0, 0, width, height);
    bindTexture(unit::kPostImage, GL_TEXTURE_2D,
                viewMode == static_cast<int>(ViewMode::MotionVectors) ? targets.velocity : image);
    bindTexture(unit::kPostBloom, GL_TEXTURE_2D, bloomActive ? targets.bloom[0] : whiteTexture);
    bindTexture(unit::kPostMask, GL_TEXTURE_2D, targets.maskColor);
    bindTexture(unit::kPostAdapt, GL_TEXTURE_2D,
                autoExposureActive ? exposure.adaptTexture[exposure.adaptIndex] : whiteTexture);
    if (motionLayer != 0) bindTexture(unit::kPostMotion, GL_TEXTURE_2D, motionLayer);
    glActiveTexture(GL_TEXTURE0);
    // The image (a render-size target) and the mask are read at texel centres, except for the
    // aberration's shifted taps: a nearest sampler reads each such tap's texel alone, where
    // llvmpipe's filter mixed in a sliver of a neighbour now and then, and costs it fewer
    // instructions.
    if (chromatic <= 0.0f) glBindSampler(unit::kPostImage, plainDepthSampler);
    glBindSampler(unit::kPostMask, plainDepthSampler);
    glBindVertexArray(fullscreenVao);

    auto draw = [&](bool withMask) {
        mDefines.clear();
        appendDefine(mDefines, "uRawOutput", rawOutputFor(viewMode));
        appendDefine(mDefines, "uHasMask", withMask ? 1 : 0);
        appendDefine(mDefines, "uVignette", vignette ? 1 : 0);
        appendDefine(mDefines, "uAutoExposure", autoExposureActive ? 1 : 0);
        appendDefine(mDefines, "BLOOM", bloomActive ? 1 : 0);
        appendDefine(mDefines, "CHROMATIC", chromatic > 0.0f ? 1 : 0);
        appendDefine(mDefines, "GRAIN", grain > 0.0f ? 1 : 0);
        appendDefine(mDefines, "CONTRAST", contrast != 1.0f ? 1 : 0);
        appendDefine(mDefines, "SATURATION", saturation != 1.0f ? 1 : 0);
        appendDefine(mDefines, "LIFT_GAMMA_GAIN", liftGammaGain ? 1 : 0);
        if (motionLayer != 0) appendDefine(mDefines, "MOTION_LAYER", 1);
        (void)useVariant(postProgram, mPostVariants, mDefines);  // a failed build is logged; the last one stays

        Shader& p = postProgram;
        p.use();
        p.setInt("uHdr", unit::kPostImage);
        p.setInt("uBloom", unit::kPostBloom);
        p.setInt("uMask", unit::kPostMask);
        p.setInt("uAdapt", unit::kPostAdapt);
        if (motionLayer != 0) p.setInt("uMotionLayer", unit::kPostMotion);
        p.setFloat("uBloomStrength", bloomActive ? bloomStrength : 0.0f);
        p.setInt("uHasMask", withMask ? 1 : 0);
        p.setInt("uVignette", vignette ? 1 : 0);
        p.setVec2("uTexel", Vec2{1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)});
        p.setVec2("uImageUV", viewMode == static_cast<int>(ViewMode::MotionVectors) ? sceneView.uv : Vec2{1.0f, 1.0f});
        p.setFloat("uExposure", e.exposure);
        p.setInt("uAutoExposure", autoExposureActive ? 1 : 0);
        p.setVec2("uExposureRange", Vec2{e.exposureMin, e.exposureMax});
        p.setVec3("uWhiteBalance", whiteBalance(e.whiteTemperature, e.whiteTint));
        p.setFloat("uContrast", contrast);
        p.setFloat("uSaturation", saturation);
        p.setVec3("uLift", e.lift);
        p.setVec3("uGamma", e.gamma);
        p.setVec3("uGain", e.gain);
        p.setFloat("uVignetteStrength", std::clamp(e.vignette, 0.0f, 1.0f));
        p.setFloat("uChromatic", chromatic);
        p.setFloat("uGrain", grain);
        p.setFloat("uGrainSeed", static_cast<float>(frameIndex & 1023u) * 0.137f);
        p.setInt("uRawOutput", rawOutputFor(viewMode));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        stats.drawCalls += 1;
    };
    draw(fullOutline);
    if (hasMask && !fullOutline) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(outline.x0, outline.y0, outline.x1 - outline.x0, outline.y1 - outline.y0);
        draw(true);
        glDisable(GL_SCISSOR_TEST);
    }
    glBindSampler(unit::kPostImage, 0);
    glBindSampler(unit::kPostMask, 0);
}

}  // namespace velko
