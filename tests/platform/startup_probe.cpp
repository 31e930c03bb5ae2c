// Start-up failure driver: behaves like a program's start-up (create the window, show the
// start-up error and exit 1 on failure), with the failure forced by its arguments:
//   velko_startup_probe [--headless] [--gl MAJOR.MINOR]
//   velko_startup_probe --print-message   (prints the start-up error text of a clean log)
//   velko_startup_probe --run             (after start-up, runs the frame loop until it ends,
//                                          then destroys the window and says "closed")
//   velko_startup_probe --present         (after start-up, presents one frame drawn offscreen in
//                                          (51, 153, 102) and prints "present <path> <r> <g> <b>":
//                                          how the window presents (auto, egl, shm) and the
//                                          colour the X server then shows at its centre)
//   velko_startup_probe --second-window   (after start-up, waits without a word to Xlib until
//                                          the X server hangs up, then opens a second window)
//   velko_startup_probe --lose-x-before-map  (while the window is made, once its EGL surface and
//                                          context exist: says "made <window id>", waits until
//                                          the X connection hangs up, then presents through EGL,
//                                          which meets the loss before Xlib does)
//   velko_startup_probe --lose-x-in CALL[:N] (the X connection is lost at the N-th (default
//                                          first) call of CALL: inside the graphics driver before
//                                          its xcb request get_geometry or create_gc goes out,
//                                          which it makes while it sets up the window's EGL
//                                          surface and makes it current; or right after the
//                                          window layer's query of the XInput extension was
//                                          answered (xinput_query). With VELKO_PROBE_SERVER_PID
//                                          set, that X server is killed there, else the
//                                          connection's socket is shut)
//   velko_startup_probe --lose-x-then CALL (after start-up, presents one frame through the
//                                          window's present path and swaps one through EGL, so that
//                                          the driver's side of the connection last held its
//                                          socket; then kills the X server VELKO_PROBE_SERVER_PID
//                                          names, waits until it is gone without a word to Xlib,
//                                          swaps through EGL past the window (the driver meets the
//                                          loss) and makes the window call CALL: title, capture, present,
//                                          swap, poll or close (destroys the window). Then runs the
//                                          frame loop until it ends, destroys the window and says
//                                          "closed")
//   velko_startup_probe --egl ...          (the window presents through its EGL surface)
#include "engine/platform/gl.h"
#include "engine/platform/window.h"
#include "engine/platform/window_internal.h"

#include "tests/support/color_target.h"

#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// --lose-x-in: the request to lose the connection in, and how many of its calls go first.
std::string gLoseIn;
int gLoseCallsLeft = 0;

