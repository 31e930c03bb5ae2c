// What glTF's newer features cost, in one run: the import time and frame time of a morphed
// model (MorphStressTest) and a skinned one (CesiumMan), and of Draco files against their
// plain variants (Duck, CesiumMilkTruck, CesiumMan), each as a ratio.
//
// An iteration imports the model(s) into a fresh registry (the registry's destruction is not
// timed; for the Draco pairs also the geometry alone, five times: document, buffers, decoders,
// primitives converted, no images and no upload) and renders frames at 640 x 360 (default
// quality, no TAA jitter), the camera framing the model as posed at its first frame:
//   played   the scene updated a 60th of a second each frame (skins, morph weights moving),
//   moved    the same model never updated (no joints, no morph weights moving, so no blend
//            after the first frame) but turned a little each frame, so that the passes that
//            keep what did not move (the shadows) redraw it as for the played one,
//   empty    the same frame with nothing in the scene (the renderer's floor).
// Counters are medians in milliseconds; "played/moved" is what playing the animation adds to
// a frame, "draco/plain" what the compressed file costs against the plain one.
//
// Needs a headless OpenGL context (Mesa's llvmpipe here).

#include "bench/support/bench_clock.h"
#include "bench/support/bench_window.h"

#include "engine/formats/gltf.h"
#include "engine/formats/gltf_internal.h"
#include "engine/gpu/mesh_data.h"
#include "engine/render/renderer.h"
#include "engine/world/assets.h"
#include "engine/world/model.h"
#include "engine/world/scene.h"
#include "engine/platform/gl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace gltf_features_bench {

using velko::bench::median;
using velko::bench::msSince;

constexpr int kWidth = 640, kHeight = 360;
constexpr int kFrames = 6;  // timed frames per scene and iteration (after two untimed)
constexpr float kStep = 1.0f / 60.0f;

const std::string kSamples = std::string(VELKO_SOURCE_DIR) + "/../shared/testdata/gltf-samples/";
const std::string kModels = std::string(VELKO_SOURCE_DIR) + "/../shared/content/models/";

// Milliseconds of one import into `assets`; the model through `out` (nullptr on failure).
double timedImport(const std::string& path, velko::Assets& assets, velko::Model*& out) {
    const auto t = std::chrono::steady_clock::now();
    out = velko::importGltf(path, assets);
    return msSince(t);
}

// Milliseconds of the file's geometry read alone (document, buffers, the decoders, every
// primitive converted to a MeshData; no images, no upload): what compression changes. -1 when
// any of it fails.
double timedRead(const std::string& path) {
    const auto t = std::chrono::steady_clock::now();
    velko::gltf::Document doc;
    std::vector<std::string> warnings;
    if (velko::gltf::parseFile(path, doc) != velko::gltf::Result::Success ||
        velko::gltf::loadBuffers(doc, path, &warnings) != velko::gltf::Result::Success)
        return -1.0;
    velko::gltf::decodeMeshoptViews(doc, uint64_t(1) << 30, warnings);
    velko::gltf::decodeDracoPrimitives(doc, uint64_t(1) << 30, warnings);
    for (const velko::gltf::Mesh& mesh : doc.meshes)
        for (const velko::gltf::Primitive& prim : mesh.primitives) {
            velko::MeshData md;
            if (!velko::gltf::buildMeshData(doc, prim, md)) return -1.0;  // every primitive of these files builds
            benchmark::DoNotOptimize(md.vertices.data());
        }
    return msSince(t);
}

enum class Frames { Played, Moved };

// The median frame time of `model` placed alone (nullptr: an empty scene), played or moved.
double frameMs(velko::Renderer& renderer, const velko::Model* model, Frames frames) {
    velko::Scene scene;
    velko::Entity root = velko::kNoEntity;
    velko::Camera camera;
    velko::Vec3 lo{-1.0f, -1.0f, -1.0f}, hi{1.0f, 1.0f, 1.0f};
    if (model != nullptr) {
        root = velko::instantiateModel(scene, *model, velko::Transform{}, "");
        scene.posedBounds(root, lo, hi);
    }
    const velko::Vec3 centre = (lo + hi) * 0.5f;
    const float radius = std::fmax(velko::length(hi - lo) * 0.5f, 1e-3f);
    const float distance = radius / std::sin(camera.fovY * 0.5f);
    camera.position = centre + velko::Vec3{0.5f, 0.3f, 0.8f} * distance;
    camera.target = centre;
    camera.nearPlane = distance * 0.01f;
    camera.farPlane = distance * 10.0f;
    velko::Sun sun;
    velko::Environment environment;
    std::vector<double> times;
    for (int i = 0; i < kFrames + 2; ++i) {
        const auto t = std::chrono::steady_clock::now();
        if (frames == Frames::Played) {
            scene.update(kStep);
        } else if (velko::Transform* tr = scene.world.get<velko::Transform>(root)) {
            tr->rotation = velko::Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, 0.01f * static_cast<float>(i));
        }
        renderer.begin(camera, sun, environment);
        scene.submit(renderer, velko::kNoEntity);
        renderer.end(kStep);
        glFinish();
        if (i >= 2) times.push_back(msSince(t));
    }
    return median(times);
}

