// End-to-end runs of velko-viewer, headless, on the committed sample model and sky: the
// screenshot it writes and its exit statuses for bad input.

#include "engine/core/png.h"

#include "tests/formats/gltf_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace {

using ViewerRun = velko::test::ProgramRun;

// Runs velko-viewer in `cwd` with the arguments (headless, one small frame size and two
// frames unless the arguments give others; `frames` false leaves the frame count out), with
// the environment variable settings of `environment` ("NAME='value' ...").
ViewerRun runViewer(const std::string& cwd, const std::string& args, bool frames = true,
                    const std::string& environment = {}) {
    return velko::test::runProgram("cd '" + cwd + "' && " + environment + " timeout 300 " + std::string(VELKO_BINARY_DIR) +
                                   "/apps/velko-viewer --headless --size 160x90 " + (frames ? "--frames 2 " : "") +
                                   args);
}

const std::string kFox = std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb";
const std::string kSky = std::string(VELKO_SOURCE_DIR) + "/content/hdri/studio_small_09_1k.hdr";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Viewer : public testing::Test {
protected:
    // The sample model under the sky with a screenshot and no frame limit (the headless run
    // then shoots its first frame and ends), "--no-floor" given before the model path, in a
    // folder without the default model. Started once, by the first test that reads it: each
    // test checks its own part of what the run did.
    struct SampleRun {
        velko::test::TempDir dir;
        std::string shot;
        ViewerRun run;
    };
    static const SampleRun& sampleRun() {
        if (!sSample) {
            sSample = std::make_unique<SampleRun>();
            sSample->shot = sSample->dir / "viewer.png";
            // "--qualty low" is no option of the viewer: warned about, and the run goes on.
            sSample->run = runViewer(sSample->dir.path(),
                                     "--no-floor " + kFox + " --hdri " + kSky + " --screenshot " + sSample->shot +
                                         " --qualty low",
                                     false);
        }
        return *sSample;
    }
    static void TearDownTestSuite() { sSample.reset(); }

private:
    static inline std::unique_ptr<SampleRun> sSample;
};

TEST_F(Viewer, ShowsTheSampleModelUnderTheSkyAndSavesTheScreenshot) {
    const SampleRun& sample = sampleRun();
    const ViewerRun& run = sample.run;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, "Saved " + sample.shot + " (160x90)")) << run.output;
    EXPECT_FALSE(has(run.output, "Could not load")) << run.output;

    velko::Image image;
    std::string error;
    ASSERT_TRUE(velko::loadPng(sample.shot, image, &error)) << error;
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 90);
    EXPECT_EQ(image.channels, 3);
}

// Headless, the run has no window to close: without a frame limit it ends after the shot of
// its first frame (the run above); with neither a limit nor a shot it is refused at once
// instead of running for ever.
TEST_F(Viewer, AHeadlessRunWithoutAFrameLimitEndsWithItsShotOrIsRefused) {
    const SampleRun& sample = sampleRun();
    EXPECT_EQ(sample.run.status, 0) << sample.run.output;
    EXPECT_TRUE(std::filesystem::exists(sample.shot));

    velko::test::TempDir dir;
    const ViewerRun run = runViewer(dir.path(), kFox, false);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(has(run.output, "--headless needs --frames N or --screenshot PATH")) << run.output;
    EXPECT_FALSE(has(run.output, "Imported")) << run.output;
}

TEST_F(Viewer, AnUnknownOptionIsNamedOnceAndTheRunGoesOn) {
    const ViewerRun& run = sampleRun().run;
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string warning = "Unknown option \"--qualty\", ignored (the options: --hdri PATH, --yaw DEG, --pitch DEG, "
                                "--zoom F, --sky-rotation DEG, --no-floor, --variant NAME, --headless, --frames N, --time T, "
                                "--screenshot PATH, --size WxH, --scale S, --help, --version)";
    size_t count = 0;
    for (size_t at = run.output.find(warning); at != std::string::npos; at = run.output.find(warning, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << run.output;
}

TEST_F(Viewer, NoFloorTakesNoValue) {
    // The path after it is the model, not the value of "--no-floor" (which would show the default).
    const ViewerRun& run = sampleRun().run;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, "Imported " + kFox)) << run.output;
}

