// Entity world and scene costs at level scale: creating, destroying and iterating a
// million entities with two components, and picking against thousands of meshes.

#include "engine/world/scene.h"
#include "engine/world/world.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shapes.h"
#include "engine/platform/window.h"
#include "bench/support/bench_window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace velko {
namespace {

constexpr int kMillion = 1000000;

void fillWorld(World& w, int n) {
    World::Pool<Transform>& transforms = w.pool<Transform>();
    World::Pool<Light>& lights = w.pool<Light>();
    for (int i = 0; i < n; ++i) {
        const Entity e = w.createSlot();
        Transform t;
        t.position = {static_cast<float>(i), 0.0f, 0.0f};
        transforms.add(e, t);
        lights.add(e, Light{});
    }
}

// createSlot plus two pool adds per entity. "cold" starts from a new World, so the
// figure includes the first touch of ~100 MB of fresh pages (very slow on some VMs);
// "warm" refills a World whose entities were all released, so slots and capacity are
// reused and only the engine's own work is timed.
void BM_WorldCreate(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    World reused;
    if (warm) {
        fillWorld(reused, kMillion);
        for (int i = 0; i < kMillion; ++i) reused.releaseSlot(makeEntity(static_cast<uint32_t>(i), 0));
    }
    for (auto _ : state) {
        if (warm) {
            fillWorld(reused, kMillion);
            benchmark::DoNotOptimize(reused.liveCount);
            state.PauseTiming();
            for (Entity e : std::vector<Entity>(reused.pool<Transform>().ids)) reused.releaseSlot(e);
            state.ResumeTiming();
        } else {
            World w;
            fillWorld(w, kMillion);
            benchmark::DoNotOptimize(w.liveCount);
            state.PauseTiming();
            w = World();  // tear-down is not what is measured
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
    state.SetLabel(warm ? "warm" : "cold");
}
BENCHMARK(BM_WorldCreate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// releaseSlot strips both components (swap-remove) and frees the index.
void BM_WorldDestroy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        World w;
        fillWorld(w, n);
        state.ResumeTiming();
        // Front to back, so every removal moves the last component into the hole.
        for (int i = 0; i < n; ++i) w.releaseSlot(makeEntity(static_cast<uint32_t>(i), 0));
        benchmark::DoNotOptimize(w.liveCount);
        state.PauseTiming();
        w = World();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WorldDestroy)->Arg(kMillion)->Unit(benchmark::kMillisecond);

// Dense walk of one pool, and the usual join: walk one pool, look the other up by id.
void BM_WorldIterate(benchmark::State& state) {
    World w;
    fillWorld(w, kMillion);
    const bool join = state.range(0) != 0;
    for (auto _ : state) {
        float sum = 0.0f;
        if (join) {
            w.each<Transform>([&](Entity e, Transform& t) {
                if (const Light* l = w.get<Light>(e)) sum += t.position.x * l->intensity;
            });
        } else {
            w.each<Transform>([&](Entity, Transform& t) { sum += t.position.x; });
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
    state.SetLabel(join ? "Transform + get<Light>" : "Transform only");
}
BENCHMARK(BM_WorldIterate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The join after the joined pool has been shuffled: walk Transform in dense order and look
// each entity's Light up, the Light pool filled in a random order, so every lookup lands
// somewhere else in memory. Side by side with a minimal sparse set (slot -> dense position,
// no stale-id check, grown the same way as a pool) filled in the same order, and with a
// plain gather through a precomputed list of positions, the floor of any lookup.
struct MinimalSparseSet {
    std::vector<uint32_t> sparse;  // slot index -> dense position + 1
    std::vector<Light> dense;
    void add(Entity e, const Light& l) {
        const uint32_t i = entityIndex(e);
        if (i >= sparse.size()) sparse.resize(static_cast<size_t>(i) + 1, 0);
        dense.push_back(l);
        sparse[i] = static_cast<uint32_t>(dense.size());
    }
    const Light* get(Entity e) const {
        const uint32_t i = entityIndex(e);
        const uint32_t d = i < sparse.size() ? sparse[i] : 0;
        return d != 0 ? &dense[d - 1] : nullptr;
    }
};

struct ShuffledJoin {
    World w;
    MinimalSparseSet minimal;
    std::vector<uint32_t> gather;  // per Transform position: its Light's position

    ShuffledJoin() {
        World::Pool<Transform>& transforms = w.pool<Transform>();
        std::vector<Entity> order;
        for (int i = 0; i < kMillion; ++i) {
            const Entity e = w.createSlot();
            Transform t;
            t.position = {static_cast<float>(i), 0.0f, 0.0f};
            transforms.add(e, t);
            order.push_back(e);
        }
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        World::Pool<Light>& lights = w.pool<Light>();
        for (const Entity e : order) {
            Light l;
            l.intensity = static_cast<float>(entityIndex(e) % 7);
            lights.add(e, l);
            minimal.add(e, l);
        }
        for (const Entity e : transforms.ids) gather.push_back(minimal.sparse[entityIndex(e)] - 1);
    }
};

ShuffledJoin& shuffledJoin() {
    static ShuffledJoin j;
    return j;
}

void BM_WorldJoinShuffled(benchmark::State& state) {
    ShuffledJoin& j = shuffledJoin();
    const World::Pool<Transform>& transforms = *j.w.findPool<Transform>();
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        float sum = 0.0f;
        switch (kind) {
        case 0: {  // the engine's join: one pool lookup, then Pool::get per entity
            const World::Pool<Light>& lights = *j.w.findPool<Light>();
            for (size_t k = 0; k < transforms.size(); ++k)
                if (const Light* l = lights.get(transforms.ids[k])) sum += transforms.components[k].position.x * l->intensity;
            break;
        }
        case 1:  // World::get per entity, the pool looked up each time
            j.w.each<Transform>([&](Entity e, const Transform& t) {
                if (const Light* l = j.w.get<Light>(e)) sum += t.position.x * l->intensity;
            });
            break;
        case 2:  // minimal sparse set
            for (size_t k = 0; k < transforms.size(); ++k)
                if (const Light* l = j.minimal.get(transforms.ids[k])) sum += transforms.components[k].position.x * l->intensity;
            break;
        default:  // plain gather
            for (size_t k = 0; k < transforms.size(); ++k)
                sum += transforms.components[k].position.x * j.minimal.dense[j.gather[k]].intensity;
            break;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
    const char* const labels[] = {"pool get", "World::get", "minimal sparse set", "plain gather"};
    state.SetLabel(labels[kind]);
}
BENCHMARK(BM_WorldJoinShuffled)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Scene::create adds the two components every entity has: Name and Transform. Cold and
// warm as for BM_WorldCreate.
void BM_SceneCreate(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    Scene reused;
    auto releaseAll = [&reused] {
        for (Entity e : std::vector<Entity>(reused.world.pool<Transform>().ids)) reused.world.releaseSlot(e);
    };
    if (warm) {
        for (int i = 0; i < kMillion; ++i) reused.create("Rock");
        releaseAll();
    }
    for (auto _ : state) {
        if (warm) {
            for (int i = 0; i < kMillion; ++i) reused.create("Rock");
            benchmark::DoNotOptimize(reused.world.liveCount);
            state.PauseTiming();
            releaseAll();
            state.ResumeTiming();
        } else {
            Scene s;
            for (int i = 0; i < kMillion; ++i) s.create("Rock");
            benchmark::DoNotOptimize(s.world.liveCount);
            state.PauseTiming();
            s = Scene();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
    state.SetLabel(warm ? "warm" : "cold");
}
BENCHMARK(BM_SceneCreate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Scene::destroy looks for children by scanning the Transform pool, so destroying every
// root of an n-entity scene costs n^2 / 2 compares: this shows where that starts to hurt.
void BM_SceneDestroyAll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Scene s;
        std::vector<Entity> ids;
        ids.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) ids.push_back(s.create("Rock"));
        state.ResumeTiming();
        for (Entity e : ids) s.destroy(e);
        benchmark::DoNotOptimize(s.world.liveCount);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SceneDestroyAll)->RangeMultiplier(4)->Range(1024, 16384)->Unit(benchmark::kMillisecond);

// --- Picking ---

// The headless window that owns the GL context for the uploaded meshes; made once.
Window* benchWindow() {
    setenv("LP_NUM_THREADS", "2", 0);
    return bench::headlessWindow("world bench");
}

// 10,000 entities on a 100 x 100 grid sharing four uploaded meshes; rays are cast down
// onto random grid cells (a hit) or level across the whole grid (every bounds tested,
// the nearest row hit).
void BM_ScenePick(benchmark::State& state) {
    if (benchWindow() == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    Mesh meshes[4];
    meshes[0].upload(makeBox({1, 1, 1}, {1, 1, 1}), false);
    meshes[1].upload(makeSphere(0.5f, 24, 16, {1, 1, 1}), false);
    meshes[2].upload(makeCylinder(0.5f, 0.3f, 1.0f, 24, {1, 1, 1}), false);
    meshes[3].upload(makeIcosphere(0.5f, 2, {1, 1, 1}), false);

    Scene scene;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> angle(0.0f, 6.283185f);
    for (int z = 0; z < 100; ++z) {
        for (int x = 0; x < 100; ++x) {
            Transform t;
            t.position = {x * 3.0f, 0.0f, z * 3.0f};
            t.rotation = Quat::fromAxisAngle({0, 1, 0}, angle(rng));
            const Entity e = scene.create("prop", t);
            MeshRenderer r;
            r.mesh = &meshes[(x + z) % 4];
            scene.world.pool<MeshRenderer>().add(e, r);
        }
    }

    const bool down = state.range(0) == 0;
    std::uniform_int_distribution<int> cell(0, 99);
    std::vector<std::pair<Vec3, Vec3>> rays;
    for (int i = 0; i < 256; ++i) {
        if (down) {
            rays.push_back({{cell(rng) * 3.0f + 0.1f, 20.0f, cell(rng) * 3.0f - 0.05f}, {0, -1, 0}});
        } else {
            rays.push_back({{-10.0f, 0.1f, cell(rng) * 3.0f + 0.05f}, {1, 0, 0}});
        }
    }
    size_t hits = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto& ray = rays[i++ & 255];
        const PickHit hit = scene.pick(ray.first, ray.second, false);
        hits += hit.entity != kNoEntity ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    state.SetLabel(down ? "10k entities, ray down onto a cell" : "10k entities, ray along a row");
}
BENCHMARK(BM_ScenePick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velko
