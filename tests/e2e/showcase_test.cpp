// End to end: velko-showcase headless in a fresh project folder that holds only the fox: the
// six missing-model warnings, the start-up line, and the screenshot of the chosen shot (at Low
// quality, the cheapest start; the High start-up is the unit tests'), taken without a frame
// limit: a headless run then shoots its first frame and ends. And the command lines refused.

#include "engine/core/png.h"

#include "tests/support/child_program.h"
#include "tests/support/private_x_server.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server_killer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(Showcase, RunsHeadlessWithoutSampleModelsAndSavesTheShot) {
    velko::test::TempDir dir;
    std::filesystem::create_directories(dir / "content/models");
    std::filesystem::create_directories(dir / "content/showcase");
    std::filesystem::copy_file(std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb", dir / "content/models/Fox.glb");
    const std::string shot = dir / "chess.png";
    const velko::test::ProgramRun run = velko::test::runProgram(
        "cd '" + dir.path() + "' && timeout 300 " + std::string(VELKO_BINARY_DIR) +
        "/apps/velko-showcase --headless --size 96x54 --quality low --shot chess --bogus --screenshot " + shot);
    ASSERT_EQ(run.status, 0) << run.output;
    // An option the program does not know is named once (with the shell's options, --target-ms
    // among them), and the run goes on.
    EXPECT_NE(run.output.find("Unknown option \"--bogus\", ignored (the options: --shot NAME, --quality WORD, --view "
                              "WORD, --lod-error F, --headless, --frames N, --time T, --screenshot PATH, --size WxH, "
                              "--scale S, --target-ms T, --help, --version)"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Unknown option"), run.output.rfind("Unknown option")) << run.output;

    size_t at = 0;
    for (const char* model : {"ABeautifulGame", "SheenChair", "ScatteringSkull", "Lantern", "WaterBottle", "BoomBox"}) {
        // Each once, in this order, with the places looked in.
        const std::string start = std::string("Atelier: no ") + model + ".glb in content/showcase (tried content/showcase/" +
                                  model + ".glb, ";
        const size_t found = run.output.find(start, at);
        ASSERT_NE(found, std::string::npos) << start << "\n" << run.output;
        const size_t end = run.output.find('\n', found);
        const std::string line = run.output.substr(found, end - found);
        EXPECT_NE(line.find(std::string("content/models/") + model + ".glb"), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("); run tools/fetch_showcase_assets.sh")) << line;
        at = end;
    }
    EXPECT_NE(run.output.find("Imported content/models/Fox.glb"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Showcase: Low quality, shot \"chess\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Saved " + shot + " (96x54)"), std::string::npos) << run.output;

    velko::Image image;
    std::string error;
    ASSERT_TRUE(velko::loadPng(shot, image, &error)) << error;
    EXPECT_EQ(image.width, 96);
    EXPECT_EQ(image.height, 54);
    EXPECT_EQ(image.channels, 3);
    // A lit room, not a blank frame: mid-range brightness with real contrast.
    long sum = 0;
    int lo = 255, hi = 0;
    for (size_t k = 0; k < image.pixels.size(); k += 3) {
        const int l = (image.pixels[k] * 2 + image.pixels[k + 1] * 5 + image.pixels[k + 2]) / 8;
        sum += l;
        lo = std::min(lo, l);
        hi = std::max(hi, l);
    }
    const long mean = sum / (96 * 54);
    EXPECT_GT(mean, 25);
    EXPECT_LT(mean, 230);
    EXPECT_GT(hi - lo, 80);
}

// Each refused with status 2 and one line before anything starts. A frame count that does not
// fit, or none at all, ran for ever; a start time past what the animation clock holds gave
// a black picture and status 0; a headless run with neither a frame limit nor a screenshot
// had nothing to end it.
TEST(Showcase, RefusesUnusableOptionsWithStatusTwo) {
    struct Case {
        const char* args;
        const char* said;
    };
    const Case cases[] = {
        {"--headless --size 0x54", "--size 0x54: width and height must be whole numbers from 1 to 8192"},
        {"--headless --frames 99999999999",
         "--frames 99999999999: must be a whole number of frames from 0 (no limit) to 1000000"},
        {"--headless --size 96x54 --frames", "--frames: must be a whole number of frames from 0 (no limit) to 1000000"},
        {"--headless --frames 1 --time 1e38", "--time 1e38: must be a number of seconds from -100000 to 100000"},
        {"--headless --size 96x54", "--headless needs --frames N or --screenshot PATH"},
        {"--headless --frames 1 --scale 0.1", "--scale \"0.1\": must be a number from 0.25 to 1"},
        {"--headless --frames 1 --target-ms 2000", "--target-ms \"2000\": must be a number from 1 to 1000 milliseconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const velko::test::ProgramRun run = velko::test::runProgram(
            "timeout 300 " + std::string(VELKO_BINARY_DIR) + "/apps/velko-showcase " + c.args);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

// The X server gone once the window is open, before the Atelier is built (a stand-in kills
// it as the program opens its sound device, just before it builds its content): the build
// stops at once and the start-up fails with the loss said, instead of building the whole
// Atelier (minutes on a loaded machine) for a display that is no more.
TEST(Showcase, ADisplayLostBeforeTheAtelierIsBuiltEndsTheStartUp) {
    velko::test::PrivateXServer server;
    if (!server.start()) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb did not start";
        GTEST_SKIP() << "no Xvfb";
    }
    velko::test::TempDir dir;
    velko::test::ChildProgram showcase;
    ASSERT_TRUE(showcase.start({std::string(VELKO_BINARY_DIR) + "/apps/velko-showcase", "--size", "96x54", "--quality",
                                "low", "--frames", "1"},
                               dir.path(), RLIM_INFINITY, velko::test::serverKilledAtSoundDevice(server)));
    showcase.finish(300);
    velko::test::expectStartUpEndedByTheLoss(showcase, server.display());
    const std::string& output = showcase.output;
    // Nothing of the Atelier was made.
    EXPECT_EQ(output.find("Imported"), std::string::npos) << output;
    EXPECT_EQ(output.find("Atelier: no"), std::string::npos) << output;
    EXPECT_EQ(output.find("Showcase:"), std::string::npos) << output;
}

}  // namespace
