// The draw list without GL: vertex layout, shape quads, text pens, batching, layers, clips and
// icons. An uninitialised renderer batches exactly as a live one and records its draws.

#include "engine/ui/ui_renderer.h"

#include "engine/ui/font.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace velko {
namespace {

const Vec4 kRed{1, 0, 0, 1};

class UiDrawList : public ::testing::Test {
protected:
    UiRenderer ui;
    void SetUp() override { ui.begin(200, 100); }
};

TEST(UiVertexLayout, MatchesTheCanvasAttributes) {
    EXPECT_EQ(sizeof(UiVertex), 68u);
    EXPECT_EQ(offsetof(UiVertex, pos), 0u);
    EXPECT_EQ(offsetof(UiVertex, uv), 8u);
    EXPECT_EQ(offsetof(UiVertex, color), 16u);
    EXPECT_EQ(offsetof(UiVertex, local), 32u);
    EXPECT_EQ(offsetof(UiVertex, params), 40u);
    EXPECT_EQ(offsetof(UiVertex, extra), 56u);
}

TEST_F(UiDrawList, RectGrowsByOnePixelAndClampsItsRadius) {
    ui.rect({10, 20, 30, 40}, kRed, 100.0f);
    ASSERT_EQ(ui.vertices.size(), 6u);
    const UiVertex* v = ui.vertices.data();
    // Triangles (x0,y0) (x1,y0) (x1,y1) and (x0,y0) (x1,y1) (x0,y1).
    const Vec2 corners[6] = {{9, 19}, {41, 19}, {41, 61}, {9, 19}, {41, 61}, {9, 61}};
    const Vec2 locals[6] = {{-16, -21}, {16, -21}, {16, 21}, {-16, -21}, {16, 21}, {-16, 21}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].pos, corners[i]) << i;
        EXPECT_EQ(v[i].local, locals[i]) << i;
        EXPECT_EQ(v[i].params, (Vec4{15, 20, 15, 0})) << i;  // radius clamped to the half width
        EXPECT_EQ(v[i].extra.z, 1.0f);
        EXPECT_EQ(v[i].color, kRed);
    }
    ui.rectOutline({0, 0, 10, 10}, kRed, 1.5f, 2.0f);
    EXPECT_EQ(ui.vertices.back().params, (Vec4{5, 5, 2, 1.5f}));  // outline width in params.w
}

TEST_F(UiDrawList, DegenerateShapesAddNothing) {
    ui.rect({10, 10, 0, 5}, kRed, 0);
    ui.rect({10, 10, 5, -1}, kRed, 0);
    ui.rectOutline({10, 10, -2, 5}, kRed, 1, 0);
    ui.circle({10, 10}, 0.0f, kRed);
    ui.ring({10, 10}, -1.0f, 1.0f, kRed);
    ui.line({5, 5}, {5, 5}, kRed, 2);
    ui.line({5, 5}, {5.00005f, 5}, kRed, 2);
    EXPECT_TRUE(ui.vertices.empty());
}

