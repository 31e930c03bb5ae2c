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
// No platform header leaks from here: X11 and EGL stay inside engine/platform/*.cpp.

#include "engine/core/math.h"

#include <memory>
#include <string>

namespace velko {

// The request handed to Window::create (and to showStartupError).
struct WindowDesc {
    std::string title = "Velko Engine";  // UTF-8; also the caption of the start-up error
    int width = 1280;                    // requested client width, pixels
    int height = 720;                    // requested client height, pixels
    bool headless = false;               // never shown or presented, swap interval 0
    bool vsync = true;                   // swap interval 1 (0 when false); ignored headless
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

// Per-window input state. Frame flags live between two pollEvents calls; held states and
// the cursor position persist.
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

    // Clears the frame flags, text, mouseDelta and wheel; keeps down, mouseDown and mouse.
    void beginFrame();
};

// The window and its GL context (current on the main thread for the window's whole life).
class Window {
public:
    Input input;

    virtual ~Window() = default;

    // Starts a new input frame and drains every waiting event; false once quit was asked
    // for (close request), which is permanent. Re-centres the cursor while captured.
    virtual bool pollEvents() = 0;
    // Presents the back buffer; nothing when headless.
    virtual void swapBuffers() = 0;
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

    // Makes the window, its context current and the GL entry points loaded. Returns null
    // (after tearing down what was made) with the reason as one Error entry in the log.
    static std::unique_ptr<Window> create(const WindowDesc& desc);
};

// Tells the user that start-up failed: nothing when headless; otherwise the Error entries
// of the log (or "The program could not start.") and the graphics-driver hint, printed on
// standard error. Programs call it after a failed start-up and then exit with status 1.
void showStartupError(const WindowDesc& desc);

// The text that showStartupError shows (without the caption).
std::string startupErrorMessage();

}  // namespace velko
