#pragma once

// Per-pass GPU (GL_TIME_ELAPSED queries) and CPU times of a rendered frame, smoothed in
// milliseconds. Results are read four frames after they were issued and only when ready,
// so the CPU never waits for the GPU.
//
// With `exact` set the timer drains the pipeline instead (glFinish before and after each
// pass) and takes a pass's time as the wall clock between the two: what the frame spends on
// it wherever the work runs. A software rasteriser's time queries miss most of its work (the
// rasterisation runs on its own threads after the query has ended), so this is the measure
// there; the draining costs the overlap of CPU and GPU work, so frame times grow.

#include "engine/platform/gl_types.h"

#include <string>
#include <vector>

namespace velko {

class GpuTimer {
public:
    // One query object of a frame slot.
    struct Query {
        GLuint id = 0;         // query object; 0 until created
        int pass = -1;         // index in `passes` it measures; -1 until first used
        bool pending = false;  // true from glBeginQuery until its result was asked for
    };
    // One named pass; every value is 0 until its first sample.
    struct Pass {
        std::string name;
        float gpuMs = 0.0f;      // smoothed GPU milliseconds
        float cpuMs = 0.0f;      // smoothed CPU milliseconds
        float lastGpuMs = 0.0f;  // GPU milliseconds of the newest frame whose result arrived
    };

    static constexpr int kSlots = 4;  // frames between issuing a query and reading it
    bool exact = false;               // drain around each pass and time it by the wall clock

    GpuTimer() = default;
    ~GpuTimer();  // deletes every query object; the GL context must be current
    GpuTimer(const GpuTimer&) = delete;
    GpuTimer& operator=(const GpuTimer&) = delete;

    // Collects the ready results of the current slot (issued four frames ago).
    void beginFrame();
    // Closes the open pass and opens `name` (created on first use).
    void begin(const char* name);
    // Closes the open pass, if any.
    void end();
    // Closes the open pass and advances to the next frame.
    void endFrame();

    float totalGpuMs() const;  // sum of gpuMs over all passes
    float totalCpuMs() const;  // sum of cpuMs over all passes
    // Zeroes every pass's times; the passes and the query objects stay.
    void reset();
    // True when GPU times can be measured (glGetQueryObjectui64v was loaded).
    static bool available();

    int frame = 0;                       // frames ended so far; current slot = frame % 4
    std::vector<Query> slots[kSlots];    // per frame slot: queries in the order used
    int used = 0;                        // queries of the current slot used this frame
    int current = -1;                    // index in `passes` of the open pass; -1 = none
    double cpuStart = 0.0;               // engine time (s) at which the open pass began
    std::vector<Pass> passes;            // in order of first appearance

private:
    void closeOpenPass();

    std::vector<float> mSums;          // beginFrame scratch: GPU ms per pass
    std::vector<unsigned char> mSeen;  // beginFrame scratch: pass got a result
};

}  // namespace velko
