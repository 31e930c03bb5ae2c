#include "engine/platform/window.h"

#include "engine/platform/gl.h"
#include "engine/platform/window_internal.h"
#include "engine/core/log.h"

#include <cstdio>
#include <string>

namespace velko {

std::unique_ptr<Window> Window::create(const WindowDesc& desc) {
    return desc.headless ? createHeadlessWindow(desc) : createX11Window(desc);
}

void Window::present(unsigned framebuffer, int width, int height, const std::vector<PixelRect>&) {
    // The whole frame, whatever changed: the window's EGL surface holds no earlier frame to
    // keep (its back buffer's contents are undefined after a swap). A blit is clipped by the
    // scissor test: off.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    swapBuffers();
}

std::string startupErrorMessage(bool graphics) {
    std::string message;
    for (const LogEntry& entry : logHistory()) {
        if (entry.level == static_cast<int>(LogLevel::Error)) {
            message += entry.text;
            message += '\n';
        }
    }
    if (message.empty()) message = "The program could not start.\n";
    // A display that went away is no driver's fault: the driver hint would send the user the
    // wrong way.
    if (xServerLost()) {
        message += "\nThe X server (the display) went away during start-up; run the program again once the "
                   "display is back.";
    } else if (xDisplayMissing()) {
        message += "\nA window needs an X display: set DISPLAY to a running X server, or run the program with "
                   "--headless to render without a window.";
    } else if (const int depth = xDisplayDepthUnfit(); depth != 0) {
        // No driver is to blame either: the display's colour depth is.
        message += "\nThe X display has a colour depth of " + std::to_string(depth) +
                   " bits; Velko Engine's windows need 24 (or 32). Run the X server at depth 24 (Xvfb: -screen 0 "
                   "1280x720x24), or run the program with --headless to render without a window.";
    } else if (graphics) {
        message +=
            "\nVelko Engine needs a graphics driver with OpenGL 3.3 (any GPU from the last ten years, with "
            "the driver from its maker).";
    }
    return message;
}

// The box of the original design becomes a block on standard error: it never waits for a
// user, so scripted runs and CI cannot hang on it.
void showStartupError(const WindowDesc& desc, bool graphics) {
    if (desc.headless) return;
    const std::string message = startupErrorMessage(graphics);
    std::fprintf(stderr, "%s: %s\n", desc.title.c_str(), message.c_str());
    std::fflush(stderr);
}

}  // namespace velko
