// The X server killed under a program in a window on a private server of its own.

#include "tests/support/child_program.h"
#include "tests/support/private_x_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kLossLine = "Window: lost the connection to the X server \"";

// The server killed while a program on the application shell starts (a stand-in kills it as
// the program opens its sound device, just before its content is made): the start-up ends with
// its failure and the loss said, as the editor's and the showcase's do, where the viewer went
// on into its frames and ended with status 0.
TEST(XServerKilled, WhileTheViewerStartsEndsTheStartUp) {
    velko::test::PrivateXServer server;
    if (!server.start()) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb did not start";
        GTEST_SKIP() << "no Xvfb";
    }
    velko::test::TempDir dir;
    velko::test::ChildProgram viewer;
    ASSERT_TRUE(viewer.start({std::string(VELKO_BINARY_DIR) + "/apps/velko-viewer", "--size", "96x54",
                              std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb"},
                             dir.path(), RLIM_INFINITY,
                             {"DISPLAY=" + server.display(),
                              "LD_PRELOAD=" + std::string(VELKO_BINARY_DIR) +
                                  "/tests/x-server-killer/libvelko_x_server_killer.so",
                              "VELKO_KILL_X_SERVER_PID=" + std::to_string(server.pid())}));
    viewer.finish(300);
    const std::string& output = viewer.output;
    ASSERT_NE(output.find("x server killer: the X server is gone"), std::string::npos) << output;
    EXPECT_EQ(viewer.signal, 0) << output;
    EXPECT_EQ(viewer.status, 1) << output;
    EXPECT_NE(output.find(kLossLine + server.display() + "\""), std::string::npos) << output;
    EXPECT_NE(output.find("The X server (the display) went away during start-up"), std::string::npos) << output;
    EXPECT_EQ(output.find("OpenGL 3.3 (any GPU"), std::string::npos) << "the driver hint\n" << output;
}

}  // namespace
