// The visible X11 window under a real X server (xvfb-run in CI), driven by XTest events.
// Without DISPLAY these tests skip, unless VELKO_REQUIRE_X is set (CI), where they fail.
#include "engine/core/log.h"
#include "engine/platform/gl.h"
#include "engine/platform/window.h"
#include "engine/platform/window_internal.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/support/window_close.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

using velko::Key;

namespace {

int k(Key key) { return static_cast<int>(key); }

class X11Window : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but DISPLAY is not";
            GTEST_SKIP() << "no X server (DISPLAY unset)";
        }
        setenv("LP_NUM_THREADS", "2", 0);
        velko::WindowDesc desc;
        desc.title = "Velko X11 test";
        desc.width = kWidth;
        desc.height = kHeight;
        desc.vsync = false;
        mWindow = velko::Window::create(desc);
        ASSERT_NE(mWindow, nullptr);
        mDisplay = static_cast<Display*>(velko::nativeDisplay(*mWindow));
        mX = velko::nativeWindow(*mWindow);
        ASSERT_NE(mDisplay, nullptr);
        ASSERT_NE(mX, 0u);
        poll();
    }

    // Waits for the server to handle everything sent so far (its events are then queued on
    // our connection), then runs one frame of the window.
    bool poll() {
        XSync(mDisplay, False);
        return mWindow->pollEvents();
    }

    velko::Input& in() { return mWindow->input; }

    void key(KeySym keysym, bool down) {
        XTestFakeKeyEvent(mDisplay, XKeysymToKeycode(mDisplay, keysym), down ? True : False, 0);
    }
    void button(unsigned b, bool down) { XTestFakeButtonEvent(mDisplay, b, down ? True : False, 0); }
    // Moves the pointer to a point given in window coordinates.
    void moveTo(int x, int y) {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(mDisplay, mX, DefaultRootWindow(mDisplay), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), rootX, rootY, 0);
    }
    void pointerInWindow(int* x, int* y) {
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0;
        unsigned mask = 0;
        XQueryPointer(mDisplay, mX, &root, &child, &rx, &ry, x, y, &mask);
    }
    // True when the pointer is confined to the window: from the centre, a large relative
    // move ends inside. (Probing with a second client's grab attempt is no good: the X
    // server drops the confinement when another client's grab fails.)
    bool confined() {
        XWarpPointer(mDisplay, None, mX, 0, 0, 0, 0, mWindow->width() / 2, mWindow->height() / 2);
        XTestFakeRelativeMotionEvent(mDisplay, 700, 600, 0);
        XSync(mDisplay, False);
        int x = 0, y = 0;
        pointerInWindow(&x, &y);
        XWarpPointer(mDisplay, None, mX, 0, 0, 0, 0, mWindow->width() / 2, mWindow->height() / 2);
        XSync(mDisplay, False);
        return x >= 0 && y >= 0 && x < mWindow->width() && y < mWindow->height();
    }

    std::unique_ptr<velko::Window> mWindow;
    Display* mDisplay = nullptr;
    ::Window mX = 0;
};

}  // namespace

TEST_F(X11Window, OpensVisibleWithTheRequestedClientSizeAndTitle) {
    EXPECT_FALSE(mWindow->headless());
    EXPECT_EQ(mWindow->width(), kWidth);
    EXPECT_EQ(mWindow->height(), kHeight);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(mDisplay, mX, &attributes));
    EXPECT_EQ(attributes.width, kWidth);
    EXPECT_EQ(attributes.height, kHeight);
    EXPECT_EQ(attributes.map_state, IsViewable);

    // The title arrives as UTF-8 in _NET_WM_NAME (U+00B7 as the stats line uses).
    const std::string title = "Velko \xC2\xB7 60 fps";
    mWindow->setTitle(title);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(mDisplay, mX, XInternAtom(mDisplay, "_NET_WM_NAME", False), 0, 256, False,
                       XInternAtom(mDisplay, "UTF8_STRING", False), &type, &format, &count, &after, &data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), title);
    XFree(data);

    // The context draws into the window and presents.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    mWindow->swapBuffers();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(X11Window, ResizeArrivesThroughTheEventLoopAndZeroSizesAreIgnored) {
    XResizeWindow(mDisplay, mX, 200, 150);
    EXPECT_TRUE(poll());
    EXPECT_EQ(mWindow->width(), 200);
    EXPECT_EQ(mWindow->height(), 150);

    // A configure of 0 x 0 (as some systems report for a minimised window) keeps the size.
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = mX;
    event.xconfigure.window = mX;
    event.xconfigure.width = 0;
    event.xconfigure.height = 0;
    XSendEvent(mDisplay, mX, False, StructureNotifyMask, &event);
    EXPECT_TRUE(poll());
    EXPECT_EQ(mWindow->width(), 200);
    EXPECT_EQ(mWindow->height(), 150);
}

