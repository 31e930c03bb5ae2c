#pragma once
// Renderer test support: a GL fixture with a small renderer, procedural meshes and a frame
// helper. Sizes stay tiny (the rasterizer is software).

#include "tests/support/gl_fixture.h"

#include "engine/render/renderer_test_access.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shader.h"
#include "engine/gpu/shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

class RendererGl : public GlFixture {
protected:
    std::unique_ptr<velko::Renderer> renderer;
    std::vector<std::unique_ptr<velko::Mesh>> meshes;
    velko::Camera camera;
    velko::Sun sun;
    velko::Environment environment;

    // A renderer of w x h, not presenting, looking from +Z at the origin. Its sun and local
    // shadow atlases have the smallest tiles (256 and 64 texels): the driver zeroes every fresh
    // texture, and the default atlases (96 MiB) would cost more than the rest of the start-up.
    // A test that looks at shadow detail asks for its sizes itself.
    void makeRenderer(int w, int h) {
        renderer = std::make_unique<velko::Renderer>();
        renderer->present = false;
        renderer->vignette = false;
        velko::RendererSettings small = renderer->settings;
        small.shadowMapSize = 256;
        small.localShadowSize = 64;
        renderer->applySettings(small);
        ASSERT_TRUE(renderer->init(w, h, 4));
        camera.position = {0.0f, 0.0f, 5.0f};
        camera.target = {0.0f, 0.0f, 0.0f};
    }

    velko::Mesh* addMesh(const velko::MeshData& data) {
        meshes.push_back(std::make_unique<velko::Mesh>());
        meshes.back()->upload(data, true);
        return meshes.back().get();
    }
    velko::Mesh* box() { return addMesh(velko::makeBox({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f})); }

    void TearDown() override {
        // GL objects go while the suite's context is current.
        renderer.reset();
        meshes.clear();
        GlFixture::TearDown();
    }

    // Reads a colour attachment of an FBO as floats (RGBA), top row first.
    static std::vector<float> readFloats(GLuint fbo, GLenum attachment, int w, int h) {
        std::vector<float> bottomUp(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadBuffer(attachment);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, bottomUp.data());
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        std::vector<float> out(bottomUp.size());
        const size_t row = static_cast<size_t>(w) * 4;
        for (int r = 0; r < h; ++r)
            std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(h - 1 - r)), row,
                        out.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(r)));
        return out;
    }
    // Draws `program` over a fresh w x h RGBA32F target with the renderer's fullscreen triangle
    // and returns the target as floats, top row first. Needs makeRenderer() first.
    std::vector<float> drawFullscreenFloats(velko::Shader& program, int w, int h) {
        GLuint tex = 0, fbo = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glViewport(0, 0, w, h);
        program.use();
        glBindVertexArray(renderer->core().fullscreenVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        std::vector<float> img = readFloats(fbo, GL_COLOR_ATTACHMENT0, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
        return img;
    }
    static std::array<float, 4> texel(const std::vector<float>& img, int w, int x, int y) {
        size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
        return {img[i], img[i + 1], img[i + 2], img[i + 3]};
    }
    // RGB8 of readPixels at (x, y), top row first.
    std::array<int, 3> rgb(const std::vector<uint8_t>& img, int x, int y) const {
        size_t i = (static_cast<size_t>(y) * static_cast<size_t>(renderer->width) + static_cast<size_t>(x)) * 3;
        return {img[i], img[i + 1], img[i + 2]};
    }
};

// Compares two read-backs of the same half-float image (`channels` floats a texel) and adds
// one failure for the first texel that differs by more than one half-float step (11
// significant bits; values near 0 against 1e-3). Returns how many values differed; *worst,
// when given, takes the largest relative difference seen.
inline int countBeyondHalfFloatStep(const std::vector<float>& ours, const std::vector<float>& theirs, int channels,
                                    float* worst = nullptr) {
    int bad = 0;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        const float d = std::fabs(ours[i] - theirs[i]);
        const float scale = std::max(std::fabs(theirs[i]), 1e-3f);
        if (worst != nullptr) *worst = std::max(*worst, d / scale);
        if (d > scale / 1024.0f && bad++ == 0)
            ADD_FAILURE() << "texel " << i / static_cast<std::size_t>(channels) << " channel "
                          << i % static_cast<std::size_t>(channels) << ": " << ours[i] << " vs " << theirs[i];
    }
    if (ours.size() != theirs.size()) ADD_FAILURE() << "sizes differ: " << ours.size() << " vs " << theirs.size();
    return bad;
}
