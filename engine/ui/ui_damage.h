#pragma once
// Which parts of an interface frame differ from the frame drawn before it. The frame is cut
// into square tiles; each tile keeps a hash of every draw that reaches it, in drawing order
// (the quad's vertices, its clip, its texture and that texture's contents), seeded with what
// the frame starts from. A tile whose hash differs from the last frame's is damaged, and the
// damaged tiles are merged into a few rectangles: drawing those again (cleared first, with
// every draw of the frame clipped to them) gives the picture of drawing the frame whole,
// because every other pixel was reached by the same draws in the same order last time.
//
//     damage.beginFrame(width, height, seed);   // seed: what the frame is drawn over
//     damage.add(x0, y0, x1, y1, quadHash);     // every quad, in drawing order
//     const std::vector<PixelRect>& rects = damage.endFrame();
//
// Main thread only; no GL.

#include "engine/platform/window.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velko {

class UiDamage {
public:
    // Side of a tile, pixels: a hovered menu title (about 100 x 30) redraws about 112 x 48.
    static constexpr int kTileSize = 16;
    // A frame's rectangles are merged (the pair that adds the least area first) down to this.
    static constexpr size_t kMaxRects = 8;

    // The next frame is damaged whole (the picture it is drawn over is not the last frame's).
    void invalidate() { mValid = false; }
    // Starts a frame of that size; `seed` stands for what every pixel holds before the first
    // draw (a clear colour). A new size damages the whole frame.
    void beginFrame(int width, int height, uint64_t seed);
    // A draw that may touch the pixels [x0, x1) x [y0, y1) (top-left origin; clipped here to
    // the frame), `hash` standing for everything it writes there.
    void add(int x0, int y0, int x1, int y1, uint64_t hash);
    // The damaged rectangles of the frame (pixels, top-left origin, inside the frame, tile
    // aligned but for the frame's right and bottom edges), at most kMaxRects; empty when the
    // frame is the last one again. The frame's hashes become the ones the next compares with.
    const std::vector<PixelRect>& endFrame();

    // The rectangles of the last endFrame.
    const std::vector<PixelRect>& rects() const { return mRects; }

private:
    int mWidth = 0, mHeight = 0;
    int mTilesX = 0, mTilesY = 0;
    std::vector<uint64_t> mTiles;     // this frame's hash per tile, rows from the top
    std::vector<uint64_t> mPrevious;  // the last frame's
    bool mValid = false;              // mPrevious holds the picture the frame is drawn over
    std::vector<PixelRect> mRects;
};

// A 64-bit hash of `size` bytes continued from `seed` (for quads and their draw state).
uint64_t hashUiBytes(const void* data, size_t size, uint64_t seed);

}  // namespace velko
