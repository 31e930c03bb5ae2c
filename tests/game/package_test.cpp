// Packaging a game, on small files of its own (no GL): where the program, the level and each
// file it names go (kept under content/, or moved there and renamed in the shipped level), a
// glTF model's companions, names that would collide, the archive tar reads back, a file that
// cannot be read (nothing left behind, an earlier package untouched), names refused, and the
// packaging done a step at a time.
#include "engine/game/package.h"

#include "engine/formats/level_files.h"
#include "engine/core/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velko {
namespace {

namespace fs = std::filesystem;

// Every file under `folder`, relative to it, sorted.
std::set<std::string> filesUnder(const std::string& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.insert(fs::relative(it->path(), folder).generic_string());
    return files;
}

std::string textOf(const std::string& path) { return readTextFile(path).value_or("(unreadable)"); }

// Two different models of one name (JSON glTF reads whatever the file's extension).
constexpr const char* kModelA = R"({"asset": {"version": "2.0", "generator": "a"}})";
constexpr const char* kModelB = R"({"asset": {"version": "2.0", "generator": "b"}})";

bool executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) == 0111;
}

// A project: a program, models inside and outside its content/ folder, a level folder with a
// sky and a sound beside the level. The working folder is the project's, its data root.
class PackageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        put("project/bin/game", "#!/bin/sh\necho playing\n");
        put("project/content/models/tree.gltf", R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "tree.bin", "byteLength": 1}]})");
        put("project/content/models/tree.bin", "t");
        put("outside/robot/robot.gltf",
            R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "robot.bin", "byteLength": 1}], "images": [{"uri": "maps/skin%201.png"}]})");
        put("outside/robot/robot.bin", "r");
        put("outside/robot/maps/skin 1.png", "png");
        put("outside/a.glb", kModelA);
        put("outside/other/a.glb", kModelB);
        put("project/levels/sky.hdr", "#?RADIANCE");
        put("project/levels/sounds/chime.wav", "RIFF");
        put("project/content/music/theme.ogg", "OggS");
        put("project/content/music/more/loop.ogg", "OggS2");
        cwd = std::make_unique<test::WorkingDir>(dir / "project");
    }

    void put(const std::string& relative, const std::string& text) {
        ASSERT_TRUE(createDirectories(parentPath(dir / relative)));
        ASSERT_TRUE(writeFile(dir / relative, text.data(), text.size()));
    }

    GamePackage request(const std::string& levelBody) {
        GamePackage p;
        p.name = "Yard";
        p.levelText = "velko-level 1\n" + levelBody;
        p.levelFolder = dir / "project/levels";
        p.program = dir / "project/bin/game";
        p.outFolder = dir / "out";
        p.howToPlay = "Walk about.";
        return p;
    }

    test::TempDir dir;
    std::unique_ptr<test::WorkingDir> cwd;
};

