#include "engine/render/renderer.h"

// The "Eye Adaptation" pass: centre-weighted mean log luminance on a 128 x 128 grid,
// averaged by mipmapping and adapted over time in a 1 x 1 pair.

#include "engine/render/pass_helpers.h"

#include <algorithm>
#include <cmath>

namespace velko {

float adaptationBlend(bool valid, float dt, float adaptSpeed) {
    if (!valid) return 1.0f;
    return 1.0f - std::exp(-std::max(dt, 0.0f) * adaptSpeed);
}

void Renderer::renderEyeAdaptation(GLuint input, float dt) {
    fullscreenState(fullscreenVao);
    glBindFramebuffer(GL_FRAMEBUFFER, exposure.luminanceFbo);
    glViewport(0, 0, 128, 128);
    Shader& lum = luminanceProgram;
    lum.use();
    bindTexture2D(0, input);
    lum.setInt("uHdr", 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, exposure.luminanceTexture);
    glGenerateMipmap(GL_TEXTURE_2D);

    const int next = 1 - exposure.adaptIndex;
    glBindFramebuffer(GL_FRAMEBUFFER, exposure.adaptFbo[next]);
    glViewport(0, 0, 1, 1);
    Shader& a = adaptProgram;
    a.use();
    bindTexture2D(0, exposure.luminanceTexture);
    bindTexture2D(1, exposure.adaptTexture[exposure.adaptIndex]);
    a.setInt("uLum", 0);
    a.setInt("uPrev", 1);
    a.setFloat("uLumMip", 7.0f);
    a.setFloat("uBlend", adaptationBlend(adaptValid, dt, environment.adaptSpeed));
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glActiveTexture(GL_TEXTURE0);

    exposure.adaptIndex = next;
    adaptValid = true;
    stats.drawCalls += 2;
}

}  // namespace velko
