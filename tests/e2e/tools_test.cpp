// End-to-end runs of the sample and test-driver programs: each test starts the real program
// headless, as the main job does, and checks what it wrote.

#include "engine/core/png.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using velko::test::ProgramRun;

ProgramRun runTool(const std::string& name, const std::string& args) {
    return velko::test::runProgram(std::string(VELKO_BINARY_DIR) + "/tools/" + name + " " + args);
}

const uint8_t* pixelAt(const velko::Image& img, int x, int y) {
    return &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * size_t(img.channels)];
}

int luminance(const uint8_t* p) { return (p[0] * 2 + p[1] * 5 + p[2]) / 8; }

}  // namespace

TEST(Tools, NoiseWritesATerrainColouredPng) {
    velko::test::TempDir dir;
    const ProgramRun run = runTool("velko-noise", dir / "noise.png");
    ASSERT_EQ(run.status, 0) << run.output;

    velko::Image img;
    std::string err;
    ASSERT_TRUE(velko::loadPng(dir / "noise.png", img, &err)) << err;
    EXPECT_EQ(img.width, 256);
    EXPECT_EQ(img.height, 256);
    EXPECT_EQ(img.channels, 3);
    // Noise, not a flat fill: water (blue-dominant) and land (green- or grey-dominant) both occur.
    int water = 0, land = 0;
    for (int y = 0; y < img.height; y += 4) {
        for (int x = 0; x < img.width; x += 4) {
            const uint8_t* p = pixelAt(img, x, y);
            (p[2] > p[1] && p[2] > p[0]) ? ++water : ++land;
        }
    }
    EXPECT_GT(water, 100);
    EXPECT_GT(land, 100);
}

TEST(Tools, NoiseRejectsABadSeed) {
    velko::test::TempDir dir;
    const ProgramRun run = runTool("velko-noise", dir / "noise.png" + " 12abc");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("seed: \"12abc\" is not a whole number"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "noise.png"));
}

TEST(Tools, NoiseRejectsAnUnwritablePath) {
    const ProgramRun run = runTool("velko-noise", "/nonexistent-folder/x/noise.png");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("/nonexistent-folder/x/noise.png"), std::string::npos) << run.output;
}

TEST(Tools, RenderTestBaseColorShowsTheGroundAndBlackSky) {
    velko::test::TempDir dir;
    const ProgramRun run = runTool("velko-render-test",
                            "--size 160x90 --quality low --view basecolor --frames 2 --out " + (dir / "bc.png"));
    ASSERT_EQ(run.status, 0) << run.output;

    velko::Image img;
    std::string err;
    ASSERT_TRUE(velko::loadPng(dir / "bc.png", img, &err)) << err;
    ASSERT_EQ(img.width, 160);
    ASSERT_EQ(img.height, 90);
    // Top rows: nothing drawn there. Bottom rows: the grey ground plane.
    const uint8_t* sky = pixelAt(img, 80, 2);
    EXPECT_LT(luminance(sky), 8);
    const uint8_t* ground = pixelAt(img, 80, 86);
    EXPECT_GT(luminance(ground), 60);
    EXPECT_NEAR(ground[0], ground[1], 6);
    EXPECT_NEAR(ground[1], ground[2], 6);
}

TEST(Tools, RenderTestLightsTheSceneUnderItsHdrSky) {
    velko::test::TempDir dir;
    std::filesystem::create_directory(dir / "tmp");
    std::filesystem::create_directory(dir / "out");
    const ProgramRun lit = velko::test::runProgram("TMPDIR=" + (dir / "tmp") + " " + std::string(VELKO_BINARY_DIR) +
                                                   "/tools/velko-render-test --size 160x90 --quality low --frames 2 "
                                                   "--out " + (dir / "out/lit.png"));
    ASSERT_EQ(lit.status, 0) << lit.output;
    EXPECT_NE(lit.output.find("62 lights"), std::string::npos) << lit.output;
    velko::Image img;
    std::string err;
    ASSERT_TRUE(velko::loadPng(dir / "out/lit.png", img, &err)) << err;
    // The sky it shows is bright; the Radiance file the panorama went through is gone from
    // the temporary folder, and nothing but the image is left beside it.
    EXPECT_GT(luminance(pixelAt(img, 80, 2)), 120);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
        EXPECT_EQ(entry.path().filename(), "lit.png");
}

// The tools read a view mode as every program does: the console's short words and the
// modes' display names alike (they took only the display names, and the console only the
// short words).
TEST(Tools, RenderTestAndIslandTakeTheViewWordsOfEveryProgram) {
    velko::test::TempDir dir;
    struct Case {
        const char* tool;
        const char* view;
        const char* said;
        bool sound;  // the island writes one too
    };
    const Case cases[] = {
        {"velko-render-test", "normals", "World Normals view", false},
        {"velko-render-test", "'Light Complexity'", "Light Complexity view", false},
        {"velko-island", "ao", "Ambient Occlusion view", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " --view " + c.view);
        const std::string wav = c.sound ? " --wav " + (dir / "view.wav") : "";
        const ProgramRun run = runTool(c.tool, std::string("--size 16x16 --quality low --frames 1 --view ") + c.view +
                                                   " --out " + (dir / "view.png") + wav);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    }
}

