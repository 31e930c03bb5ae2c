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

}  // namespace

TEST(XServerLoss, ProgramLogsOneLineLeavesItsLoopAndShutsDownInOrder) {
    if (!xvfbInstalled()) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb is missing";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    PrivateXServer server;
    ASSERT_TRUE(server.start());

    // The probe opens a visible window and draws until its frame loop ends; `timeout` turns a
    // hang into a failure instead of a stalled run. (Ending can take half a minute: when the
    // server dies during a swap, Mesa 22.3's software presenter spins in that swap for a while
    // before it returns.)
    const std::string command = "DISPLAY=" + server.display() + " LP_NUM_THREADS=1 timeout 300 " +
                                VELKO_STARTUP_PROBE + " --run 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[1024];
    if (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    // Anything before "started" is start-up logging; wait for the loop to be running.
    while (output.find("started") == std::string::npos && std::fgets(line, sizeof line, pipe) != nullptr)
        output += line;
    ASSERT_NE(output.find("started 64x64"), std::string::npos) << output;

    server.kill();
    while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    const int status = ::pclose(pipe);

    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(count(output, "Window: lost the connection to the X server \"" + server.display() + "\""), 1u)
        << output;
    EXPECT_NE(output.find("closed"), std::string::npos) << "the program went on past its loop\n" << output;
    EXPECT_EQ(output.find("XIO"), std::string::npos) << "Xlib's own handler ran\n" << output;
}
