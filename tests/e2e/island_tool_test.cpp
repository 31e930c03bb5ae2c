// End-to-end run of velko-island: the starter island built, run a few frames and written as
// an image and a sound file.

#include "engine/core/png.h"

#include "tests/support/child_program.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

int run(const std::string& args, std::string& output) {
    const velko::test::ProgramRun run = velko::test::runProgram(std::string(VELKO_BINARY_DIR) + "/tools/velko-island " + args);
    output += run.output;
    return run.status;
}

TEST(IslandTool, WritesTheIslandImageAndItsAmbientSound) {
    velko::test::TempDir dir;
    std::string output;
    // Low quality: no GI volume capture, whose first frame renders every probe of the village's
    // volume (slow under the sanitizers and not what this test is about).
    // An option the program does not know (with a value) is named once, and the run goes on.
    const int status = run("--size 160x90 --frames 3 --quality low --view basecolor --seconds 1.5 --out " +
                               (dir / "island.png") +
                               " --wav " + (dir / "island.wav") + " --bogus 3",
                           output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Unknown option \"--bogus\", ignored (the options: --size WxH, --frames N, "), std::string::npos)
        << output;
    EXPECT_EQ(output.find("Unknown option"), output.rfind("Unknown option")) << output;
    EXPECT_NE(output.find("Physics: 30 bodies"), std::string::npos) << output;

    velko::Image img;
    std::string err;
    ASSERT_TRUE(velko::loadPng(dir / "island.png", img, &err)) << err;
    ASSERT_EQ(img.width, 160);
    ASSERT_EQ(img.height, 90);
    // The lower half looks at the island's slopes and forest: mostly green.
    int green = 0, total = 0;
    for (int y = 45; y < 90; y += 3) {
        for (int x = 0; x < 160; x += 3) {
            const uint8_t* p = &img.pixels[(size_t(y) * 160 + size_t(x)) * size_t(img.channels)];
            green += (p[1] > p[0] && p[1] > p[2]) ? 1 : 0;
            ++total;
        }
    }
    EXPECT_GT(green, total / 3);

    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "island.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 72000);
    std::vector<float> samples(size_t(info.frames) * 2);
    EXPECT_EQ(sf_readf_float(f, samples.data(), info.frames), info.frames);
    sf_close(f);
    double sum = 0.0;
    float peak = 0.0f;
    for (float v : samples) {
        sum += double(v) * v;
        peak = std::fmax(peak, std::fabs(v));
    }
    const double rms = std::sqrt(sum / double(samples.size()));
    EXPECT_GT(rms, 0.005) << "the ambient mix is silent";
    EXPECT_LT(peak, 0.99f) << "the ambient mix clips";
}

// --- The WAV is replaced whole or not at all ---

const std::string kIsland = std::string(VELKO_BINARY_DIR) + "/tools/velko-island";

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The island's cheapest run, writing into `dir`, with `seconds` of sound.
std::vector<std::string> cheapIsland(const velko::test::TempDir& dir, const std::string& seconds) {
    return {kIsland, "--size", "16x16", "--frames", "1", "--quality", "low", "--seconds", seconds,
            "--out", dir / "island.png", "--wav", dir / "island.wav"};
}

// Files of the folder whose names start with `prefix`.
int filesStartingWith(const std::string& folder, const std::string& prefix) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        n += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
    return n;
}

// The WAV was written into the file itself: a full disk cut the old island.wav short, and a
// FIFO as --wav blocked for ever. Now a WAV that cannot be written leaves the old file as it
// was (and no temporary file), and a FIFO nobody reads fails at once; either is reported with
// status 1. A file-size limit stands for the full disk.
TEST(IslandTool, AWavThatCannotBeWrittenLeavesTheOldFileAndNeverBlocks) {
    const std::string old = "RIFF and WAVE: the island of yesterday";
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO nobody reads" : "a full disk");
        velko::test::TempDir dir;
        if (fifo)
            ASSERT_EQ(::mkfifo((dir / "island.wav").c_str(), 0600), 0);
        else
            std::ofstream(dir / "island.wav", std::ios::binary) << old;
        velko::test::ChildProgram island;
        // One second of sound, 192 kB, past a 64 kB limit; the 16 x 16 picture fits.
        ASSERT_TRUE(island.start(cheapIsland(dir, "1"), dir.path(), fifo ? RLIM_INFINITY : 64 * 1024));
        island.finish(120);
        EXPECT_FALSE(island.timedOut) << "blocked on the WAV\n" << island.output;
        EXPECT_EQ(island.signal, 0) << island.output;
        EXPECT_EQ(island.status, 1) << island.output;
        const std::string why = fifo ? "not a regular file (a FIFO that nothing reads)" : "file too large";
        EXPECT_NE(island.output.find("velko-island: could not write " + (dir / "island.wav") + ": " + why),
                  std::string::npos)
            << island.output;
        EXPECT_TRUE(std::filesystem::exists(dir / "island.png"));
        if (fifo) {
            EXPECT_TRUE(std::filesystem::is_fifo(dir / "island.wav"));
        } else {
            EXPECT_EQ(readWhole(dir / "island.wav"), old);
            EXPECT_EQ(filesStartingWith(dir.path(), ".island.wav"), 0) << "a temporary file was left";
        }
    }
}

// A kill while the WAV is being written (two minutes of sound, 23 MB) leaves the old file whole:
// the program is killed at the first sign of the write, a change to island.wav or the
// temporary file beside it. (Written in place, island.wav was cut short there.)
TEST(IslandTool, AKillWhileTheWavIsWrittenLeavesTheOldFile) {
    velko::test::TempDir dir;
    const std::string old = "RIFF and WAVE: the island of yesterday";
    std::ofstream(dir / "island.wav", std::ios::binary) << old;
    const std::string wav = dir / "island.wav";
    struct stat before {};
    ASSERT_EQ(::stat(wav.c_str(), &before), 0);

    velko::test::ChildProgram island;
    ASSERT_TRUE(island.start(cheapIsland(dir, "120"), dir.path()));
    bool writing = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    const auto running = [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(island.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    };
    while (!writing && std::chrono::steady_clock::now() < deadline && running()) {
        struct stat now {};
        writing = ::stat(wav.c_str(), &now) != 0 || now.st_size != before.st_size || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
                  now.st_mtim.tv_sec != before.st_mtim.tv_sec || filesStartingWith(dir.path(), ".island.wav") > 0;
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    island.kill();
    island.finish(60);
    ASSERT_TRUE(writing) << "the program ended before it wrote its WAV\n" << island.output;
    EXPECT_EQ(island.signal, SIGKILL) << island.output;
    EXPECT_EQ(readWhole(wav), old);
}

}  // namespace
