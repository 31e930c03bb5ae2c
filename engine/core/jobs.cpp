#include "engine/core/jobs.h"

#include "engine/core/jobs_internal.h"
#include "engine/core/log.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velko {

namespace {

// Test hook: when >= 0, starting the worker with this index (or a later one) fails.
std::atomic<int> gFailWorkerStartAt{-1};

// Set while this thread runs a batch: a parallelFor from inside a batch runs inline instead
// of waiting for a pool that is waiting for it.
thread_local bool tInsideBatch = false;

}  // namespace

void setJobsWorkerStartFailureForTesting(int index) { gFailWorkerStartAt.store(index); }

struct Jobs::State {
    std::vector<std::thread> workers;  ///< in order of creation
    std::mutex mutex;                  ///< guards the job description, generation, stop, activeWorkers
    std::condition_variable wake;      ///< workers wait here for a new job or for stop
    std::condition_variable done;      ///< the caller waits here for the end of its job
    bool stop = false;                 ///< set once, by the destructor
    uint64_t generation = 0;           ///< jobs published so far
    const std::function<void(size_t, size_t)>* job = nullptr;  ///< owned by the caller
    size_t count = 0;                  ///< items of the current job
    size_t batchSize = 1;              ///< items per batch
    size_t batchCount = 0;             ///< ceil(count / batchSize)
    std::atomic<size_t> nextBatch{0};  ///< next batch to claim
    std::atomic<size_t> finishedBatches{0};  ///< batches whose call has returned
    int activeWorkers = 0;             ///< workers between joining and leaving a job
    std::mutex callMutex;              ///< held for a whole parallel run: one job at a time
};

namespace {

// Claims and runs batches until none is left. The job description is stable while this runs:
// it changes only when no worker is inside a job and the caller is not claiming.
void claimBatches(Jobs::State& s) {
    const size_t batchCount = s.batchCount, batchSize = s.batchSize, count = s.count;
    const std::function<void(size_t, size_t)>& fn = *s.job;
    tInsideBatch = true;
    for (;;) {
        const size_t i = s.nextBatch.fetch_add(1);
        if (i >= batchCount) break;
        const size_t begin = i * batchSize;
        const size_t end = begin + batchSize < count ? begin + batchSize : count;
        fn(begin, end);
        if (s.finishedBatches.fetch_add(1) + 1 == batchCount) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.done.notify_all();
        }
    }
    tInsideBatch = false;
}

void workerLoop(Jobs::State& s) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.wake.wait(lock, [&] { return s.stop || s.generation != seen; });
            if (s.stop) return;  // stop wins over a job still waiting to be joined
            ++s.activeWorkers;
            seen = s.generation;
        }
        claimBatches(s);
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            --s.activeWorkers;
        }
        s.done.notify_all();
    }
}

}  // namespace

Jobs::Jobs(int workerCount) : mState(std::make_unique<State>()) {
    if (workerCount <= 0) return;
    mState->workers.reserve(static_cast<size_t>(workerCount));
    for (int i = 0; i < workerCount; ++i) {
        try {
            const int failAt = gFailWorkerStartAt.load();
            if (failAt >= 0 && i >= failAt)
                throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
            mState->workers.emplace_back(workerLoop, std::ref(*mState));
        } catch (const std::system_error& e) {
            // A pool with some workers missing is still correct, but one that cannot start
            // its threads is likely out of resources: run every job on the caller instead.
            {
                std::lock_guard<std::mutex> lock(mState->mutex);
                mState->stop = true;
            }
            mState->wake.notify_all();
            for (std::thread& t : mState->workers) t.join();
            mState->workers.clear();
            mState->stop = false;
            log(LogLevel::Warn, "Jobs: could not start worker thread %d of %d (%s); jobs run on the calling thread",
                i + 1, workerCount, e.what());
            return;
        }
    }
}

Jobs::~Jobs() {
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        mState->stop = true;
    }
    mState->wake.notify_all();
    for (std::thread& t : mState->workers) t.join();
}

Jobs& Jobs::instance() {
    static Jobs pool([] {
        const unsigned hw = std::thread::hardware_concurrency();
        return hw > 1 ? static_cast<int>(hw - 1) : 0;
    }());
    return pool;
}

size_t Jobs::workerCount() const { return mState->workers.size(); }

void Jobs::parallelFor(size_t count, size_t minBatch, std::function<void(size_t, size_t)> fn) {
    if (count == 0) return;
    State& s = *mState;
    const size_t workers = s.workers.size();
    const size_t divisor = 4 * workers + 4;
    size_t batchSize = count / divisor + (count % divisor != 0 ? 1 : 0);
    const size_t minimum = minBatch == 0 ? 1 : minBatch;
    if (batchSize < minimum) batchSize = minimum;

    if (batchSize >= count || workers == 0 || tInsideBatch) {
        fn(0, count);
        return;
    }

    std::lock_guard<std::mutex> call(s.callMutex);
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        // A worker that woke late for the previous job may still be registered in it; wait
        // for it to leave so that it never reads this job's counters with the old job.
        s.done.wait(lock, [&] { return s.activeWorkers == 0; });
        s.job = &fn;
        s.count = count;
        s.batchSize = batchSize;
        s.batchCount = count / batchSize + (count % batchSize != 0 ? 1 : 0);
        s.nextBatch.exchange(0);
        s.finishedBatches.exchange(0);
        ++s.generation;
    }
    s.wake.notify_all();

    claimBatches(s);

    std::unique_lock<std::mutex> lock(s.mutex);
    s.done.wait(lock, [&] {
        return s.finishedBatches.load() >= s.batchCount && s.activeWorkers == 0;
    });
}

}  // namespace velko
