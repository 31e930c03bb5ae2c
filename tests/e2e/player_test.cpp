// velko-player's own checks, before it opens a window: a level it cannot play ends it with
// status 1 and one line naming the file (and, for a file not found, where it looked); a bad
// command line with status 2. A level whose files lie beside it plays from another folder.

#include "engine/core/files.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using velko::test::runProgram;

const std::string kPlayer = std::string(VELKO_BINARY_DIR) + "/apps/velko-player";

size_t linesWith(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(Player, RefusesWhatItCannotPlayBeforeAWindowOpens) {
    velko::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const auto put = [&](const std::string& name, const std::string& text) {
        ASSERT_TRUE(velko::createDirectories(velko::parentPath(dir / name)));
        ASSERT_TRUE(velko::writeFile(dir / name, text.data(), text.size()));
    };
    put("levels/broken.vlevel", "velko-level 1\nentity \"A\"\n  transform 1 2\nend\n");
    put("levels/nosky.vlevel", "velko-level 1\nenvironment  hdri \"skies/gone.hdr\" 0 1\n");
    put("levels/nosound.vlevel", "velko-level 1\nentity \"A\"\n  audio \"sounds/gone.ogg\"\nend\n");
    put("levels/notgltf.vlevel", "velko-level 1\nimport \"models/junk.gltf\"\n");
    put("levels/models/junk.gltf", "{ not json");
    struct Case {
        const char* args;
        int status;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"--level levels/none.vlevel", 1, {"cannot read the level levels/none.vlevel: no such file (tried levels/none.vlevel"}},
        {"--level levels/broken.vlevel", 1, {"cannot read the level levels/broken.vlevel: line 3: expected a number"}},
        {"--level levels/nosky.vlevel", 1,
         {"the level's sky skies/gone.hdr (line 2): no such file (tried skies/gone.hdr, ", "levels/skies/gone.hdr"}},
        {"--level levels/nosound.vlevel", 1, {"the level's sound sounds/gone.ogg (line 3): no such file"}},
        {"--level levels/notgltf.vlevel", 1, {"the level's model models/junk.gltf (line 2)", "JSON"}},
        {"--level", 2, {"--level needs a level file"}},
        {"--quality ultra", 2, {"--quality takes low, medium, high, epic, cinematic or auto"}},
        {"--wav", 2, {"--wav needs a file name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const velko::test::ProgramRun run = runProgram("cd '" + dir.path() + "' && '" + kPlayer + "' --headless --frames 1 " + c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const std::string& part : c.said) EXPECT_NE(run.output.find(part), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Renderer ready"), std::string::npos) << "a window opened: " << run.output;
        if (c.status == 1) {
            EXPECT_EQ(linesWith(run.output, "[velko:error]"), 1u) << run.output;
        }
    }
}

// --quality auto: the first run measures the machine on the level (a few frames at High and
// half size) and keeps the level it found in the game's own settings file, logged with its
// figures; a level kept there (here one written by hand) wins over measuring.
TEST(Player, QualityAutoIsMeasuredOnceAndAKeptLevelWins) {
    velko::test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string level = "velko-level 1\n";
    ASSERT_TRUE(velko::createDirectories(dir / "levels"));
    ASSERT_TRUE(velko::writeFile(dir / "levels/empty.vlevel", level.data(), level.size()));
    const std::string run = "cd '" + dir.path() + "' && XDG_CONFIG_HOME='" + dir.path() + "/config' '" + kPlayer +
                            "' --headless --size 96x64 --frames 1 --level levels/empty.vlevel --quality auto";
    const std::string prefs = dir / "config/velko-player/settings.prefs";

    const velko::test::ProgramRun first = runProgram(run);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(linesWith(first.output, "Quality: detected "), 1u) << first.output;
    EXPECT_NE(first.output.find(" ms at half size, target 33 ms; Low "), std::string::npos) << first.output;
    const std::string kept = velko::readTextFile(prefs).value_or("");
    const size_t at = first.output.find("Quality: detected ") + 18;
    const std::string detected = first.output.substr(at, first.output.find(' ', at) - at);  // "Medium"
    std::string word = detected;
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(kept.find("\nquality " + word + "\n"), std::string::npos) << kept;

    const std::string low = "# velko-player settings\nquality low\n";
    ASSERT_TRUE(velko::writeFile(prefs, low.data(), low.size()));
    const velko::test::ProgramRun second = runProgram(run);
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("Quality: Low, kept in " + prefs), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("Quality: detected"), std::string::npos) << second.output;
}

}  // namespace
