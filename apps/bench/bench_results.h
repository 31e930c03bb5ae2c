#pragma once
// What velko-bench measures per quality level, and how it shows it: the statistics of the
// frame times, the mean GPU time of each pass, the console line and per-pass table, and the
// JSON report.

#include "engine/render/gpu_timer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velko {

// The measurement of one quality level. Times are milliseconds.
struct BenchResult {
    int quality = 0;       // the level (a Quality)
    double avgMs = 0.0;    // mean CPU frame time
    double p95Ms = 0.0;    // 95th-percentile CPU frame time
    double minMs = 0.0;    // shortest CPU frame time
    double maxMs = 0.0;    // longest CPU frame time
    double gpuMs = 0.0;    // sum of the passes' values
    std::vector<std::pair<std::string, double>> passes;  // mean GPU time per pass, timer order
    uint32_t drawCalls = 0;   // of the last measured frame
    uint64_t triangles = 0;   // of the last measured frame
    double scale = 1.0;       // mean render scale of the measured frames
    double minScale = 1.0;    // and the lowest and highest (they differ with dynamic resolution)
    double maxScale = 1.0;
};

// Frames of a level before the measured ones (frame indices -8 to -1) and after them.
inline constexpr int kWarmUpFrames = 8;
inline constexpr int kTrailingFrames = 6;
// First frame index whose GPU pass samples count: the timer's results arrive up to four
// frames after their pass ran.
inline constexpr int kFirstPassSampleFrame = 4;

// Index into the ascending frame times of the 95th percentile: floor(n x 0.95), at most
// n - 1 (0 for n = 0).
size_t p95Index(size_t n);

// The samples one quality level collects while it runs.
class LevelSamples {
public:
    explicit LevelSamples(int measuredFrames) : mMeasured(measuredFrames) {}

    // Frame i's CPU time, counts and render scale; kept only for the measured frames
    // 0 <= i < measured.
    void addFrame(int i, double cpuMs, uint32_t drawCalls, uint64_t triangles, float scale = 1.0f);
    // After frame i, from i = 4 on: each listed pass's newest GPU sample is added to its sum.
    void addPassSamples(int i, const std::vector<GpuTimer::Pass>& passes);
    // Measured frames so far.
    size_t frames() const { return mFrameMs.size(); }
    // The level's result. `passes` is the timer's list at the end of the level: its order is
    // the result's, and a pass without samples is listed with 0.
    BenchResult result(int quality, const std::vector<GpuTimer::Pass>& passes) const;

private:
    int mMeasured;
    std::vector<double> mFrameMs;                        // in frame order
    std::vector<float> mScales;                          // in frame order
    std::unordered_map<std::string, double> mPassSums;   // GPU ms summed per pass name
    std::unordered_map<std::string, int> mPassCounts;    // samples per pass name
    uint32_t mDrawCalls = 0;
    uint64_t mTriangles = 0;
};

// The console line of a result: quality, average, p95, frames per second (0 without a
// positive average), GPU total, draw calls, thousands of triangles and the mean render scale.
std::string benchResultLine(const BenchResult& result);

// The per-pass table after the last level: a header row of the levels' names (headed "Exact ms
// per pass" when the times were drained ones, else "GPU ms per pass"), a row of their mean
// render scales, then one row per pass name in order of first appearance, 0.00 where a level
// lacks the pass.
std::string benchPassTable(const std::vector<BenchResult>& results, bool exact = false);

// The report's header values.
struct BenchReportInfo {
    std::string scene;        // the scene word as typed
    std::string gpu;          // the GL renderer string ("?" when there is none)
    bool atmosphere = false;  // "atmosphere" or "procedural"
    double volumetricFog = 0.0;
    int width = 0;
    int height = 0;
    int frames = 0;           // measured frames per level
    double targetMs = 0.0;    // dynamic resolution's frame time; 0 = off
    bool exactPasses = false; // the pass times were taken with the pipeline drained (GpuTimer::exact)
};

// The JSON report. Always valid JSON: strings are escaped (with U+FFFD for bytes that are
// not UTF-8) and numbers that are not finite are written as null.
std::string benchJsonReport(const BenchReportInfo& info, const std::vector<BenchResult>& results);

// Appends `text` as a JSON string literal, quotes included.
void appendJsonString(std::string& out, std::string_view text);
// Appends `value` formatted with a printf format of one double, or null when it is not finite.
void appendJsonNumber(std::string& out, const char* format, double value);

}  // namespace velko
