// The quality a program detects at its first start, from frame times handed in (no GL): the
// frames it waits for, the level it picks for them, and the preference that spares it the
// measure.

#include "engine/render/quality_detection.h"

#include "engine/core/preferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velko {
namespace {

// The frames measured, and the level picked for a target, from the frame times a machine
// gave: the median of what was measured counts, so one slow frame (a stall, a capture) in a
// run does not sink the level, and the same times give the same level every time.
TEST(QualityDetection, PicksTheHighestLevelWhoseFrameMeetsTheTargetFromGivenTimes) {
    const float high = kPresetFrameCost[2];
    ASSERT_EQ(high, 1.0f);
    for (int q = 1; q < kQualityCount; ++q) EXPECT_GT(kPresetFrameCost[q], kPresetFrameCost[q - 1]);
    struct Case {
        const char* what;
        std::vector<float> times;  // handed in, in order
        float targetMs;
        int frames;                // taken before the probe was done
        int quality;
    };
    const float t = 33.0f;
    const float highOnly = t / kPresetFrameCost[2];        // High exactly at the target
    const float epicJust = t / kPresetFrameCost[3] - 0.5f;  // Epic just under it
    const Case cases[] = {
        {"a fast machine: every level fits", {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, t, 8, 4},
        {"Epic just fits", {epicJust, epicJust, epicJust, epicJust, epicJust, epicJust, epicJust, epicJust}, t, 8, 3},
        {"High at the target", {highOnly, highOnly, highOnly, highOnly, highOnly, highOnly, highOnly, highOnly}, t, 8, 2},
        {"a slow machine: Low whatever it costs", {900.0f, 950.0f, 1000.0f, 2.0f}, t, 3, 0},
        {"slow frames end the probe after three", {300.0f, 310.0f, 320.0f, 1.0f}, t, 3, 0},
        {"a stall among the frames is not the median", {20.0f, 20.0f, 2000.0f, 20.0f}, t, 3, 3},
        {"an even count takes the middle two's mean", {10.0f, 30.0f, 30.0f, 50.0f, 250.0f, 260.0f}, 40.0f, 6, 2},
        {"the editor's 40 ms against the player's 33", {34.0f, 34.0f, 34.0f, 34.0f, 34.0f, 34.0f, 34.0f, 34.0f}, 40.0f, 8, 2},
        {"the same frames for 33 ms", {34.0f, 34.0f, 34.0f, 34.0f, 34.0f, 34.0f, 34.0f, 34.0f}, 33.0f, 8, 1},
        {"times that are no times count as nothing", {NAN, -5.0f, 0.0f, INFINITY, 1.0f, 1.0f, 1.0f, 1.0f}, t, 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int run = 0; run < 2; ++run) {  // twice: the same choice
            QualityProbe probe(c.targetMs);
            int taken = 0;
            for (const float ms : c.times) {
                if (probe.done()) break;
                probe.addFrame(ms);
                ++taken;
            }
            EXPECT_TRUE(probe.done());
            EXPECT_EQ(taken, c.frames);
            const DetectedQuality d = probe.result();
            EXPECT_EQ(d.quality, c.quality);
            EXPECT_EQ(d.frames, c.frames);
            EXPECT_EQ(d.targetMs, c.targetMs);
            for (int q = 0; q < kQualityCount; ++q) EXPECT_FLOAT_EQ(d.predictedMs[q], d.measuredMs * kPresetFrameCost[q]);
        }
    }
    QualityProbe even(40.0f);
    for (const float ms : {10.0f, 30.0f, 30.0f, 50.0f, 250.0f, 260.0f}) even.addFrame(ms);
    EXPECT_EQ(even.result().measuredMs, 40.0f);
    EXPECT_EQ(QualityProbe(33.0f).result().quality, 0) << "nothing measured: Low";
}

// A run that asks for the automatic quality takes the level its preferences keep without
// measuring anything (a file edited by hand too); only without one does it measure, and then
// it keeps what it found.
TEST(QualityDetection, AKeptLevelWinsOverDetection) {
    int measured = 0;
    const auto detect = [&] {
        ++measured;
        return chooseQuality(10.0f, 33.0f);
    };
    Preferences prefs;
    prefs.setText(kQualityKey, "low");
    AutoQuality a = resolveAutoQuality(&prefs, detect);
    EXPECT_EQ(a.quality, 0);
    EXPECT_FALSE(a.detected);
    EXPECT_EQ(measured, 0);

    // A word that names no level is no choice: measured, and the file then holds the level.
    prefs.setText(kQualityKey, "ultra");
    a = resolveAutoQuality(&prefs, detect);
    EXPECT_TRUE(a.detected);
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(a.quality, chooseQuality(10.0f, 33.0f).quality);
    EXPECT_EQ(prefs.getText(kQualityKey, ""), kQualityWords[a.quality]);
    EXPECT_EQ(prefs.getNumber("quality.detected_frame_ms", 0.0, 0.0, 1e6), 10.0);
    a = resolveAutoQuality(&prefs, detect);
    EXPECT_FALSE(a.detected);
    EXPECT_EQ(measured, 1) << "the next start keeps it";

    // A run without preferences measures every time.
    a = resolveAutoQuality(nullptr, detect);
    EXPECT_TRUE(a.detected);
    EXPECT_EQ(measured, 2);

    const std::string line = describeDetection(chooseQuality(30.0f, 30.0f));
    EXPECT_EQ(line.rfind("High (High's frame 30.0 ms at half size, target 30 ms; Low ", 0), 0u) << line;
}

}  // namespace
}  // namespace velko
