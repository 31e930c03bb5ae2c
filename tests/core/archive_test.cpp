// .tar.gz archives as tar itself reads them: folders, files (one with a name past the tar
// header's 100 bytes, one larger than a deflate window, one empty), their permission bits, and
// what the writer refuses.
#include "engine/core/archive.h"

#include "engine/core/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

namespace velko {
namespace {

// Runs a shell command; its exit status, or -1.
int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code: on Linux a command ending with 1 gives
    // 256, which WEXITSTATUS turns back into 1. Death by a signal also becomes -1, so a check
    // against 0 fails for it too.
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Needs tar and gzip on the machine: the shell answers 127 for a command it cannot find, and the
// checks against 0 then fail.
TEST(Archive, TarUnpacksWhatWasWritten) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<uint8_t> big(200000);
    uint32_t state = 12345;
    for (size_t i = 0; i < big.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // Every third byte is the state's top byte, the others copy the byte at half their index,
        // which is already filled because i / 2 < i for every i but 0, and 0 takes the first
        // branch. So big[4] copies big[2], itself a copy of big[1], itself a copy of big[0].
        big[i] = static_cast<uint8_t>(i % 3 == 0 ? state >> 24 : big[i / 2]);  // some repeats, some noise
    }
    const std::string script = "#!/bin/sh\necho hi\n";
    ASSERT_TRUE(writeFile(dir / "big.bin", big.data(), big.size()));
    ASSERT_TRUE(writeFile(dir / "run.sh", script.data(), script.size()));
    ASSERT_TRUE(writeFile(dir / "empty", "", 0));
    // 13 + 60 + 1 + 60 + 10 = 144 bytes, past 100 as a whole, while the last element, model.bin,
    // has only 9.
    const std::string deep = "Game/content/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/model.bin";
    // The two long folders of the deep name get no entry of their own; tar makes missing parents
    // while unpacking.
    const std::vector<ArchiveEntry> entries = {{"Game/", "", 0755},
                                               {"Game/content", "", 0755},
                                               {"Game/run.sh", dir / "run.sh", 0755},
                                               {"Game/content/big.bin", dir / "big.bin", 0644},
                                               {"Game/empty", dir / "empty", 0600},
                                               {deep, dir / "big.bin", 0644}};
    std::string why;
    ASSERT_TRUE(writeTarGz(dir / "game.tar.gz", entries, 1700000000, &why)) << why;

    // tar's -C enters a folder that must already exist.
    ASSERT_TRUE(createDirectories(dir / "out"));
    ASSERT_EQ(shell("tar -xzf '" + (dir / "game.tar.gz") + "' -C '" + (dir / "out") + "'"), 0);
    EXPECT_EQ(readFile(dir / "out/Game/content/big.bin"), big);
    EXPECT_EQ(readFile(dir / "out/" + deep), big);
    EXPECT_EQ(readFile(dir / "out/Game/run.sh"), bytesOf(script));
    // readFile returns an optional, so a file that was never unpacked differs from this empty
    // vector and fails here.
    EXPECT_EQ(readFile(dir / "out/Game/empty"), std::vector<uint8_t>{});
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out/Game/run.sh").c_str(), &st), 0);
    // Both modes checked survive the usual umask of 022, which tar applies for ordinary users:
    // 0755 and 0600 have none of those bits.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((dir / "out/Game/empty").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "out/Game/content").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // gzip's own check of the stream: CRC-32 and length.
    EXPECT_EQ(shell("gzip -t '" + (dir / "game.tar.gz") + "'"), 0);
}

TEST(Archive, RefusesWhatTarCannotHoldAndSourcesThatDoNotRead) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(writeFile(dir / "a", "x", 1));
    struct Case {
        const char* what;
        ArchiveEntry entry;
        const char* errorHas;
    };
    // Each case breaks one rule only: the last three name a source that exists, and the third
    // name, 5 + 120 = 125 bytes, stays under 255, so just its last element can be refused.
    const Case cases[] = {
        {"a missing source", {"Game/gone", dir / "gone", 0644}, "no such file"},
        {"a name past 255 bytes", {std::string(300, 'n'), dir / "a", 0644}, "too long"},
        {"a last element past 100 bytes", {"Game/" + std::string(120, 'n'), dir / "a", 0644}, "too long"},
        {"an empty name", {"", dir / "a", 0644}, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out;
        std::string why;
        EXPECT_FALSE(tarGzBytes({c.entry}, 0, out, &why));
        EXPECT_NE(why.find(c.errorHas), std::string::npos) << why;
    }
    std::string why;
    // The entry itself is valid, so the refusal must come from the target, whose folder does not
    // exist.
    EXPECT_FALSE(writeTarGz(dir / "no/such/folder/x.tar.gz", {{"Game/a", dir / "a", 0644}}, 0, &why));
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
}

}  // namespace
}  // namespace velko