TEST_F(X11Window, CloseRequestEndsTheLoopForGoodAndKeepsTheWindow) {
    velko::test::sendCloseRequest(mDisplay, mX);
    EXPECT_FALSE(poll());
    EXPECT_FALSE(poll());
    XWindowAttributes attributes{};
    EXPECT_TRUE(XGetWindowAttributes(mDisplay, mX, &attributes));
}

// A program that asks before it closes (unsaved work) hears of the request for one frame
// and decides; the window goes on.
TEST_F(X11Window, ACloseRequestOnlyReportsItselfWhenTheProgramAsksFirst) {
    mWindow->setCloseAsks(true);
    velko::test::sendCloseRequest(mDisplay, mX);
    EXPECT_TRUE(poll());
    EXPECT_TRUE(in().closeRequested);
    EXPECT_TRUE(poll());
    EXPECT_FALSE(in().closeRequested);
    mWindow->setCloseAsks(false);
    velko::test::sendCloseRequest(mDisplay, mX);
    EXPECT_FALSE(poll());
}

TEST_F(X11Window, DestroyedByAnotherClientEndsTheLoopWithALogLine) {
    const size_t logStart = velko::logHistory().size();
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, mX);
    XSync(other, False);
    XCloseDisplay(other);
    // The server has sent the notice by now; poll() fetches it. A few more frames are allowed
    // before giving up, should it be late.
    bool open = true;
    for (int frame = 0; frame < 100 && open; ++frame) open = poll();
    EXPECT_FALSE(open);
    EXPECT_FALSE(poll()) << "the close is permanent";
    int notices = 0;
    const auto& history = velko::logHistory();
    for (size_t i = logStart; i < history.size(); ++i)
        if (history[i].text == "Window: destroyed by another program; closing") ++notices;
    EXPECT_EQ(notices, 1);
    // Presenting, capturing and tearing down after that do no harm.
    glClear(GL_COLOR_BUFFER_BIT);
    mWindow->swapBuffers();
    mWindow->setMouseCaptured(true);
    mWindow->setTitle("gone");
    mWindow.reset();
    XWindowAttributes root{};
    EXPECT_NE(XGetWindowAttributes(mDisplay, DefaultRootWindow(mDisplay), &root), 0) << "the connection is fine";
}

TEST_F(X11Window, KeysGoThroughPressedRepeatedReleased) {
    // Default repeat delay (hundreds of ms): a press and a frame without repeats.
    key(XK_a, true);
    EXPECT_TRUE(poll());
    EXPECT_TRUE(in().pressed[k(Key::A)]);
    EXPECT_TRUE(in().down[k(Key::A)]);
    EXPECT_FALSE(in().repeated[k(Key::A)]);
    EXPECT_EQ(in().text, "a");
    poll();  // held, nothing new
    EXPECT_FALSE(in().pressed[k(Key::A)]);
    EXPECT_FALSE(in().repeated[k(Key::A)]);
    EXPECT_TRUE(in().down[k(Key::A)]);
    key(XK_a, false);
    poll();
    EXPECT_TRUE(in().released[k(Key::A)]);
    EXPECT_FALSE(in().down[k(Key::A)]);
    key(XK_a, false);  // a release of a key that is not down
    poll();
    EXPECT_FALSE(in().released[k(Key::A)]);

    // A fast auto-repeat (armed by the server at the press), then hold the key a while:
    // the repeats arrive as presses of a held key.
    unsigned oldDelay = 0, oldInterval = 0;
    XkbGetAutoRepeatRate(mDisplay, XkbUseCoreKbd, &oldDelay, &oldInterval);
    XkbSetAutoRepeatRate(mDisplay, XkbUseCoreKbd, 100, 20);
    key(XK_a, true);
    poll();
    EXPECT_TRUE(in().pressed[k(Key::A)]);
    struct timespec wait = {0, 400'000'000};
    nanosleep(&wait, nullptr);
    poll();
    EXPECT_TRUE(in().repeated[k(Key::A)]);
    EXPECT_FALSE(in().pressed[k(Key::A)]);
    EXPECT_FALSE(in().released[k(Key::A)]) << "no release between repeats";
    EXPECT_TRUE(in().down[k(Key::A)]);
    EXPECT_GE(in().text.size(), 2u);
    EXPECT_EQ(in().text.find_first_not_of('a'), std::string::npos) << in().text;
    key(XK_a, false);
    XkbSetAutoRepeatRate(mDisplay, XkbUseCoreKbd, oldDelay, oldInterval);
    poll();
    EXPECT_TRUE(in().released[k(Key::A)]);

    // Enter and Backspace set their flags but type nothing; Shift gives capitals.
    key(XK_Return, true);
    key(XK_Return, false);
    key(XK_BackSpace, true);
    key(XK_BackSpace, false);
    key(XK_Shift_L, true);
    key(XK_b, true);
    key(XK_b, false);
    key(XK_Shift_L, false);
    key(XK_comma, true);  // no key code, but text
    key(XK_comma, false);
    key(XK_1, true);
    poll();
    EXPECT_TRUE(in().pressed[k(Key::Enter)]);
    EXPECT_TRUE(in().released[k(Key::Enter)]);
    EXPECT_TRUE(in().pressed[k(Key::Backspace)]);
    EXPECT_TRUE(in().pressed[k(Key::Shift)]);
    EXPECT_TRUE(in().pressed[k(Key::B)]);
    EXPECT_TRUE(in().down[k(Key::Num1)]);
    EXPECT_EQ(in().text, "B,1");
    key(XK_1, false);

    // No text while Alt is held.
    key(XK_Alt_L, true);
    key(XK_c, true);
    key(XK_c, false);
    key(XK_Alt_L, false);
    poll();
    EXPECT_TRUE(in().pressed[k(Key::Alt)]);
    EXPECT_TRUE(in().pressed[k(Key::C)]);
    EXPECT_EQ(in().text, "");
}

