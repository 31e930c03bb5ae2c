#pragma once
// A headless interface for behaviour tests: an uninitialised renderer (records, draws nothing),
// an input record the test writes, and a context with its fonts built once per process.
//
//     UiHarness h;
//     h.moveTo(20, 20);
//     h.press();
//     h.frame([&] { clicked = h.ctx.button({10, 10, 80, 24}, "OK", false, 0); });

#include "engine/ui/ui.h"
#include "engine/platform/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velko {

struct UiHarness {
    UiRenderer ui;
    Input in;
    UiContext ctx;
    float frameTime = 1.0f / 60.0f;

    UiHarness() { EXPECT_TRUE(ctx.buildFonts()); }

    // One whole interface frame; the input's frame flags are cleared afterwards, as the
    // window's next poll would.
    void frame(const std::function<void()>& body) {
        ui.begin(800, 600);
        ctx.beginFrame(ui, in, frameTime);
        body();
        ctx.endFrame();
        ui.end();
        in.beginFrame();
    }

    // Mouse moves to (x, y) with the motion as this frame's delta.
    void moveTo(float x, float y) {
        in.mouseDelta = {x - in.mouse.x, y - in.mouse.y};
        in.mouse = {x, y};
    }
    void press() {
        in.mouseDown[0] = true;
        in.mousePressed[0] = true;
    }
    void release() { in.mouseDown[0] = false; }
    // A click pressed and let go inside one frame (a frame slower than the click).
    void clickInOneFrame(const std::function<void()>& body) {
        press();
        release();
        frame(body);
    }
    void key(Key k) {
        in.pressed[static_cast<int>(k)] = true;
        in.down[static_cast<int>(k)] = true;
    }
    void hold(Key k, bool on) { in.down[static_cast<int>(k)] = on; }
    void type(const std::string& text) { in.text = text; }

    // Whether the last frame drew `text` in `font` as one run of glyph quads (told apart by
    // their atlas corners; blanks have no quad).
    bool drewText(const Font& font, std::string_view text) const {
        std::vector<Vec2> want;
        for (char c : text) {
            const Glyph& g = font.glyph(static_cast<unsigned char>(c));
            if (g.x1 > g.x0) want.push_back({g.s0, g.t0});
        }
        std::vector<Vec2> glyphs;
        for (size_t i = 0; i + 6 <= ui.recorded.size(); i += 6) {
            if (ui.recorded[i].extra.z == static_cast<float>(UiShape::Text)) glyphs.push_back(ui.recorded[i].uv);
        }
        for (size_t start = 0; !want.empty() && start + want.size() <= glyphs.size(); ++start) {
            bool match = true;
            for (size_t k = 0; match && k < want.size(); ++k) {
                match = glyphs[start + k].x == want[k].x && glyphs[start + k].y == want[k].y;
            }
            if (match) return true;
        }
        return false;
    }
};

}  // namespace velko
