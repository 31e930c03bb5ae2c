#include "engine/core/jobs.h"

#include "engine/core/jobs_internal.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velko {
namespace {

using Range = std::pair<size_t, size_t>;

// Runs one parallelFor and returns its ranges in order of begin, with the threads they ran on.
struct Calls {
    std::vector<Range> ranges;
    std::vector<std::thread::id> threads;
};

Calls collect(Jobs& jobs, size_t count, size_t minBatch) {
    Calls run;
    std::mutex m;
    std::vector<std::pair<Range, std::thread::id>> calls;
    jobs.parallelFor(count, minBatch, [&](size_t b, size_t e) {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back({{b, e}, std::this_thread::get_id()});
    });
    std::sort(calls.begin(), calls.end());
    for (auto& c : calls) {
        run.ranges.push_back(c.first);
        run.threads.push_back(c.second);
    }
    return run;
}

// [0, size) cut into batches of `batch`, the last one short.
std::vector<Range> batches(size_t count, size_t batch) {
    std::vector<Range> r;
    for (size_t b = 0; b < count; b += batch) r.push_back({b, std::min(count, b + batch)});
    return r;
}

TEST(Jobs, BatchSplittingWithSevenWorkers) {
    Jobs jobs(7);  // divisor 4 * 7 + 4 = 32
    ASSERT_EQ(jobs.workerCount(), 7u);
    struct Case { size_t count, minBatch, batchSize; };
    const Case cases[] = {
        {1000, 256, 256},   // [0,256) [256,512) [512,768) [768,1000)
        {10000, 256, 313},  // 31 of 313, then [9703, 10000)
        {100, 64, 64},      // [0,64) [64,100)
        {100, 0, 4},        // 25 of 4: a zero minimum counts as one
        {33, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << "/" << c.minBatch);
        Calls run = collect(jobs, c.count, c.minBatch);
        EXPECT_EQ(run.ranges, batches(c.count, c.batchSize));
    }
    EXPECT_EQ(collect(jobs, 10000, 256).ranges.back(), Range(9703, 10000));
}

TEST(Jobs, SmallJobsRunInlineOnTheCaller) {
    Jobs jobs(3);
    const std::thread::id self = std::this_thread::get_id();
    // Nothing to do: no call at all, whatever the minimum.
    for (size_t minBatch : {0u, 1u, 256u}) EXPECT_TRUE(collect(jobs, 0, minBatch).ranges.empty());
    // One batch: a single direct call covering everything.
    for (auto [count, minBatch] : {std::pair<size_t, size_t>{200, 256}, {256, 256}, {1, 0}}) {
        Calls run = collect(jobs, count, minBatch);
        ASSERT_EQ(run.ranges, (std::vector<Range>{{0, count}}));
        EXPECT_EQ(run.threads[0], self);
    }
}

TEST(Jobs, PoolWithoutWorkersRunsEverythingInline) {
    for (int workers : {0, -2}) {
        Jobs jobs(workers);
        EXPECT_EQ(jobs.workerCount(), 0u);
        Calls run = collect(jobs, 100000, 1);
        ASSERT_EQ(run.ranges, (std::vector<Range>{{0, 100000}}));
        EXPECT_EQ(run.threads[0], std::this_thread::get_id());
    }
}

TEST(Jobs, EveryIndexExactlyOnceOverManySequentialJobs) {
    // Many short jobs back to back give late-waking workers every chance to run a stale
    // job against the next one's counters. Each job's function lives on the heap and is
    // freed as soon as parallelFor returns, so a call after the return is a use after free.
    Jobs jobs(4);
    std::vector<std::atomic<int>> hits(5000);
    for (int iter = 0; iter < 3000; ++iter) {
        const size_t count = 1 + static_cast<size_t>(iter * 37) % hits.size();
        const size_t minBatch = static_cast<size_t>(iter % 5);
        for (size_t i = 0; i < count; ++i) hits[i].store(0, std::memory_order_relaxed);
        std::atomic<int> inFlight{0};
        auto fn = std::make_unique<std::function<void(size_t, size_t)>>([&](size_t b, size_t e) {
            inFlight.fetch_add(1);
            ASSERT_LT(b, e);
            ASSERT_LE(e, count);
            for (size_t i = b; i < e; ++i) hits[i].fetch_add(1, std::memory_order_relaxed);
            inFlight.fetch_sub(1);
        });
        jobs.parallelFor(count, minBatch, *fn);
        fn.reset();
        ASSERT_EQ(inFlight.load(), 0);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << "job " << iter << " index " << i;
    }
}

// Each job here can only finish with a worker's help: every batch waits until a second
// thread has entered the job. The pauses between jobs let the workers stop polling and
// park, so a wake-up lost between publishing and parking would hang the test.
TEST(Jobs, ParkedWorkersWakeForEveryJob) {
    Jobs jobs(2);
    for (int iter = 0; iter < 60; ++iter) {
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (iter % 6)));
        std::mutex m;
        std::vector<std::thread::id> entered;
        std::atomic<int> distinct{0};
        jobs.parallelFor(2, 1, [&](size_t, size_t) {
            {
                std::lock_guard<std::mutex> lock(m);
                const auto self = std::this_thread::get_id();
                if (std::find(entered.begin(), entered.end(), self) == entered.end()) {
                    entered.push_back(self);
                    distinct.fetch_add(1);
                }
            }
            while (distinct.load() < 2) std::this_thread::yield();
        });
        ASSERT_EQ(distinct.load(), 2) << "job " << iter;
    }
}