TEST_F(X11Window, NonAsciiTextReachesTheTextAsUtf8) {
    // Borrow an unused key code and give it two Unicode key symbols: é and an emoji.
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(mDisplay, &minCode, &maxCode);
    int spare = 0;
    for (int code = maxCode; code >= minCode && spare == 0; --code) {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(mDisplay, static_cast<KeyCode>(code), 1, &per);
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty) spare = code;
    }
    ASSERT_NE(spare, 0);
    KeySym both[2] = {XK_eacute, 0x01000000 + 0x1F600};
    XChangeKeyboardMapping(mDisplay, spare, 2, both, 1);
    XSync(mDisplay, False);
    poll();  // the mapping change reaches the window first

    XTestFakeKeyEvent(mDisplay, static_cast<unsigned>(spare), True, 0);
    XTestFakeKeyEvent(mDisplay, static_cast<unsigned>(spare), False, 0);
    XTestFakeKeyEvent(mDisplay, XKeysymToKeycode(mDisplay, XK_Shift_L), True, 0);
    XTestFakeKeyEvent(mDisplay, static_cast<unsigned>(spare), True, 0);
    XTestFakeKeyEvent(mDisplay, static_cast<unsigned>(spare), False, 0);
    XTestFakeKeyEvent(mDisplay, XKeysymToKeycode(mDisplay, XK_Shift_L), False, 0);
    poll();
    EXPECT_EQ(in().text, "\xC3\xA9\xF0\x9F\x98\x80");

    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(mDisplay, spare, 2, none, 1);
    XSync(mDisplay, False);
}

TEST_F(X11Window, MouseButtonsWheelAndMotion) {
    moveTo(10, 20);
    poll();
    moveTo(30, 25);
    poll();
    EXPECT_FLOAT_EQ(in().mouse.x, 30);
    EXPECT_FLOAT_EQ(in().mouse.y, 25);
    EXPECT_FLOAT_EQ(in().mouseDelta.x, 20);
    EXPECT_FLOAT_EQ(in().mouseDelta.y, 5);

    button(1, true);
    button(3, true);
    button(4, true);
    button(4, false);
    button(4, true);
    button(4, false);
    button(5, true);
    button(5, false);
    button(6, true);  // horizontal wheel: ignored
    button(6, false);
    poll();
    EXPECT_TRUE(in().mousePressed[0]);
    EXPECT_TRUE(in().mousePressed[2]);
    EXPECT_FALSE(in().mousePressed[1]);
    EXPECT_FLOAT_EQ(in().wheel, 1.0f);

    // Left released, right still held: the window keeps the pointer outside its area.
    button(1, false);
    moveTo(kWidth + 100, kHeight + 50);
    poll();
    EXPECT_FALSE(in().mouseDown[0]);
    EXPECT_TRUE(in().mouseDown[2]);
    EXPECT_FLOAT_EQ(in().mouse.x, kWidth + 100);
    EXPECT_FLOAT_EQ(in().mouse.y, kHeight + 50);

    // All released: motion outside no longer reaches the window.
    button(3, false);
    moveTo(kWidth + 200, kHeight + 60);
    poll();
    EXPECT_FALSE(in().mouseDown[2]);
    EXPECT_FLOAT_EQ(in().mouse.x, kWidth + 100);
    moveTo(5, 5);
    poll();
}

