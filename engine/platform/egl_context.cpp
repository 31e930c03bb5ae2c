/*
 * Takes a window from a native display to a current OpenGL core context in four steps:
 * initEglDisplay, chooseEglConfig, createEglContext, then makeCurrentAndLoadGl, each needing the
 * result of the one before. A step that fails passes its message through report and returns false
 * or the EGL "none" handle, leaving cleanup to the caller through destroyEglObjects. Process-wide
 * state holds the context version to request, the count of contexts loaded so far and the displays
 * already initialised.
 */
#include "engine/platform/egl_internal.h"

#include "engine/platform/gl.h"
#include "engine/platform/window_internal.h"
#include "engine/core/log.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velko {
namespace {

// Read when createEglContext runs, so a change affects later contexts and leaves existing ones
// alone.
int gContextMajor = 3;
int gContextMinor = 3;
unsigned long long gContextSerial = 0;

// Matches whole names in a space-separated list, since a bare strstr would also accept a prefix.
// Looking for EGL_KHR_create_context, a hit inside EGL_KHR_create_context_no_error is followed by
// '_' and rejected, and the search goes on behind it.
bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[n] == '\0' || p[n] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

// A failure's message: to the caller when it takes it (it may know a better cause), else
// logged as the window layer's one Error entry.
void report(std::string* failure, std::string message) {
    if (failure != nullptr)
        *failure = std::move(message);
    else
        log(LogLevel::Error, "%s", message.c_str());
}

EGLint configAttrib(EGLDisplay display, EGLConfig config, EGLint attribute) {
    // A failed query leaves this 0, which can't pass for the 8 bits the colour tests in
    // chooseEglConfig want.
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

// One display per platform for the whole process, initialised by the first window and
// kept until exit, so a second window reuses it.
struct KnownDisplay {
    EGLenum platform;
    void* native;
    EGLDisplay display;
};
std::vector<KnownDisplay> gKnownDisplays;

}  // namespace

void setContextVersionForTesting(int major, int minor) {
    gContextMajor = major;
    gContextMinor = minor;
}

const char* eglErrorName(EGLint code) {
    switch (code) {
        case EGL_SUCCESS: return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
        default: return "an unknown EGL error";
    }
}

EGLDisplay initEglDisplay(EGLenum platform, void* nativeDisplay, std::string* failure) {
    // Both platform and native pointer must match. Failed attempts are not stored, so the next
    // call tries again.
    for (const KnownDisplay& k : gKnownDisplays) {
        if (k.platform == platform && k.native == nativeDisplay) return k.display;
    }
    EGLDisplay display = eglGetPlatformDisplay(platform, nativeDisplay, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        report(failure, "Could not open libEGL.so.1");
        return EGL_NO_DISPLAY;
    }
    gKnownDisplays.push_back({platform, nativeDisplay, display});
    return display;
}

bool chooseEglConfig(EGLDisplay display, EGLint surfaceType, EGLConfig* config, std::string* failure) {
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, surfaceType,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
        EGL_RED_SIZE, 8,
        EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8,
        EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 24,
        EGL_STENCIL_SIZE, 8,
        EGL_NONE,
    };
    EGLint count = 0;
    // With a null array EGL only reports how many configs match, which sizes the vector for the
    // second call.
    if (eglChooseConfig(display, attributes, nullptr, 0, &count) != EGL_TRUE || count <= 0) {
        report(failure, "No suitable EGL framebuffer configuration");
        return false;
    }
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglChooseConfig(display, attributes, configs.data(), count, &count);
    // EGL sorts deeper colour first; take the first plain RGBA8 without multisampling, as
    // the renderer assumes an 8-bit default framebuffer.
    *config = configs[0];
    // The sizes requested above are minimums, so deeper configs come back too. With 16 bits per
    // channel first, then 8 bits with 4 samples, then 8 bits with 0 samples, the loop takes the
    // third. If none fits exactly, configs[0] stays chosen.
    for (EGLint i = 0; i < count; ++i) {
        EGLConfig c = configs[static_cast<std::size_t>(i)];
        if (configAttrib(display, c, EGL_RED_SIZE) == 8 && configAttrib(display, c, EGL_GREEN_SIZE) == 8 &&
            configAttrib(display, c, EGL_BLUE_SIZE) == 8 && configAttrib(display, c, EGL_ALPHA_SIZE) == 8 &&
            configAttrib(display, c, EGL_SAMPLES) == 0) {
            *config = c;
            break;
        }
    }
    return true;
}

EGLContext createEglContext(EGLDisplay display, EGLConfig config, std::string* failure) {
    // eglCreateContext makes a context for the API bound on the calling thread, and EGL's default
    // is OpenGL ES, so this must come first.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        report(failure, "The graphics driver has no OpenGL support; install the graphics driver from the GPU maker");
        return EGL_NO_CONTEXT;
    }
    // Core profiles need EGL 1.5 or EGL_KHR_create_context.
    const char* version = eglQueryString(display, EGL_VERSION);
    // Compares the digits of a "major.minor" string: "1.5" passes, while "1.4" has '4' at index 2
    // and must offer the extension.
    const bool egl15 = version != nullptr && (version[0] > '1' || (version[0] == '1' && version[2] >= '5'));
    if (!egl15 && !hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_create_context")) {
        report(failure,
               "The graphics driver has no OpenGL 3.3 core profile (EGL_KHR_create_context missing); "
               "update the graphics driver");
        return EGL_NO_CONTEXT;
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, gContextMajor,
        EGL_CONTEXT_MINOR_VERSION, gContextMinor,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE, EGL_TRUE,
        EGL_NONE,
    };
    // No share context is given, so GL objects made in one window's context don't exist in
    // another's.
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        report(failure, "Could not create an OpenGL 3.3 core context; update the graphics driver");
    }
    return context;
}

bool makeCurrentAndLoadGl(EGLDisplay display, EGLSurface surface, EGLContext context, std::string* failure) {
    if (eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
        report(failure, std::string("Could not make the OpenGL 3.3 core context current (") +
                            eglErrorName(eglGetError()) + "); update the graphics driver");
        return false;
    }
    const char* missing = nullptr;
    // Entry points are loaded only once the context is current, as loadGl requires. On failure the
    // context stays current until destroyEglObjects releases it.
    if (!loadGl(getGlProc, &missing)) {
        report(failure, std::string("OpenGL function missing: ") + missing);
        return false;
    }
    // Counted only after the whole table has loaded, so a failed attempt leaves the serial
    // unchanged.
    ++gContextSerial;
    const GLubyte* glVersion = glGetString(GL_VERSION);
    const GLubyte* glRenderer = glGetString(GL_RENDERER);
    log(LogLevel::Info, "OpenGL %s - %s", glVersion ? reinterpret_cast<const char*>(glVersion) : "?",
        glRenderer ? reinterpret_cast<const char*>(glRenderer) : "?");
    return true;
}

unsigned long long glContextSerial() { return gContextSerial; }

void destroyEglObjects(EGLDisplay display, EGLSurface surface, EGLContext context) {
    if (display == EGL_NO_DISPLAY) return;
    if (context != EGL_NO_CONTEXT) {
        // EGL defers destroying a context that is still current, so it is released first. Only the
        // calling thread's current context is checked.
        if (eglGetCurrentContext() == context) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display, context);
    }
    // Comes after the release, because a surface that is still current would also linger. The
    // display stays initialised, as gKnownDisplays hands it to later windows.
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
}

}  // namespace velko
