// Programs with audio under a file-size limit (RLIMIT_FSIZE) of 1 MiB, on a machine with a
// sound-server client library, as a desktop has: the audio library loads that client while it
// looks for sound devices, and the client sizes 64 MiB of shared memory as it starts. That
// ended every such program with SIGXFSZ at start-up. Now a program that mixes offline never
// starts the client, and one that looks for a device sees the client's memory refused with
// EFBIG and plays silently; each runs to its end.

#include "tests/support/child_program.h"
#include "tests/support/private_x_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kBin = VELKO_BINARY_DIR;
const std::string kSource = VELKO_SOURCE_DIR;

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FileSizeLimit, ProgramsWithAudioStartAndRunToTheirEnd) {
    ASSERT_TRUE(std::filesystem::exists(kBin + "/tests/sound-server-stand-in/libpulse.so.0"));
    velko::test::PrivateXServer server;
    const bool haveX = server.start();
    if (!haveX && std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb did not start";

    const std::string fox = kSource + "/content/models/Fox.glb";
    const std::string sky = kSource + "/content/hdri/studio_small_09_1k.hdr";
    struct Case {
        std::string name;
        std::vector<std::string> args;  // after the program; the screenshot's path follows
        bool window;                    // looks for a sound device: starts the client
    };
    const Case cases[] = {
        {"velko-viewer headless", {kBin + "/apps/velko-viewer", fox, "--hdri", sky, "--headless", "--size", "64x36"}, false},
        {"velko-viewer in a window",
         {kBin + "/apps/velko-viewer", fox, "--hdri", sky, "--frames", "1", "--size", "64x36"},
         true},
        // Low quality before the first frame: the default quality's first frame alone takes
        // minutes under the sanitizers.
        {"velko-editor in a window", {kBin + "/editor/velko-editor", "--size", "200x150", "--script", "low.script"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.window && !haveX) continue;
        velko::test::TempDir dir;
        std::ofstream(dir / "low.script") << "cmd quality low\nwait\n";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--screenshot", dir / "shot.png"});
        velko::test::ChildProgram program;
        ASSERT_TRUE(program.start(args, dir.path(), 1 << 20,
                                  {"LD_LIBRARY_PATH=" + kBin + "/tests/sound-server-stand-in",
                                   "DISPLAY=" + (haveX ? server.display() : std::string(":none"))}));
        program.finish(300);
        const std::string& output = program.output;
        EXPECT_EQ(program.signal, 0) << output;
        EXPECT_EQ(program.status, 0) << output;
        EXPECT_TRUE(std::filesystem::exists(dir / "shot.png")) << output;
        EXPECT_EQ(mentions(output, "sound server stand-in: started"), c.window) << output;
        if (c.window) {
            EXPECT_TRUE(mentions(output, "sound server stand-in: shared memory pool refused: File too large")) << output;
        }
        EXPECT_FALSE(mentions(output, "shared memory pool made")) << output;
    }
}

}  // namespace
