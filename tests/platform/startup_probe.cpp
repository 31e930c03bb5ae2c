// Start-up failure driver: behaves like a program's start-up (create the window, show the
// start-up error and exit 1 on failure), with the failure forced by its arguments:
//   velko_startup_probe [--headless] [--gl MAJOR.MINOR]
//   velko_startup_probe --print-message   (prints the start-up error text of a clean log)
//   velko_startup_probe --run             (after start-up, runs the frame loop until it ends,
//                                          then destroys the window and says "closed")
//   velko_startup_probe --second-window   (after start-up, waits without a word to Xlib until
//                                          the X server hangs up, then opens a second window)
//   velko_startup_probe --lose-x-before-map  (while the window is made, once its EGL surface and
//                                          context exist: says "made <window id>", waits until
//                                          the X connection hangs up, then presents through EGL,
//                                          which meets the loss before Xlib does)
#include "engine/platform/gl.h"
#include "engine/platform/window.h"
#include "engine/platform/window_internal.h"

#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <cstring>

namespace {

// Returns once the X server has closed the connection on `fd`, without a word to Xlib.
void waitForHangUp(int fd) {
    pollfd server{fd, POLLRDHUP, 0};
    while (::poll(&server, 1, -1) < 0 || (server.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {}
}

void loseTheConnectionBeforeMap(void* display, unsigned long window) {
    std::printf("made %lu\n", window);
    std::fflush(stdout);
    waitForHangUp(XConnectionNumber(static_cast<Display*>(display)));
    eglSwapBuffers(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW));
}

}  // namespace

int main(int argc, char** argv) {
    velko::WindowDesc desc;
    desc.title = "Startup probe";
    desc.width = 64;
    desc.height = 64;
    bool run = false, secondWindow = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print-message") == 0) {
            std::fputs(velko::startupErrorMessage().c_str(), stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--run") == 0) {
            run = true;
        } else if (std::strcmp(argv[i], "--second-window") == 0) {
            secondWindow = true;
        } else if (std::strcmp(argv[i], "--lose-x-before-map") == 0) {
            velko::setBeforeFirstMapHookForTesting(loseTheConnectionBeforeMap);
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
    if (run) {
        while (window->pollEvents()) {
            glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            window->swapBuffers();
        }
        window.reset();
        std::printf("closed\n");
    }
    return 0;
}
