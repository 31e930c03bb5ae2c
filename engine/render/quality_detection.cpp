/*
 * Picks a quality preset by timing real frames at High and scaling that time by each preset's cost
 * factor. resolveAutoQuality returns a stored choice when there is one; otherwise it calls the
 * given detection and, if it has preferences, stores the outcome. detectQuality does the
 * measuring: it switches the renderer to fixed settings, draws warm-up frames, feeds timed ones to
 * a QualityProbe until that is done, then puts the caller's settings back. The probe's median goes
 * through chooseQuality, which makes the pick.
 */
#include "engine/render/quality_detection.h"

#include "engine/render/renderer.h"
#include "engine/platform/gl.h"
#include "engine/core/log.h"
#include "engine/core/preferences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace velko {

namespace {

// Frames drawn before the measured ones: the first builds the programs and targets of the
// view, and a scene's first captures (the GI volume's probes, reflection probes) land in
// the next few.
constexpr int kLeastWarmUpFrames = 1;
constexpr int kMostWarmUpFrames = 4;

}  // namespace

DetectedQuality chooseQuality(float highFrameMs, float targetMs) {
    DetectedQuality d;
    d.targetMs = targetMs;
    d.measuredMs = highFrameMs;
    d.quality = static_cast<int>(Quality::Low);
    for (int q = 0; q < kQualityCount; ++q) {
        d.predictedMs[q] = highFrameMs * kPresetFrameCost[q];
        // A later index that fits replaces an earlier one, and Low stays when none fits. A 20 ms
        // frame with a factor of 0.5 is predicted at 10 ms, which fits a 16 ms target.
        if (d.predictedMs[q] <= targetMs) d.quality = q;
    }
    return d;
}

void QualityProbe::addFrame(float ms) {
    if (done()) return;
    // A NaN would upset both the sum and the sort, so unusable times count as a tiny positive one
    // and the frame count still advances.
    const float taken = std::isfinite(ms) && ms > 0.0f ? ms : 0.001f;
    mFrames[mCount++] = taken;
    mSumMs += taken;
}

bool QualityProbe::done() const { return mCount >= kMaxFrames || (mCount >= kMinFrames && mSumMs >= kBudgetMs); }

DetectedQuality QualityProbe::result() const {
    if (mCount == 0) return chooseQuality(INFINITY, mTargetMs);
    std::vector<float> sorted(mFrames, mFrames + mCount);
    std::sort(sorted.begin(), sorted.end());
    // The median; of an even count, the mean of the middle two.
    const int mid = mCount / 2;
    // For 10, 12, 14 and 30 ms, mid is 2 and the result is 0.5 * (12 + 14) = 13, so one stalled
    // frame hardly counts.
    const float median = mCount % 2 != 0 ? sorted[mid] : 0.5f * (sorted[mid - 1] + sorted[mid]);
    DetectedQuality d = chooseQuality(median, mTargetMs);
    d.frames = mCount;
    return d;
}

DetectedQuality detectQuality(Renderer& renderer, const std::function<void()>& drawFrame, float targetMs) {
    const double start = seconds();
    const RendererSettings settings = renderer.settings;
    const ViewOptions view = renderer.viewOptions;
    const bool present = renderer.present;

    RendererSettings high = RendererSettings::forQuality(Quality::High);
    renderer.applySettings(high);
    ViewOptions measured;
    measured.renderScale = kDetectionScale;
    renderer.setViewOptions(measured);
    renderer.present = false;

    const auto timedFrame = [&drawFrame] {
        const double t0 = seconds();
        drawFrame();
        // Waits for the GPU to complete the frame; without it the clock could stop when the
        // commands were merely queued.
        glFinish();
        return static_cast<float>((seconds() - t0) * 1000.0);
    };
    int warmUp = 0;
    while (warmUp < kMostWarmUpFrames) {
        (void)timedFrame();
        // Pending captures prolong the warm-up only up to kMostWarmUpFrames, so a scene that keeps
        // capturing cannot hold up detection.
        if (++warmUp >= kLeastWarmUpFrames && !renderer.capturesPending()) break;
    }
    const double measuring = seconds();
    QualityProbe probe(targetMs);
    while (!probe.done()) probe.addFrame(timedFrame());

    renderer.present = present;
    renderer.setViewOptions(view);
    renderer.applySettings(settings);
    renderer.resetHistory();
    DetectedQuality d = probe.result();
    d.warmUpFrames = warmUp;
    d.warmUpSeconds = measuring - start;
    d.seconds = seconds() - measuring;
    return d;
}

int storedQuality(const Preferences& prefs) { return qualityFromWord(prefs.getText(kQualityKey, "")); }

void storeQuality(Preferences& prefs, int quality, const DetectedQuality* detected) {
    if (quality < 0 || quality >= kQualityCount) return;
    prefs.setText(kQualityKey, kQualityWords[quality]);
    // Keeps one decimal: 16.64 becomes 166.4, rounds to 166 and is stored as 16.6.
    if (detected != nullptr) prefs.setNumber(kDetectedFrameKey, std::round(detected->measuredMs * 10.0f) / 10.0f);
}

AutoQuality resolveAutoQuality(Preferences* prefs, const std::function<DetectedQuality()>& detect) {
    AutoQuality a;
    if (prefs != nullptr) {
        a.quality = storedQuality(*prefs);
        if (a.quality >= 0) return a;
    }
    a.figures = detect();
    a.quality = a.figures.quality;
    a.detected = true;
    if (prefs != nullptr) storeQuality(*prefs, a.quality, &a.figures);
    return a;
}

std::string describeDetection(const DetectedQuality& d) {
    char text[384];
    int n = std::snprintf(text, sizeof text, "%s (High's frame %.1f ms at half size, target %.0f ms; ",
                          qualityName(d.quality), static_cast<double>(d.measuredMs), static_cast<double>(d.targetMs));
    // snprintf returns the length it wanted to write, so n can pass the buffer's end; it has to be
    // checked before it serves as an offset.
    for (int q = 0; q < kQualityCount && n > 0 && n < static_cast<int>(sizeof text); ++q) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%s%s %.1f", q > 0 ? ", " : "",
                           qualityName(q), static_cast<double>(d.predictedMs[q]));
    }
    if (n > 0 && n < static_cast<int>(sizeof text)) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                      " ms predicted; %d frames in %.2f s after %d warm-up frames of %.2f s)", d.frames, d.seconds,
                      d.warmUpFrames, d.warmUpSeconds);
    }
    return text;
}

}  // namespace velko