// Without a model the viewer shows the fox and sky the engine ships, found under the data root
// (here the repository's) from any folder; a viewer away from every data root (its file copied elsewhere) still runs,
// on an empty floor, and says how to open a model.
TEST_F(Viewer, WithoutAModelShowsTheShippedFoxOrSaysHowToOpenOne) {
    velko::test::TempDir dir;
    const ViewerRun shipped = runViewer(dir.path(), "--screenshot " + (dir / "fox.png"), true,
                                        "VELKO_DATA_DIR='" + std::string(VELKO_SOURCE_DIR) + "'");
    EXPECT_EQ(shipped.status, 0) << shipped.output;
    EXPECT_TRUE(has(shipped.output, "Imported content/models/Fox.glb")) << shipped.output;
    EXPECT_FALSE(has(shipped.output, "Could not load")) << shipped.output;

    std::filesystem::create_directories(dir / "alone/bin");
    std::filesystem::create_directories(dir / "alone/work");
    std::filesystem::copy_file(std::string(VELKO_BINARY_DIR) + "/apps/velko-viewer", dir / "alone/bin/velko-viewer");
    const ViewerRun alone = velko::test::runProgram(
        "cd '" + (dir / "alone/work") + "' && env -u VELKO_DATA_DIR timeout 300 ../bin/velko-viewer --headless "
        "--size 64x36 --screenshot empty.png");
    EXPECT_EQ(alone.status, 0) << alone.output;
    EXPECT_TRUE(has(alone.output, "velko-viewer: no model given and the default content/models/Fox.glb was not found; "
                                  "open one with velko-viewer MODEL.glb (or .gltf)"))
        << alone.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "alone/work/empty.png"));
}

