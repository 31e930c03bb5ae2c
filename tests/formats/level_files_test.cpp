// The files a level names, read from its text: which statements name files and which names
// are only registry names, the lines that a rename touches (and that it touches nothing else),
// a glTF model's companion files, the check of a level's text without its files, and a level
// that finds its model and sound beside its own file.
#include "engine/formats/level_files.h"

#include "engine/formats/level.h"
#include "engine/world/assets.h"
#include "engine/world/model.h"
#include "engine/world/sound.h"
#include "engine/core/files.h"
#include "tests/formats/level_test_support.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::level;

TEST(LevelFiles, NamesEachFileOnceWithTheLineThatFirstNamesIt) {
    const std::string text = level(
        "import \"content/models/Fox.glb\"\n"
        "# import \"commented.glb\"\n"
        "import content/models/Fox.glb\n"
        "import \"/abs/My Model.gltf\"\n"
        "import \"../outside.glb\"\n"
        "import\n"
        "environment  zenith 0.1 0.2 0.3  hdri \"content/hdri/sky.hdr\" 0 1  exposure 1\n"
        "entity \"Bell\"\n"
        "  audio \"sounds/Bell.WAV\" volume 1\n"
        "  audio \"Waves\" volume 1\n"
        "end\n"
        "entity \"Again\"\n"
        "  audio \"sounds/Bell.WAV\"\n"
        "  audio \"music/theme.ogg\"\n"
        "end\n");
    const std::vector<LevelFile> files = levelFiles(text);
    struct Want {
        LevelFile::Kind kind;
        const char* path;
        int line;
    };
    const Want want[] = {{LevelFile::Kind::Model, "content/models/Fox.glb", 2},
                         {LevelFile::Kind::Model, "/abs/My Model.gltf", 5},
                         {LevelFile::Kind::Sky, "content/hdri/sky.hdr", 8},
                         {LevelFile::Kind::Sound, "sounds/Bell.WAV", 10},
                         {LevelFile::Kind::Sound, "music/theme.ogg", 15}};
    ASSERT_EQ(files.size(), std::size(want));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(want[i].path);
        EXPECT_EQ(files[i].kind, want[i].kind);
        EXPECT_EQ(files[i].path, want[i].path);
        EXPECT_EQ(files[i].line, want[i].line);
    }
}

// Only the file words change; the lines around, the other fields of the line, its blanks and
// an entity that happens to carry the same name stay byte for byte.
TEST(LevelFiles, RenameTouchesTheFileWordsAndNothingElse) {
    const std::string text = level(
        "import \"/home/me/fox.glb\"\n"
        "environment  fog 0.01  hdri \"sky.hdr\" 30 1.5  exposure 1.2\n"
        "\n"
        "entity \"/home/me/fox.glb\"\n"
        "  mesh \"Cube\"\n"
        "  audio \"chime.wav\" volume 0.5 loop 1   # chimes\n"
        "  audio \"Waves\"\n"
        "end");
    const std::string renamed = renameLevelFiles(text, {{"/home/me/fox.glb", "content/models/fox.glb"},
                                                        {"sky.hdr", "content/hdri/My Sky.hdr"},
                                                        {"chime.wav", "content/sounds/chime.wav"},
                                                        {"Waves", "never.wav"}});
    EXPECT_EQ(renamed, level("import \"content/models/fox.glb\"\n"
                             "environment  fog 0.01  hdri \"content/hdri/My Sky.hdr\" 30 1.5  exposure 1.2\n"
                             "\n"
                             "entity \"/home/me/fox.glb\"\n"
                             "  mesh \"Cube\"\n"
                             "  audio \"content/sounds/chime.wav\" volume 0.5 loop 1   # chimes\n"
                             "  audio \"Waves\"\n"
                             "end"));
    EXPECT_EQ(renameLevelFiles(text, {}), text);
    // What it names afterwards is what it was renamed to.
    std::vector<std::string> paths;
    for (const LevelFile& f : levelFiles(renamed)) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"content/models/fox.glb", "content/hdri/My Sky.hdr", "content/sounds/chime.wav"}));
}

