// The X server going away under a running program: the program logs one line, leaves its
// frame loop and shuts down in order, instead of being ended inside Xlib. The server is a
// private Xvfb on a display number of its own, so killing it disturbs no other test.
#include "tests/support/private_x_server.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using velko::test::PrivateXServer;

bool xvfbInstalled() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

// The probe, run with `mode` on a private server of its own, until it prints `marker`; then
// `lose` ends its connection (given the server and the rest of the marker's line) and the
// probe runs to its end. `timeout` turns a hang into a failure instead of a stalled run.
struct ServerLossRun {
    std::string display;
    std::string output;
    int status = -1;
    bool started = false;
};

template <typename Lose>
ServerLossRun runProbeAndLoseTheConnection(const char* mode, const std::string& marker, int timeoutSeconds,
                                           Lose lose) {
    ServerLossRun run;
    PrivateXServer server;
    if (!server.start()) return run;
    run.display = server.display();
    const std::string command = "DISPLAY=" + server.display() + " LP_NUM_THREADS=1 timeout " +
                                std::to_string(timeoutSeconds) + " " + VELKO_STARTUP_PROBE + " " + mode + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char line[1024];
    // Anything before the marker is start-up logging.
    std::string markerLine;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        run.output += line;
        if (std::string(line).starts_with(marker)) {
            markerLine = std::string(line).substr(marker.size());
            break;
        }
    }
    run.started = !markerLine.empty();
    lose(server, markerLine);
    while (std::fgets(line, sizeof line, pipe) != nullptr) run.output += line;
    run.status = ::pclose(pipe);
    return run;
}

// The probe with `args` on a private server, which loses the connection itself at a moment
// of its own choosing: given the server's process id it kills the server, else it shuts its
// socket. It runs to its end.
ServerLossRun runProbeThatLosesTheConnection(const std::string& args, bool killServer) {
    ServerLossRun run;
    PrivateXServer server;
    if (!server.start()) return run;
    run.display = server.display();
    run.started = true;
    const std::string pid = killServer ? "VELKO_PROBE_SERVER_PID=" + std::to_string(server.pid()) + " " : "";
    const std::string command = "DISPLAY=" + server.display() + " " + pid + "LP_NUM_THREADS=1 timeout 120 " +
                                VELKO_STARTUP_PROBE + " " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) run.output += line;
    run.status = ::pclose(pipe);
    return run;
}

ServerLossRun runProbeAndKillTheServer(const char* mode, int timeoutSeconds) {
    return runProbeAndLoseTheConnection(mode, "started 64x64", timeoutSeconds,
                                        [](PrivateXServer& server, const std::string&) { server.kill(); });
}

// Another client asks the server to close the connection of the client owning `window`, as
// xkill does.
void killTheClientOf(const std::string& display, unsigned long window) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return;
    XKillClient(dpy, window);
    XSync(dpy, 0);
    XCloseDisplay(dpy);
}

}  // namespace

#define REQUIRE_XVFB()                                                                                      \
    if (!xvfbInstalled()) {                                                                                 \
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb is missing"; \
        GTEST_SKIP() << "Xvfb is not installed";                                                            \
    }

TEST(XServerLoss, ProgramLogsOneLineLeavesItsLoopAndShutsDownInOrder) {
    REQUIRE_XVFB();
    // The probe draws until its frame loop ends. (Ending can take half a minute: when the
    // server dies during a swap, Mesa 22.3's software presenter spins in that swap for a while
    // before it returns.)
    const ServerLossRun run = runProbeAndKillTheServer("--run", 300);
    const std::string& output = run.output;
    ASSERT_TRUE(run.started) << output;
    const int status = run.status;

    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(count(output, "Window: lost the connection to the X server \"" + run.display + "\""), 1u)
        << output;
    EXPECT_NE(output.find("closed"), std::string::npos) << "the program went on past its loop\n" << output;
    EXPECT_EQ(output.find("XIO"), std::string::npos) << "Xlib's own handler ran\n" << output;
}

// A window made after the server died, before Xlib noticed: creation fails with a message
// instead of crashing inside Xlib (it segfaulted in XMapRaised in some runs). A few runs, as
// the point where the loss is seen varies.
TEST(XServerLoss, AWindowMadeAfterTheServerDiedFailsCleanly) {
    REQUIRE_XVFB();
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        const ServerLossRun run = runProbeAndKillTheServer("--second-window", 120);
        const std::string& output = run.output;
        ASSERT_TRUE(run.started) << output;
        ASSERT_TRUE(WIFEXITED(run.status)) << output;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << output;
        EXPECT_NE(output.find("no second window"), std::string::npos) << output;
        EXPECT_NE(output.find("Could not create a window"), std::string::npos) << output;
        EXPECT_EQ(output.find("XIO"), std::string::npos) << "Xlib's own handler ran\n" << output;
    }
}

