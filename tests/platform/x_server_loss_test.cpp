// The X server going away under a running program: the program logs one line, leaves its
// frame loop and shuts down in order, instead of being ended inside Xlib. The server is a
// private Xvfb on a display number of its own, so killing it disturbs no other test.
#include "tests/support/private_x_server.h"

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

// The probe, run with `mode` on a private server of its own, until its window is up; then the
// server is killed and the probe runs to its end. `timeout` turns a hang into a failure instead
// of a stalled run.
struct ServerLossRun {
    std::string display;
    std::string output;
    int status = -1;
    bool started = false;
};

ServerLossRun runProbeAndKillTheServer(const char* mode, int timeoutSeconds) {
    ServerLossRun run;
    PrivateXServer server;
    if (!server.start()) return run;
    run.display = server.display();
    const std::string command = "DISPLAY=" + server.display() + " LP_NUM_THREADS=1 timeout " +
                                std::to_string(timeoutSeconds) + " " + VELKO_STARTUP_PROBE + " " + mode + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char line[1024];
    // Anything before "started" is start-up logging.
    while (run.output.find("started") == std::string::npos && std::fgets(line, sizeof line, pipe) != nullptr)
        run.output += line;
    run.started = run.output.find("started 64x64") != std::string::npos;
    server.kill();
    while (std::fgets(line, sizeof line, pipe) != nullptr) run.output += line;
    run.status = ::pclose(pipe);
    return run;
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
