// Shipping a game end to end: velko-editor packages a level (a skinned Fox imported from outside
// the project, a sky, a sound file beside the level, a player start), the package is copied
// to a fresh folder and its archive unpacked into another, and each launcher runs the game
// from a third folder: the picture of its frame N is the editor's own Play picture of that
// frame, byte for byte, and its sound is not silent. With the model gone, the game stops
// before it opens a window and names the file and where it looked.

#include "engine/world/sound.h"
#include "engine/core/files.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using velko::test::runProgram;

namespace fs = std::filesystem;

const std::string kEditor = std::string(VELKO_BINARY_DIR) + "/editor/velko-editor";
constexpr int kFrames = 5;

// The sample Fox as the shared content holds it, outside the repository (the same file the
// repository ships, which stands in where the shared folder is not beside it).
std::string foxOutsideTheProject() {
    const std::string shared = std::string(VELKO_SOURCE_DIR) + "/../shared/content/models/Fox.glb";
    return fs::exists(shared) ? fs::canonical(shared).string() : std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb";
}

// A yard: a floor, the player start, the Fox walking on the spot in its survey clip, the
// studio sky, and a chime beside the level playing from the start.
std::string yardLevel() {
    return "velko-level 1\n"
           "import \"" + foxOutsideTheProject() + "\"\n"
           "environment  hdri \"content/hdri/studio_small_09_1k.hdr\" 0 1\n"
           "entity \"Floor\"\n  transform 0 0 0  0 0 0 1  40 1 40\n  mesh \"Plane\"\nend\n"
           "entity \"Start\"\n  transform 0 0 -3  0 0 0 1  1 1 1\n  playerstart\nend\n"
           "entity \"Fox\"\n  transform 1 0 3  0 0 0 1  0.015 0.015 0.015\nend\n"
           "entity \"fox\"\n  parent 2\n  mesh \"Fox/fox1\"  maps \"Fox/Image 0\" \"-\" \"-\" \"-\" \"-\"\n"
           "  animator \"Fox/Skin 0\" \"Survey\"\nend\n"
           "entity \"Chime\"\n  audio \"sounds/chime.wav\"  volume 0.8  loop 1  spatial 0  autoplay 1\nend\n";
}

// Root mean square of a sound file's samples; -1 when it does not read.
double rmsOf(const std::string& path) {
    velko::Sound sound;
    if (!velko::loadSound(path, sound) || sound.samples.empty()) return -1.0;
    double sum = 0.0;
    for (float v : sound.samples) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(sound.samples.size()));
}

// The picture's "WxH" from its PNG header.
std::string pngSize(const std::string& path) {
    const std::optional<std::vector<uint8_t>> bytes = velko::readFile(path);
    if (!bytes || bytes->size() < 24) return {};
    const auto be32 = [&](size_t at) {
        return (uint32_t((*bytes)[at]) << 24) | (uint32_t((*bytes)[at + 1]) << 16) | (uint32_t((*bytes)[at + 2]) << 8) |
               uint32_t((*bytes)[at + 3]);
    };
    return std::to_string(be32(16)) + "x" + std::to_string(be32(20));
}

