// velko-editor in a real X11 window, driven by xdotool as a user would: the keyboard
// shortcuts reach it, and the window's close button ends it with status 0. The window lives
// on a private X server, so no other test's window can take the keyboard focus from it.

#include "tests/support/private_x_server.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include "tests/support/xdotool.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include <X11/Xlib.h>

#include "tests/support/window_close.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: under the sanitizers on a loaded machine the editor's start-up takes a while.
constexpr auto kPatience = std::chrono::seconds(240);

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string runCommand(const std::string& cmd) { return velko::test::runProgram(cmd).output; }

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = velko::test::whyNoXdotool(); !why.empty()) {
            if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << why;
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(mServer.start(800, 600)) << "Xvfb did not start";
    }

    // An xdotool command on the private server.
    std::string xdotool(const std::string& args) {
        return runCommand("DISPLAY=" + mServer.display() + " xdotool " + args + " 2>/dev/null");
    }

    void TearDown() override {
        if (mChild > 0) {
            ::kill(mChild, SIGKILL);
            ::waitpid(mChild, nullptr, 0);
        }
    }

    // Starts the editor in its own folder; its output goes to a file there.
    void start(const std::vector<std::string>& args) {
        namespace fs = std::filesystem;
        fs::create_symlink(std::string(VELKO_SOURCE_DIR) + "/content", mDir / "content");
        fs::create_symlink(std::string(VELKO_SOURCE_DIR) + "/docs", mDir / "docs");
        mOutput = mDir / "output.txt";
        const std::string exe = std::string(VELKO_BINARY_DIR) + "/editor/velko-editor";
        mChild = ::fork();
        ASSERT_GE(mChild, 0);
        if (mChild == 0) {
            if (::chdir(mDir.path().c_str()) != 0) ::_exit(126);
            ::setenv("DISPLAY", mServer.display().c_str(), 1);
            const int fd = ::open(mOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
    }

    // Waits until the output holds `part` at least `count` times.
    bool waitForOutput(const std::string& part, size_t count = 1) {
        const auto end = Clock::now() + kPatience;
        while (Clock::now() < end) {
            if (countOf(readAll(mOutput), part) >= count) return true;
            if (::waitpid(mChild, nullptr, WNOHANG) == mChild) {
                mChild = -1;
                return countOf(readAll(mOutput), part) >= count;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The editor's X window, by its title.
    unsigned long findWindow() {
        const auto end = Clock::now() + kPatience;
        while (Clock::now() < end) {
            const std::string ids = xdotool("search --name '^Velko Editor$' | head -n 1");
            if (!ids.empty()) return std::strtoul(ids.c_str(), nullptr, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

    // What the window manager sends when the user clicks the close button.
    void clickCloseButton(unsigned long window) {
        Display* display = XOpenDisplay(mServer.display().c_str());
        ASSERT_NE(display, nullptr);
        velko::test::sendCloseRequest(display, window);
        XSync(display, False);
        XCloseDisplay(display);
    }

    int waitForExit() {
        const auto end = Clock::now() + kPatience;
        while (Clock::now() < end) {
            int status = 0;
            if (::waitpid(mChild, &status, WNOHANG) == mChild) {
                mChild = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -2;
    }

    velko::test::PrivateXServer mServer;
    velko::test::TempDir mDir;
    std::string mOutput;
    pid_t mChild = -1;
};

TEST_F(EditorWindow, ShortcutsWorkAndTheCloseButtonEndsIt) {
    std::ofstream(mDir / "low.script") << "cmd quality low\nwait 100000000\n";
    start({"--size", "640x360", "--select", "Windmill", "--script", "low.script"});
    ASSERT_TRUE(waitForOutput("> quality low")) << readAll(mOutput);
    const unsigned long window = findWindow();
    ASSERT_NE(window, 0u);
    xdotool("windowfocus " + std::to_string(window));

    // Each save is a point where every key sent before it has been handled. The modifier is
    // let go only after the save, so it is held in the frame that sees S.
    const std::string saved = "Saved level levels/Island.vlevel (36 actors)";
    xdotool("keydown ctrl key s");
    ASSERT_TRUE(waitForOutput(saved, 1)) << readAll(mOutput);
    xdotool("keyup ctrl");
    EXPECT_TRUE(std::filesystem::exists(mDir / "levels/Island.vlevel"));

    // Escape clears the selection, so a later Delete deletes nothing.
    xdotool("key Escape");
    xdotool("keydown ctrl key s");
    ASSERT_TRUE(waitForOutput(saved, 2)) << readAll(mOutput);
    xdotool("keyup ctrl");
    xdotool("key Delete");
    xdotool("keydown ctrl key s");
    ASSERT_TRUE(waitForOutput(saved, 3)) << readAll(mOutput);
    xdotool("keyup ctrl");

    clickCloseButton(window);
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
    const std::string output = readAll(mOutput);
    EXPECT_EQ(output.find("Deleted"), std::string::npos) << output;
    EXPECT_NE(output.find("Script: all checks passed"), std::string::npos) << output;
}

}  // namespace
