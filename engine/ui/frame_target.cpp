/*
 * Allocates one colour texture and the framebuffer it is attached to on demand, then reads the
 * result back or copies it to the window. create must run first, and bind must follow it before
 * any drawing, since a create that does work leaves framebuffer 0 bound. The two GL names and the
 * size are all the state the methods share.
 */
#include "engine/ui/frame_target.h"

#include "engine/platform/gl.h"

namespace velko {

void FrameTarget::create(int w, int h) {
    w = w < 0 ? 0 : w;  // a negative size would be a GL error; it means an empty target
    h = h < 0 ? 0 : h;
    // The framebuffer test lets a first create(0, 0) through, as width and height start at 0 as
    // well.
    if (w == width && h == height && framebuffer != 0) return;
    width = w;
    height = h;
    if (texture == 0) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // GL's default minifying filter expects mipmaps; only level 0 is defined here, so without this
    // the texture would be incomplete when sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (framebuffer == 0) glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FrameTarget::bind() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
}

std::vector<uint8_t> FrameTarget::readPixels() {
    if (width <= 0 || height <= 0 || framebuffer == 0) return {};
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<uint8_t> rgba(w * h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL's first row is the bottom of the image.
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t i = 0; i < h; ++i) {
        // Flips the rows: with h = 3, output row 0 is read from GL row 2, and row 2 from row 0.
        const uint8_t* src = rgba.data() + (h - 1 - i) * w * 4;
        uint8_t* dst = rgb.data() + i * w * 3;
        for (size_t x = 0; x < w; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return rgb;
}

void FrameTarget::blitToWindow() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Source and destination rectangles are equal, so nearest filtering copies pixel for pixel.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FrameTarget::destroy() {
    if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    if (texture != 0) glDeleteTextures(1, &texture);
}

}  // namespace velko
