// How a window presents on X servers with and without MIT-SHM: the start-up probe on a private
// Xvfb of each kind presents one frame drawn offscreen. With the extension it goes through
// shared memory; without it the window says so and presents through its EGL surface; either
// way the server shows the frame.
#include "tests/support/private_x_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(PresentPath, AServerWithoutSharedMemoryGetsTheFramesThroughTheEglSurface) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb is missing";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    struct Case {
        std::vector<std::string> server;  // more Xvfb arguments
        const char* presented;            // the probe's line
        const char* logged;               // the window's line on the way it presents
    };
    const Case cases[] = {
        {{"-extension", "MIT-SHM"}, "present egl 51 153 102",
         "Window: presenting through the EGL surface (the X server has no MIT-SHM)"},
        {{}, "present shm 51 153 102", "Window: presenting through shared memory (MIT-SHM)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presented);
        velko::test::PrivateXServer server;
        ASSERT_TRUE(server.start(128, 96, c.server)) << "Xvfb did not start";
        const std::string command = "DISPLAY=" + server.display() + " LP_NUM_THREADS=1 timeout 120 " +
                                    VELKO_STARTUP_PROBE + " --present 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char line[1024];
        while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
        EXPECT_EQ(::pclose(pipe), 0) << output;
        EXPECT_NE(output.find(c.presented), std::string::npos) << output;
        EXPECT_NE(output.find(c.logged), std::string::npos) << output;
    }
}

}  // namespace