TEST(Tools, RenderTestRejectsBadOptions) {
    struct Case { const char* args; const char* errorHas; };
    const Case cases[] = {
        {"--quality ultra --out x.png", "--quality"},
        {"--view sideways --out x.png", "--view"},
        {"--size 0x0 --out x.png", "--size"},
        {"--sky cloudy --out x.png", "--sky"},
        // Numbers are whole words in range: no wrap-around, no trailing garbage.
        {"--size 4294967297x10 --out x.png", "--size: \"4294967297x10\" is not a size WxH"},
        {"--size 64x36junk --out x.png", "--size: \"64x36junk\" is not a size WxH"},
        {"--frames 2x --out x.png", "--frames: \"2x\" is not a whole number"},
        {"--frames 0 --out x.png", "--frames: \"0\" is out of range (1 to 10000)"},
        {"--frames", "--frames: \"\" is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = runTool("velko-render-test", c.args);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(c.errorHas), std::string::npos) << run.output;
    }
}

// The live scene: a third of a second into it (one step as long as twenty frames of 1/60 s)
// the skinned column has bent, the boxes have turned and the spheres have bobbed, while the
// flat floor in the corner stays the same pixels.
TEST(Tools, WorldSimRenderAnimatesTheScene) {
    velko::test::TempDir dir;
    const ProgramRun run =
        runTool("velko-world-sim-render", "--frames 2 --every 1 --step 0.33333334 --out " + (dir / "sim"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("frame 1, scene time 0.333 s"), std::string::npos) << run.output;
    velko::Image first, later;
    std::string err;
    ASSERT_TRUE(velko::loadPng(dir / "sim_000.png", first, &err)) << err;
    ASSERT_TRUE(velko::loadPng(dir / "sim_001.png", later, &err)) << err;
    ASSERT_EQ(first.width, 480);
    ASSERT_EQ(later.height, 270);
    auto changed = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (std::abs(luminance(pixelAt(first, x, y)) - luminance(pixelAt(later, x, y))) > 8) ++n;
        return n;
    };
    EXPECT_GT(changed(200, 110, 260, 160), 50) << "skinned column, upper part";
    EXPECT_GT(changed(130, 110, 235, 170), 50) << "spinning boxes";
    EXPECT_GT(changed(250, 110, 360, 175), 50) << "bobbing spheres";
    EXPECT_EQ(changed(0, 215, 100, 270), 0) << "floor";
    EXPECT_NE(run.output.find("particles"), std::string::npos);
}

// A value a tool refuses is named with what would be taken, in one line, then the usage; the
// program stops with status 1 before it opens a window.
TEST(Tools, EachBadValueIsNamedWithItsRange) {
    const std::string views =
        "(lit, unlit, lighting, ao, normals, cascades, basecolor, roughness, metallic, velocity, lights or "
        "reflections, or a mode's display name)";
    const struct {
        const char* tool;
        const char* args;
        std::string line;  // the first line, after "<tool>: "
    } cases[] = {
        {"velko-gltf-render", "m.glb --yaw nan", "--yaw: \"nan\" is not a number (-1000000 to 1000000)"},
        {"velko-gltf-render", "m.glb --pitch 1e7", "--pitch: \"1e7\" is out of range (-1000000 to 1000000)"},
        {"velko-gltf-render", "m.glb --frames -1", "--frames: \"-1\" is out of range (0 to 100000)"},
        {"velko-gltf-render", "m.glb --view nope", "--view: \"nope\" is not a view mode " + views},
        {"velko-island", "--seconds 601", "--seconds: \"601\" is out of range (0 to 600)"},
        {"velko-island", "--frames -1", "--frames: \"-1\" is out of range (1 to 100000)"},
        {"velko-island", "--quality ultra",
         "--quality: \"ultra\" is not a quality (low, medium, high, epic, cinematic or auto)"},
        {"velko-render-test", "--sky cloudy", "--sky: \"cloudy\" is not hdr, procedural or atmosphere"},
        {"velko-render-test", "--view", "--view: \"\" is not a view mode " + views},
        {"velko-world-sim-render", "--step nan", "--step: \"nan\" is not a number (0 to 1)"},
        {"velko-world-sim-render", "--every 0", "--every: \"0\" is out of range (1 to 100000)"},
        {"velko-ui-gallery", "--size 0x0", "--size: \"0x0\" is not a size WxH with sides from 1 to 8192"},
        {"velko-ui-gallery", "--size", "--size: \"\" is not a size WxH with sides from 1 to 8192"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const ProgramRun run = runTool(c.tool, c.args);
        EXPECT_EQ(run.status, 1);
        const std::string expected = std::string(c.tool) + ": " + c.line + "\nusage: " + c.tool + " ";
        EXPECT_EQ(run.output.rfind(expected, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
    }
}

// An image that cannot be written says why: a full disk, a FIFO that nothing reads, a folder.
TEST(Tools, AnImageThatCannotBeWrittenSaysWhy) {
    velko::test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.png");
    const struct {
        std::string out;
        const char* why;
    } cases[] = {
        {"/dev/full", "no space left on device"},
        {dir / "fifo.png", "not a regular file (a FIFO that nothing reads)"},
        {dir / "folder.png", "not a regular file (a folder)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const ProgramRun run = runTool("velko-render-test", "--size 16x16 --quality low --frames 1 --sky procedural --out " + c.out);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("velko-render-test: could not write " + c.out + ": " + c.why), std::string::npos)
            << run.output;
    }
}
