// Time to build the starter island: its meshes on the CPU, its six sounds, the whole asset
// install into a fresh registry (meshes uploaded with their levels of detail, sounds
// synthesized), a re-install (meshes only) and the level itself.

#include "engine/content/starter.h"
#include "engine/content/synth.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "engine/platform/gl.h"
#include "engine/platform/window.h"
#include "bench/support/bench_window.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

velko::Window* benchWindow() {
    return velko::bench::headlessWindow("velko content bench");
}

void starterMeshes(benchmark::State& state) {
    size_t vertices = 0;
    for (auto _ : state) {
        std::vector<velko::StarterMesh> meshes = velko::makeStarterMeshes();
        vertices = 0;
        for (const auto& m : meshes) vertices += m.data.vertices.size();
        benchmark::DoNotOptimize(meshes.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(starterMeshes)->Unit(benchmark::kMillisecond);

void starterSounds(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(velko::synth::ocean(12.0f, 1).samples.data());
        benchmark::DoNotOptimize(velko::synth::wind(10.0f, 2).samples.data());
        benchmark::DoNotOptimize(velko::synth::birds(14.0f, 3).samples.data());
        benchmark::DoNotOptimize(velko::synth::windmillCreak(6.0f, 4).samples.data());
        benchmark::DoNotOptimize(velko::synth::impact(5).samples.data());
        benchmark::DoNotOptimize(velko::synth::footstep(6).samples.data());
    }
}
BENCHMARK(starterSounds)->Unit(benchmark::kMillisecond);

// First install into an empty registry, as a program does at start-up.
void installStarterAssets(benchmark::State& state) {
    if (benchWindow() == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    for (auto _ : state) {
        auto assets = std::make_unique<velko::Assets>();
        velko::installStarterAssets(*assets);
        glFinish();
        state.PauseTiming();  // freeing the registry is not part of the build
        assets.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(installStarterAssets)->Unit(benchmark::kMillisecond)->Iterations(3);

// "Rebuild Starter Island": meshes re-uploaded in place, sounds kept.
void reinstallStarterAssets(benchmark::State& state) {
    if (benchWindow() == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    velko::Assets assets;
    velko::installStarterAssets(assets);
    for (auto _ : state) {
        velko::installStarterAssets(assets);
        glFinish();
    }
}
BENCHMARK(reinstallStarterAssets)->Unit(benchmark::kMillisecond)->Iterations(3);

void buildStarterLevel(benchmark::State& state) {
    if (benchWindow() == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    velko::Assets assets;
    velko::installStarterAssets(assets);
    velko::Scene scene;
    velko::Sun sun;
    velko::Environment environment;
    for (auto _ : state) {
        velko::buildStarterLevel(scene, assets, sun, environment, false);
        benchmark::DoNotOptimize(scene.world.liveCount);
    }
}
BENCHMARK(buildStarterLevel)->Unit(benchmark::kMicrosecond);

}  // namespace
