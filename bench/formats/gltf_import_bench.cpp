// glTF import time: the largest content model (BoomBox.glb, 10 MB with four 2048 px PNGs)
// and a generated 1M-triangle .glb, as a whole import into a fresh registry (parse, buffers,
// conversion, GPU upload with levels of detail, textures), and for the generated file also
// the CPU part alone (parse, buffers, primitive conversion).
//
// Needs a headless OpenGL context (Mesa's llvmpipe here); the registry's destruction is not
// timed.

#include "engine/formats/gltf.h"
#include "engine/formats/gltf_internal.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/mesh_data.h"
#include "engine/platform/gl.h"
#include "engine/core/files.h"

#include "bench/support/bench_window.h"
#include "bench/support/glb_file.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A grid of 1000 x 500 quads (1,000,000 triangles, 501,501 vertices) with positions,
// normals, uvs and 32-bit indices, written once as a .glb under the temp folder.
const std::string& millionTriangleGlb() {
    // The lambda runs on the first call only, and later calls return the same path. Both the
    // import and the read benchmarks ask for the path before their timed loops, so building the
    // grid is never counted.
    static const std::string path = [] {
        // One more vertex than quads along each side: 1001 x 501 = 501,501.
        constexpr uint32_t kQx = 1000, kQy = 500, kVx = kQx + 1, kVy = kQy + 1;
        std::vector<float> pos, nrm, uv;
        pos.reserve(kVx * kVy * 3);
        for (uint32_t y = 0; y < kVy; ++y)
            for (uint32_t x = 0; x < kVx; ++x) {
                const float fx = static_cast<float>(x) / kQx, fy = static_cast<float>(y) / kQy;
                // The height cycles through 0 to 0.4 in steps of 0.1: x = 1, y = 0 gives 7 % 5 =
                // 2, so 0.2. The normals below stay straight up whatever the height.
                pos.insert(pos.end(), {fx * 10.0f, 0.1f * static_cast<float>((x * 7 + y * 13) % 5), fy * 5.0f});
                nrm.insert(nrm.end(), {0.0f, 1.0f, 0.0f});
                uv.insert(uv.end(), {fx, fy});
            }
        std::vector<uint32_t> idx;
        idx.reserve(kQx * kQy * 6);
        for (uint32_t y = 0; y < kQy; ++y)
            for (uint32_t x = 0; x < kQx; ++x) {
                // a and b are neighbours in one row, c and d the vertices under them in the next.
                // The first quad has a = 0, b = 1, c = 1001, d = 1002 and gives the triangles 0,
                // 1001, 1 and 1, 1001, 1002. This winding faces +Y, in agreement with the normals.
                const uint32_t a = y * kVx + x, b = a + 1, c = a + kVx, d = c + 1;
                idx.insert(idx.end(), {a, c, b, b, c, d});
            }
        std::vector<uint8_t> bin;
        std::string views, accessors;
        size_t viewCount = 0;
        // Appends one array to the binary chunk with one buffer view and one accessor for it, so
        // the two share an index and the order of the calls decides it. All the arrays hold 4-byte
        // elements, so each offset stays a multiple of four without padding.
        auto add = [&](const void* data, size_t bytes, int componentType, size_t count, const char* type) {
            const size_t offset = bin.size();
            bin.insert(bin.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
            const size_t i = viewCount++;
            views += std::string(views.empty() ? "" : ",") + "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                     ",\"byteLength\":" + std::to_string(bytes) + "}";
            accessors += std::string(accessors.empty() ? "" : ",") + "{\"bufferView\":" + std::to_string(i) +
                          ",\"componentType\":" + std::to_string(componentType) + ",\"count\":" +
                          std::to_string(count) + ",\"type\":\"" + type + "\"}";
        };
        // 5126 is glTF's code for float and 5125 for unsigned int. The count is in whole elements,
        // hence the division by 3 or 2. These four calls make accessors 0 to 3, which the JSON
        // below names by number; reordering them means changing it too.
        add(pos.data(), pos.size() * 4, 5126, pos.size() / 3, "VEC3");
        add(nrm.data(), nrm.size() * 4, 5126, nrm.size() / 3, "VEC3");
        add(uv.data(), uv.size() * 4, 5126, uv.size() / 2, "VEC2");
        add(idx.data(), idx.size() * 4, 5125, idx.size(), "SCALAR");
        // Built after the last add, because the buffer's byteLength must be the final size of bin.
        std::string json = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
                           "}],\"bufferViews\":[" + views + "],\"accessors\":[" + accessors +
                           "],\"meshes\":[{\"name\":\"Grid\",\"primitives\":[{\"attributes\":{\"POSITION\":0,"
                           "\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":3}]}],\"nodes\":[{\"mesh\":0}],"
                           "\"scenes\":[{\"nodes\":[0]}]}";
        // The name is fixed, so each run of the program writes to the same file again.
        const std::string file = (std::filesystem::temp_directory_path() / "velko_bench_1m.glb").string();
        velko::bench::writeGlbFile(file, json, bin);
        return file;
    }();
    return path;
}