TEST(LevelFiles, GltfCompanionsAreItsFileUris) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const auto write = [&](const std::string& name, const std::string& text) {
        ASSERT_TRUE(writeFile(dir / name, text.data(), text.size()));
    };
    write("model.gltf",
          R"({"asset": {"version": "2.0"},
              "buffers": [{"uri": "model.bin", "byteLength": 4}, {"uri": "data:application/octet-stream;base64,AAAA", "byteLength": 3}],
              "images": [{"uri": "textures/base%20colour.png"}, {"uri": "model.bin"}, {"uri": "data:image/png;base64,AAAA"}]})");
    write("escapes.gltf", R"({"asset": {"version": "2.0"}, "images": [{"uri": "../stolen.png"}]})");
    write("web.gltf", R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "https://example.com/a.bin", "byteLength": 4}]})");
    write("broken.gltf", "{ not json");

    std::vector<std::string> files;
    std::string why;
    ASSERT_TRUE(gltfCompanionFiles(dir / "model.gltf", files, &why)) << why;
    EXPECT_EQ(files, (std::vector<std::string>{"model.bin", "textures/base colour.png"}));

    struct Case {
        const char* file;
        const char* errorHas;
    };
    const Case refused[] = {{"escapes.gltf", "images[0].uri"}, {"web.gltf", "buffers[0].uri"}, {"broken.gltf", "JSON"},
                            {"missing.gltf", ""}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.file);
        why.clear();
        EXPECT_FALSE(gltfCompanionFiles(dir / c.file, files, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_NE(why.find(c.errorHas), std::string::npos) << why;
    }
}

// The check reads the text as the reader does, without its files or a registry: a level whose
// every file is missing passes quietly, a bad line fails with its number.
TEST(LevelFiles, CheckReadsTheTextWithoutItsFiles) {
    const test::WarnWatch watch;
    std::string why;
    EXPECT_TRUE(checkLevelText(level("import \"nowhere/model.glb\"\n"
                                     "environment  hdri \"nowhere/sky.hdr\" 0 1\n"
                                     "entity \"A\"\n  mesh \"No Such Mesh\"\n  audio \"nowhere/a.wav\"\n"
                                     "  animator \"No Skin\" \"Walk\"\nend\n"),
                               &why))
        << why;
    EXPECT_TRUE(watch.warnings().empty());
    EXPECT_FALSE(checkLevelText(level("entity \"A\"\n  transform 1 2\nend\n"), &why));
    EXPECT_NE(why.find("line 3"), std::string::npos) << why;
    EXPECT_FALSE(checkLevelText("entity \"A\"\n", &why));
    EXPECT_NE(why.find("missing 'velko-level'"), std::string::npos) << why;
}

class LevelBesideGl : public GlFixture {};

// A level opened from its own folder finds its model and sound file beside it, from a working
// folder that holds neither, and keeps their names as written (the level's text for them).
TEST_F(LevelBesideGl, ModelsAndSoundsBesideTheLevelFileAreFound) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(createDirectories(dir / "game/levels/models") && createDirectories(dir / "game/levels/sounds") &&
                createDirectories(dir / "elsewhere"));
    std::filesystem::copy_file(std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb", dir / "game/levels/models/Fox.glb");
    Sound chime;
    chime.channels = 1;
    chime.sampleRate = 8000;
    chime.samples.assign(800, 0.25f);
    ASSERT_TRUE(writeWavFile(dir / "game/levels/sounds/chime.wav", chime));
    const std::string text = level("import \"models/Fox.glb\"\n"
                                   "entity \"Bell\"\n  audio \"sounds/chime.wav\" volume 1\nend\n");
    ASSERT_TRUE(writeFile(dir / "game/levels/yard.vlevel", text.data(), text.size()));

    const test::WorkingDir cwd(dir / "elsewhere");
    Assets assets;
    test::LevelDoc doc;
    std::string why;
    ASSERT_TRUE(loadLevel(dir / "game/levels/yard.vlevel", doc.scene, assets, doc.sun, doc.env, &why)) << why;
    EXPECT_NE(assets.modelBySource("models/Fox.glb"), nullptr);
    EXPECT_TRUE(doc.scene.unresolvedImports.empty());
    const Sound* loaded = assets.sound("sounds/chime.wav");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->samples.size(), chime.samples.size());
    EXPECT_TRUE(contentFolders().empty());  // the level's folder is searched only while it loads
}

}  // namespace
}  // namespace velko
