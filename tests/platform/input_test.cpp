// The input state machine and text decoding that both window kinds feed; no window needed.
#include "engine/platform/window.h"
#include "engine/platform/window_internal.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>

using velko::Input;
using velko::Key;

namespace {
int k(Key key) { return static_cast<int>(key); }
}  // namespace

TEST(InputState, HeldKeyGoesThroughPressedRepeatedReleased) {
    Input in;
    in.beginFrame();
    velko::applyKeyDown(in, Key::W, false);
    EXPECT_TRUE(in.pressed[k(Key::W)]);
    EXPECT_TRUE(in.down[k(Key::W)]);
    EXPECT_FALSE(in.repeated[k(Key::W)]);

    in.beginFrame();  // held, nothing new
    EXPECT_FALSE(in.pressed[k(Key::W)]);
    EXPECT_TRUE(in.down[k(Key::W)]);

    in.beginFrame();  // an auto-repeat arrives
    velko::applyKeyDown(in, Key::W, true);
    EXPECT_TRUE(in.repeated[k(Key::W)]);
    EXPECT_FALSE(in.pressed[k(Key::W)]);

    in.beginFrame();
    velko::applyKeyUp(in, Key::W);
    EXPECT_TRUE(in.released[k(Key::W)]);
    EXPECT_FALSE(in.down[k(Key::W)]);
    EXPECT_FALSE(in.repeated[k(Key::W)]);

    in.beginFrame();  // a key-up of a key that is not down sets nothing
    velko::applyKeyUp(in, Key::W);
    EXPECT_FALSE(in.released[k(Key::W)]);

    velko::applyKeyDown(in, Key::None, false);  // never set
    EXPECT_FALSE(in.down[0]);
    EXPECT_FALSE(in.pressed[0]);
}

TEST(InputState, FocusLossForgetsHeldStatesWithoutReleases) {
    Input in;
    velko::applyKeyDown(in, Key::Shift, false);
    velko::applyButtonDown(in, 2, 0.0);
    in.beginFrame();
    velko::applyFocusLost(in);
    EXPECT_FALSE(in.down[k(Key::Shift)]);
    EXPECT_FALSE(in.mouseDown[2]);
    EXPECT_FALSE(in.released[k(Key::Shift)]);

    velko::applyKeyUp(in, Key::Shift);  // the key-up after focus returned
    EXPECT_FALSE(in.released[k(Key::Shift)]);
    velko::applyKeyDown(in, Key::Shift, false);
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

    velko::applyButtonDown(in, 0, 5.0);
    velko::applyButtonDown(in, 0, 5.5);  // held: the press keeps its time
    velko::applyButtonDown(in, 3, 6.0);  // no such button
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
    velko::applyButtonDown(in, 0, 7.0);  // still held: no new press
    EXPECT_FALSE(in.mousePressed[0]);
    EXPECT_EQ(in.mousePressTime[0], 5.0);  // kept across frames
    velko::applyButtonUp(in, 0);
    EXPECT_FALSE(velko::anyButtonDown(in));
    velko::applyButtonDown(in, 0, 7.25);
    EXPECT_EQ(in.mousePressTime[0], 7.25);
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