// The renderer the frames are drawn with; null (the benchmark skipped with why) when there is
// no OpenGL context or the renderer does not start.
std::unique_ptr<velko::Renderer> makeRenderer(benchmark::State& state) {
    if (velko::bench::headlessWindow("velko gltf features bench") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return nullptr;
    }
    auto renderer = std::make_unique<velko::Renderer>();
    velko::RendererSettings settings = renderer->settings;
    settings.taa = false;
    renderer->applySettings(settings);
    renderer->present = false;
    if (!renderer->init(kWidth, kHeight, 4)) {
        state.SkipWithError("the renderer could not start");
        return nullptr;
    }
    return renderer;
}

// A morphed or skinned model: import, frames played, moved and empty.
void animatedModel(benchmark::State& state, const std::string& path) {
    std::unique_ptr<velko::Renderer> renderer = makeRenderer(state);
    if (renderer == nullptr) return;
    std::vector<double> imports, played, moved, empty;
    for (auto _ : state) {
        auto assets = std::make_unique<velko::Assets>();
        velko::Model* model = nullptr;
        imports.push_back(timedImport(path, *assets, model));
        if (model == nullptr) {
            state.SkipWithError("import failed");
            return;
        }
        played.push_back(frameMs(*renderer, model, Frames::Played));
        moved.push_back(frameMs(*renderer, model, Frames::Moved));
        empty.push_back(frameMs(*renderer, nullptr, Frames::Played));
        state.PauseTiming();
        assets.reset();
        state.ResumeTiming();
    }
    state.counters["import ms"] = median(imports);
    state.counters["played ms"] = median(played);
    state.counters["moved ms"] = median(moved);
    state.counters["empty ms"] = median(empty);
    state.counters["played/moved"] = median(played) / median(moved);
    state.counters["played/empty"] = median(played) / median(empty);
}

void BM_MorphStressTest(benchmark::State& state) {
    animatedModel(state, kSamples + "MorphStressTest/glTF-Binary/MorphStressTest.glb");
}
BENCHMARK(BM_MorphStressTest)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_CesiumMan(benchmark::State& state) { animatedModel(state, kModels + "CesiumMan.glb"); }
BENCHMARK(BM_CesiumMan)->Unit(benchmark::kMillisecond)->Iterations(7);

// A Draco file against its plain variant: imports and frames (played) of both, alternately.
void dracoAgainstPlain(benchmark::State& state, const std::string& draco, const std::string& plain) {
    std::unique_ptr<velko::Renderer> renderer = makeRenderer(state);
    if (renderer == nullptr) return;
    std::vector<double> dracoImports, plainImports, dracoFrames, plainFrames, dracoReads, plainReads;
    for (auto _ : state) {
        for (int k = 0; k < 5; ++k) {
            dracoReads.push_back(timedRead(draco));
            plainReads.push_back(timedRead(plain));
            if (dracoReads.back() < 0.0 || plainReads.back() < 0.0) {
                state.SkipWithError("a geometry read failed");
                return;
            }
        }
        auto dracoAssets = std::make_unique<velko::Assets>();
        auto plainAssets = std::make_unique<velko::Assets>();
        velko::Model* d = nullptr;
        velko::Model* p = nullptr;
        dracoImports.push_back(timedImport(draco, *dracoAssets, d));
        plainImports.push_back(timedImport(plain, *plainAssets, p));
        if (d == nullptr || p == nullptr) {
            state.SkipWithError("import failed");
            return;
        }
        dracoFrames.push_back(frameMs(*renderer, d, Frames::Played));
        plainFrames.push_back(frameMs(*renderer, p, Frames::Played));
        state.PauseTiming();
        dracoAssets.reset();
        plainAssets.reset();
        state.ResumeTiming();
    }
    state.counters["draco import ms"] = median(dracoImports);
    state.counters["plain import ms"] = median(plainImports);
    state.counters["import draco/plain"] = median(dracoImports) / median(plainImports);
    state.counters["draco read ms"] = median(dracoReads);
    state.counters["plain read ms"] = median(plainReads);
    state.counters["read draco/plain"] = median(dracoReads) / median(plainReads);
    state.counters["draco frame ms"] = median(dracoFrames);
    state.counters["plain frame ms"] = median(plainFrames);
    state.counters["frame draco/plain"] = median(dracoFrames) / median(plainFrames);
}

void BM_DracoDuck(benchmark::State& state) {
    dracoAgainstPlain(state, kSamples + "Duck/glTF-Draco/Duck.gltf", kSamples + "Duck/glTF-Binary/Duck.glb");
}
BENCHMARK(BM_DracoDuck)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_DracoCesiumMilkTruck(benchmark::State& state) {
    dracoAgainstPlain(state, kSamples + "CesiumMilkTruck/glTF-Draco/CesiumMilkTruck.gltf",
                      kSamples + "CesiumMilkTruck/glTF-Binary/CesiumMilkTruck.glb");
}
BENCHMARK(BM_DracoCesiumMilkTruck)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_DracoCesiumMan(benchmark::State& state) {
    dracoAgainstPlain(state, kSamples + "CesiumMan/glTF-Draco/CesiumMan.gltf", kModels + "CesiumMan.glb");
}
BENCHMARK(BM_DracoCesiumMan)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace gltf_features_bench