// A run no one watches (headless, a frame limit, a screenshot) does not write a picture of
// something else than it was asked for: a model or sky named on the command line that cannot
// be read ends it with status 1 and one line, before a window opens (nothing is imported), or,
// for a sky that is there but cannot be decoded, once the loader said why. The default sky,
// named by no one, may be missing: the run goes on without it.
TEST_F(Viewer, AnUnattendedRunEndsOnAModelOrSkyItCannotRead) {
    velko::test::TempDir dir;
    std::ofstream(dir / "broken.hdr") << "#?RADIANCE\nnot a picture\n";
    const std::string shot = dir / "never.png";
    struct Case {
        std::string args;
        std::string line;  // the line that ends the run
        bool beforeImport;
    };
    const Case cases[] = {
        {kFox + " --hdri " + (dir / "no-sky.hdr"),
         "[velko:error] Could not load HDR image " + (dir / "no-sky.hdr") + ": no such file (tried " +
             (dir / "no-sky.hdr") + ")",
         true},
        {(dir / "gone.glb") + " --hdri " + kSky,
         "[velko:error] Import: cannot read " + (dir / "gone.glb") + ": no such file (tried " + (dir / "gone.glb") + ")",
         true},
        {kFox + " --hdri " + dir.path(), "[velko:error] Could not load HDR image " + dir.path() + ": not a regular file",
         true},
        {kFox + " --hdri " + (dir / "broken.hdr"), "[velko:error] Could not load HDR image " + (dir / "broken.hdr"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ViewerRun run = runViewer(dir.path(), c.args + " --screenshot " + shot);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(has("\n" + run.output, "\n" + c.line)) << run.output;
        EXPECT_EQ(has(run.output, "Renderer ready"), !c.beforeImport) << run.output;
        EXPECT_FALSE(has(run.output, "Saved")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(shot));
    }

    const ViewerRun defaultSky = runViewer(dir.path(), kFox);
    EXPECT_EQ(defaultSky.status, 0) << defaultSky.output;
    EXPECT_TRUE(has(defaultSky.output, "Could not load HDR image content/hdri/studio_small_09_1k.hdr")) << defaultSky.output;
}

// A content path is looked for in the working folder and then under the data root, which
// VELKO_DATA_DIR names ahead of every other place; what is found nowhere is reported with the
// paths tried, on one line.
TEST_F(Viewer, ContentPathsFromAnEmptyFolderGoThroughTheDataRoot) {
    velko::test::TempDir dir;
    const std::string root = VELKO_SOURCE_DIR;
    const auto run = [&](const std::string& args) {
        return runViewer(dir.path(), args, true, "VELKO_DATA_DIR='" + root + "'");
    };
    const ViewerRun found = run("content/models/Fox.glb --hdri content/hdri/studio_small_09_1k.hdr");
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_TRUE(has(found.output, "Imported content/models/Fox.glb")) << found.output;
    EXPECT_FALSE(has(found.output, "Could not load")) << found.output;

    struct Case {
        std::string args;
        int status;
        std::string line;  // a whole line of the output
    };
    const Case cases[] = {
        {"content/models/Fox.glb --hdri content/hdri/none.hdr", 1,
         "[velko:error] Could not load HDR image content/hdri/none.hdr: no such file (tried content/hdri/none.hdr, " +
             root + "/content/hdri/none.hdr)"},
        {"content/models/None.glb", 1,
         "[velko:error] Import: cannot read content/models/None.glb: no such file (tried content/models/None.glb, " +
             root + "/content/models/None.glb)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ViewerRun missing = run(c.args);
        EXPECT_EQ(missing.status, c.status) << missing.output;
        EXPECT_TRUE(has("\n" + missing.output, "\n" + c.line + "\n")) << missing.output;
    }
}

TEST_F(Viewer, ModelsThatCannotBeImportedExitWithOne) {
    velko::test::TempDir dir;
    std::ofstream(dir / "broken.glb", std::ios::binary) << "glTF\x02\x00\x00\x00 not really a model";
    // glTF forbids loading a file whose required extension the reader cannot decode.
    std::ofstream(dir / "basisu.gltf") << "{\"asset\":{\"version\":\"2.0\"},"
                                          "\"extensionsRequired\":[\"KHR_texture_basisu\"]}";
    struct Case {
        std::string args;
        std::string said;  // what the log says
    };
    const Case cases[] = {
        {dir / "missing.glb", "Import: cannot read " + (dir / "missing.glb")},
        {dir / "broken.glb", "Import: cannot read " + (dir / "broken.glb")},
        {dir / "basisu.gltf",
         "Import: " + (dir / "basisu.gltf") + " requires KHR_texture_basisu, which Velko Engine does not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ViewerRun run = runViewer(dir.path(), c.args + " --screenshot " + (dir / "never.png"));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(has(run.output, c.said)) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "never.png"));
    }
}

// The picture's pixels that differ by more than `tolerance` in some channel.
int differing(const velko::Image& a, const velko::Image& b, int tolerance) {
    int n = 0;
    const size_t c = static_cast<size_t>(a.channels);
    for (size_t i = 0; i + c <= a.pixels.size() && i + c <= b.pixels.size(); i += c) {
        int d = 0;
        for (size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(a.pixels[i + k] - b.pixels[i + k]));
        n += d > tolerance;
    }
    return n;
}

// The screenshot of a run of the viewer on `args` (which give the frames) at kShotWidth x
// kShotHeight, or an empty image.
constexpr int kShotWidth = 64, kShotHeight = 36;
velko::Image shotOf(const std::string& cwd, const std::string& args, const std::string& png) {
    const ViewerRun run = runViewer(cwd, args + " --no-floor --size 64x36 --screenshot " + png, false);
    EXPECT_EQ(run.status, 0) << run.output;
    velko::Image image;
    std::string error;
    EXPECT_TRUE(velko::loadPng(png, image, &error)) << error;
    return image;
}

// --variant shows a material variant of the model: red and blue give other pictures of the
// quad whose material they change; a name the model does not have ends a run no one watches
// with status 1, naming the model's variants, before a picture is written.
TEST_F(Viewer, VariantShowsTheNamedMaterialVariant) {
    velko::test::TempDir dir;
    velko::test::GltfFixture f;
    const int pos = f.floats({-1, 0, 0, 1, 0, 0, 1, 1, 0, -1, 0, 0, 1, 1, 0, -1, 1, 0}, 3, "VEC3");
    velko::test::writeBytes(
        dir / "Quad.gltf",
        f.gltf("\"extensions\":{\"KHR_materials_variants\":{\"variants\":[{\"name\":\"Red\"},{\"name\":\"Blue\"}]}},"
               "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.8,0.05,0.05,1]},\"doubleSided\":true},"
               "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.05,0.05,0.8,1]},\"doubleSided\":true}],"
               "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"material\":0,"
               "\"extensions\":{\"KHR_materials_variants\":{\"mappings\":[{\"material\":0,\"variants\":[0]},"
               "{\"material\":1,\"variants\":[1]}]}}}]}],\"nodes\":[{\"mesh\":0}]"));
    const velko::Image red = shotOf(dir.path(), dir / "Quad.gltf" + " --frames 1 --variant Red", dir / "red.png");
    const velko::Image blue = shotOf(dir.path(), dir / "Quad.gltf" + " --frames 1 --variant Blue", dir / "blue.png");
    EXPECT_GT(differing(red, blue, 40), kShotWidth * kShotHeight / 10);

    const ViewerRun gold = runViewer(dir.path(), dir / "Quad.gltf" + " --variant Gold --screenshot " + (dir / "never.png"));
    EXPECT_EQ(gold.status, 1) << gold.output;
    EXPECT_TRUE(has(gold.output, "[velko:error] velko-viewer: " + (dir / "Quad.gltf") +
                                     " has no material variant named \"Gold\" (its variants: Red, Blue)"))
        << gold.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "never.png"));
}

// --time T starts the animations at T with the clock: the box of BoxAnimated, one frame after
// --time 0.5, stands as in the 31st frame of a run from 0 (the same time); the two pictures
// differ only by a pixel's anti-aliasing along its edges, where one frame after 0 it stands
// elsewhere.
TEST_F(Viewer, TimePosesTheAnimationsAtIt) {
    velko::test::TempDir dir;
    const std::string box = std::string(VELKO_SOURCE_DIR) + "/../shared/testdata/gltf-samples/BoxAnimated/glTF-Binary/"
                                                             "BoxAnimated.glb";
    const velko::Image timed = shotOf(dir.path(), box + " --time 0.5 --frames 1", dir / "timed.png");
    const velko::Image played = shotOf(dir.path(), box + " --frames 31", dir / "played.png");
    const velko::Image first = shotOf(dir.path(), box + " --frames 1", dir / "first.png");
    const int moved = differing(timed, first, 8);
    EXPECT_GT(moved, kShotWidth * kShotHeight / 20);
    EXPECT_LT(differing(timed, played, 8), moved / 4);
}

TEST_F(Viewer, RefusesUnusableSizesWithStatusTwo) {
    velko::test::TempDir dir;
    for (const char* size : {"0x0", "-5x10", "100000x100000", "garbage", "10x"}) {
        SCOPED_TRACE(size);
        const ViewerRun run = runViewer(dir.path(), kFox + " --size " + size + " --screenshot " + (dir / "s.png"));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_TRUE(has(run.output, std::string("--size ") + size + ": width and height must be")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "s.png"));
    }
}

TEST_F(Viewer, RefusesARenderScaleOutsideItsRangeWithStatusTwo) {
    velko::test::TempDir dir;
    const ViewerRun run = runViewer(dir.path(), kFox + " --scale 4 --screenshot " + (dir / "s.png"));
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(has(run.output, "--scale \"4\": must be a number from 0.25 to 1")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "s.png"));
}

