// Simplifier and vertex-cache optimiser against meshoptimizer's, on three 1M-triangle meshes:
// a UV sphere, an irregular scanned-like rock and a noise terrain with an open border.
//
// Both simplifiers get the same mesh and the same triangle target (1/2, 1/8, 1/64) with no
// practical error limit. Counters, side by side per run:
//   tris     triangles in the result
//   err      the common yardstick: the largest distance from a vertex of the original mesh to
//            the simplified surface (measured here, the same way for both)
//   own_err  the simplifier's own error figure (ours: absolute distance; meshoptimizer's
//            relative error times its scale, also absolute)
// Vertex cache: acmr = misses per triangle in a 32-entry most-recent-first cache.
//
// The machine is shared: compare CPU times, pin to one core and take medians, e.g.
//   taskset -c 3 velko_gpu_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "engine/gpu/mesh_data.h"
#include "engine/gpu/shapes.h"
#include "engine/gpu/simplify.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace velko;

// --- Meshes ---

// 1024 x 512 UV sphere: 1,046,528 triangles.
MeshData buildSphere() { return makeSphere(1.0f, 1024, 512, {1, 1, 1}); }

uint32_t hashPosition(const Vec3& p) {
    uint32_t h = (std::bit_cast<uint32_t>(p.x) * 73856093u) ^ (std::bit_cast<uint32_t>(p.y) * 19349663u) ^
                 (std::bit_cast<uint32_t>(p.z) * 83492791u);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    return h;
}

// The sphere pushed in and out by noise and every point jittered along the surface by up to
// a third of the grid spacing: irregular triangles of uneven size, like a scanned stone.
// Displacements depend on the position only, so the UV seam stays closed.
MeshData buildRock() {
    MeshData m = buildSphere();
    for (Vertex& v : m.vertices) {
        const Vec3 p = v.position;
        const uint32_t h = hashPosition(p);
        const float jx = static_cast<float>(h & 0x3FF) / 1023.0f - 0.5f;
        const float jy = static_cast<float>((h >> 10) & 0x3FF) / 1023.0f - 0.5f;
        const float jz = static_cast<float>((h >> 20) & 0x3FF) / 1023.0f - 0.5f;
        const float bumps = fbm(p.x * 3.0f + 7.0f, p.y * 3.0f + p.z * 1.7f, 6, 3) - 0.5f;
        const float ridges = fbm(p.z * 9.0f - 2.0f, p.y * 9.0f + p.x * 2.3f, 4, 9) - 0.5f;
        const Vec3 q = p * (1.0f + 0.6f * bumps + 0.08f * ridges) + Vec3{jx, jy, jz} * 0.004f;
        v.position = (p.x == 0.0f && p.z == 0.0f) ? p * (1.0f + 0.6f * bumps) : q;  // poles stay single
    }
    m.recomputeNormals();
    return m;
}

// 724 x 724 cells of fractal hills, 100 units across: 1,048,352 triangles.
MeshData buildTerrain() {
    return makeTerrain(
        100.0f, 724, [](float x, float z) { return 14.0f * fbm(x * 0.02f, z * 0.02f, 7, 5); },
        [](float, float, float, float) { return Vec3{1, 1, 1}; });
}

const MeshData& benchMesh(int64_t which) {
    static const std::array<MeshData, 3> meshes = {buildSphere(), buildRock(), buildTerrain()};
    return meshes[static_cast<std::size_t>(which)];
}

const char* const kMeshNames[3] = {"sphere", "rock", "terrain"};

// --- Error yardstick ---

