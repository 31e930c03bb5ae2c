// velko-sample end to end: a headless run writes a PNG showing the sphere over the boxes.

#include "engine/core/png.h"
#include "tests/support/private_x_server.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xdotool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <sys/wait.h>

// The sample's picture at 160x90: the orange sphere in the middle, the sky in the top corners.
void expectTheScene(const std::string& path) {
    velko::Image image;
    std::string error;
    ASSERT_TRUE(velko::loadPng(path, image, &error)) << error;
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 90);
    ASSERT_EQ(image.channels, 3);
    auto pixel = [&](int x, int y) { return &image.pixels[(static_cast<std::size_t>(y) * 160 + static_cast<std::size_t>(x)) * 3]; };
    const uint8_t* sphere = pixel(80, 40);
    EXPECT_GT(sphere[0], sphere[1] + 40);
    EXPECT_GT(sphere[0], sphere[2] + 40);
    const uint8_t* sky = pixel(2, 2);
    EXPECT_GT(sky[2], sky[0] + 30);
}

TEST(SampleProgram, HeadlessRunWritesTheScene) {
    const velko::test::TempDir dir;  // a folder of this run's own: runs side by side never share the file
    ASSERT_TRUE(dir.ok());
    const std::string out = dir / "sample.png";
    const std::string command = std::string("LP_NUM_THREADS=2 \"") + VELKO_SAMPLE_PROGRAM +
                                "\" --headless --size 160x90 --out \"" + out + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    expectTheScene(out);
}

// A visible window that another program destroys: the run ends and still writes the scene (it
// wrote the dead window's black back buffer and reported success). A few runs, as the moment
// of the destruction varies. The window is closed once it is shown: destroying it while the
// driver makes its surface crashes inside the driver. The windows live on a private X server:
// a new window takes the keyboard focus, which would take it from another test's window.
TEST(SampleProgram, AWindowDestroyedByAnotherProgramStillGivesTheScene) {
    if (const std::string why = velko::test::whyNoXdotool(); !why.empty()) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << why;
        GTEST_SKIP() << why;
    }
    velko::test::PrivateXServer server;
    if (!server.start()) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb did not start";
        GTEST_SKIP() << "no X server (Xvfb did not start)";
    }
    const std::string display = "DISPLAY=" + server.display() + " ";
    const velko::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string out = dir / "sample.png";
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::remove(out.c_str());
        const std::string command = display + "LP_NUM_THREADS=2 timeout 120 \"" + VELKO_SAMPLE_PROGRAM +
                                    "\" --size 160x90 --out \"" + out + "\" 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        const int closed = std::system((display + "timeout 60 xdotool search --sync --onlyvisible --limit 1 --name "
                                                  "'^Velko Engine sample$' windowclose >/dev/null 2>&1")
                                           .c_str());
        std::string output;
        char buffer[1024];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        const int status = ::pclose(pipe);
        ASSERT_EQ(closed, 0) << output;
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        EXPECT_NE(output.find("Window: destroyed by another program"), std::string::npos) << output;
        expectTheScene(out);
    }
}

// Runs the sample with `args` (after the environment settings `env`); returns its standard
// output and error, *status gets the exit status (-1 when it did not exit normally).
std::string runSample(const std::string& args, int* status, const std::string& env = "") {
    velko::test::ProgramRun run = velko::test::runProgram(env + " \"" + VELKO_SAMPLE_PROGRAM + "\" " + args);
    *status = run.status;
    return std::move(run.output);
}

TEST(SampleProgram, RejectsBadOptions) {
    struct Case { const char* args; const char* errorHas; };
    const Case cases[] = {
        {"--headless --size 0x5", "--size: \"0x5\" is not a size WxH with sides from 1 to 8192"},
        {"--headless --size 4294967297x10", "--size: \"4294967297x10\" is not a size"},
        {"--headless --size 64x36junk", "--size: \"64x36junk\" is not a size"},
        {"--headless --out", "--out needs a file name"},
        {"--headless --fast", "unknown option \"--fast\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        int status = 0;
        const std::string output = runSample(c.args, &status);
        EXPECT_EQ(status, 2);
        EXPECT_NE(output.find(c.errorHas), std::string::npos) << output;
    }
}

// A visible run whose image cannot be written says so before opening a window. (No X server
// is offered: were the check missing, the run would fail on the window instead.)
TEST(SampleProgram, VisibleRunChecksItsOutputAtStart) {
    const char* bad[] = {"/nonexistent-velko-folder/shot.png", "/"};
    for (const char* out : bad) {
        SCOPED_TRACE(out);
        int status = 0;
        const std::string output = runSample(std::string("--out ") + out + " --size 64x36", &status, "DISPLAY=");
        EXPECT_EQ(status, 1);
        EXPECT_NE(output.find(std::string("Sample: cannot write ").append(out)), std::string::npos) << output;
        EXPECT_EQ(output.find("window"), std::string::npos) << output;
    }
}