// The X server killed, or the program's X client killed by another client, after the window's
// EGL surface and context were made and before the window is first shown; the EGL layer meets
// the loss first, which Xlib's handlers never see. Creation fails with a message and the
// program exits with its start-up failure instead of crashing in the first Xlib request.
TEST(XServerLoss, AConnectionLostBeforeTheFirstMapFailsWindowCreationCleanly) {
    REQUIRE_XVFB();
    for (const bool killServer : {true, false}) {
        SCOPED_TRACE(killServer ? "server killed" : "client killed");
        const ServerLossRun run = runProbeAndLoseTheConnection(
            "--lose-x-before-map", "made ", 120, [&](PrivateXServer& server, const std::string& window) {
                if (killServer)
                    server.kill();
                else
                    killTheClientOf(server.display(), std::stoul(window));
            });
        const std::string& output = run.output;
        ASSERT_TRUE(run.started) << output;
        ASSERT_TRUE(WIFEXITED(run.status)) << output;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << output;
        EXPECT_NE(output.find("Could not create a window (the connection to the X server was lost)"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("started"), std::string::npos) << output;
        EXPECT_EQ(output.find("XIO"), std::string::npos) << "Xlib's own handler ran\n" << output;
    }
}

// The X server killed inside the graphics driver while it makes the window's EGL surface (its
// geometry request and the two graphics contexts it then makes) and while it makes the context
// current, and right after the XInput extension's query was answered: a stand-in in the probe
// kills the server right there, so the loss lands at that point every run. The geometry
// request's lost reply crashed the driver (a segfault in its clean-up), and XIQueryVersion
// crashed on the dead display; now each ends the start-up with the loss said once, and the hint
// names the display, not the graphics driver. With the socket shut instead (the connection
// dropped under a live server) the same holds.
TEST(XServerLoss, AServerKilledInsideTheDriverWhileTheWindowIsMadeFailsCleanly) {
    REQUIRE_XVFB();
    for (const char* call : {"xinput_query", "get_geometry:1", "create_gc:1", "create_gc:2", "get_geometry:2"}) {
        for (const bool killServer : {true, false}) {
            SCOPED_TRACE(std::string(call) + (killServer ? ", server killed" : ", socket shut"));
            const ServerLossRun run = runProbeThatLosesTheConnection("--lose-x-in " + std::string(call), killServer);
            const std::string& output = run.output;
            ASSERT_TRUE(run.started) << output;
            ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << output;
            EXPECT_EQ(WEXITSTATUS(run.status), 1) << output;
            EXPECT_EQ(count(output, "[velko:error] Could not create a window (the connection to the X server was lost)"),
                      1u)
                << output;
            EXPECT_NE(output.find("The X server (the display) went away during start-up"), std::string::npos)
                << output;
            EXPECT_EQ(output.find("OpenGL 3.3 (any GPU"), std::string::npos) << "the driver hint\n" << output;
            EXPECT_EQ(output.find("started"), std::string::npos) << output;
            EXPECT_EQ(output.find("XIO"), std::string::npos) << "Xlib's own handler ran\n" << output;
        }
    }
}

// The X server killed after a frame that the graphics driver presented (its side of the
// connection then holds the socket), and the window's next call made before Xlib has heard of
// it. Xlib takes the socket back as it builds that call's request, meets the break there and
// then wrote the request through a null pointer: the title update crashed so ("request 18
// length 24 would exceed buffer size"), and so did hiding the cursor and presenting through
// shared memory. Every call now finds the loss first: said once, the frame loop ends, the
// window is destroyed in order and the program ends with status 0.
TEST(XServerLoss, AWindowCallAfterALossOnlyTheDriverSawEndsTheRunInOrder) {
    REQUIRE_XVFB();
    for (const char* call : {"title", "capture", "present", "--egl present", "swap", "poll", "close"}) {
        SCOPED_TRACE(call);
        const std::string words = call;
        const size_t space = words.rfind(' ');
        const std::string args = (space == std::string::npos ? "" : words.substr(0, space + 1)) + "--lose-x-then " +
                                 words.substr(space == std::string::npos ? 0 : space + 1);
        const ServerLossRun run = runProbeThatLosesTheConnection(args, true);
        const std::string& output = run.output;
        ASSERT_TRUE(run.started) << output;
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << output;
        EXPECT_EQ(count(output, "Window: lost the connection to the X server \"" + run.display + "\""), 1u) << output;
        EXPECT_NE(output.find("closed"), std::string::npos) << output;
        EXPECT_EQ(output.find("Xlib"), std::string::npos) << "Xlib's own message\n" << output;
        EXPECT_EQ(output.find("XIO"), std::string::npos) << "Xlib's own handler ran\n" << output;
    }
}
