// The interface on a real GL context (Mesa's software driver): the frame target's storage and
// readback, the font upload, and pixel probes of the canvas program's shapes.

#include "engine/ui/font.h"
#include "engine/ui/frame_target.h"
#include "engine/ui/ui_renderer.h"

#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace velko {
namespace {

class UiGl : public GlFixture {};

std::array<int, 3> rgbAt(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

TEST_F(UiGl, FrameTargetReadsTheTopRowFirst) {
    FrameTarget t;
    EXPECT_TRUE(t.readPixels().empty());  // never created
    t.create(2, 2);
    ASSERT_NE(t.framebuffer, 0u);
    ASSERT_NE(t.texture, 0u);
    t.bind();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 2, 1);  // GL's bottom row
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 1, 2, 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const std::vector<uint8_t> rgb = t.readPixels();
    const std::vector<uint8_t> expected = {0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0};
    EXPECT_EQ(rgb, expected);

    // The same size again does no GL work: names and contents stay.
    const unsigned fbo = t.framebuffer, tex = t.texture;
    t.create(2, 2);
    EXPECT_EQ(t.readPixels(), expected);
    // A new size keeps both names and redefines the storage.
    t.create(3, 1);
    EXPECT_EQ(t.framebuffer, fbo);
    EXPECT_EQ(t.texture, tex);
    EXPECT_EQ(t.readPixels().size(), 9u);
    t.create(0, 0);
    EXPECT_TRUE(t.readPixels().empty());
    t.destroy();
}

TEST_F(UiGl, FrameTargetBlitsToTheWindow) {
    FrameTarget t;
    t.create(kSize, kSize);
    t.bind();
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    t.blitToWindow();
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    GlImage img = readFramebuffer(0, kSize, kSize);
    EXPECT_EQ(img.pixel(5, 60)[1], 255);
    EXPECT_EQ(img.pixel(5, 60)[0], 0);
    t.destroy();
}

TEST_F(UiGl, FontUploadsAndRebuildKeepsTheTextureName) {
    Font f;
    ASSERT_TRUE(f.build(14.0f, 0.075f));
    ASSERT_NE(f.texture, 0u);
    const unsigned name = f.texture;
    ASSERT_TRUE(f.build(17.0f, 0.09f));
    EXPECT_EQ(f.texture, name);
    Font empty;  // destroyed without a texture: deletes nothing
    EXPECT_EQ(empty.texture, 0u);
}

TEST_F(UiGl, CanvasDrawsShapesTextClipsAndOverlay) {
    UiRenderer ui;
    ASSERT_TRUE(ui.init());
    Font font;
    ASSERT_TRUE(font.build(24.0f, 0.1f));
    FrameTarget t;
    t.create(kSize, kSize);
    t.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    ui.begin(kSize, kSize);
    ui.rect({4, 4, 20, 12}, {1, 1, 1, 1}, 0.0f);
    ui.ring({44, 16}, 10.0f, 3.0f, {0, 1, 0, 1});
    ui.textAt(font, {8, 52}, "I", {0, 0, 1, 1});
    ui.triangle({34, 40}, {62, 40}, {48, 54}, {1, 1, 0, 1});
    // A popup box recorded mid-frame stays above base shapes drawn after it.
    ui.setLayer(1);
    ui.rect({14, 8, 6, 6}, {1, 0, 1, 1}, 0.0f);
    ui.setLayer(0);
    ui.rect({12, 6, 10, 10}, {0, 1, 1, 1}, 0.0f);
    // Only the clipped part of a wide rect shows.
    ui.pushClip({0, 56, 32, 8});
    ui.rect({0, 40, 64, 24}, {1, 0, 0, 1}, 0.0f);
    ui.popClip();
    ui.end();
    EXPECT_EQ(ui.drawCalls.size(), 5u);  // base, font, clip, rest, overlay

    const std::vector<uint8_t> px = t.readPixels();
    ASSERT_EQ(px.size(), static_cast<size_t>(kSize * kSize * 3));
    auto at = [&](int x, int y) { return rgbAt(px, kSize, x, y); };
    EXPECT_EQ(at(6, 10), (std::array<int, 3>{255, 255, 255}));  // inside the filled rect
    EXPECT_EQ(at(2, 30), (std::array<int, 3>{0, 0, 0}));        // outside every shape
    EXPECT_EQ(at(44, 16), (std::array<int, 3>{0, 0, 0}));       // the ring's hole
    EXPECT_EQ(at(52, 16), (std::array<int, 3>{0, 255, 0}));     // on the ring (radius 8.5)
    EXPECT_EQ(at(54, 16), (std::array<int, 3>{0, 0, 0}));       // radius 10.5: the outline lies inside
    EXPECT_GT(at(9, 45)[2], 200);                               // the stem of 'I'
    EXPECT_EQ(at(9, 45)[0], 0);
    EXPECT_EQ(at(48, 45), (std::array<int, 3>{255, 255, 0}));   // inside the triangle
    EXPECT_EQ(at(36, 52)[0], 0);                                // beside it
    EXPECT_EQ(at(16, 10), (std::array<int, 3>{255, 0, 255}));   // overlay above the later rect
    EXPECT_EQ(at(13, 7), (std::array<int, 3>{0, 255, 255}));
    EXPECT_EQ(at(5, 60), (std::array<int, 3>{255, 0, 0}));      // inside the clip
    EXPECT_EQ(at(40, 60)[0], 0);                                // clipped away
    EXPECT_EQ(at(20, 48)[0], 0);
    t.destroy();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace velko
