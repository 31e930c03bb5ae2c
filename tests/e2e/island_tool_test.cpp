// End-to-end run of velko-island: the starter island built, run a few frames and written as
// an image and a sound file.

#include "engine/core/png.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

int run(const std::string& args, std::string& output) {
    const std::string cmd = std::string(VELKO_BINARY_DIR) + "/tools/velko-island " + args + " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    const int raw = ::pclose(pipe);
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(IslandTool, WritesTheIslandImageAndItsAmbientSound) {
    velko::test::TempDir dir;
    std::string output;
    // Low quality: no GI volume capture, whose first frame renders every probe of the village's
    // volume (slow under the sanitizers and not what this test is about).
    const int status = run("--size 160x90 --frames 3 --quality low --view basecolor --seconds 1.5 --out " +
                               (dir / "island.png") +
                               " --wav " + (dir / "island.wav"),
                           output);
    ASSERT_EQ(status, 0) << output;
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

}  // namespace
