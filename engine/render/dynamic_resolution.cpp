#include "engine/render/dynamic_resolution.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// The multiple of the quantum at or below `scale` (a hair of rounding allowed for).
float quantumBelow(float scale) {
    return std::floor(scale / DynamicResolution::kQuantum + 1e-3f) * DynamicResolution::kQuantum;
}

}  // namespace

void DynamicResolution::reset(float targetMs, float minScale) {
    mTargetMs = targetMs > 0.0f && std::isfinite(targetMs) ? targetMs : 0.0f;
    mMinScale = std::isfinite(minScale) ? std::clamp(minScale, kQuantum, 1.0f) : 1.0f;
    mScale = 1.0f;
    mCount = 0;
    mFalling = false;
    mAboveMs = 0.0f;
}

void DynamicResolution::moveTo(float next) {
    next = std::clamp(next, mMinScale, 1.0f);
    if (next == mScale) return;
    mScale = next;
    mCount = 0;
}

float DynamicResolution::update(float frameMs, bool still) {
    if (mTargetMs <= 0.0f) {
        mScale = 1.0f;
        return mScale;
    }
    if (frameMs > 0.0f && std::isfinite(frameMs)) {
        for (int i = kFastFrames - 1; i > 0; --i) {
            mTimes[i] = mTimes[i - 1];
            mTimesStill[i] = mTimesStill[i - 1];
        }
        mTimes[0] = frameMs;
        mTimesStill[0] = still;
        mCount = std::min(mCount + 1, kFastFrames);
    }
    if (still) {
        // The frames' cost does not matter while nothing moves: the history gathers the
        // full-resolution picture. What the frames at the raised scale cost is measured all
        // the same, so that the first moving frames can drop at once.
        mFalling = false;
        if (mScale < 1.0f) moveTo(quantumBelow(mScale + kRaiseStep));
        return mScale;
    }

    // Falling, one slow frame at the new scale is evidence enough: the scale above was slow.
    const int evidence = mFalling ? 1 : kSlowFrames;
    if (mCount >= evidence) {
        const float slowest = evidence == 1 ? mTimes[0] : std::min(mTimes[0], mTimes[1]);
        if (slowest > kDropAbove * mTargetMs) {
            const float ms = evidence == 1 ? mTimes[0] : 0.5f * (mTimes[0] + mTimes[1]);
            // Every cost for pixels: the scale that would have met the target.
            float wanted = mScale * std::sqrt(mTargetMs / ms);
            if (mFalling && mAboveMs > 0.0f && mAboveScale > mScale) {
                // Times at two scales of this motion: the fixed part and the pixels' part.
                const float pixelMs = (mAboveMs - ms) / (mAboveScale * mAboveScale - mScale * mScale);
                const float fixedMs = ms - pixelMs * mScale * mScale;
                if (pixelMs > 0.0f && fixedMs >= 0.0f)
                    wanted = fixedMs < mTargetMs ? std::sqrt((mTargetMs - fixedMs) / pixelMs) : 0.0f;
            }
            const float from = mScale;
            moveTo(std::min(quantumBelow(std::max(wanted, mScale - kDropStep)), mScale - kQuantum));
            mFalling = mScale < from;
            // A still frame leaves out work a moving one does (shadows kept, no motion blur):
            // its time is none to fit moving frames by.
            mAboveScale = from;
            mAboveMs = mTimesStill[0] || (evidence > 1 && mTimesStill[1]) ? 0.0f : ms;
            return mScale;
        }
        mFalling = false;  // a frame that met the target ends the fall
    }
    if (mCount >= kFastFrames && mScale < 1.0f) {
        float slowest = 0.0f, sum = 0.0f;
        for (const float t : mTimes) {
            slowest = std::max(slowest, t);
            sum += t;
        }
        if (slowest < kRaiseBelow * mTargetMs) {
            // Aimed inside the band, so that the raised frames do not come out slow.
            const float mean = sum / static_cast<float>(kFastFrames);
            const float wanted = mScale * std::sqrt(0.95f * mTargetMs / mean);
            moveTo(std::max(quantumBelow(std::min(wanted, mScale + kRaiseStep)), mScale + kQuantum));
        }
    }
    return mScale;
}

}  // namespace velko
