#pragma once
// Folder-private pieces of the window layer: the platform-independent input state machine
// and text decoding that both window kinds feed, and test hooks. No X11 or EGL here.

#include "engine/platform/window.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velko {

// --- Input state machine (what the event loop applies to Input) ---

// (Key and button presses and releases: Input::pressKey, releaseKey, pressButton and
// releaseButton, which synthetic input uses too.)
// Focus lost: held keys and buttons are forgotten without released flags.
void applyFocusLost(Input& input);
// Cursor at `position` (client pixels); its motion counts in mouseDelta when `addDelta`.
void applyMouseMove(Input& input, Vec2 position, bool addDelta);
// True while any mouse button is held.
bool anyButtonDown(const Input& input);

// --- Typed text ---

// Appends code point cp to text as UTF-8 unless it is a control character (below 32, 127,
// or the C1 controls 128-159), so Enter, Tab, Backspace and Escape never reach the text.
void appendTypedCodePoint(std::string& text, uint32_t cp);

// Decodes UTF-16 units one at a time (surrogate pairs joined, lone low surrogates dropped,
// a pending high surrogate kept across other units) into typed text.
class Utf16TextDecoder {
public:
    void push(std::string& text, uint16_t unit);

private:
    uint32_t mPendingHigh = 0;  // 0 when none
};

// Appends UTF-8 bytes from the input method to text, code point by code point, with the
// control-character filter; malformed sequences are dropped.
void appendTypedUtf8(std::string& text, const char* bytes, std::size_t count);

// --- Key codes ---

// The key code of an X keysym (the unshifted symbol of the key); None when it has none.
Key keyFromKeysym(unsigned long keysym);

// --- Window kinds (Window::create picks one) ---

[[nodiscard]] std::unique_ptr<Window> createHeadlessWindow(const WindowDesc& desc);
std::unique_ptr<Window> createX11Window(const WindowDesc& desc);

// True once this process's connection to the X server broke (the server quit or was killed,
// or closed this client): no window can be made or shown any more.
bool xServerLost();
// True once opening the X display failed (DISPLAY unset, or naming no server that answers).
bool xDisplayMissing();
// The X display's depth (8, 16, 30...) once EGL had no framebuffer configuration for it, the
// display offering no 24- or 32-bit visual; 0 otherwise.
int xDisplayDepthUnfit();

// --- Test hooks ---

// The OpenGL version the next contexts ask for (3.3 normally). Tests raise it to make
// context creation fail the way an old driver would.
void setContextVersionForTesting(int major, int minor);

// Called while a visible window is made, once its EGL surface and context exist and before
// the window is first shown (null: nothing is called). Tests end the X connection there.
void setBeforeFirstMapHookForTesting(void (*hook)(void* display, unsigned long window));

// Switches a visible window between presenting through shared memory and through its EGL
// surface (benchmarks compare the two in one run); false for a headless window, and for
// SharedMemory on a display that cannot have it.
[[nodiscard]] bool setPresentPathForTesting(Window& window, PresentPath path);

// The X connection (Display*) and X window id behind a visible window, for tests that send
// it synthetic events; null / 0 for a headless window.
void* nativeDisplay(const Window& window);
unsigned long nativeWindow(const Window& window);

}  // namespace velko
