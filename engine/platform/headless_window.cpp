// The headless window: an EGL context on Mesa's surfaceless platform with a pbuffer of the
// requested size as framebuffer 0. No X server is involved; nothing is ever presented.

#include "engine/platform/egl_internal.h"
#include "engine/platform/window_internal.h"
#include "engine/core/log.h"

#include <EGL/eglext.h>

#include <algorithm>

namespace velko {
namespace {

// The EGL handles start at their EGL_NO_ values and init fills them in the order display, surface,
// context. The destructor passes all three on, whichever step init stopped at.
class HeadlessWindow final : public Window {
public:
    ~HeadlessWindow() override { destroyEglObjects(mDisplay, mSurface, mContext); }

    [[nodiscard]] bool init(const WindowDesc& desc) {
        // A size below 1 becomes 1, so a request of 0 x -5 makes a 1 x 1 pbuffer, and width() and
        // height() report that clamped size.
        mWidth = std::max(1, desc.width);
        mHeight = std::max(1, desc.height);
        mDisplay = initEglDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
        if (mDisplay == EGL_NO_DISPLAY) return false;
        EGLConfig config = nullptr;
        if (!chooseEglConfig(mDisplay, EGL_PBUFFER_BIT, &config)) return false;
        const EGLint surfaceAttributes[] = {EGL_WIDTH, mWidth, EGL_HEIGHT, mHeight, EGL_NONE};
        mSurface = eglCreatePbufferSurface(mDisplay, config, surfaceAttributes);
        if (mSurface == EGL_NO_SURFACE) {
            // The error code is read straight after the failed call, since a later EGL call would
            // replace it.
            log(LogLevel::Error, "Could not create a window (error %lu)",
                static_cast<unsigned long>(eglGetError()));
            return false;
        }
        mContext = createEglContext(mDisplay, config);
        if (mContext == EGL_NO_CONTEXT) return false;
        if (!makeCurrentAndLoadGl(mDisplay, mSurface, mContext)) return false;
        // The interval applies to the surface of the current context, so this has to follow
        // makeCurrentAndLoadGl.
        eglSwapInterval(mDisplay, 0);
        return true;
    }

    bool pollEvents() override {
        // No system events arrive here. Synthetic input has to be fed after this call, because the
        // next one wipes the frame's records. The result is true every time, so the caller's loop
        // needs its own way to end.
        input.beginFrame();
        return true;
    }
    // Returns without sleeping, so a loop that relies on this call for its pacing runs at full
    // speed.
    bool waitEvents(double) override { return false; }
    bool focused() const override { return false; }
    void swapBuffers() override {}
    void present(unsigned, int, int, const std::vector<PixelRect>&) override {}
    PresentPath presentPath() const override { return PresentPath::None; }
    int width() const override { return mWidth; }
    int height() const override { return mHeight; }
    bool headless() const override { return true; }
    void setTitle(const std::string&) override {}
    void setMouseCaptured(bool) override {}

private:
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLSurface mSurface = EGL_NO_SURFACE;  // pbuffer: framebuffer 0 for blits and readback
    EGLContext mContext = EGL_NO_CONTEXT;
    int mWidth = 0;
    int mHeight = 0;
};

}  // namespace

std::unique_ptr<Window> createHeadlessWindow(const WindowDesc& desc) {
    auto window = std::make_unique<HeadlessWindow>();
    if (!window->init(desc)) return nullptr;  // the destructor tears down what was made
    return window;
}

}  // namespace velko
