// Start-up failure driver: behaves like a program's start-up (create the window, show the
// start-up error and exit 1 on failure), with the failure forced by its arguments:
//   velko_startup_probe [--headless] [--gl MAJOR.MINOR]
//   velko_startup_probe --print-message   (prints the start-up error text of a clean log)
#include "engine/platform/window.h"
#include "engine/platform/window_internal.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    velko::WindowDesc desc;
    desc.title = "Startup probe";
    desc.width = 64;
    desc.height = 64;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print-message") == 0) {
            std::fputs(velko::startupErrorMessage().c_str(), stdout);
            return 0;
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
    return 0;
}