TEST_F(UiDrawList, CirclesRingsLinesTrianglesAndImages) {
    ui.ring({50, 40}, 5.0f, 1.4f, kRed);
    ASSERT_EQ(ui.vertices.size(), 6u);
    EXPECT_EQ(ui.vertices[0].pos, (Vec2{44, 34}));
    EXPECT_EQ(ui.vertices[2].pos, (Vec2{56, 46}));
    EXPECT_EQ(ui.vertices[0].params, (Vec4{5, 5, 5, 1.4f}));
    ui.vertices.clear();

    ui.line({10, 10}, {30, 10}, kRed, 4.0f);
    ASSERT_EQ(ui.vertices.size(), 6u);
    // Half width 2 + 1 pixel across; half length 10 + 3 along.
    EXPECT_EQ(ui.vertices[0].pos, (Vec2{7, 7}));
    EXPECT_EQ(ui.vertices[2].pos, (Vec2{33, 13}));
    EXPECT_EQ(ui.vertices[0].local, (Vec2{-13, -3}));
    EXPECT_EQ(ui.vertices[5].local, (Vec2{-13, 3}));
    EXPECT_EQ(ui.vertices[0].params, (Vec4{10, 2, 0, 0}));
    EXPECT_EQ(ui.vertices[0].extra.z, 2.0f);
    ui.vertices.clear();

    ui.triangle({10, 10}, {20, 30}, {5, 25}, kRed);
    ASSERT_EQ(ui.vertices.size(), 6u);
    EXPECT_EQ(ui.vertices[0].pos, (Vec2{4, 9}));
    EXPECT_EQ(ui.vertices[2].pos, (Vec2{21, 31}));
    for (const UiVertex& v : ui.vertices) EXPECT_EQ(v.local, v.pos);  // pixel space
    EXPECT_EQ(ui.vertices[0].params, (Vec4{10, 10, 20, 30}));
    EXPECT_EQ(ui.vertices[0].extra, (Vec3{5, 25, 3}));
    ui.vertices.clear();

    ui.image({10, 20, 30, 40}, 7, kRed, false);
    ui.image({10, 20, 30, 40}, 7, kRed, true);
    ASSERT_EQ(ui.vertices.size(), 12u);
    EXPECT_EQ(ui.vertices[0].pos, (Vec2{10, 20}));  // no growth
    EXPECT_EQ(ui.vertices[2].pos, (Vec2{40, 60}));
    EXPECT_EQ(ui.vertices[0].uv, (Vec2{0, 0}));
    EXPECT_EQ(ui.vertices[2].uv, (Vec2{1, 1}));
    EXPECT_EQ(ui.vertices[6].uv, (Vec2{0, 1}));  // flipped: GL's first row is the bottom
    EXPECT_EQ(ui.vertices[8].uv, (Vec2{1, 0}));
    EXPECT_EQ(ui.vertices[0].extra.z, 4.0f);
}

TEST_F(UiDrawList, TextStartsOnAWholePixelAndKeepsFractionsAfterwards) {
    Font font;
    ASSERT_TRUE(font.build(14.0f, 0.075f));
    const Glyph& g = font.glyph('I');
    Vec2 end = ui.textAt(font, {10.5f, 20.4f}, "II", kRed);
    ASSERT_EQ(ui.vertices.size(), 12u);
    EXPECT_FLOAT_EQ(ui.vertices[0].pos.x, 11.0f + g.x0);
    EXPECT_FLOAT_EQ(ui.vertices[0].pos.y, 20.0f + g.y0);
    EXPECT_FLOAT_EQ(ui.vertices[6].pos.x, 11.0f + g.advance + g.x0);
    EXPECT_EQ(ui.vertices[0].uv, (Vec2{g.s0, g.t0}));
    EXPECT_EQ(ui.vertices[1].uv, (Vec2{g.s1, g.t0}));
    EXPECT_EQ(ui.vertices[0].extra.z, 0.0f);
    EXPECT_FLOAT_EQ(end.x, 11.0f + 2.0f * g.advance);
    // Bytes outside 32..126 draw as '?'.
    ui.vertices.clear();
    ui.textAt(font, {0, 20}, "\xC8\x07", kRed);
    ASSERT_EQ(ui.vertices.size(), 12u);
    EXPECT_EQ(ui.vertices[0].uv, (Vec2{font.glyph('?').s0, font.glyph('?').t0}));
    EXPECT_EQ(ui.vertices[6].uv, ui.vertices[0].uv);
    // Halves round away from zero; the space only moves the pen.
    ui.vertices.clear();
    end = ui.textAt(font, {-10.5f, 5.0f}, " ", kRed);
    EXPECT_TRUE(ui.vertices.empty());
    EXPECT_FLOAT_EQ(end.x, -11.0f + font.glyph(' ').advance);
    // Aligned text: centred horizontally, baseline at the middle plus 0.35 x size.
    end = ui.text(font, {0, 0, 100, 20}, "I", kRed, 0.5f);
    const float w = font.measure("I");
    EXPECT_FLOAT_EQ(end.x, std::round((100.0f - w) * 0.5f) + w);
    EXPECT_FLOAT_EQ(end.y, std::round(10.0f + 0.35f * 14.0f));
}

