// Damage tracking: the tiles that tell one frame from the last, the rectangles they merge
// into, and frames drawn only where they changed against the same frames drawn whole.

#include "engine/ui/font.h"
#include "engine/ui/frame_target.h"
#include "engine/ui/ui_damage.h"
#include "engine/ui/ui_renderer.h"

#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velko {
namespace {

constexpr int kTile = UiDamage::kTileSize;

// Whether pixel (x, y) lies in one of the rectangles.
bool covered(const std::vector<PixelRect>& rects, int x, int y) {
    for (const PixelRect& r : rects) {
        if (x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h) return true;
    }
    return false;
}

int64_t areaOf(const std::vector<PixelRect>& rects) {
    int64_t area = 0;
    for (const PixelRect& r : rects) area += static_cast<int64_t>(r.w) * r.h;
    return area;
}

// One frame of UiDamage: the draws are (x0, y0, x1, y1, hash).
struct Draw {
    int x0, y0, x1, y1;
    uint64_t hash;
};
std::vector<PixelRect> damageOf(UiDamage& damage, int width, int height, const std::vector<Draw>& draws) {
    damage.beginFrame(width, height, 7);
    for (const Draw& d : draws) damage.add(d.x0, d.y0, d.x1, d.y1, d.hash);
    return damage.endFrame();
}

TEST(UiDamage, ComparesEachTileWithTheLastFrame) {
    UiDamage damage;
    // 100 x 40: tiles of 16, the last column 4 pixels wide and the last row 8 high.
    const std::vector<Draw> frame = {{0, 0, 100, 40, 1}, {20, 5, 30, 12, 2}, {90, 30, 120, 60, 3}};
    const std::vector<PixelRect> whole = {{0, 0, 100, 40}};
    EXPECT_EQ(damageOf(damage, 100, 40, frame).size(), 1u);
    EXPECT_EQ(damage.rects()[0].w, 100);
    EXPECT_EQ(damage.rects()[0].h, 40);
    EXPECT_TRUE(damageOf(damage, 100, 40, frame).empty()) << "the same frame again";

    // One draw changed: the tiles it reaches, tile aligned.
    std::vector<Draw> changed = frame;
    changed[1].hash = 9;
    std::vector<PixelRect> rects = damageOf(damage, 100, 40, changed);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 16);
    EXPECT_EQ(rects[0].y, 0);
    EXPECT_EQ(rects[0].w, 16);
    EXPECT_EQ(rects[0].h, 16);

    // A draw moved off the frame's edge: clipped to it (the last tiles are narrower).
    changed[2].hash = 10;
    rects = damageOf(damage, 100, 40, changed);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 80);
    EXPECT_EQ(rects[0].y, 16);
    EXPECT_EQ(rects[0].w, 20);
    EXPECT_EQ(rects[0].h, 24);

    // The same draws in another order blend in another order: the tiles both reach change.
    std::vector<Draw> swapped = {changed[0], changed[2], changed[1]};
    rects = damageOf(damage, 100, 40, swapped);
    EXPECT_EQ(areaOf(rects), 0) << "disjoint draws: order does not matter where only one reaches";
    swapped = {changed[1], changed[0], changed[2]};
    rects = damageOf(damage, 100, 40, swapped);
    EXPECT_TRUE(covered(rects, 25, 8));
    EXPECT_FALSE(covered(rects, 60, 8));

    // A new size, or a picture the target no longer holds: whole.
    EXPECT_EQ(damageOf(damage, 96, 40, swapped).size(), 1u);
    EXPECT_EQ(damage.rects()[0].w, 96);
    damage.invalidate();
    EXPECT_EQ(damageOf(damage, 96, 40, swapped).size(), 1u);
    EXPECT_EQ(damage.rects()[0].w * damage.rects()[0].h, 96 * 40);
    // A frame of no pixels has nothing to draw.
    EXPECT_TRUE(damageOf(damage, 0, 0, swapped).empty());
}

