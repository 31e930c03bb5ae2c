// Two costs that must not grow with what a file or a session holds, headless at 1280 x 720:
//   importManyNodes/<nodes>/<distinct>: a generated .glb of that many nodes, each drawing one
//     small mesh (one mesh shared by every node, or one mesh per node), imported through the
//     editor's import (glTF import, then the model's thumbnails); counters give the import
//     and the thumbnails apart (ms). The file is written under the temp folder and removed.
//   placeCostAtActors/<actors>: a level of that many placed cubes, then the cost of one more
//     console "place Cube x y z" (a point given) and "place Cube" (at the placement point,
//     which picks along the view), each the mean over 200 places (us). The level is filled
//     with actors named as placing names them (Cube, Cube2, ...), so a new name has to get
//     past all of them.
// Run it from the repository root (the brand art is read from docs/brand).

#include "editor/editor.h"

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/gltf.h"
#include "engine/platform/gl.h"

#include "bench/support/bench_clock.h"
#include "bench/support/bench_editor.h"
#include "bench/support/glb_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using ImportClock = std::chrono::steady_clock;
using velko::bench::msSince;

// One editor on the island for both benchmarks, started once.
velko::Editor* importPlaceEditor() {
    static std::unique_ptr<velko::Editor> editor = [] {
        auto e = velko::bench::headlessEditor();
        if (!velko::bench::startEditor(*e)) return std::unique_ptr<velko::Editor>();
        e->frame(1.0f / 60.0f);
        return e;
    }();
    return editor.get();
}

// A .glb of `nodes` nodes on a grid, each drawing a one-triangle mesh: the same mesh for all,
// or a mesh of its own (all reading the same accessors).
std::string manyNodesGlb(int nodes, bool distinct, const std::string& path) {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[4] = {0, 1, 2, 0};
    std::vector<uint8_t> bin(sizeof positions + sizeof indices);
    std::memcpy(bin.data(), positions, sizeof positions);
    std::memcpy(bin.data() + sizeof positions, indices, sizeof indices);
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
        "}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},{\"buffer\":0,\"byteOffset\":36,"
        "\"byteLength\":6}],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
        "\"min\":[0,0,0],\"max\":[1,1,0]},{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}],"
        "\"meshes\":[";
    const int meshes = distinct ? nodes : 1;
    for (int i = 0; i < meshes; ++i) {
        if (i != 0) json += ',';
        json += "{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}";
    }
    json += "],\"nodes\":[";
    const int side = 316;
    for (int i = 0; i < nodes; ++i) {
        if (i != 0) json += ',';
        json += "{\"mesh\":" + std::to_string(distinct ? i : 0) + ",\"translation\":[" +
                std::to_string(1.5 * (i % side)) + ",0," + std::to_string(1.5 * (i / side)) + "]}";
    }
    json += "],\"scenes\":[{\"nodes\":[";
    for (int i = 0; i < nodes; ++i) {
        if (i != 0) json += ',';
        json += std::to_string(i);
    }
    json += "]}],\"scene\":0}";
    velko::bench::writeGlbFile(path, json, bin);
    return path;
}

void importManyNodes(benchmark::State& state) {
    velko::Editor* editor = importPlaceEditor();
    if (editor == nullptr) {
        state.SkipWithError("the editor could not start");
        return;
    }
    const int nodes = static_cast<int>(state.range(0));
    const bool distinct = state.range(1) != 0;
    double importMs = 0.0, thumbnailMs = 0.0;
    size_t thumbnails = 0;
    int round = 0;
    for (auto _ : state) {
        // A file of its own each round: the importer hands back a file it imported before.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("velko_bench_nodes_" + std::to_string(nodes) + (distinct ? "_distinct_" : "_") +
                                   std::to_string(round++) + ".glb"))
                                     .string();
        manyNodesGlb(nodes, distinct, path);
        auto t = ImportClock::now();
        velko::Model* model = velko::importGltf(path, editor->assets);
        glFinish();
        importMs += msSince(t);
        std::filesystem::remove(path);
        if (model == nullptr) {
            state.SkipWithError("the generated file did not import");
            return;
        }
        t = ImportClock::now();
        editor->addModelContent(*model);
        glFinish();
        thumbnailMs += msSince(t);
        thumbnails = editor->thumbnails.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["import_ms"] = importMs / n;
    state.counters["thumbnails_ms"] = thumbnailMs / n;
    state.counters["thumbnails_kept"] = static_cast<double>(thumbnails);
}
BENCHMARK(importManyNodes)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void placeCostAtActors(benchmark::State& state) {
    velko::Editor* editor = importPlaceEditor();
    if (editor == nullptr) {
        state.SkipWithError("the editor could not start");
        return;
    }
    const int actors = static_cast<int>(state.range(0));
    constexpr int kPlaces = 200;
    double atPointUs = 0.0, atViewUs = 0.0;
    velko::setLogLevel(velko::LogLevel::Error);  // "> place ..." and "Placed ..." per place
    for (auto _ : state) {
        editor->createLevel();
        velko::Mesh* cube = editor->assets.mesh("Cube");
        for (int i = 1; i < actors; ++i) {  // the floor is the first actor
            velko::Transform t;
            t.position = {2.0f * static_cast<float>(i % 100) - 100.0f, 0.5f, 2.0f * static_cast<float>(i / 100) + 40.0f};
            const velko::Entity e = editor->scene.create(i == 1 ? "Cube" : "Cube" + std::to_string(i), t);
            velko::MeshRenderer renderer;
            renderer.mesh = cube;
            renderer.visible = true;
            renderer.collision = true;
            editor->scene.world.pool<velko::MeshRenderer>().add(e, renderer);
        }
        editor->frame(1.0f / 60.0f);  // as after a script step: the level text of an idle frame
        editor->runCommand("place Cube 0 0 -20");  // the first place after a frame writes the level once
        auto t = ImportClock::now();
        for (int i = 0; i < kPlaces; ++i) editor->runCommand("place Cube " + std::to_string(2 * i) + " 0 -10");
        atPointUs += 1000.0 * msSince(t) / kPlaces;
        t = ImportClock::now();
        for (int i = 0; i < kPlaces; ++i) editor->runCommand("place Cube");
        atViewUs += 1000.0 * msSince(t) / kPlaces;
    }
    velko::setLogLevel(velko::LogLevel::Info);
    const double n = static_cast<double>(state.iterations());
    state.counters["place_at_point_us"] = atPointUs / n;
    state.counters["place_at_view_us"] = atViewUs / n;
    state.counters["actors"] = static_cast<double>(editor->scene.world.liveCount);
}
BENCHMARK(placeCostAtActors)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