// Largest distance from any of `points` to the triangles (positions[indices]). Triangles go
// into a sparse uniform grid; each point searches shells of cells outwards until no nearer
// triangle can remain.
class SurfaceDistance {
public:
    SurfaceDistance(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices)
        : mPos(positions), mIdx(indices) {
        const std::size_t tris = indices.size() / 3;
        double edge = 0.0;
        for (std::size_t t = 0; t < tris; ++t)
            edge += length(mPos[mIdx[t * 3 + 1]] - mPos[mIdx[t * 3]]);
        mCell = static_cast<float>(tris ? 1.5 * edge / static_cast<double>(tris) : 1.0);
        if (!(mCell > 1e-6f)) mCell = 1e-6f;
        std::vector<std::pair<uint64_t, uint32_t>> entries;
        for (std::size_t t = 0; t < tris; ++t) {
            Vec3 lo = mPos[mIdx[t * 3]], hi = lo;
            for (int k = 1; k < 3; ++k) {
                lo = min(lo, mPos[mIdx[t * 3 + k]]);
                hi = max(hi, mPos[mIdx[t * 3 + k]]);
            }
            const std::array<int, 3> a = cellOf(lo), b = cellOf(hi);
            for (int x = a[0]; x <= b[0]; ++x)
                for (int y = a[1]; y <= b[1]; ++y)
                    for (int z = a[2]; z <= b[2]; ++z) entries.push_back({key(x, y, z), static_cast<uint32_t>(t)});
        }
        std::sort(entries.begin(), entries.end());
        mTris.resize(entries.size());
        std::size_t slots = 16;
        while (slots < entries.size() * 2) slots *= 2;
        mSlots.assign(slots, Slot{});
        for (std::size_t i = 0; i < entries.size(); ++i) {
            mTris[i] = entries[i].second;
            if (i == 0 || entries[i].first != entries[i - 1].first) {
                Slot& s = find(entries[i].first);
                s.key = entries[i].first;
                s.begin = static_cast<uint32_t>(i);
                s.used = true;
            }
            find(entries[i].first).end = static_cast<uint32_t>(i + 1);
        }
    }

    double farthest(const std::vector<Vec3>& points) const {
        double worst = 0.0;
        for (const Vec3& p : points) worst = std::max(worst, nearest(p));
        return worst;
    }

private:
    struct Slot {
        uint64_t key = 0;
        uint32_t begin = 0, end = 0;
        bool used = false;
    };

    std::array<int, 3> cellOf(const Vec3& p) const {
        return {static_cast<int>(std::floor(p.x / mCell)), static_cast<int>(std::floor(p.y / mCell)),
                static_cast<int>(std::floor(p.z / mCell))};
    }
    static uint64_t key(int x, int y, int z) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(x) & 0x1FFFFF) << 42) |
               (static_cast<uint64_t>(static_cast<uint32_t>(y) & 0x1FFFFF) << 21) |
               (static_cast<uint64_t>(static_cast<uint32_t>(z) & 0x1FFFFF));
    }
    Slot& find(uint64_t k) { return const_cast<Slot&>(std::as_const(*this).find(k)); }
    const Slot& find(uint64_t k) const {
        const std::size_t mask = mSlots.size() - 1;
        std::size_t i = static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (mSlots[i].used && mSlots[i].key != k) i = (i + 1) & mask;
        return mSlots[i];
    }

    double nearest(const Vec3& p) const {
        const std::array<int, 3> c = cellOf(p);
        double best = 1e30;
        for (int s = 0; s < 4096; ++s) {
            for (int x = c[0] - s; x <= c[0] + s; ++x)
                for (int y = c[1] - s; y <= c[1] + s; ++y)
                    for (int z = c[2] - s; z <= c[2] + s; ++z) {
                        if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != s) continue;
                        const Slot& slot = find(key(x, y, z));
                        if (!slot.used) continue;
                        for (uint32_t i = slot.begin; i < slot.end; ++i) {
                            const uint32_t* t = &mIdx[mTris[i] * 3];
                            best = std::min(best, pointTriangleDistance(p, mPos[t[0]], mPos[t[1]], mPos[t[2]]));
                        }
                    }
            // Cells of the next shell lie at least s cells away.
            if (best <= static_cast<double>(s) * mCell) break;
        }
        return best;
    }

    const std::vector<Vec3>& mPos;
    const std::vector<uint32_t>& mIdx;
    float mCell = 1.0f;
    std::vector<uint32_t> mTris;  // triangle numbers grouped by cell
    std::vector<Slot> mSlots;     // cell key -> range of mTris
};

