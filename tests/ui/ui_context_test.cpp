// The context without GL: ids and scopes, hover edges, press and release, tooltips, panels and
// scrolling, number formatting and the bounded per-id memory.

#include "tests/ui/ui_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velko {
namespace {

TEST(UiIds, AreFnv1aSeededByTheScope) {
    UiHarness h;
    h.frame([&] {
        UiContext& c = h.ctx;
        EXPECT_EQ(c.id(""), 2166136261u);
        EXPECT_EQ(c.id("a"), 0xe40c292cu);       // FNV-1a 32 of "a"
        EXPECT_EQ(c.id("foobar"), 0xbf9cf968u);
        c.pushId("foo");
        EXPECT_EQ(c.id("bar"), 0xbf9cf968u);     // a scope continues the hash
        c.pushId(7);
        EXPECT_EQ(c.ids.back(), hashLabel("#7", hashLabel("foo", kUiRootId)));
        c.popId();
        c.popId();
        c.popId();  // below the root: the root stays
        c.popId();
        ASSERT_EQ(c.ids.size(), 1u);
        EXPECT_EQ(c.ids[0], kUiRootId);
        EXPECT_EQ(c.id("a"), 0xe40c292cu);
    });
}

TEST(UiInteraction, HoverIncludesLeftAndTopEdgesOnly) {
    UiHarness h;
    struct Case { float x, y; bool hovered; };
    const Case cases[] = {
        {10, 10, true}, {29.9f, 29.9f, true}, {30, 15, false}, {15, 30, false}, {9.99f, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        h.moveTo(c.x, c.y);
        h.frame([&] { EXPECT_EQ(h.ctx.hovered({10, 10, 20, 20}), c.hovered); });
    }
    // Outside the current clip nothing is hovered.
    h.moveTo(15, 15);
    h.frame([&] {
        h.ui.pushClip({0, 0, 12, 12});
        EXPECT_FALSE(h.ctx.hovered({10, 10, 20, 20}));
        h.ui.popClip();
    });
}

TEST(UiInteraction, ClickNeedsPressAndReleaseInside) {
    struct Case { float pressX, releaseX; bool clicked; };
    const Case cases[] = {
        {20, 20, true},    // press and release inside
        {20, 200, false},  // dragged off before the release
        {200, 20, false},  // pressed outside: never became active
        {200, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pressX << " -> " << c.releaseX);
        UiHarness h;
        const UiRect r{10, 10, 80, 24};
        bool clicked = false;
        h.moveTo(c.pressX, 20);
        h.press();
        h.frame([&] { clicked = h.ctx.button(r, "OK", false, 0) || clicked; });
        h.moveTo(c.releaseX, 20);
        h.frame([&] { clicked = h.ctx.button(r, "OK", false, 0) || clicked; });
        h.release();
        h.frame([&] { clicked = h.ctx.button(r, "OK", false, 0) || clicked; });
        EXPECT_EQ(clicked, c.clicked);
        EXPECT_EQ(h.ctx.active, 0u);
    }
}

// Left presses at input-clock times, frame by frame, over widget A, widget B or nothing that
// asks: a double-click is a second press on the same widget within 0.4 s, whether the two
// presses reach one slow frame or two.
TEST(UiInteraction, ADoubleClickIsTwoQuickPressesOnOneWidgetInOneFrameOrTwo) {
    struct Press {
        char where;  // 'A', 'B', or '-' (a press no widget asks about)
        double time;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Press>> frames;
        int doubleClicksOnA;
    };
    const Case cases[] = {
        {"both presses in one frame", {{{'A', 5.0}, {'A', 5.15}}}, 1},
        {"one frame, too slow", {{{'A', 5.0}, {'A', 5.5}}}, 0},
        {"two frames", {{{'A', 5.0}}, {{'A', 5.3}}}, 1},
        {"two frames, too slow", {{{'A', 5.0}}, {{'A', 5.45}}}, 0},
        {"a press on B between", {{{'A', 5.0}}, {{'B', 5.1}}, {{'A', 5.2}}}, 0},
        {"a press on nothing between", {{{'A', 5.0}}, {{'-', 5.1}}, {{'A', 5.2}}}, 0},
        {"the pair after a slow first frame", {{{'A', 5.0}, {'A', 6.0}}, {{'A', 6.2}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiHarness h;
        int doubles = 0;
        for (const std::vector<Press>& presses : c.frames) {
            for (const Press& p : presses) {
                h.in.pressButton(0, p.time);
                h.in.releaseButton(0);
            }
            const char where = presses.back().where;
            h.frame([&] {
                if (where == 'A' && h.ctx.doubleClicked(h.ctx.id("A"))) ++doubles;
                if (where == 'B') h.ctx.doubleClicked(h.ctx.id("B"));
            });
        }
        h.frame([&] {});  // no press: nothing to ask
        EXPECT_EQ(doubles, c.doubleClicksOnA);
        EXPECT_FALSE(h.ctx.doubleClicked(h.ctx.id("A")));
    }
}

TEST(UiInteraction, EqualLabelsShareAnIdUntilScoped) {
    UiHarness h;
    h.moveTo(20, 20);
    h.press();
    h.frame([&] {
        h.ctx.button({10, 10, 80, 24}, "Remove", false, 0);
        h.ctx.button({10, 40, 80, 24}, "Remove", false, 0);
    });
    // Both are drawn as held: the box (first quad of each button) has the pressed colour.
    const Vec4 held = h.ctx.theme.buttonPressed;
    h.frame([&] {
        for (float y : {10.0f, 40.0f}) {
            const size_t n = h.ui.vertices.size();
            h.ctx.button({10, y, 80, 24}, "Remove", false, 0);
            ASSERT_GT(h.ui.vertices.size(), n);
            EXPECT_EQ(h.ui.vertices[n].color, held) << y;
        }
    });
    // Scoped per row, only the pressed one is active.
    UiHarness s;
    s.moveTo(20, 20);
    s.press();
    UiId first = 0, second = 0;
    s.frame([&] {
        for (int row = 0; row < 2; ++row) {
            s.ctx.pushId(row);
            s.ctx.button({10, 10 + 30.0f * static_cast<float>(row), 80, 24}, "Remove", false, 0);
            (row == 0 ? first : second) = s.ctx.id("Remove");
            s.ctx.popId();
        }
    });
    EXPECT_NE(first, second);
    EXPECT_EQ(s.ctx.active, first);
}

TEST(UiInteraction, PopupsOfThePreviousFrameHideWidgetsBelowThem) {
    UiHarness h;
    h.moveTo(20, 20);
    h.ctx.prevPopupRects.clear();
    h.frame([&] { h.ctx.popupRects.push_back({0, 0, 100, 100}); });
    h.frame([&] {
        EXPECT_TRUE(h.ctx.mouseOverPopup());
        EXPECT_FALSE(h.ctx.hovered({10, 10, 20, 20}));
        h.ctx.insidePopup = true;  // the popup's own items are hovered
        EXPECT_TRUE(h.ctx.hovered({10, 10, 20, 20}));
        h.ctx.insidePopup = false;
    });
}

// --- Tooltips --------------------------------------------------------------------------------

TEST(UiTooltip, ShowsAfterTheDelayAndKeepsItsTimeWhenLeftForEmptySpace) {
    UiHarness h;
    h.frameTime = 0.2f;
    const UiRect r{10, 10, 30, 30};
    int shown = 0;
    auto frame = [&] {
        h.frame([&] {
            h.ctx.iconButton(r, 14, "Settings", false, {});
            if (!h.ctx.tooltipText.empty()) ++shown;
        });
    };
    h.moveTo(20, 20);
    frame();  // hover starts (time reset to 0 by the widget)
    frame();  // 0.2
    frame();  // 0.4
    EXPECT_EQ(shown, 0);
    frame();  // 0.6
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(h.ctx.tooltipText, "Settings");
    h.moveTo(300, 300);  // empty space, then back: no other widget took the hover
    frame();
    h.moveTo(20, 20);
    frame();
    EXPECT_EQ(shown, 2);
    // Another widget hovered restarts the time.
    h.frame([&] { h.ctx.iconButton({100, 10, 30, 30}, 13, "Add", false, {}); });
    h.moveTo(110, 20);
    h.frame([&] { h.ctx.iconButton({100, 10, 30, 30}, 13, "Add", false, {}); });
    h.frame([&] {
        h.ctx.iconButton({100, 10, 30, 30}, 13, "Add", false, {});
        EXPECT_TRUE(h.ctx.tooltipText.empty());
    });
}

TEST(UiTooltip, NoneOfAControlOutsideAnOpenPopup) {
    // The button that opened a menu, hovered long enough, shows no tooltip over the menu's
    // rows while it is open, and shows it again once the menu closed.
    UiHarness h;
    h.frameTime = 1.0f;
    const UiRect r{10, 10, 30, 30};
    h.moveTo(20, 20);
    h.ctx.openPopup("menu");
    for (int i = 0; i < 3; ++i) {
        h.frame([&] {
            h.ctx.iconButton(r, 31, "Viewport options", false, {});
            EXPECT_TRUE(h.ctx.tooltipText.empty()) << "frame " << i;
        });
    }
    h.ctx.closePopups();
    h.frame([&] { h.ctx.iconButton(r, 31, "Viewport options", false, {}); });
    EXPECT_EQ(h.ctx.tooltipText, "Viewport options");
}

TEST(UiTooltip, IsPlacedBelowRightOfTheMouseAndKeptInsideTheRightEdge) {
    UiHarness h;
    h.frameTime = 1.0f;
    for (float mx : {100.0f, 790.0f}) {
        SCOPED_TRACE(mx);
        h.moveTo(mx, 300);
        const UiRect r{mx - 5, 295, 10, 10};
        h.frame([&] { h.ctx.iconButton(r, 1, "Play", false, {}); });
        h.ui.begin(800, 600);
        h.ctx.beginFrame(h.ui, h.in, 1.0f);
        h.ctx.iconButton(r, 1, "Play", false, {});
        h.ui.vertices.clear();
        h.ctx.endFrame();
        ASSERT_EQ(h.ui.overlay.size(), 1u);
        const float w = h.ctx.small.measure("Play") + 16.0f;
        const float x = std::min(800.0f - w - 4.0f, mx + 14.0f);
        const UiVertex& box = h.ui.overlay[0].vertices[6];  // after the shadow
        EXPECT_FLOAT_EQ(box.pos.x, x - 1.0f);
        EXPECT_FLOAT_EQ(box.pos.y, 300.0f + 18.0f - 1.0f);
        EXPECT_EQ(h.ui.layer, 0);
        h.ui.end();
        h.in.beginFrame();
    }
}

// --- Panels and scrolling ------------------------------------------------------------------------

TEST(UiPanels, RowsComeFromTheCursorAndScrollingClampsToTheContent) {
    UiHarness h;
    const UiId scroll = 0x1234;
    const UiRect panel{0, 0, 200, 100};
    auto rows = [&](int n, UiRect* first) {
        h.ctx.beginPanel(panel, 8, scroll);
        for (int i = 0; i < n; ++i) {
            UiRect r = h.ctx.nextRow(0);
            if (i == 0 && first) *first = r;
        }
        h.ctx.endPanel();
    };
    // Content that fits: offset 0, no thumb, wheel ignored, rows 6 pixels narrower.
    UiRect first;
    h.moveTo(50, 50);
    h.in.wheel = -2;
    h.frame([&] {
        rows(2, &first);
        EXPECT_TRUE(h.ui.recorded.empty());
    });
    EXPECT_EQ(h.ctx.floats[scroll], 0.0f);
    EXPECT_EQ(first.x, 8.0f);
    EXPECT_EQ(first.y, 8.0f);
    EXPECT_EQ(first.w, 200.0f - 16.0f - 6.0f);
    EXPECT_EQ(first.h, 24.0f);

    // Ten rows: content = 10 x 27 + 8 = 278 against 100 visible. One notch down is 48 pixels.
    h.in.wheel = -1;
    h.frame([&] { rows(10, nullptr); });
    EXPECT_EQ(h.ctx.floats[scroll], 48.0f);
    h.frame([&] {
        rows(10, &first);
        // The thumb: x = right - 6, height max(100 * 100 / 278, 24) - 4.
        ASSERT_EQ(h.ui.recorded.size(), 6u);
        const float thumb = 100.0f * 100.0f / 278.0f;
        EXPECT_FLOAT_EQ(h.ui.recorded[0].pos.x, 200.0f - 6.0f - 1.0f);
        EXPECT_FLOAT_EQ(h.ui.recorded[0].pos.y, 48.0f / 178.0f * (100.0f - thumb) + 2.0f - 1.0f);
        EXPECT_FLOAT_EQ(h.ui.recorded[2].pos.y - h.ui.recorded[0].pos.y, thumb - 4.0f + 2.0f);
    });
    EXPECT_EQ(first.y, 8.0f - 48.0f);
    h.in.wheel = -100;  // clamped to content - visible
    h.frame([&] { rows(10, nullptr); });
    EXPECT_EQ(h.ctx.floats[scroll], 178.0f);
    h.in.wheel = 100;
    h.frame([&] { rows(10, nullptr); });
    EXPECT_EQ(h.ctx.floats[scroll], 0.0f);
    // Asked to scroll to its end: the exact maximum whatever the starting offset.
    h.frame([&] {
        h.ctx.scrollToEnd(scroll);
        rows(10, nullptr);
    });
    EXPECT_EQ(h.ctx.floats[scroll], 178.0f);
    // The wheel outside the panel does nothing.
    h.moveTo(500, 500);
    h.in.wheel = 3;
    h.frame([&] { rows(10, nullptr); });
    EXPECT_EQ(h.ctx.floats[scroll], 178.0f);
}

// --- Numbers ---------------------------------------------------------------------------------

// A long list lays out only the rows in view and skips the others: the rows it draws, and
// the panel's content height, land where laying out every row puts them, also from a cursor
// between pixels (where adding rows one by one rounds as the list grows).
TEST(UiPanels, ALongListSkipsTheRowsOutOfViewWhereLayingThemOutPutsThem) {
    UiHarness h;
    struct Case {
        float top;     // the panel's top
        float offset;  // how far down the list it is scrolled
    };
    for (const Case c : {Case{40.0f, 1234567.0f}, Case{40.3f, 0.0f}, Case{40.3f, 1234567.0f}}) {
        SCOPED_TRACE(std::to_string(c.top) + " " + std::to_string(c.offset));
        const UiRect panel{0, c.top, 200, 300};
        const UiId scroll = h.ctx.id("list");
        const size_t count = 100000;
        h.ctx.floats[scroll] = c.offset;
        std::vector<UiRect> every, inView;
        float everyEnd = 0.0f, skippedEnd = 0.0f;
        h.frame([&] {
            h.ctx.beginPanel(panel, 2.0f, scroll);
            for (size_t i = 0; i < count; ++i) every.push_back(h.ctx.nextRow(22.0f));
            everyEnd = h.ctx.layouts.back().cursorY;
            h.ctx.endPanel();
            h.ctx.beginPanel(panel, 2.0f, scroll);
            const UiContext::RowRange view = h.ctx.rowsInView(count, 22.0f);
            EXPECT_LE(view.last - view.first, 300u / 25u + 3u);
            h.ctx.skipRows(view.first, 22.0f);
            for (size_t i = view.first; i < view.last; ++i) {
                const UiRect row = h.ctx.nextRow(22.0f);
                EXPECT_EQ(row.y, every[i].y) << "row " << i;
                inView.push_back(row);
            }
            h.ctx.skipRows(count - view.last, 22.0f);
            skippedEnd = h.ctx.layouts.back().cursorY;
            h.ctx.endPanel();
        });
        EXPECT_EQ(skippedEnd, everyEnd);
        // The rows that meet the panel are among those laid out.
        for (size_t i = 0; i < count; ++i) {
            const bool meets = every[i].y + every[i].h >= panel.y && every[i].y <= panel.y + panel.h;
            if (!meets) continue;
            bool found = false;
            for (const UiRect& r : inView) found = found || r.y == every[i].y;
            EXPECT_TRUE(found) << "row " << i;
        }
        EXPECT_FALSE(inView.empty());
    }
}

TEST(UiFormat, NumbersShowNoNegativeZeroAndAreNeverCut) {
    struct Case { float value; int precision; const char* text; };
    const Case cases[] = {
        {-0.004f, 2, "0.00"}, {0.004f, 2, "0.00"}, {-0.006f, 2, "-0.01"}, {1.5f, 0, "2"},
        {3.14159f, 3, "3.142"}, {-12.0f, 1, "-12.0"}, {0.0f, 3, "0.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UiContext::formatNumber(c.value, c.precision), c.text);
    }
    // Large magnitudes keep their value (read back exactly) and fit 31 characters.
    for (float v : {1e30f, -3.4e38f, 123456789e20f}) {
        SCOPED_TRACE(v);
        const std::string s = UiContext::formatNumber(v, 2);
        EXPECT_LE(s.size(), 31u);
        EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
    }
}

// --- Per-id memory ---------------------------------------------------------------------------

TEST(UiMemory, IdsUnusedForLongArePrunedOnceTheMapsAreLarge) {
    UiHarness h;
    // 3000 headers drawn once, two of them closed by the caller's earlier clicks.
    h.frame([&] {
        h.ctx.beginPanel({0, 0, 300, 600}, 0, 0);
        for (int i = 0; i < 3000; ++i) h.ctx.header("Section " + std::to_string(i), true);
        h.ctx.endPanel();
    });
    const UiId kept = h.ctx.id("Kept") ^ 0xca7u;
    h.ctx.flags[kept] = false;
    ASSERT_GE(h.ctx.flags.size(), 3000u);
    // Ten minutes and more of frames where only "Kept" is drawn.
    for (int f = 0; f < 37000; ++f) {
        h.frame([&] {
            h.ctx.beginPanel({0, 0, 300, 600}, 0, 0);
            EXPECT_FALSE(h.ctx.header("Kept", true));  // its closed state is never forgotten
            h.ctx.endPanel();
        });
    }
    EXPECT_LT(h.ctx.flags.size(), 10u);
    EXPECT_FALSE(h.ctx.flags.at(kept));
    // A few entries never trigger pruning.
    UiHarness small;
    small.ctx.flags[42] = true;
    for (int f = 0; f < 37000; ++f) small.frame([] {});
    EXPECT_EQ(small.ctx.flags.count(42), 1u);
}

TEST(UiMemory, AHeaderClosedByHandStaysClosedWhileItsPanelIsLongHidden) {
    UiHarness h;
    bool open = true;
    const auto details = [&] {
        h.ctx.beginPanel({0, 0, 300, 600}, 0, 0);
        open = h.ctx.header("Physics", true);
        h.ctx.endPanel();
    };
    // Closed with a click.
    h.moveTo(20, 10);
    h.press();
    h.frame(details);
    h.release();
    h.frame(details);
    ASSERT_FALSE(open);
    // Ten minutes and more with another panel of 2000 sections shown instead.
    for (int f = 0; f < 37000; ++f) {
        h.frame([&] {
            h.ctx.beginPanel({0, 0, 300, 600}, 0, 0);
            for (int i = 0; i < (f == 0 ? 2000 : 1); ++i) h.ctx.header("Section " + std::to_string(i), true);
            h.ctx.endPanel();
        });
    }
    EXPECT_LT(h.ctx.flags.size(), 10u);  // the unchanged sections were forgotten
    h.frame(details);
    EXPECT_FALSE(open);
}

}  // namespace
}  // namespace velko
