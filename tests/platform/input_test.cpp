// The input state machine and text decoding that both window kinds feed; no window needed.
#include "engine/platform/window.h"
#include "engine/platform/window_internal.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <utility>
#include <vector>

using velko::Input;
using velko::Key;

namespace {
int k(Key key) { return static_cast<int>(key); }
}  // namespace

TEST(InputState, HeldKeyGoesThroughPressedRepeatedReleased) {
    Input in;
    in.beginFrame();
    in.pressKey(Key::W, 0, false);
    EXPECT_TRUE(in.pressed[k(Key::W)]);
    EXPECT_TRUE(in.down[k(Key::W)]);
    EXPECT_FALSE(in.repeated[k(Key::W)]);

    in.beginFrame();  // held, nothing new
    EXPECT_FALSE(in.pressed[k(Key::W)]);
    EXPECT_TRUE(in.down[k(Key::W)]);

    in.beginFrame();  // an auto-repeat arrives
    in.pressKey(Key::W, 0, true);
    EXPECT_TRUE(in.repeated[k(Key::W)]);
    EXPECT_FALSE(in.pressed[k(Key::W)]);

    in.beginFrame();
    in.releaseKey(Key::W);
    EXPECT_TRUE(in.released[k(Key::W)]);
    EXPECT_FALSE(in.down[k(Key::W)]);
    EXPECT_FALSE(in.repeated[k(Key::W)]);

    in.beginFrame();  // a key-up of a key that is not down sets nothing
    in.releaseKey(Key::W);
    EXPECT_FALSE(in.released[k(Key::W)]);

    in.pressKey(Key::None, 0, false);  // never set
    EXPECT_FALSE(in.down[0]);
    EXPECT_FALSE(in.pressed[0]);
}

TEST(InputState, FocusLossForgetsHeldStatesWithoutReleases) {
    Input in;
    in.pressKey(Key::Shift, 0, false);
    in.pressButton(2, 0.0);
    in.beginFrame();
    velko::applyFocusLost(in);
    EXPECT_FALSE(in.down[k(Key::Shift)]);
    EXPECT_FALSE(in.mouseDown[2]);
    EXPECT_FALSE(in.released[k(Key::Shift)]);

    in.releaseKey(Key::Shift);  // the key-up after focus returned
    EXPECT_FALSE(in.released[k(Key::Shift)]);
    in.pressKey(Key::Shift, 0, false);
    EXPECT_TRUE(in.pressed[k(Key::Shift)]);
}

TEST(InputState, MouseButtonsMotionAndFrameReset) {
    Input in;
    velko::applyMouseMove(in, {10, 20}, true);
    velko::applyMouseMove(in, {15, 18}, true);
    EXPECT_FLOAT_EQ(in.mouseDelta.x, 15);
    EXPECT_FLOAT_EQ(in.mouseDelta.y, 18);
    velko::applyMouseMove(in, {40, 40}, false);  // captured: position only
    EXPECT_FLOAT_EQ(in.mouseDelta.x, 15);
    EXPECT_FLOAT_EQ(in.mouse.x, 40);

    in.pressButton(0, 5.0);
    in.pressButton(0, 5.5);  // held: the press keeps its time
    in.pressButton(3, 6.0);  // no such button
    EXPECT_TRUE(in.mousePressed[0]);
    EXPECT_EQ(in.mousePressTime[0], 5.0);
    EXPECT_TRUE(velko::anyButtonDown(in));
    in.text = "abc";
    in.wheel = 3;
    in.beginFrame();
    EXPECT_FALSE(in.mousePressed[0]);
    EXPECT_TRUE(in.mouseDown[0]);
    EXPECT_FLOAT_EQ(in.mouse.x, 40);
    EXPECT_FLOAT_EQ(in.mouseDelta.x, 0);
    EXPECT_EQ(in.wheel, 0);
    EXPECT_TRUE(in.text.empty());
    in.pressButton(0, 7.0);  // still held: no new press
    EXPECT_FALSE(in.mousePressed[0]);
    EXPECT_EQ(in.mousePressTime[0], 5.0);  // kept across frames
    in.releaseButton(0);
    EXPECT_FALSE(velko::anyButtonDown(in));
    in.pressButton(0, 7.25);
    EXPECT_EQ(in.mousePressTime[0], 7.25);
}

