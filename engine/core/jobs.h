#pragma once
// The engine's thread pool: a fixed set of workers running one data-parallel loop at a time.
//
//     Jobs::instance().parallelFor(draws.size(), 256, [&](size_t begin, size_t end) {
//         for (size_t i = begin; i < end; ++i) cull(draws[i]);
//     });
//
// The calling thread takes part and returns only when every batch is done. A batch may write
// only the items of its own range, and must not throw, log, call OpenGL or start another
// parallelFor (one started inside a batch runs inline, as a single call).
//
// After a job, idle workers keep polling for about 50 us before they sleep, so a job that
// follows soon after starts without waking threads.

#include <cstddef>
#include <functional>
#include <memory>

namespace velko {

class Jobs {
public:
    // Starts workerCount worker threads (none when 0 or negative). If a thread cannot be
    // started, the workers already running are stopped and joined and the pool keeps none:
    // every call then runs on the caller.
    explicit Jobs(int workerCount);
    // Stops and joins every worker.
    ~Jobs();
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    // The process-wide pool, made on first use with one worker fewer than the cores the
    // process may run on (its CPU affinity, else the hardware threads; none when that count
    // is unknown or 1), joined at process exit. A process pinned to a few cores then runs no
    // more threads than it has cores for.
    static Jobs& instance();

    size_t workerCount() const;

    // Calls fn(begin, end) over consecutive half-open ranges covering [0, count) exactly once.
    // Batches hold ceil(count / (4 * workers + 4)) items, at least minBatch (0 counts as 1).
    // A single batch, or a pool without workers, is one direct call fn(0, count).
    void parallelFor(size_t count, size_t minBatch, std::function<void(size_t begin, size_t end)> fn);

    // Calls fn(i) once for every i in [0, count), one item a batch: for a few large items of
    // uneven cost (loading a model's meshes and images). Unlike a parallelFor batch, an item
    // may throw (running out of memory): every item still runs, then the exception of the
    // lowest index that threw is rethrown here, on the calling thread.
    void forEach(size_t count, const std::function<void(size_t i)>& fn);

    struct State;  // opaque: workers, locks and the current job's description

private:
    std::unique_ptr<State> mState;
};

}  // namespace velko
