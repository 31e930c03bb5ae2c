#pragma once
// The main loop's time keeping, apart from the loop so that it can be checked with chosen
// clock readings: the capped frame step, the fixed-step accumulator and the window-title
// statistics.

#include <cstdint>
#include <string>

namespace velko {

// Longest frame step the loop takes, seconds: a stalled frame (a debugger stop, a slow
// load) advances the world by this much only, which bounds the fixed updates of one frame.
inline constexpr double kMaxFrameStep = 0.25;

// The loop's step for a frame: `fixedStep` when headless, else `elapsed` (real seconds
// since the previous frame, negative readings taken as 0); never above kMaxFrameStep.
double appFrameStep(bool headless, double fixedStep, double elapsed);

// Adds `step` to `accumulator` and takes out every whole `fixedStep` it holds; returns how
// many were taken (the number of fixed updates to run). A fixedStep that is not above 0
// takes none.
int takeFixedSteps(double& accumulator, double step, double fixedStep);

// "<title> · <fps> fps · <draws> draws · <tris> tris" (U+00B7 between the parts), at most
// 159 bytes, cut at a character boundary.
std::string formatTitleStats(const std::string& title, double fps, uint32_t draws, uint64_t triangles);

// Counts frames and says when the window title is due again: at most once a second, and
// never for a headless window.
class TitleStats {
public:
    TitleStats(bool headless, double now);
    // Counts one finished frame at `now` (seconds). True, with the new title in `text`,
    // when a second or more passed since the last title; the count then starts again.
    bool frame(double now, const std::string& title, uint32_t draws, uint64_t triangles, std::string& text);

private:
    bool mHeadless;
    double mLastTitle;  // seconds of the last title (or of the start)
    int mFrames = 0;    // frames since then
};

}  // namespace velko
