// velko-sample end to end: a headless run writes a PNG showing the sphere over the boxes.

#include "engine/core/png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

TEST(SampleProgram, HeadlessRunWritesTheScene) {
    const std::string out = ::testing::TempDir() + "velko_sample_test.png";
    std::remove(out.c_str());
    const std::string command = std::string("LP_NUM_THREADS=2 \"") + VELKO_SAMPLE_PROGRAM +
                                "\" --headless --size 160x90 --out \"" + out + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    velko::Image image;
    std::string error;
    ASSERT_TRUE(velko::loadPng(out, image, &error)) << error;
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 90);
    ASSERT_EQ(image.channels, 3);
    auto pixel = [&](int x, int y) { return &image.pixels[(static_cast<std::size_t>(y) * 160 + static_cast<std::size_t>(x)) * 3]; };
    // The orange sphere sits in the middle; the sky fills the top corners.
    const uint8_t* sphere = pixel(80, 40);
    EXPECT_GT(sphere[0], sphere[1] + 40);
    EXPECT_GT(sphere[0], sphere[2] + 40);
    const uint8_t* sky = pixel(2, 2);
    EXPECT_GT(sky[2], sky[0] + 30);
    std::remove(out.c_str());
}

TEST(SampleProgram, RejectsABadSize) {
    const std::string command = std::string("\"") + VELKO_SAMPLE_PROGRAM + "\" --headless --size 0x5 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
