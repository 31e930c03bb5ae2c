// Shipping a game end to end: velko-editor packages a level (a skinned Fox imported from outside
// the project, a sky, a sound file beside the level, a player start), the package is copied
// to a fresh folder and its archive unpacked into another, and each launcher runs the game
// from a third folder: the picture of its frame N is the editor's own Play picture of that
// frame, byte for byte, and its sound is not silent. With the model gone, the game stops
// before it opens a window and names the file and where it looked.

#include "engine/game/package.h"
#include "engine/world/sound.h"
#include "engine/core/files.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// Every library the packaged program and the libraries in its lib/ name, as readelf reads
// them, is in lib/ or on README.txt's list of the system's; the program is stripped, and the
// README gives one apt-get line.
void expectLibrariesFound(const std::string& game) {
    const std::string readme = velko::readTextFile(game + "/README.txt").value_or("");
    const size_t heading = readme.find(velko::kReadmeSystemHeading);
    ASSERT_NE(heading, std::string::npos) << readme;
    const size_t listAt = readme.find('\n', heading) + 1;
    std::set<std::string> system;
    std::istringstream list(readme.substr(listAt, readme.find('\n', listAt) - listAt));
    for (std::string name; list >> name;) system.insert(name);
    EXPECT_EQ(system.count("libc.so.6"), 1u) << readme;
    EXPECT_NE(readme.find(std::string(velko::kReadmeAptHeading) + "\n    sudo apt-get install libc6 "), std::string::npos)
        << readme;

    std::vector<std::string> objects{game + "/bin/" + velko::fileName(game)};
    std::set<std::string> bundled;
    for (const fs::directory_entry& e : fs::directory_iterator(game + "/lib")) {
        objects.push_back(e.path().string());
        bundled.insert(e.path().filename().string());
    }
    EXPECT_GT(bundled.count("libstdc++.so.6"), 0u);
    for (const std::string& object : objects) {
        const velko::test::ProgramRun entries = runProgram("readelf -d '" + object + "'");
        ASSERT_EQ(entries.status, 0) << entries.output;
        const std::regex needed("\\(NEEDED\\)[^\\[]*\\[([^\\]]*)\\]");
        for (std::sregex_iterator it(entries.output.begin(), entries.output.end(), needed), end; it != end; ++it) {
            const std::string name = (*it)[1].str();
            EXPECT_TRUE(bundled.count(name) > 0 || system.count(name) > 0) << object << " needs " << name;
        }
    }
    EXPECT_EQ(runProgram("readelf -S '" + objects.front() + "'").output.find(".symtab"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(game + "/licenses"));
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
    EXPECT_EQ(packaged.output.find("thumbnails rendered"), std::string::npos) << packaged.output;
    expectLibrariesFound(dir / "out/FoxYard");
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
    // The unpacked one starts through a link to its launcher placed in the third folder.
    fs::create_symlink(dir / "unpacked/FoxYard/run.sh", dir / "third/Fox Yard");
    for (const std::string& launcher : {dir / "copy/FoxYard/run.sh", dir / "third/Fox Yard"}) {
        SCOPED_TRACE(launcher);
        const std::string shot = dir / "third/shot.png", wav = dir / "third/sound.wav";
        fs::remove(shot);
        const velko::test::ProgramRun run =
            runProgram("cd '" + (dir / "third") + "' && '" + launcher + "' --headless --size " + size + " --frames " +
                       std::to_string(kFrames) + " --quality low --walk --screenshot shot.png --wav sound.wav");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(velko::readFile(shot) == editorPicture) << "the picture differs from the editor's Play (" << size << ")";
        EXPECT_GT(rmsOf(wav), 0.01) << run.output;
    }

    // Without its level the game stops before a window opens, naming it and where it looked,
    // and never plays the starter island instead; a sky cut short ends it too, with its
    // reason. Each on a copy of its own (hard links: nothing is written into them).
    struct Broken {
        const char* what;
        std::string shell;  // run in the copy's folder
        std::vector<std::string> says;
    };
    const Broken brokenCopies[] = {
        {"the level deleted", "rm content/levels/FoxYard.vlevel", {"cannot read the game's level", "where the package keeps it)"}},
        {"content/levels gone", "rm -r content/levels", {"the package has no content/levels folder"}},
        {"content a file", "rm -r content && echo x > content", {"the package's content is no folder"}},
        {"a sky cut short",
         "rm content/hdri/studio_small_09_1k.hdr && head -c 30000 '" + std::string(VELKO_SOURCE_DIR) +
             "/content/hdri/studio_small_09_1k.hdr' > content/hdri/studio_small_09_1k.hdr",
         {"the level's sky content/hdri/studio_small_09_1k.hdr (line 3) cannot be used", "truncated"}},
    };
    for (const Broken& b : brokenCopies) {
        SCOPED_TRACE(b.what);
        const std::string broken = dir / "broken";
        fs::remove_all(broken);
        ASSERT_EQ(runProgram("cp -al '" + (dir / "copy/FoxYard") + "' '" + broken + "' && cd '" + broken + "' && " + b.shell).status, 0);
        const velko::test::ProgramRun run = runProgram("cd '" + (dir / "third") + "' && '" + broken +
                                                       "/run.sh' --headless --size 64x64 --frames 1 --quality low");
        EXPECT_EQ(run.status, 1) << run.output;
        for (const std::string& part : b.says) EXPECT_NE(run.output.find(part), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("starter"), std::string::npos) << run.output;
    }
    // In a window (the last copy above, its sky cut short) the line is the start-up error the
    // window shows, under the game's name, with no word of a graphics driver, which started well.
    if (std::getenv("DISPLAY") != nullptr) {
        const velko::test::ProgramRun run = runProgram("cd '" + (dir / "third") + "' && '" + (dir / "broken") +
                                                       "/run.sh' --size 64x64 --quality low");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("\nFoxYard: Could not load HDR image"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\nvelko-player: the level's sky content/hdri/studio_small_09_1k.hdr (line 3) cannot be used"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("graphics driver"), std::string::npos) << run.output;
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
