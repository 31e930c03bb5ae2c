// Per-frame scene update cost: 10k entities that spin and bob, and 10 smoke emitters held
// at 1k live particles each, separately and together, at a 1/60 s step. Also the whole
// filling of one emitter to the hard particle limit, as a level's `rate` and `max` allow.

#include "engine/world/scene.h"
#include "engine/world/components.h"
#include "engine/world/particles.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace velko {
namespace {

constexpr int kEntities = 10000;
constexpr int kEmitters = 10;
constexpr float kStep = 1.0f / 60.0f;

void addSpinBob(Scene& scene) {
    for (int i = 0; i < kEntities; ++i) {
        Transform t;
        t.position = {static_cast<float>(i % 100), 0.0f, static_cast<float>(i / 100)};
        const Entity e = scene.create("prop", t);
        scene.world.pool<Spin>().add(e, Spin{{0.0f, 1.0f, 0.2f}, 0.5f + 0.001f * static_cast<float>(i)});
        scene.world.pool<Bob>().add(e, Bob{0.15f, 1.3f, 0.05f});
    }
}

// Smoke with rate 300/s and life 4 s (mean), capped at 1000: warmed up 10 s, so each
// emitter holds its cap from the first measured frame on.
void addEmitters(Scene& scene) {
    for (int i = 0; i < kEmitters; ++i) {
        Transform t;
        t.position = {static_cast<float>(i) * 3.0f, 0.0f, 0.0f};
        ParticleEmitter em = ParticleEmitter::smoke();
        em.rate = 300.0f;
        em.life = 4.0f;
        em.maxParticles = 1000;
        em.warmup = 10.0f;
        em.seed = static_cast<uint32_t>(i + 1);
        scene.world.pool<ParticleEmitter>().add(scene.create("smoke", t), em);
    }
}

void run(benchmark::State& state, Scene& scene) {
    scene.update(kStep);  // first update: rest poses, warm-up
    for (auto _ : state) {
        scene.update(kStep);
        benchmark::ClobberMemory();
    }
}

void BM_SceneUpdateSpinBob(benchmark::State& state) {
    Scene scene;
    addSpinBob(scene);
    run(state, scene);
    state.counters["entities"] = kEntities;
}
BENCHMARK(BM_SceneUpdateSpinBob)->Unit(benchmark::kMicrosecond);

void BM_SceneUpdateParticles(benchmark::State& state) {
    Scene scene;
    addEmitters(scene);
    run(state, scene);
    int64_t live = 0;
    scene.world.each<ParticleEmitter>([&](Entity, ParticleEmitter& em) { live += static_cast<int64_t>(em.particles.size()); });
    state.counters["particles"] = static_cast<double>(live);
}
BENCHMARK(BM_SceneUpdateParticles)->Unit(benchmark::kMicrosecond);

void BM_SceneUpdateAll(benchmark::State& state) {
    Scene scene;
    addSpinBob(scene);
    addEmitters(scene);
    run(state, scene);
}
BENCHMARK(BM_SceneUpdateAll)->Unit(benchmark::kMicrosecond);

// One emitter from empty to the hard limit: 600 particles a second (ten an update) that
// live far longer than the run, 6554 updates. Counts the updates that moved the particle list.
void BM_FillEmitterToTheLimit(benchmark::State& state) {
    Scene scene;
    const Entity e = scene.create("smoke");
    int64_t moves = 0;
    for (auto _ : state) {
        ParticleEmitter em;
        em.rate = 600.0f;
        em.life = 1e6f;
        em.maxParticles = kParticleHardLimit;
        moves = 0;
        while (em.particles.size() < static_cast<size_t>(kParticleHardLimit)) {
            const size_t capacity = em.particles.capacity();
            updateEmitter(scene, e, em, kStep);
            moves += em.particles.capacity() != capacity ? 1 : 0;
        }
        benchmark::DoNotOptimize(em.particles.data());
    }
    state.counters["list_moves"] = static_cast<double>(moves);
}
BENCHMARK(BM_FillEmitterToTheLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velko
