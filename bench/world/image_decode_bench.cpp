// Texture image decoding: the engine's decoders (libspng, libjpeg-turbo, own HDR reader)
// against the previous path, Debian's stb_image. Files come from VELKO_BENCH_IMAGES (a
// folder holding image.png, image.jpg and sky.hdr) when set; otherwise a 2048 x 2048 image
// of seeded noise over gradients (and a 1024 x 512 sky) is encoded in memory first.
#include "engine/world/image_decode_internal.h"

#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Write callback for stb_image_write, which may hand over one encoded file in several pieces; each
// is appended in order, so ctx must point to a Bytes that was empty before the first piece.
void appendTo(void* ctx, void* data, int size) {
    auto* v = static_cast<Bytes*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A file that cannot be opened gives an empty result rather than an error, which input() takes as
// a reason to use the synthetic image.
Bytes readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The input of one format: the file from VELKO_BENCH_IMAGES, else a synthetic image.
const Bytes& input(const char* kind) {
    // Each of these three initialisers runs once, on the first call whatever the kind, so a later
    // change of the environment variable has no effect.
    static const Bytes png = [] {
        if (const char* dir = std::getenv("VELKO_BENCH_IMAGES")) return readAll(std::string(dir) + "/image.png");
        return Bytes{};
    }();
    static const Bytes jpg = [] {
        if (const char* dir = std::getenv("VELKO_BENCH_IMAGES")) return readAll(std::string(dir) + "/image.jpg");
        return Bytes{};
    }();
    static const Bytes hdr = [] {
        if (const char* dir = std::getenv("VELKO_BENCH_IMAGES")) return readAll(std::string(dir) + "/sky.hdr");
        return Bytes{};
    }();
    static Bytes synthPng, synthJpg, synthHdr;
    // The three synthetic files are made together on the first call, even when a folder is set,
    // and then kept, so the returned references stay valid between benchmarks.
    if (synthPng.empty()) {
        const int n = 2048;
        Bytes px(size_t(n) * n * 4);
        uint32_t seed = 12345;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Unsigned overflow wraps by definition, and the fixed seed gives the same pixels
                // on every run.
                seed = seed * 1664525u + 1013904223u;
                uint8_t* p = &px[(size_t(y) * n + size_t(x)) * 4];
                // Red gets 0 to 15 of noise, green 0 to 7 and blue none. The casts wrap: at x =
                // 2047 the gradient is 255, so noise of 15 makes 270, stored as 14.
                p[0] = uint8_t(x / 8 + (seed >> 28)), p[1] = uint8_t(y / 8 + (seed >> 29)), p[2] = uint8_t((x + y) / 16);
                p[3] = 255;
            }
        stbi_write_png_to_func(appendTo, &synthPng, n, n, 4, px.data(), n * 4);
        stbi_write_jpg_to_func(appendTo, &synthJpg, n, n, 4, px.data(), 90);
        std::vector<float> sky(1024 * 512 * 3);
        // i counts floats, not texels, so the channels of a texel differ. Values lie between about
        // 0.1 and 1.5, so some exceed 1.
        for (size_t i = 0; i < sky.size(); ++i) sky[i] = 0.5f + std::sin(float(i) * 0.001f) * 0.4f + float(i % 7) * 0.1f;
        stbi_write_hdr_to_func(appendTo, &synthHdr, 1024, 512, 3, sky.data());
    }
    const std::string k = kind;
    if (k == "png") return png.empty() ? synthPng : png;
    if (k == "jpg") return jpg.empty() ? synthJpg : jpg;
    // Any kind other than "png" or "jpg" ends here.
    return hdr.empty() ? synthHdr : hdr;
}

void BM_DecodeEngine(benchmark::State& state, const char* kind) {
    // Fetched before the loop, so reading or encoding the input is not timed.
    const Bytes& file = input(kind);
    for (auto _ : state) {
        velko::Rgba8Image image;
        std::string error;
        if (!velko::decodeImage(file.data(), file.size(), velko::ImageLimits{}, image, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void BM_DecodeStb(benchmark::State& state, const char* kind) {
    const Bytes& file = input(kind);
    for (auto _ : state) {
        int w = 0, h = 0, c = 0;
        // The final 4 asks for RGBA whatever the file stores; c receives the file's own channel
        // count.
        stbi_uc* px = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &c, 4);
        if (px == nullptr) {
            state.SkipWithError("stb_image failed");
            break;
        }
        benchmark::DoNotOptimize(px);
        // Freed inside the timed loop, since each pass allocates a new image: 2048 x 2048 x 4
        // bytes, about 16.8 MB, for the synthetic one.
        stbi_image_free(px);
    }
}

void BM_DecodeHdrEngine(benchmark::State& state) {
    const Bytes& file = input("hdr");
    for (auto _ : state) {
        velko::RgbFloatImage image;
        std::string error;
        if (!velko::decodeHdrImage(file.data(), file.size(), velko::ImageLimits{}, image, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(image.texels.data());
    }
}

void BM_DecodeHdrStb(benchmark::State& state) {
    const Bytes& file = input("hdr");
    for (auto _ : state) {
        int w = 0, h = 0, c = 0;
        // Three floats per texel are requested, to match the RGB image the engine's decoder fills.
        float* px = stbi_loadf_from_memory(file.data(), int(file.size()), &w, &h, &c, 3);
        if (px == nullptr) {
            state.SkipWithError("stb_image failed");
            break;
        }
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
}

// The second argument only names the case in the report; the third is the kind passed on to
// input().
BENCHMARK_CAPTURE(BM_DecodeEngine, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeStb, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeEngine, jpg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeStb, jpg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHdrEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHdrStb)->Unit(benchmark::kMillisecond);

}  // namespace