TEST_F(Viewer, AnUnwritableScreenshotExitsWithOneAndLeavesNoFile) {
    velko::test::TempDir dir;
    const std::string shot = dir / "no-such-folder/viewer.png";
    const ViewerRun run = runViewer(dir.path(), kFox + " --hdri " + kSky + " --screenshot " + shot);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(has(run.output, "Could not write " + shot + ": no such folder")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
    // A folder that is there but takes no new file is not called missing.
    const ViewerRun proc = runViewer(dir.path(), kFox + " --hdri " + kSky + " --screenshot /proc/viewer.png");
    EXPECT_EQ(proc.status, 1) << proc.output;
    EXPECT_TRUE(has(proc.output, "Could not write /proc/viewer.png: the folder takes no new files (no such file or "
                                 "directory)"))
        << proc.output;
}

// A model with a ground plane of its own at its lowest point (a cloth lying flat, in red):
// the floor lies a little below it, so the plane shows whole instead of the floor breaking
// through it in ragged stripes where the two were one plane.
TEST_F(Viewer, AModelsOwnGroundPlaneShowsWholeAboveTheFloor) {
    velko::test::TempDir dir;
    velko::test::GltfFixture f;
    const int position = f.floats({-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1}, 3, "VEC3");
    const int normal = f.floats({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, 3, "VEC3");
    const std::vector<uint16_t> indices = {0, 2, 1, 0, 3, 2};
    const int index = f.accessor(f.view(indices), 5123, indices.size(), "SCALAR");
    std::ofstream(dir / "cloth.gltf")
        << f.gltf("\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.8,0.05,0.05,1],"
                  "\"metallicFactor\":0,\"roughnessFactor\":0.9},\"doubleSided\":true}],"
                  "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) +
                  ",\"NORMAL\":" + std::to_string(normal) + "},\"indices\":" + std::to_string(index) +
                  ",\"material\":0}]}],\"nodes\":[{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}],\"scene\":0");
    const std::string shot = dir / "cloth.png";
    const ViewerRun run = runViewer(dir.path(), "cloth.gltf --pitch 30 --hdri " + kSky + " --screenshot " + shot);
    ASSERT_EQ(run.status, 0) << run.output;

    velko::Image image;
    std::string error;
    ASSERT_TRUE(velko::loadPng(shot, image, &error)) << error;
    ASSERT_EQ(image.width, 160);
    // A part of the picture well inside the cloth: every pixel of it red.
    int red = 0, total = 0;
    for (int y = 40; y < 56; ++y) {
        for (int x = 64; x < 96; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * 160 + size_t(x)) * size_t(image.channels)];
            red += p[0] > p[1] + 60 && p[0] > p[2] + 60 ? 1 : 0;
            ++total;
        }
    }
    EXPECT_EQ(red, total) << "the floor shows through the model's ground plane";
}