// Returns once the X server has closed the connection on `fd`, without a word to Xlib.
void waitForHangUp(int fd) {
    pollfd server{fd, POLLRDHUP, 0};
    while (::poll(&server, 1, -1) < 0 || (server.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {}
}

// Called at the start of each interposed xcb request: at the chosen call, the server dies
// (or the socket is shut) before the request goes out, so the driver meets a connection that
// broke in the middle of its work.
void maybeLoseTheConnection(int fd, const char* call) {
    if (gLoseIn != call || --gLoseCallsLeft != 0) return;
    if (const char* pid = std::getenv("VELKO_PROBE_SERVER_PID")) {
        ::kill(static_cast<pid_t>(std::atol(pid)), SIGKILL);
        waitForHangUp(fd);
    } else {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// The library's own function behind an interposed one.
template <typename Function>
Function realXcb(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void loseTheConnectionBeforeMap(void* display, unsigned long window) {
    std::printf("made %lu\n", window);
    std::fflush(stdout);
    waitForHangUp(XConnectionNumber(static_cast<Display*>(display)));
    eglSwapBuffers(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW));
}

// --present: one frame through Window::present, and what the X server shows of it.
void presentOneFrame(velko::Window& window) {
    const int w = window.width(), h = window.height();
    const velko::test::ColorTarget target(w, h);
    glClearColor(0.2f, 0.6f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    window.present(target.framebuffer, w, h, {{0, 0, w, h}});
    const char* path = window.presentPath() == velko::PresentPath::SharedMemory ? "shm"
                       : window.presentPath() == velko::PresentPath::EglSurface ? "egl"
                                                                                  : "none";
    Display* display = static_cast<Display*>(velko::nativeDisplay(window));
    XSync(display, False);
    unsigned long pixel = 0;
    if (XImage* image = XGetImage(display, velko::nativeWindow(window), w / 2, h / 2, 1, 1, AllPlanes, ZPixmap)) {
        pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
    }
    std::printf("present %s %lu %lu %lu\n", path, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    std::fflush(stdout);
}

// --lose-x-then: one window call on a connection whose loss only the driver's side could know.
void loseTheServerThenCall(velko::Window& window, const std::string& call) {
    const int w = window.width(), h = window.height();
    const velko::test::ColorTarget target(w, h);
    glClearColor(0.2f, 0.6f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    window.present(target.framebuffer, w, h, {{0, 0, w, h}});
    window.swapBuffers();
    if (const char* pid = std::getenv("VELKO_PROBE_SERVER_PID")) ::kill(static_cast<pid_t>(std::atol(pid)), SIGKILL);
    waitForHangUp(XConnectionNumber(static_cast<Display*>(velko::nativeDisplay(window))));
    // The driver meets the loss first, as when the server dies during a frame's swap.
    eglSwapBuffers(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW));
    if (call == "title") {
        window.setTitle("Startup probe after the loss");
    } else if (call == "capture") {
        window.setMouseCaptured(true);
    } else if (call == "present") {
        window.present(target.framebuffer, w, h, {{0, 0, w / 2, h / 2}});
    } else if (call == "swap") {
        window.swapBuffers();
    } else if (call == "poll") {
        (void)window.pollEvents();
    }
}

}  // namespace

// The driver's requests, interposed for --lose-x-in (the probe's symbols come first for the
// libraries it loads).
extern "C" xcb_get_geometry_cookie_t xcb_get_geometry(xcb_connection_t* c, xcb_drawable_t drawable) {
    static const auto real = realXcb<xcb_get_geometry_cookie_t (*)(xcb_connection_t*, xcb_drawable_t)>("xcb_get_geometry");
    maybeLoseTheConnection(xcb_get_file_descriptor(c), "get_geometry");
    return real(c, drawable);
}

extern "C" xcb_void_cookie_t xcb_create_gc(xcb_connection_t* c, xcb_gcontext_t gc, xcb_drawable_t drawable,
                                           uint32_t mask, const void* values) {
    static const auto real =
        realXcb<xcb_void_cookie_t (*)(xcb_connection_t*, xcb_gcontext_t, xcb_drawable_t, uint32_t, const void*)>(
            "xcb_create_gc");
    maybeLoseTheConnection(xcb_get_file_descriptor(c), "create_gc");
    return real(c, gc, drawable, mask, values);
}

extern "C" int XQueryExtension(Display* display, const char* name, int* opcode, int* event, int* error) {
    static const auto real = realXcb<int (*)(Display*, const char*, int*, int*, int*)>("XQueryExtension");
    const int found = real(display, name, opcode, event, error);
    if (std::strcmp(name, "XInputExtension") == 0) maybeLoseTheConnection(XConnectionNumber(display), "xinput_query");
    return found;
}

int main(int argc, char** argv) {
    velko::WindowDesc desc;
    desc.title = "Startup probe";
    desc.width = 64;
    desc.height = 64;
    bool run = false, secondWindow = false, present = false;
    std::string callAfterLoss;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print-message") == 0) {
            std::fputs(velko::startupErrorMessage().c_str(), stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--run") == 0) {
            run = true;
        } else if (std::strcmp(argv[i], "--present") == 0) {
            present = true;
        } else if (std::strcmp(argv[i], "--lose-x-then") == 0 && i + 1 < argc) {
            callAfterLoss = argv[++i];
            run = true;
        } else if (std::strcmp(argv[i], "--second-window") == 0) {
            secondWindow = true;
        } else if (std::strcmp(argv[i], "--lose-x-before-map") == 0) {
            velko::setBeforeFirstMapHookForTesting(loseTheConnectionBeforeMap);
        } else if (std::strcmp(argv[i], "--lose-x-in") == 0 && i + 1 < argc) {
            gLoseIn = argv[++i];
            gLoseCallsLeft = 1;
            if (const size_t colon = gLoseIn.find(':'); colon != std::string::npos) {
                gLoseCallsLeft = std::atoi(gLoseIn.c_str() + colon + 1);
                gLoseIn.resize(colon);
            }
        } else if (std::strcmp(argv[i], "--egl") == 0) {
            desc.present = velko::PresentPath::EglSurface;
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            desc.headless = true;
        } else if (std::strcmp(argv[i], "--gl") == 0 && i + 1 < argc) {
            int major = 0, minor = 0;
            if (std::sscanf(argv[++i], "%d.%d", &major, &minor) == 2) velko::setContextVersionForTesting(major, minor);
        }
    }
    std::unique_ptr<velko::Window> window = velko::Window::create(desc);
    if (!window) {
        velko::showStartupError(desc);
        return 1;
    }
    std::printf("started %dx%d\n", window->width(), window->height());
    std::fflush(stdout);
    if (secondWindow) {
        // Xlib has not seen the loss yet when the second window starts, so every step of its
        // creation meets a connection that broke under it.
        waitForHangUp(XConnectionNumber(static_cast<Display*>(velko::nativeDisplay(*window))));
        std::unique_ptr<velko::Window> second = velko::Window::create(desc);
        std::printf(second ? "second window\n" : "no second window\n");
        return second ? 0 : 1;
    }
    if (present) presentOneFrame(*window);
    if (!callAfterLoss.empty()) {
        loseTheServerThenCall(*window, callAfterLoss);
        if (callAfterLoss == "close") window.reset();
    }
    if (run && window) {
        while (window->pollEvents()) {
            glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            window->swapBuffers();
        }
    }
    if (run) {
        window.reset();
        std::printf("closed\n");
    }
    return 0;
}