std::vector<Vec3> positionsOf(const std::vector<Vertex>& vertices) {
    std::vector<Vec3> p(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) p[i] = vertices[i].position;
    return p;
}

void report(benchmark::State& state, std::size_t triangles, double ownError, double yardstick) {
    state.SetLabel(kMeshNames[state.range(0)]);
    state.counters["tris"] = static_cast<double>(triangles);
    state.counters["own_err"] = ownError;
    state.counters["err"] = yardstick;
}

// --- Simplifier ---

void BM_SimplifyVelko(benchmark::State& state) {
    const MeshData& source = benchMesh(state.range(0));
    const std::size_t target = source.indices.size() / 3 / static_cast<std::size_t>(state.range(1));
    MeshData result;
    float error = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        result = source;
        state.ResumeTiming();
        error = result.simplify(target, 1e30f);
        benchmark::DoNotOptimize(error);
    }
    const std::vector<Vec3> original = positionsOf(source.vertices);
    const std::vector<Vec3> kept = positionsOf(result.vertices);
    report(state, result.indices.size() / 3, error, SurfaceDistance(kept, result.indices).farthest(original));
}

void BM_SimplifyMeshopt(benchmark::State& state) {
    const MeshData& source = benchMesh(state.range(0));
    const std::size_t target = source.indices.size() / 3 / static_cast<std::size_t>(state.range(1));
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
    const std::vector<Vec3> original = positionsOf(source.vertices);
    report(state, count / 3, static_cast<double>(error) * scale, SurfaceDistance(original, result).farthest(original));
}

void simplifyArgs(benchmark::internal::Benchmark* b) {
    for (int64_t mesh = 0; mesh < 3; ++mesh)
        for (int64_t ratio : {2, 8, 64}) b->Args({mesh, ratio});
    b->ArgNames({"mesh", "ratio"})->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_SimplifyVelko)->Apply(simplifyArgs);
BENCHMARK(BM_SimplifyMeshopt)->Apply(simplifyArgs);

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

// The three meshes with their triangles shuffled (seeded), so the optimiser starts from no
// locality at all.
const MeshData& shuffledMesh(int64_t which) {
    static const std::array<MeshData, 3> meshes = [] {
        std::array<MeshData, 3> out;
        for (std::size_t i = 0; i < 3; ++i) {
            MeshData m = benchMesh(static_cast<int64_t>(i));
            std::mt19937 rng(11);
            for (std::size_t t = m.indices.size() / 3 - 1; t > 0; --t) {
                std::size_t other = rng() % (t + 1);
                for (int k = 0; k < 3; ++k) std::swap(m.indices[t * 3 + k], m.indices[other * 3 + k]);
            }
            out[i] = std::move(m);
        }
        return out;
    }();
    return meshes[static_cast<std::size_t>(which)];
}

void BM_VertexCacheVelko(benchmark::State& state) {
    MeshData m;
    for (auto _ : state) {
        state.PauseTiming();
        m = shuffledMesh(state.range(0));
        state.ResumeTiming();
        m.optimizeVertexCache();
    }
    state.SetLabel(kMeshNames[state.range(0)]);
    state.counters["acmr"] = missesPerTriangle(m.indices);
}

void BM_VertexCacheMeshopt(benchmark::State& state) {
    const MeshData& source = shuffledMesh(state.range(0));
    std::vector<uint32_t> result(source.indices.size());
    for (auto _ : state) {
        meshopt_optimizeVertexCache(result.data(), source.indices.data(), source.indices.size(), source.vertices.size());
        benchmark::DoNotOptimize(result.data());
    }
    state.SetLabel(kMeshNames[state.range(0)]);
    state.counters["acmr"] = missesPerTriangle(result);
}

BENCHMARK(BM_VertexCacheVelko)->DenseRange(0, 2)->ArgName("mesh")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VertexCacheMeshopt)->DenseRange(0, 2)->ArgName("mesh")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