TEST(PackageGame, ThePackagePlaysTheLevelAsTheEditorDoesFromAnyFolder) {
    velko::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string project = dir / "project";
    ASSERT_TRUE(velko::createDirectories(project + "/levels/sounds"));
    fs::create_directory_symlink(std::string(VELKO_SOURCE_DIR) + "/content", project + "/content");
    const std::string level = yardLevel();
    ASSERT_TRUE(velko::writeFile(project + "/levels/FoxYard.vlevel", level.data(), level.size()));
    velko::Sound chime;
    chime.sampleRate = 22050;
    for (int i = 0; i < 22050; ++i) chime.samples.push_back(0.4f * std::sin(6.2831853f * 660.0f * static_cast<float>(i) / 22050.0f));
    ASSERT_TRUE(velko::writeWavFile(project + "/levels/sounds/chime.wav", chime));

    // Packaged by the editor, headless.
    const velko::test::ProgramRun packaged = runProgram("cd '" + project + "' && '" + kEditor +
                                                        "' --headless --size 400x300 --level levels/FoxYard.vlevel"
                                                        " --package '" + (dir / "out") + "'");
    ASSERT_EQ(packaged.status, 0) << packaged.output;
    EXPECT_NE(packaged.output.find("Package: FoxYard for Linux"), std::string::npos) << packaged.output;
    const std::string archive = dir / "out/FoxYard-linux-x86_64.tar.gz";
    ASSERT_TRUE(velko::fileExists(archive));
    const std::string shipped = velko::readTextFile(dir / "out/FoxYard/content/levels/FoxYard.vlevel").value_or("");
    EXPECT_NE(shipped.find("import \"content/models/Fox.glb\""), std::string::npos) << shipped;
    EXPECT_NE(shipped.find("audio \"content/sounds/chime.wav\""), std::string::npos) << shipped;

    // The editor's own Play of the level, walking ahead, at low quality: its viewport's picture.
    const std::string script = "cmd quality low\nhold W\nwait " + std::to_string(kFrames) + "\n";
    ASSERT_TRUE(velko::writeFile(dir / "walk.script", script.data(), script.size()));
    const velko::test::ProgramRun played =
        runProgram("cd '" + project + "' && '" + kEditor + "' --headless --size 400x300 --level levels/FoxYard.vlevel --play" +
                   " --frames " + std::to_string(kFrames) + " --script '" + (dir / "walk.script") +
                   "' --viewport-screenshot '" + (dir / "editor.png") + "'");
    ASSERT_EQ(played.status, 0) << played.output;
    const std::string size = pngSize(dir / "editor.png");
    ASSERT_FALSE(size.empty());
    const std::optional<std::vector<uint8_t>> editorPicture = velko::readFile(dir / "editor.png");

    // The package, copied whole to a folder of its own, and unpacked from its archive.
    ASSERT_TRUE(velko::createDirectories(dir / "copy") && velko::createDirectories(dir / "unpacked") &&
                velko::createDirectories(dir / "third"));
    ASSERT_EQ(runProgram("cp -R '" + (dir / "out/FoxYard") + "' '" + (dir / "copy") + "/'").status, 0);
    ASSERT_EQ(runProgram("tar -xzf '" + archive + "' -C '" + (dir / "unpacked") + "'").status, 0);
    for (const std::string& game : {dir / "copy/FoxYard", dir / "unpacked/FoxYard"}) {
        SCOPED_TRACE(game);
        const std::string shot = dir / "third/shot.png", wav = dir / "third/sound.wav";
        fs::remove(shot);
        const velko::test::ProgramRun run =
            runProgram("cd '" + (dir / "third") + "' && '" + game + "/run.sh' --headless --size " + size + " --frames " +
                       std::to_string(kFrames) + " --quality low --walk --screenshot shot.png --wav sound.wav");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(velko::readFile(shot) == editorPicture) << "the picture differs from the editor's Play (" << size << ")";
        EXPECT_GT(rmsOf(wav), 0.01) << run.output;
    }

    // Without its model the game stops before a window opens, naming the file and the places
    // it looked for it.
    fs::remove(dir / "copy/FoxYard/content/models/Fox.glb");
    const velko::test::ProgramRun missing =
        runProgram("cd '" + (dir / "third") + "' && '" + (dir / "copy/FoxYard/run.sh") + "' --headless --frames 1");
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("the level's model content/models/Fox.glb"), std::string::npos) << missing.output;
    EXPECT_NE(missing.output.find("tried content/models/Fox.glb, "), std::string::npos) << missing.output;
    EXPECT_EQ(missing.output.find("Renderer ready"), std::string::npos) << missing.output;

    // A level naming a file that is not there is not packaged: status 1, nothing written.
    const std::string broken = "velko-level 1\nimport \"models/gone.glb\"\n";
    ASSERT_TRUE(velko::writeFile(project + "/levels/Broken.vlevel", broken.data(), broken.size()));
    const velko::test::ProgramRun refused = runProgram("cd '" + project + "' && '" + kEditor +
                                                       "' --headless --size 400x300 --level levels/Broken.vlevel"
                                                       " --package '" + (dir / "out") + "'");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("the level's model models/gone.glb (line 2): no such file"), std::string::npos)
        << refused.output;
    EXPECT_FALSE(velko::fileExists(dir / "out/Broken"));
    EXPECT_FALSE(velko::fileExists(dir / "out/Broken-linux-x86_64.tar.gz"));
}

}  // namespace
