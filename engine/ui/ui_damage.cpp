/*
 * Finds what changed between two interface frames by keeping one running hash per tile. beginFrame
 * sizes the tile grid and seeds the hashes, add folds a draw's hash into the tiles its box meets,
 * and endFrame compares the result with the previous frame's hashes, joins differing tiles into
 * boxes and merges those into a short list of pixel rectangles. The calls belong in that order
 * once per frame, since endFrame swaps this frame's hashes into the place where the next
 * comparison looks for them.
 */
#include "engine/ui/ui_damage.h"

#include "engine/core/disk_cache.h"

#include <algorithm>

namespace velko {

namespace {

// Damaged tiles, [x0, x1) x [y0, y1) in tile units.
struct TileBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

int64_t boxArea(const TileBox& b) { return static_cast<int64_t>(b.x1 - b.x0) * (b.y1 - b.y0); }

TileBox unite(const TileBox& a, const TileBox& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool contains(const TileBox& outer, const TileBox& inner) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// Beyond this many boxes a frame is taken as one box around them all: it changed nearly
// everywhere, and pairing them would cost more than the pixels it saves.
constexpr size_t kMostBoxesPaired = 64;

// Merges boxes, the pair whose union adds the least area first, until at most `most` are left;
// a merged box takes in the boxes it covers.
void mergeBoxes(std::vector<TileBox>& boxes, size_t most) {
    // Pairing tries every pair again for each merge, roughly the cube of the box count in all,
    // hence the cap.
    if (boxes.size() > kMostBoxesPaired) {
        TileBox all = boxes.front();
        for (const TileBox& b : boxes) all = unite(all, b);
        boxes.assign(1, all);
        return;
    }
    // Needs `most` to be at least 1, because a single box has no partner. Each pass drops at least
    // bestB, so the loop ends.
    while (boxes.size() > most) {
        size_t bestA = 0, bestB = 1;
        int64_t bestCost = INT64_MAX;
        for (size_t a = 0; a < boxes.size(); ++a) {
            for (size_t b = a + 1; b < boxes.size(); ++b) {
                // Single tiles at columns 0 and 3 of one row cost 4 - 1 - 1 = 2, and touching ones
                // cost 0. Overlapping boxes can give a negative cost and so go first.
                const int64_t cost = boxArea(unite(boxes[a], boxes[b])) - boxArea(boxes[a]) - boxArea(boxes[b]);
                if (cost < bestCost) {
                    bestCost = cost;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        const TileBox merged = unite(boxes[bestA], boxes[bestB]);
        size_t kept = 0;
        // Compacts in place: kept never passes i, so no box is overwritten before it is read.
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (i == bestA) {
                boxes[kept++] = merged;
            } else if (i != bestB && !contains(merged, boxes[i])) {
                boxes[kept++] = boxes[i];
            }
        }
        boxes.resize(kept);
    }
}

}  // namespace

uint64_t hashUiBytes(const void* data, size_t size, uint64_t seed) {
    CacheHash h;
    h.addWord(seed);
    h.add(data, size);
    return h.finish().lo;
}

void UiDamage::beginFrame(int width, int height, uint64_t seed) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width != mWidth || height != mHeight) {
        mWidth = width;
        mHeight = height;
        // Rounds up so that a partial tile covers the far edge: 100 pixels give 115 / 16 = 7
        // tiles, the last one 4 pixels wide.
        mTilesX = (width + kTileSize - 1) / kTileSize;
        mTilesY = (height + kTileSize - 1) / kTileSize;
        // Comparing tile counts in endFrame would not catch every resize: widths 100 and 105 both
        // make 7 tiles.
        mValid = false;
    }
    mTiles.assign(static_cast<size_t>(mTilesX) * static_cast<size_t>(mTilesY), mixBits(seed));
}

void UiDamage::add(int x0, int y0, int x1, int y1, uint64_t hash) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, mWidth);
    y1 = std::min(y1, mHeight);
    if (x1 <= x0 || y1 <= y0) return;
    // x1 is exclusive, hence the - 1: pixels [0, 16) touch tile 0 alone, [0, 17) tiles 0 and 1.
    const int tx0 = x0 / kTileSize, tx1 = (x1 - 1) / kTileSize;
    const int ty0 = y0 / kTileSize, ty1 = (y1 - 1) / kTileSize;
    for (int ty = ty0; ty <= ty1; ++ty) {
        uint64_t* row = mTiles.data() + static_cast<size_t>(ty) * static_cast<size_t>(mTilesX);
        // Mixing after each xor matters: with xor alone, two equal draws would cancel out and
        // order would not count.
        for (int tx = tx0; tx <= tx1; ++tx) row[tx] = mixBits(row[tx] ^ hash);
    }
}

const std::vector<PixelRect>& UiDamage::endFrame() {
    mRects.clear();
    if (!mValid || mPrevious.size() != mTiles.size()) {
        if (mWidth > 0 && mHeight > 0) mRects.push_back({0, 0, mWidth, mHeight});
    } else {
        // Runs of damaged tiles along each row; a run below one of the same columns extends it.
        std::vector<TileBox> boxes, open, next;
        // `open` holds the boxes that reach down to the row above, `next` those that reach this
        // row.
        for (int ty = 0; ty < mTilesY; ++ty) {
            next.clear();
            const size_t row = static_cast<size_t>(ty) * static_cast<size_t>(mTilesX);
            for (int tx = 0; tx < mTilesX;) {
                if (mTiles[row + static_cast<size_t>(tx)] == mPrevious[row + static_cast<size_t>(tx)]) {
                    ++tx;
                    continue;
                }
                const int start = tx;
                while (tx < mTilesX && mTiles[row + static_cast<size_t>(tx)] != mPrevious[row + static_cast<size_t>(tx)])
                    ++tx;
                const auto above = std::find_if(open.begin(), open.end(),
                                                [&](const TileBox& b) { return b.x0 == start && b.x1 == tx; });
                if (above != open.end()) {
                    TileBox grown = *above;
                    grown.y1 = ty + 1;
                    next.push_back(grown);
                    // Taken out so that what remains in `open` after the row is exactly the boxes
                    // that ended above it.
                    open.erase(above);
                } else {
                    next.push_back({start, ty, tx, ty + 1});
                }
            }
            boxes.insert(boxes.end(), open.begin(), open.end());  // not continued in this row
            std::swap(open, next);
        }
        boxes.insert(boxes.end(), open.begin(), open.end());
        mergeBoxes(boxes, kMaxRects);
        for (const TileBox& b : boxes) {
            const int x = b.x0 * kTileSize, y = b.y0 * kTileSize;
            // Edge tiles can stick out of the frame: at width 100 a box ending at tile 7 would
            // reach 112 and is cut to 100.
            mRects.push_back({x, y, std::min(b.x1 * kTileSize, mWidth) - x, std::min(b.y1 * kTileSize, mHeight) - y});
        }
    }
    mPrevious.swap(mTiles);
    mValid = true;
    return mRects;
}

}  // namespace velko
