// velko-editor in a real X11 window, driven by xdotool as a user would: the keyboard
// shortcuts reach it, the viewport's camera turns and flies and a click selects, and the
// window's close button ends it with status 0. The window lives on a private X server, so no
// other test's window can take the keyboard focus from it.

#include "engine/core/math.h"

#include "tests/support/private_x_server.h"
#include "tests/support/program_run.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/temp_dir.h"

#include "tests/support/xdotool.h"
#include "tests/editor/viewport_view.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines None, Bool and the like as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/window_close.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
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

// A request of the test's own display connections that fails (a picture read of a window not
// shown yet, or gone) reads as no picture, polled again, instead of Xlib ending the test.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = velko::test::whyNoXdotool(); !why.empty()) {
            if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << why;
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(mServer.start(800, 600)) << "Xvfb did not start";
        XSetErrorHandler(ignoreXError);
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

    // Starts the editor in its own folder; its output goes to a file there. `env`: variables
    // set for it, or unset when their value is empty. Without a --quality of its own it runs
    // at High.
    void start(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
        namespace fs = std::filesystem;
        // A later start in the same folder (a restart) finds the links in place.
        if (!fs::exists(mDir / "content")) fs::create_symlink(std::string(VELKO_SOURCE_DIR) + "/content", mDir / "content");
        if (!fs::exists(mDir / "docs")) fs::create_symlink(std::string(VELKO_SOURCE_DIR) + "/docs", mDir / "docs");
        mOutput = mDir / "output.txt";
        const std::string exe = std::string(VELKO_BINARY_DIR) + "/editor/velko-editor";
        mChild = ::fork();
        ASSERT_GE(mChild, 0);
        if (mChild == 0) {
            if (::chdir(mDir.path().c_str()) != 0) ::_exit(126);
            ::setenv("DISPLAY", mServer.display().c_str(), 1);
            // The editor's preferences live in the test's folder, never the real home's.
            ::setenv("XDG_CONFIG_HOME", (mDir / "config").c_str(), 1);
            for (const auto& [name, value] : env) {
                if (value.empty()) {
                    ::unsetenv(name.c_str());
                } else {
                    ::setenv(name.c_str(), value.c_str(), 1);
                }
            }
            const int fd = ::open(mOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            // A window the test drives plays at High unless it asks otherwise: no measure of
            // the machine at its start, and the same pictures on every machine.
            std::string quality = "--quality", high = "high";
            if (std::find(args.begin(), args.end(), quality) == args.end()) {
                argv.push_back(quality.data());
                argv.push_back(high.data());
            }
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
    }

    // Starts the editor at Low quality (its script sets it, then waits for good) with `args`,
    // and gives its window the keyboard focus; returns the window, 0 when it never showed.
    unsigned long startAtLowQuality(std::vector<std::string> args) {
        std::ofstream(mDir / "low.script") << "cmd quality low\nwait 100000000\n";
        args.insert(args.end(), {"--script", "low.script"});
        start(args);
        if (!waitForOutput("> quality low")) return 0;
        const unsigned long window = findWindow();
        if (window != 0) xdotool("windowfocus " + std::to_string(window));
        return window;
    }

    // A 640 x 360 editor at Low quality facing a red cube (named Cube) from (0, 2, -40), in
    // the middle of the viewport (x 0..257, y 74..332), with nothing selected: the cube is lit
    // by its own glow so that no light or shadow hides it, and there is no fog, which would
    // tint it at that distance. Returns the window, as startAtLowQuality.
    // `camera`: other --camera words (position, yaw, pitch) and more options after them.
    unsigned long startFacingRedCube(std::vector<std::string> camera = {"0", "2", "-40", "0", "0"}) {
        writeRedLevel();
        std::vector<std::string> args{"--size", "640x360", "--level", "red", "--camera"};
        args.insert(args.end(), camera.begin(), camera.end());
        return startAtLowQuality(args);
    }
    void writeRedLevel() {
        std::filesystem::create_directories(mDir / "levels");
        std::ofstream(mDir / "levels/red.vlevel") << "velko-level 1\n"
                                                    "environment fog 0 0.05\n"
                                                    "entity Cube\n"
                                                    "  transform 0 2 0  0 0 0 1  4 4 4\n"
                                                    "  mesh Cube  color 1 0 0  emissive 3 0 0\n"
                                                    "end\n";
    }
    // The ten numbers of the first actor's transform line in a level file (position,
    // rotation, scale); empty when there is none.
    std::vector<float> transformIn(const std::string& path) {
        const std::string text = readAll(path);
        const size_t at = text.find("transform ");
        std::vector<float> values;
        if (at == std::string::npos) return values;
        std::istringstream line(text.substr(at + 10, text.find('\n', at) - at - 10));
        float v = 0.0f;
        while (line >> v) values.push_back(v);
        return values;
    }

    // Waits until the output holds `part` at least `count` times.
    bool waitForOutput(const std::string& part, size_t count = 1, Clock::duration patience = kPatience) {
        const auto end = Clock::now() + patience;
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

    // Where the pointer is, in the window's pixels.
    bool pointerAt(unsigned long window, int x, int y) {
        Display* display = XOpenDisplay(mServer.display().c_str());
        if (display == nullptr) return false;
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = -1, wy = -1;
        unsigned mask = 0;
        XQueryPointer(display, window, &root, &child, &rx, &ry, &wx, &wy, &mask);
        XCloseDisplay(display);
        return wx == x && wy == y;
    }
    bool waitForPointer(unsigned long window, int x, int y) {
        const auto end = Clock::now() + kPatience;
        while (Clock::now() < end) {
            if (pointerAt(window, x, y)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The strongly red pixels of a part of the window as it is on the screen: how many, and
    // their mean position.
    struct Spot {
        int count = 0;
        float x = 0.0f, y = 0.0f;
    };
    Spot redSpot(unsigned long window, int x0, int y0, int w, int h) {
        Spot spot;
        Display* display = XOpenDisplay(mServer.display().c_str());
        if (display == nullptr) return spot;
        XImage* image = XGetImage(display, window, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                                  ZPixmap);
        if (image != nullptr) {
            double sx = 0.0, sy = 0.0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                              b = static_cast<int>(p & 0xFF);
                    if (r > 150 && g < 90 && b < 90) {
                        ++spot.count;
                        sx += x0 + x;
                        sy += y0 + y;
                    }
                }
            }
            if (spot.count > 0) spot.x = static_cast<float>(sx / spot.count), spot.y = static_cast<float>(sy / spot.count);
            XDestroyImage(image);
        }
        XCloseDisplay(display);
        return spot;
    }
    // How many pixels of a part of the window, as it is on the screen, `match` (r, g, b).
    template <typename Match>
    int countPixels(unsigned long window, int x0, int y0, int w, int h, Match match) {
        Display* display = XOpenDisplay(mServer.display().c_str());
        if (display == nullptr) return 0;
        int count = 0;
        if (XImage* image = XGetImage(display, window, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                      AllPlanes, ZPixmap)) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    count += match(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                   static_cast<int>(p & 0xFF))
                                 ? 1
                                 : 0;
                }
            }
            XDestroyImage(image);
        }
        XCloseDisplay(display);
        return count;
    }
    // Polls a part of the window until at least `least` of its pixels `match`; false when
    // that never happened.
    template <typename Match>
    bool waitForPixels(unsigned long window, int x0, int y0, int w, int h, Match match, int least = 1) {
        const auto end = Clock::now() + kPatience;
        while (Clock::now() < end) {
            if (countPixels(window, x0, y0, w, h, match) >= least) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return false;
    }
    // Pixels of the interface's accent blue (a focused field's outline) in a part of the
    // window, polled until there are some; false when none showed.
    bool waitForAccent(unsigned long window, int x0, int y0, int w, int h) {
        return waitForPixels(window, x0, y0, w, h, [](int r, int, int b) { return b > 170 && r < 50; });
    }
    // A popup's box colour, (42, 42, 42), on at least `least` pixels of a part of the window.
    bool waitForPopup(unsigned long window, int x0, int y0, int w, int h, int least) {
        return waitForPixels(
            window, x0, y0, w, h, [](int r, int g, int b) { return r == 42 && g == 42 && b == 42; }, least);
    }
    // Polls the red spot until `done` accepts it; the last spot seen.
    template <typename Done>
    Spot waitForSpot(unsigned long window, Done done) {
        const auto end = Clock::now() + kPatience;
        Spot spot;
        while (Clock::now() < end) {
            // The viewport of a 640 x 360 window above its axis indicator (whose X is red too).
            spot = redSpot(window, 0, 74, 257, 178);
            if (done(spot)) return spot;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return spot;
    }

    // Sends an xdotool burst while the editor is frozen: everything it sends reaches the
    // editor's connection before the editor runs again, so one poll takes all of it and one
    // frame sees the whole gesture, as when a frame takes longer than the gesture. (The
    // server has handled xdotool's requests by the time xdotool exits: it waits for the
    // server when it closes its connection.)
    void sendWithinOneFrame(const std::string& args) { sendWithinOneFrame(std::vector<std::string>{args}); }
    // Several xdotool commands in turn, all while the editor is frozen.
    void sendWithinOneFrame(const std::vector<std::string>& commands) {
        ASSERT_EQ(::kill(mChild, SIGSTOP), 0);
        for (const std::string& args : commands) xdotool(args);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(::kill(mChild, SIGCONT), 0);
    }

    velko::test::PrivateXServer mServer;
    velko::test::TempDir mDir;
    std::string mOutput;
    pid_t mChild = -1;
};

TEST_F(EditorWindow, ShortcutsWorkAndTheCloseButtonEndsIt) {
    const unsigned long window = startAtLowQuality({"--size", "640x360", "--select", "Windmill"});
    ASSERT_NE(window, 0u) << readAll(mOutput);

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

// "open B" typed into the console field replaces level A with B and its history: Ctrl+Z then
// has nothing to undo and Ctrl+S writes B to its own file, so both files stay as they were.
TEST_F(EditorWindow, ALevelOpenedFromTheConsoleFieldLeavesNothingToUndoAndSavesItsOwnFile) {
    // A is the island, B a new level with a cube, both written by the editor itself.
    std::ofstream(mDir / "levels.script") << "cmd quality low\ncmd save A\ncmd new\ncmd place Cube 0 0 0\n"
                                             "cmd save B\ncmd open A\nwait 100000000\n";
    start({"--size", "640x360", "--script", "levels.script"});
    ASSERT_TRUE(waitForOutput("Opened level levels/A.vlevel")) << readAll(mOutput);
    const std::string fileA = readAll(mDir / "levels/A.vlevel"), fileB = readAll(mDir / "levels/B.vlevel");
    ASSERT_FALSE(fileA.empty());
    ASSERT_FALSE(fileB.empty());
    const unsigned long window = findWindow();
    ASSERT_NE(window, 0u);
    xdotool("windowfocus " + std::to_string(window));

    // The console field lies 40 px after the status bar's two drawer buttons (y 335..357);
    // the line is typed once the field shows its focus.
    xdotool("mousemove --window " + std::to_string(window) + " 400 346 click 1");
    ASSERT_TRUE(waitForAccent(window, 380, 333, 40, 4)) << readAll(mOutput);
    xdotool("type 'open B'");
    xdotool("key Return");
    ASSERT_TRUE(waitForOutput("Opened level levels/B.vlevel (2 actors)")) << readAll(mOutput);
    xdotool("key Escape");  // the field keeps the keyboard after Enter: leave it for the shortcuts
    // Ctrl is let go only after the saves, so it is held in the frames that see Z and S. A
    // frame that sees both saves before it undoes: the second S comes after the undo.
    xdotool("keydown ctrl key z key s");
    ASSERT_TRUE(waitForOutput("Saved level levels/B.vlevel")) << readAll(mOutput);
    xdotool("key s");
    ASSERT_TRUE(waitForOutput("Saved level levels/B.vlevel", 2)) << readAll(mOutput);
    xdotool("keyup ctrl");

    clickCloseButton(window);
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
    EXPECT_EQ(readAll(mDir / "levels/A.vlevel"), fileA);
    EXPECT_EQ(readAll(mDir / "levels/B.vlevel"), fileB);
    EXPECT_EQ(readAll(mOutput).find("Undo"), std::string::npos) << readAll(mOutput);
}

// Level files of two actors, Rock and Tree, as levels/<name>.vlevel of the editor's folder.
void writeLevels(const std::filesystem::path& dir, std::initializer_list<const char*> names) {
    std::filesystem::create_directories(dir / "levels");
    for (const char* name : names) {
        std::ofstream(dir / "levels" / (std::string(name) + ".vlevel"))
            << "velko-level 1\n"
               "entity Rock\n  transform 0 0 0  0 0 0 1  1 1 1\n  mesh Cube\nend\n"
               "entity Tree\n  transform 4 0 0  0 0 0 1  1 1 1\n  mesh Cube\nend\n";
    }
}

// In a 640 x 360 window: the File menu (x 40..310, rows from y 55: New Level, Open Level...
// at 81..107), the Open Level list in its place (x 40..360: A at 55..81, B at 81..107), and
// the unsaved-changes question in the middle (x 90..550, y 121..239) with its buttons Save
// (236..326), Don't Save (334..444) and Cancel (452..542) at y 196..226.
TEST_F(EditorWindow, AQuickClickOnOpenLevelNewAndTheCloseButtonNeverDropUnsavedWork) {
    writeLevels(mDir.path(), {"A", "B"});
    const unsigned long window = startAtLowQuality({"--size", "640x360", "--level", "A", "--select", "Rock"});
    ASSERT_NE(window, 0u) << readAll(mOutput);
    const std::string w = " --window " + std::to_string(window) + " ";
    const std::string fileA = readAll(mDir / "levels/A.vlevel");
    const auto questionShows = [&] { return waitForPopup(window, 370, 130, 170, 60, 2000); };

    xdotool("key Delete");  // the unsaved change
    ASSERT_TRUE(waitForOutput("Deleted Rock")) << readAll(mOutput);

    // File, then a click on Open Level... pressed and let go inside one frame: the list
    // opens under the pointer and takes nothing of that click.
    xdotool("mousemove" + w + "55 15 click 1");
    ASSERT_TRUE(waitForPopup(window, 45, 60, 250, 100, 2000)) << readAll(mOutput);
    sendWithinOneFrame("mousemove" + w + "150 94 click 1");
    ASSERT_TRUE(waitForPopup(window, 315, 40, 40, 40, 400)) << "the list is open" << readAll(mOutput);
    EXPECT_EQ(readAll(mOutput).find("Opened level levels/B"), std::string::npos) << readAll(mOutput);

    // B, clicked in the list, asks first; Escape (Cancel) leaves A with its change.
    xdotool("click 1");
    ASSERT_TRUE(questionShows()) << readAll(mOutput);
    xdotool("key Escape");
    const auto notBox = [](int r, int g, int b) { return r != 42 || g != 42 || b != 42; };
    ASSERT_TRUE(waitForPixels(window, 370, 130, 170, 60, notBox, 170 * 60 - 100)) << "the question went";

    // Ctrl+N asks as Open does: Escape (Cancel) keeps A with its change; Save writes A, then
    // the new level starts; on that level, never saved, Don't Save starts another at once.
    xdotool("key ctrl+n");
    ASSERT_TRUE(questionShows()) << readAll(mOutput);
    xdotool("key Escape");
    ASSERT_TRUE(waitForPixels(window, 370, 130, 170, 60, notBox, 170 * 60 - 100)) << "the question went";
    EXPECT_EQ(readAll(mOutput).find("New level"), std::string::npos) << readAll(mOutput);
    xdotool("key ctrl+n");
    ASSERT_TRUE(questionShows()) << readAll(mOutput);
    xdotool("mousemove" + w + "281 211 click 1");  // Save
    ASSERT_TRUE(waitForOutput("New level")) << readAll(mOutput);
    EXPECT_NE(readAll(mOutput).find("Saved level levels/A.vlevel"), std::string::npos) << readAll(mOutput);
    // The next Ctrl+N only once a frame without the answered question is shown: else the
    // screen still holds the old one, and Don't Save could land in the frame that opens the
    // new question, which takes no click of its opening frame.
    ASSERT_TRUE(waitForPixels(window, 370, 130, 170, 60, notBox, 170 * 60 - 100)) << "the question went";
    xdotool("key ctrl+n");
    ASSERT_TRUE(questionShows()) << readAll(mOutput);
    xdotool("mousemove" + w + "389 211 click 1");  // Don't Save
    ASSERT_TRUE(waitForOutput("New level", 2)) << readAll(mOutput);
    EXPECT_NE(readAll(mOutput).find("Unsaved changes to Untitled dropped (starting a new level)"), std::string::npos);
    ASSERT_TRUE(waitForPixels(window, 370, 130, 170, 60, notBox, 170 * 60 - 100)) << "the question went";

    // The close button asks too; Don't Save closes.
    clickCloseButton(window);
    ASSERT_TRUE(questionShows()) << readAll(mOutput);
    xdotool("mousemove" + w + "389 211 click 1");
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
    const std::string output = readAll(mOutput);
    EXPECT_EQ(output.find("Opened level levels/B"), std::string::npos) << output;
    EXPECT_EQ(countOf(output, "Saved level levels/A.vlevel"), 1u) << output;
    EXPECT_NE(output.find("Unsaved changes to Untitled dropped (closing the window)"), std::string::npos) << output;
    const std::string savedA = readAll(mDir / "levels/A.vlevel");
    EXPECT_NE(savedA, fileA);
    EXPECT_EQ(savedA.find("Rock"), std::string::npos) << savedA;
}

// Popups in a 640 x 360 window with Windmill selected: the Details panel's Add (554..634,
// 249..277) and the Outliner's + (604..634, 108..134), each clicked inside one frame, open
// their menus (ADD COMPONENT over x 404..634, y 12..356; the Add menu at x 244..494 from
// y 74), which stay and do not take that click; Ctrl+O with the pointer resting on the Edit
// title opens the Open Level list (two rows high: no saved levels) and not the Edit menu;
// and the Save As name field has the keyboard as its popup opens.
TEST_F(EditorWindow, PopupsOpenedByAClickInsideOneFrameOrByAKeyKeepTheirInput) {
    const unsigned long window = startAtLowQuality({"--size", "640x360", "--select", "Windmill"});
    ASSERT_NE(window, 0u) << readAll(mOutput);
    const std::string w = " --window " + std::to_string(window) + " ";
    const auto box = [](int r, int g, int b) { return r == 42 && g == 42 && b == 42; };
    // A press on the toolbar's "Selection Mode" label (no widget there, and outside both
    // menus) closes a popup.
    const auto closeBy = [&](int x0, int y0) {
        xdotool("mousemove" + w + "120 52 click 1");
        const auto notBox = [&](int r, int g, int b) { return !box(r, g, b); };
        return waitForPixels(window, x0, y0, 100, 40, notBox, 100 * 40 - 20);
    };

    // Details > Add: the menu opens and is still open when the pointer moves onto its first
    // entry (Point Light, y 39..65), which lights up.
    sendWithinOneFrame("mousemove" + w + "594 263 click 1");
    ASSERT_TRUE(waitForPopup(window, 420, 100, 100, 100, 2000)) << readAll(mOutput);
    xdotool("mousemove" + w + "500 52");
    EXPECT_TRUE(waitForAccent(window, 420, 42, 200, 20)) << "ADD COMPONENT stayed open";
    ASSERT_TRUE(closeBy(420, 100));

    // Outliner > +: the toolbar's Add menu, its first entry Cube at y 101..127.
    sendWithinOneFrame("mousemove" + w + "619 121 click 1");
    ASSERT_TRUE(waitForPopup(window, 300, 140, 150, 60, 2000)) << readAll(mOutput);
    xdotool("mousemove" + w + "350 114");
    EXPECT_TRUE(waitForAccent(window, 260, 104, 200, 20)) << "the Add menu stayed open";
    ASSERT_TRUE(closeBy(300, 140));

    // Ctrl+O with the pointer on Edit: the Open Level list (y 28..86), not the Edit menu
    // (y 28..208), once the list has its full height (past the 40 pixels of its first frame).
    xdotool("mousemove" + w + "88 15");
    xdotool("key ctrl+o");
    ASSERT_TRUE(waitForPopup(window, 100, 72, 200, 8, 1000)) << readAll(mOutput);
    EXPECT_LT(countPixels(window, 100, 120, 200, 80, box), 50) << "the Edit menu took over";
    xdotool("key Escape");
    const auto notBox = [&](int r, int g, int b) { return !box(r, g, b); };
    ASSERT_TRUE(waitForPixels(window, 100, 72, 200, 8, notBox, 200 * 8 - 20)) << "the list closed";

    // File > Save Current Level As... (y 133..159): the name typed goes to the field, not to
    // the shortcuts (E would switch the gizmo), and Enter saves under it.
    xdotool("mousemove" + w + "55 15 click 1");
    ASSERT_TRUE(waitForPopup(window, 45, 60, 250, 100, 2000)) << readAll(mOutput);
    xdotool("mousemove" + w + "150 146 click 1");
    ASSERT_TRUE(waitForPopup(window, 320, 40, 70, 30, 1000)) << "the Save As box (x 40..400)";
    xdotool("type Cove");
    xdotool("key Return");
    EXPECT_TRUE(waitForOutput("Saved level levels/Cove.vlevel", 1, std::chrono::seconds(60))) << readAll(mOutput);

    clickCloseButton(window);
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
}

// Keys and clicks that a slow frame (1 to 2 a second) takes all at once, with the console
// field (x 323.., y 335..357) and the search box of the Details panel (over World Settings at
// y 251..277; with an actor, below its name and Add button, 554..634 x 249..277, at y 283..309)
// of a 640 x 360 window: an Alt+click on the cube orbits and never selects; a click, typing and
// Enter on the console run the command, and the field keeps the keyboard for the next one;
// Ctrl+A selects the field's text; a held Backspace deletes at the keyboard's repeat rate;
// the World Settings search leaves the Details of the actor selected next unfiltered.
TEST_F(EditorWindow, KeysAndClicksOfASlowFrameActInTheirOrder) {
    const unsigned long window = startFacingRedCube();
    ASSERT_NE(window, 0u) << readAll(mOutput);
    const std::string w = " --window " + std::to_string(window) + " ";
    const auto soon = std::chrono::seconds(60);

    // Alt+click on the cube inside one frame: Alt is read from the press, so nothing is
    // selected and Delete deletes nothing (Ctrl+S marks when those keys were handled).
    sendWithinOneFrame("mousemove" + w + "128 203 keydown alt click 1 keyup alt");
    xdotool("key Delete");
    xdotool("key ctrl+s");
    ASSERT_TRUE(waitForOutput("Saved level levels/red.vlevel", 1, soon)) << readAll(mOutput);
    EXPECT_EQ(readAll(mOutput).find("Deleted"), std::string::npos) << readAll(mOutput);

    // A click on the console, "help" and Enter inside one frame: the command runs.
    sendWithinOneFrame({"mousemove" + w + "400 346 click 1", "type help", "key Return"});
    ASSERT_TRUE(waitForOutput("> help", 1, soon)) << readAll(mOutput);
    // The field still has the keyboard: the next command is typed straight in.
    xdotool("type stat");
    xdotool("key Return");
    ASSERT_TRUE(waitForOutput("> stat", 1, soon)) << readAll(mOutput);
    // Ctrl+A selects what was typed; "help" replaces it.
    xdotool("type xyz");
    xdotool("key ctrl+a");
    xdotool("type help");
    xdotool("key Return");
    ASSERT_TRUE(waitForOutput("> help", 2, soon)) << readAll(mOutput);
    EXPECT_EQ(readAll(mOutput).find("xyz"), std::string::npos) << readAll(mOutput);

    // Backspace held for 1.5 s inside one frame: the press and each of the keyboard's
    // repeats (after its delay, 25 or more a second) delete a letter, not one a frame.
    const std::string letters(200, 'q');
    xdotool("type --delay 2 " + letters);
    sendWithinOneFrame({"keydown BackSpace", "sleep 1.5", "keyup BackSpace"});
    xdotool("key Return");
    ASSERT_TRUE(waitForOutput("Unknown command", 1, soon)) << readAll(mOutput);
    const std::string output = readAll(mOutput);
    const size_t line = output.find("> qqq");
    ASSERT_NE(line, std::string::npos) << output;
    const size_t left = output.find_first_not_of('q', line + 2) - (line + 2);
    EXPECT_LE(left, 194u) << "the held Backspace deleted " << 200 - left << " letters";
    EXPECT_GT(left, 0u);

    // "zzz" in the World Settings search, then the cube selected (by the console): its
    // Details search is empty (the placeholder in grey 128, no typed text in white).
    xdotool("key Escape");
    xdotool("mousemove" + w + "450 264 click 1");
    xdotool("type zzz");
    xdotool("key Return");
    xdotool("mousemove" + w + "400 346 click 1");
    xdotool("type 'select Cube'");
    xdotool("key Return");
    ASSERT_TRUE(waitForOutput("> select Cube", 1, soon)) << readAll(mOutput);
    ASSERT_TRUE(waitForAccent(window, 560, 255, 60, 16)) << "the Details of Cube show";
    const auto bright = [](int r, int g, int b) { return std::min({r, g, b}) > 170; };
    EXPECT_EQ(countPixels(window, 290, 287, 240, 18, bright), 0)
        << "the Details of Cube are not narrowed by the World Settings search";

    clickCloseButton(window);
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
}

TEST_F(EditorWindow, RightDragTurnsTheCameraWasdFliesAndAClickSelects) {
    // The camera stands far back: a frame moves it at most speed x 0.1 s, so the few frames
    // between seeing a flight's effect and the key's release cannot carry the cube out of view.
    const unsigned long window = startFacingRedCube();
    ASSERT_NE(window, 0u) << readAll(mOutput);
    const std::string w = " --window " + std::to_string(window) + " ";

    const Spot first = waitForSpot(window, [](const Spot& s) { return s.count > 100; });
    ASSERT_GT(first.count, 100) << readAll(mOutput);
    EXPECT_NEAR(first.x, 128.5f, 4.0f) << "the cube straight ahead is in the viewport's middle";

    // Right button down over the viewport: the cursor is captured (held at the window's centre).
    xdotool("mousemove" + w + "60 300 mousedown 3");
    ASSERT_TRUE(waitForPointer(window, 320, 180)) << readAll(mOutput);
    // 40 pixels of motion to the right turn the camera 6 degrees to the right (0.15 a pixel):
    // the cube moves left by the tangent of 6 degrees at the focal length, 129 / tan 30.
    const float shift = std::tan(6.0f * velko::kDegToRad) * 129.0f / std::tan(30.0f * velko::kDegToRad);
    xdotool("mousemove_relative -- 40 0");
    const Spot turned = waitForSpot(window, [&](const Spot& s) { return std::fabs(first.x - shift - s.x) < 2.0f; });
    EXPECT_NEAR(turned.x, first.x - shift, 2.0f) << readAll(mOutput);
    EXPECT_NEAR(turned.y, first.y, 2.0f);

    // The wheel slows the flight while the button is held (each step that lands in its own
    // frame takes a fifth off the speed; steps that share a frame count once).
    for (int step = 0; step < 6; ++step) {
        xdotool("click 5");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // W flies towards the cube (it grows), A to the left (the cube, left of the middle since
    // the turn, moves right, into the room on that side).
    xdotool("keydown w");
    const Spot nearer = waitForSpot(window, [&](const Spot& s) { return s.count > 2 * first.count; });
    xdotool("keyup w");
    EXPECT_GT(nearer.count, 2 * first.count);
    xdotool("keydown a");
    const Spot aside = waitForSpot(window, [&](const Spot& s) { return s.count > 0 && s.x > nearer.x + 25.0f; });
    xdotool("keyup a");
    EXPECT_GT(aside.x, nearer.x + 25.0f);

    // Letting go of the button brings the cursor back where it was pressed.
    xdotool("mouseup 3");
    EXPECT_TRUE(waitForPointer(window, 60, 300));

    // A left click on the cube selects it: Delete then deletes it.
    const Spot now = waitForSpot(window, [](const Spot& s) { return s.count > 0; });
    ASSERT_GT(now.count, 0);
    xdotool("mousemove" + w + std::to_string(static_cast<int>(now.x)) + " " + std::to_string(static_cast<int>(now.y)) +
            " click 1");
    xdotool("key Delete");
    EXPECT_TRUE(waitForOutput("Deleted Cube")) << readAll(mOutput);

    // The deletion is not saved: the close button asks first, and Don't Save closes.
    clickCloseButton(window);
    ASSERT_TRUE(waitForPopup(window, 370, 130, 170, 60, 2000)) << readAll(mOutput);
    xdotool("mousemove" + w + "389 211 click 1");
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
}

TEST_F(EditorWindow, AChordAndADoubleClickInsideOneFrameActOnce) {
    // The content drawer open: tile Cube is the first, at (280, 275) of a 640 x 360 window.
    const unsigned long window =
        startAtLowQuality({"--size", "640x360", "--select", "Windmill", "--drawer", "content"});
    ASSERT_NE(window, 0u) << readAll(mOutput);
    // Once started, every action shows within a few frames.
    const auto soon = std::chrono::seconds(60);
    const std::string saved = "Saved level levels/Island.vlevel";

    // Ctrl+S pressed and let go within one frame saves, once.
    sendWithinOneFrame("key ctrl+s");
    ASSERT_TRUE(waitForOutput(saved + " (36 actors)", 1, soon)) << readAll(mOutput);

    // Two edits (a duplicate of Windmill, then Delete), then Ctrl+Z within one frame: one
    // step back, to 37 actors (none or two would leave 36).
    xdotool("key ctrl+d");
    xdotool("key Delete");
    ASSERT_TRUE(waitForOutput("Deleted", 1, soon)) << readAll(mOutput);
    sendWithinOneFrame("key ctrl+z");
    ASSERT_TRUE(waitForOutput("] Undo\n", 1, soon)) << readAll(mOutput);
    xdotool("key ctrl+s");
    ASSERT_TRUE(waitForOutput(saved + " (37 actors)", 1, soon)) << readAll(mOutput);

    // A double-click on the Cube tile completed within one frame places one cube.
    sendWithinOneFrame("mousemove --window " + std::to_string(window) + " 280 275 click --repeat 2 --delay 80 1");
    ASSERT_TRUE(waitForOutput("Placed Cube", 1, soon)) << readAll(mOutput);
    xdotool("key ctrl+s");
    ASSERT_TRUE(waitForOutput(saved + " (38 actors)", 1, soon)) << readAll(mOutput);

    clickCloseButton(window);
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
    const std::string output = readAll(mOutput);
    EXPECT_EQ(countOf(output, saved), 3u) << output;
    EXPECT_EQ(countOf(output, "] Undo\n"), 1u) << output;
    EXPECT_EQ(countOf(output, "] Placed "), 1u) << output;
}

// With Realtime off (from the preferences) an editor left alone sleeps until the user does
// something: it still answers each key at once, and keeps the choice in its preferences.
TEST_F(EditorWindow, AnEditorWithoutRealtimeSleepsAndStillAnswersEveryKey) {
    std::filesystem::create_directories(mDir / "config/velko");
    std::ofstream(mDir / "config/velko/editor.prefs") << "viewport.realtime false\n";
    start({"--size", "640x360"});
    ASSERT_TRUE(waitForOutput("thumbnails rendered")) << readAll(mOutput);
    const unsigned long window = findWindow();
    ASSERT_NE(window, 0u);
    xdotool("windowfocus " + std::to_string(window));

    xdotool("key ctrl+r");
    ASSERT_TRUE(waitForOutput("Viewport: Realtime on")) << readAll(mOutput);
    EXPECT_NE(readAll(mDir / "config/velko/editor.prefs").find("viewport.realtime true"), std::string::npos);
    xdotool("key ctrl+r");
    ASSERT_TRUE(waitForOutput("Viewport: Realtime off")) << readAll(mOutput);
    // Idle again: each key still acts, one after the other.
    for (int i = 1; i <= 3; ++i) {
        xdotool("key ctrl+s");
        ASSERT_TRUE(waitForOutput("Saved level levels/Island.vlevel", static_cast<size_t>(i))) << readAll(mOutput);
    }
    clickCloseButton(window);
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
    EXPECT_NE(readAll(mDir / "config/velko/editor.prefs").find("viewport.realtime false"), std::string::npos);
}

// Platforms > Package Project > Linux in an 800 x 500 window: Platforms (582..686, 36..68) opens
// its rows (Linux at 460..685, 101..127), Linux the folder box under the toolbar; Enter there,
// with the level changed, asks the unsaved-changes question first (x 170..630, y 191..309;
// Don't Save at 414..524 and Cancel at 532..622, y 266..296). Cancel writes nothing; Don't Save
// packages the level as it is, a file a frame, and leaves its file as it was. The status bar
// (y 472..500) shows "Packaging: N of M files" meanwhile, then the package's line, in the
// accent colour, for a few seconds.
TEST_F(EditorWindow, PackagingWithUnsavedChangesAsksFirstAndCancelWritesNothing) {
    writeLevels(mDir.path(), {"A"});
    const unsigned long window = startAtLowQuality({"--size", "800x500", "--level", "A", "--select", "Rock"});
    ASSERT_NE(window, 0u) << readAll(mOutput);
    const std::string w = " --window " + std::to_string(window) + " ";
    const std::string fileA = readAll(mDir / "levels/A.vlevel");
    const auto questionShows = [&] { return waitForPopup(window, 440, 200, 170, 55, 2000); };
    const auto askToPackage = [&] {
        xdotool("mousemove" + w + "630 52 click 1");
        ASSERT_TRUE(waitForPopup(window, 470, 135, 200, 90, 2000)) << "the Platforms rows" << readAll(mOutput);
        xdotool("mousemove" + w + "510 114 click 1");
        ASSERT_TRUE(waitForAccent(window, 420, 100, 365, 30)) << "the folder field" << readAll(mOutput);
        xdotool("key Return");
        ASSERT_TRUE(questionShows()) << readAll(mOutput);
    };

    xdotool("key Delete");  // the unsaved change
    ASSERT_TRUE(waitForOutput("Deleted Rock")) << readAll(mOutput);
    askToPackage();
    xdotool("mousemove" + w + "577 281 click 1");  // Cancel
    const auto notBox = [](int r, int g, int b) { return r != 42 || g != 42 || b != 42; };
    ASSERT_TRUE(waitForPixels(window, 440, 200, 170, 55, notBox, 170 * 55 - 100)) << "the question went";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(std::filesystem::exists(mDir / "packages")) << readAll(mOutput);
    EXPECT_EQ(readAll(mOutput).find("Package:"), std::string::npos) << readAll(mOutput);

    const auto accent = [](int r, int, int b) { return b > 170 && r < 50; };
    EXPECT_EQ(countPixels(window, 0, 472, 800, 28, accent), 0);
    askToPackage();
    xdotool("mousemove" + w + "469 281 click 1");  // Don't Save
    EXPECT_TRUE(waitForAccent(window, 0, 472, 800, 28)) << "the progress line";
    ASSERT_TRUE(waitForOutput("Package: A for Linux in packages/A")) << readAll(mOutput);
    EXPECT_TRUE(waitForOutput("Packaged A (")) << readAll(mOutput);
    EXPECT_GT(countPixels(window, 0, 472, 800, 28, accent), 0) << "the package's line";
    EXPECT_TRUE(waitForPixels(
        window, 0, 472, 800, 28, [&](int r, int g, int b) { return !accent(r, g, b); }, 800 * 28))
        << "the package's line stays for a few seconds only";
    EXPECT_TRUE(std::filesystem::exists(mDir / "packages/A-linux-x86_64.tar.gz"));
    EXPECT_EQ(readAll(mDir / "packages/A/content/levels/A.vlevel").find("Rock"), std::string::npos);
    EXPECT_EQ(readAll(mDir / "levels/A.vlevel"), fileA);
    clickCloseButton(window);
    ASSERT_TRUE(questionShows()) << readAll(mOutput);
    xdotool("mousemove" + w + "469 281 click 1");
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
}

// The content drawer of an 800 x 500 window over open sea (tests/editor/levels/water.vlevel: a
// bed at y 0 under water at y 2, seen from (0, 30, -40) 60 degrees down through the viewport's
// strip above the drawer, x 0..417, y 74..172). The Import button (95..184, 212..236) opens its
// popup, whose path field (x 110..353, y 270..296) has the keyboard: a path longer than the
// field shows its end with the caret after it (at x 348, 15 pixels tall; a letter is at most
// 13), and Enter imports it. Then the Cube tile (222..338, 255..410), dragged onto the strip and
// let go at (160, 130), lands on the water's surface under the pointer, selected (Delete removes
// it) and in sight once undone and unselected: its light grey top, where the sea is teal, shows
// by the pointer. (It sank to the bed before, drawn under the water in the sea's colour.)
TEST_F(EditorWindow, TheImportFieldTakesEnterAndATileDroppedOverWaterLandsOnTheSurface) {
    namespace fs = std::filesystem;
    fs::create_directories(mDir / "levels");
    fs::copy_file(std::string(VELKO_SOURCE_DIR) + "/tests/editor/levels/water.vlevel", mDir / "levels/water.vlevel");
    // A 1 x 1 24-bit BMP: the cheapest file the import reads.
    const std::string path = "imports/textures-kept-in-a-folder-with-a-long-name/tile.bmp";
    fs::create_directories(mDir / fs::path(path).parent_path());
    const unsigned char bmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                   1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 255, 0};
    std::ofstream(mDir / path, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);

    const unsigned long window = startAtLowQuality(
        {"--size", "800x500", "--level", "water", "--drawer", "content", "--camera", "0", "30", "-40", "0", "-60"});
    ASSERT_NE(window, 0u) << readAll(mOutput);
    const std::string w = " --window " + std::to_string(window) + " ";

    xdotool("mousemove" + w + "139 224 click 1");
    ASSERT_TRUE(waitForPopup(window, 400, 245, 100, 20, 1000)) << "the Import popup" << readAll(mOutput);
    ASSERT_TRUE(waitForAccent(window, 105, 266, 255, 34)) << "the path field has the keyboard" << readAll(mOutput);
    // No key repeats: xdotool held back between a key's press and release on a loaded machine
    // for longer than the repeat delay would type a letter twice.
    if (Display* display = XOpenDisplay(mServer.display().c_str())) {
        XAutoRepeatOff(display);
        XSync(display, False);
        XCloseDisplay(display);
    }
    xdotool("type --delay 5 '" + path + "'");
    const auto bright = [](int r, int g, int b) { return r > 192 && g > 192 && b > 192; };
    const auto caretAtTheEnd = [&] {
        for (int x = 340; x <= 352; ++x) {
            if (countPixels(window, x, 272, 1, 24, bright) >= 14) return true;
        }
        return false;
    };
    bool caret = false;
    for (const auto end = Clock::now() + kPatience; !caret && Clock::now() < end;) {
        caret = caretAtTheEnd();
        if (!caret) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(caret) << "the caret after the path's end";
    xdotool("key Return");
    ASSERT_TRUE(waitForOutput("Imported the texture " + path)) << readAll(mOutput);
    const auto notBox = [](int r, int g, int b) { return r != 42 || g != 42 || b != 42; };
    ASSERT_TRUE(waitForPixels(window, 400, 245, 100, 20, notBox, 2000)) << "the popup closed";

    const auto cubeTop = [](int r, int g, int b) { return r > 160 && std::abs(r - b) < 24 && std::abs(r - g) < 24; };
    EXPECT_EQ(countPixels(window, 140, 110, 44, 40, cubeTop), 0) << "the sea alone by the pointer";
    sendWithinOneFrame("mousemove" + w + "280 310 mousedown 1 mousemove" + w + "160 130 mouseup 1");
    ASSERT_TRUE(waitForOutput("] Placed Cube at ")) << readAll(mOutput);
    const std::string output = readAll(mOutput);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    ASSERT_EQ(std::sscanf(output.c_str() + output.find("] Placed Cube at ") + 17, "%f, %f, %f", &x, &y, &z), 3) << output;
    EXPECT_GT(y, 2.0f) << "above the water";
    EXPECT_LT(y, 3.0f) << "on its surface";
    // Under the pointer: well ahead of the camera, left of the middle (+x, the camera facing +z).
    EXPECT_GT(z, -20.0f);
    EXPECT_GT(x, 1.0f);
    xdotool("key Delete");
    ASSERT_TRUE(waitForOutput("Deleted Cube")) << readAll(mOutput);
    xdotool("key ctrl+z");
    ASSERT_TRUE(waitForOutput("] Undo\n")) << readAll(mOutput);
    // Unselected, so that the gizmo (its white centre, its green and blue arrows) leaves the spot.
    xdotool("key Escape");
    const auto gizmo = [](int r, int g, int b) { return (g > 180 && r < 140 && b < 100) || (b > 230 && r < 80); };
    EXPECT_TRUE(waitForPixels(
        window, 110, 112, 100, 60, [&](int r, int g, int b) { return !gizmo(r, g, b); }, 100 * 60))
        << "the gizmo went";
    EXPECT_TRUE(waitForPixels(window, 140, 110, 44, 40, cubeTop, 6)) << "the cube's top";
}

// Top view (Alt+J): a right-button pan whose move to the press, press, drag of 40 pixels and
// release all reach one frame (the editor stopped meanwhile) moves the level by the drag
// alone, not by the 60 pixels the pointer came before the press.
TEST_F(EditorWindow, AnOrthographicPanInsideOneFrameMovesTheViewByTheDragOnly) {
    const unsigned long window = startFacingRedCube();
    ASSERT_NE(window, 0u) << readAll(mOutput);
    const std::string w = " --window " + std::to_string(window) + " ";
    xdotool("mousemove" + w + "60 200");
    xdotool("key alt+j");
    const Spot before = waitForSpot(window, [](const Spot& s) { return s.count > 30 && std::fabs(s.x - 128.5f) < 6.0f; });
    ASSERT_GT(before.count, 30) << readAll(mOutput);
    sendWithinOneFrame({"mousemove" + w + "120 200", "mousedown 3", "mousemove" + w + "160 200", "mouseup 3"});
    const Spot after = waitForSpot(window, [&](const Spot& s) { return s.count > 30 && std::fabs(s.x - before.x) > 5.0f; });
    // (Its mean height is not compared: the stats overlay covers a part of it at one place.)
    EXPECT_NEAR(after.x - before.x, 40.0f, 2.0f) << readAll(mOutput);
}

// Every gizmo handle, and a content tile, take a press where it happened: the press and the
// motion after it (a brisk drag at a frame or two a second) reach the editor inside one frame,
// by when the pointer is far from what it pressed. The red cube is seen from aside, so no axis
// is end-on; each drag is saved (its transform read back from the level file) and undone.
TEST_F(EditorWindow, EveryGizmoHandleAndATileDragTakeThePressWhereItHappenedInsideOneFrame) {
    const velko::Vec3 eye{-24.0f, 18.0f, -24.0f};
    const unsigned long window =
        startFacingRedCube({"-24", "18", "-24", "45", "-25.2", "--select", "Cube"});
    ASSERT_NE(window, 0u) << readAll(mOutput);
    const std::string w = " --window " + std::to_string(window) + " ";
    const auto soon = std::chrono::seconds(60);
    const velko::test::ViewportView view = velko::test::viewportView(640, 360, eye, 45.0f, -25.2f);
    const velko::Vec3 pivot{0.0f, 2.0f, 0.0f};
    const float s = 0.16f * velko::distance(eye, pivot);  // the gizmo's axis length
    const velko::Vec2 centre = view.pixelOf(pivot);
    const velko::Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // A ring's pixels (the gizmo's ring of an axis: 0.85 s around the pivot, in the plane
    // across the axis), and the distance of a pixel from a ring.
    const auto ring = [&](int a) {
        const velko::Vec3 h = a == 1 ? velko::Vec3{1, 0, 0} : velko::Vec3{0, 1, 0};
        const velko::Vec3 u = velko::normalize(velko::cross(axes[a], h)), v = velko::cross(axes[a], u);
        std::vector<velko::Vec2> points;
        for (int k = 0; k < 48; ++k) {
            const float phi = 6.2831853f * static_cast<float>(k) / 48.0f;
            points.push_back(view.pixelOf(pivot + (u * std::cos(phi) + v * std::sin(phi)) * (0.85f * s)));
        }
        return points;
    };
    const auto awayFrom = [](const std::vector<velko::Vec2>& points, velko::Vec2 p) {
        float d = 1e9f;
        for (const velko::Vec2& q : points) d = std::min(d, velko::length(q - p));
        return d;
    };
    struct Gesture {
        char key;            // the gizmo mode's key
        int axis;            // 3: the uniform scale
        velko::Vec2 press;   // where the handle is pressed
        velko::Vec2 motion;  // where the pointer goes in the same frame
    };
    std::vector<Gesture> gestures;
    for (const char key : {'w', 'r'}) {
        for (int a = 0; a < 3; ++a) {
            // 0.6 along the axis, dragged 40 pixels further out along it.
            const velko::Vec2 at = view.pixelOf(pivot + axes[a] * (0.6f * s));
            gestures.push_back({key, a, at, velko::normalize(at - centre) * 40.0f});
        }
    }
    gestures.push_back({'r', 3, centre, {50.0f, 0.0f}});
    for (int a = 0; a < 3; ++a) {
        // The point of the ring furthest from the other two, dragged 40 pixels along it.
        const std::vector<velko::Vec2> own = ring(a), first = ring((a + 1) % 3), second = ring((a + 2) % 3);
        velko::Vec2 best = own[0];
        float bestAway = -1.0f;
        for (const velko::Vec2& p : own) {
            const float away = std::min(awayFrom(first, p), awayFrom(second, p));
            if (away > bestAway) bestAway = away, best = p;
        }
        ASSERT_GT(bestAway, 10.0f) << "ring " << a;
        const velko::Vec2 radius = velko::normalize(best - centre);
        gestures.push_back({'e', a, best, velko::Vec2{-radius.y, radius.x} * 40.0f});
    }

    const std::vector<float> start = transformIn(mDir / "levels/red.vlevel");
    ASSERT_EQ(start.size(), 10u);
    size_t saves = 0, undos = 0;
    char mode = 'w';
    // The viewport has drawn the view (a save is handled after the frame's viewport).
    xdotool("key ctrl+s");
    ASSERT_TRUE(waitForOutput("Saved level levels/red.vlevel", ++saves, soon)) << readAll(mOutput);
    const auto at = [](velko::Vec2 p) {
        return std::to_string(static_cast<int>(std::lround(p.x))) + " " + std::to_string(static_cast<int>(std::lround(p.y)));
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(std::string("mode ") + g.key + ", axis " + std::to_string(g.axis) + " at " + at(g.press) + " to " +
                     at(g.press + g.motion));
        if (g.key != mode) {
            // The mode key is a shortcut, handled after the frame's viewport: it is seen (a
            // save marks it) before the gesture's frame.
            mode = g.key;
            xdotool(std::string("key ") + g.key + " ctrl+s");
            ASSERT_TRUE(waitForOutput("Saved level levels/red.vlevel", ++saves, soon)) << readAll(mOutput);
        }
        sendWithinOneFrame("mousemove" + w + at(g.press) + " mousedown 1 mousemove" + w + at(g.press + g.motion));
        xdotool("mouseup 1");
        xdotool("key ctrl+s");
        ASSERT_TRUE(waitForOutput("Saved level levels/red.vlevel", ++saves, soon)) << readAll(mOutput);
        const std::vector<float> t = transformIn(mDir / "levels/red.vlevel");
        ASSERT_EQ(t.size(), 10u);
        if (g.key == 'w') {
            for (int i = 0; i < 3; ++i) {
                if (i == g.axis) {
                    EXPECT_NE(t[i], start[i]);
                } else {
                    EXPECT_EQ(t[i], start[i]) << i;
                }
            }
        } else if (g.key == 'e') {
            EXPECT_NE(t[6], start[6]) << "turned";
        } else if (g.axis == 3) {
            EXPECT_GT(t[7], start[7]);
            EXPECT_EQ(t[7], t[8]);
            EXPECT_EQ(t[8], t[9]);
        } else {
            for (int i = 0; i < 3; ++i) {
                if (i == g.axis) {
                    EXPECT_NE(t[7 + i], start[7 + i]);
                } else {
                    EXPECT_EQ(t[7 + i], start[7 + i]) << i;
                }
            }
        }
        xdotool("key ctrl+z");
        ASSERT_TRUE(waitForOutput("] Undo\n", ++undos, soon)) << readAll(mOutput);
    }

    // The content drawer's first tile (Cube) pressed, dragged onto the viewport above the
    // drawer and let go, all inside one frame: a cube is placed.
    xdotool("key ctrl+space");
    xdotool("key ctrl+s");
    ASSERT_TRUE(waitForOutput("Saved level levels/red.vlevel", ++saves, soon)) << readAll(mOutput);
    sendWithinOneFrame("mousemove" + w + "280 275 mousedown 1 mousemove" + w + "128 110 mouseup 1");
    EXPECT_TRUE(waitForOutput("] Placed Cube2 at", 1, soon)) << readAll(mOutput);

    clickCloseButton(window);
    ASSERT_TRUE(waitForPopup(window, 370, 130, 170, 60, 2000)) << readAll(mOutput);
    xdotool("mousemove" + w + "389 211 click 1");  // Don't Save
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
}

// Autosave and recovery as a crash meets them, with the editor's other new windows on the
// way: a change autosaved (the console's `autosave`), then the process killed; the next start
// asks, Enter restores and a save removes the recovery file. In that run the preferences
// panel keeps a switch in the preferences file, Alt+J shows the Top view, and Save on a new
// level asks its name. A second change autosaved and killed; the third start's Discard
// removes the file and leaves the level as saved.
TEST_F(EditorWindow, AKilledEditorsAutosaveIsRestoredOrDiscardedAtTheNextStart) {
    writeRedLevel();
    const auto soon = std::chrono::seconds(60);
    const std::filesystem::path recovery = mDir / "autosave/red.vlevel", level = mDir / "levels/red.vlevel";
    const auto killEditor = [&] {
        ASSERT_EQ(::kill(mChild, SIGKILL), 0);
        ::waitpid(mChild, nullptr, 0);
        mChild = -1;
    };
    // A window left alone draws nothing (Realtime off): the unscripted starts stay cheap.
    std::filesystem::create_directories(mDir / "config/velko");
    std::ofstream(mDir / "config/velko/editor.prefs") << "viewport.realtime false\n";

    // 1: a cube placed and autosaved, then the process killed.
    std::ofstream(mDir / "crash.script") << "cmd quality low\ncmd place Cube 3 0 3\ncmd autosave\nwait 100000000\n";
    start({"--size", "640x360", "--level", "red", "--script", "crash.script"});
    ASSERT_TRUE(waitForOutput("Autosaved red to autosave/red.vlevel")) << readAll(mOutput);
    killEditor();
    ASSERT_TRUE(std::filesystem::exists(recovery));
    const std::string saved = readAll(level);
    EXPECT_EQ(countOf(saved, "entity "), 1u) << "the level file is not written by an autosave";

    // 2: the question; Enter restores the cube as an unsaved change. (The window is read
    // only once the start-up found the file: before that it may not be shown at its size.)
    start({"--size", "800x600", "--level", "red"});
    const std::string found = "Recovery: autosave/red.vlevel holds unsaved changes of levels/red.vlevel";
    ASSERT_TRUE(waitForOutput(found)) << readAll(mOutput);
    unsigned long window = findWindow();
    ASSERT_NE(window, 0u) << readAll(mOutput);
    std::string w = " --window " + std::to_string(window) + " ";
    xdotool("windowfocus " + std::to_string(window));
    ASSERT_TRUE(waitForPopup(window, 300, 250, 200, 60, 2000)) << "the recovery question shows" << readAll(mOutput);
    xdotool("key Return");
    ASSERT_TRUE(waitForOutput("Restored red from autosave/red.vlevel (2 actors)", 1, soon)) << readAll(mOutput);

    // Edit > Editor Preferences... (x 200..600 from y 66); its Grid Snap row (321..347).
    xdotool("mousemove" + w + "100 15 click 1");
    ASSERT_TRUE(waitForPopup(window, 95, 60, 150, 100, 2000)) << readAll(mOutput);
    xdotool("mousemove" + w + "150 190 click 1");
    ASSERT_TRUE(waitForPopup(window, 450, 120, 100, 60, 2000)) << "the preferences panel" << readAll(mOutput);
    xdotool("mousemove" + w + "300 334 click 1");
    const auto kept = [&] { return readAll(mDir / "config/velko/editor.prefs").find("grid.snap false") != std::string::npos; };
    for (int i = 0; i < 600 && !kept(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(kept()) << readAll(mDir / "config/velko/editor.prefs");
    xdotool("key Escape");

    xdotool("key alt+j");
    EXPECT_TRUE(waitForOutput("Viewport: Top", 1, soon)) << readAll(mOutput);
    xdotool("key ctrl+s");
    ASSERT_TRUE(waitForOutput("Saved level levels/red.vlevel (2 actors)", 1, soon)) << readAll(mOutput);
    EXPECT_FALSE(std::filesystem::exists(recovery)) << "a save removes the recovery file";

    // Save on a new level: the Save As box (x 40..400 below the menu bar), the name typed.
    xdotool("key ctrl+n");
    ASSERT_TRUE(waitForOutput("New level", 1, soon)) << readAll(mOutput);
    xdotool("key ctrl+s");
    ASSERT_TRUE(waitForPopup(window, 320, 40, 70, 30, 1000)) << "the Save As box" << readAll(mOutput);
    xdotool("type Cove");
    xdotool("key Return");
    EXPECT_TRUE(waitForOutput("Saved level levels/Cove.vlevel", 1, soon)) << readAll(mOutput);
    EXPECT_FALSE(std::filesystem::exists(mDir / "levels/Untitled.vlevel"));

    // Another change to red autosaved through the console field (y 572..600), then killed.
    xdotool("mousemove" + w + "420 586 click 1");
    ASSERT_TRUE(waitForAccent(window, 400, 573, 40, 4)) << readAll(mOutput);
    for (const char* line : {"open red", "place Cube 6 0 6", "autosave"}) {
        xdotool(std::string("type '") + line + "'");
        xdotool("key Return");
    }
    ASSERT_TRUE(waitForOutput("Autosaved red to autosave/red.vlevel", 1, soon)) << readAll(mOutput);
    killEditor();
    const std::string savedTwice = readAll(level);
    EXPECT_EQ(countOf(savedTwice, "entity "), 2u);

    // 3: Discard (right of the accent Restore button) removes the file; the level is as saved.
    start({"--size", "800x600", "--level", "red"});
    ASSERT_TRUE(waitForOutput(found)) << readAll(mOutput);
    window = findWindow();
    ASSERT_NE(window, 0u) << readAll(mOutput);
    w = " --window " + std::to_string(window) + " ";
    xdotool("windowfocus " + std::to_string(window));
    const auto accent = [](int r, int g, int b) { return r < 20 && g > 100 && g < 125 && b > 210; };
    ASSERT_TRUE(waitForPixels(window, 170, 150, 460, 300, accent, 200)) << readAll(mOutput);
    int left = 10000, top = 10000, bottom = -1;
    if (Display* display = XOpenDisplay(mServer.display().c_str())) {
        if (XImage* image = XGetImage(display, window, 170, 150, 460, 300, AllPlanes, ZPixmap)) {
            for (int y = 0; y < 300; ++y) {
                for (int x = 0; x < 460; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    if (!accent(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                static_cast<int>(p & 0xFF))) {
                        continue;
                    }
                    left = std::min(left, 170 + x), top = std::min(top, 150 + y), bottom = std::max(bottom, 150 + y);
                }
            }
            XDestroyImage(image);
        }
        XCloseDisplay(display);
    }
    ASSERT_GE(bottom, top);
    xdotool("mousemove" + w + std::to_string(left + 158) + " " + std::to_string((top + bottom) / 2) + " click 1");
    ASSERT_TRUE(waitForOutput("Recovery: discarded autosave/red.vlevel", 1, soon)) << readAll(mOutput);
    EXPECT_FALSE(std::filesystem::exists(recovery));
    clickCloseButton(window);
    EXPECT_EQ(waitForExit(), 0) << "nothing unsaved: the window closes at once" << readAll(mOutput);
    EXPECT_EQ(readAll(level), savedTwice);
}

// A shader of the data root cut short (its lighting program is first built by the first
// thumbnail): the editor says so in its own window, in the log's error colour, until a key,
// and then ends with status 1; nothing drawn with the failed program ever shows.
TEST_F(EditorWindow, AShaderThatCannotBeBuiltIsSaidInTheWindowBeforeItCloses) {
    namespace fs = std::filesystem;
    fs::create_directories(mDir / "engine");
    fs::copy(std::string(VELKO_SOURCE_DIR) + "/engine/shaders", mDir / "engine/shaders");
    const std::string cutFile = mDir / "engine/shaders/lighting.frag";
    fs::resize_file(cutFile, fs::file_size(cutFile) / 2 + 7);
    start({"--size", "640x360"}, {{"VELKO_THUMBNAIL_CACHE", ""}});
    ASSERT_TRUE(waitForOutput("the message stays until a key")) << readAll(mOutput);
    const std::string output = readAll(mOutput);
    EXPECT_NE(output.find("Shader 'lighting' (fragment) failed to compile: ./engine/shaders/lighting.frag:"),
              std::string::npos)
        << output;
    const unsigned long window = findWindow();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(waitForPixels(window, 0, 0, 640, 360, [](int r, int g, int b) { return r > 200 && g < 140 && b < 140; },
                              40))
        << "the message's title in red";
    xdotool("windowfocus " + std::to_string(window));
    xdotool("key space");
    EXPECT_EQ(waitForExit(), 1) << readAll(mOutput);
    EXPECT_EQ(readAll(mOutput).find("thumbnails rendered"), std::string::npos);
}

// The X server killed while the editor renders its start-up thumbnails (as the first one
// starts the thumbnail renderer): the editor notices before the next picture and ends with
// its start-up failure and the loss said, instead of rendering every thumbnail first (minutes
// on a loaded machine). Measured on the test's clock with room for a loaded machine; the
// editor takes well under two seconds.
TEST_F(EditorWindow, AServerKilledDuringTheThumbnailsEndsTheStartUpAtOnce) {
    start({"--size", "640x360"}, {{"VELKO_THUMBNAIL_CACHE", ""}});
    ASSERT_TRUE(waitForOutput("Renderer ready: 256x256")) << readAll(mOutput);
    const std::string display = mServer.display();
    const auto killed = Clock::now();
    mServer.kill();
    const int status = waitForExit();
    const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
    const std::string output = readAll(mOutput);
    EXPECT_EQ(status, 1) << output;
    EXPECT_LT(seconds, 30.0) << output;
    EXPECT_NE(output.find("Window: lost the connection to the X server \"" + display + "\""), std::string::npos)
        << output;
    EXPECT_NE(output.find("The X server (the display) went away during start-up"), std::string::npos) << output;
    EXPECT_EQ(output.find("thumbnails rendered"), std::string::npos) << output;
    std::printf("the editor ended %.2f s after its X server was killed\n", seconds);
}

}  // namespace

namespace {

// The user and system CPU time of a process so far, seconds (0 when it is gone).
double cpuSecondsOf(pid_t pid) {
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    // After the name: state (field 3) ... utime (14) and stime (15).
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The share of one core a process uses over `seconds`.
double cpuShareOver(pid_t pid, double seconds) {
    const double before = cpuSecondsOf(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return (cpuSecondsOf(pid) - before) / seconds;
}

}  // namespace

// With Realtime off (from the preferences) an editor left alone uses next to no CPU over 10 s:
// started with the pointer resting on an Outliner row, after a console command (the line keeps
// the keyboard and its caret blinks, by a timer), and with the World Settings search clicked
// into. (The sanitizers multiply the cost of the caret's frames, about two a second.)
TEST_F(EditorWindow, AnIdleEditorUsesNoCpuWhateverHasTheKeyboardOrWhereThePointerRests) {
#ifdef VELKO_TEST_SANITIZED
    constexpr double kMostShare = 0.25;
#else
    constexpr double kMostShare = 0.05;
#endif
    std::filesystem::create_directories(mDir / "config/velko");
    std::ofstream(mDir / "config/velko/editor.prefs") << "viewport.realtime false\n";
    // The window opens at the server's top-left corner, under the pointer: on the Island row.
    xdotool("mousemove 450 200");
    start({"--size", "640x360"});
    ASSERT_TRUE(waitForOutput("thumbnails rendered")) << readAll(mOutput);
    const unsigned long window = findWindow();
    ASSERT_NE(window, 0u);
    xdotool("windowfocus " + std::to_string(window));
    const std::string w = " --window " + std::to_string(window) + " ";
    // Idle once a second passes at under the bound (the viewport's settling frames come first).
    const auto settle = [&] {
        const auto end = Clock::now() + kPatience / 2;
        while (Clock::now() < end && cpuShareOver(mChild, 1.0) >= kMostShare) {}
    };

    settle();
    EXPECT_LT(cpuShareOver(mChild, 10.0), kMostShare) << "the pointer on an Outliner row since start-up";

    // A console command: the line keeps the keyboard, its caret blinking (the empty line shows
    // white pixels and none in turn).
    xdotool("mousemove" + w + "400 346 click 1");
    ASSERT_TRUE(waitForAccent(window, 380, 333, 40, 4)) << readAll(mOutput);
    xdotool("type help");
    xdotool("key Return");
    ASSERT_TRUE(waitForOutput("> help")) << readAll(mOutput);
    const auto white = [](int r, int g, int b) { return std::min({r, g, b}) > 230; };
    bool shown = false, hidden = false;
    for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end && !(shown && hidden);) {
        (countPixels(window, 325, 336, 80, 20, white) > 0 ? shown : hidden) = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown && hidden) << "the caret blinks";
    settle();
    EXPECT_LT(cpuShareOver(mChild, 10.0), kMostShare) << "after a console command";

    // The World Settings search field clicked into.
    xdotool("mousemove" + w + "450 264 click 1");
    ASSERT_TRUE(waitForAccent(window, 290, 249, 340, 30)) << "the field's outline" << readAll(mOutput);
    settle();
    EXPECT_LT(cpuShareOver(mChild, 10.0), kMostShare) << "with a field focused";

    clickCloseButton(window);
    EXPECT_EQ(waitForExit(), 0) << readAll(mOutput);
}
