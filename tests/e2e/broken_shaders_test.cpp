// End to end: the programs run on a data root whose shader folder is damaged. A shader cut
// short ends every program with status 1 and the file and line the compiler stopped at,
// before a picture is written; a shader missing from the folder is read from the copy built
// into the program, said in one line.

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A data root in a folder of its own: the repository's content and brand art, and a copy of
// its shader folder for a test to damage.
class BrokenShaders : public testing::Test {
protected:
    void SetUp() override {
        fs::create_symlink(std::string(VELKO_SOURCE_DIR) + "/content", mRoot / "content");
        fs::create_symlink(std::string(VELKO_SOURCE_DIR) + "/docs", mRoot / "docs");
        fs::create_directories(mRoot / "engine");
        fs::copy(std::string(VELKO_SOURCE_DIR) + "/engine/shaders", mRoot / "engine/shaders");
    }
    std::string shader(const std::string& name) const { return mRoot / ("engine/shaders/" + name); }
    // The file cut in the middle of a line, as a copy or an install that stopped half way.
    void cut(const std::string& name) const { fs::resize_file(shader(name), fs::file_size(shader(name)) / 2 + 7); }

    // `program` (from the build folder) with `args`, started in an empty folder of its own with
    // the data root named by VELKO_DATA_DIR.
    velko::test::ProgramRun run(const std::string& program, const std::string& args) const {
        return velko::test::runProgram("cd '" + mWork.path() + "' && VELKO_DATA_DIR='" + mRoot.path() +
                                       "' VELKO_THUMBNAIL_CACHE= timeout 300 " + std::string(VELKO_BINARY_DIR) + "/" +
                                       program + " " + args);
    }
    std::string shot() const { return mWork / "shot.png"; }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    static size_t countOf(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    velko::test::TempDir mRoot, mWork;
};

// The renderer's split-sum table is built as it starts, from common.glsl among others: every
// program ends there. The lighting program is built by the first frame (the viewer's) or the
// first thumbnail (the editor's start-up): they end there. Each says which program, the file
// the compiler stopped in and its first error line, and writes no picture.
TEST_F(BrokenShaders, AShaderCutShortEndsEveryProgramWithStatusOneAndNoPicture) {
    struct Case {
        const char* file;  // the file cut
        const char* program;
        std::string args;
    };
    const std::string fox = " content/models/Fox.glb --hdri content/hdri/studio_small_09_1k.hdr";
    const Case cases[] = {
        {"common.glsl", "apps/velko-viewer", "--headless --size 64x36 --screenshot " + shot() + fox},
        {"common.glsl", "apps/velko-showcase", "--headless --size 64x36 --quality low --screenshot " + shot()},
        {"common.glsl", "tools/velko-gltf-render", "content/models/Fox.glb --size 64x36 --out " + shot()},
        {"lighting.frag", "apps/velko-viewer", "--headless --size 64x36 --frames 3 --screenshot " + shot() + fox},
        {"lighting.frag", "editor/velko-editor", "--headless --size 320x180 --frames 1 --screenshot " + shot()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " with " + c.file + " cut");
        fs::remove_all(mRoot / "engine/shaders");
        fs::copy(std::string(VELKO_SOURCE_DIR) + "/engine/shaders", mRoot / "engine/shaders");
        cut(c.file);
        const velko::test::ProgramRun r = run(c.program, c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_FALSE(fs::exists(shot())) << r.output;
        EXPECT_TRUE(has(r.output, ") failed to compile: " + mRoot.path() + "/engine/shaders/")) << r.output;
        EXPECT_TRUE(has(r.output, ": error")) << r.output;
        EXPECT_FALSE(has(r.output, "Saved")) << r.output;
    }
}

// A shader file missing from an installed folder: the copy built into the program is used, and
// the line that says so names the file, once however many programs include it.
TEST_F(BrokenShaders, AMissingShaderFallsBackToTheBuiltInCopyWithOneLine) {
    fs::remove(shader("fog.glsl"));
    const velko::test::ProgramRun r =
        run("apps/velko-viewer", "--headless --size 64x36 --screenshot " + shot() +
                                     " content/models/Fox.glb --hdri content/hdri/studio_small_09_1k.hdr");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(shot())) << r.output;
    const std::string line = "[velko:info] Shaders: " + shader("fog.glsl") + ": no such file; using the built-in copy\n";
    EXPECT_EQ(countOf(r.output, line), 1u) << r.output;
    EXPECT_FALSE(has(r.output, "failed to compile")) << r.output;
}

}  // namespace
