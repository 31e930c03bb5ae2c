// The main loop's frame step, fixed-step accumulator and title statistics.

#include "apps/shell/frame_timing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr double kStep = 1.0 / 60.0;

TEST(FrameTiming, FrameStepIsFixedHeadlessAndCappedOtherwise) {
    EXPECT_DOUBLE_EQ(velko::appFrameStep(true, kStep, 5.0), kStep);
    EXPECT_DOUBLE_EQ(velko::appFrameStep(true, kStep, 0.0), kStep);
    EXPECT_DOUBLE_EQ(velko::appFrameStep(false, kStep, 0.016), 0.016);
    EXPECT_DOUBLE_EQ(velko::appFrameStep(false, kStep, 2.0), 0.25);  // a 2 s frame advances 0.25 s
    EXPECT_DOUBLE_EQ(velko::appFrameStep(false, kStep, -0.5), 0.0);
}

TEST(FrameTiming, AccumulatorRunsWholeStepsAndCarriesTheRest) {
    double acc = 0.0;
    EXPECT_EQ(velko::takeFixedSteps(acc, 0.06, kStep), 3);
    EXPECT_NEAR(acc, 0.01, 1e-12);
    // The carried 0.01 s plus 0.01 s makes one more step.
    EXPECT_EQ(velko::takeFixedSteps(acc, 0.01, kStep), 1);
    EXPECT_NEAR(acc, 0.02 - kStep, 1e-12);

    // The capped frame bounds one frame's fixed updates to 15.
    acc = 0.0;
    EXPECT_EQ(velko::takeFixedSteps(acc, velko::appFrameStep(false, kStep, 10.0), kStep), 15);

    // Headless frames of exactly one step run exactly one update each.
    acc = 0.0;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(velko::takeFixedSteps(acc, kStep, kStep), 1);
}

TEST(FrameTiming, ANonPositiveFixedStepRunsNoUpdate) {
    double acc = 0.0;
    EXPECT_EQ(velko::takeFixedSteps(acc, 0.1, 0.0), 0);
    EXPECT_EQ(velko::takeFixedSteps(acc, 0.1, -1.0), 0);
}

TEST(TitleStats, NeverWhenHeadless) {
    velko::TitleStats stats(true, 0.0);
    std::string text = "unchanged";
    for (int i = 1; i <= 600; ++i) EXPECT_FALSE(stats.frame(i * 0.1, "Viewer", 1, 2, text));
    EXPECT_EQ(text, "unchanged");
}

TEST(TitleStats, AtMostOnceASecondWithFramesPerSecond) {
    velko::TitleStats stats(false, 10.0);
    std::string text;
    for (double t : {10.2, 10.4, 10.6, 10.8}) EXPECT_FALSE(stats.frame(t, "Viewer", 7, 12345678901ull, text));
    ASSERT_TRUE(stats.frame(11.0, "Viewer", 7, 12345678901ull, text));
    EXPECT_EQ(text, "Viewer \xC2\xB7 5 fps \xC2\xB7 7 draws \xC2\xB7 12345678901 tris");
    // The count starts again from the last title.
    EXPECT_FALSE(stats.frame(11.5, "Viewer", 3, 4, text));
    ASSERT_TRUE(stats.frame(13.0, "Viewer", 3, 4, text));
    EXPECT_EQ(text, "Viewer \xC2\xB7 1 fps \xC2\xB7 3 draws \xC2\xB7 4 tris");
}

TEST(TitleStats, LongTitlesAreCutAtACharacterBoundary) {
    // 150 ASCII bytes put the first middle dot (2 bytes) at 151..152 and the cut at 159
    // lands after "fps"; 157 bytes put the dot across the cut.
    for (size_t n : {150u, 157u, 158u, 200u}) {
        SCOPED_TRACE(n);
        const std::string text = velko::formatTitleStats(std::string(n, 'a'), 60.0, 1, 1);
        EXPECT_LE(text.size(), 159u);
        if (!text.empty()) {
            const unsigned char last = static_cast<unsigned char>(text.back());
            EXPECT_LT(last, 0x80) << "ends inside a multi-byte character";
        }
    }
    // The cut never drops a whole character too many: 157 'a's and a space are kept.
    EXPECT_EQ(velko::formatTitleStats(std::string(157, 'a'), 60.0, 1, 1), std::string(157, 'a') + " ");
}

}  // namespace