// A frame slower than the user's hands: what happens between two polls, as a keyboard
// feeds it (each key-down carries the modifiers held then). Steps: "+K" down, "-K" up.
TEST(InputPresses, EveryKeyPressOfAFrameKeepsTheModifiersHeldAtIt) {
    using velko::kModAlt;
    using velko::kModCtrl;
    using velko::kModShift;
    struct Case {
        const char* what;
        std::vector<std::pair<char, Key>> steps;
        Key key;
        unsigned with, without;
        int presses;
    };
    const Case cases[] = {
        {"Ctrl+S tapped and let go", {{'+', Key::Ctrl}, {'+', Key::S}, {'-', Key::S}, {'-', Key::Ctrl}}, Key::S, kModCtrl, 0, 1},
        {"the same, S alone asked", {{'+', Key::Ctrl}, {'+', Key::S}, {'-', Key::S}, {'-', Key::Ctrl}}, Key::S, 0, kModCtrl, 0},
        {"S, then Ctrl held at frame time", {{'+', Key::S}, {'-', Key::S}, {'+', Key::Ctrl}}, Key::S, kModCtrl, 0, 0},
        {"Ctrl+Z twice", {{'+', Key::Ctrl}, {'+', Key::Z}, {'-', Key::Z}, {'+', Key::Z}, {'-', Key::Z}}, Key::Z, kModCtrl, 0, 2},
        {"Z with and without Ctrl", {{'+', Key::Ctrl}, {'+', Key::Z}, {'-', Key::Z}, {'-', Key::Ctrl}, {'+', Key::Z}}, Key::Z, 0, 0, 2},
        {"Alt+S", {{'+', Key::Alt}, {'+', Key::S}, {'-', Key::Alt}, {'-', Key::S}}, Key::S, kModAlt, kModCtrl, 1},
        {"Ctrl+Shift+S is a Ctrl+S", {{'+', Key::Shift}, {'+', Key::Ctrl}, {'+', Key::S}}, Key::S, kModCtrl, 0, 1},
        {"a held key's second down is no press", {{'+', Key::S}, {'+', Key::S}}, Key::S, 0, 0, 1},
        {"Ctrl's own press has no Ctrl", {{'+', Key::Ctrl}}, Key::Ctrl, kModCtrl, 0, 0},
        {"no key", {{'+', Key::None}}, Key::None, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Input in;
        in.beginFrame();
        for (const auto& [kind, key] : c.steps) {
            if (kind == '+') {
                in.pressKey(key, in.heldModifiers(), in.down[k(key)]);
            } else {
                in.releaseKey(key);
            }
        }
        EXPECT_EQ(in.presses(c.key, c.with, c.without), c.presses);
        in.beginFrame();  // the next frame starts with none
        EXPECT_EQ(in.presses(c.key, c.with, c.without), 0);
        EXPECT_TRUE(in.events.empty());
    }

    // The modifiers are the press's own (a window gives the system's state of the event),
    // whatever the held-key table says when the frame reads them; the frame's presses come
    // in arrival order.
    Input in;
    in.pressKey(Key::Ctrl, 0);
    in.pressKey(Key::N, 0);  // the system says: no Ctrl at this press
    in.releaseKey(Key::N);
    in.releaseKey(Key::Ctrl);
    in.pressKey(Key::Z, kModCtrl);  // and Ctrl at this one, though no Ctrl key-down came
    EXPECT_EQ(in.presses(Key::N, kModCtrl), 0);
    EXPECT_EQ(in.presses(Key::N, 0, kModCtrl), 1);
    EXPECT_EQ(in.presses(Key::Z, kModCtrl), 1);
    const std::vector<velko::KeyPress> order = in.framePresses();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].key, Key::Ctrl);
    EXPECT_EQ(order[1].key, Key::N);
    EXPECT_EQ(order[2].key, Key::Z);
    EXPECT_EQ(order[2].modifiers, kModCtrl);

    // A flag set by hand (no pressKey) still counts as one press, with the modifiers held
    // now, after the recorded ones.
    in.beginFrame();
    in.down[k(Key::Shift)] = true;
    in.pressed[k(Key::F1)] = true;
    EXPECT_EQ(in.presses(Key::F1, kModShift), 1);
    ASSERT_EQ(in.framePresses().size(), 1u);
    EXPECT_EQ(in.framePresses()[0].modifiers, kModShift);
}

