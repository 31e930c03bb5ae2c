#pragma once
// The program's one window with its OpenGL 3.3 core context, and the per-frame input record.
//
// Two kinds sit behind `velko::Window`: a visible X11 window with an EGL context, and a
// headless one (EGL surfaceless display + pbuffer: no X server needed, never presented,
// swap interval 0). Everything here runs on the main thread, which owns the GL context.
//
//     std::unique_ptr<velko::Window> window = velko::Window::create(desc);
//     if (!window) { velko::showStartupError(desc); return 1; }
//     while (window->pollEvents()) { read window->input; draw; window->swapBuffers(); }
//     // destroy every GL user first, then the window
//
// A program that draws its frames into an offscreen image of its own (the editor) hands them
// over with present() instead, naming the rectangles that changed since the frame before: a
// window on an X server of this machine that offers MIT-SHM sends only those, from an image
// shared with the server; any other window copies the whole frame to its EGL surface and
// swaps it.
//
// No platform header leaks from here: X11 and EGL stay inside engine/platform/*.cpp.

#include "engine/core/math.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velko {

// A rectangle of whole pixels of a window or an image, from its top-left corner.
struct PixelRect {
    int x = 0, y = 0;  // top-left corner
    int w = 0, h = 0;  // size; nothing when either is 0 or less
};

// How a visible window puts the frames given to Window::present on the screen.
enum class PresentPath : uint8_t {
    // Shared memory when the X server offers MIT-SHM to this machine (a display on another
    // machine cannot attach its segment), else EglSurface. What a window was asked for.
    Auto,
    // Each frame copied whole to the window's EGL surface and swapped: the image travels
    // through the X connection (or the driver's own path) whatever changed.
    EglSurface,
    // The changed rectangles read back once into an image shared with the X server (MIT-SHM)
    // and put from there: nothing else is copied or sent.
    SharedMemory,
    // A headless window presents nothing.
    None,
};

// The request handed to Window::create (and to showStartupError).
struct WindowDesc {
    std::string title = "Velko Engine";  // UTF-8; also the caption of the start-up error
    int width = 1280;                    // requested client width, pixels
    int height = 720;                    // requested client height, pixels
    bool headless = false;               // never shown or presented, swap interval 0
    bool vsync = true;                   // swap interval 1 (0 when false); ignored headless
    PresentPath present = PresentPath::Auto;  // Auto or EglSurface; ignored headless
};

// Key codes indexing the per-key arrays of Input. Left and right modifiers are merged;
// keys without a code (keypad, punctuation, Home, End, ...) change nothing.
enum class Key : int {
    None = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,  // 1..26
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,                   // 27..36
    Space,      // 37
    Enter,      // 38
    Escape,     // 39
    Tab,        // 40
    Backspace,  // 41
    Delete,     // 42
    Shift,      // 43
    Ctrl,       // 44
    Alt,        // 45
    Left,       // 46
    Right,      // 47
    Up,         // 48
    Down,       // 49
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,  // 50..61
};

// Number of key codes (None included).
inline constexpr int kKeyCount = 62;

// Modifier bits of a key press (KeyPress::modifiers, Input::presses).
inline constexpr unsigned kModShift = 1u;
inline constexpr unsigned kModCtrl = 2u;
inline constexpr unsigned kModAlt = 4u;

// One key press of a frame with the modifiers held as the key went down.
struct KeyPress {
    Key key = Key::None;
    unsigned modifiers = 0;  // kModShift | kModCtrl | kModAlt
    int event = -1;          // its place in the frame's events (Input::frameEvents)
};

// One thing the user did in a frame, in the order it came: a key going down (auto-repeats
// too), text typed, a mouse button pressed. Text fields replay them, so that typing, deleting
// (a held Backspace repeats) and clicking inside one slow frame act in that order, and a
// click's modifiers and place are those of its press, not of the frame's end.
struct InputEvent {
    enum class Kind : uint8_t { Key, Text, Button };
    Kind kind = Kind::Key;
    Key key = Key::None;         // Key: the key that went down
    bool repeat = false;         // Key: an auto-repeat of a held key (no press of its own)
    int button = 0;              // Button: 0 left, 1 middle, 2 right
    unsigned modifiers = 0;      // Key, Button: the kMod* bits held at the event
    Vec2 position;               // Button: the cursor at the press, client pixels
    uint32_t textBegin = 0;      // Text: its bytes in Input::text, [textBegin, textEnd)
    uint32_t textEnd = 0;
};

