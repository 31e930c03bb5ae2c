/*
 * Times named passes and blends each new sample into running averages. A frame runs beginFrame,
 * then begin and end around each pass, then endFrame: beginFrame harvests the slot that begin is
 * about to refill, and endFrame moves on to the next slot. In exact mode begin issues no queries,
 * and closeOpenPass uses the wall-clock sample for both the CPU and GPU figures.
 */
#include "engine/render/gpu_timer.h"
#include "engine/platform/gl.h"

#include "engine/core/log.h"

namespace velko {

namespace {

// A stored 0 means "no sample yet", so the first sample (also after reset) is taken as is.
float smooth(float value, float sample) {
    // Each later sample moves the average a tenth of the way: 2.0 with a sample of 3.0 becomes
    // 2.1.
    return value == 0.0f ? sample : value + 0.1f * (sample - value);
}

}  // namespace

GpuTimer::~GpuTimer() {
    for (std::vector<Query>& slot : slots) {
        for (Query& q : slot) {
            if (q.id != 0) glDeleteQueries(1, &q.id);
        }
    }
}

bool GpuTimer::available() { return glGetQueryObjectui64v != nullptr; }

void GpuTimer::closeOpenPass() {
    if (current < 0) return;
    // This must take the same branch as begin did, so `exact` has to keep its value while a pass
    // is open.
    if (exact) {
        glFinish();
    } else if (available()) {
        glEndQuery(GL_TIME_ELAPSED);
    }
    float sample = static_cast<float>((seconds() - cpuStart) * 1000.0);
    Pass& p = passes[static_cast<size_t>(current)];
    p.cpuMs = smooth(p.cpuMs, sample);
    if (exact) {
        p.lastGpuMs = sample;
        p.gpuMs = smooth(p.gpuMs, sample);
    }
    current = -1;
}

void GpuTimer::begin(const char* name) {
    // GL allows one active GL_TIME_ELAPSED query at a time, so passes cannot nest: opening a
    // second ends the first.
    closeOpenPass();
    int index = -1;
    for (size_t i = 0; i < passes.size(); ++i) {
        if (passes[i].name == name) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0) {
        passes.push_back(Pass{name, 0.0f, 0.0f, 0.0f});
        index = static_cast<int>(passes.size()) - 1;
    }
    current = index;
    if (exact) glFinish();  // what came before is not this pass's
    cpuStart = seconds();
    if (exact || !available()) return;

    std::vector<Query>& slot = slots[frame % kSlots];
    // A slot grows to the largest number of passes begun in one of its frames, then its query
    // objects are reused.
    if (static_cast<size_t>(used) == slot.size()) {
        slot.push_back(Query{});
        glGenQueries(1, &slot.back().id);
    }
    // Taken after the push_back, which may move the slot's elements.
    Query& q = slot[static_cast<size_t>(used)];
    ++used;
    q.pass = index;
    q.pending = true;
    glBeginQuery(GL_TIME_ELAPSED, q.id);
}

void GpuTimer::end() { closeOpenPass(); }

void GpuTimer::endFrame() {
    closeOpenPass();
    ++frame;
}

void GpuTimer::beginFrame() {
    const size_t n = passes.size();
    // Scratch kept between frames: assign() reuses the capacity, so a steady frame allocates nothing.
    std::vector<float>& sums = mSums;
    std::vector<unsigned char>& seen = mSeen;
    sums.assign(n, 0.0f);
    seen.assign(n, 0);
    if (available()) {
        // Frame 9 reads slot 1, last filled in frame 5, before begin overwrites those queries.
        for (Query& q : slots[frame % kSlots]) {
            if (!q.pending) continue;
            GLuint ready = 0;
            glGetQueryObjectuiv(q.id, GL_QUERY_RESULT_AVAILABLE, &ready);
            if (ready != 0) {
                GLuint64 ns = 0;
                glGetQueryObjectui64v(q.id, GL_QUERY_RESULT, &ns);
                if (q.pass >= 0 && static_cast<size_t>(q.pass) < n) {
                    // Nanoseconds to milliseconds, 2,500,000 becoming 2.5; added up because a name
                    // may be opened several times in a frame.
                    sums[static_cast<size_t>(q.pass)] += static_cast<float>(static_cast<double>(ns) / 1e6);
                    seen[static_cast<size_t>(q.pass)] = 1;
                }
            }
            // Not ready after four frames: dropped, the pass keeps its previous values.
            q.pending = false;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // A pass without a result keeps its average instead of being pulled towards 0.
        if (seen[i] == 0) continue;
        passes[i].lastGpuMs = sums[i];
        passes[i].gpuMs = smooth(passes[i].gpuMs, sums[i]);
    }
    // begin indexes the slot with this count, so beginFrame has to run before the first pass of
    // each frame.
    used = 0;
}

float GpuTimer::totalGpuMs() const {
    float total = 0.0f;
    // A pass that no longer runs still counts with its last average until reset.
    for (const Pass& p : passes) total += p.gpuMs;
    return total;
}

float GpuTimer::totalCpuMs() const {
    float total = 0.0f;
    for (const Pass& p : passes) total += p.cpuMs;
    return total;
}

void GpuTimer::reset() {
    // Pending queries are left alone, so frames issued before the reset can still supply the next
    // samples.
    for (Pass& p : passes) {
        p.gpuMs = 0.0f;
        p.cpuMs = 0.0f;
        p.lastGpuMs = 0.0f;
    }
}

}  // namespace velko
