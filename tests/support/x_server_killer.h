#pragma once
// A program under test whose private X server dies while it starts: x_server_killer.c,
// preloaded, kills the server as the program opens its sound device (a program on the
// application shell does so with its window made, before it makes its content).
//
//     velko::test::ChildProgram viewer;
//     ASSERT_TRUE(viewer.start({program, "--size", "96x54"}, dir, RLIM_INFINITY,
//                              velko::test::serverKilledAtSoundDevice(server)));
//     viewer.finish(300);
//     velko::test::expectStartUpEndedByTheLoss(viewer, server.display());

#include "tests/support/child_program.h"
#include "tests/support/private_x_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velko::test {

// The variables that run a program on `server` with the killer preloaded.
inline std::vector<std::string> serverKilledAtSoundDevice(const PrivateXServer& server) {
    return {"DISPLAY=" + server.display(),
            "LD_PRELOAD=" + std::string(VELKO_BINARY_DIR) + "/tests/x-server-killer/libvelko_x_server_killer.so",
            "VELKO_KILL_X_SERVER_PID=" + std::to_string(server.pid())};
}

// The program met the loss while it started and ended as a failed start-up should: no crash,
// status 1, the loss said, and the start-up message blaming the display, not the driver.
inline void expectStartUpEndedByTheLoss(const ChildProgram& program, const std::string& display) {
    const std::string& output = program.output;
    ASSERT_NE(output.find("x server killer: the X server is gone"), std::string::npos) << output;
    EXPECT_EQ(program.signal, 0) << output;
    EXPECT_EQ(program.status, 1) << output;
    EXPECT_NE(output.find("Window: lost the connection to the X server \"" + display + "\""), std::string::npos)
        << output;
    EXPECT_NE(output.find("The X server (the display) went away during start-up"), std::string::npos) << output;
    EXPECT_EQ(output.find("OpenGL 3.3 (any GPU"), std::string::npos) << "the driver hint\n" << output;
}

}  // namespace velko::test
