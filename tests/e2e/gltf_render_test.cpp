// End-to-end runs of velko-gltf-render: sample models imported, placed (and animated) and
// drawn headless.

#include "engine/core/png.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Runs a tool from the build's tools folder; returns its exit status (-1 when it did not
// exit normally) and appends its standard output and error to `output`.
int runGltfRender(const std::string& args, std::string& output) {
    const velko::test::ProgramRun run =
        velko::test::runProgram(std::string(VELKO_BINARY_DIR) + "/tools/velko-gltf-render " + args);
    output += run.output;
    return run.status;
}

TEST(GltfRender, DrawsTheTexturedBoxInTheMiddleOfABlackFrame) {
    velko::test::TempDir dir;
    std::string output;
    const std::string model = std::string(VELKO_SOURCE_DIR) + "/../shared/testdata/gltf/BoxTextured.gltf";
    // An option the program does not know is named once, and the run goes on.
    ASSERT_EQ(runGltfRender(model + " --size 96x96 --bogus --out " + (dir / "box.png"), output), 0) << output;
    EXPECT_NE(output.find("Base Color view"), std::string::npos) << output;
    EXPECT_NE(output.find("Unknown option \"--bogus\", ignored (the options: --out PATH, --size WxH, "), std::string::npos)
        << output;
    EXPECT_EQ(output.find("Unknown option"), output.rfind("Unknown option")) << output;

    velko::Image img;
    std::string err;
    ASSERT_TRUE(velko::loadPng(dir / "box.png", img, &err)) << err;
    ASSERT_EQ(img.width, 96);
    auto at = [&](int x, int y) { return &img.pixels[(size_t(y) * 96 + size_t(x)) * size_t(img.channels)]; };
    // The box fills the centre with its texture; the corners see nothing.
    const uint8_t* centre = at(48, 48);
    EXPECT_GT(centre[0] + centre[1] + centre[2], 60);
    const uint8_t* corner = at(1, 1);
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
}

// CesiumMan walks: two different frame counts put the skinned figure in two different
// poses, so the images differ on the model, while a repeat of one count gives the same image
// and the background stays black.
TEST(GltfRender, AdvancedFramesPoseTheSkinnedModel) {
    velko::test::TempDir dir;
    const std::string model = std::string(VELKO_SOURCE_DIR) + "/../shared/content/models/CesiumMan.glb";
    velko::Image img[3];
    const char* const frames[3] = {"10", "40", "40"};
    for (int k = 0; k < 3; ++k) {
        std::string output;
        const std::string png = dir / ("man" + std::to_string(k) + ".png");
        ASSERT_EQ(runGltfRender(model + " --size 96x96 --frames " + frames[k] + " --out " + png, output), 0) << output;
        EXPECT_NE(output.find(std::string(frames[k]) + " frames"), std::string::npos) << output;
        std::string err;
        ASSERT_TRUE(velko::loadPng(png, img[k], &err)) << err;
        ASSERT_EQ(img[k].pixels.size(), img[0].pixels.size());
    }
    // Pixels covered by the model in either pose, and how many of those changed.
    size_t covered = 0, changed = 0;
    const size_t c = static_cast<size_t>(img[0].channels);
    for (size_t i = 0; i + c <= img[0].pixels.size(); i += c) {
        int a = 0, b = 0, diff = 0;
        for (size_t j = 0; j < 3; ++j) {
            a += img[0].pixels[i + j];
            b += img[1].pixels[i + j];
            diff += std::abs(img[0].pixels[i + j] - img[1].pixels[i + j]);
        }
        if (a > 0 || b > 0) ++covered;
        if (diff > 30) ++changed;
    }
    EXPECT_GT(covered, 200u);
    EXPECT_GT(changed, 20u) << "of " << covered << " covered pixels";
    EXPECT_EQ(img[1].pixels, img[2].pixels);
    const uint8_t* corner = &img[1].pixels[0];
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
}

// --time T poses every animation at T: BoxAnimated at --time 0.5 is the picture of 30 frames of
// 1/60 s, byte for byte (the 31st frame of a run whose first frame is at 0 s).
TEST(GltfRender, TimePosesEveryAnimationAtIt) {
    velko::test::TempDir dir;
    const std::string model = std::string(VELKO_SOURCE_DIR) + "/../shared/testdata/gltf-samples/BoxAnimated/"
                                                               "glTF-Binary/BoxAnimated.glb --size 48x48 --view lit";
    velko::Image img[2];
    const char* const when[2] = {"--time 0.5", "--frames 30"};
    for (int k = 0; k < 2; ++k) {
        std::string output, err;
        const std::string png = dir / ("box" + std::to_string(k) + ".png");
        ASSERT_EQ(runGltfRender(model + " " + when[k] + " --out " + png, output), 0) << output;
        ASSERT_TRUE(velko::loadPng(png, img[k], &err)) << err;
    }
    EXPECT_EQ(img[0].pixels, img[1].pixels);
}

TEST(GltfRender, RejectsABadFrameCountOrTime) {
    for (const char* bad : {"-1", "x", "2.5", "100001"}) {
        std::string output;
        EXPECT_EQ(runGltfRender(std::string("model.glb --frames ") + bad, output), 1) << bad;
        EXPECT_NE(output.find(std::string("--frames: \"") + bad + "\" is "), std::string::npos) << output;
        EXPECT_NE(output.find(" (0 to 100000)\n"), std::string::npos) << output;
    }
    for (const char* bad : {"soon", "nan", "1e9"}) {
        std::string output;
        EXPECT_EQ(runGltfRender(std::string("model.glb --time ") + bad, output), 1) << bad;
        EXPECT_NE(output.find(std::string("--time: \"") + bad + "\" is "), std::string::npos) << output;
    }
}

TEST(GltfRender, FailsOnAMissingModel) {
    std::string output;
    EXPECT_EQ(runGltfRender("/nonexistent/model.glb --out /dev/null", output), 1);
    EXPECT_NE(output.find("cannot read /nonexistent/model.glb: file not found"), std::string::npos) << output;
}

}  // namespace