TEST(Jobs, TwoCallersTakeTurns) {
    Jobs jobs(3);
    std::vector<std::atomic<int>> a(200000), b(200000);
    auto run = [&jobs](std::vector<std::atomic<int>>& v) {
        for (int rep = 0; rep < 20; ++rep)
            jobs.parallelFor(v.size(), 64, [&v](size_t s, size_t e) {
                for (size_t i = s; i < e; ++i) v[i].fetch_add(1, std::memory_order_relaxed);
            });
    };
    std::thread other([&] { run(b); });
    run(a);
    other.join();
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].load(), 20) << i;
        ASSERT_EQ(b[i].load(), 20) << i;
    }
}

TEST(Jobs, NestedCallRunsInlineInsteadOfDeadlocking) {
    Jobs jobs(3);
    std::vector<std::atomic<int>> hits(64 * 100);
    jobs.parallelFor(64, 1, [&](size_t b, size_t e) {
        for (size_t outer = b; outer < e; ++outer)
            jobs.parallelFor(100, 1, [&](size_t ib, size_t ie) {
                for (size_t i = ib; i < ie; ++i) hits[outer * 100 + i].fetch_add(1);
            });
    });
    for (size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << i;
}

TEST(Jobs, IdlePoolIsJoinedOnDestruction) {
    // A worker left unjoined would abort the process in std::thread's destructor.
    for (int i = 0; i < 20; ++i) {
        Jobs idle(4);
        EXPECT_EQ(idle.workerCount(), 4u);
    }
    Jobs used(2);
    EXPECT_EQ(collect(used, 1000, 1).ranges.size(), 12u);  // ceil(1000 / 12) = 84 per batch
}

TEST(Jobs, FailedThreadStartFallsBackToTheCaller) {
    setJobsWorkerStartFailureForTesting(2);  // workers 0 and 1 start, worker 2 fails
    testing::internal::CaptureStderr();
    {
        Jobs jobs(6);
        setJobsWorkerStartFailureForTesting(-1);
        EXPECT_EQ(jobs.workerCount(), 0u);  // the two started workers were stopped and joined
        Calls run = collect(jobs, 10000, 1);
        ASSERT_EQ(run.ranges, (std::vector<Range>{{0, 10000}}));
        EXPECT_EQ(run.threads[0], std::this_thread::get_id());
    }
    std::string err = testing::internal::GetCapturedStderr();
    setJobsWorkerStartFailureForTesting(-1);
    EXPECT_NE(err.find("[velko:warn] Jobs: could not start worker thread 3 of 6"), std::string::npos) << err;
    ASSERT_FALSE(logHistory().empty());
    EXPECT_EQ(logHistory().back().level, static_cast<int>(LogLevel::Warn));
    EXPECT_EQ(logHistory().back().text.rfind("Jobs: could not start worker thread 3 of 6", 0), 0u);
}

TEST(Jobs, ForEachRunsEveryItemAndRethrowsTheLowestFailureOnTheCaller) {
    for (int workers : {0, 3}) {
        SCOPED_TRACE(workers);
        Jobs pool(workers);
        std::vector<std::atomic<int>> runs(50);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> otherThread{false};
        try {
            pool.forEach(runs.size(), [&](size_t i) {
                runs[i].fetch_add(1);
                if (std::this_thread::get_id() != caller) otherThread = true;
                if (i == 31 || i == 7) throw std::runtime_error("item " + std::to_string(i));
            });
            ADD_FAILURE() << "nothing was rethrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "item 7");
        }
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
        if (workers == 0) {
            EXPECT_FALSE(otherThread.load());
        }
    }
}

TEST(Jobs, InstanceIsOneProcessWidePool) {
    Jobs& a = Jobs::instance();
    EXPECT_EQ(&a, &Jobs::instance());
    // One worker fewer than the cores the process may use: under `taskset -c 0,1,2` two.
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const unsigned cores = static_cast<unsigned>(CPU_COUNT(&set));
    EXPECT_EQ(a.workerCount(), cores > 1 ? cores - 1 : 0u);
    // The count follows the mask, not the machine: this thread pinned to one core sees one.
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usableCores(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(usableCores(), cores);
    std::atomic<size_t> sum{0};
    a.parallelFor(100000, 1, [&](size_t b, size_t e) {
        size_t s = 0;
        for (size_t i = b; i < e; ++i) s += i;
        sum.fetch_add(s);
    });
    EXPECT_EQ(sum.load(), size_t{100000} * 99999 / 2);
}

}  // namespace
}  // namespace velko