TEST_F(PackageFiles, PutsTheProgramTheLevelItsFilesAndTheLauncherInPlace) {
    GamePackage p = request("import \"content/models/tree.gltf\"\n"
                            "import \"" + (dir / "outside/robot/robot.gltf") + "\"\n"
                            "environment  hdri \"sky.hdr\" 0 1\n"
                            "entity \"Bell\"\n  audio \"sounds/chime.wav\"\n  audio \"Waves\"\nend\n");
    p.content = {"content/music"};
    GamePackager packager;
    std::string why;
    ASSERT_TRUE(packageGame(p, packager, &why)) << why;

    const std::string game = dir / "out/Yard";
    EXPECT_EQ(packager.folder(), game);
    EXPECT_EQ(filesUnder(game), (std::set<std::string>{"bin/Yard", "content/levels/Yard.vlevel", "content/models/tree.gltf",
                                                       "content/models/tree.bin", "content/models/robot/robot.gltf",
                                                       "content/models/robot/robot.bin",
                                                       "content/models/robot/maps/skin 1.png", "content/hdri/sky.hdr",
                                                       "content/sounds/chime.wav", "content/music/theme.ogg",
                                                       "content/music/more/loop.ogg", "run.sh", "README.txt"}));
    EXPECT_EQ(filesUnder(dir / "out"), [&] {
        std::set<std::string> all{"Yard-linux-x86_64.tar.gz"};
        for (const std::string& f : filesUnder(game)) all.insert("Yard/" + f);
        return all;
    }());
    EXPECT_EQ(textOf(game + "/bin/Yard"), "#!/bin/sh\necho playing\n");
    EXPECT_TRUE(executable(game + "/bin/Yard"));
    EXPECT_TRUE(executable(game + "/run.sh"));
    EXPECT_EQ(textOf(game + "/content/models/robot/maps/skin 1.png"), "png");
    // The shipped level names every file where the package holds it, under its data root.
    EXPECT_EQ(textOf(game + "/content/levels/Yard.vlevel"),
              "velko-level 1\nimport \"content/models/tree.gltf\"\nimport \"content/models/robot/robot.gltf\"\n"
              "environment  hdri \"content/hdri/sky.hdr\" 0 1\nentity \"Bell\"\n  audio \"content/sounds/chime.wav\"\n"
              "  audio \"Waves\"\nend\n");
    for (const LevelFile& f : levelFiles(textOf(game + "/content/levels/Yard.vlevel")))
        EXPECT_TRUE(fileExists(game + "/" + f.path)) << f.path;
    EXPECT_NE(textOf(game + "/README.txt").find("Walk about."), std::string::npos);
    // The launcher runs the program from any working folder, with its arguments, also through
    // links in other folders (a chain of them, relative and absolute).
    const std::string command = "cd / && '" + game + "/run.sh' a 'b c' > '" + (dir / "ran.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(textOf(dir / "ran.txt"), "playing\n");
    ASSERT_TRUE(createDirectories(dir / "desktop/deeper"));
    fs::create_symlink(game + "/run.sh", dir / "desktop/deeper/yard");
    fs::create_symlink("deeper/yard", dir / "desktop/Play Yard");
    for (const char* link : {"desktop/deeper/yard", "desktop/Play Yard"}) {
        SCOPED_TRACE(link);
        fs::remove(dir / "ran.txt");
        const std::string viaLink = "cd / && '" + (dir / link) + "' > '" + (dir / "ran.txt") + "'";
        EXPECT_EQ(std::system(viaLink.c_str()), 0);
        EXPECT_EQ(textOf(dir / "ran.txt"), "playing\n");
    }

    // What was written: the folder's files, then the archive, which tar reads back whole.
    ASSERT_FALSE(packager.files().empty());
    EXPECT_EQ(packager.files().front().path, "Yard/bin/Yard");
    EXPECT_EQ(packager.files().back().path, "Yard-linux-x86_64.tar.gz");
    uint64_t total = 0;
    for (const PackagedFile& f : packager.files()) total += f.bytes;
    EXPECT_EQ(packager.totalBytes(), total);
    ASSERT_TRUE(createDirectories(dir / "unpacked"));
    ASSERT_EQ(std::system(("tar -xzf '" + packager.archive() + "' -C '" + (dir / "unpacked") + "'").c_str()), 0);
    EXPECT_EQ(filesUnder(dir / "unpacked/Yard"), filesUnder(game));
    EXPECT_TRUE(executable(dir / "unpacked/Yard/run.sh"));
}

TEST_F(PackageFiles, FilesOfTheSameNameFromDifferentPlacesStayApart) {
    GamePackager packager;
    std::string why;
    ASSERT_TRUE(packageGame(request("import \"" + (dir / "outside/a.glb") + "\"\nimport \"" + (dir / "outside/other/a.glb") +
                                    "\"\nimport \"" + (dir / "outside/a.glb") + "\"\n"),
                            packager, &why))
        << why;
    const std::string game = dir / "out/Yard";
    EXPECT_EQ(textOf(game + "/content/models/a.glb"), kModelA);
    EXPECT_EQ(textOf(game + "/content/models/a-2.glb"), kModelB);
    EXPECT_EQ(textOf(game + "/content/levels/Yard.vlevel"),
              "velko-level 1\nimport \"content/models/a.glb\"\nimport \"content/models/a-2.glb\"\n"
              "import \"content/models/a.glb\"\n");
}

// A file that cannot be read stops the packaging before anything is written: the message
// names it, what names it and where it was looked for; an earlier package stays as it was.
TEST_F(PackageFiles, AFileThatCannotBeReadStopsItAndLeavesNothing) {
    GamePackager first;
    std::string why;
    ASSERT_TRUE(packageGame(request(""), first, &why)) << why;
    const std::set<std::string> before = filesUnder(dir / "out");

    struct Case {
        const char* what;
        std::string body;
        std::string program;
        std::vector<std::string> errorHas;
    };
    const Case cases[] = {
        {"a missing model", "import \"content/models/gone.glb\"\n", "",
         {"the level's model content/models/gone.glb (line 2)", "no such file", "tried content/models/gone.glb",
          dir / "project/levels/content/models/gone.glb"}},
        {"a model's missing buffer", "import \"content/models/tree.gltf\"\n", "", {"tree.bin", "no such file"}},
        {"a missing sound", "entity \"A\"\n  audio \"sounds/gone.wav\"\nend\n", "", {"sound sounds/gone.wav (line 3)"}},
        {"a sky that is a folder", "environment  hdri \"sounds\" 0 1\n", "", {"sky sounds", "not a regular file"}},
        {"a missing program", "", dir / "nothing", {"cannot read the program", "no such file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "a model's missing buffer") fs::rename(dir / "project/content/models/tree.bin", dir / "tree.bin");
        GamePackage p = request(c.body);
        if (!c.program.empty()) p.program = c.program;
        GamePackager packager;
        EXPECT_FALSE(packageGame(p, packager, &why));
        for (const std::string& part : c.errorHas) EXPECT_NE(why.find(part), std::string::npos) << why;
        EXPECT_EQ(filesUnder(dir / "out"), before);
        EXPECT_FALSE(packager.active());
        if (std::string(c.what) == "a model's missing buffer") fs::rename(dir / "tree.bin", dir / "project/content/models/tree.bin");
    }
    // Nothing hidden is left either (no work folder).
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "out")) EXPECT_NE(e.path().filename().string()[0], '.');
}

TEST_F(PackageFiles, APackageReplacesTheEarlierOneWhole) {
    GamePackager packager;
    std::string why;
    ASSERT_TRUE(packageGame(request("environment  hdri \"sky.hdr\" 0 1\n"), packager, &why)) << why;
    ASSERT_TRUE(fileExists(dir / "out/Yard/content/hdri/sky.hdr"));
    ASSERT_TRUE(packageGame(request(""), packager, &why)) << why;
    EXPECT_FALSE(fileExists(dir / "out/Yard/content/hdri/sky.hdr"));
    EXPECT_EQ(filesUnder(dir / "out/Yard"),
              (std::set<std::string>{"bin/Yard", "content/levels/Yard.vlevel", "run.sh", "README.txt"}));
}

TEST_F(PackageFiles, StepsOneFileAtATimeAndACancelLeavesNothing) {
    GamePackager packager;
    std::string why;
    ASSERT_TRUE(packager.begin(request("environment  hdri \"sky.hdr\" 0 1\n"), &why)) << why;
    EXPECT_TRUE(packager.active());
    // bin, level, sky, run.sh, README.txt; the archive; the renames.
    EXPECT_EQ(packager.stepsTotal(), 7);
    EXPECT_EQ(packager.nextItem(), "bin/Yard");
    ASSERT_TRUE(packager.step(&why)) << why;
    EXPECT_EQ(packager.stepsDone(), 1);
    EXPECT_EQ(packager.nextItem(), "content/levels/Yard.vlevel");
    EXPECT_FALSE(fileExists(dir / "out/Yard"));  // nothing in place before the end
    packager.cancel();
    EXPECT_FALSE(packager.active());
    EXPECT_TRUE(filesUnder(dir / "out").empty());
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The launcher keeps the system's C++ runtime when it is newer than the one in lib/ (the
// system's drivers may need it): it preloads the system's, as ldconfig finds it, else nothing.
TEST_F(PackageFiles, TheLauncherPrefersANewerSystemCppRuntime) {
    put("project/bin/game", "#!/bin/sh\necho \"preload=$LD_PRELOAD\"\n");
    GamePackager packager;
    std::string why;
    ASSERT_TRUE(packageGame(request(""), packager, &why)) << why;
    put("out/Yard/lib/libstdc++.so.6", std::string("\x7f" "ELF GLIBCXX_3.4.29\0GLIBCXX_3.4.30\0", 35));
    put("fakebin/ldconfig", "#!/bin/sh\ncat '" + (dir / "ldconfig.txt") + "'\n");
    ASSERT_EQ(::chmod((dir / "fakebin/ldconfig").c_str(), 0755), 0);
    struct Case {
        const char* what;
        const char* systemVersion;  // "" = ldconfig lists no runtime
        bool preloaded;
    };
    const Case cases[] = {{"newer", "GLIBCXX_3.4.32", true}, {"the same", "GLIBCXX_3.4.30", false}, {"none", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("system/libstdc++.so.6.0.99", std::string("GLIBCXX_3.4.9 ") + c.systemVersion);
        const std::string listing = std::string(c.systemVersion).empty()
                                        ? std::string("2 libs found in cache\n")
                                        : "\tlibstdc++.so.6 (libc6,x86-64) => " + (dir / "system/libstdc++.so.6.0.99") +
                                              "\n\tlibgcc_s.so.1 (libc6,x86-64) => /lib/x86_64-linux-gnu/libgcc_s.so.1\n";
        put("ldconfig.txt", listing);
        const std::string command = "cd / && env -u LD_PRELOAD PATH='" + (dir / "fakebin") + "':\"$PATH\" '" +
                                    (dir / "out/Yard/run.sh") + "' > '" + (dir / "ran.txt") + "' 2>/dev/null";  // the stand-in does not load
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(textOf(dir / "ran.txt"),
                  c.preloaded ? "preload=" + (dir / "system/libstdc++.so.6.0.99") + ":/lib/x86_64-linux-gnu/libgcc_s.so.1\n"
                              : std::string("preload=\n"));
    }
}

// A packager killed before it cleaned up leaves its hidden work folder: the next packaging
// into the folder removes those whose process is gone, and only those.
TEST_F(PackageFiles, WorkFoldersOfPackagersThatAreGoneAreRemoved) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
    const std::vector<std::string> removed = {".Yard.packaging-" + dead + "-0", ".Other Game.packaging-" + dead + "-12"};
    const std::vector<std::string> kept = {".Yard.packaging-" + alive + "-0", ".Yard.packaging-" + dead + "-x", ".cache",
                                           ".notes.packaging-" + dead + "-1"};
    for (const std::string& f : removed) put("out/" + f + "/Yard/bin/Yard", "half");
    for (size_t i = 0; i + 1 < kept.size(); ++i) put("out/" + kept[i] + "/a", "keep");
    put("out/" + kept.back(), "a file, not a work folder");
    GamePackager packager;
    std::string why;
    ASSERT_TRUE(packageGame(request(""), packager, &why)) << why;
    for (const std::string& f : removed) EXPECT_FALSE(fs::exists(dir / ("out/" + f))) << f;
    for (const std::string& f : kept) EXPECT_TRUE(fs::exists(dir / ("out/" + f))) << f;
    EXPECT_TRUE(fs::exists(dir / "out/Yard/bin/Yard"));
}

TEST(PackageNames, RefusesNamesThatAreNoFolderName) {
    for (const char* bad : {"", ".hidden", "a/b", "a\\b", "up..", "tab\there"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(packageNameProblem(bad).empty());
    }
    for (const char* good : {"Island", "My Game 2", "café"}) EXPECT_EQ(packageNameProblem(good), "") << good;
    EXPECT_EQ(packageArchiveName("Island"), "Island-linux-x86_64.tar.gz");
}

}  // namespace
}  // namespace velko
