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
    void key(Key k) {
        in.pressed[static_cast<int>(k)] = true;
        in.down[static_cast<int>(k)] = true;
    }
    void hold(Key k, bool on) { in.down[static_cast<int>(k)] = on; }
    void type(const std::string& text) { in.text = text; }
};

}  // namespace velko