TEST_F(UiDrawList, BatchesBreakOnlyOnTextureClipLayerAndEnd) {
    ui.rect({0, 0, 10, 10}, kRed, 0);
    ui.image({0, 0, 10, 10}, 7, kRed, false);  // texture 7: flush of the first rect
    ui.rect({0, 0, 10, 10}, kRed, 0);          // no texture: stays in the batch
    ui.image({0, 0, 10, 10}, 7, kRed, false);  // same texture: no flush
    ui.image({0, 0, 10, 10}, 9, kRed, false);  // new texture: one flush
    ui.line({0, 0}, {5, 5}, kRed, 1);          // never changes the texture
    ui.pushClip({0, 0, 50, 50});
    ui.rect({0, 0, 10, 10}, kRed, 0);
    ui.popClip();
    // An image of texture 0 is drawn with the white texture, not the batch's one.
    ui.image({0, 0, 10, 10}, 0, kRed, false);
    ui.image({0, 0, 10, 10}, 0, kRed, false);
    ui.end();
    ASSERT_EQ(ui.drawCalls.size(), 5u);
    EXPECT_EQ(ui.drawCalls[4].texture, 0u);
    EXPECT_EQ(ui.drawCalls[4].vertexCount, 12);
    const int counts[4] = {6, 18, 12, 6};
    const unsigned textures[4] = {0, 7, 9, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ui.drawCalls[static_cast<size_t>(i)].vertexCount, counts[i]) << i;
        EXPECT_EQ(ui.drawCalls[static_cast<size_t>(i)].texture, textures[i]) << i;
    }
    EXPECT_EQ(ui.drawCalls[3].clip.w, 50.0f);
    // A new frame starts without draws, and an empty one makes none.
    ui.begin(200, 100);
    EXPECT_TRUE(ui.drawCalls.empty());
    ui.end();
    EXPECT_TRUE(ui.drawCalls.empty());  // an empty frame draws nothing
}

TEST_F(UiDrawList, OverlayIsDrawnLastWithTheClipItWasRecordedWith) {
    ui.rect({0, 0, 10, 10}, kRed, 0);
    ui.pushClip({20, 20, 30, 30});
    ui.setLayer(1);
    ui.rect({25, 25, 10, 10}, kRed, 0);
    ui.image({25, 25, 10, 10}, 5, kRed, false);
    ui.setLayer(0);
    ui.popClip();
    ui.rect({0, 0, 10, 10}, kRed, 0);
    ui.rect({0, 0, 10, 10}, kRed, 0);
    ui.end();
    ASSERT_EQ(ui.drawCalls.size(), 4u);
    EXPECT_EQ(ui.drawCalls[0].vertexCount, 6);
    EXPECT_EQ(ui.drawCalls[1].vertexCount, 12);  // the later base-layer rects
    EXPECT_EQ(ui.drawCalls[1].clip.w, 200.0f);
    EXPECT_EQ(ui.drawCalls[2].texture, 0u);      // overlay, in recorded order
    EXPECT_EQ(ui.drawCalls[2].clip.x, 20.0f);
    EXPECT_EQ(ui.drawCalls[3].texture, 5u);
    EXPECT_EQ(ui.drawCalls[3].clip.w, 30.0f);
    EXPECT_EQ(ui.layer, 0);
    EXPECT_TRUE(ui.overlay.empty());
}

TEST_F(UiDrawList, ClipsIntersectAndTheFrameClipStays) {
    ui.popClip();
    ui.popClip();
    ASSERT_EQ(ui.clips.size(), 1u);
    EXPECT_EQ(ui.clip().w, 200.0f);
    ui.pushClip({150, 50, 100, 100});
    EXPECT_EQ(ui.clip().w, 50.0f);
    EXPECT_EQ(ui.clip().h, 50.0f);
    ui.pushClip({0, 0, 20, 20});  // wholly outside: zero size, nothing drawn
    EXPECT_EQ(ui.clip().w, 0.0f);
    EXPECT_EQ(ui.clip().h, 0.0f);
    ui.rect({150, 50, 10, 10}, kRed, 0);
    ui.line({150, 50}, {160, 60}, kRed, 1);
    EXPECT_TRUE(ui.vertices.empty());
    ui.popClip();
    ui.rect({0, 0, 10, 10}, kRed, 0);  // outside the remaining clip
    ui.line({0, 0}, {10, 10}, kRed, 1);
    EXPECT_TRUE(ui.vertices.empty());
    ui.rect({140, 40, 20, 20}, kRed, 0);  // overlaps: kept, the scissor cuts it
    EXPECT_EQ(ui.vertices.size(), 6u);
    const UiRect i = intersectRects({0, 0, 10, 10}, {5, 20, 10, 10});
    EXPECT_EQ(i.x, 5.0f);
    EXPECT_EQ(i.y, 20.0f);
    EXPECT_EQ(i.w, 5.0f);
    EXPECT_EQ(i.h, 0.0f);
}