TEST(InputPresses, TwoClicksInsideOneFrameAreTwoPressesWithBothTimes) {
    Input in;
    in.beginFrame();
    in.pressButton(0, 10.0);
    in.releaseButton(0);
    in.pressButton(0, 10.15);
    in.releaseButton(0);
    in.pressButton(2, 11.0);  // another button keeps its own
    EXPECT_EQ(in.buttonPresses(0), 2);
    EXPECT_TRUE(in.mousePressed[0]);
    EXPECT_FALSE(in.mouseDown[0]);
    EXPECT_EQ(in.mousePressTime[0], 10.15);
    EXPECT_EQ(in.mousePreviousPressTime[0], 10.0);
    EXPECT_EQ(in.buttonPresses(2), 1);
    EXPECT_EQ(in.mousePreviousPressTime[2], 0.0);

    in.beginFrame();  // the next press pairs with the last of that frame
    EXPECT_EQ(in.buttonPresses(0), 0);
    in.pressButton(0, 10.5);
    EXPECT_EQ(in.buttonPresses(0), 1);
    EXPECT_EQ(in.mousePreviousPressTime[0], 10.15);
    EXPECT_EQ(in.buttonPresses(3), 0);
}

TEST(TypedText, Utf16UnitsJoinSurrogatesAndDropControls) {
    struct Case {
        const char* what;
        std::u16string units;
        std::string text;
    };
    const Case cases[] = {
        {"ascii", u"Hi!", "Hi!"},
        {"two and three bytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"emoji pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"lone low surrogate", std::u16string{0xDE00, u'a'}, "a"},
        {"high kept across a unit", std::u16string{0xD83D, u'x', 0xDE00}, "x\xF0\x9F\x98\x80"},
        {"controls", std::u16string{u'\r', u'\t', 8, 27, 127, 31, 0x85, 0x9F, u' '}, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velko::Utf16TextDecoder decoder;
        std::string text;
        for (char16_t u : c.units) decoder.push(text, static_cast<uint16_t>(u));
        EXPECT_EQ(text, c.text);
    }
}

TEST(TypedText, Utf8FromTheInputMethodIsFilteredAndValidated) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "ok", "ok"},
        {"multi-byte", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
        {"controls", "a\r\n\x1B\x7F" "b", "ab"},
        {"C1 controls", "\xC2\x80" "x\xC2\x85\xC2\x9F" "y\xC2\xA0", "xy\xC2\xA0"},
        {"cut sequence", "a\xE2\x82", "a"},
        {"stray continuation", "\x80z", "z"},
        {"overlong slash", "\xC0\xAF" "c", "c"},
        {"surrogate encoded", "\xED\xA0\x80" "d", "d"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80" "e", "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        velko::appendTypedUtf8(text, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(text, c.text);
    }
}

TEST(KeyCodes, KeysymsMapToTheEngineKeys) {
    struct Case {
        unsigned long keysym;
        Key key;
    };
    const Case cases[] = {
        {XK_a, Key::A},           {XK_z, Key::Z},          {XK_Q, Key::Q},          {XK_0, Key::Num0},
        {XK_9, Key::Num9},        {XK_space, Key::Space},  {XK_Return, Key::Enter}, {XK_Escape, Key::Escape},
        {XK_Tab, Key::Tab},       {XK_BackSpace, Key::Backspace},                   {XK_Delete, Key::Delete},
        {XK_Shift_R, Key::Shift}, {XK_Control_L, Key::Ctrl},                        {XK_Alt_R, Key::Alt},
        {XK_Meta_L, Key::Alt},    {XK_Left, Key::Left},    {XK_Down, Key::Down},    {XK_F1, Key::F1},
        {XK_F12, Key::F12},
        // No code: keypad digits, punctuation, navigation, F13.
        {XK_KP_1, Key::None},     {XK_comma, Key::None},   {XK_Home, Key::None},    {XK_F13, Key::None},
        {XK_Caps_Lock, Key::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(velko::keyFromKeysym(c.keysym), c.key);
    }
    EXPECT_EQ(static_cast<int>(Key::F12), velko::kKeyCount - 1);
    EXPECT_EQ(static_cast<int>(Key::Num0), 27);
    EXPECT_EQ(static_cast<int>(Key::Space), 37);
}
