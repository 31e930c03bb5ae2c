#pragma once
// Folder-private EGL helpers shared by the X11 and the headless window: config choice,
// the 3.3 core context, and the GL set-up once a context is current. Each logs its own
// failure as one Error entry with the window layer's message, or, given `failure`, hands
// the message to the caller instead (the X11 window then tells a lost X server, which the
// driver reports as any other failure, from a driver that cannot do the work).

#include <EGL/egl.h>

#include <string>

namespace velko {

// Chooses an RGBA8, depth 24, stencil 8 OpenGL config usable for `surfaceType`
// (EGL_PBUFFER_BIT or EGL_WINDOW_BIT); prefers exactly 8 bits per channel, no multisampling.
[[nodiscard]] bool chooseEglConfig(EGLDisplay display, EGLint surfaceType, EGLConfig* config, std::string* failure = nullptr);

// Binds the OpenGL API and creates the 3.3 core forward-compatible context (or the version
// set by the test hook). EGL_NO_CONTEXT on failure.
[[nodiscard]] EGLContext createEglContext(EGLDisplay display, EGLConfig config, std::string* failure = nullptr);

// Makes the context current on the surface (EGL_NO_SURFACE is allowed when `surface` is),
// loads the GL entry points and logs the GL version. False on failure.
[[nodiscard]] bool makeCurrentAndLoadGl(EGLDisplay display, EGLSurface surface, EGLContext context,
                          std::string* failure = nullptr);

// Releases the context from the thread and destroys it and the surface (either may be none).
void destroyEglObjects(EGLDisplay display, EGLSurface surface, EGLContext context);

// Initialises an EGL display of the given platform (once per process; kept until exit).
// Logs and returns EGL_NO_DISPLAY when EGL offers no such display.
[[nodiscard]] EGLDisplay initEglDisplay(EGLenum platform, void* nativeDisplay, std::string* failure = nullptr);

// The name of an eglGetError code ("EGL_BAD_ALLOC"), for messages.
const char* eglErrorName(EGLint code);

}  // namespace velko
