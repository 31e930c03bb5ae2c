// The visible window: an X11 window with an EGL context on the X11 platform.
//
// Sections: X state shared by the process, key codes, the shared-memory image, the window
// class, the event loop, presenting, mouse capture, factory and test hooks.
//
// The X connection, the input method and the EGL display are opened by the first window
// and kept until the process ends (like the EGL library); each window owns its X window,
// input context, cursor, surface, GL context and shared-memory image.

#include "engine/platform/egl_internal.h"
#include "engine/platform/gl.h"
#include "engine/platform/window_internal.h"
#include "engine/core/log.h"

#include <EGL/eglext.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

// X11 names that collide with ours or with ordinary words; the values live on as constants.
namespace {
constexpr unsigned long kXNone = None;
constexpr int kXTrue = True;
constexpr int kXFalse = False;
}  // namespace
#undef None
#undef True
#undef False
#undef Bool
#undef Status
#undef Always

#include <algorithm>
#include <bitset>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <setjmp.h>
#include <string>
#include <utility>
#include <vector>

namespace velko {
namespace {

// --- X state shared by the process ---

int gLastXError = 0;

// Xlib's default handler ends the process; ours records the code so that creation can fail
// with a message and a stray BadMatch (a grab on an unmapped window) is harmless.
int onXError(Display*, XErrorEvent* event) {
    gLastXError = event->error_code;
    return 0;
}

// Set when the connection to the X server broke (the server quit or was killed). Every
// window's frame loop then ends, and no window makes another Xlib call (see connectionAlive).
bool gConnectionLost = false;

// Set when no X display could be opened at all (DISPLAY unset, or naming no server).
bool gNoDisplay = false;

// The X display's depth when EGL had no configuration for it (see depthFailure), else 0.
int gUnfitDepth = 0;

// --- Guarded X steps ---
// Returning from Xlib's handlers of a broken connection hands control back to the library
// whose request met the break, and not every one expects that: libXi's XIQueryVersion then
// reads an extension record that was never made, and crashed. While a window is made, its X
// steps run through guardedX: a break inside one jumps straight back out of the library to
// guardedX, and the creation fails with the loss (inside XOpenDisplay too, which otherwise
// ends the process). A step holds plain Xlib calls and no C++ object in its frames, so the
// jump skips nothing but Xlib's own bookkeeping for a display never used again.
sigjmp_buf gGuard;
bool gGuardArmed = false;

// The connection broke: say so once, in place of Xlib's own lines on standard error; inside a
// guarded step, jump back out of Xlib.
int onXConnectionError(Display* display) {
    if (!gConnectionLost) {
        const char* name = DisplayString(display);
        log(LogLevel::Error, "Window: lost the connection to the X server \"%s\"; closing the window",
            name != nullptr ? name : "");
    }
    gConnectionLost = true;
    if (gGuardArmed) {
        gGuardArmed = false;
        siglongjmp(gGuard, 1);
    }
    return 0;
}

// Runs step(data); false when the connection broke inside it.
bool guardedX(void (*step)(void*), void* data) {
    if (sigsetjmp(gGuard, 0) != 0) return false;
    gGuardArmed = true;
    step(data);
    gGuardArmed = false;
    return true;
}

// Called by Xlib after the handler above in place of exit(1): returning lets the program leave
// its frame loop and shut down in order. Xlib marks the display dead, but a later call that
// builds a request may still write through a null pointer (see connectionAlive): once the loss
// is known, the window makes no more Xlib calls.
void onXConnectionLost(Display*, void*) { gConnectionLost = true; }

// Window creation checks this after each request that waits for the server: once the
// connection is gone, requests on the dead display may touch freed state (XMapRaised crashed
// there), so creation stops and reports the failure.
bool connectionLost() {
    if (!gConnectionLost) return false;
    log(LogLevel::Error, "Could not create a window (the connection to the X server was lost)");
    return true;
}

// The server hung up (or this end was shut): seen on the socket without a request.
bool socketHungUp(Display* display) {
    pollfd server{ConnectionNumber(display), POLLRDHUP, 0};
    return ::poll(&server, 1, 0) > 0 && (server.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// connectionLost(), and also a loss that only the connection itself shows yet: EGL talks to
// the server past Xlib's handlers, so a server (or this client) killed while EGL set the
// window up leaves Xlib unaware until its next request, which then fails inside Xlib (a
// segfault in XMapRaised). A server that hung up shows on the socket at once, without a
// request; the loss is then recorded as Xlib's handler would.
bool connectionLostOrHungUp(Display* display) {
    if (!gConnectionLost && socketHungUp(display)) gConnectionLost = true;
    return connectionLost();
}

// Right before each EGL call that talks to the server: the socket first (no request, as
// above), then one round trip, which Xlib's own handlers watch. A server gone by then is
// reported here, and the driver never starts its work on a dead connection.
bool serverGoneBeforeEgl(Display* display) {
    if (connectionLostOrHungUp(display)) return true;
    guardedX([](void* d) { XSync(static_cast<Display*>(d), kXFalse); }, display);
    return connectionLostOrHungUp(display);
}

// EGL made no display or found no configuration on an X display whose depth is not 24 or 32
// (a server at depth 8, 16 or 30): the driver's configurations follow the display's depth (at
// 8 bits Mesa's display does not even start, "DRI2: failed to create any config"; at 16 and 30
// it offers 5-6-5 and 10-10-10 ones), so the display is to blame, not the driver. The message
// says so with the depth; at depth 24 or 32 it is `failure`, the driver's own. Asks nothing of
// the server.
std::string depthFailure(Display* display, const std::string& failure) {
    const int depth = DefaultDepth(display, DefaultScreen(display));
    if (depth == 24 || depth == 32) return failure;
    gUnfitDepth = depth;
    const char* name = DisplayString(display);
    return "No suitable EGL framebuffer configuration: the X display \"" + printableText(name != nullptr ? name : "") +
           "\" has depth " + std::to_string(gUnfitDepth) +
           ", and a window with 8 bits per colour channel needs depth 24 or 32";
}

// An EGL step failed: the lost connection when that was the cause (the driver says only that
// it failed), else the driver's own message. Always false, for `return failed(...)`.
bool eglStepFailed(Display* display, const std::string& failure) {
    if (!connectionLostOrHungUp(display)) log(LogLevel::Error, "%s", failure.c_str());
    return false;
}

// --- The geometry stand-in ---
// Mesa 22.3's EGL asks the server for the window's geometry while it makes the window's
// surface; when no reply comes (the server died, or closed this client, during that call)
// its error path destroys a drawable it has not made yet and crashes. While this process
// makes a surface, a missing reply is replaced with the window's known geometry: the driver
// then finishes its set-up (its further requests on the dead connection fail quietly), and
// the window, seeing that the stand-in was needed, destroys the surface and reports the loss.
struct SurfaceInMaking {
    uint32_t window = 0;  // 0: no surface is being made
    uint8_t depth = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool stoodIn = false;  // a reply was missing
};
SurfaceInMaking gSurfaceInMaking;

}  // namespace
}  // namespace velko

extern "C" xcb_get_geometry_reply_t* xcb_get_geometry_reply(xcb_connection_t* connection,
                                                           xcb_get_geometry_cookie_t cookie,
                                                           xcb_generic_error_t** error) {
    using Reply = xcb_get_geometry_reply_t* (*)(xcb_connection_t*, xcb_get_geometry_cookie_t, xcb_generic_error_t**);
    static const Reply real = reinterpret_cast<Reply>(dlsym(RTLD_NEXT, "xcb_get_geometry_reply"));
    xcb_generic_error_t* failure = nullptr;
    xcb_get_geometry_reply_t* reply = real != nullptr ? real(connection, cookie, &failure) : nullptr;
    velko::SurfaceInMaking& making = velko::gSurfaceInMaking;
    if (reply == nullptr && making.window != 0) {
        std::free(failure);
        failure = nullptr;
        reply = static_cast<xcb_get_geometry_reply_t*>(std::calloc(1, sizeof(xcb_get_geometry_reply_t)));
        if (reply != nullptr) {
            reply->response_type = 1;  // a reply
            reply->depth = making.depth;
            reply->width = making.width;
            reply->height = making.height;
        }
        making.stoodIn = true;
    }
    if (error != nullptr)
        *error = failure;
    else
        std::free(failure);
    return reply;
}

// Mesa 22.3's software presenter (EGL on X11 with llvmpipe) splits each image upload by
// xcb_get_maximum_request_length, which is 0 once the connection has failed; its chunk loop
// then runs some 2^31 times at full CPU before the swap returns, delaying the close after a
// lost X server by minutes under load. Interposed for the process: a failed connection
// reports a large limit instead, so the upload is one request, which xcb drops at once.
extern "C" uint32_t xcb_get_maximum_request_length(xcb_connection_t* connection) {
    using Query = uint32_t (*)(xcb_connection_t*);
    static const Query real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "xcb_get_maximum_request_length"));
    const uint32_t limit = real != nullptr ? real(connection) : 0;
    return limit != 0 ? limit : 0x3FFFFFu;
}

