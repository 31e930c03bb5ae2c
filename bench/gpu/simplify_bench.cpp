// Simplifier and vertex-cache optimiser against meshoptimizer's, on a dense UV sphere.
//
// Both simplifiers get the same mesh and the same triangle target with no practical error
// limit. Counters, side by side per run:
//   tris       triangles in the result
//   own_err    the simplifier's own error figure (ours: absolute distance; meshoptimizer's
//              relative error times its scale, also absolute)
//   sphere_dev deviation of the result from the true unit sphere: the largest distance from
//              the sphere to the point of a triangle nearest the centre (same yardstick for both)
// Vertex cache: acmr = vertex-cache misses per triangle in a 32-entry LRU cache.

#include "engine/gpu/mesh_data.h"
#include "engine/gpu/shapes.h"
#include "engine/gpu/simplify.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace velko;

// 1024 x 512 UV sphere: 1,046,528 triangles.
const MeshData& denseSphere() {
    static const MeshData mesh = makeSphere(1.0f, 1024, 512, {1, 1, 1});
    return mesh;
}

double sphereDeviation(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
    double worst = 0.0;
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const double inside = pointTriangleDistance({0, 0, 0}, vertices[indices[i]].position,
                                                    vertices[indices[i + 1]].position, vertices[indices[i + 2]].position);
        worst = std::max(worst, 1.0 - inside);
    }
    return worst;
}

void report(benchmark::State& state, std::size_t triangles, double ownError, double deviation) {
    state.counters["tris"] = static_cast<double>(triangles);
    state.counters["own_err"] = ownError;
    state.counters["sphere_dev"] = deviation;
}

void BM_SimplifyVelko(benchmark::State& state) {
    const MeshData& source = denseSphere();
    const std::size_t target = source.indices.size() / 3 / static_cast<std::size_t>(state.range(0));
    MeshData result;
    float error = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        result = source;
        state.ResumeTiming();
        error = result.simplify(target, 1e30f);
        benchmark::DoNotOptimize(error);
    }
    report(state, result.indices.size() / 3, error, sphereDeviation(result.vertices, result.indices));
}

void BM_SimplifyMeshopt(benchmark::State& state) {
    const MeshData& source = denseSphere();
    const std::size_t target = source.indices.size() / 3 / static_cast<std::size_t>(state.range(0));
    std::vector<uint32_t> result(source.indices.size());
    std::size_t count = 0;
    float error = 0.0f;
    const float* positions = &source.vertices[0].position.x;
    for (auto _ : state) {
        count = meshopt_simplify(result.data(), source.indices.data(), source.indices.size(), positions,
                                 source.vertices.size(), sizeof(Vertex), target * 3, 1.0f, 0, &error);
        benchmark::DoNotOptimize(count);
    }
    result.resize(count);
    const float scale = meshopt_simplifyScale(positions, source.vertices.size(), sizeof(Vertex));
    report(state, count / 3, static_cast<double>(error) * scale, sphereDeviation(source.vertices, result));
}

BENCHMARK(BM_SimplifyVelko)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SimplifyMeshopt)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);

// --- Vertex cache ---

double missesPerTriangle(const std::vector<uint32_t>& indices) {
    std::vector<uint32_t> cache;
    std::size_t misses = 0;
    for (uint32_t v : indices) {
        auto it = std::find(cache.begin(), cache.end(), v);
        if (it == cache.end()) ++misses;
        else cache.erase(it);
        cache.insert(cache.begin(), v);
        if (cache.size() > 32) cache.pop_back();
    }
    return static_cast<double>(misses) / static_cast<double>(indices.size() / 3);
}

// A 256 x 256 grid (131,072 triangles) with its triangles shuffled.
const MeshData& shuffledGrid() {
    static const MeshData mesh = [] {
        MeshData m = makePlane(1, 1, 256, 256, {1, 1, 1});
        std::mt19937 rng(11);
        for (std::size_t t = m.indices.size() / 3 - 1; t > 0; --t) {
            std::size_t other = rng() % (t + 1);
            for (int k = 0; k < 3; ++k) std::swap(m.indices[t * 3 + k], m.indices[other * 3 + k]);
        }
        return m;
    }();
    return mesh;
}

void BM_VertexCacheVelko(benchmark::State& state) {
    MeshData m;
    for (auto _ : state) {
        state.PauseTiming();
        m = shuffledGrid();
        state.ResumeTiming();
        m.optimizeVertexCache();
    }
    state.counters["acmr"] = missesPerTriangle(m.indices);
}

void BM_VertexCacheMeshopt(benchmark::State& state) {
    const MeshData& source = shuffledGrid();
    std::vector<uint32_t> result(source.indices.size());
    for (auto _ : state) {
        meshopt_optimizeVertexCache(result.data(), source.indices.data(), source.indices.size(), source.vertices.size());
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["acmr"] = missesPerTriangle(result);
}

BENCHMARK(BM_VertexCacheVelko)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VertexCacheMeshopt)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