// A quad of half side `size` and base colour `colour` ("r,g,b") facing the camera, written as
// `name` in the folder: plain, skinned to a joint that scales it down a hundredfold, or lit by
// `light` (a KHR_lights_punctual light, placed 0.6 in front of it) and, when given, by `sun`
// (a second light, on a node turned 30 degrees down from shining straight at the quad).
std::string quadFile(const velko::test::TempDir& dir, const std::string& name, const std::string& colour, float size,
                     bool skinned, const std::string& light, const std::string& sun = {}) {
    velko::test::GltfFixture f;
    const int position = f.floats({-size, -size, 0, size, -size, 0, size, size, 0, -size, size, 0}, 3, "VEC3");
    const int normal = f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3, "VEC3");
    const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
    const int index = f.accessor(f.view(indices), 5123, indices.size(), "SCALAR");
    std::string attributes = "\"POSITION\":" + std::to_string(position) + ",\"NORMAL\":" + std::to_string(normal);
    std::string members = "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[" + colour + ",1],"
                          "\"metallicFactor\":0,\"roughnessFactor\":0.8},\"doubleSided\":true}],";
    if (skinned) {
        const int joints = f.accessor(f.view(std::vector<uint8_t>(16, 0)), 5121, 4, "VEC4");
        const int weights = f.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 4, "VEC4");
        attributes += ",\"JOINTS_0\":" + std::to_string(joints) + ",\"WEIGHTS_0\":" + std::to_string(weights);
        members += "\"skins\":[{\"joints\":[1]}],\"nodes\":[{\"mesh\":0,\"skin\":0},{\"scale\":[0.01,0.01,0.01]}],"
                   "\"scenes\":[{\"nodes\":[0,1]}],";
    } else if (!light.empty()) {
        const std::string sunNode = sun.empty() ? "" : ",{\"rotation\":[0.2588,0,0,0.9659],\"extensions\":"
                                                        "{\"KHR_lights_punctual\":{\"light\":1}}}";
        members += "\"extensionsUsed\":[\"KHR_lights_punctual\"],\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[" +
                   light + (sun.empty() ? "" : "," + sun) + "]}},\"nodes\":[{\"mesh\":0},{\"translation\":[0,0,0.6],"
                   "\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}}" + sunNode + "],\"scenes\":[{\"nodes\":" +
                   (sun.empty() ? "[0,1]" : "[0,1,2]") + "}],";
    } else {
        members += "\"nodes\":[{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}],";
    }
    members += "\"meshes\":[{\"primitives\":[{\"attributes\":{" + attributes + "},\"indices\":" + std::to_string(index) +
               ",\"material\":0}]}],\"scene\":0";
    std::ofstream(dir / name) << f.gltf(members);
    return name;
}

// The viewer's picture of a model from straight ahead, no floor, under the sky.
velko::Image viewerShot(const velko::test::TempDir& dir, const std::string& model) {
    const std::string shot = dir / (model + ".png");
    const ViewerRun run = runViewer(dir.path(), "--no-floor --yaw 0 --pitch 0 " + model + " --hdri " + kSky +
                                                    " --screenshot " + shot);
    EXPECT_EQ(run.status, 0) << run.output;
    velko::Image image;
    std::string error;
    EXPECT_TRUE(velko::loadPng(shot, image, &error)) << error;
    return image;
}

// Pixels of the picture as red as the red quad (the studio sky is grey).
int redPixels(const velko::Image& image) {
    int n = 0;
    for (size_t i = 0; i + 2 < image.pixels.size(); i += size_t(image.channels))
        n += image.pixels[i] > image.pixels[i + 1] + 60 && image.pixels[i] > image.pixels[i + 2] + 60;
    return n;
}

