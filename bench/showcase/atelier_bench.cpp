// Time to build the Atelier's assets. Each texture recipe runs twice: as the asset build runs
// it (rows spread over the job pool, normal map included) and as a single-thread floor (the
// same texel recipe in one loop, without the normal map), so one run shows what the pool
// gives. Then the uploads of the generated images, the meshes, and the whole build into a
// fresh registry (textures, meshes, models found under content/, the fox).

#include "apps/showcase/atelier.h"
#include "apps/showcase/atelier_meshes.h"
#include "apps/showcase/atelier_textures.h"
#include "bench/support/bench_window.h"

#include "engine/core/jobs.h"
#include "engine/core/log.h"
#include "engine/world/assets.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velko;

Window* benchWindow() { return bench::headlessWindow("velko showcase bench"); }

// The single-thread floor: every texel of a size x size recipe, encoded into one image.
template <typename Recipe>
void serialTexels(benchmark::State& state, int size, Recipe recipe) {
    TextureSet set(size);
    for (auto _ : state) {
        for (int i = 0; i < size; ++i)
            for (int j = 0; j < size; ++j) {
                const SurfaceTexel s = recipe(i, j);
                uint8_t* t = set.color.texel(i, j);
                t[0] = encodeChannel(s.color.x);
                t[1] = encodeChannel(s.color.y);
                t[2] = encodeChannel(s.color.z);
                set.roughness.texel(i, j)[1] = encodeChannel(s.roughness);
                set.height.texel(i, j)[0] = encodeChannel(s.height);
            }
        benchmark::DoNotOptimize(set.color.pixels.data());
    }
    state.counters["workers"] = static_cast<double>(Jobs::instance().workerCount());
}

void oakPool(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(generateOakSet().color.pixels.data());
}
void oakSerial(benchmark::State& state) { serialTexels(state, 1024, oakTexel); }
void oakGrainPool(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(generateOakGrainSet().color.pixels.data());
}
void oakGrainSerial(benchmark::State& state) { serialTexels(state, 1024, oakGrainTexel); }
void plasterPool(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(generatePlasterSet().color.pixels.data());
}
void plasterSerial(benchmark::State& state) { serialTexels(state, 512, plasterTexel); }
void stonePool(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(generateStoneSet().color.pixels.data());
}
void stoneSerial(benchmark::State& state) { serialTexels(state, 512, stoneTexel); }
void rugPool(benchmark::State& state) {
    TextureImage color, roughness;
    for (auto _ : state) {
        generateRugImages(color, roughness);
        benchmark::DoNotOptimize(color.pixels.data());
    }
}
void rugSerial(benchmark::State& state) {
    serialTexels(state, 1024, [](int i, int j) { return SurfaceTexel{rugColor(i, j), 0.95f, 0.0f}; });
}
void embersPool(benchmark::State& state) {
    TextureImage color, glow;
    for (auto _ : state) {
        generateEmberImages(color, glow);
        benchmark::DoNotOptimize(glow.pixels.data());
    }
}
void embersSerial(benchmark::State& state) {
    serialTexels(state, 256, [](int i, int j) {
        Vec3 color, glow;
        emberTexel(i, j, color, glow);
        return SurfaceTexel{color, glow.x, glow.y};
    });
}
BENCHMARK(oakPool)->Unit(benchmark::kMillisecond);
BENCHMARK(oakSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(oakGrainPool)->Unit(benchmark::kMillisecond);
BENCHMARK(oakGrainSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(plasterPool)->Unit(benchmark::kMillisecond);
BENCHMARK(plasterSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(stonePool)->Unit(benchmark::kMillisecond);
BENCHMARK(stoneSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(rugPool)->Unit(benchmark::kMillisecond);
BENCHMARK(rugSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(embersPool)->Unit(benchmark::kMillisecond);
BENCHMARK(embersSerial)->Unit(benchmark::kMillisecond);

// Uploads only: the four images of one 1024 set (mipmaps built by the driver).
void uploadOakSet(benchmark::State& state) {
    if (benchWindow() == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    const TextureSet set = generateOakSet();
    Assets assets;
    for (auto _ : state) registerTextureSet(assets, "Oak", set);
}
BENCHMARK(uploadOakSet)->Unit(benchmark::kMillisecond);

void meshesCpu(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(makeAtelierMeshes().data());
}
BENCHMARK(meshesCpu)->Unit(benchmark::kMillisecond);

// The whole build into a fresh registry, as velko-showcase starts.
void wholeAssetBuild(benchmark::State& state) {
    if (benchWindow() == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    setLogLevel(LogLevel::Error);  // the missing-model warnings, once per iteration
    for (auto _ : state) {
        Assets assets;
        buildAtelierAssets(assets, "content/showcase");
        benchmark::DoNotOptimize(assets.meshes.data());
    }
    setLogLevel(LogLevel::Info);
}
BENCHMARK(wholeAssetBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
