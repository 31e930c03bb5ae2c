// Time to build the Atelier's assets: each texture recipe whole, as the asset build runs it;
// its texel work alone in one loop (the single-thread floor) and spread over the job pool,
// so one run shows what the pool gives. Then the uploads of the generated images, the meshes, and the whole build into a
// fresh registry (textures, meshes, models found under content/, the fox).
//
// Then velko-showcase's own figures at 1280x720 High: start-up to the first finished frame
// (renderer, asset build, world, one frame) and the frame time of each of the five shots
// (animation, scene update, render, waiting for the rasteriser), beside an empty scene's frame
// with the same settings as the floor. Run from the repository root, so that the sample
// models copied into content/showcase are found as the showcase finds them.

#include "apps/showcase/atelier.h"
#include "apps/showcase/atelier_meshes.h"
#include "apps/showcase/atelier_textures.h"
#include "bench/support/bench_window.h"

#include "engine/core/jobs.h"
#include "engine/core/log.h"
#include "engine/platform/gl.h"
#include "engine/render/renderer.h"
#include "engine/world/scene.h"
#include "engine/world/assets.h"

#include <benchmark/benchmark.h>

namespace {

using namespace velko;

Window* benchWindow() { return bench::headlessWindow("velko showcase bench"); }

// The texels of a size x size recipe encoded into one set's images, rows [begin, end).
template <typename Recipe>
void texelRows(TextureSet& set, Recipe recipe, int begin, int end) {
    for (int i = begin; i < end; ++i)
        for (int j = 0; j < set.color.size; ++j) {
            const SurfaceTexel s = recipe(i, j);
            uint8_t* t = set.color.texel(i, j);
            t[0] = encodeChannel(s.color.x);
            t[1] = encodeChannel(s.color.y);
            t[2] = encodeChannel(s.color.z);
            set.roughness.texel(i, j)[1] = encodeChannel(s.roughness);
            set.height.texel(i, j)[0] = encodeChannel(s.height);
        }
}

// The same texel work twice: in one loop (the single-thread floor), and rows spread over the
// job pool as the asset build spreads them.
template <typename Recipe>
void texels(benchmark::State& state, int size, Recipe recipe) {
    const bool pool = state.range(0) != 0;
    TextureSet set(size);
    for (auto _ : state) {
        if (pool) {
            Jobs::instance().parallelFor(static_cast<size_t>(size), 8, [&](size_t begin, size_t end) {
                texelRows(set, recipe, static_cast<int>(begin), static_cast<int>(end));
            });
        } else {
            texelRows(set, recipe, 0, size);
        }
        benchmark::DoNotOptimize(set.color.pixels.data());
    }
    state.counters["workers"] = pool ? static_cast<double>(Jobs::instance().workerCount()) : 0.0;
}

SurfaceTexel rugTexel(int i, int j) { return SurfaceTexel{rugColor(i, j), 0.95f, 0.0f}; }
SurfaceTexel emberSample(int i, int j) {
    Vec3 color, glow;
    emberTexel(i, j, color, glow);
    return SurfaceTexel{color, glow.x, glow.y};
}

BENCHMARK_CAPTURE(texels, oak, 1024, oakTexel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(texels, oakGrain, 1024, oakGrainTexel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(texels, plaster, 512, plasterTexel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(texels, stone, 512, stoneTexel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(texels, rug, 1024, rugTexel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(texels, embers, 256, emberSample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each recipe whole, as the asset build runs it (texels on the pool, normal map included).
void recipe(benchmark::State& state) {
    TextureImage a, b;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(generateOakSet().color.pixels.data()); break;
        case 1: benchmark::DoNotOptimize(generateOakGrainSet().color.pixels.data()); break;
        case 2: benchmark::DoNotOptimize(generatePlasterSet().color.pixels.data()); break;
        case 3: benchmark::DoNotOptimize(generateStoneSet().color.pixels.data()); break;
        case 4: generateRugImages(a, b); break;
        default: generateEmberImages(a, b); break;
        }
        benchmark::DoNotOptimize(a.pixels.data());
    }
    const char* names[] = {"Oak", "Oak Grain", "Plaster", "Stone", "Rug", "Embers"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(recipe)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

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

// --- velko-showcase at 1280x720 High ---

constexpr int kShotWidth = 1280, kShotHeight = 720;

void pointAt(Camera& camera, Environment& environment, const ShowcaseShot& shot) {
    camera.position = shot.position;
    camera.target = shot.target;
    camera.fovY = shot.fovDeg * 0.017453292f;
    camera.farPlane = 2000.0f;
    environment.dof = shot.focus > 0.0f;
    environment.focusDistance = shot.focus;
    environment.aperture = 2.0f;
}

void showcaseFrame(Renderer& renderer, Scene& scene, const Camera& camera, const Sun& sun, Environment& environment,
                   float& clock) {
    clock += 1.0f / 60.0f;
    scene.update(1.0f / 60.0f);
    updateAtelier(scene, clock);
    environment.time = clock;
    renderer.begin(camera, sun, environment);
    scene.submit(renderer, kNoEntity);
    renderer.end(1.0f / 60.0f);
    glFinish();
}

void startupToFirstFrame(benchmark::State& state) {
    if (benchWindow() == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    setLogLevel(LogLevel::Error);
    for (auto _ : state) {
        Assets assets;
        Scene scene;
        Renderer renderer;
        renderer.present = false;
        if (!renderer.init(kShotWidth, kShotHeight)) {
            state.SkipWithError("the renderer could not start");
            break;
        }
        Camera camera;
        Sun sun;
        Environment environment;
        buildAtelierAssets(assets, "content/showcase");
        buildAtelierWorld(scene, assets, sun, environment);
        pointAt(camera, environment, atelierShots()[0]);
        float clock = 0.0f;
        showcaseFrame(renderer, scene, camera, sun, environment, clock);
    }
    setLogLevel(LogLevel::Info);
}
BENCHMARK(startupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(2);

// The Atelier built once for every shot benchmark.
struct ShowcaseRig {
    Assets assets;
    Scene scene;
    Renderer renderer;
    Sun sun;
    Environment environment;
    bool ok = false;

    ShowcaseRig() {
        setLogLevel(LogLevel::Error);
        renderer.present = false;
        ok = renderer.init(kShotWidth, kShotHeight);
        buildAtelierAssets(assets, "content/showcase");
        buildAtelierWorld(scene, assets, sun, environment);
        setLogLevel(LogLevel::Info);
    }
};

ShowcaseRig* rig() {
    static std::unique_ptr<ShowcaseRig> r = benchWindow() != nullptr ? std::make_unique<ShowcaseRig>() : nullptr;
    return r && r->ok ? r.get() : nullptr;
}

void shotFrame(benchmark::State& state) {
    ShowcaseRig* r = rig();
    if (r == nullptr) {
        state.SkipWithError("no headless OpenGL context or renderer");
        return;
    }
    const ShowcaseShot& shot = atelierShots()[static_cast<size_t>(state.range(0))];
    Camera camera;
    pointAt(camera, r->environment, shot);
    r->renderer.resetHistory();
    float clock = 0.0f;
    // Warm-up: the GI probes' first capture, temporal histories, shadow caches.
    for (int i = 0; i < 12; ++i) showcaseFrame(r->renderer, r->scene, camera, r->sun, r->environment, clock);
    for (auto _ : state) showcaseFrame(r->renderer, r->scene, camera, r->sun, r->environment, clock);
    state.counters["drawCalls"] = static_cast<double>(r->renderer.stats.drawCalls);
    state.counters["triangles"] = static_cast<double>(r->renderer.stats.triangles);
    state.SetLabel(shot.name);
}
BENCHMARK(shotFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: the same renderer settings and environment, nothing in the scene.
void emptySceneFrame(benchmark::State& state) {
    ShowcaseRig* r = rig();
    if (r == nullptr) {
        state.SkipWithError("no headless OpenGL context or renderer");
        return;
    }
    Scene empty;
    Camera camera;
    pointAt(camera, r->environment, atelierShots()[0]);
    float clock = 0.0f;
    for (int i = 0; i < 12; ++i) showcaseFrame(r->renderer, empty, camera, r->sun, r->environment, clock);
    for (auto _ : state) showcaseFrame(r->renderer, empty, camera, r->sun, r->environment, clock);
}
BENCHMARK(emptySceneFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
