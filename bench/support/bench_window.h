#pragma once
// The benchmarks' OpenGL context: one hidden window per program, made on first use.

#include "engine/platform/window.h"

#include <memory>
#include <string>

namespace velko::bench {

// Null when no headless OpenGL context can be made (the caller skips with an error).
inline Window* headlessWindow(const char* title, int width = 64, int height = 64) {
    static std::unique_ptr<Window> window = [&] {
        WindowDesc desc;
        desc.title = title;
        desc.width = width;
        desc.height = height;
        desc.headless = true;
        desc.vsync = false;
        return Window::create(desc);
    }();
    return window.get();
}

}  // namespace velko::bench
