#pragma once

// Dynamic resolution: the render scale the next frame takes so that frames hold a time target.
// The renderer feeds it every frame's time (what the program hands `Renderer::end`: the wall
// clock between frames, which is what a person waits for; the GPU timer's queries undercount
// the software rasteriser's work) and whether the camera and the scene stood still.
//
// The scale moves in steps of 1/40, at most kDropStep down and kRaiseStep up per change, and
// only on evidence: down when the last two frames at the current scale both took more than
// kDropAbove x the target, up when the last four all took less than kRaiseBelow x the target
// (the band between the two keeps it from swinging to and fro). A lone slow frame (a pause, a
// stall) moves nothing; but once slow frames have brought the scale down, the first frame at
// the new scale that is still slow takes it down again, so that a fall from full size to where
// the frames hold the target takes a few frames, not a dozen. While the camera and the scene
// are still the scale climbs to 1 by kRaiseStep a frame, whatever the frames cost, so that the
// picture the temporal history settles on is the full-resolution one.
//
// How far a drop goes: a frame costs a part that does not shrink with the scale (geometry,
// the passes at the output size) and a part that grows with its pixels, the square of the
// scale. With times at two scales of the same motion the controller fits both parts and goes
// to the scale the fit says meets the target (the floor when the fixed part alone is over
// it); with times at one scale only, it takes every cost for pixels.

#include <cstdint>

namespace velko {

class DynamicResolution {
public:
    static constexpr float kQuantum = 1.0f / 40.0f;  // the scales taken are multiples of this
    static constexpr float kDropStep = 0.5f;         // most the scale falls in one change
    static constexpr float kRaiseStep = 0.1f;        // most it rises in one change
    static constexpr float kDropAbove = 1.1f;        // share of the target above which frames are slow
    static constexpr float kRaiseBelow = 0.8f;       // share of the target below which they are fast
    static constexpr int kSlowFrames = 2;            // slow frames in a row that lower the scale
    static constexpr int kFastFrames = 4;            // fast frames in a row that raise it

    // Starts again at scale 1 with a target (ms) and the lowest scale (both clamped to sense:
    // a target that is not above 0 holds the scale at 1; the floor lies in [1/40, 1]).
    void reset(float targetMs, float minScale);

    // Takes the time of the frame just finished (ms, rendered at `scale()`; a time that is not
    // above 0, as in a program's settling frames, counts as nothing) and whether the camera and
    // the scene stood still through it; returns the scale of the next frame.
    float update(float frameMs, bool still);

    float scale() const { return mScale; }
    float targetMs() const { return mTargetMs; }
    float minScale() const { return mMinScale; }

private:
    // Moves to `next` (quantised and clamped to the floor and 1); forgets the frame times when
    // the scale changes, since they were taken at the old one.
    void moveTo(float next);

    float mTargetMs = 0.0f;
    float mMinScale = 0.5f;
    float mScale = 1.0f;
    float mTimes[kFastFrames] = {};  // the newest frame times at this scale, newest first
    bool mTimesStill[kFastFrames] = {};  // whether each of those frames stood still
    int mCount = 0;                  // how many of mTimes hold one
    bool mFalling = false;           // the last change was a drop and no frame since met the target
    float mAboveScale = 0.0f;        // the scale the last drop left, while falling
    float mAboveMs = 0.0f;           // what its frames took (ms); 0: no such time
};

}  // namespace velko
