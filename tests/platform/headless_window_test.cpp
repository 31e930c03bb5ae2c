#include "engine/platform/gl.h"
#include "engine/platform/window.h"
#include "engine/core/log.h"
#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

class HeadlessWindow : public GlFixture {};

TEST_F(HeadlessWindow, HasTheRequestedSizeAndA33CoreContext) {
    EXPECT_TRUE(window().headless());
    EXPECT_EQ(window().width(), kSize);
    EXPECT_EQ(window().height(), kSize);

    GLint major = 0, minor = 0, profile = 0, flags = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    EXPECT_NE(flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT, 0);

    // Framebuffer 0 is the pbuffer: complete, with depth and stencil.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    // The creation logged the driver line at info level.
    bool logged = false;
    for (const velko::LogEntry& e : velko::logHistory()) {
        if (e.level == static_cast<int>(velko::LogLevel::Info) && e.text.rfind("OpenGL ", 0) == 0 &&
            e.text.find(" - ") != std::string::npos) {
            logged = true;
        }
    }
    EXPECT_TRUE(logged);
}

TEST_F(HeadlessWindow, ClearsAndReadsBackFramebufferZero) {
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glScissor(0, 0, kSize, kSize);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glScissor(0, kSize / 2, kSize, kSize / 2);  // GL's upper half = image rows 0..31
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    GlImage image = readFramebuffer();
    ASSERT_EQ(image.width, kSize);
    ASSERT_EQ(image.height, kSize);
    const std::array<uint8_t, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(image.pixel(5, 0), red);
    EXPECT_EQ(image.pixel(63, 31), red);
    EXPECT_EQ(image.pixel(0, 32), blue);
    EXPECT_EQ(image.pixel(40, 63), blue);
}

TEST_F(HeadlessWindow, PollsWithoutEventsAndNeverPresents) {
    velko::Input& in = window().input;
    in.text.assign(1, 'x');  // not = "x": GCC 12 warns falsely (-Wrestrict) on that
    in.wheel = 2.0f;
    in.pressed[static_cast<int>(velko::Key::A)] = true;
    in.down[static_cast<int>(velko::Key::B)] = true;
    EXPECT_TRUE(window().pollEvents());
    EXPECT_TRUE(in.text.empty());
    EXPECT_EQ(in.wheel, 0.0f);
    EXPECT_FALSE(in.pressed[static_cast<int>(velko::Key::A)]);
    EXPECT_TRUE(in.down[static_cast<int>(velko::Key::B)]);
    in.down[static_cast<int>(velko::Key::B)] = false;

    // Present, title and capture are no-ops; the picture stays readable after a "swap".
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    window().swapBuffers();
    window().setTitle("ignored \xC2\xB7 headless");
    window().setMouseCaptured(true);
    EXPECT_EQ(readFramebuffer().pixel(10, 10), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

// Outside any fixture: these make and destroy their own windows.
TEST(HeadlessWindows, SecondWindowReusesTheDisplayAndSizesAreAtLeastOnePixel) {
    setenv("LP_NUM_THREADS", "2", 0);
    velko::WindowDesc desc;
    desc.headless = true;
    desc.width = 32;
    desc.height = 16;
    std::unique_ptr<velko::Window> first = velko::Window::create(desc);
    ASSERT_NE(first, nullptr);
    desc.width = 0;  // a zero or negative request still gives a usable framebuffer
    desc.height = -5;
    std::unique_ptr<velko::Window> second = velko::Window::create(desc);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width(), 1);
    EXPECT_EQ(second->height(), 1);

    // The second window's context is current and draws.
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GLubyte pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    second.reset();
    first.reset();

    // After both are gone a new one starts cleanly.
    desc.width = 8;
    desc.height = 8;
    std::unique_ptr<velko::Window> third = velko::Window::create(desc);
    ASSERT_NE(third, nullptr);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
