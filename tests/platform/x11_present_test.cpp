// Presenting frames drawn offscreen into a visible window (Window::present): through a
// shared-memory image only the rectangles named as changed reach the window, and the window
// repairs what the server lost from that image; through the EGL surface the whole frame goes.
// Without DISPLAY these tests skip, unless VELKO_REQUIRE_X is set (CI), where they fail.
#include "engine/platform/gl.h"
#include "engine/platform/window.h"
#include "engine/platform/window_internal.h"

#include "tests/support/color_target.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;

class X11Present : public ::testing::Test {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;

    // The window presenting as asked, with a framebuffer of its size to draw frames into.
    void open(velko::PresentPath path) {
        if (std::getenv("DISPLAY") == nullptr) {
            if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but DISPLAY is not";
            GTEST_SKIP() << "no X server (DISPLAY unset)";
        }
        setenv("LP_NUM_THREADS", "2", 0);
        velko::WindowDesc desc;
        desc.title = "Velko present test";
        desc.width = kWidth;
        desc.height = kHeight;
        desc.vsync = false;
        desc.present = path;
        mWindow = velko::Window::create(desc);
        ASSERT_NE(mWindow, nullptr);
        mDisplay = static_cast<Display*>(velko::nativeDisplay(*mWindow));
        mX = velko::nativeWindow(*mWindow);
        mTarget = std::make_unique<velko::test::ColorTarget>(kWidth, kHeight);
        mFramebuffer = mTarget->framebuffer;
    }

    void TearDown() override {
        mTarget.reset();  // while the context lives
        mWindow.reset();
    }