TEST(UiDamage, MergesScatteredTilesIntoAFewRectanglesThatCoverThem) {
    UiDamage damage;
    const int width = 640, height = 360;
    std::vector<Draw> base;
    for (int ty = 0; ty < height / kTile; ++ty)
        for (int tx = 0; tx < width / kTile; ++tx)
            base.push_back({tx * kTile, ty * kTile, tx * kTile + kTile, ty * kTile + kTile, 1});
    damageOf(damage, width, height, base);

    struct Case {
        const char* what;
        std::vector<int> tiles;  // indices into base that change
        size_t most;             // rectangles at most
        int64_t area;            // pixels at most
    };
    const int across = width / kTile;
    const Case cases[] = {
        {"a column of tiles is one rectangle", {3, 3 + across, 3 + 2 * across, 3 + 3 * across}, 1, 4 * kTile * kTile},
        {"two far corners stay apart", {0, across * (height / kTile) - 1}, 2, 2 * kTile * kTile},
        {"a scatter", {5, 77, 130, 131, 400, 401, 402, 600, 650, 700, 800, 801, 839}, UiDamage::kMaxRects,
         width * height / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Draw> frame = base;
        for (int i : c.tiles) frame[static_cast<size_t>(i)].hash = 2;
        const std::vector<PixelRect> rects = damageOf(damage, width, height, frame);
        EXPECT_LE(rects.size(), c.most);
        EXPECT_LE(areaOf(rects), c.area);
        for (int i : c.tiles) {
            const Draw& d = frame[static_cast<size_t>(i)];
            EXPECT_TRUE(covered(rects, d.x0, d.y0) && covered(rects, d.x1 - 1, d.y1 - 1)) << "tile " << i;
        }
        damageOf(damage, width, height, base);  // back to the base frame: its tiles damaged again
    }
}

// --- Frames drawn where they changed against the same frames drawn whole ---

class UiDamageGl : public GlFixture {};

// What a step of the sequence draws: a panel with text and a button, an image, shapes, and
// what the step changes.
struct Scene {
    std::string label = "Outliner";
    bool hovered = false;
    bool popup = false;
    float popupX = 40.0f;
    float clipWidth = 150.0f;
    float shapeX = 20.0f;
};

void drawScene(UiRenderer& ui, const Font& font, unsigned image, const Scene& s, int width, int height) {
    ui.begin(width, height);
    ui.clearTo({21 / 255.0f, 21 / 255.0f, 21 / 255.0f, 1.0f});
    ui.rect({0, 0, static_cast<float>(width), 30}, {0.15f, 0.15f, 0.15f, 1}, 0);
    ui.text(font, {8, 0, 120, 30}, s.label, {0.9f, 0.9f, 0.9f, 1}, 0);
    ui.rect({120, 4, 60, 22}, s.hovered ? Vec4{0.3f, 0.3f, 0.3f, 1} : Vec4{0.22f, 0.22f, 0.22f, 1}, 3);
    ui.text(font, {120, 4, 60, 22}, "Add", {1, 1, 1, 1}, 0.5f);
    ui.image({190, 40, 24, 24}, image, {1, 1, 1, 1}, true);
    // A popup recorded mid-frame lies over what the base layer draws after it.
    if (s.popup) {
        ui.setLayer(1);
        ui.pushFrameClip({0, 0, static_cast<float>(width), static_cast<float>(height)});
        ui.rect({s.popupX, 20, 90, 60}, {42 / 255.0f, 42 / 255.0f, 42 / 255.0f, 1}, 4);
        ui.text(font, {s.popupX + 6, 20, 80, 26}, "New Level", {1, 1, 1, 1}, 0);
        ui.popClip();
        ui.setLayer(0);
    }
    ui.pushClip({0, 30, s.clipWidth, 60});
    for (int i = 0; i < 4; ++i) {
        ui.text(font, {10, 30.0f + 14.0f * static_cast<float>(i), 200, 14}, "row " + std::to_string(i),
                {0.8f, 0.8f, 0.8f, 1}, 0);
    }
    ui.popClip();
    ui.circle({s.shapeX, 100}, 6, {0, 0.5f, 1, 1});
    ui.line({s.shapeX, 110}, {s.shapeX + 30, 118}, {1, 0.5f, 0, 1}, 2);
    ui.triangle({s.shapeX + 40, 100}, {s.shapeX + 52, 100}, {s.shapeX + 46, 112}, {1, 1, 0, 1});
}

TEST_F(UiDamageGl, FramesDrawnWhereTheyChangedEqualTheFramesDrawnWhole) {
    Font font;
    ASSERT_TRUE(font.build(14.0f, 0.075f));
    UiRenderer tracked, whole;
    ASSERT_TRUE(tracked.init());
    ASSERT_TRUE(whole.init());
    tracked.damageTracking = true;
    // A 2 x 2 texture the image shows; a step changes its pixels.
    unsigned image = 0;
    glGenTextures(1, &image);
    glBindTexture(GL_TEXTURE_2D, image);
    const uint8_t red[16] = {255, 0, 0, 255, 200, 0, 0, 255, 150, 0, 0, 255, 100, 0, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    FrameTarget a, b;

    struct Step {
        const char* what;
        std::function<void(Scene&)> change;
        int64_t mostDamage;  // pixels the tracked frame may draw
        int width = 240, height = 140;
    };
    const int64_t all = 240 * 140;
    const Step steps[] = {
        {"the first frame", [](Scene&) {}, all},
        {"nothing changed", [](Scene&) {}, 0},
        {"a button hovered", [](Scene& s) { s.hovered = true; }, 5 * kTile * 2 * kTile},
        {"a label's text", [](Scene& s) { s.label = "Outlines"; }, 8 * kTile * 2 * kTile},
        {"a popup opened", [](Scene& s) { s.popup = true; }, 8 * kTile * 5 * kTile},
        {"the popup moved", [](Scene& s) { s.popupX = 60.0f; }, 12 * kTile * 6 * kTile},
        {"the popup closed", [](Scene& s) { s.popup = false; }, 8 * kTile * 5 * kTile},
        {"the image's pixels", [&](Scene&) {
             const uint8_t green[16] = {0, 255, 0, 255, 0, 200, 0, 255, 0, 150, 0, 255, 0, 100, 0, 255};
             glBindTexture(GL_TEXTURE_2D, image);
             glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, green);
             tracked.textureChanged(image);
         }, 3 * kTile * 3 * kTile},
        {"a panel's clip narrowed", [](Scene& s) { s.clipWidth = 40.0f; }, all / 2},
        {"shapes moved", [](Scene& s) { s.shapeX = 27.5f; }, 6 * kTile * 3 * kTile},
        {"the window resized", [](Scene&) {}, 200 * 120, 200, 120},
    };
    Scene scene;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(scene);
        a.create(step.width, step.height);
        b.create(step.width, step.height);
        a.bind();
        drawScene(tracked, font, image, scene, step.width, step.height);
        tracked.end();
        b.bind();
        drawScene(whole, font, image, scene, step.width, step.height);
        whole.end();
        EXPECT_LE(areaOf(tracked.damage()), step.mostDamage);
        ASSERT_EQ(areaOf(whole.damage()), static_cast<int64_t>(step.width) * step.height);
        const std::vector<uint8_t> pa = a.readPixels(), pb = b.readPixels();
        ASSERT_EQ(pa.size(), pb.size());
        size_t differ = 0;
        for (size_t i = 0; i < pa.size(); ++i) differ += pa[i] != pb[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u) << "bytes that differ from the whole frame";
    }
    glDeleteTextures(1, &image);
    a.destroy();
    b.destroy();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace velko