namespace velko {
namespace {

struct XShared {
    Display* display = nullptr;
    XIM inputMethod = nullptr;
    bool detectableRepeat = false;
    int xiOpcode = -1;  // XInput2 major opcode; -1 without XInput 2.0
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    Atom netWmName = 0;
    Atom netWmIconName = 0;
    Atom utf8String = 0;
    std::vector<std::pair<int, bool>> absoluteDevices;  // device id -> reports absolute axes
};

XShared gX;

// --- Requests of a running window ---
// Xlib builds a request in its own buffer only while it holds the connection's socket. EGL
// talks to the server through the same connection's xcb side, which takes the socket for its
// own requests (every swap does); Xlib takes it back as it builds its next request, and when
// the connection broke meanwhile its handlers run there (ours returns) and the request is then
// written through a null pointer: "request 18 length 24 would exceed buffer size" and a
// segfault in XChangeProperty under setTitle, once the server was killed during a frame. So
// every X step of a running window asks here first: a flush builds no request, takes the
// socket back and meets a broken connection before any request is made. Once the loss is
// known, no request is built at all.
bool connectionAlive() {
    if (gConnectionLost || gX.display == nullptr) return false;
    XFlush(gX.display);
    return !gConnectionLost;
}

void (*gBeforeFirstMapHook)(void* display, unsigned long window) = nullptr;

void chooseLocale() {
    // Only LC_CTYPE: the rest (LC_NUMERIC above all, for "%.6g" in level files) stays "C".
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current != nullptr && std::strcmp(current, "C") == 0) {
        if (std::setlocale(LC_CTYPE, "") == nullptr || !XSupportsLocale()) {
            if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr || !XSupportsLocale()) std::setlocale(LC_CTYPE, "C");
        }
    }
    XSetLocaleModifiers("");
}

// The shared display's keyboard repeat, input method, XInput version and atoms; a guarded
// step (no C++ object in its frame). Stops early when the socket shows the server gone.
void setUpSharedDisplay(void* data) {
    Display* display = static_cast<Display*>(data);
    int supported = 0;
    gX.detectableRepeat = XkbSetDetectableAutoRepeat(display, kXTrue, &supported) && supported;
    if (socketHungUp(display)) return;

    gX.inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    if (gX.inputMethod == nullptr && !socketHungUp(display)) {
        XSetLocaleModifiers("@im=none");  // the built-in method: plain keys, no server
        gX.inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    }
    if (socketHungUp(display)) return;

    int event = 0, error = 0, opcode = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error) && !socketHungUp(display)) {
        // 2.0 semantics: raw motion reaches us while we hold the grab, once per event
        // (asking for 2.1+ changes the delivery and doubles it under some servers).
        int major = 2, minor = 0;
        if (XIQueryVersion(display, &major, &minor) == 0 /* Success */) gX.xiOpcode = opcode;
    }
    if (socketHungUp(display)) return;

    gX.wmProtocols = XInternAtom(display, "WM_PROTOCOLS", kXFalse);
    gX.wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", kXFalse);
    gX.netWmName = XInternAtom(display, "_NET_WM_NAME", kXFalse);
    gX.netWmIconName = XInternAtom(display, "_NET_WM_ICON_NAME", kXFalse);
    gX.utf8String = XInternAtom(display, "UTF8_STRING", kXFalse);
}

// Opens the display once; false (after logging) when there is no X server.
[[nodiscard]] bool openSharedDisplay() {
    if (gConnectionLost) {
        log(LogLevel::Error, "Could not create a window (the connection to the X server was lost)");
        return false;
    }
    if (gX.display != nullptr) return true;
    chooseLocale();
    // The handlers first: a server that dies while the display opens is reported like any
    // later loss.
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXConnectionError);
    Display* display = nullptr;
    if (!guardedX([](void* out) { *static_cast<Display**>(out) = XOpenDisplay(nullptr); }, &display))
        return !connectionLost();
    if (display == nullptr) {
        // No graphics driver is to blame: there is no display to show a window on. A program
        // can still render without one.
        gNoDisplay = true;
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || name[0] == '\0')
            log(LogLevel::Error, "Could not create a window: DISPLAY is not set, so there is no X display to show it on "
                                 "(run with --headless to render without a window)");
        else
            log(LogLevel::Error, "Could not create a window (cannot open the X display \"%s\"; run with --headless to "
                                 "render without a window)", printableText(name).c_str());
        return false;
    }
    XSetIOErrorExitHandler(display, onXConnectionLost, nullptr);
    gX.display = display;

    // Each step waits for the server; a break inside one ends the set-up (guardedX), and so
    // does one that only the socket shows yet: the extension libraries are not safe on a dead
    // display.
    guardedX(setUpSharedDisplay, display);
    return !connectionLostOrHungUp(display);
}

