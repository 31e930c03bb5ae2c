#include "engine/render/renderer_internal.h"

// The "Ambient Occlusion" pass: screen-space occlusion, blurred within surfaces and folded
// into the G-buffer's occlusion channel (albedo alpha) by taking the minimum.

#include "engine/render/pass_helpers.h"

#include <algorithm>

namespace velko {

void RendererCore::renderAmbientOcclusion() {
    fullscreenState(fullscreenVao);
    // The sky has no occlusion: its pixels keep the 1 of a clear, and the depth test (the
    // triangle lies on the far plane; nothing is written) leaves them out of both draws, so a
    // block of them runs no program. The blur's minimum would leave the albedo alpha there at
    // the G-buffer's clear, 0, anyway.
    glBindFramebuffer(GL_FRAMEBUFFER, targets.aoFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, targets.depth, 0);
    glViewport(0, 0, sceneView.width, sceneView.height);
    const float open[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, open);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glDepthMask(GL_FALSE);

    const Mat4 jitteredProj = jitteredProjection(proj, jitter);
    Shader& p = ssaoProgram;
    p.use();
    bindSceneTarget(p, "uDepth", unit::kSsaoDepth, targets.depth);
    bindSceneTarget(p, "uNormals", unit::kSsaoNormals, targets.normals);
    p.setMat4("uProj", jitteredProj);
    p.setMat4("uInvProj", inverse(jitteredProj));
    p.setMat4("uView", view);
    p.setVec3Array("uKernel", ssaoKernel, 16);
    p.setInt("uSamples", std::clamp(settings.aoSamples, 1, 16));
    p.setFloat("uRadius", environment.aoRadius);
    p.setFloat("uIntensity", environment.aoIntensity);
    p.setFloat("uNoiseOffset", settings.taa ? static_cast<float>(frameIndex & 63u) * 0.618034f : 0.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    // Blur into the albedo alpha; MIN keeps whichever occlusion is darker.
    glBindFramebuffer(GL_FRAMEBUFFER, targets.aoAlbedoFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, targets.depth, 0);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_MIN);
    Shader& b = ssaoBlurProgram;
    b.use();
    // Its taps step over the scene targets' texels, around the pixel's place in them.
    bindSceneTarget(b, "uAO", unit::kSsaoBlurInput, targets.aoColor);
    bindSceneTarget(b, "uDepth", unit::kSsaoBlurDepth, targets.depth);
    b.setFloat("uNear", camera.nearPlane);
    b.setFloat("uFar", camera.farPlane);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glActiveTexture(GL_TEXTURE0);
    stats.drawCalls += 2;
}

}  // namespace velko
