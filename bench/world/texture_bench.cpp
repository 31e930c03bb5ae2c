// Preview building: the cost must stay bounded whatever the source size (at most 64x64
// preview texels, each averaging at most 7x7 samples).
#include "engine/world/texture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_TexturePreview(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    uint32_t seed = 12345;
    for (uint8_t& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<uint8_t>(seed >> 24);
    }
    for (auto _ : state) {
        velko::Texture t;  // id 0: no GL involved
        t.buildPreview(pixels.data(), size, size);
        benchmark::DoNotOptimize(t.preview.data());
    }
}
BENCHMARK(BM_TexturePreview)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
