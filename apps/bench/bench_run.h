#pragma once
// The measurement loop of velko-bench over its quality levels, on whatever draws the frames:
// the program's window, renderer and scene, or a stand-in in the tests.

#include "apps/bench/bench_results.h"
#include "engine/render/gpu_timer.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace velko {

// One rendered frame's CPU time and counts.
struct BenchFrame {
    double cpuMs = 0.0;       // the timed span: update, render and the wait for the GPU
    uint32_t drawCalls = 0;
    uint64_t triangles = 0;
    float scale = 1.0f;       // the render scale the scene was drawn at
};

// What the benchmark drives.
class BenchTarget {
public:
    virtual ~BenchTarget() = default;
    // Handles the window's messages; false once the window was closed.
    virtual bool poll() = 0;
    // Prepares a quality level: its settings, temporal histories invalid, pass times zeroed.
    virtual void startLevel(int quality) = 0;
    // Renders frame i of the level (-8 .. measured + 5) at path progress p and presents it.
    virtual BenchFrame frame(int i, float p) = 0;
    // The GPU timer's pass list after the last frame.
    virtual const std::vector<GpuTimer::Pass>& passes() const = 0;
};

// The results of a run, one per level measured, in run order.
struct BenchRun {
    std::vector<BenchResult> results;
    bool closed = false;  // the window was closed before the last frame of the last level
};

// Measures each level in order: 8 warm-up frames, `measuredFrames` timed ones and 6 more that
// only feed the pass averages, writing each level's console line to `console` when it ends.
// A closed window ends the run at once: the level it interrupted keeps the frames measured
// so far (it has no result when there are none) and the later levels do not run.
BenchRun runBenchmark(BenchTarget& target, const std::vector<int>& levels, int measuredFrames, std::FILE* console);

}  // namespace velko
