#include "engine/render/renderer_internal.h"

// The "Bloom" pass: a thresholded 13-tap downsample chain from half resolution, then tent
// upsamples added back up the chain; level 0 holds what the final pass adds. Below full size
// the chain runs on cheaper filters (nine taps down, the tent in four taps up).

#include "engine/render/pass_helpers.h"

namespace velko {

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
    for (int k = 0; k < n; ++k) {
        glBindFramebuffer(GL_FRAMEBUFFER, targets.bloomFbo[k]);
        glViewport(0, 0, targets.bloomWidth[k], targets.bloomHeight[k]);
        const int srcW = k == 0 ? width : targets.bloomWidth[k - 1];
        const int srcH = k == 0 ? height : targets.bloomHeight[k - 1];
        glBindTexture(GL_TEXTURE_2D, k == 0 ? input : targets.bloom[k - 1]);
        down.setVec2("uTexel", Vec2{1.0f / static_cast<float>(srcW), 1.0f / static_cast<float>(srcH)});
        down.setFloat("uThreshold", k == 0 ? 1.0f : 0.0f);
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
    for (int k = n - 2; k >= 0; --k) {
        glBindFramebuffer(GL_FRAMEBUFFER, targets.bloomFbo[k]);
        glViewport(0, 0, targets.bloomWidth[k], targets.bloomHeight[k]);
        glBindTexture(GL_TEXTURE_2D, targets.bloom[k + 1]);
        up.setVec2("uTexel", Vec2{1.0f / static_cast<float>(targets.bloomWidth[k + 1]),
                                  1.0f / static_cast<float>(targets.bloomHeight[k + 1])});
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glDisable(GL_BLEND);
    stats.drawCalls += static_cast<uint32_t>(2 * n);
}

}  // namespace velko
