// The stroke font without GL: outline parsing, glyph metrics, rasterised coverage and the
// atlas packing rules.

#include "engine/ui/font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velko {
namespace {

// A font built once for the suite (rasterising is brute force and slow under sanitizers).
const Font& titleFont() {
    static Font font = [] {
        Font f;
        EXPECT_TRUE(f.build(24.0f, 0.1f));
        return f;
    }();
    return font;
}

TEST(GlyphOutline, ArcsGetAtLeastFourSegmentsAndOneEveryNineDegrees) {
    struct Case { const char* text; size_t points; };
    const Case cases[] = {
        {"1|A0,0,1,1,0,10", 5},     // 10 degrees: still 4 segments
        {"1|A0,0,1,1,0,35.9", 5},   // just under 36
        {"1|A0,0,1,1,0,360", 41},   // full circle: 40 segments
        {"1|A0,0,1,1,90,-90", 21},  // backwards: 180 degrees, 20 segments
        {"1|A0,0,1,1,180,540", 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GlyphOutline o = parseGlyphOutline(c.text);
        ASSERT_EQ(o.polylines.size(), 1u);
        EXPECT_EQ(o.polylines[0].size(), c.points);
    }
    // The full circle of '0' closes on its first point.
    const GlyphOutline& zero = glyphOutline('0');
    ASSERT_EQ(zero.polylines.size(), 1u);
    ASSERT_EQ(zero.polylines[0].size(), 41u);
    EXPECT_NEAR(zero.polylines[0].front().x, zero.polylines[0].back().x, 1e-4f);
    EXPECT_NEAR(zero.polylines[0].front().y, zero.polylines[0].back().y, 1e-4f);
    EXPECT_NEAR(zero.polylines[0].front().x, 7.0f, 1e-5f);  // centre 3.5 + radius 3.5 at 0 degrees
}

TEST(GlyphOutline, CommandsBuildConnectedPolylines) {
    // "b": a stem, then an arc continuing the same stroke.
    const GlyphOutline& b = glyphOutline('b');
    ASSERT_EQ(b.polylines.size(), 1u);
    EXPECT_EQ(b.polylines[0].size(), 2u + 41u);
    EXPECT_FLOAT_EQ(b.polylines[0][0].y, 10.5f);
    EXPECT_NEAR(b.advance, 6.5f + 2.2f, 1e-6f);
    // "!": two polylines of two points; "L" before any "M" starts its own polyline.
    EXPECT_EQ(glyphOutline('!').polylines.size(), 2u);
    GlyphOutline lonely = parseGlyphOutline("2|L1,2 L3,4");
    ASSERT_EQ(lonely.polylines.size(), 1u);
    EXPECT_EQ(lonely.polylines[0].size(), 2u);
    // The space has no strokes.
    EXPECT_TRUE(glyphOutline(' ').polylines.empty());
    EXPECT_NEAR(glyphOutline(' ').advance, 5.4f, 1e-6f);
    // Bytes outside 32..126 read as '?'.
    for (int ch : {0, 9, 31, 127, 200, 255}) EXPECT_EQ(&glyphOutline(static_cast<unsigned char>(ch)), &glyphOutline('?'));
}

TEST(Font, AdvancesAndMeasureFollowTheTableWithSpacing) {
    const Font& f = titleFont();
    const float c = 0.07f * 24.0f;
    EXPECT_NEAR(f.glyph(' ').advance, 5.4f * c, 1e-4f);
    for (char ch : std::string("!'.:Iil|")) {
        SCOPED_TRACE(ch);
        EXPECT_NEAR(f.glyph(static_cast<unsigned char>(ch)).advance, 2.2f * c, 1e-4f);  // table advance 0
    }
    EXPECT_NEAR(f.glyph('W').advance, (11.0f + 2.2f) * c, 1e-4f);
    EXPECT_FLOAT_EQ(f.measure(""), 0.0f);
    EXPECT_FLOAT_EQ(f.measure("Hi"), f.glyph('H').advance + f.glyph('i').advance);
    // Every byte of a UTF-8 character and every control byte counts as one '?'.
    EXPECT_FLOAT_EQ(f.measure("\xC3\xA9"), 2.0f * f.glyph('?').advance);
    EXPECT_FLOAT_EQ(f.measure("\t"), f.glyph('?').advance);
    EXPECT_EQ(&f.glyph(128), &f.glyph('?'));
    // The space has no bitmap.
    const Glyph& sp = f.glyph(' ');
    EXPECT_EQ(sp.x0, 0.0f);
    EXPECT_EQ(sp.x1, 0.0f);
    EXPECT_EQ(sp.s1, 0.0f);
    EXPECT_EQ(sp.t1, 0.0f);
}

TEST(Font, BitmapsHoldTheStrokeCoverage) {
    const Font& f = titleFont();
    // Title font: c = 1.68 pixels a unit, half-width h = 1.2, margin m = 2.2.
    const float h = 1.2f, m = h + 1.0f;
    for (int ch = 33; ch <= 126; ++ch) {
        const Glyph& g = f.glyph(static_cast<unsigned char>(ch));
        SCOPED_TRACE(ch);
        EXPECT_GE(g.x1 - g.x0, 2.0f * m + 1.0f);
        EXPECT_GE(g.y1 - g.y0, 2.0f * m + 1.0f);
    }
    // 'I' is one vertical stroke: W = ceil(2m) + 1 = 6; a middle row crosses the stroke with
    // coverage h + 0.5 - |k + 0.5 - m| per column.
    const Glyph& g = f.glyph('I');
    const int w = static_cast<int>(g.x1 - g.x0), hgt = static_cast<int>(g.y1 - g.y0);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(hgt, static_cast<int>(std::ceil(10.0f * 1.68f + 2.0f * m)) + 1);
    EXPECT_NEAR(g.x0, 1.1f * 1.68f - m, 1e-4f);  // 1.1 units right of the pen, less the margin
    EXPECT_NEAR(g.y0, -(10.0f * 1.68f + m), 1e-4f);
    const int ax = static_cast<int>(std::lround(g.s0 * static_cast<float>(f.atlasWidth)));
    const int ay = static_cast<int>(std::lround(g.t0 * static_cast<float>(f.atlasHeight)));
    const int row = ay + hgt / 2;
    auto at = [&](int x) { return static_cast<int>(f.pixels[static_cast<size_t>(row) * 512u + static_cast<size_t>(ax + x)]); };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(1), 255);
    EXPECT_EQ(at(2), 255);
    EXPECT_NEAR(at(3), 102, 1);  // v = 0.4
    EXPECT_EQ(at(4), 0);
    EXPECT_EQ(at(5), 0);
}

TEST(Font, AtlasPacksOnShelvesWithBordersAndAPowerOfTwoHeight) {
    for (float size : {12.0f, 14.0f, 17.0f, 24.0f}) {
        SCOPED_TRACE(size);
        Font f;
        ASSERT_TRUE(f.build(size, 0.09f));
        EXPECT_EQ(f.size, size);
        EXPECT_EQ(f.atlasWidth, 512);
        ASSERT_EQ(f.glyphs.size(), 95u);
        ASSERT_EQ(f.pixels.size(), static_cast<size_t>(512 * f.atlasHeight));
        EXPECT_EQ(f.texture, 0u);  // no GL in this test
        struct Box { int x0, y0, x1, y1; };
        std::vector<Box> boxes;
        int packed = 0;
        for (const Glyph& g : f.glyphs) {
            if (g.x1 <= g.x0) continue;
            Box b{static_cast<int>(std::lround(g.s0 * 512.0f)), static_cast<int>(std::lround(g.t0 * static_cast<float>(f.atlasHeight))),
                  static_cast<int>(std::lround(g.s1 * 512.0f)), static_cast<int>(std::lround(g.t1 * static_cast<float>(f.atlasHeight)))};
            EXPECT_EQ(b.x1 - b.x0, static_cast<int>(g.x1 - g.x0));
            EXPECT_GE(b.x0, 1);
            EXPECT_GE(b.y0, 1);
            EXPECT_LE(b.x1, 511);
            packed = std::max(packed, b.y1 + 1);
            boxes.push_back(b);
        }
        // Strictly greater than the packed height, and the smallest such power of two.
        EXPECT_GT(f.atlasHeight, packed);
        EXPECT_LE(f.atlasHeight / 2, packed);
        EXPECT_EQ(f.atlasHeight & (f.atlasHeight - 1), 0);
        // One free pixel between neighbouring bitmaps.
        for (size_t i = 0; i < boxes.size(); ++i) {
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& a = boxes[i];
                const Box& b = boxes[j];
                const bool apart = a.x1 + 1 <= b.x0 || b.x1 + 1 <= a.x0 || a.y1 + 1 <= b.y0 || b.y1 + 1 <= a.y0;
                EXPECT_TRUE(apart) << i << " " << j;
            }
        }
        // The border row and column stay empty.
        for (int x = 0; x < 512; ++x) EXPECT_EQ(f.pixels[static_cast<size_t>(x)], 0);
        for (int y = 0; y < f.atlasHeight; ++y) EXPECT_EQ(f.pixels[static_cast<size_t>(y) * 512u], 0);
    }
}

TEST(Font, RejectsSizesThatCannotBeRasterised) {
    Font f;
    EXPECT_FALSE(f.build(0.0f, 0.1f));
    EXPECT_FALSE(f.build(-3.0f, 0.1f));
    EXPECT_FALSE(f.build(NAN, 0.1f));
    EXPECT_FALSE(f.build(2000.0f, 0.1f));  // 'W' would be wider than the atlas
    EXPECT_TRUE(f.glyphs.empty());
    EXPECT_EQ(f.atlasWidth, 0);
    // Before a build every byte measures 0.
    EXPECT_EQ(f.measure("abc"), 0.0f);
}

}  // namespace
}  // namespace velko