void importLoop(benchmark::State& state, const std::string& path) {
    // The import uploads to the GPU, so the context has to exist before the loop.
    if (velko::bench::headlessWindow("velko gltf bench") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    size_t triangles = 0;
    for (auto _ : state) {
        // A new registry for each iteration, so nothing imported earlier can be reused.
        auto assets = std::make_unique<velko::Assets>();
        velko::Model* m = velko::importGltf(path, *assets);
        if (m == nullptr) {
            state.SkipWithError("import failed");
            return;
        }
        // Copied out while the registry is still alive; the counter is set after the loop.
        triangles = m->triangles;
        state.PauseTiming();
        assets.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_ImportBoomBox(benchmark::State& state) {
    importLoop(state, std::string(VELKO_SOURCE_DIR) + "/../shared/content/models/BoomBox.glb");
}
BENCHMARK(BM_ImportBoomBox)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportMillionTriangles(benchmark::State& state) { importLoop(state, millionTriangleGlb()); }
BENCHMARK(BM_ImportMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

// The CPU side alone: parse, buffers, accessor reads and the conversion to a MeshData.
void BM_ReadMillionTriangles(benchmark::State& state) {
    const std::string& path = millionTriangleGlb();
    for (auto _ : state) {
        // Declared inside the loop, so freeing the document and the mesh data is timed here,
        // unlike the registry in importLoop.
        velko::gltf::Document doc;
        if (velko::gltf::parseFile(path, doc) != velko::gltf::Result::Success ||
            velko::gltf::loadBuffers(doc, path, nullptr) != velko::gltf::Result::Success) {
            state.SkipWithError("read failed");
            return;
        }
        velko::MeshData md;
        // The generated file has exactly one mesh with one primitive, so both indices are in
        // range.
        if (!velko::gltf::buildMeshData(doc, doc.meshes[0].primitives[0], md)) {
            state.SkipWithError("the mesh did not convert");
            return;
        }
        benchmark::DoNotOptimize(md.indices.data());
    }
}
BENCHMARK(BM_ReadMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

// The GPU mesh upload the registry does for it, without (0) and with (1) levels of detail:
// the rest of BM_ImportMillionTriangles.
void BM_UploadMillionTriangles(benchmark::State& state) {
    if (velko::bench::headlessWindow("velko gltf bench") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    // Reading and converting happen once, before the loop, which leaves only the upload to be
    // timed.
    const std::string& path = millionTriangleGlb();
    velko::gltf::Document doc;
    velko::MeshData md;
    if (velko::gltf::parseFile(path, doc) != velko::gltf::Result::Success ||
        velko::gltf::loadBuffers(doc, path, nullptr) != velko::gltf::Result::Success ||
        !velko::gltf::buildMeshData(doc, doc.meshes[0].primitives[0], md)) {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state) {
        // A new mesh for each iteration; its destruction at the end of the body is part of the
        // measured time.
        velko::Mesh mesh;
        mesh.upload(md, state.range(0) != 0);
        benchmark::DoNotOptimize(mesh.vao);
    }
}
BENCHMARK(BM_UploadMillionTriangles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
