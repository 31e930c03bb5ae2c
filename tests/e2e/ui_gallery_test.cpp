// End-to-end run of velko-ui-gallery, as the main job runs it: the program draws the whole
// interface toolkit headless and the test probes the PNG at the places the program documents.

#include "engine/core/png.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

int runGallery(const std::string& args, std::string& output) {
    const velko::test::ProgramRun run =
        velko::test::runProgram(std::string(VELKO_BINARY_DIR) + "/tools/velko-ui-gallery " + args);
    output += run.output;
    return run.status;
}

std::array<int, 3> rgbAt(const velko::Image& img, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3;
    return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]};
}

TEST(UiGallery, DrawsShapesTextOverlayAndMenuWhereDocumented) {
    velko::test::TempDir dir;
    std::string output;
    ASSERT_EQ(runGallery("--out " + (dir / "gallery.png"), output), 0) << output;
    velko::Image img;
    std::string err;
    ASSERT_TRUE(velko::loadPng(dir / "gallery.png", img, &err)) << err;
    ASSERT_EQ(img.width, 1280);
    ASSERT_EQ(img.height, 800);
    ASSERT_EQ(img.channels, 3);

    const std::array<int, 3> background{21, 21, 21};
    EXPECT_EQ(rgbAt(img, 70, 580), (std::array<int, 3>{255, 255, 255}));  // inside the filled rect
    EXPECT_EQ(rgbAt(img, 70, 540), background);                          // above it
    EXPECT_EQ(rgbAt(img, 300, 580), background);                         // the ring's hole
    EXPECT_EQ(rgbAt(img, 321, 580), (std::array<int, 3>{93, 168, 58}));  // on the ring
    EXPECT_GT(rgbAt(img, 301, 62)[0], 230);                              // stem of the title's 'I'
    EXPECT_EQ(rgbAt(img, 297, 62), background);                          // left of it
    EXPECT_EQ(rgbAt(img, 170, 680), (std::array<int, 3>{42, 42, 42}));   // overlay above the later rect
    EXPECT_EQ(rgbAt(img, 150, 94), (std::array<int, 3>{0, 112, 224}));   // the hovered menu item
}

TEST(UiGallery, RejectsBadOptions) {
    std::string output;
    EXPECT_EQ(runGallery("--size 0x10", output), 1);
    EXPECT_NE(output.find("--size: \"0x10\" is not a size WxH with sides from 1 to 8192\nusage:"), std::string::npos)
        << output;
    output.clear();
    EXPECT_EQ(runGallery("--bogus", output), 1);
    EXPECT_NE(output.find("unknown option \"--bogus\"\nusage:"), std::string::npos) << output;
    output.clear();
    EXPECT_EQ(runGallery("--out /nonexistent-dir/g.png", output), 1);
    EXPECT_NE(output.find("could not write /nonexistent-dir/g.png: no such folder"), std::string::npos) << output;
}

}  // namespace
