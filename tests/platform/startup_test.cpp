// Start-up failure end to end: a program whose window cannot be made logs the reason, shows
// the start-up error (never waiting for anyone) and exits with status 1.
#include "tests/support/private_x_server.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct ProbeRun {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// Runs the probe with a time limit so that a hang fails the test instead of stalling it.
ProbeRun runProbe(const std::string& env, const std::string& args) {
    const std::string command = env + " timeout 60 " + VELKO_STARTUP_PROBE + " " + args + " 2>&1";
    ProbeRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const char* kHint =
    "\nVelko Engine needs a graphics driver with OpenGL 3.3 (any GPU from the last ten years, with the driver "
    "from its maker).";

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

TEST(StartupFailure, RefusedContextVersionHeadlessLogsAndExits1WithoutABox) {
    const ProbeRun run = runProbe("", "--headless --gl 9.9");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output,
                         "[velko:error] Could not create an OpenGL 3.3 core context; update the graphics driver\n"))
        << run.output;
    EXPECT_FALSE(contains(run.output, "Velko Engine needs")) << "headless shows no start-up message";
}

// Without an X display no graphics driver is to blame: the line and the message say what is
// missing and name --headless, which renders without a window.
TEST(StartupFailure, NoDisplaySaysSoAndNamesHeadless) {
    const std::string display = "A window needs an X display: set DISPLAY to a running X server, or run the program "
                                "with --headless to render without a window.";
    struct Case {
        const char* env;
        std::string line;
    };
    const Case cases[] = {
        {"env -u DISPLAY -u WAYLAND_DISPLAY",
         "Could not create a window: DISPLAY is not set, so there is no X display to show it on (run with --headless "
         "to render without a window)"},
        {"env DISPLAY=:59999",
         "Could not create a window (cannot open the X display \":59999\"; run with --headless to render without a "
         "window)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        const ProbeRun run = runProbe(c.env, "");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, "[velko:error] " + c.line + "\n")) << run.output;
        EXPECT_TRUE(contains(run.output, "Startup probe: " + c.line + "\n\n" + display)) << run.output;
        EXPECT_FALSE(contains(run.output, "OpenGL 3.3 (any GPU")) << "the driver hint\n" << run.output;
    }
}

// An X server at a depth that no 8-bit RGBA configuration fits: at 8 bits the driver's EGL
// display does not start at all (which read as "Could not open libEGL.so.1"), at 16 and 30 it
// offers only 5-6-5 and 10-10-10 configurations. The line and the message name the display's
// depth and the depth to run it at, and no driver is blamed.
TEST(StartupFailure, ADisplayOfAnUnfitDepthSaysItsDepth) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb is missing";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    for (const int depth : {8, 16, 30}) {
        SCOPED_TRACE(depth);
        velko::test::PrivateXServer server;
        ASSERT_TRUE(server.start(320, 240, {}, depth));
        const ProbeRun run = runProbe("DISPLAY=" + server.display(), "");
        EXPECT_EQ(run.status, 1) << run.output;
        const std::string line = "No suitable EGL framebuffer configuration: the X display \"" + server.display() +
                                 "\" has depth " + std::to_string(depth) +
                                 ", and a window with 8 bits per colour channel needs depth 24 or 32\n";
        EXPECT_TRUE(contains(run.output, "[velko:error] " + line)) << run.output;
        EXPECT_TRUE(contains(run.output, "Startup probe: " + line + "\nThe X display has a colour depth of " +
                                             std::to_string(depth) + " bits; Velko Engine's windows need 24 (or 32). Run "
                                             "the X server at depth 24 (Xvfb: -screen 0 1280x720x24)"))
            << run.output;
        EXPECT_FALSE(contains(run.output, "libEGL.so.1")) << run.output;
        EXPECT_FALSE(contains(run.output, "OpenGL 3.3 (any GPU")) << "the driver hint\n" << run.output;
    }
}

TEST(StartupFailure, RefusedContextOnAVisibleWindowShowsTheErrorEntries) {
    if (std::getenv("DISPLAY") == nullptr) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but DISPLAY is not";
        GTEST_SKIP() << "no X server (DISPLAY unset)";
    }
    const ProbeRun run = runProbe("", "--gl 9.9");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, std::string("Startup probe: Could not create an OpenGL 3.3 core context; update the "
                                                 "graphics driver\n") +
                                         kHint))
        << run.output;
}

TEST(StartupFailure, MessageWithoutErrorEntries) {
    const ProbeRun run = runProbe("", "--print-message");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::string("The program could not start.\n") + kHint);
}
