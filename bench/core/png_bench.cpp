// Deflate and inflate throughput on three kinds of data, and PNG encode/decode of a 1280x720
// RGBA frame (the size of a screenshot). Bytes/s counts uncompressed bytes in both directions.
// The encoder also on the two pictures the programs write most, a 1024x1024 RGBA texture and
// a 1280x720 RGB screenshot, beside the floor of any encoder of them: the bytes copied once
// and their two checksums taken.

#include "engine/core/deflate.h"
#include "engine/core/math.h"
#include "engine/core/png.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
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

// What the programs write. A generated texture: fractal noise in colour, with a grain and a
// slowly varying alpha. A screenshot (RGB, as read back): a sky gradient above dithered,
// textured ground, with flat interface panels on the left.
struct Written {
    const char* name;
    int width, height, channels;
    std::vector<uint8_t> pixels;
};

const Written& written(int which) {
    static const Written pictures[2] = {
        [] {
            Written t{"texture 1024x1024 rgba", 1024, 1024, 4, std::vector<uint8_t>(size_t(1024) * 1024 * 4)};
            std::mt19937 rng(7);
            for (int y = 0; y < t.height; ++y) {
                for (int x = 0; x < t.width; ++x) {
                    uint8_t* px = &t.pixels[(size_t(y) * size_t(t.width) + size_t(x)) * 4];
                    const float n = velko::fbm(float(x) / 128.0f, float(y) / 128.0f, 6, 3);
                    px[0] = uint8_t(60.0f + n * 120.0f + float(rng() % 8));
                    px[1] = uint8_t(40.0f + n * 80.0f + float(rng() % 8));
                    px[2] = uint8_t(20.0f + n * 50.0f);
                    px[3] = uint8_t(255 - y / 8);
                }
            }
            return t;
        }(),
        [] {
            Written s{"screenshot 1280x720 rgb", kWidth, kHeight, 3, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3)};
            std::mt19937 rng(8);
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x) {
                    uint8_t* px = &s.pixels[(size_t(y) * size_t(s.width) + size_t(x)) * 3];
                    if (y < s.height / 2) {
                        px[0] = uint8_t(90 + y / 6), px[1] = uint8_t(140 + y / 8), px[2] = uint8_t(230 - y / 10);
                    } else {
                        const float n = velko::fbm(float(x) / 40.0f, float(y) / 40.0f, 4, 5);
                        const int d = int(rng() % 6);
                        px[0] = uint8_t(50.0f + n * 90.0f) + uint8_t(d), px[1] = uint8_t(80.0f + n * 70.0f), px[2] = uint8_t(30 + d);
                    }
                    if (x < 240 && y > 40 && y < 600) px[0] = 34, px[1] = 36, px[2] = 40;
                }
            }
            return s;
        }(),
    };
    return pictures[which];
}

void BM_EncodeWritten(benchmark::State& state) {
    const Written& w = written(int(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> png = velko::encodePng(w.width, w.height, w.channels, w.pixels.data(), true);
        size = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.pixels.size()));
    state.counters["file_kb"] = double(size) / 1024.0;
    state.SetLabel(w.name);
}
BENCHMARK(BM_EncodeWritten)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The floor: the rows copied bottom-up into a fresh buffer behind their filter bytes, and the
// Adler-32 and CRC-32 of it, as any encoder of the picture must at least do.
void BM_EncodeFloor(benchmark::State& state) {
    const Written& w = written(int(state.range(0)));
    const size_t row = size_t(w.width) * size_t(w.channels);
    for (auto _ : state) {
        std::vector<uint8_t> stream(size_t(w.height) * (row + 1));
        for (size_t y = 0; y < size_t(w.height); ++y) {
            std::memcpy(&stream[y * (row + 1) + 1], &w.pixels[(size_t(w.height) - 1 - y) * row], row);
        }
        benchmark::DoNotOptimize(velko::adler32(stream.data(), stream.size(), 1));
        benchmark::DoNotOptimize(velko::crc32(stream.data(), stream.size(), 0));
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.pixels.size()));
    state.SetLabel(w.name);
}
BENCHMARK(BM_EncodeFloor)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
