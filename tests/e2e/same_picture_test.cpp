// End to end: one command line gives one picture, byte for byte, however often it runs. Each
// case starts the same program twice at once (two processes: their heaps, threads and timing
// differ, their pictures must not) and compares the two files. Small sizes and Low quality
// keep the runs cheap; the main job's own sizes are checked by scripts/main_job_twice.sh.
// Only in builds without the sanitizers: the pictures are the same code's there, at several
// times the cost, and two processes of one build already differ in their heap addresses.

#include "engine/core/png.h"

#include "tests/support/sanitized_build.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>

#ifdef VELKO_TEST_SANITIZED
#define SKIP_IN_SANITIZED_BUILDS() GTEST_SKIP() << "the same pictures are checked in the build without the sanitizers"
#else
#define SKIP_IN_SANITIZED_BUILDS() static_cast<void>(0)
#endif

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where two pictures differ, for the failure message.
std::string describeDifference(const std::string& a, const std::string& b) {
    velko::Image ia, ib;
    std::string error;
    if (!velko::loadPng(a, ia, &error) || !velko::loadPng(b, ib, &error)) return error;
    if (ia.width != ib.width || ia.height != ib.height || ia.channels != ib.channels) return "the sizes differ";
    size_t pixels = 0;
    int most = 0, firstX = -1, firstY = -1;
    const size_t channels = static_cast<size_t>(ia.channels);
    for (size_t i = 0; i < ia.pixels.size(); i += channels) {
        int d = 0;
        for (size_t c = 0; c < channels; ++c) d = std::max(d, std::abs(ia.pixels[i + c] - ib.pixels[i + c]));
        if (d == 0) continue;
        if (pixels++ == 0) {
            firstX = static_cast<int>((i / channels) % static_cast<size_t>(ia.width));
            firstY = static_cast<int>((i / channels) / static_cast<size_t>(ia.width));
        }
        most = std::max(most, d);
    }
    std::ostringstream out;
    out << pixels << " pixels differ, by up to " << most << " levels; the first at (" << firstX << ", " << firstY << ")";
    return out.str();
}

// Runs `command` twice at once, each time with every "{out}" replaced by its own file in `dir`, and
// expects both runs to succeed and write the same bytes.
void expectSamePictureTwice(const velko::test::TempDir& dir, const std::string& command, const std::string& name) {
    std::string files[2], commands[2];
    FILE* pipes[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        files[k] = dir / (name + (k == 0 ? "_a.png" : "_b.png"));
        commands[k] = command;
        for (size_t at = commands[k].find("{out}"); at != std::string::npos; at = commands[k].find("{out}", at))
            commands[k].replace(at, 5, files[k]);
        pipes[k] = ::popen((commands[k] + " 2>&1").c_str(), "r");
        ASSERT_NE(pipes[k], nullptr) << commands[k];
    }
    for (int k = 0; k < 2; ++k) {
        std::string output;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipes[k])) > 0) output.append(buf, n);
        const int raw = ::pclose(pipes[k]);
        EXPECT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << commands[k] << "\n" << output;
    }
    const std::string a = readFile(files[0]), b = readFile(files[1]);
    ASSERT_FALSE(a.empty()) << files[0];
    EXPECT_TRUE(a == b) << name << ": " << describeDifference(files[0], files[1]);
}

const std::string kBuilt = VELKO_BINARY_DIR;

TEST(SamePicture, RenderTestScene) {
    SKIP_IN_SANITIZED_BUILDS();
    velko::test::TempDir dir;
    expectSamePictureTwice(dir, kBuilt + "/tools/velko-render-test --size 96x54 --quality low --frames 4 --out {out}",
                           "scene");
}

TEST(SamePicture, Island) {
    SKIP_IN_SANITIZED_BUILDS();
    velko::test::TempDir dir;
    // Each run's sound goes to its own file beside its picture.
    expectSamePictureTwice(dir,
                           kBuilt + "/tools/velko-island --size 96x54 --quality low --frames 20 --out {out} --wav {out}.wav",
                           "island");
}

// The five shots, in a folder that holds only the fox (as on a machine without the sample
// models): the fox is the skinned draw among them.
TEST(SamePicture, AtelierShots) {
    SKIP_IN_SANITIZED_BUILDS();
    velko::test::TempDir dir;
    std::filesystem::create_directories(dir / "content/models");
    std::filesystem::create_directories(dir / "content/showcase");
    std::filesystem::copy_file(std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb", dir / "content/models/Fox.glb");
    for (const char* shot : {"hall", "windows", "hearth", "chess", "floor"}) {
        SCOPED_TRACE(shot);
        expectSamePictureTwice(dir,
                               "cd '" + dir.path() + "' && " + kBuilt +
                                   "/apps/velko-showcase --headless --size 96x54 --quality low --frames 8 --shot " +
                                   shot + " --screenshot {out}",
                               shot);
    }
}

}  // namespace
