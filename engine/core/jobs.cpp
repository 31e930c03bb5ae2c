#include "engine/core/jobs.h"

#include "engine/core/jobs_internal.h"
#include "engine/core/log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace velko {

namespace {

// Test hook: when >= 0, starting the worker with this index (or a later one) fails.
std::atomic<int> gFailWorkerStartAt{-1};

// Set while this thread runs a batch: a parallelFor from inside a batch runs inline instead
// of waiting for a pool that is waiting for it.
thread_local bool tInsideBatch = false;

// How long an idle worker polls for the next job, and a caller for the last batches, before
// blocking. Back-to-back jobs (the frame's culling, then its light binning) then find the
// workers awake instead of paying a futex wake-up and a reschedule for each (about 100 us
// per job on a busy 8-thread machine). The first few microseconds use the CPU's pause hint;
// after that the spinning thread yields, so a loaded machine loses little to it.
constexpr std::chrono::microseconds kSpinTime{50};
constexpr std::chrono::microseconds kPauseTime{4};

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls `ready` for about kSpinTime; true as soon as it holds, false when the time is up.
template <class Ready>
bool spinUntil(Ready&& ready) {
    const auto start = std::chrono::steady_clock::now();
    bool yielding = false;
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
        if (yielding) {
            std::this_thread::yield();
        } else {
            cpuRelax();
        }
        if ((i & 15) == 0) {
            const auto spent = std::chrono::steady_clock::now() - start;
            if (spent > kSpinTime) return false;
            yielding = spent > kPauseTime;
        }
    }
}

// The claim word packs the current job's batch count (high 32 bits) with the index of its
// next unclaimed batch (low 32 bits), so one fetch_add both claims a batch and says which job
// it belongs to. Batch counts stay below 4 * workers + 5, far inside 32 bits.
constexpr uint64_t kIndexMask = 0xFFFFFFFFu;

}  // namespace

unsigned usableCores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    return std::thread::hardware_concurrency();
}

void setJobsWorkerStartFailureForTesting(int index) { gFailWorkerStartAt.store(index); }

// Publication: the caller writes the job description only while the claim word is exhausted
// (every batch of the previous job claimed and finished), then stores a fresh claim word with
// release order. A thread reads the description only after a fetch_add on the claim word
// returned an index below the batch count: that acquires the caller's store, and the job
// cannot end (nor its description change) before that batch reports finished. A worker that
// wakes late therefore never needs waiting for: its claim either fails, or is a genuine claim
// in whatever job is current. No thread touches the job's function after the caller saw
// every batch finished, so parallelFor returns without waiting for workers to go idle.
struct Jobs::State {
    std::vector<std::thread> workers;  ///< in order of creation
    std::mutex mutex;                  ///< taken only to sleep on or signal `wake` and `done`
    std::condition_variable wake;      ///< idle workers sleep here after spinning
    std::condition_variable done;      ///< a caller sleeps here for the job's last batches
    std::atomic<bool> stop{false};     ///< set once, by the destructor (under `mutex`)
    std::atomic<uint64_t> generation{0};  ///< jobs published so far
    std::atomic<int> sleepers{0};      ///< workers blocked, or about to block, on `wake`
    const std::function<void(size_t, size_t)>* job = nullptr;  ///< owned by the caller
    size_t count = 0;                  ///< items of the current job
    size_t batchSize = 1;              ///< items per batch
    std::atomic<uint64_t> claim{0};    ///< batch count << 32 | next batch; see kIndexMask
    std::atomic<size_t> finishedBatches{0};  ///< batches of the current job whose call returned
    std::mutex callMutex;              ///< held for a whole parallel run: one job at a time
};

namespace {

// Claims and runs batches of the current job until none is left.
void claimBatches(Jobs::State& s, bool isCaller) {
    tInsideBatch = true;
    for (;;) {
        const uint64_t word = s.claim.fetch_add(1, std::memory_order_acq_rel);
        const uint64_t batchCount = word >> 32;
        const uint64_t i = word & kIndexMask;
        if (i >= batchCount) break;
        // Stable until this batch reports finished (see State).
        const size_t batchSize = s.batchSize, count = s.count;
        const size_t begin = static_cast<size_t>(i) * batchSize;
        const size_t end = begin + batchSize < count ? begin + batchSize : count;
        (*s.job)(begin, end);
        if (s.finishedBatches.fetch_add(1, std::memory_order_acq_rel) + 1 == batchCount && !isCaller) {
            // The caller may be asleep on `done`; taking the mutex orders this notify after
            // its last look at the counter.
            { std::lock_guard<std::mutex> lock(s.mutex); }
            s.done.notify_all();
        }
    }
    tInsideBatch = false;
}

void workerLoop(Jobs::State& s) {
    uint64_t seen = 0;
    auto ready = [&] {
        return s.stop.load(std::memory_order_relaxed) ||
               s.generation.load(std::memory_order_acquire) != seen;
    };
    for (;;) {
        if (!spinUntil(ready)) {
            std::unique_lock<std::mutex> lock(s.mutex);
            // Counted before the last look at `generation`; the caller increments
            // `generation` before it reads this count, so one of the two sees the other.
            s.sleepers.fetch_add(1, std::memory_order_seq_cst);
            s.wake.wait(lock, [&] {
                return s.stop.load(std::memory_order_seq_cst) ||
                       s.generation.load(std::memory_order_seq_cst) != seen;
            });
            s.sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
        if (s.stop.load()) return;  // stop wins over a job still waiting to be joined
        seen = s.generation.load(std::memory_order_acquire);
        claimBatches(s, false);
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
        const unsigned cores = usableCores();
        return cores > 1 ? static_cast<int>(cores - 1) : 0;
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
    // The previous job is over: every batch claimed and finished, so nobody reads these.
    const uint64_t batchCount = count / batchSize + (count % batchSize != 0 ? 1 : 0);
    s.job = &fn;
    s.count = count;
    s.batchSize = batchSize;
    s.finishedBatches.store(0, std::memory_order_relaxed);
    s.claim.store(batchCount << 32, std::memory_order_release);
    s.generation.fetch_add(1, std::memory_order_seq_cst);
    if (s.sleepers.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard<std::mutex> lock(s.mutex); }
        s.wake.notify_all();
    }

    claimBatches(s, true);

    auto finished = [&] { return s.finishedBatches.load(std::memory_order_acquire) >= batchCount; };
    if (!spinUntil(finished)) {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.done.wait(lock, finished);
    }
}

void Jobs::forEach(size_t count, const std::function<void(size_t)>& fn) {
    std::vector<std::exception_ptr> thrown(count);
    parallelFor(count, 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            try {
                fn(i);
            } catch (...) {
                thrown[i] = std::current_exception();
            }
        }
    });
    for (const std::exception_ptr& e : thrown)
        if (e) std::rethrow_exception(e);
}

}  // namespace velko