// Per-window input state. Frame flags live between two pollEvents calls; held states and
// the cursor position persist.
//
// A frame may be slower than the user's hands (a software-rendered frame takes up to two
// seconds): a chord tapped and let go, or two clicks, can begin and end between two frames.
// So besides the flags, the frame keeps every press: how often each key and button went
// down, and each key press with the modifiers held at that moment (for a window, the
// modifier state the window system gives the event, not the held keys at frame time).
// Shortcuts read presses(); `pressed` and `down` alone would lose such gestures.
struct Input {
    bool down[kKeyCount] = {};      // key is held
    bool pressed[kKeyCount] = {};   // went down this frame (first key-down while up)
    bool released[kKeyCount] = {};  // went up this frame (key-up while down)
    bool repeated[kKeyCount] = {};  // an auto-repeat key-down arrived this frame
    std::string text;               // UTF-8 typed this frame, in arrival order
    bool mouseDown[3] = {};         // held: 0 left, 1 middle, 2 right
    bool mousePressed[3] = {};      // went down this frame
    // When each button last went down, in seconds of the window system's input clock (the
    // event's own time, however late the frame that sees it). Only the difference between
    // two presses means anything: it tells a double-click from two clicks at any frame rate.
    double mousePressTime[3] = {};
    Vec2 mouse;                     // cursor in client pixels, x right, y down
    Vec2 mouseDelta;                // motion this frame, pixels (raw counts while captured)
    float wheel = 0.0f;             // notches this frame, positive away from the user
    // The user asked to close the window this frame (its close button) and the program
    // answers such requests itself (Window::setCloseAsks).
    bool closeRequested = false;

    int pressCount[kKeyCount] = {};         // key-downs while up this frame (auto-repeats not counted)
    std::vector<InputEvent> events;         // this frame's key-downs, text and presses, in order
    int mousePressCount[3] = {};            // button-downs this frame
    double mousePreviousPressTime[3] = {};  // input-clock time of the press before the last one

    // Clears the frame flags (closeRequested too), the press counts and records, text,
    // mouseDelta and wheel; keeps down, mouseDown, mouse and the press times.
    void beginFrame();

    // --- Feeding: the windows' event loops, and synthetic input (test scripts, tools) ---

    // A key-down of `key` with the kMod* bits `modifiers` held; `autoRepeat` when the system
    // says the key was already down. Key::None and codes out of range change nothing.
    void pressKey(Key key, unsigned modifiers, bool autoRepeat = false);
    // A key-up: released only when the key was down.
    void releaseKey(Key key);
    // Button 0 left, 1 middle, 2 right; `time` is the press's time on the input clock, seconds;
    // made with the kMod* bits `modifiers` held, at `position` (client pixels). Without them:
    // the modifiers held now, at the cursor.
    void pressButton(int button, double time, unsigned modifiers, Vec2 position);
    void pressButton(int button, double time);
    // Text typed (UTF-8), after what came before it this frame. The window's own decoding
    // appends to `text` itself and then calls noteText with the size `text` had before.
    void typeText(std::string_view utf8);
    void noteText(size_t from);
    void releaseButton(int button);
    // The kMod* bits of the modifier keys held now (what synthetic input presses with).
    unsigned heldModifiers() const;

    // --- Reading ---

