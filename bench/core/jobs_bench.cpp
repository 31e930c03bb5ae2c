// Cost of a parallel-for on the process-wide pool: the fixed overhead of publishing a job
// and waiting for it (empty body), and a small real body (frustum culling of spheres, the
// shape of the renderer's per-draw job).

#include "engine/core/jobs.h"
#include "engine/core/math.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using velko::Jobs;

// Empty body over N items: what the pool itself costs per call at each batch size.
void BM_ParallelForEmpty(benchmark::State& state) {
    Jobs& jobs = Jobs::instance();
    const size_t count = static_cast<size_t>(state.range(0));
    const size_t minBatch = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        jobs.parallelFor(count, minBatch, [](size_t b, size_t e) { benchmark::DoNotOptimize(b + e); });
    }
    state.counters["workers"] = static_cast<double>(jobs.workerCount());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_ParallelForEmpty)
    ->ArgNames({"count", "minBatch"})
    ->Args({200, 256})  // one batch: the inline path
    ->Args({1000, 256})
    ->Args({10000, 1})
    ->Args({10000, 64})
    ->Args({10000, 256})
    ->Args({100000, 1})
    ->Args({100000, 256})
    ->Args({1000000, 1})
    ->Args({1000000, 4096})
    ->UseRealTime();

struct Spheres {
    std::vector<velko::Vec3> centers;
    std::vector<float> radii;
    std::vector<uint8_t> visible;
};

Spheres makeSpheres(size_t n) {
    Spheres s;
    uint32_t h = 12345;
    auto next = [&h] {
        h = h * 1664525u + 1013904223u;
        return static_cast<float>(h >> 8) / 16777216.0f;
    };
    for (size_t i = 0; i < n; ++i) {
        s.centers.push_back({next() * 200.0f - 100.0f, next() * 20.0f, next() * 200.0f - 100.0f});
        s.radii.push_back(0.5f + next() * 3.0f);
    }
    s.visible.assign(n, 0);
    return s;
}

velko::Frustum cameraFrustum() {
    // A symmetric 60-degree perspective looking down -Z from (0, 5, 20).
    const float t = 0.57735027f, aspect = 16.0f / 9.0f, n = 0.1f, f = 500.0f;
    velko::Mat4 proj = velko::Mat4::zero();
    proj.m[0] = 1.0f / (t * aspect);
    proj.m[5] = 1.0f / t;
    proj.m[10] = (n + f) / (n - f);
    proj.m[11] = -1.0f;
    proj.m[14] = 2.0f * f * n / (n - f);
    return velko::Frustum::fromMatrix(proj * velko::Mat4::translation({0, -5, -20}));
}

// Culling N spheres against the frustum: serial loop vs. the pool at the renderer's batch.
void BM_CullSerial(benchmark::State& state) {
    Spheres s = makeSpheres(static_cast<size_t>(state.range(0)));
    const velko::Frustum f = cameraFrustum();
    for (auto _ : state) {
        for (size_t i = 0; i < s.centers.size(); ++i) s.visible[i] = f.intersectsSphere(s.centers[i], s.radii[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CullSerial)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime();

void BM_CullParallel(benchmark::State& state) {
    Spheres s = makeSpheres(static_cast<size_t>(state.range(0)));
    const velko::Frustum f = cameraFrustum();
    Jobs& jobs = Jobs::instance();
    for (auto _ : state) {
        jobs.parallelFor(s.centers.size(), 256, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) s.visible[i] = f.intersectsSphere(s.centers[i], s.radii[i]);
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CullParallel)->Arg(1000)->Arg(10000)->Arg(100000)->UseRealTime();

}  // namespace
