// Deflate and inflate throughput on three kinds of data, and PNG encode/decode of a 1280x720
// RGBA frame (the size of a screenshot). Bytes/s counts uncompressed bytes in both directions.

#include "engine/core/deflate.h"
#include "engine/core/math.h"
#include "engine/core/png.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

enum Kind { Noise = 0, Gradient = 1, Flat = 2 };
const char* const kKindNames[] = {"noise", "gradient", "flat"};

// 1280x720 RGBA pixels of the given kind, from a fixed seed. Noise is fractal value noise
// plus per-pixel grain (a photograph-like worst case); the gradient is smooth in both
// directions; flat is one colour.
std::vector<uint8_t> picture(Kind kind) {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * 4);
    std::mt19937 rng(12345);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* px = &p[(size_t(y) * kWidth + size_t(x)) * 4];
            switch (kind) {
                case Noise: {
                    const float n = velko::fbm(float(x) / 64.0f, float(y) / 64.0f, 5, 7);
                    for (int c = 0; c < 3; ++c) px[c] = uint8_t(n * 200.0f + float(rng() % 56));
                    px[3] = 255;
                    break;
                }
                case Gradient:
                    px[0] = uint8_t(x * 255 / (kWidth - 1));
                    px[1] = uint8_t(y * 255 / (kHeight - 1));
                    px[2] = uint8_t((x + y) / 8);
                    px[3] = 255;
                    break;
                case Flat:
                    px[0] = 90, px[1] = 140, px[2] = 200, px[3] = 255;
                    break;
            }
        }
    }
    return p;
}

void BM_Deflate(benchmark::State& state) {
    const std::vector<uint8_t> data = picture(Kind(state.range(0)));
    size_t compressed = 0;
    for (auto _ : state) {
        std::vector<uint8_t> z = velko::deflate(data.data(), data.size());
        compressed = z.size();
        benchmark::DoNotOptimize(z.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["ratio"] = double(data.size()) / double(compressed);
    state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(BM_Deflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Inflate(benchmark::State& state) {
    const std::vector<uint8_t> data = picture(Kind(state.range(0)));
    const std::vector<uint8_t> z = velko::deflate(data.data(), data.size());
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!velko::inflate(z.data(), z.size(), out)) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(BM_Inflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_EncodePng(benchmark::State& state) {
    const std::vector<uint8_t> pixels = picture(Kind(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> png = velko::encodePng(kWidth, kHeight, 4, pixels.data(), false);
        size = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
    state.counters["file_kb"] = double(size) / 1024.0;
    state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(BM_EncodePng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DecodePng(benchmark::State& state) {
    const std::vector<uint8_t> pixels = picture(Kind(state.range(0)));
    const std::vector<uint8_t> png = velko::encodePng(kWidth, kHeight, 4, pixels.data(), false);
    velko::Image image;
    for (auto _ : state) {
        if (!velko::decodePng(png.data(), png.size(), image)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
    state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(BM_DecodePng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
