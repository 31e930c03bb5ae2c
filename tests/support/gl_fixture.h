#pragma once
// GL test support: one headless 64x64 window (EGL surfaceless + pbuffer) per test suite,
// and readback of framebuffer 0 or an FBO as RGBA8 rows, top row first.
//
//     class MeshGl : public GlFixture {};
//     TEST_F(MeshGl, DrawsRed) {
//         glClearColor(1, 0, 0, 1);
//         glClear(GL_COLOR_BUFFER_BIT);
//         GlImage image = readFramebuffer();       // framebuffer 0, whole window
//         EXPECT_EQ(image.pixel(3, 4)[0], 255);
//     }
//
// A missing GL context is a failure, not a skip: every machine here has Mesa's software
// driver, so a skipped GL test would only hide a broken install.

#include "engine/core/log.h"
#include "engine/platform/gl.h"
#include "engine/platform/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// GL query functions the engine itself never calls (read-backs of texture state and
// images); tests resolve them here, once.
struct GlQueries {
    PFNGLGETTEXPARAMETERIVPROC getTexParameteriv = nullptr;
    PFNGLGETTEXPARAMETERFVPROC getTexParameterfv = nullptr;
    PFNGLGETTEXLEVELPARAMETERIVPROC getTexLevelParameteriv = nullptr;
    PFNGLGETTEXIMAGEPROC getTexImage = nullptr;
    PFNGLISTEXTUREPROC isTexture = nullptr;
    PFNGLGETSAMPLERPARAMETERIVPROC getSamplerParameteriv = nullptr;
    PFNGLGETSAMPLERPARAMETERFVPROC getSamplerParameterfv = nullptr;

    static const GlQueries& get() {
        static GlQueries q = [] {
            GlQueries r;
            r.getTexParameteriv = reinterpret_cast<PFNGLGETTEXPARAMETERIVPROC>(velko::getGlProc("glGetTexParameteriv"));
            r.getTexParameterfv = reinterpret_cast<PFNGLGETTEXPARAMETERFVPROC>(velko::getGlProc("glGetTexParameterfv"));
            r.getTexLevelParameteriv =
                reinterpret_cast<PFNGLGETTEXLEVELPARAMETERIVPROC>(velko::getGlProc("glGetTexLevelParameteriv"));
            r.getTexImage = reinterpret_cast<PFNGLGETTEXIMAGEPROC>(velko::getGlProc("glGetTexImage"));
            r.isTexture = reinterpret_cast<PFNGLISTEXTUREPROC>(velko::getGlProc("glIsTexture"));
            r.getSamplerParameteriv =
                reinterpret_cast<PFNGLGETSAMPLERPARAMETERIVPROC>(velko::getGlProc("glGetSamplerParameteriv"));
            r.getSamplerParameterfv =
                reinterpret_cast<PFNGLGETSAMPLERPARAMETERFVPROC>(velko::getGlProc("glGetSamplerParameterfv"));
            return r;
        }();
        return q;
    }
};

// RGBA8 pixels, top row first (the order PNG files and image viewers use).
struct GlImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes

    std::array<uint8_t, 4> pixel(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// Reads a rectangle of the framebuffer `fbo` (0 = the window) as RGBA8; width or height
// below 0 take the current viewport's size (the whole window after SetUp). Rectangle coordinates are GL's (origin bottom left); the
// returned rows are flipped to top first. Restores the read-framebuffer binding.
inline GlImage readFramebuffer(GLuint fbo = 0, int width = -1, int height = -1, int x = 0, int y = 0) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GlImage image;
    image.width = width >= 0 ? width : viewport[2];
    image.height = height >= 0 ? height : viewport[3];
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    std::vector<uint8_t> bottomUp(row * static_cast<std::size_t>(image.height));
    glReadPixels(x, y, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    image.pixels.resize(bottomUp.size());
    for (int r = 0; r < image.height; ++r) {
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(image.height - 1 - r)), row,
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(r)));
    }
    return image;
}

// One headless window per suite; each test starts with framebuffer 0 bound and the viewport
// on the whole 64x64 window.
class GlFixture : public ::testing::Test {
public:
    static constexpr int kSize = 64;

    static void SetUpTestSuite() {
        setenv("LP_NUM_THREADS", "2", 0);  // small CI machines; an explicit setting wins
        velko::WindowDesc desc;
        desc.title = "Velko GL test";
        desc.width = kSize;
        desc.height = kSize;
        desc.headless = true;
        desc.vsync = false;
        sWindow = velko::Window::create(desc);
    }
    static void TearDownTestSuite() { sWindow.reset(); }

    static velko::Window& window() { return *sWindow; }

protected:
    void SetUp() override {
        ASSERT_NE(sWindow, nullptr) << "no headless OpenGL 3.3 context: " << lastError();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kSize, kSize);
    }

    // A test that provokes GL errors on purpose clears this.
    bool mCheckGlErrors = true;

    void TearDown() override {
        if (sWindow && mCheckGlErrors) {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL error left behind by the test";
        }
    }

private:
    static std::string lastError() {
        for (auto it = velko::logHistory().rbegin(); it != velko::logHistory().rend(); ++it) {
            if (it->level == static_cast<int>(velko::LogLevel::Error)) return it->text;
        }
        return "(no error logged)";
    }

    static inline std::unique_ptr<velko::Window> sWindow;
};