// A rig that scales its mesh down a hundredfold is framed as it is drawn at the first frame,
// so it fills the picture as the same quad without a rig does (framed by its mesh's bounds it
// was a speck of a pixel or two).
TEST_F(Viewer, ARigScaledOnItsSkeletonIsFramedAsDrawn) {
    velko::test::TempDir dir;
    const velko::Image plain = viewerShot(dir, quadFile(dir, "plain.gltf", "0.8,0.05,0.05", 1.0f, false, ""));
    const velko::Image rig = viewerShot(dir, quadFile(dir, "rig.gltf", "0.8,0.05,0.05", 100.0f, true, ""));
    const int plainPixels = redPixels(plain), rigPixels = redPixels(rig);
    EXPECT_GT(plainPixels, 160 * 90 / 10);
    EXPECT_NEAR(rigPixels, plainPixels, plainPixels / 10);
}

// Display luma (0-255) of the pixels of the middle of a picture (a quarter of its width and
// two fifths of its height around its centre), sorted.
std::vector<double> sortedMiddleLuma(const velko::Image& image) {
    std::vector<double> luma;
    for (int y = image.height * 3 / 10; y < image.height * 7 / 10; ++y)
        for (int x = image.width * 3 / 8; x < image.width * 5 / 8; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
            luma.push_back(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]);
        }
    std::sort(luma.begin(), luma.end());
    return luma;
}

// The file's lights light the model: a red point light in front of a grey quad turns its middle
// red, where the quad without it stays grey. Lights in the file's own units are exposed for
// them (the key light lands at the strength of the viewer's own sun, against the same sky): a
// sun of 6,830 lux (as a 10 W/m2 sun is written) and a 100 cd bulb leave the quad's mean and
// 99th percentile of display luma (0-255) between 40 and 235 and between 80 and 250, nothing of
// it white, and about as bright as the quad without lights under the viewer's own sun. Taken
// as they were, the same numbers drew the quad white (255).
TEST_F(Viewer, TheFilesLightsLightTheModelInTheirOwnUnits) {
    velko::test::TempDir dir;
    const velko::Image plain = viewerShot(dir, quadFile(dir, "plain.gltf", "0.3,0.3,0.3", 1.0f, false, ""));
    const velko::Image lit = viewerShot(
        dir, quadFile(dir, "lit.gltf", "0.3,0.3,0.3", 1.0f, false, "{\"type\":\"point\",\"color\":[1,0,0],\"intensity\":20}"));
    const velko::Image units = viewerShot(
        dir, quadFile(dir, "units.gltf", "0.3,0.3,0.3", 1.0f, false,
                      "{\"type\":\"point\",\"intensity\":100,\"color\":[1,0.8,0.6]}",
                      "{\"type\":\"directional\",\"intensity\":6830}"));
    ASSERT_TRUE(plain.width == 160 && lit.width == 160 && units.width == 160);
    auto middle = [](const velko::Image& image) {
        const uint8_t* p = &image.pixels[(size_t(45) * 160 + 80) * size_t(image.channels)];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> grey = middle(plain), red = middle(lit);
    EXPECT_LT(std::abs(grey[0] - grey[1]), 8) << grey[0] << " " << grey[1];
    EXPECT_GT(red[0], red[1] + 25) << red[0] << " " << red[1];
    EXPECT_GT(red[0], red[2] + 25) << red[0] << " " << red[2];
    EXPECT_GT(red[0], grey[0] + 12) << red[0] << " " << grey[0];

    double means[2] = {0.0, 0.0};
    const velko::Image* shots[2] = {&units, &plain};
    for (int k = 0; k < 2; ++k) {
        const std::vector<double> luma = sortedMiddleLuma(*shots[k]);
        ASSERT_FALSE(luma.empty());
        for (double v : luma) means[k] += v / static_cast<double>(luma.size());
        const double p99 = luma[luma.size() * 99 / 100];
        EXPECT_TRUE(means[k] >= 40.0 && means[k] <= 235.0) << k << ": mean " << means[k];
        EXPECT_TRUE(p99 >= 80.0 && p99 <= 250.0) << k << ": 99th percentile " << p99;
    }
    EXPECT_TRUE(means[0] > means[1] * 0.5 && means[0] < means[1] * 2.0) << means[0] << " against " << means[1];
}

}  // namespace