TEST_F(X11Window, PressesCarryTheServersTimeNotTheFramesTime) {
    moveTo(10, 10);
    poll();
    button(1, true);
    button(1, false);
    poll();
    const double first = in().mousePressTime[0];
    // The second press is stamped 300 ms later by the server; both reach one frame.
    XTestFakeButtonEvent(mDisplay, 1, True, 300);
    XTestFakeButtonEvent(mDisplay, 1, False, 0);
    XTestFakeButtonEvent(mDisplay, 3, True, 0);
    XTestFakeButtonEvent(mDisplay, 3, False, 0);
    poll();
    EXPECT_TRUE(in().mousePressed[0]);
    EXPECT_GE(in().mousePressTime[0] - first, 0.29);
    EXPECT_LT(in().mousePressTime[0] - first, 5.0);
    EXPECT_GE(in().mousePressTime[2], in().mousePressTime[0]);
}

// Everything below reaches one frame, as in a frame slower than the user's hands.
TEST_F(X11Window, KeyPressesCarryTheModifiersOfTheirEventsState) {
    using velko::kModAlt;
    using velko::kModCtrl;
    // Ctrl+S pressed and let go before the frame: the press keeps its Ctrl.
    key(XK_Control_L, true);
    key(XK_s, true);
    key(XK_s, false);
    key(XK_Control_L, false);
    // Z, then Ctrl pressed while Z is still down: Z has no Ctrl.
    key(XK_z, true);
    key(XK_Control_L, true);
    key(XK_z, false);
    key(XK_Control_L, false);
    // Alt+P.
    key(XK_Alt_L, true);
    key(XK_p, true);
    key(XK_p, false);
    key(XK_Alt_L, false);
    poll();
    EXPECT_FALSE(in().down[k(Key::Ctrl)]);
    EXPECT_EQ(in().presses(Key::S, kModCtrl), 1);
    EXPECT_EQ(in().presses(Key::Z, kModCtrl), 0);
    EXPECT_EQ(in().presses(Key::Z, 0, kModCtrl), 1);
    EXPECT_EQ(in().presses(Key::P, kModAlt, kModCtrl), 1);
    EXPECT_EQ(in().presses(Key::Ctrl), 2);

    // The event's state decides, not the held-key table: an event that says Ctrl with no
    // Ctrl key-down seen, and one that says none while Ctrl is held in the table.
    const auto send = [&](KeySym keysym, unsigned state) {
        for (const int type : {KeyPress, KeyRelease}) {
            XEvent event{};
            event.xkey.type = type;
            event.xkey.display = mDisplay;
            event.xkey.window = mX;
            event.xkey.root = DefaultRootWindow(mDisplay);
            event.xkey.state = state;
            event.xkey.keycode = XKeysymToKeycode(mDisplay, keysym);
            event.xkey.same_screen = True;
            XSendEvent(mDisplay, mX, False, KeyPressMask | KeyReleaseMask, &event);
        }
    };
    send(XK_n, ControlMask);
    poll();
    EXPECT_FALSE(in().down[k(Key::Ctrl)]);
    EXPECT_EQ(in().presses(Key::N, kModCtrl), 1);
    key(XK_Control_L, true);
    poll();
    send(XK_d, 0);
    poll();
    EXPECT_TRUE(in().down[k(Key::Ctrl)]);
    EXPECT_EQ(in().presses(Key::D, kModCtrl), 0);
    EXPECT_EQ(in().presses(Key::D, 0, kModCtrl), 1);
    key(XK_Control_L, false);
    poll();
}

