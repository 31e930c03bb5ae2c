// Widget behaviour without GL: text and number fields, sliders, colour fields, tree rows, tabs,
// headers, check boxes and splitters, driven frame by frame through the input record.

#include "tests/ui/ui_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <string>
#include <utility>
#include <vector>

namespace velko {
namespace {

const UiRect kField{10, 10, 200, 24};

// --- Text fields -----------------------------------------------------------------------------

struct TextFieldRun : UiHarness {
    std::string value = "cube";
    bool changed = false;
    void step() {
        frame([&] { changed = ctx.textField(kField, "name", value, "Name", 15); });
    }
    void click(float x = 50) {
        moveTo(x, 20);
        press();
        step();
        release();
        step();
    }
};

TEST(UiTextField, EditsLiveAndEndsOnEnterEscapeOrAPressOutside) {
    TextFieldRun t;
    t.click();
    EXPECT_EQ(t.ctx.focused, t.ctx.id("name"));
    EXPECT_TRUE(t.ctx.replaceOnType);
    EXPECT_EQ(t.ctx.editBuffer, "cube");
    t.type("ba");  // replaces the selected text; the value follows at once
    t.step();
    EXPECT_TRUE(t.changed);
    EXPECT_EQ(t.value, "ba");
    t.click();  // pressing the focused field again keeps editing
    EXPECT_EQ(t.ctx.focused, t.ctx.id("name"));
    t.type("rrel");
    t.step();
    EXPECT_EQ(t.value, "barrel");
    // Escape drops only this frame's typing; what earlier frames committed stays.
    t.type("XX");
    t.key(Key::Escape);
    t.step();
    EXPECT_FALSE(t.changed);
    EXPECT_EQ(t.value, "barrel");
    EXPECT_EQ(t.ctx.focused, 0u);
    // Enter ends editing with the typed text.
    t.click();
    t.type("crate");
    t.key(Key::Enter);
    t.step();
    EXPECT_EQ(t.value, "crate");
    EXPECT_EQ(t.ctx.focused, 0u);
    // A press outside ends it too.
    t.click();
    EXPECT_NE(t.ctx.focused, 0u);
    t.moveTo(400, 400);
    t.press();
    t.step();
    EXPECT_EQ(t.ctx.focused, 0u);
}

// The caret blinks by the owner's clock: shown as the field takes the keyboard and as it is
// typed into, hidden half a second later, and so on. caretWait says when it changes next and
// caretDue whether a frame at that time would show it otherwise than the last frame did, so a
// program asleep until the user acts wakes for the changes alone. Without a clock it blinks by
// frames, 30 on and 30 off.
TEST(UiTextField, TheCaretBlinksByTheClockFromTheFocusAndTheLastTyping) {
    TextFieldRun t;
    // The caret: a 1.5-pixel box (half size 0.75 x 7 on a 24-pixel row) in the field.
    const auto caretShown = [&] {
        for (size_t i = 0; i + 6 <= t.ui.recorded.size(); i += 6) {
            const UiVertex& v = t.ui.recorded[i];
            if (v.extra.z == static_cast<float>(UiShape::Box) && v.params.x == 0.75f && v.params.y == 7.0f) return true;
        }
        return false;
    };
    t.ctx.caretClock = 10.0;
    t.click();
    ASSERT_NE(t.ctx.focused, 0u);
    EXPECT_TRUE(caretShown());
    EXPECT_NEAR(t.ctx.caretWait(10.2), 0.3, 1e-9);
    EXPECT_FALSE(t.ctx.caretDue(10.4));
    EXPECT_TRUE(t.ctx.caretDue(10.6));
    t.ctx.caretClock = 10.6;
    t.step();
    EXPECT_FALSE(caretShown());
    EXPECT_FALSE(t.ctx.caretDue(10.9));
    EXPECT_TRUE(t.ctx.caretDue(11.05));
    // Typing shows it at once and starts the blink again.
    t.ctx.caretClock = 10.8;
    t.type("x");
    t.step();
    EXPECT_TRUE(caretShown());
    EXPECT_NEAR(t.ctx.caretWait(10.8), 0.5, 1e-9);
    EXPECT_FALSE(t.ctx.caretDue(11.2));
    // Without a field being edited nothing is due.
    t.moveTo(400, 400);
    t.press();
    t.step();
    ASSERT_EQ(t.ctx.focused, 0u);
    EXPECT_FALSE(t.ctx.caretDue(12.0));
    EXPECT_GT(t.ctx.caretWait(12.0), 3600.0);

    // By frames: shown in frames 0-29 of each 60 counted by the context.
    t.ctx.caretClock = -1.0;
    t.click();
    int shown = 0;
    for (int i = 0; i < 60; ++i) {
        t.step();
        shown += caretShown() ? 1 : 0;
        EXPECT_FALSE(t.ctx.caretDue(100.0));
    }
    EXPECT_EQ(shown, 30);
}

TEST(UiTextField, BackspaceRemovesWholeCodePointsAndControlBytesNeverArrive) {
    TextFieldRun t;
    t.click();
    t.in.pressed[static_cast<int>(Key::Backspace)] = true;  // clears the selected text
    t.step();
    EXPECT_EQ(t.value, "");
    t.in.pressed[static_cast<int>(Key::Backspace)] = true;  // empty: nothing happens
    t.step();
    EXPECT_FALSE(t.changed);
    t.type("a\tb\x7f\x1b" "c\r\n");
    t.step();
    EXPECT_EQ(t.value, "abc");
    struct Case { const char* typed; const char* left; };
    const Case cases[] = {
        {"x\xC3\xA9", "x"},              // two-byte é
        {"x\xE2\x82\xAC", "x"},          // three-byte €
        {"x\xF0\x9F\x99\x82", "x"},      // four-byte emoji
        {"xy", "x"},
        {"x\xA9", "x"},                  // a stray continuation byte goes alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        t.ctx.editBuffer.clear();
        t.type(c.typed);
        t.step();
        t.in.repeated[static_cast<int>(Key::Backspace)] = true;  // auto-repeat counts too
        t.step();
        EXPECT_EQ(t.value, c.left);
    }
}

// The frame's events as a keyboard and mouse feed them, replayed in their order however slow
// the frame: a click, typing, Backspace (with its auto-repeats), Ctrl+A and Enter inside one
// frame each act, and the keys before the click or after Enter are left to the shortcuts.
TEST(UiTextField, ReplaysTheFramesKeysTextAndPressesInTheirOrder) {
    const auto key = [](Input& in, Key k, unsigned mods = 0) {
        in.pressKey(k, mods);
        in.releaseKey(k);
    };
    const auto clickField = [](Input& in) {
        in.mouse = {50, 20};
        in.pressButton(0, 1.0, 0, in.mouse);
        in.releaseButton(0);
    };
    struct Case {
        const char* what;
        const char* before;  // the field's value
        bool focused;        // the field has the keyboard as the frame begins
        void (*feed)(Input&);
        const char* after;
        bool stillFocused;
    };
    const Case cases[] = {
        {"a click, typing and Enter", "cube", false,
         [](Input& in) {
             in.mouse = {50, 20};
             in.pressButton(0, 1.0, 0, in.mouse);
             in.releaseButton(0);
             in.typeText("rock");
             in.pressKey(Key::Enter, 0);
         },
         "rock", false},
        {"a held Backspace: its press and each repeat", "abcdef", true,
         [](Input& in) {
             for (int i = 0; i < 4; ++i) in.pressKey(Key::Backspace, 0, i > 0);
             in.releaseKey(Key::Backspace);
         },
         "ab", true},
        {"typing, Backspace, typing", "", true,
         [](Input& in) {
             in.typeText("ab");
             in.pressKey(Key::Backspace, 0);
             in.releaseKey(Key::Backspace);
             in.typeText("c");
         },
         "ac", true},
        {"Ctrl+A selects all, typing replaces it", "old", true,
         [](Input& in) {
             in.typeText("er");
             in.pressKey(Key::A, kModCtrl);
             in.typeText("new");
         },
         "new", true},
        {"Escape after typing drops this frame's typing", "kept", true,
         [](Input& in) {
             in.typeText("xx");
             in.pressKey(Key::Escape, 0);
         },
         "kept", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextFieldRun t;
        t.value = c.before;
        if (c.focused) {
            t.click();
            t.ctx.replaceOnType = false;  // typing goes after the text
        }
        c.feed(t.in);
        t.step();
        EXPECT_EQ(t.value, c.after);
        EXPECT_EQ(t.ctx.focused != 0, c.stillFocused);
    }

    // Which keys were the field's: not E before the click, not G after Enter.
    TextFieldRun t;
    key(t.in, Key::E);
    clickField(t.in);
    t.in.typeText("x");
    key(t.in, Key::Enter);
    key(t.in, Key::G);
    t.ui.begin(800, 600);
    t.ctx.beginFrame(t.ui, t.in, 1.0f / 60.0f);
    t.ctx.textField(kField, "name", t.value, "Name", 15);
    std::vector<std::pair<Key, bool>> taken;
    for (size_t i = 0; i < t.ctx.events().size(); ++i) {
        const InputEvent& e = t.ctx.events()[i];
        if (e.kind == InputEvent::Kind::Key) taken.emplace_back(e.key, t.ctx.keyForField(i));
    }
    t.ctx.endFrame();
    t.ui.end();
    EXPECT_EQ(t.value, "x");
    EXPECT_EQ(taken, (std::vector<std::pair<Key, bool>>{{Key::E, false}, {Key::Enter, true}, {Key::G, false}}));
}

// A command line: every Enter hands its line over, and the field keeps the keyboard.
TEST(UiTextField, ALineFieldHandsEachLineOverAndKeepsTheKeyboard) {
    UiHarness h;
    std::string line;
    std::vector<std::string> entered;
    const auto step = [&] { h.frame([&] { h.ctx.lineField(kField, "console", line, "", 0, entered); }); };
    h.moveTo(50, 20);
    h.press();
    step();
    h.release();
    step();
    ASSERT_NE(h.ctx.focused, 0u);
    h.in.typeText("help");
    h.in.pressKey(Key::Enter, 0);
    h.in.releaseKey(Key::Enter);
    h.in.typeText("stat");
    h.in.pressKey(Key::Enter, 0);
    h.in.releaseKey(Key::Enter);
    h.in.typeText("qu");
    step();
    EXPECT_EQ(entered, (std::vector<std::string>{"help", "stat"}));
    EXPECT_EQ(line, "qu");
    EXPECT_NE(h.ctx.focused, 0u);
    h.key(Key::Escape);
    step();
    EXPECT_EQ(h.ctx.focused, 0u) << "Escape still ends it";
}

// --- Number fields ---------------------------------------------------------------------------

struct DragRun : UiHarness {
    float value = 1.0f;
    bool changed = false;
    float speed = 0.1f;
    void step() {
        frame([&] { changed = ctx.dragFloat(kField, "mass", value, speed, 2, {}, 0); });
    }
    // A click into the field: it takes the focus for typing.
    void clickIn() {
        moveTo(50, 20);
        press();
        step();
        release();
        step();
    }
};

TEST(UiNumberField, AClickStartsTextEditingAndEnterCommitsANumber) {
    DragRun d;
    d.value = 0.5f;
    d.moveTo(50, 20);
    d.press();
    d.step();
    d.moveTo(52, 21);  // under the 3-pixel threshold
    d.step();
    d.release();
    d.step();
    EXPECT_EQ(d.ctx.focused, d.ctx.id("mass"));
    EXPECT_EQ(d.ctx.editBuffer, "0.50");
    EXPECT_TRUE(d.ctx.replaceOnType);
    EXPECT_EQ(d.value, 0.5f);
    d.type("2");
    d.key(Key::Enter);
    d.step();
    EXPECT_TRUE(d.changed);
    EXPECT_EQ(d.value, 2.0f);
    EXPECT_EQ(d.ctx.focused, 0u);
}

TEST(UiNumberField, OnlyEditedTextIsCommitted) {
    struct Case { const char* typed; Key end; float expected; };
    const Case cases[] = {
        {"", Key::Enter, 0.123456f},       // clicked into and left: no rounding to "0.12"
        {"", Key::Tab, 0.123456f},
        {"abc", Key::Enter, 0.123456f},    // not a number
        {" 7.5kg", Key::Tab, 7.5f},        // leading blanks, trailing text ignored
        {"-3", Key::None, -3.0f},          // a press outside commits
        {"9", Key::Escape, 0.123456f},     // Escape drops the edit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DragRun d;
        d.value = 0.123456f;
        d.moveTo(50, 20);
        d.press();
        d.step();
        d.release();
        d.step();
        ASSERT_NE(d.ctx.focused, 0u);
        d.type(c.typed);
        if (c.end == Key::None) {
            d.moveTo(400, 400);
            d.press();
        } else {
            d.key(c.end);
        }
        d.step();
        EXPECT_EQ(d.value, c.expected);
        EXPECT_EQ(d.ctx.focused, 0u);
    }
}

TEST(UiNumberField, RefusesTextThatIsNoFiniteDecimalNumber) {
    // Each would otherwise pass a range clamp (NaN) or read as another number (hex).
    for (const char* typed : {"nan", "-nan", "inf", "-inf", "infinity", "1e999", "1e39", "0x10", "-0X1p3", "."}) {
        SCOPED_TRACE(typed);
        DragRun d;
        d.value = 0.25f;
        d.clickIn();
        ASSERT_NE(d.ctx.focused, 0u);
        d.type(typed);
        d.key(Key::Enter);
        d.step();
        EXPECT_FALSE(d.changed);
        EXPECT_EQ(d.value, 0.25f);
        EXPECT_EQ(d.ctx.focused, 0u);
    }
}

TEST(UiNumberField, KeepsItsEditWhenAFieldDrawnBeforeItTakesTheFocus) {
    UiHarness h;
    std::string name = "Crate";
    float mass = 1.0f;
    const UiRect nameRect{10, 10, 200, 24}, massRect{10, 40, 200, 24};
    auto step = [&] {
        h.frame([&] {
            h.ctx.textField(nameRect, "name", name, "", 0);  // drawn first
            h.ctx.dragFloat(massRect, "mass", mass, 0.1f, 2, {}, 0);
        });
    };
    h.moveTo(50, 50);
    h.press();
    step();
    h.release();
    step();
    h.type("5");
    step();
    EXPECT_EQ(mass, 1.0f);  // not committed yet
    h.moveTo(50, 20);       // press the text field: it takes the focus first
    h.press();
    step();
    EXPECT_EQ(h.ctx.focused, h.ctx.id("name"));
    EXPECT_EQ(mass, 5.0f);
    EXPECT_EQ(name, "Crate");
}

TEST(UiNumberField, DragsAfterTheThresholdWithShiftAndCtrlMultipliers) {
    struct Case { Key modifier; float perPixel; };
    const Case cases[] = {{Key::None, 0.1f}, {Key::Shift, 0.01f}, {Key::Ctrl, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.modifier));
        DragRun d;
        d.value = 0.0f;
        d.moveTo(50, 20);
        d.press();
        d.step();
        d.moveTo(52, 20);  // 2 pixels: not yet a drag
        d.step();
        EXPECT_EQ(d.value, 0.0f);
        if (c.modifier != Key::None) d.hold(c.modifier, true);
        d.moveTo(54, 20);  // crosses the threshold: this frame's 2 pixels apply
        d.step();
        EXPECT_TRUE(d.changed);
        EXPECT_NEAR(d.value, 2.0f * c.perPixel, 1e-6f);
        d.moveTo(55, 20);
        d.step();
        EXPECT_NEAR(d.value, 3.0f * c.perPixel, 1e-6f);
        d.release();
        d.step();
        EXPECT_EQ(d.ctx.focused, 0u);  // a drag never starts text editing
    }
    // Vertical motion alone never starts a drag.
    DragRun v;
    v.value = 1.0f;
    v.moveTo(50, 15);
    v.press();
    v.step();
    v.moveTo(50, 30);
    v.step();
    EXPECT_EQ(v.value, 1.0f);
}

TEST(UiNumberField, ShowsANumberTooWideForItInFewerDigits) {
    UiHarness h;
    struct Case {
        float value;
        int precision;
        float width;  // of the field; its text starts 7 pixels in and ends 3 before the edge
        const char* shown;
    };
    const Case cases[] = {
        {3e38f, 2, 70.0f, "3e+38"},        // was a cut "3.00000005e+38"
        {-3e38f, 2, 70.0f, "-3e+38"},
        {123456.78f, 2, 70.0f, "123457"},  // drops decimals before it takes an exponent
        {123456.78f, 2, 55.0f, "1e+05"},
        {1234.5f, 2, 200.0f, "1234.50"},   // fits: as formatNumber writes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        float value = c.value;
        h.frame([&] { h.ctx.dragFloat({10, 10, c.width, 24}, "n", value, 0.1f, c.precision, {}, 0); });
        EXPECT_TRUE(h.drewText(h.ctx.regular, c.shown));
        EXPECT_LE(h.ctx.regular.measure(c.shown), c.width - 10.0f);
        EXPECT_EQ(value, c.value);  // only the text is shorter
    }
    // Editing shows every digit.
    float value = 3e38f;
    h.moveTo(30, 20);
    h.press();
    h.frame([&] { h.ctx.dragFloat({10, 10, 70, 24}, "n", value, 0.1f, 2, {}, 0); });
    h.release();
    h.frame([&] { h.ctx.dragFloat({10, 10, 70, 24}, "n", value, 0.1f, 2, {}, 0); });
    EXPECT_EQ(h.ctx.editBuffer, UiContext::formatNumber(3e38f, 2));
    EXPECT_EQ(std::strtof(h.ctx.editBuffer.c_str(), nullptr), 3e38f);
}

TEST(UiRows, FloatRowClampsAndColourFieldKeepsChannelsAboveOne) {
    UiHarness h;
    float mass = 5.0f;
    float colour[3] = {0.5f, 0.5f, 0.5f};
    UiRect massRect, colourRect;
    auto step = [&] {
        h.frame([&] {
            h.ctx.beginPanel({0, 0, 400, 300}, 0, 0);
            massRect = h.ctx.nextRow(0);
            h.ctx.space(-27.0f);  // the row is taken again by the property row below
            h.ctx.floatRow("Mass", mass, 0.1f, 0.0f, 10.0f, 2);
            colourRect = h.ctx.nextRow(0);
            h.ctx.space(-27.0f);
            h.ctx.colorField("Tint", colour);
            h.ctx.endPanel();
        });
    };
    auto typeInto = [&](float x, float y, const char* text) {
        h.moveTo(x, y);
        h.press();
        step();
        h.release();
        step();
        h.type(text);
        h.key(Key::Enter);
        step();
    };
    typeInto(massRect.x + 150, massRect.y + 10, "25");
    EXPECT_EQ(mass, 10.0f);  // clamped on the same frame
    typeInto(massRect.x + 150, massRect.y + 10, "-4");
    EXPECT_EQ(mass, 0.0f);
    // Colour fields start at control x + 40: the first ("r") is at 120 + 40 = 160.
    typeInto(colourRect.x + 170, colourRect.y + 10, "2.5");
    EXPECT_EQ(colour[0], 2.5f);  // no upper limit
    typeInto(colourRect.x + 170, colourRect.y + 10, "-1");
    EXPECT_EQ(colour[0], 0.0f);
}

TEST(UiRows, SliderSetsItsValueOnThePress) {
    UiHarness h;
    float v = 0.5f;
    bool changed = false;
    UiRect row;
    auto step = [&] {
        h.frame([&] {
            h.ctx.beginPanel({0, 0, 400, 300}, 0, 0);
            row = h.ctx.nextRow(0);
            h.ctx.space(-27.0f);
            changed = h.ctx.sliderRow("Exposure", v, -2.0f, 2.0f);
            h.ctx.endPanel();
        });
    };
    step();
    h.moveTo(row.x + 120, row.y + 5);  // the control's left edge
    h.press();
    step();
    EXPECT_TRUE(changed);
    EXPECT_EQ(v, -2.0f);
    h.moveTo(row.x + 120 + (400 - 120) * 0.75f, row.y + 5);
    step();
    EXPECT_NEAR(v, 1.0f, 1e-5f);
    h.moveTo(row.x + 1000, row.y + 5);  // beyond the end: clamped
    step();
    EXPECT_EQ(v, 2.0f);
    h.release();
    step();
    EXPECT_EQ(h.ctx.active, 0u);
}

// --- Rows, tabs, headers -----------------------------------------------------------------------

TEST(UiTreeRow, TheEyeAndExpanderToggleOnPressWithoutSelecting) {
    struct Case { float x; bool visible, expanded, clicked; };
    const Case cases[] = {
        {10, false, false, false},  // eye box (x 2..22): visibility flips, no click
        {45, true, true, false},    // expander at depth 1: 24 + 16 .. 56
        {150, true, false, true},   // the row itself: a click on release
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        UiHarness h;
        bool visible = true, expanded = false, clicked = false;
        auto step = [&] {
            h.frame([&] {
                clicked = h.ctx.treeRow({0, 100, 300, 22}, "Crate", "Crate", 1, false, true, &expanded, 6, &visible,
                                        "Static Mesh") || clicked;
            });
        };
        h.moveTo(c.x, 110);
        h.press();
        step();
        h.release();
        step();
        EXPECT_EQ(visible, c.visible);
        EXPECT_EQ(expanded, c.expanded);
        EXPECT_EQ(clicked, c.clicked);
    }
}

TEST(UiTabs, AClickReturnsTheIndexAndHeadersRememberTheirState) {
    UiHarness h;
    const std::vector<std::string> labels = {"Content Browser", "Output Log"};
    const float firstW = h.ctx.bold.measure(labels[0]) + 28.0f;
    int selected = 0;
    h.moveTo(4 + firstW + 2 + 10, 20);
    h.press();
    h.frame([&] { selected = h.ctx.tabs({0, 0, 100, 32}, labels, selected); });  // wider than the bar
    EXPECT_EQ(selected, 0);
    h.release();
    h.frame([&] { selected = h.ctx.tabs({0, 0, 100, 32}, labels, selected); });
    EXPECT_EQ(selected, 1);

    // Header: default open, a click closes it and the state is kept in flags.
    bool open = false;
    auto header = [&] {
        h.frame([&] {
            h.ctx.beginPanel({0, 100, 300, 300}, 8, 0);
            open = h.ctx.header("Transform", true);
            EXPECT_EQ(h.ctx.nextRow(0).y, 100.0f + 8.0f + 29.0f);
            h.ctx.endPanel();
        });
    };
    h.moveTo(150, 500);
    header();
    EXPECT_TRUE(open);
    h.moveTo(150, 110);  // the header spans the full width from the panel's top padding
    h.press();
    header();
    EXPECT_TRUE(open);
    h.release();
    header();
    EXPECT_FALSE(open);
    EXPECT_FALSE(h.ctx.flags.at(h.ctx.id("Transform") ^ 0xca7u));
    header();
    EXPECT_FALSE(open);
}

TEST(UiWidgets, CheckboxReactsOnlyOnItsBoxAndSplitterClamps) {
    UiHarness h;
    bool on = false;
    const UiRect r{10, 10, 200, 24};  // box (10, 14, 16, 16)
    for (float x : {100.0f, 15.0f}) {
        h.moveTo(x, 20);
        h.press();
        h.frame([&] { h.ctx.checkbox(r, "Cast Shadows", on); });
        h.release();
        h.frame([&] { h.ctx.checkbox(r, "Cast Shadows", on); });
    }
    EXPECT_TRUE(on);

    float width = 300.0f;
    bool moved = false;
    const UiRect bar{300, 0, 4, 600};
    h.moveTo(301, 100);
    h.press();
    h.frame([&] { moved = h.ctx.splitter(bar, true, width, 200.0f, 500.0f); });
    h.moveTo(351, 100);
    h.frame([&] { moved = h.ctx.splitter(bar, true, width, 200.0f, 500.0f); });
    EXPECT_TRUE(moved);
    EXPECT_EQ(width, 350.0f);
    h.moveTo(1000, 100);
    h.frame([&] { moved = h.ctx.splitter(bar, true, width, 200.0f, 500.0f); });
    EXPECT_EQ(width, 500.0f);
    h.frame([&] { moved = h.ctx.splitter(bar, true, width, 200.0f, 500.0f); });
    EXPECT_FALSE(moved);  // no motion, no change
}

// --- The edit count ----------------------------------------------------------------------------

TEST(UiEdits, CountTheValuesWidgetsChangeAndNothingElse) {
    UiHarness h;
    std::string text = "cube";
    bool flag = false;
    float number = 2.0f, clamped = 50.0f;
    bool open = true;
    const auto frame = [&] {
        h.frame([&] {
            h.ctx.textField({10, 10, 200, 24}, "text", text, "", 0);
            h.ctx.checkbox({10, 50, 200, 24}, "flag", flag);
            h.ctx.button({10, 90, 80, 24}, "Go", false, 0);
            h.ctx.beginPanel({300, 0, 300, 400}, 0.0f, 0);
            h.ctx.floatRow("Number", number, 0.1f, 0.0f, 10.0f, 2);
            h.ctx.floatRow("Clamped", clamped, 0.1f, 0.0f, 10.0f, 2);
            open = h.ctx.header("Section", true);
            h.ctx.endPanel();
        });
    };
    frame();  // the out-of-range value is clamped as it is drawn: one edit
    EXPECT_EQ(h.ctx.edits, 1u);
    EXPECT_EQ(clamped, 10.0f);
    struct Step {
        const char* what;
        std::function<void()> act;
        uint64_t edits;  // counted over the step's frames
    };
    const Step steps[] = {
        {"a click into the field", [&] { h.moveTo(50, 20), h.press(), frame(), h.release(), frame(); }, 0},
        {"typing", [&] { h.type("rock"), frame(); }, 1},
        {"Enter", [&] { h.key(Key::Enter), frame(); }, 0},
        {"a check box clicked", [&] { h.moveTo(15, 60), h.press(), frame(), h.release(), frame(); }, 1},
        {"a button clicked", [&] { h.moveTo(40, 100), h.press(), frame(), h.release(), frame(); }, 0},
        {"a number dragged over two frames",
         [&] { h.moveTo(500, 10), h.press(), frame(), h.moveTo(520, 10), frame(), h.moveTo(540, 10), frame(),
               h.release(), frame(); },
         2},
        {"a header closed", [&] { h.moveTo(400, 70), h.press(), frame(), h.release(), frame(); }, 0},
        {"hovering", [&] { h.moveTo(100, 300), frame(), frame(); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const uint64_t before = h.ctx.edits;
        step.act();
        EXPECT_EQ(h.ctx.edits - before, step.edits);
    }
    EXPECT_EQ(text, "rock");
    EXPECT_TRUE(flag);
    EXPECT_NE(number, 2.0f);
    EXPECT_FALSE(open);
}

}  // namespace
}  // namespace velko
