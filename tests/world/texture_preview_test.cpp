// Texture previews: the bounded box average, without GL (a texture with id 0 never calls GL).
#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velko {
namespace {

// RGBA8 image whose channels encode the texel position, so averages are predictable.
std::vector<uint8_t> patterned(int w, int h) {
    // The cast comes first so that the whole product is computed in size_t and not in int.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            // The casts wrap modulo 256 on larger images. That does no harm, as the tests take
            // their expected values from the stored bytes and not from these formulas.
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(y * 5 + x * 3);
            p[2] = static_cast<uint8_t>((x ^ y) * 11);
            p[3] = static_cast<uint8_t>(255 - ((x + y) & 63));
        }
    return px;
}

// Points at the four channel bytes of one texel. w must be the width the image was built with, and
// nothing checks the range of x and y.
const uint8_t* texel(const std::vector<uint8_t>& img, int w, int x, int y) {
    return &img[(static_cast<size_t>(y) * w + x) * 4];
}

TEST(TexturePreview, SizeKeepsAspectWithinSixtyFour) {
    struct Case { int w, h, pw, ph; };
    // The longer side shrinks to 64 and the other follows, rounded down but at least 1: 300 x 299
    // gives 64 * 299 / 300 = 63, and 1000 x 10 gives 0.64, raised to 1. Images already within 64
    // are not enlarged, as 3 x 2 shows.
    const Case cases[] = {
        {64, 64, 64, 64},   {1, 1, 1, 1},      {128, 64, 64, 32}, {1000, 10, 64, 1},
        {10, 1000, 1, 64},  {1024, 1024, 64, 64}, {100, 3, 64, 1}, {65, 130, 32, 64},
        {3, 2, 3, 2},       {2, 300, 1, 64},   {300, 299, 64, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        std::vector<uint8_t> img = patterned(c.w, c.h);
        Texture t;
        t.buildPreview(img.data(), c.w, c.h);
        EXPECT_EQ(t.previewWidth, c.pw);
        EXPECT_EQ(t.previewHeight, c.ph);
        EXPECT_EQ(t.preview.size(), static_cast<size_t>(c.pw) * c.ph * 4);
        EXPECT_EQ(t.id, 0u);  // previews never touch GL
    }
}

TEST(TexturePreview, SixtyFourSquareIsCopiedExactly) {
    // At this size each preview texel covers a single source texel, so averaging must give back
    // the same bytes.
    std::vector<uint8_t> img = patterned(64, 64);
    Texture t;
    t.buildPreview(img.data(), 64, 64);
    EXPECT_EQ(t.preview, img);
}

TEST(TexturePreview, HalvingAveragesTwoByTwoBlocksTruncated) {
    std::vector<uint8_t> img = patterned(128, 64);
    // One block whose mean has a fraction: 1 + 2 + 2 + 2 = 7 -> 7 / 4 = 1 (truncated).
    uint8_t* p = &img[0];
    // These four writes set the first channel of the top left 2 x 2 block: the first texel, its
    // right neighbour, and the two below them, one row of 128 * 4 bytes further on.
    p[0] = 1;
    img[4] = 2;
    img[128 * 4] = 2;
    img[128 * 4 + 4] = 2;
    Texture t;
    t.buildPreview(img.data(), 128, 64);
    ASSERT_EQ(t.previewWidth, 64);
    ASSERT_EQ(t.previewHeight, 32);
    EXPECT_EQ(t.preview[0], 1);
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 64; ++j)
            for (int c = 0; c < 4; ++c) {
                // The bytes are promoted to int before adding, so four of them cannot overflow.
                const int sum = texel(img, 128, 2 * j, 2 * i)[c] + texel(img, 128, 2 * j + 1, 2 * i)[c] +
                                texel(img, 128, 2 * j, 2 * i + 1)[c] +
                                texel(img, 128, 2 * j + 1, 2 * i + 1)[c];
                // ASSERT stops at the first wrong value, where EXPECT could print up to 8192
                // failures.
                ASSERT_EQ(t.preview[(i * 64 + j) * 4 + c], sum / 4)
                    << "texel " << j << "," << i << " channel " << c;
            }
}

TEST(TexturePreview, LargeImagesSampleAFourByFourGridPerBlock) {
    // 1024 / 64 = 16-texel blocks, read every fourth texel: offsets 0, 4, 8, 12.
    std::vector<uint8_t> img = patterned(1024, 1024);
    Texture t;
    t.buildPreview(img.data(), 1024, 1024);
    ASSERT_EQ(t.previewWidth, 64);
    ASSERT_EQ(t.previewHeight, 64);
    for (int i : {0, 1, 31, 63})
        for (int j : {0, 5, 40, 63})
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                // Only 16 of the 256 texels in a block are added, hence the division by 16. A
                // change of the sampling step changes these values.
                for (int dy : {0, 4, 8, 12})
                    for (int dx : {0, 4, 8, 12}) sum += texel(img, 1024, j * 16 + dx, i * 16 + dy)[c];
                EXPECT_EQ(t.preview[(i * 64 + j) * 4 + c], sum / 16)
                    << "texel " << j << "," << i << " channel " << c;
            }
}

TEST(TexturePreview, ThinImagesAverageWholeShortSpans) {
    // 1000 x 10 -> 64 x 1: each preview texel spans all 10 rows (read whole, < 8? no: 10 rows
    // step 10 / 4 = 2 -> rows 0, 2, 4, 6, 8) and 15 or 16 columns (step 3 or 4).
    std::vector<uint8_t> img = patterned(1000, 10);
    Texture t;
    t.buildPreview(img.data(), 1000, 10);
    ASSERT_EQ(t.previewWidth, 64);
    ASSERT_EQ(t.previewHeight, 1);
    for (int j : {0, 1, 32, 63}) {
        // Integer bounds make neighbouring spans meet without gaps: column 0 covers 0 to 14 and
        // column 1 covers 15 to 30.
        const int x0 = j * 1000 / 64, x1 = (j + 1) * 1000 / 64;
        // 15 columns give step 3 and five samples (0, 3, 6, 9, 12); 16 columns give step 4 and
        // four samples.
        const int xs = (x1 - x0) / 4;
        for (int c = 0; c < 4; ++c) {
            // n counts the texels really read, because it varies by column: 5 rows * 5 samples =
            // 25, or 5 * 4 = 20.
            int sum = 0, n = 0;
            for (int y = 0; y < 10; y += 2)
                for (int x = x0; x < x1; x += xs, ++n) sum += texel(img, 1000, x, y)[c];
            EXPECT_EQ(t.preview[j * 4 + c], sum / n) << "column " << j << " channel " << c;
        }
    }
}

TEST(TexturePreview, RowOrderFollowsTheSource) {
    // Top half white, bottom half black: the preview's first row stays white (no flip).
    const int w = 8, h = 8;
    std::vector<uint8_t> img(w * h * 4, 0);
    // Fills 8 * 4 * 4 = 128 bytes, the first four rows including their alpha.
    for (int i = 0; i < w * (h / 2) * 4; ++i) img[i] = 255;
    Texture t;
    t.buildPreview(img.data(), w, h);
    EXPECT_EQ(t.preview[0], 255);
    // 8 x 8 is not scaled, so byte (7 * 8) * 4 is the first channel of the last row.
    EXPECT_EQ(t.preview[(7 * 8) * 4], 0);
}

}  // namespace
}  // namespace velko
