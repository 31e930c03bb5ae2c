#include "engine/render/renderer_internal.h"

// The "Bloom" pass: a thresholded 13-tap downsample chain from half resolution, then tent
// upsamples added back up the chain; level 0 holds what the final pass adds. Below full size
// the chain runs on cheaper filters (nine taps down, the tent in four taps up), and with the
// motion blur's layer this frame its last step adds the finished level 0, with the bloom's
// strength, into that layer: the final pass then reads one half-size image instead of two.
// A layer drawn over the whole frame has made level 0 already (motion_blur_pass.cpp).

#include "engine/render/pass_helpers.h"

namespace velko {

bool RendererCore::bloomEnabled() const { return bloomStrength > 0.0f && settings.bloom; }

bool RendererCore::bloomFitsMotionLayer() const {
    return targets.bloomLevels >= 2 && targets.bloomWidth[0] == targets.halfWidth &&
           targets.bloomHeight[0] == targets.halfHeight;
}

void RendererCore::renderBloom(GLuint input) {
    const int n = targets.bloomLevels;
    if (n == 0) return;
    fullscreenState(fullscreenVao);
    // Every draw reads its source on the one unit; the loops below rebind only the texture.
    glActiveTexture(GL_TEXTURE0 + unit::kBloomSource);

    // Below full size the image is a resolve of fewer scene samples than pixels, and the chain
    // reads it through the cheaper filters (the down chain's nine taps, the up chain's tent in
    // four): the same picture within a level. At full size the programs are as they were.
    const bool cheap = sceneView.belowFullSize;
    mDefines.clear();
    if (cheap) appendDefine(mDefines, "BLOOM_TAPS", 9);
    (void)useVariant(bloomDownProgram, mBloomDownVariants, mDefines);  // a failed build is logged; the last one stays
    Shader& down = bloomDownProgram;
    down.use();
    down.setInt("uSrc", unit::kBloomSource);
    for (int k = bloomFirstLevelMade ? 1 : 0; k < n; ++k) {
        glBindFramebuffer(GL_FRAMEBUFFER, targets.bloomFbo[k]);
        glViewport(0, 0, targets.bloomWidth[k], targets.bloomHeight[k]);
        const int srcW = k == 0 ? width : targets.bloomWidth[k - 1];
        const int srcH = k == 0 ? height : targets.bloomHeight[k - 1];
        glBindTexture(GL_TEXTURE_2D, k == 0 ? input : targets.bloom[k - 1]);
        down.setVec2("uTexel", Vec2{1.0f / static_cast<float>(srcW), 1.0f / static_cast<float>(srcH)});
        down.setFloat("uThreshold", k == 0 ? kBloomThreshold : 0.0f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    mDefines.clear();
    if (cheap) appendDefine(mDefines, "BLOOM_TAPS", 4);
    (void)useVariant(bloomUpProgram, mBloomUpVariants, mDefines);  // as above
    Shader& up = bloomUpProgram;
    up.use();
    up.setInt("uSrc", unit::kBloomSource);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    // One up step of `up`: the tent of level k + 1 added onto `fbo` (level k's size).
    auto upStep = [&](int k, GLuint fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, targets.bloomWidth[k], targets.bloomHeight[k]);
        glBindTexture(GL_TEXTURE_2D, targets.bloom[k + 1]);
        up.setVec2("uTexel", Vec2{1.0f / static_cast<float>(targets.bloomWidth[k + 1]),
                                  1.0f / static_cast<float>(targets.bloomHeight[k + 1])});
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    // The layer is level 0's size: both are half the output's.
    const bool intoLayer = motionLayer != 0 && bloomFitsMotionLayer();
    for (int k = n - 2; k >= (intoLayer ? 1 : 0); --k) upStep(k, targets.bloomFbo[k]);
    if (intoLayer) {
        appendDefine(mDefines, "BLOOM_INTO_LAYER", 1);
        // `up` is this build from here on; without it, the last one, and level 0 is finished as
        // usual for the final pass to read.
        bloomInLayer = useVariant(bloomUpProgram, mBloomUpVariants, mDefines);
        up.use();
        if (bloomInLayer) {
            up.setInt("uSrc", unit::kBloomSource);
            up.setInt("uBase", unit::kBloomBase);
            up.setFloat("uStrength", bloomStrength);
            bindTexture2D(unit::kBloomBase, targets.bloom[0]);
            glActiveTexture(GL_TEXTURE0 + unit::kBloomSource);
        }
        upStep(0, bloomInLayer ? targets.halfFbo[0] : targets.bloomFbo[0]);
    }
    glDisable(GL_BLEND);
    stats.drawCalls += static_cast<uint32_t>(2 * n);
}

}  // namespace velko