// --- Icons -----------------------------------------------------------------------------------

TEST_F(UiDrawList, IconsDrawTheirShapesAndNothingOutside1To35) {
    for (int kind : {0, 36, -1, -35, 1000}) ui.icon(kind, {0, 0, 64, 64}, kRed);
    EXPECT_TRUE(ui.vertices.empty());
    const int shapes[36] = {0, 1, 1, 2, 3, 2, 6, 2, 3, 3, 9, 2, 3, 2, 9, 2, 2, 6, 2,
                            3, 8, 3, 1, 1, 2, 3, 12, 2, 4, 3, 4, 3, 2, 2, 3, 2};
    for (int kind = 1; kind <= 35; ++kind) {
        ui.vertices.clear();
        ui.icon(kind, {0, 0, 64, 64}, kRed);
        EXPECT_EQ(ui.vertices.size(), static_cast<size_t>(shapes[kind]) * 6u) << "icon " << kind;
    }
}

TEST_F(UiDrawList, IconStrokesKeepAMinimumWidthAndCentreInWideRects) {
    ui.icon(13, {0, 0, 4, 4}, kRed);  // plus at u = 0.25: s = 1.2, strokes 1.3 s
    ASSERT_EQ(ui.vertices.size(), 12u);
    EXPECT_FLOAT_EQ(ui.vertices[0].params.y * 2.0f, 1.56f);
    ui.vertices.clear();
    ui.icon(31, {0, 0, 4, 4}, kRed);  // list: plain strokes of s
    EXPECT_FLOAT_EQ(ui.vertices[0].params.y * 2.0f, 1.2f);
    ui.vertices.clear();
    ui.icon(31, {0, 0, 32, 32}, kRed);  // u = 2: s = 2.8
    EXPECT_FLOAT_EQ(ui.vertices[0].params.y * 2.0f, 2.8f);

    // A 30 x 16 rect draws the 16-pixel icon shifted 7 pixels right.
    UiRenderer wide, square;
    wide.begin(200, 100);
    square.begin(200, 100);
    wide.icon(17, {0, 0, 30, 16}, kRed);
    square.icon(17, {0, 0, 16, 16}, kRed);
    ASSERT_EQ(wide.vertices.size(), square.vertices.size());
    for (size_t i = 0; i < wide.vertices.size(); ++i) {
        EXPECT_NEAR(wide.vertices[i].pos.x, square.vertices[i].pos.x + 7.0f, 1e-4f);
        EXPECT_NEAR(wide.vertices[i].pos.y, square.vertices[i].pos.y, 1e-4f);
    }

    // The sphere's highlight is white at 0.35 of the colour's alpha; the cube's faces shade.
    ui.vertices.clear();
    ui.icon(7, {0, 0, 16, 16}, {0.2f, 0.4f, 0.6f, 0.5f});
    EXPECT_EQ(ui.vertices[6].color.x, 1.0f);
    EXPECT_NEAR(ui.vertices[6].color.w, 0.175f, 1e-6f);
    ui.vertices.clear();
    ui.icon(6, {0, 0, 16, 16}, {1.0f, 0.8f, 0.4f, 0.9f});
    EXPECT_NEAR(ui.vertices[12].color.x, 0.75f, 1e-6f);
    EXPECT_NEAR(ui.vertices[12].color.y, 0.6f, 1e-6f);
    EXPECT_EQ(ui.vertices[12].color.w, 0.9f);
    EXPECT_NEAR(ui.vertices[24].color.x, 0.55f, 1e-6f);
}

}  // namespace
}  // namespace velko
