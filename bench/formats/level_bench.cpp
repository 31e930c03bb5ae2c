// Level text costs at editor scale: the editor serializes the whole level for every undo
// snapshot and baseline, and parses it back on undo and after Play.
//
// The scene: N entities, each with a transform and a mesh renderer (one of 64 registry
// meshes, so name lookups scan a realistic registry), every 8th with a light, every 32nd
// with a particle emitter, and every other entity parented to an earlier one. Registry
// meshes are never uploaded: no GL context is needed.

#include "engine/formats/level.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace velko {
namespace {

constexpr int kMeshes = 64;

void fillAssets(Assets& assets) {
    for (int i = 0; i < kMeshes; ++i) {
        auto e = std::make_unique<MeshAsset>();
        e->name = "Island/Mesh " + std::to_string(i);
        e->source = "Bench";
        e->mesh = std::make_unique<Mesh>();
        assets.meshes.push_back(std::move(e));
    }
}

void fillScene(Scene& scene, const Assets& assets, int n) {
    std::vector<Entity> made;
    made.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Transform t;
        t.position = Vec3{float(i) * 0.37f, float(i % 17) * 0.11f, -float(i) * 0.23f};
        t.rotation = Quat{0.0f, 0.38268343f, 0.0f, 0.92387953f};
        if (i % 2 == 1) t.parent = made[static_cast<size_t>(i / 2)];
        const Entity e = scene.create("Prop " + std::to_string(i), t);
        made.push_back(e);
        MeshRenderer mr;
        mr.mesh = assets.meshes[static_cast<size_t>(i % kMeshes)]->mesh.get();
        mr.material.baseColor = Vec3{0.8f, 0.7f, 0.6f};
        scene.world.pool<MeshRenderer>().add(e, mr);
        if (i % 8 == 0) {
            Light l;
            l.color = Vec3{1.0f, 0.8f, 0.5f};
            scene.world.pool<Light>().add(e, l);
        }
        if (i % 32 == 0) scene.world.pool<ParticleEmitter>().add(e, ParticleEmitter{});
    }
}

void BM_SerializeLevel(benchmark::State& state) {
    Assets assets;
    fillAssets(assets);
    Scene scene;
    fillScene(scene, assets, static_cast<int>(state.range(0)));
    const Sun sun;
    const Environment env;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = serializeLevel(scene, assets, sun, env);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SerializeLevel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ParseLevel(benchmark::State& state) {
    Assets assets;
    fillAssets(assets);
    Scene source;
    fillScene(source, assets, static_cast<int>(state.range(0)));
    const std::string text = serializeLevel(source, assets, Sun{}, Environment{});
    Scene scene;
    Sun sun;
    Environment env;
    for (auto _ : state) {
        std::string err;
        if (!parseLevel(scene, assets, text, sun, env, &err)) state.SkipWithError(err.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseLevel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velko
