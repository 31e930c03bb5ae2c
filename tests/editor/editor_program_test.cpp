// velko-editor run as a program, headless: the screenshot of the whole window after the loop
// (interface included) and the About popup in it. The other command-line behaviour is checked
// by the test scripts beside this file.

#include "engine/core/png.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs the editor headless at 640 x 360 in `dir` (which links the repository's content and
// brand art) with one frame at Low quality and the given arguments.
velko::test::ProgramRun runEditor(const velko::test::TempDir& dir, const std::string& args) {
    std::filesystem::create_symlink(std::string(VELKO_SOURCE_DIR) + "/content", dir / "content");
    std::filesystem::create_symlink(std::string(VELKO_SOURCE_DIR) + "/docs", dir / "docs");
    std::ofstream(dir / "low.script") << "cmd quality low\n";
    return velko::test::runProgram("cd '" + dir.path() + "' && " + std::string(VELKO_BINARY_DIR) +
                                   "/editor/velko-editor --headless --size 640x360 --frames 1 --script low.script " +
                                   args);
}

// The PNG the run wrote, 640 x 360 RGB.
velko::Image screenshot(const std::string& path) {
    velko::Image image;
    std::string error;
    EXPECT_TRUE(velko::loadPng(path, image, &error)) << error;
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 360);
    EXPECT_EQ(image.channels, 3);
    return image;
}

const uint8_t* pixel(const velko::Image& image, int x, int y) {
    return &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3];
}

bool near(const uint8_t* p, int r, int g, int b, int tolerance = 2) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(EditorScreenshot, IsTheWholeWindowWithTheIslandInTheViewport) {
    velko::test::TempDir dir;
    const velko::test::ProgramRun run = runEditor(dir, "--screenshot shot.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(has(run.output, "Saved shot.png")) << run.output;

    const velko::Image image = screenshot(dir / "shot.png");
    ASSERT_EQ(image.pixels.size(), 640u * 360u * 3u);
    // The interface: the window background above the viewport, the outliner's column header
    // in the right column, the column's separator bar beside the viewport (640 - 380 - 3 =
    // 257 pixels wide).
    EXPECT_TRUE(near(pixel(image, 5, 5), 21, 21, 21));
    EXPECT_TRUE(near(pixel(image, 600, 150), 26, 26, 26));
    EXPECT_TRUE(near(pixel(image, 258, 200), 5, 5, 5));
    // The viewport: the island under its sky, not a flat fill.
    int skyBlue = 0, distinct = 0;
    const uint8_t* first = pixel(image, 10, 80);
    for (int y = 76; y < 330; y += 6) {
        for (int x = 2; x < 255; x += 6) {
            const uint8_t* p = pixel(image, x, y);
            if (p[2] > p[0] + 10) ++skyBlue;
            if (!near(p, first[0], first[1], first[2], 8)) ++distinct;
        }
    }
    EXPECT_GT(skyBlue, 50);
    EXPECT_GT(distinct, 200);
}

TEST(EditorAbout, ShowsItsBannerOverTheDimmedWindow) {
    velko::test::TempDir dir;
    const velko::test::ProgramRun run = runEditor(dir, "--about --screenshot about.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(has(run.output, "Logo artwork not found")) << run.output;
    const velko::Image image = screenshot(dir / "about.png");
    ASSERT_EQ(image.pixels.size(), 640u * 360u * 3u);
    // The banner (the editor background colour) where the window background was, with the
    // logo's mark in its middle; the window around the popup is dimmed.
    EXPECT_TRUE(near(pixel(image, 20, 20), 8, 13, 22)) << int(pixel(image, 20, 20)[0]);
    int markPixels = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 260; x < 380; ++x) {
            const uint8_t* p = pixel(image, x, y);
            if (p[2] > 150 && p[2] > p[0] + 40) ++markPixels;  // the mark's cyan-to-violet strokes
        }
    }
    EXPECT_GT(markPixels, 100);
}

}  // namespace
