// Keys typed into a real window by another program (xdotool, through XTEST, as a user's
// keyboard would): Escape, the Ctrl chords and the function keys reach the key arrays, and
// none of them puts a control character into the typed text. The window lives on a private
// X server, so no other test's window can take the keyboard focus from it.

#include "engine/platform/window.h"
#include "engine/platform/window_internal.h"

#include "tests/support/private_x_server.h"
#include "tests/support/xdotool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using velko::Key;

namespace {

int code(Key key) { return static_cast<int>(key); }

class XdotoolKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = velko::test::whyNoXdotool(); !why.empty()) {
            if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << why;
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(mServer.start()) << "Xvfb did not start";
        ::setenv("DISPLAY", mServer.display().c_str(), 1);  // before the process's first window
        velko::WindowDesc desc;
        desc.title = "Velko xdotool test";
        desc.width = 160;
        desc.height = 120;
        desc.vsync = false;
        mWindow = velko::Window::create(desc);
        ASSERT_NE(mWindow, nullptr);
        mWindow->pollEvents();
        xdotool("windowfocus " + std::to_string(velko::nativeWindow(*mWindow)));
    }

    void TearDown() override {
        if (mWindow) xdotool("keyup ctrl keyup shift");
    }

    void xdotool(const std::string& args) {
        const std::string command = "DISPLAY=" + mServer.display() + " xdotool " + args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << args;
    }

    // Polls frames (gathering their input) until `key` went down, at most a few seconds; the
    // events of another client reach our connection a little later.
    bool pollUntilPressed(Key key) {
        gathered = {};
        for (int i = 0; i < 200; ++i) {
            if (!mWindow->pollEvents()) return false;
            const velko::Input& in = mWindow->input;
            for (int k = 0; k < velko::kKeyCount; ++k) {
                gathered.pressed[k] = gathered.pressed[k] || in.pressed[k];
                gathered.down[k] = in.down[k];
            }
            gathered.text += in.text;
            if (gathered.pressed[code(key)]) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    velko::test::PrivateXServer mServer;  // declared first: it outlives the window
    std::unique_ptr<velko::Window> mWindow;
    velko::Input gathered;
};

TEST_F(XdotoolKeys, EscapeChordsAndFunctionKeysArriveWithoutControlText) {
    xdotool("key Escape");
    ASSERT_TRUE(pollUntilPressed(Key::Escape));
    EXPECT_EQ(gathered.text, "");

    // A chord: Ctrl held while S goes down and up.
    xdotool("keydown ctrl key s");
    ASSERT_TRUE(pollUntilPressed(Key::S));
    EXPECT_TRUE(gathered.down[code(Key::Ctrl)]);
    EXPECT_EQ(gathered.text, "") << "Ctrl+S types nothing (not \\x13)";
    xdotool("key z");
    ASSERT_TRUE(pollUntilPressed(Key::Z));
    EXPECT_TRUE(gathered.down[code(Key::Ctrl)]);
    EXPECT_EQ(gathered.text, "");
    xdotool("keyup ctrl");

    const struct {
        const char* name;
        Key key;
    } functionKeys[] = {{"F1", Key::F1}, {"F5", Key::F5}, {"F12", Key::F12}};
    for (const auto& f : functionKeys) {
        xdotool(std::string("key ") + f.name);
        ASSERT_TRUE(pollUntilPressed(f.key)) << f.name;
        EXPECT_EQ(gathered.text, "") << f.name;
    }

    // Shift+F1 (frees the mouse during play): Shift held in the frame of the press.
    xdotool("keydown shift key F1");
    ASSERT_TRUE(pollUntilPressed(Key::F1));
    EXPECT_TRUE(gathered.down[code(Key::Shift)]);
    xdotool("keyup shift");

    // Plain text still arrives.
    xdotool("type --delay 1 ok");
    ASSERT_TRUE(pollUntilPressed(Key::K));
    EXPECT_NE(gathered.text.find('k'), std::string::npos) << gathered.text;
}

}  // namespace
