// velko-viewer, velko-player and velko-editor in a window on a private X server that is
// killed at a random moment of the run: while the program starts, or while it draws its
// frames. However the loss meets it, a program never crashes: lost while it runs, it says so in
// one line, its last, and ends with status 0; lost while it starts, it ends with its start-up
// failure (status 1). VELKO_X_KILL_RUNS sets the runs per program (10 by default, 3 under the
// sanitizers, which look for a fault in the same paths at several times the cost of a run) and
// VELKO_X_KILL_SEED the seed of the moments (by default a new one each time, printed).

#include "tests/support/child_program.h"
#include "tests/support/private_x_server.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server_killer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One program under test.
struct Program {
    std::string path;               // under the build folder
    std::vector<std::string> args;  // no frame limit: only the loss ends the run
    std::string started;            // a line it prints as its start-up ends and its frames begin
};

constexpr const char* kLossLine = "Window: lost the connection to the X server \"";

int runsPerProgram() {
    const char* runs = std::getenv("VELKO_X_KILL_RUNS");
    if (runs != nullptr && std::atoi(runs) > 0) return std::atoi(runs);
#ifdef VELKO_TEST_SANITIZED
    return 3;
#else
    return 10;
#endif
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The last line of the output without its line end.
std::string lastLine(const std::string& output) {
    const size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const size_t newline = output.rfind('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    return output.substr(start, end + 1 - start);
}

// How a run ended, for the count the test prints.
enum class Ending { Running, StartUp, Crash };

// When a run's server is killed: `delay` after the program's start, or after it said its
// start-up ended (`afterStartUp`).
struct Moment {
    bool afterStartUp = true;
    std::chrono::milliseconds delay{0};
};

// Starts the program on a server of its own, kills the server at `moment` and checks how the
// program ended. `startUp`: how long its start-up took, when the run waited for it.
Ending runOnce(const Program& program, const std::string& folder, Moment moment, std::chrono::milliseconds* startUp) {
    velko::test::PrivateXServer server;
    if (!server.start()) {
        ADD_FAILURE() << "Xvfb did not start";
        return Ending::Crash;
    }
    std::vector<std::string> words{std::string(VELKO_BINARY_DIR) + "/" + program.path};
    words.insert(words.end(), program.args.begin(), program.args.end());
    velko::test::ChildProgram child;
    const auto start = Clock::now();
    if (!child.start(words, folder, RLIM_INFINITY,
                     {"DISPLAY=" + server.display(), "LP_NUM_THREADS=1", "XDG_CONFIG_HOME=" + folder + "/config"})) {
        ADD_FAILURE() << "cannot start " << program.path;
        return Ending::Crash;
    }
    if (moment.afterStartUp) {
        EXPECT_TRUE(child.waitForOutput(program.started, 300)) << child.output;
        *startUp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
    std::this_thread::sleep_for(moment.delay);
    const std::string display = server.display();
    server.kill();
    child.finish(300);

    const std::string& output = child.output;
    EXPECT_FALSE(child.timedOut) << "still running 300 s after the loss\n" << output;
    EXPECT_EQ(child.signal, 0) << "crashed\n" << output;
    // Xlib's own lines: its handler ran, or a request met the dead display.
    EXPECT_EQ(output.find("Xlib"), std::string::npos) << output;
    EXPECT_EQ(output.find("XIO"), std::string::npos) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    if (child.signal != 0 || child.timedOut) return Ending::Crash;
    if (child.status == 0) {
        EXPECT_EQ(countOf(output, kLossLine + display + "\""), 1u) << output;
        EXPECT_NE(lastLine(output).find(kLossLine), std::string::npos) << "more after the loss\n" << output;
        return Ending::Running;
    }
    EXPECT_EQ(child.status, 1) << output;
    // The server gone before the program reached it, or after.
    const bool said = output.find("A window needs an X display") != std::string::npos ||
                      output.find("The X server (the display) went away during start-up") != std::string::npos;
    EXPECT_TRUE(said) << output;
    return Ending::StartUp;
}

// `runs` runs of the program. Three in four kill the server at a random moment of the 2 s after
// the program said its start-up ended (the window's title changes once a second); the fourth at
// a random moment of the start-up, as long as the last run's took.
void killTheServerAtRandomMoments(const Program& program) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb is missing";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    const int runs = runsPerProgram();
    const char* seedText = std::getenv("VELKO_X_KILL_SEED");
    const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                              : std::random_device{}();
    std::mt19937 random(seed);

    velko::test::TempDir dir;
    namespace fs = std::filesystem;
    fs::create_symlink(std::string(VELKO_SOURCE_DIR) + "/content", dir / "content");
    fs::create_directories(dir / "levels");
    // A floor and a player start: the player walks, with the mouse captured.
    std::ofstream(dir / "levels/floor.vlevel") << "velko-level 1\n"
                                                  "entity \"Floor\"\n"
                                                  "  transform 0 0 0  0 0 0 1  20 1 20\n"
                                                  "  mesh \"Plane\"  color 0.5 0.5 0.5\n"
                                                  "end\n"
                                                  "entity \"Start\"\n"
                                                  "  transform 0 1 0  0 0 0 1  1 1 1\n"
                                                  "  playerstart 1\n"
                                                  "end\n";

    int ended[3] = {0, 0, 0};
    std::chrono::milliseconds startUp{0};
    for (int run = 0; run < runs; ++run) {
        Moment moment;
        moment.afterStartUp = run % 4 != 3;
        const int span = moment.afterStartUp ? 2000 : static_cast<int>(startUp.count());
        moment.delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, span)(random));
        SCOPED_TRACE(program.path + ", seed " + std::to_string(seed) + ", run " + std::to_string(run + 1) + ", killed " +
                     std::to_string(moment.delay.count()) + " ms after the " +
                     (moment.afterStartUp ? "start-up ended" : "start"));
        ++ended[static_cast<int>(runOnce(program, dir.path(), moment, &startUp))];
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::printf("%s: %d runs (seed %u): %d lost while running (status 0), %d during start-up (status 1), %d crashed "
                "or hung\n",
                program.path.c_str(), runs, seed, ended[0], ended[1], ended[2]);
    EXPECT_EQ(ended[static_cast<int>(Ending::Crash)], 0);
}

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
                             dir.path(), RLIM_INFINITY, velko::test::serverKilledAtSoundDevice(server)));
    viewer.finish(300);
    velko::test::expectStartUpEndedByTheLoss(viewer, server.display());
}

TEST(XServerKilledAtRandom, TheViewerEndsInOrder) {
    killTheServerAtRandomMoments({"apps/velko-viewer", {"--size", "960x540"}, "Imported content/models/Fox.glb"});
}

TEST(XServerKilledAtRandom, ThePlayerEndsInOrder) {
    killTheServerAtRandomMoments(
        {"apps/velko-player", {"--size", "960x540", "--level", "levels/floor.vlevel"}, "velko-player: "});
}

TEST(XServerKilledAtRandom, TheEditorEndsInOrder) {
    killTheServerAtRandomMoments(
        {"editor/velko-editor", {"--size", "640x360", "--level", "levels/floor.vlevel"}, "Content: "});
}

}  // namespace
