#pragma once
// Tests that close a window the way a window manager does: the WM_DELETE_WINDOW message.
// Include it after gtest: Xlib defines macros (None, Bool) that clash with gtest's names.

#include <X11/Xlib.h>

namespace velko::test {

// Sends `window` the window manager's close request; the caller flushes or syncs.
inline void sendCloseRequest(Display* display, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace velko::test
