// End to end: velko-showcase headless in a fresh project folder that holds only the fox: the
// six missing-model warnings, the start-up line, and the screenshot of the chosen shot (at Low
// quality, the cheapest start; the High start-up is the unit tests').

#include "engine/core/png.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        "cd '" + dir.path() + "' && " + std::string(VELKO_BINARY_DIR) +
        "/apps/velko-showcase --headless --size 96x54 --frames 1 --quality low --shot chess --screenshot " + shot);
    ASSERT_EQ(run.status, 0) << run.output;

    size_t at = 0;
    for (const char* model : {"ABeautifulGame", "SheenChair", "ScatteringSkull", "Lantern", "WaterBottle", "BoomBox"}) {
        const std::string line =
            std::string("Atelier: no ") + model + ".glb in content/showcase; run tools/fetch_showcase_assets.sh";
        const size_t found = run.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << run.output;  // each once, in this order
        at = found + line.size();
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

TEST(Showcase, RefusesASizeOutOfRange) {
    const velko::test::ProgramRun run =
        velko::test::runProgram(std::string(VELKO_BINARY_DIR) + "/apps/velko-showcase --headless --size 0x54");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("--size 0x54"), std::string::npos) << run.output;
}

}  // namespace
