// velko-noise: writes a 256 x 256 RGB picture of fractal value noise, shaded like terrain, as a
// PNG through the engine's own encoder.
//
// Usage: velko-noise <output.png> [seed]

#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/parse.h"
#include "engine/core/png.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Takes one height sample per pixel, turns it into a colour band and stores the result as three
// bytes, then hands the finished buffer to the PNG writer in one call. Exit status 2 means bad
// arguments and 1 means the picture could not be saved.
constexpr int kSize = 256;
constexpr int kOctaves = 6;
constexpr float kScale = 8.0f / kSize;  // eight noise cells across the picture

// Clamps before scaling, since converting an out-of-range float to uint8_t is undefined. Adding
// 0.5 rounds to nearest: 0.5 gives 128, and 1.0 gives 255.
uint8_t toByte(float v) {
    const float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return uint8_t(c * 255.0f + 0.5f);
}

// t is not clamped, so values outside 0..1 extrapolate past a or b.
float mix(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: velko-noise <output.png> [seed]\n");
        return 2;
    }
    const std::string path = argv[1];
    int seed = 1;
    std::string err;
    // The argc test comes first, so argv[2] is parsed only when given; otherwise the seed stays 1.
    if (argc == 3 && !velko::parseInt(argv[2], INT_MIN, INT_MAX, &seed, &err)) {
        std::fprintf(stderr, "velko-noise: seed: %s\n", err.c_str());
        return 2;
    }

    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 3);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float h = velko::fbm(float(x) * kScale, float(y) * kScale, kOctaves, seed);
            // Water below 0.42, sand, grass, rock and snow above, with the height as shading.
            float r, g, b;
            // Each branch relies on the earlier ones having failed, so the limits must stay
            // ascending.
            if (h < 0.42f) {
                const float t = h / 0.42f;
                r = mix(0.02f, 0.10f, t), g = mix(0.08f, 0.35f, t), b = mix(0.25f, 0.60f, t);
            } else if (h < 0.46f) {
                r = 0.76f, g = 0.70f, b = 0.50f;
            } else if (h < 0.62f) {
                // The divisor is the band's width, 0.62 - 0.46, so both must change together: h =
                // 0.54 gives t = 0.5 and green 0.44.
                const float t = (h - 0.46f) / 0.16f;
                r = mix(0.20f, 0.12f, t), g = mix(0.50f, 0.38f, t), b = mix(0.15f, 0.10f, t);
            } else if (h < 0.72f) {
                const float t = (h - 0.62f) / 0.10f;
                r = g = b = mix(0.35f, 0.55f, t);
            } else {
                r = g = b = 0.95f;
            }
            // Rows are packed without padding: x = 2, y = 1 starts at byte (256 + 2) * 3 = 774.
            uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 3];
            p[0] = toByte(r);
            p[1] = toByte(g);
            p[2] = toByte(b);
        }
    }
    std::string why;
    // Row y = 0 comes first in this buffer, unlike the glReadPixels rows in tools/sample.cpp,
    // where this flag is true.
    if (!velko::writePng(path, kSize, kSize, 3, pixels.data(), false, &why)) {
        velko::log(velko::LogLevel::Error, "Could not save %s: %s", path.c_str(), why.c_str());
        return 1;
    }
    velko::log(velko::LogLevel::Info, "Saved %s", path.c_str());
    return 0;
}