// True when the device's x/y axes are absolute (tablets, touch screens, some VMs): their
// raw values are positions, not motion, and must not reach mouseDelta.
bool isAbsoluteDevice(int deviceId) {
    for (const auto& [id, absolute] : gX.absoluteDevices) {
        if (id == deviceId) return absolute;
    }
    bool absolute = false;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(gX.display, deviceId, &count);
    for (int d = 0; info != nullptr && d < count; ++d) {
        for (int c = 0; c < info[d].num_classes; ++c) {
            if (info[d].classes[c]->type != XIValuatorClass) continue;
            const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(info[d].classes[c]);
            if (valuator->number <= 1 && valuator->mode == XIModeAbsolute) absolute = true;
        }
    }
    if (info != nullptr) XIFreeDeviceInfo(info);
    gX.absoluteDevices.emplace_back(deviceId, absolute);
    return absolute;
}

}  // namespace

// --- Key codes ---

Key keyFromKeysym(unsigned long keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return static_cast<Key>(static_cast<int>(Key::A) + static_cast<int>(keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z) return static_cast<Key>(static_cast<int>(Key::A) + static_cast<int>(keysym - XK_A));
    if (keysym >= XK_0 && keysym <= XK_9) {
        return static_cast<Key>(static_cast<int>(Key::Num0) + static_cast<int>(keysym - XK_0));
    }
    if (keysym >= XK_F1 && keysym <= XK_F12) {
        return static_cast<Key>(static_cast<int>(Key::F1) + static_cast<int>(keysym - XK_F1));
    }
    switch (keysym) {
        case XK_space: return Key::Space;
        case XK_Return: return Key::Enter;
        case XK_Escape: return Key::Escape;
        case XK_Tab: return Key::Tab;
        case XK_BackSpace: return Key::Backspace;
        case XK_Delete: return Key::Delete;
        case XK_Shift_L:
        case XK_Shift_R: return Key::Shift;
        case XK_Control_L:
        case XK_Control_R: return Key::Ctrl;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R: return Key::Alt;
        case XK_Left: return Key::Left;
        case XK_Right: return Key::Right;
        case XK_Up: return Key::Up;
        case XK_Down: return Key::Down;
        default: return Key::None;
    }
}

namespace {

// The key of an X key event: its unshifted symbol, or for layouts whose digit row gives
// punctuation unshifted (AZERTY), the digit of its shifted level.
Key keyOfEvent(XKeyEvent& event) {
    Key key = keyFromKeysym(XLookupKeysym(&event, 0));
    if (key == Key::None) {
        const KeySym shifted = XLookupKeysym(&event, 1);
        if (shifted >= XK_0 && shifted <= XK_9) key = keyFromKeysym(shifted);
    }
    return key;
}

// The engine's modifier bits of an X event's state (the modifiers held before the event).
unsigned modifiersOfState(unsigned state) {
    unsigned m = 0;
    if ((state & ShiftMask) != 0) m |= kModShift;
    if ((state & ControlMask) != 0) m |= kModCtrl;
    if ((state & Mod1Mask) != 0) m |= kModAlt;
    return m;
}

// --- The shared-memory image ---
// The image a window presents through when the X server offers MIT-SHM: the frame's size in a
// segment the server reads from, filled from a GL framebuffer by read-back and put into the
// window rectangle by rectangle, so that a frame whose hovered menu title changed sends that
// title and nothing else.

// Why the display cannot take shared-memory images, empty when it can: the server offers no
// MIT-SHM, or the display is not on this machine (its name has a host part other than "unix":
// a server elsewhere, or one reached through a forwarded connection, cannot attach our memory).
std::string sharedMemoryProblem(Display* display) {
    const char* text = DisplayString(display);
    const std::string name = text != nullptr ? text : "";
    const size_t colon = name.rfind(':');
    const std::string host = colon == std::string::npos ? std::string() : name.substr(0, colon);
    if (!host.empty() && host != "unix" && host[0] != '/')
        return "the X display \"" + name + "\" is reached through the network";
    if (!XShmQueryExtension(display)) return "the X server has no MIT-SHM";
    return {};
}

// Set by the handler below while an attach is checked.
int gAttachError = 0;

int onAttachError(Display*, XErrorEvent* event) {
    gAttachError = event->error_code;
    return 0;
}

// r inside a width x height image; w or h 0 when nothing is left.
PixelRect clipToImage(const PixelRect& r, int width, int height) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + std::max(r.w, 0), width), y1 = std::min(r.y + std::max(r.h, 0), height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

class SharedMemoryImage {
public:
    SharedMemoryImage() = default;
    SharedMemoryImage(const SharedMemoryImage&) = delete;
    SharedMemoryImage& operator=(const SharedMemoryImage&) = delete;
    ~SharedMemoryImage() { release(false); }

    // Makes a width x height image of the window's visual and attaches it to the server. False,
    // with the reason in *why and nothing kept, when the visual's pixels are not 32-bit (8 bits
    // each of red, green and blue) or the segment cannot be made or attached.
    [[nodiscard]] bool create(Display* display, ::Window window, Visual* visual, int depth, int width, int height, std::string* why);
    // Detaches the image from the server (when `serverAlive`: a lost connection has no server
    // to tell) and frees the segment.
    void release(bool serverAlive);
    bool valid() const { return mImage != nullptr; }
    int width() const { return mImage != nullptr ? mImage->width : 0; }
    int height() const { return mImage != nullptr ? mImage->height : 0; }

    // Copies rectangle r (top-left origin, clipped to the image) of the colour buffer of GL
    // framebuffer `framebuffer`, whose rows are GL's (the first at the bottom), into the
    // image. Waits first, when puts were sent, until the server has taken them.
    void read(unsigned framebuffer, const PixelRect& r);
    // Puts rectangle r of the image (clipped to it) into the window at the same place.
    void put(const PixelRect& r);
    // Sends the puts made since the last flush.
    void flush() {
        if (mImage != nullptr && !gConnectionLost) XFlush(mDisplay);
    }

private:
    Display* mDisplay = nullptr;
    ::Window mWindow = 0;
    GC mGc = nullptr;
    XImage* mImage = nullptr;  // null: no image
    XShmSegmentInfo mSegment{};
    bool mAttached = false;
    bool mOpaque = false;        // the visual has alpha: every pixel is written opaque
    bool mPending = false;       // puts were sent that the server may not have taken yet
    std::vector<uint8_t> mRows;  // one read-back, in GL's row order, before it is turned over
};

bool SharedMemoryImage::create(Display* display, ::Window window, Visual* visual, int depth, int width, int height,
                               std::string* why) {
    release(!gConnectionLost);
    const auto fail = [&](std::string reason) {
        if (why != nullptr) *why = std::move(reason);
        release(!gConnectionLost);
        return false;
    };
    if (width <= 0 || height <= 0) return fail("the window has no pixels");
    mDisplay = display;
    mWindow = window;
    mImage = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &mSegment,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (mImage == nullptr) return fail("the X server made no shared-memory image");
    // GL reads BGRA bytes: in memory they are the 32-bit pixels 0xAARRGGBB of a little-endian
    // image with 8-bit red, green and blue.
    if (mImage->bits_per_pixel != 32 || mImage->byte_order != LSBFirst || mImage->red_mask != 0xFF0000ul ||
        mImage->green_mask != 0xFF00ul || mImage->blue_mask != 0xFFul) {
        return fail("the window's pixels are not 32-bit BGRX");
    }
    mOpaque = depth == 32;
    const size_t bytes = static_cast<size_t>(mImage->bytes_per_line) * static_cast<size_t>(height);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return fail("no shared memory segment of " + std::to_string(bytes) + " bytes");
    mSegment.shmid = id;
    mSegment.shmaddr = static_cast<char*>(shmat(id, nullptr, 0));
    if (mSegment.shmaddr == reinterpret_cast<char*>(-1)) {
        mSegment.shmaddr = nullptr;
        shmctl(id, IPC_RMID, nullptr);
        return fail("the shared memory segment could not be mapped");
    }
    mImage->data = mSegment.shmaddr;
    mSegment.readOnly = kXFalse;
    // The server finds out whether it can reach the segment only as it handles the request:
    // the answer comes back as an error, caught here.
    gAttachError = 0;
    XErrorHandler previous = XSetErrorHandler(onAttachError);
    const bool sent = XShmAttach(display, &mSegment) != 0;
    XSync(display, kXFalse);
    XSetErrorHandler(previous);
    // Marked for removal now: it goes once both sides let go, also when this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (!sent || gAttachError != 0 || gConnectionLost) return fail("the X server could not attach the shared memory");
    mAttached = true;
    mGc = XCreateGC(display, window, 0, nullptr);
    if (mGc == nullptr) return fail("no graphics context for the window");
    return true;
}

void SharedMemoryImage::release(bool serverAlive) {
    if (mAttached && serverAlive) {
        XShmDetach(mDisplay, &mSegment);
        XSync(mDisplay, kXFalse);
    }
    mAttached = false;
    if (mGc != nullptr && serverAlive && !gConnectionLost) XFreeGC(mDisplay, mGc);
    mGc = nullptr;
    if (mImage != nullptr) {
        mImage->data = nullptr;  // the segment's: not Xlib's to free
        XDestroyImage(mImage);
        mImage = nullptr;
    }
    if (mSegment.shmaddr != nullptr) shmdt(mSegment.shmaddr);
    mSegment = {};
    mPending = false;
}

void SharedMemoryImage::read(unsigned framebuffer, const PixelRect& rect) {
    if (mImage == nullptr) return;
    const int height = mImage->height;
    const PixelRect r = clipToImage(rect, mImage->width, height);
    if (r.w == 0 || r.h == 0) return;
    if (mPending) {
        XSync(mDisplay, kXFalse);  // the server has read the image for the puts before
        mPending = false;
        if (gConnectionLost) return;
    }
    const size_t row = static_cast<size_t>(r.w) * 4;
    mRows.resize(row * static_cast<size_t>(r.h));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(r.x, height - r.y - r.h, r.w, r.h, GL_BGRA, GL_UNSIGNED_BYTE, mRows.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL's first row is the rectangle's bottom one.
    for (int i = 0; i < r.h; ++i) {
        const uint8_t* from = mRows.data() + static_cast<size_t>(r.h - 1 - i) * row;
        char* to = mImage->data + static_cast<size_t>(r.y + i) * static_cast<size_t>(mImage->bytes_per_line) +
                   static_cast<size_t>(r.x) * 4;
        std::memcpy(to, from, row);
        if (mOpaque) {
            // A visual with alpha would let the interface's blended alpha show through.
            for (int x = 0; x < r.w; ++x) to[x * 4 + 3] = static_cast<char>(0xFF);
        }
    }
}

void SharedMemoryImage::put(const PixelRect& rect) {
    if (mImage == nullptr || gConnectionLost) return;
    const PixelRect r = clipToImage(rect, mImage->width, mImage->height);
    if (r.w == 0 || r.h == 0) return;
    XShmPutImage(mDisplay, mWindow, mGc, mImage, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                 static_cast<unsigned>(r.h), kXFalse);
    mPending = true;
}

// --- The window class ---

// The events a window asks for (the input method may add some).
constexpr long kWindowEvents = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                               StructureNotifyMask | FocusChangeMask | ExposureMask;

class X11Window final : public Window {
public:
    ~X11Window() override { destroy(); }

    [[nodiscard]] bool init(const WindowDesc& desc);

    bool pollEvents() override;
    bool waitEvents(double seconds) override;
    bool focused() const override { return mFocused && mWindow != 0 && !gConnectionLost; }
    void swapBuffers() override {
        // Nothing to present to once the window or the server is gone.
        if (mSurface != EGL_NO_SURFACE && mWindow != 0 && connectionAlive()) eglSwapBuffers(mEglDisplay, mSurface);
    }
    void present(unsigned framebuffer, int width, int height, const std::vector<PixelRect>& changed) override;
    PresentPath presentPath() const override { return mPresent; }
    // Switches between the shared-memory and the EGL present (test hook): false when shared
    // memory was asked for and the display cannot have it.
    [[nodiscard]] bool choosePresentPath(PresentPath path);
    int width() const override { return mWidth; }
    int height() const override { return mHeight; }
    bool headless() const override { return false; }
    void setTitle(const std::string& title) override;
    void setMouseCaptured(bool on) override;
    bool displayLost() override {
        // Says so once, as Xlib's handler would.
        if (!gConnectionLost && gX.display != nullptr && socketHungUp(gX.display)) onXConnectionError(gX.display);
        return gConnectionLost;
    }

    Display* display() const { return gX.display; }
    ::Window handle() const { return mWindow; }

private:
    void destroy();
    void handleEvent(XEvent& event);
    void handleKeyPress(XKeyEvent& event);
    void handleKeyRelease(XKeyEvent& event);
    void handleRawMotion(XGenericEventCookie& cookie);
    void grabPointer();
    void ungrabPointer();
    void selectRawMotion(bool on);
    void waitUntilMapped();
    // Presents through the shared-memory image; false (after saying why, once) when it cannot
    // be made, and the window presents through EGL from then on.
    [[nodiscard]] bool presentShared(unsigned framebuffer, int width, int height, const std::vector<PixelRect>& changed);
    // An Expose event: the part of the window the server lost is put again from the image.
    void repaint(const XExposeEvent& event);
    // The guarded X steps of init (see guardedX): no C++ object in their frames.
    struct XWindowRequest {
        X11Window* window;
        VisualID visual;
        const std::string* title;
        int depth;  // out: the visual's depth, 0 when there is no such visual
    };
    static void createXWindow(void* request);
    static void describeXWindow(void* request);
    static void mapXWindow(void* window);
    static void chooseSharedMemory(void* window);

    ::Window mWindow = 0;     // 0 once another client destroyed it
    Colormap mColormap = 0;
    Cursor mBlankCursor = 0;
    XIC mInputContext = nullptr;
    EGLDisplay mEglDisplay = EGL_NO_DISPLAY;
    EGLSurface mSurface = EGL_NO_SURFACE;
    EGLContext mContext = EGL_NO_CONTEXT;
    Visual* mVisual = nullptr;  // the window's visual (the EGL config's) and its depth
    int mDepth = 0;
    PresentPath mPresent = PresentPath::EglSurface;  // how present() shows frames
    SharedMemoryImage mShared;                        // the SharedMemory path's image, made by
                                                      // the first present of each frame size
    int mWidth = 0;   // client size, pixels
    int mHeight = 0;
    bool mQuit = false;       // close requested; permanent
    bool mCaptured = false;   // setMouseCaptured(true) in effect
    bool mFocused = true;     // false between FocusOut and FocusIn: grab and raw motion suspended
    bool mGrabbed = false;    // pointer grab (confinement) currently held
    bool mRawSelected = false;
    Vec2 mCapturePos;                 // last cursor position while captured (warp fallback)
    Vec2 mReleasePos;                 // where the cursor was when the capture began
    std::bitset<256> mKeycodeDown;    // X key codes held: a press of a held key is a repeat
};

bool X11Window::init(const WindowDesc& desc) {
    mWidth = std::max(1, desc.width);
    mHeight = std::max(1, desc.height);
    if (!openSharedDisplay()) return false;
    Display* dpy = gX.display;
    std::string failure;

    // Each EGL call below talks to the server: checked for right before, and a failure is
    // told apart from a loss right after.
    if (serverGoneBeforeEgl(dpy)) return false;
    mEglDisplay = initEglDisplay(EGL_PLATFORM_X11_KHR, dpy, &failure);
    if (mEglDisplay == EGL_NO_DISPLAY) return eglStepFailed(dpy, depthFailure(dpy, failure));
    EGLConfig config = nullptr;
    if (!chooseEglConfig(mEglDisplay, EGL_WINDOW_BIT, &config, &failure))
        return eglStepFailed(dpy, depthFailure(dpy, failure));

    // The window takes the config's visual so that the EGL surface fits it.
    EGLint visualId = 0;
    eglGetConfigAttrib(mEglDisplay, config, EGL_NATIVE_VISUAL_ID, &visualId);
    XWindowRequest request{this, static_cast<VisualID>(visualId), &desc.title, 0};
    gLastXError = 0;
    guardedX(createXWindow, &request);
    if (connectionLostOrHungUp(dpy)) {
        mWindow = 0;  // nothing on the server to destroy
        mColormap = 0;
        return false;
    }
    if (request.depth == 0) {
        log(LogLevel::Error, "No suitable EGL framebuffer configuration");
        return false;
    }
    const int depth = request.depth;
    if (mWindow == 0 || gLastXError != 0) {
        log(LogLevel::Error, "Could not create a window (error %lu)", static_cast<unsigned long>(gLastXError));
        if (gLastXError != 0) mWindow = 0;  // the id names no window
        return false;
    }
    guardedX(describeXWindow, &request);

    if (serverGoneBeforeEgl(dpy)) return false;
    gSurfaceInMaking = {static_cast<uint32_t>(mWindow), static_cast<uint8_t>(depth), static_cast<uint16_t>(mWidth),
                        static_cast<uint16_t>(mHeight), false};
    mSurface = eglCreatePlatformWindowSurface(mEglDisplay, config, &mWindow, nullptr);
    const EGLint surfaceError = eglGetError();
    const bool stoodIn = gSurfaceInMaking.stoodIn;
    gSurfaceInMaking = {};
    const bool lost = connectionLostOrHungUp(dpy);  // says so when it is
    if (stoodIn || lost) {
        // The driver made the surface on a stand-in geometry (or not at all): the server did
        // not answer. Its further requests already failed; only the loss is left to tell.
        destroyEglObjects(mEglDisplay, mSurface, EGL_NO_CONTEXT);
        mSurface = EGL_NO_SURFACE;
        if (!lost)
            log(LogLevel::Error, "Could not create a window (the X server gave no geometry for it while its surface "
                                 "was made)");
        return false;
    }
    if (mSurface == EGL_NO_SURFACE) {
        log(LogLevel::Error, "Could not create the window's EGL surface (%s)", eglErrorName(surfaceError));
        return false;
    }
    if (serverGoneBeforeEgl(dpy)) return false;
    mContext = createEglContext(mEglDisplay, config, &failure);
    if (mContext == EGL_NO_CONTEXT) return eglStepFailed(dpy, failure);
    if (serverGoneBeforeEgl(dpy)) return false;
    if (!makeCurrentAndLoadGl(mEglDisplay, mSurface, mContext, &failure)) return eglStepFailed(dpy, failure);
    if (serverGoneBeforeEgl(dpy)) return false;
    if (eglSwapInterval(mEglDisplay, desc.vsync ? 1 : 0) != EGL_TRUE) {
        // Not fatal: the window runs at whatever rate the driver keeps.
        if (connectionLostOrHungUp(dpy)) return false;
        log(LogLevel::Warn, "Window: the swap interval could not be set (%s)", eglErrorName(eglGetError()));
    }
    if (gBeforeFirstMapHook != nullptr) gBeforeFirstMapHook(dpy, mWindow);

    // The first Xlib request since the EGL set-up.
    if (connectionLostOrHungUp(dpy)) return false;
    guardedX(mapXWindow, this);
    if (connectionLost()) return false;
    if (desc.present == PresentPath::Auto) guardedX(chooseSharedMemory, this);
    if (mPresent == PresentPath::EglSurface && desc.present == PresentPath::EglSurface)
        log(LogLevel::Info, "Window: presenting through the EGL surface (as asked)");
    return !connectionLost();
}

void X11Window::chooseSharedMemory(void* window) {
    X11Window& w = *static_cast<X11Window*>(window);
    const std::string problem = sharedMemoryProblem(gX.display);
    if (problem.empty()) {
        w.mPresent = PresentPath::SharedMemory;
        log(LogLevel::Info, "Window: presenting through shared memory (MIT-SHM)");
    } else {
        log(LogLevel::Info, "Window: presenting through the EGL surface (%s)", problem.c_str());
    }
}

void X11Window::createXWindow(void* data) {
    auto& request = *static_cast<XWindowRequest*>(data);
    X11Window& w = *request.window;
    Display* dpy = gX.display;
    XVisualInfo pattern{};
    pattern.visualid = request.visual;
    int visualCount = 0;
    XVisualInfo* visual = XGetVisualInfo(dpy, VisualIDMask, &pattern, &visualCount);
    if (visual == nullptr || visualCount == 0) {
        if (visual != nullptr) XFree(visual);
        return;
    }
    request.depth = visual->depth;
    w.mVisual = visual->visual;
    w.mDepth = visual->depth;
    const ::Window root = RootWindow(dpy, visual->screen);
    w.mColormap = XCreateColormap(dpy, root, visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = w.mColormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = kXNone;  // no erase: the renderer covers every pixel
    attributes.event_mask = kWindowEvents;
    w.mWindow = XCreateWindow(dpy, root, 0, 0, static_cast<unsigned>(w.mWidth), static_cast<unsigned>(w.mHeight), 0,
                              visual->depth, InputOutput, visual->visual,
                              CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    XFree(visual);
    XSync(dpy, kXFalse);
}

void X11Window::describeXWindow(void* data) {
    auto& request = *static_cast<XWindowRequest*>(data);
    X11Window& w = *request.window;
    Display* dpy = gX.display;
    // The window manager's view: client size, class, the close button as a message.
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        hints->flags = PSize;
        hints->width = w.mWidth;
        hints->height = w.mHeight;
        XSetWMNormalHints(dpy, w.mWindow, hints);
        XFree(hints);
    }
    XClassHint* classHint = XAllocClassHint();
    if (classHint != nullptr) {
        char className[] = "VelkoEngineWindow";
        classHint->res_name = className;
        classHint->res_class = className;
        XSetClassHint(dpy, w.mWindow, classHint);
        XFree(classHint);
    }
    Atom protocols[] = {gX.wmDeleteWindow};
    XSetWMProtocols(dpy, w.mWindow, protocols, 1);
    w.setTitle(*request.title);

    // A fully transparent 8x8 cursor, shown while the mouse is captured.
    const char empty[8] = {};
    Pixmap bitmap = XCreateBitmapFromData(dpy, w.mWindow, empty, 8, 8);
    XColor black{};
    w.mBlankCursor = XCreatePixmapCursor(dpy, bitmap, bitmap, &black, &black, 0, 0);
    XFreePixmap(dpy, bitmap);

    // Typed text through the input method (dead keys and compose included).
    if (gX.inputMethod != nullptr) {
        w.mInputContext = XCreateIC(gX.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                    w.mWindow, XNFocusWindow, w.mWindow, nullptr);
        if (w.mInputContext != nullptr) {
            long filterMask = 0;
            XGetICValues(w.mInputContext, XNFilterEvents, &filterMask, nullptr);
            XSelectInput(dpy, w.mWindow, kWindowEvents | filterMask);
            XSetICFocus(w.mInputContext);
        }
    }
}

void X11Window::mapXWindow(void* window) {
    X11Window& w = *static_cast<X11Window*>(window);
    XMapRaised(gX.display, w.mWindow);
    w.waitUntilMapped();
    // A window mapped under the pointer hears of it only when it moves: where it rests is
    // asked once, so that what lies under it shows hovered from the first frame.
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = -1, y = -1;
    unsigned mask = 0;
    if (!gConnectionLost && XQueryPointer(gX.display, w.mWindow, &root, &child, &rootX, &rootY, &x, &y, &mask) &&
        x >= 0 && y >= 0 && x < w.mWidth && y < w.mHeight) {
        applyMouseMove(w.input, {static_cast<float>(x), static_cast<float>(y)}, false);
    }
}

// Waits (at most about a second) for the window to be mapped, then asks for the keyboard
// focus, as a newly started program's window is in front.
void X11Window::waitUntilMapped() {
    Display* dpy = gX.display;
    XEvent event;
    for (int i = 0; i < 200 && !gConnectionLost; ++i) {
        XSync(dpy, kXFalse);
        if (gConnectionLost) return;
        if (XCheckTypedWindowEvent(dpy, mWindow, MapNotify, &event)) {
            gLastXError = 0;
            XSetInputFocus(dpy, mWindow, RevertToParent, CurrentTime);
            XSync(dpy, kXFalse);
            return;
        }
        struct timespec pause = {0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
}

void X11Window::destroy() {
    Display* dpy = gX.display;
    mShared.release(connectionAlive());
    destroyEglObjects(mEglDisplay, mSurface, mContext);
    mSurface = EGL_NO_SURFACE;
    mContext = EGL_NO_CONTEXT;
    if (!connectionAlive()) {
        // The server and everything it held are gone (or there was never a display); a request
        // on the dead display could crash inside Xlib.
        mInputContext = nullptr;
        mBlankCursor = 0;
        mWindow = 0;
        mColormap = 0;
        return;
    }
    if (mCaptured && mWindow != 0) {
        mCaptured = false;
        selectRawMotion(false);
        ungrabPointer();
        XUndefineCursor(dpy, mWindow);
    }
    if (mInputContext != nullptr) XDestroyIC(mInputContext);
    mInputContext = nullptr;
    if (mBlankCursor != 0) XFreeCursor(dpy, mBlankCursor);
    mBlankCursor = 0;
    if (mWindow != 0) XDestroyWindow(dpy, mWindow);
    mWindow = 0;
    if (mColormap != 0) XFreeColormap(dpy, mColormap);
    mColormap = 0;
    if (dpy != nullptr) XSync(dpy, kXFalse);
}

void X11Window::setTitle(const std::string& title) {
    if (mWindow == 0 || !connectionAlive()) return;
    Display* dpy = gX.display;
    // WM_NAME in the locale's encoding for old window managers, _NET_WM_NAME as UTF-8.
    XTextProperty text{};
    char* list[] = {const_cast<char*>(title.c_str())};
    if (Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &text) >= 0 /* Success or partial */) {
        XSetWMName(dpy, mWindow, &text);
        XSetWMIconName(dpy, mWindow, &text);
        XFree(text.value);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    XChangeProperty(dpy, mWindow, gX.netWmName, gX.utf8String, 8, PropModeReplace, bytes, static_cast<int>(title.size()));
    XChangeProperty(dpy, mWindow, gX.netWmIconName, gX.utf8String, 8, PropModeReplace, bytes,
                    static_cast<int>(title.size()));
    XFlush(dpy);
}

// --- The event loop ---

bool X11Window::pollEvents() {
    input.beginFrame();
    Display* dpy = gX.display;
    // The socket back from EGL before any event is handled: handling one may make a request
    // (a repaint, a grab, the input method's focus).
    if (connectionAlive()) {
        while (!gConnectionLost && XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (XFilterEvent(&event, kXNone)) continue;  // taken by the input method (compose)
            handleEvent(event);
        }
    }
    if (mCaptured && mFocused && mWindow != 0 && !mQuit && connectionAlive()) {
        // Back to the centre, so that the cursor never reaches the confinement's edge.
        const int cx = mWidth / 2, cy = mHeight / 2;
        XWarpPointer(dpy, kXNone, mWindow, 0, 0, 0, 0, cx, cy);
        XFlush(dpy);
        mCapturePos = {static_cast<float>(cx), static_cast<float>(cy)};
    }
    if (gConnectionLost) mQuit = true;
    return !mQuit;
}

bool X11Window::waitEvents(double seconds) {
    Display* dpy = gX.display;
    if (gConnectionLost || mQuit) return true;
    // XPending sends what is buffered and reads what the socket holds: events already read
    // into the queue are seen here, not left behind while the socket stays quiet.
    if (XPending(dpy) > 0 || gConnectionLost) return true;
    if (!(seconds > 0.0)) return false;
    const double ms = std::ceil(std::min(seconds, 3600.0) * 1000.0);
    pollfd server{ConnectionNumber(dpy), POLLIN, 0};
    // An interrupted wait just ends early. What arrived may be no event of ours (a reply, or
    // an event Xlib keeps for an extension): only XPending tells.
    if (::poll(&server, 1, static_cast<int>(ms)) <= 0) return false;
    return XPending(dpy) > 0 || gConnectionLost;
}

void X11Window::handleEvent(XEvent& event) {
    if (event.type == GenericEvent) {
        if (event.xcookie.extension == gX.xiOpcode && XGetEventData(gX.display, &event.xcookie)) {
            handleRawMotion(event.xcookie);
            XFreeEventData(gX.display, &event.xcookie);
        }
        return;
    }
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);  // keep the key lookups on the current layout
        return;
    }
    if (event.xany.window != mWindow) return;  // another window of the process

    switch (event.type) {
        case KeyPress: handleKeyPress(event.xkey); break;
        case KeyRelease: handleKeyRelease(event.xkey); break;
        case ButtonPress: {
            const unsigned b = event.xbutton.button;
            // The server's time of the press (milliseconds), so that a double-click is measured
            // between the presses themselves, not between the frames that see them.
            const double time = static_cast<double>(event.xbutton.time) / 1000.0;
            // The modifiers and the place of the press itself: Alt+click let go before the
            // frame that reads it is still an Alt+click.
            const Vec2 at{static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y)};
            const int button = b == 1 ? 0 : b == 2 ? 1 : 2;  // X: 2 middle, 3 right
            if (b >= 1 && b <= 3) input.pressButton(button, time, modifiersOfState(event.xbutton.state), at);
            if (b == 4) input.wheel += 1.0f;
            if (b == 5) input.wheel -= 1.0f;
            // The server's implicit grab keeps the pointer with us while a button is held.
            break;
        }
        case ButtonRelease: {
            const unsigned b = event.xbutton.button;
            if (b >= 1 && b <= 3) input.releaseButton(b == 1 ? 0 : b == 2 ? 1 : 2);
            break;
        }
        case MotionNotify: {
            const Vec2 position{static_cast<float>(event.xmotion.x), static_cast<float>(event.xmotion.y)};
            if (!mCaptured) {
                applyMouseMove(input, position, true);
            } else {
                // Captured: raw motion feeds mouseDelta. Without XInput2 the motion away from
                // the last warp target stands in for it.
                if (gX.xiOpcode < 0 && mFocused) input.mouseDelta += position - mCapturePos;
                mCapturePos = position;
                applyMouseMove(input, position, false);
            }
            break;
        }
        case Expose: repaint(event.xexpose); break;
        case ConfigureNotify:
            if (event.xconfigure.width > 0 && event.xconfigure.height > 0) {
                mWidth = event.xconfigure.width;
                mHeight = event.xconfigure.height;
                if (mCaptured && mFocused) grabPointer();
            }
            break;
        case FocusIn:
            if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) break;
            mFocused = true;
            if (mInputContext != nullptr && !gConnectionLost) XSetICFocus(mInputContext);
            if (mCaptured) grabPointer();
            break;
        case FocusOut:
            if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) break;
            if (event.xfocus.detail == NotifyInferior) break;
            mFocused = false;
            applyFocusLost(input);
            mKeycodeDown.reset();
            if (mInputContext != nullptr && !gConnectionLost) XUnsetICFocus(mInputContext);
            if (mCaptured) ungrabPointer();  // capture and hidden cursor stay
            break;
        case DestroyNotify:
            // Another client destroyed the window: nothing more will come from it.
            log(LogLevel::Warn, "Window: destroyed by another program; closing");
            selectRawMotion(false);  // the grab went with the window
            mWindow = 0;
            mCaptured = false;
            mGrabbed = false;
            mQuit = true;
            break;
        case ClientMessage:
            if (event.xclient.message_type == gX.wmProtocols && event.xclient.format == 32 &&
                static_cast<Atom>(event.xclient.data.l[0]) == gX.wmDeleteWindow) {
                // The window stays until the program destroys it; a program that answers
                // close requests itself only hears of it.
                if (closeAsks()) {
                    input.closeRequested = true;
                } else {
                    mQuit = true;
                }
            }
            break;
        default: break;
    }
}

void X11Window::handleKeyPress(XKeyEvent& event) {
    const unsigned keycode = event.keycode & 0xFF;
    const bool repeat = mKeycodeDown.test(keycode);
    mKeycodeDown.set(keycode);
    const Key key = keyOfEvent(event);
    // The modifiers as the server saw them at this press: a chord let go before the frame
    // that reads it keeps its Ctrl, and a modifier pressed after the key does not join it.
    if (key != Key::None) input.pressKey(key, modifiersOfState(event.state), repeat);

    if ((event.state & Mod1Mask) != 0) return;  // no text while Alt is held
    const size_t typedFrom = input.text.size();
    char buffer[64];
    KeySym keysym = 0;
    if (mInputContext != nullptr) {
        int status = 0;
        int n = Xutf8LookupString(mInputContext, &event, buffer, sizeof buffer, &keysym, &status);
        if (status == XBufferOverflow) {
            std::vector<char> big(static_cast<std::size_t>(n) + 1);
            n = Xutf8LookupString(mInputContext, &event, big.data(), n, &keysym, &status);
            if (status == XLookupChars || status == XLookupBoth) appendTypedUtf8(input.text, big.data(), static_cast<std::size_t>(n));
        } else if (status == XLookupChars || status == XLookupBoth) {
            appendTypedUtf8(input.text, buffer, static_cast<std::size_t>(n));
        }
    } else {
        // No input method: Latin-1 characters of the key.
        const int n = XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
        for (int i = 0; i < n; ++i) appendTypedCodePoint(input.text, static_cast<unsigned char>(buffer[i]));
    }
    input.noteText(typedFrom);  // after the key's own event: the text it typed
}

void X11Window::handleKeyRelease(XKeyEvent& event) {
    const unsigned keycode = event.keycode & 0xFF;
    // Without detectable auto-repeat the server sends a release and a press of the same
    // time for each repeat: drop the release so the press reads as a repeat.
    if (!gX.detectableRepeat && XEventsQueued(gX.display, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(gX.display, &next);
        if (next.type == KeyPress && next.xkey.window == event.window && next.xkey.keycode == event.keycode &&
            next.xkey.time == event.time) {
            return;
        }
    }
    mKeycodeDown.reset(keycode);
    const Key key = keyOfEvent(event);
    if (key != Key::None) input.releaseKey(key);
}

void X11Window::handleRawMotion(XGenericEventCookie& cookie) {
    if (cookie.evtype != XI_RawMotion || !mCaptured || !mFocused || gConnectionLost) return;
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    if (isAbsoluteDevice(raw->sourceid)) return;
    const double* value = raw->raw_values;
    for (int axis = 0; axis < raw->valuators.mask_len * 8; ++axis) {
        if (!XIMaskIsSet(raw->valuators.mask, axis)) continue;
        if (axis == 0) input.mouseDelta.x += static_cast<float>(*value);
        if (axis == 1) input.mouseDelta.y += static_cast<float>(*value);
        ++value;
    }
}

// --- Presenting ---

void X11Window::present(unsigned framebuffer, int width, int height, const std::vector<PixelRect>& changed) {
    // Nothing to present to once the window or the server is gone. (The EGL path asks again
    // right before its swap.)
    if (mWindow == 0 || !connectionAlive()) return;
    if (mPresent == PresentPath::SharedMemory && presentShared(framebuffer, width, height, changed)) return;
    Window::present(framebuffer, width, height, changed);
}

bool X11Window::presentShared(unsigned framebuffer, int width, int height, const std::vector<PixelRect>& changed) {
    bool whole = false;
    if (!mShared.valid() || mShared.width() != width || mShared.height() != height) {
        // A new image holds nothing yet: the whole frame goes into it.
        std::string why;
        if (!mShared.create(gX.display, mWindow, mVisual, mDepth, width, height, &why)) {
            if (gConnectionLost) return true;  // nothing to present to
            log(LogLevel::Warn, "Window: presenting through the EGL surface (%s)", why.c_str());
            mPresent = PresentPath::EglSurface;
            return false;
        }
        whole = true;
    }
    if (whole) {
        const PixelRect all{0, 0, width, height};
        mShared.read(framebuffer, all);
        mShared.put(all);
    } else {
        for (const PixelRect& r : changed) mShared.read(framebuffer, r);
        for (const PixelRect& r : changed) mShared.put(r);
    }
    mShared.flush();
    return true;
}

void X11Window::repaint(const XExposeEvent& event) {
    // The next frame covers it, or there is no server to show it.
    if (mPresent != PresentPath::SharedMemory || !mShared.valid() || gConnectionLost) return;
    mShared.put({event.x, event.y, event.width, event.height});
    if (event.count == 0) mShared.flush();  // the last of a series
}

bool X11Window::choosePresentPath(PresentPath path) {
    const bool alive = connectionAlive();
    if (path == PresentPath::SharedMemory && (!alive || !sharedMemoryProblem(gX.display).empty())) return false;
    mPresent = path == PresentPath::SharedMemory ? PresentPath::SharedMemory : PresentPath::EglSurface;
    // The image missed the frames presented through EGL meanwhile: made again, whole.
    mShared.release(alive);
    return true;
}

// --- Mouse capture ---

void X11Window::grabPointer() {
    mGrabbed = false;
    if (!connectionAlive()) return;
    // Failures (not viewable, another client's grab) are ignored like a failed clip.
    gLastXError = 0;
    const int result = XGrabPointer(gX.display, mWindow, kXTrue, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                    GrabModeAsync, GrabModeAsync, mWindow, mBlankCursor, CurrentTime);
    mGrabbed = result == GrabSuccess;
    if (!gConnectionLost) XFlush(gX.display);
}

void X11Window::ungrabPointer() {
    if (mGrabbed && connectionAlive()) {
        XUngrabPointer(gX.display, CurrentTime);
        XFlush(gX.display);
    }
    mGrabbed = false;
}

void X11Window::selectRawMotion(bool on) {
    if (gX.xiOpcode < 0 || on == mRawSelected) return;
    mRawSelected = on;
    if (!connectionAlive()) return;
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(mask, XI_RawMotion);
    XIEventMask eventMask{};
    eventMask.deviceid = XIAllMasterDevices;
    eventMask.mask_len = sizeof mask;
    eventMask.mask = mask;
    XISelectEvents(gX.display, DefaultRootWindow(gX.display), &eventMask, 1);
}

void X11Window::setMouseCaptured(bool on) {
    if (mWindow == 0 || on == mCaptured) return;
    mCaptured = on;
    // A lost server has no cursor to hide or show; the state is kept all the same.
    if (!connectionAlive()) return;
    Display* dpy = gX.display;
    if (on) {
        XDefineCursor(dpy, mWindow, mBlankCursor);
        selectRawMotion(true);
        mCapturePos = input.mouse;
        mReleasePos = input.mouse;
        if (mFocused) grabPointer();
    } else {
        selectRawMotion(false);
        ungrabPointer();
        if (!connectionAlive()) return;
        XUndefineCursor(dpy, mWindow);
        // The cursor comes back where it was hidden (the capture kept it at the centre), unless
        // another window has the focus now.
        if (mFocused) {
            XWarpPointer(dpy, kXNone, mWindow, 0, 0, 0, 0, static_cast<int>(mReleasePos.x),
                         static_cast<int>(mReleasePos.y));
            applyMouseMove(input, mReleasePos, false);
        }
    }
    if (!gConnectionLost) XFlush(dpy);
}

}  // namespace

// --- Factory and test hooks ---

std::unique_ptr<Window> createX11Window(const WindowDesc& desc) {
    auto window = std::make_unique<X11Window>();
    if (!window->init(desc)) return nullptr;  // the destructor tears down what was made
    return window;
}

bool xServerLost() { return gConnectionLost; }

bool xDisplayMissing() { return gNoDisplay; }

int xDisplayDepthUnfit() { return gUnfitDepth; }

void setBeforeFirstMapHookForTesting(void (*hook)(void* display, unsigned long window)) {
    gBeforeFirstMapHook = hook;
}

bool setPresentPathForTesting(Window& window, PresentPath path) {
    auto* x = dynamic_cast<X11Window*>(&window);
    return x != nullptr && x->choosePresentPath(path);
}

void* nativeDisplay(const Window& window) {
    const auto* x = dynamic_cast<const X11Window*>(&window);
    return x != nullptr ? x->display() : nullptr;
}

unsigned long nativeWindow(const Window& window) {
    const auto* x = dynamic_cast<const X11Window*>(&window);
    return x != nullptr ? x->handle() : 0;
}

}  // namespace velko
