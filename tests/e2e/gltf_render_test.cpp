// End-to-end run of velko-gltf-render: a sample model imported, placed and drawn headless.

#include "engine/core/png.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Runs a tool from the build's tools folder; returns its exit status (-1 when it did not
// exit normally) and appends its standard output and error to `output`.
int runGltfRender(const std::string& args, std::string& output) {
    const std::string cmd = std::string(VELKO_BINARY_DIR) + "/tools/velko-gltf-render " + args + " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    const int raw = ::pclose(pipe);
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(GltfRender, DrawsTheTexturedBoxInTheMiddleOfABlackFrame) {
    velko::test::TempDir dir;
    std::string output;
    const std::string model = std::string(VELKO_SOURCE_DIR) + "/../shared/testdata/gltf/BoxTextured.gltf";
    ASSERT_EQ(runGltfRender(model + " --size 96x96 --out " + (dir / "box.png"), output), 0) << output;
    EXPECT_NE(output.find("Base Color view"), std::string::npos) << output;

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

TEST(GltfRender, FailsOnAMissingModel) {
    std::string output;
    EXPECT_EQ(runGltfRender("/nonexistent/model.glb --out /dev/null", output), 1);
    EXPECT_NE(output.find("cannot read /nonexistent/model.glb: file not found"), std::string::npos) << output;
}

}  // namespace
