// Back-to-back parallel-for calls on the engine's pool and on oneTBB with the same number of
// threads (the pool's workers plus the caller) and the same batches, so the two columns show
// what dispatching a job costs. Empty bodies measure the dispatch alone; the sqrt body is a
// small real job of about 20 us serial work per 10000 items.

#include "engine/core/jobs.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using velko::Jobs;

int workers() {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 1 ? static_cast<int>(hw - 1) : 0;
}

// The pool's batch rule, so TBB gets the same chunks.
size_t batchSize(size_t count, size_t minBatch) {
    const size_t divisor = 4 * static_cast<size_t>(workers()) + 4;
    const size_t b = (count + divisor - 1) / divisor;
    return b < minBatch ? minBatch : b;
}

std::vector<float>& data() {
    static std::vector<float> d = [] {
        std::vector<float> v(1000000);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 1000) * 0.5f;
        return v;
    }();
    return d;
}

template <bool kWork>
void body(size_t b, size_t e) {
    if constexpr (kWork) {
        float* d = data().data();
        for (size_t i = b; i < e; ++i) d[i] = std::sqrt(d[i] + 1.0f);
    } else {
        benchmark::DoNotOptimize(b + e);
    }
}

template <bool kWork>
void BM_Pool(benchmark::State& state) {
    Jobs& jobs = Jobs::instance();
    const size_t count = static_cast<size_t>(state.range(0));
    const size_t minBatch = static_cast<size_t>(state.range(1));
    data();
    for (auto _ : state) jobs.parallelFor(count, minBatch, body<kWork>);
    state.counters["threads"] = static_cast<double>(jobs.workerCount() + 1);
}

template <bool kWork>
void BM_Tbb(benchmark::State& state) {
    static tbb::task_arena arena(workers() + 1);  // the caller fills one slot, as in the pool
    const size_t count = static_cast<size_t>(state.range(0));
    const size_t grain = batchSize(count, static_cast<size_t>(state.range(1)));
    data();
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, count, grain),
                              [](const tbb::blocked_range<size_t>& r) { body<kWork>(r.begin(), r.end()); },
                              tbb::simple_partitioner());
        });
    }
    state.counters["threads"] = static_cast<double>(arena.max_concurrency());
}

void args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"count", "minBatch"})
        ->Args({1000, 64})
        ->Args({10000, 256})
        ->Args({100000, 256})
        ->Args({1000000, 4096})
        ->UseRealTime();
}

BENCHMARK_TEMPLATE(BM_Pool, false)->Name("PoolEmpty")->Apply(args);
BENCHMARK_TEMPLATE(BM_Tbb, false)->Name("TbbEmpty")->Apply(args);
BENCHMARK_TEMPLATE(BM_Pool, true)->Name("PoolSqrt")->Apply(args);
BENCHMARK_TEMPLATE(BM_Tbb, true)->Name("TbbSqrt")->Apply(args);

}  // namespace
