#pragma once
// A framebuffer with one RGBA8 colour texture, bound and made the viewport as it is made: for
// tests and test programs that draw offscreen with the platform layer alone (the interface's
// FrameTarget lives above it).
//
//     velko::test::ColorTarget target(96, 64);
//     glClear(GL_COLOR_BUFFER_BIT);
//     window->present(target.framebuffer, 96, 64, {});

#include "engine/platform/gl.h"

namespace velko::test {

struct ColorTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;

    ColorTarget(int width, int height) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, width, height);
    }
    ~ColorTarget() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    ColorTarget(const ColorTarget&) = delete;
    ColorTarget& operator=(const ColorTarget&) = delete;
};

}  // namespace velko::test
