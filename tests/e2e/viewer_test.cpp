// End-to-end runs of velko-viewer, headless, on the committed sample model and sky: the
// screenshot it writes and its exit statuses for bad input.

#include "engine/core/png.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

using ViewerRun = velko::test::ProgramRun;

// Runs velko-viewer in `cwd` with the arguments (headless, one small frame size unless the
// arguments give another).
ViewerRun runViewer(const std::string& cwd, const std::string& args) {
    return velko::test::runProgram("cd '" + cwd + "' && " + std::string(VELKO_BINARY_DIR) +
                                   "/apps/velko-viewer --headless --size 160x90 --frames 2 " + args);
}

const std::string kFox = std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb";
const std::string kSky = std::string(VELKO_SOURCE_DIR) + "/content/hdri/studio_small_09_1k.hdr";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Viewer, ShowsTheSampleModelUnderTheSkyAndSavesTheScreenshot) {
    velko::test::TempDir dir;
    const std::string shot = dir / "viewer.png";
    const ViewerRun run = runViewer(dir.path(), kFox + " --hdri " + kSky + " --screenshot " + shot);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, "Saved " + shot + " (160x90)")) << run.output;
    EXPECT_FALSE(has(run.output, "Could not load")) << run.output;

    velko::Image image;
    std::string error;
    ASSERT_TRUE(velko::loadPng(shot, image, &error)) << error;
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 90);
    EXPECT_EQ(image.channels, 3);
}

TEST(Viewer, NoFloorTakesNoValue) {
    // Run where the default model does not exist: only a model path read as such succeeds.
    velko::test::TempDir dir;
    const ViewerRun run = runViewer(dir.path(), "--no-floor " + kFox + " --hdri " + kSky);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(has(run.output, "FlightHelmet")) << run.output;
}

TEST(Viewer, AMissingSkyRunsOn) {
    velko::test::TempDir dir;
    const ViewerRun run = runViewer(dir.path(), kFox + " --hdri " + (dir / "no-sky.hdr"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, dir / "no-sky.hdr")) << run.output;
}

TEST(Viewer, ModelsThatCannotBeImportedExitWithOne) {
    velko::test::TempDir dir;
    std::ofstream(dir / "broken.glb", std::ios::binary) << "glTF\x02\x00\x00\x00 not really a model";
    // glTF forbids loading a file whose required extension the reader cannot decode.
    std::ofstream(dir / "draco.gltf") << "{\"asset\":{\"version\":\"2.0\"},"
                                         "\"extensionsRequired\":[\"KHR_draco_mesh_compression\"]}";
    struct Case {
        std::string args;
        std::string said;  // what the log says
    };
    const Case cases[] = {
        {"--hdri " + kSky, "Import: cannot read content/models/FlightHelmet.glb"},  // the default, absent here
        {dir / "missing.glb", "Import: cannot read " + (dir / "missing.glb")},
        {dir / "broken.glb", "Import: cannot read " + (dir / "broken.glb")},
        {dir / "draco.gltf",
         "Import: " + (dir / "draco.gltf") + " requires KHR_draco_mesh_compression, which Velko Engine does not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ViewerRun run = runViewer(dir.path(), c.args + " --screenshot " + (dir / "never.png"));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(has(run.output, c.said)) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "never.png"));
    }
}

TEST(Viewer, RefusesUnusableSizesWithStatusTwo) {
    velko::test::TempDir dir;
    for (const char* size : {"0x0", "-5x10", "100000x100000"}) {
        SCOPED_TRACE(size);
        const ViewerRun run = runViewer(dir.path(), kFox + " --size " + size + " --screenshot " + (dir / "s.png"));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_TRUE(has(run.output, std::string("--size ") + size + ": width and height must be")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "s.png"));
    }
}

TEST(Viewer, AnUnwritableScreenshotExitsWithOneAndLeavesNoFile) {
    velko::test::TempDir dir;
    const std::string shot = dir / "no-such-folder/viewer.png";
    const ViewerRun run = runViewer(dir.path(), kFox + " --hdri " + kSky + " --screenshot " + shot);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(has(run.output, "Could not write " + shot)) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

}  // namespace