    // This frame's presses of `key` made with every modifier of `with` held and none of
    // `without` (Ctrl+S: presses(Key::S, kModCtrl); W alone: presses(Key::W, 0, kModCtrl)).
    // A `pressed` flag set by hand, without pressKey, counts as one press with the
    // modifiers held now.
    int presses(Key key, unsigned with = 0, unsigned without = 0) const;
    // This frame's key presses in arrival order; presses set by hand as flags follow them,
    // one each, with the modifiers held now.
    std::vector<KeyPress> framePresses() const;
    // Button-downs of `button` this frame (a `mousePressed` flag set by hand counts one).
    int buttonPresses(int button) const;
    // The modifiers held at the last press of `button` this frame (held now when it has none
    // recorded): Alt+click is read from the press, not from the keys held at frame time.
    unsigned pressModifiers(int button) const;
    // Where the last press of `button` this frame happened, client pixels (the cursor now when
    // it has none recorded): a press and the motion after it inside one slow frame act on
    // what lay under the press.
    Vec2 pressPosition(int button) const;
    // This frame's events into `out` (its capacity is kept): the recorded ones in order, then
    // what was set by hand without them, as if it came last: text past the last recorded
    // text, `pressed` and `repeated` flags, then `mousePressed` flags.
    void frameEvents(std::vector<InputEvent>& out) const;
};

// The window and its GL context (current on the main thread for the window's whole life).
class Window {
public:
    Input input;

    virtual ~Window() = default;

    // Starts a new input frame and drains every waiting event; false once quit was asked
    // for (close request), which is permanent. Re-centres the cursor while captured.
    virtual bool pollEvents() = 0;
    // Sleeps until an event for the window arrives or `seconds` pass, whichever is first,
    // taking no event (the next pollEvents does): for a program with nothing to draw until
    // the user does something. Returns at once when events wait already, after a quit, and
    // for a headless window (which gets no events). True when events wait (or the window
    // was closed), false when the time ran out.
    virtual bool waitEvents(double seconds) = 0;
    // Whether the window has the keyboard focus; a headless window never has.
    virtual bool focused() const = 0;
    // Presents the back buffer; nothing when headless.
    virtual void swapBuffers() = 0;
    // Shows the frame held in the colour buffer of GL framebuffer `framebuffer` (width x
    // height, GL's rows: the first at the bottom), of which only the rectangles `changed`
    // (top-left origin) differ from the frame presented before. Through shared memory only
    // those are read back and sent (the whole frame the first time and after a resize);
    // through the EGL surface the whole frame is copied and swapped. Nothing when headless.
    // Leaves framebuffer 0 bound.
    virtual void present(unsigned framebuffer, int width, int height, const std::vector<PixelRect>& changed);
    // The way present() shows frames: SharedMemory or EglSurface for a visible window (what
    // Auto became), None when headless.
    virtual PresentPath presentPath() const { return PresentPath::EglSurface; }
    // Current client size in pixels (the requested size until the system reports another).
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual bool headless() const = 0;
    // UTF-8 window title.
    virtual void setTitle(const std::string& title) = 0;
    // Hides and confines the cursor and switches mouseDelta to relative motion; off shows
    // the cursor again where it was when the capture began. No-op headless or when already
    // in that state.
    virtual void setMouseCaptured(bool on) = 0;
    // True once the connection to the window system broke (the X server quit, was killed or
    // closed this program): the window will never show again. Asks nothing of the server, so
    // a program may call it between long steps of its start-up to stop early; the first
    // time it sees the loss it logs it. Always false for a headless window.
    virtual bool displayLost() { return false; }

    // Off (the default): a close request (the window's close button) ends the window, and
    // pollEvents returns false from then on. On: the request only sets input.closeRequested
    // for that frame, and the program decides (an editor asks about unsaved work first).
    void setCloseAsks(bool on) { mCloseAsks = on; }
    bool closeAsks() const { return mCloseAsks; }

    // Makes the window, its context current and the GL entry points loaded. Returns null
    // (after tearing down what was made) with the reason as one Error entry in the log.
    [[nodiscard]] static std::unique_ptr<Window> create(const WindowDesc& desc);

private:
    bool mCloseAsks = false;
};

// Tells the user that start-up failed: nothing when headless; otherwise the Error entries
// of the log (or "The program could not start.") and the graphics-driver hint (or, when the
// X server went away, that the display did), printed on standard error. Programs call it
// after a failed start-up and then exit with status 1. `graphics`: false when the window and
// the renderer started and the program's own start failed (its content), where the driver
// hint would send the user the wrong way.
void showStartupError(const WindowDesc& desc, bool graphics = true);

// The text that showStartupError shows (without the caption).
std::string startupErrorMessage(bool graphics = true);

}  // namespace velko
