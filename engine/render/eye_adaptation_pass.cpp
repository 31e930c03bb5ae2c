#include "engine/render/renderer_internal.h"

// The "Eye Adaptation" pass: centre-weighted mean log luminance on a 128 x 128 grid,
// averaged down its mip chain and adapted over time in a 1 x 1 pair.

#include "engine/render/pass_helpers.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// GL's initial GL_TEXTURE_MAX_LEVEL, which the metering grid keeps outside this pass.
constexpr GLint kDefaultMaxLevel = 1000;

}  // namespace

float adaptationBlend(bool valid, float dt, float adaptSpeed) {
    if (!valid) return 1.0f;
    return 1.0f - std::exp(-std::max(dt, 0.0f) * adaptSpeed);
}

void RendererCore::renderEyeAdaptation(GLuint input, float dt) {
    fullscreenState(fullscreenVao);
    glBindFramebuffer(GL_FRAMEBUFFER, exposure.luminanceFbo);
    glViewport(0, 0, 128, 128);
    Shader& lum = luminanceProgram;
    lum.use();
    bindTexture2D(unit::kLuminanceInput, input);
    lum.setInt("uHdr", unit::kLuminanceInput);
    lum.setInt("uDownsample", 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    // The grid's mean, level by level down to 1 x 1: each texel the mean of the 2 x 2 above
    // it, the values glGenerateMipmap gives. The driver's mipmap path JIT-compiles a blit
    // shader in every process (50-100 ms on the software rasteriser, its disk cache does not
    // keep it); these seven small draws cost what the driver's path does per frame. Only
    // level m - 1 is visible to the sampler while level m is the target (no feedback loop).
    bindTexture2D(unit::kLuminanceInput, exposure.luminanceTexture);
    lum.setInt("uDownsample", 1);
    // Each level has its own framebuffer, made with the grid, so a frame re-attaches nothing.
    for (int level = 1, edge = 64; edge >= 1; ++level, edge /= 2) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level - 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
        glBindFramebuffer(GL_FRAMEBUFFER, exposure.levelFbo[level - 1]);
        glViewport(0, 0, edge, edge);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, kDefaultMaxLevel);

    const int next = 1 - exposure.adaptIndex;
    glBindFramebuffer(GL_FRAMEBUFFER, exposure.adaptFbo[next]);
    glViewport(0, 0, 1, 1);
    Shader& a = adaptProgram;
    a.use();
    bindTexture2D(unit::kAdaptLuminance, exposure.luminanceTexture);
    bindTexture2D(unit::kAdaptPrevious, exposure.adaptTexture[exposure.adaptIndex]);
    a.setInt("uLum", unit::kAdaptLuminance);
    a.setInt("uPrev", unit::kAdaptPrevious);
    a.setFloat("uLumMip", 7.0f);
    a.setFloat("uBlend", adaptationBlend(adaptValid, dt, environment.adaptSpeed));
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);

    exposure.adaptIndex = next;
    adaptValid = true;
    stats.drawCalls += 2;
}

}  // namespace velko