    // Fills the frame with a colour (0..255 channels), and with a second one where given
    // (top-left origin).
    void fill(Rgb color, const velko::PixelRect* part = nullptr, Rgb other = {}) {
        glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        glClearColor(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (part != nullptr) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(part->x, kHeight - part->y - part->h, part->w, part->h);
            glClearColor(other[0] / 255.0f, other[1] / 255.0f, other[2] / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
    }

    void present(const std::vector<velko::PixelRect>& changed) { mWindow->present(mFramebuffer, kWidth, kHeight, changed); }

    // The window as the X server shows it, one colour per pixel, rows from the top.
    std::vector<Rgb> onScreen() {
        XSync(mDisplay, False);
        std::vector<Rgb> pixels;
        XImage* image = XGetImage(mDisplay, mX, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (image == nullptr) return pixels;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                  static_cast<int>(p & 0xFF)});
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    // How many pixels of the window show `color` inside `part`, and how many outside it.
    struct Count {
        int inside = 0, outside = 0;
    };
    Count count(Rgb color, const velko::PixelRect& part) {
        Count c;
        const std::vector<Rgb> pixels = onScreen();
        for (int y = 0; y < kHeight && !pixels.empty(); ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (pixels[static_cast<size_t>(y * kWidth + x)] != color) continue;
                const bool in = x >= part.x && y >= part.y && x < part.x + part.w && y < part.y + part.h;
                (in ? c.inside : c.outside) += 1;
            }
        }
        return c;
    }

    std::unique_ptr<velko::Window> mWindow;
    Display* mDisplay = nullptr;
    ::Window mX = 0;
    std::unique_ptr<velko::test::ColorTarget> mTarget;
    unsigned mFramebuffer = 0;
};

const Rgb kRed{200, 30, 30}, kGreen{30, 200, 60}, kBlue{20, 40, 220};

TEST_F(X11Present, SharedMemorySendsOnlyTheChangedRectanglesAndRepairsExposedParts) {
    open(velko::PresentPath::Auto);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(mWindow->presentPath(), velko::PresentPath::SharedMemory) << "the test X server offers MIT-SHM";
    const velko::PixelRect none{0, 0, 0, 0};

    // The first frame goes whole, whatever it names.
    fill(kRed);
    present({});
    EXPECT_EQ(count(kRed, none).outside, kWidth * kHeight);

    // The whole frame turns green with a blue square, but only the square is named as
    // changed: only the square reaches the window.
    const velko::PixelRect square{10, 20, 30, 15};
    fill(kGreen, &square, kBlue);
    present({square});
    EXPECT_EQ(count(kBlue, square).inside, square.w * square.h);
    EXPECT_EQ(count(kRed, square).outside, kWidth * kHeight - square.w * square.h);
    EXPECT_EQ(count(kGreen, none).outside, 0);

    // Two rectangles, one reaching past the frame (clipped): both arrive, nothing else.
    const velko::PixelRect corner{80, 50, 40, 40}, top{0, 0, 96, 4};
    present({corner, top});
    EXPECT_EQ(count(kGreen, {80, 50, 16, 14}).inside, 16 * 14);
    EXPECT_EQ(count(kGreen, top).inside, 96 * 4);
    EXPECT_EQ(count(kGreen, none).outside, 16 * 14 + 96 * 4);

    // Another client paints over the window, then the server asks for it again (Expose):
    // the next poll puts back the part it names, from the image of the last frame.
    XSync(mDisplay, False);
    mWindow->pollEvents();  // what the server asked for before (the window's first map)
    GC gc = XCreateGC(mDisplay, mX, 0, nullptr);
    XSetForeground(mDisplay, gc, 0x000000);
    XFillRectangle(mDisplay, mX, gc, 0, 0, kWidth, kHeight);
    XFreeGC(mDisplay, gc);
    const velko::PixelRect exposed{8, 16, 40, 30};
    XClearArea(mDisplay, mX, exposed.x, exposed.y, exposed.w, exposed.h, True);
    XSync(mDisplay, False);
    mWindow->pollEvents();
    EXPECT_EQ(count(kBlue, exposed).inside, square.w * square.h);
    EXPECT_EQ(count({0, 0, 0}, exposed).inside, 0) << "the exposed part shows the last frame again";
    EXPECT_EQ(count({0, 0, 0}, exposed).outside, kWidth * kHeight - exposed.w * exposed.h);

    // Nothing named: nothing new is sent.
    fill(kBlue);
    present({});
    EXPECT_EQ(count(kBlue, none).outside, square.w * square.h);
    // A frame of another size (the window was resized) makes a new image: it goes whole.
    const velko::PixelRect smaller{0, 0, 64, 48};
    mWindow->present(mFramebuffer, smaller.w, smaller.h, {});
    EXPECT_EQ(count(kBlue, smaller).inside, smaller.w * smaller.h);
    EXPECT_EQ(count(kBlue, smaller).outside, 0);
}

TEST_F(X11Present, TheEglSurfaceShowsTheWholeFrameWhateverChanged) {
    open(velko::PresentPath::EglSurface);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_EQ(mWindow->presentPath(), velko::PresentPath::EglSurface);
    const velko::PixelRect none{0, 0, 0, 0}, square{10, 20, 30, 15};
    fill(kRed);
    present({});
    EXPECT_EQ(count(kRed, none).outside, kWidth * kHeight);
    fill(kGreen, &square, kBlue);
    present({square});
    EXPECT_EQ(count(kBlue, square).inside, square.w * square.h);
    EXPECT_EQ(count(kGreen, square).outside, kWidth * kHeight - square.w * square.h);

    // Switched to shared memory and back (as a benchmark compares them): each first frame goes
    // whole.
    ASSERT_TRUE(velko::setPresentPathForTesting(*mWindow, velko::PresentPath::SharedMemory));
    fill(kRed);
    present({square});
    EXPECT_EQ(count(kRed, none).outside, kWidth * kHeight);
    ASSERT_TRUE(velko::setPresentPathForTesting(*mWindow, velko::PresentPath::EglSurface));
    fill(kGreen);
    present({});
    EXPECT_EQ(count(kGreen, none).outside, kWidth * kHeight);
}

}  // namespace
