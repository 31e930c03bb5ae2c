// End to end: velko-atelier-gallery writes the Atelier's generated textures and its mesh sheet;
// tools/fetch_showcase_assets.sh copies the sample models the Atelier places.

#include "engine/core/png.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const uint8_t* galleryPixel(const velko::Image& img, int x, int y) {
    return &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * size_t(img.channels)];
}

TEST(AtelierGallery, WritesEveryTextureAndTheMeshSheet) {
    velko::test::TempDir dir;
    const velko::test::ProgramRun run = velko::test::runProgram(
        std::string(VELKO_BINARY_DIR) + "/tools/velko-atelier-gallery --tile 24 --out " + dir.path());
    ASSERT_EQ(run.status, 0) << run.output;

    struct File {
        const char* name;
        int size;
    };
    const File files[] = {{"oak_color.png", 1024},      {"oak_grain_normal.png", 1024}, {"plaster_height.png", 512},
                          {"stone_roughness.png", 512}, {"rug_color.png", 1024},        {"embers_glow.png", 256}};
    for (const File& f : files) {
        velko::Image img;
        std::string err;
        ASSERT_TRUE(velko::loadPng(dir / f.name, img, &err)) << err;
        EXPECT_EQ(img.width, f.size) << f.name;
        EXPECT_EQ(img.channels, 4) << f.name;
    }
    // A floor-board joint of the oak planks, as written: row 300, column 102.
    velko::Image oak;
    ASSERT_TRUE(velko::loadPng(dir / "oak_color.png", oak));
    const uint8_t* joint = galleryPixel(oak, 102, 300);
    EXPECT_EQ(joint[0], 20);
    EXPECT_EQ(joint[1], 13);
    EXPECT_EQ(joint[2], 8);

    // Six tiles a row, three rows; the 17 meshes fill all but the last tile, which stays dark.
    velko::Image sheet;
    ASSERT_TRUE(velko::loadPng(dir / "atelier_meshes.png", sheet));
    EXPECT_EQ(sheet.width, 6 * 24);
    EXPECT_EQ(sheet.height, 3 * 24);
    const uint8_t* empty = galleryPixel(sheet, 5 * 24 + 12, 2 * 24 + 12);
    EXPECT_LT(empty[0] + empty[1] + empty[2], 100);
    const uint8_t* sky = galleryPixel(sheet, 1, 1);  // the first tile's corner shows the sky
    EXPECT_GT(sky[0] + sky[1] + sky[2], 200);
}

TEST(FetchShowcaseAssets, CopiesWhatTheFolderHoldsAndNamesTheRest) {
    // The script works on the project it lies in: run a copy inside a scratch project.
    namespace fs = std::filesystem;
    velko::test::TempDir dir;
    fs::create_directories(dir / "project/tools");
    fs::create_directories(dir / "models");
    fs::copy_file(std::string(VELKO_SOURCE_DIR) + "/tools/fetch_showcase_assets.sh", dir / "project/tools/fetch.sh");
    std::ofstream(dir / "models/SheenChair.glb") << "chair";
    std::ofstream(dir / "models/Lantern.glb") << "lantern";
    std::ofstream(dir / "models/Other.glb") << "not one of the six";

    const velko::test::ProgramRun run = velko::test::runProgram("bash " + (dir / "project/tools/fetch.sh") + " " + (dir / "models"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(dir / "project/content/showcase/SheenChair.glb"));
    EXPECT_TRUE(fs::exists(dir / "project/content/showcase/Lantern.glb"));
    EXPECT_FALSE(fs::exists(dir / "project/content/showcase/Other.glb"));
    EXPECT_NE(run.output.find("copied 2 of 6"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ABeautifulGame ScatteringSkull WaterBottle BoomBox"), std::string::npos) << run.output;

    const velko::test::ProgramRun none = velko::test::runProgram("bash " + (dir / "project/tools/fetch.sh") + " " + (dir / "nowhere"));
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("no folder"), std::string::npos) << none.output;
}

}  // namespace
