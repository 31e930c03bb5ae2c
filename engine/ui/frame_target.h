#pragma once
// A minimal offscreen colour target: one RGBA8 texture on one framebuffer, no depth. The
// editor draws its interface into one at the window size, copies it to the window, reads it
// back for screenshots, and keeps small ones as content thumbnails.
//
//     velko::FrameTarget screen;
//     screen.create(w, h);          // lazily; again each frame (no GL work when unchanged)
//     screen.bind();                // draw ...
//     std::vector<uint8_t> rgb = screen.readPixels();   // top row first
//
// Main thread only, with the GL context current.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velko {

struct FrameTarget {
    unsigned framebuffer = 0;  // GL framebuffer name, 0 = none yet
    unsigned texture = 0;      // GL texture name (RGBA8), 0 = none yet
    int width = 0, height = 0;

    // Makes the target w x h; nothing when the size is unchanged and the framebuffer exists.
    // A new size redefines the texture storage and keeps both names.
    void create(int w, int h);
    // Binds the framebuffer and sets the viewport to the whole target.
    void bind();
    // The colour buffer as RGB bytes, rows from the top of the image down, no padding.
    std::vector<uint8_t> readPixels();
    // Copies the colour buffer to the window's framebuffer at the same size; leaves
    // framebuffer 0 bound.
    void blitToWindow();
    // Deletes the framebuffer and the texture (names are kept: the owner discards the target).
    void destroy();
};

}  // namespace velko