TEST_F(X11Window, TwoClicksInOneFrameAreTwoPressesWithTheirServerTimes) {
    moveTo(10, 10);
    poll();
    button(1, true);
    button(1, false);
    XTestFakeButtonEvent(mDisplay, 1, True, 120);  // stamped 120 ms later by the server
    XTestFakeButtonEvent(mDisplay, 1, False, 0);
    poll();
    EXPECT_EQ(in().buttonPresses(0), 2);
    EXPECT_FALSE(in().mouseDown[0]);
    const double apart = in().mousePressTime[0] - in().mousePreviousPressTime[0];
    EXPECT_GE(apart, 0.11);
    EXPECT_LT(apart, 0.4);
}

TEST_F(X11Window, CaptureHidesConfinesAndReportsRelativeMotion) {
    moveTo(20, 20);
    poll();
    EXPECT_FALSE(confined());
    mWindow->setMouseCaptured(true);
    mWindow->setMouseCaptured(true);  // already on: nothing changes
    poll();
    int x = 0, y = 0;
    pointerInWindow(&x, &y);
    EXPECT_EQ(x, kWidth / 2);
    EXPECT_EQ(y, kHeight / 2);
    EXPECT_TRUE(confined());
    poll();

    // Relative motion reaches mouseDelta; cursor moves and the re-centring do not.
    XTestFakeRelativeMotionEvent(mDisplay, 7, -4, 0);
    poll();
    EXPECT_FLOAT_EQ(in().mouseDelta.x, 7);
    EXPECT_FLOAT_EQ(in().mouseDelta.y, -4);
    XWarpPointer(mDisplay, None, mX, 0, 0, 0, 0, 10, 10);
    poll();
    EXPECT_FLOAT_EQ(in().mouseDelta.x, 0);
    EXPECT_FLOAT_EQ(in().mouseDelta.y, 0);
    EXPECT_FLOAT_EQ(in().mouse.x, 10) << "the position still follows the cursor";

    mWindow->setMouseCaptured(false);
    poll();
    // The cursor is back where the capture began, and getting there is no motion. (Before
    // the confinement probe, which leaves the cursor at the centre.)
    pointerInWindow(&x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 20);
    EXPECT_FLOAT_EQ(in().mouse.x, 20);
    EXPECT_FLOAT_EQ(in().mouse.y, 20);
    EXPECT_FLOAT_EQ(in().mouseDelta.x, 0);
    EXPECT_FLOAT_EQ(in().mouseDelta.y, 0);
    EXPECT_FALSE(confined());
    moveTo(10, 10);
    poll();
    moveTo(13, 14);
    poll();
    EXPECT_FLOAT_EQ(in().mouseDelta.x, 3);
    EXPECT_FLOAT_EQ(in().mouseDelta.y, 4);
}

TEST_F(X11Window, FocusLossForgetsHeldInputAndSuspendsTheConfinement) {
    moveTo(20, 20);
    key(XK_d, true);
    button(1, true);
    poll();
    ASSERT_TRUE(in().down[k(Key::D)]);
    ASSERT_TRUE(in().mouseDown[0]);
    button(1, false);
    poll();
    mWindow->setMouseCaptured(true);
    poll();
    EXPECT_TRUE(confined());

    // Another window takes the keyboard focus.
    ::Window other = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 300, 300, 50, 50, 0, 0, 0);
    XMapWindow(mDisplay, other);
    XSync(mDisplay, False);
    for (int i = 0; i < 100; ++i) {
        XWindowAttributes a{};
        XGetWindowAttributes(mDisplay, other, &a);
        if (a.map_state == IsViewable) break;
    }
    XSetInputFocus(mDisplay, other, RevertToParent, CurrentTime);
    poll();
    EXPECT_FALSE(in().down[k(Key::D)]);
    EXPECT_FALSE(in().released[k(Key::D)]);
    EXPECT_FALSE(confined()) << "the confinement is suspended while unfocused";
    moveTo(kWidth + 40, kHeight + 30);
    poll();
    int x = 0, y = 0;
    pointerInWindow(&x, &y);
    EXPECT_EQ(x, kWidth + 40) << "no re-centring while another window has the focus";
    EXPECT_EQ(y, kHeight + 30);

    key(XK_d, false);  // the key-up, seen by the other window
    XSetInputFocus(mDisplay, mX, RevertToParent, CurrentTime);
    poll();
    EXPECT_FALSE(in().released[k(Key::D)]);
    EXPECT_TRUE(confined()) << "focus back: confined again";
    key(XK_d, true);
    poll();
    EXPECT_TRUE(in().pressed[k(Key::D)]);
    key(XK_d, false);
    mWindow->setMouseCaptured(false);
    poll();
    XDestroyWindow(mDisplay, other);
    XSync(mDisplay, False);
}
