// The island's height and colour fields, its lattice hash and the rock builder.
#include "engine/content/island.h"

#include "engine/gpu/shapes.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

float smoothstep(float e0, float e1, float v) {
    const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

float islandHeight(float x, float z) {
    const float r = std::sqrt(x * x + z * z);
    const float d = smoothstep(0.0f, 0.7f, 1.0f - r / 112.0f);  // 1 inside 33.6 m, 0 beyond 112 m
    const float e = std::pow(fbm(0.011f * x + 3.0f, 0.011f * z - 7.0f, 5, 11), 1.7f);
    const float f = fbm(0.02f * x, 0.02f * z, 3, 5);
    const float ridge = 1.0f - std::fabs(2.0f * f - 1.0f);
    const float hill = std::exp(-((x - 26.0f) * (x - 26.0f) + (z + 18.0f) * (z + 18.0f)) / 500.0f);
    const float h = (ridge * 5.0f * d + e * 22.0f + 6.0f) * d - 9.0f * (1.0f - d) - 3.0f + 9.0f * hill * d;
    // The village plateau: pull the ground towards 6 m around (-22, 26).
    const float p = std::exp(-((x + 22.0f) * (x + 22.0f) + (z - 26.0f) * (z - 26.0f)) / 600.0f);
    return h + 0.85f * p * (6.0f - h);
}

Vec3 islandColor(float x, float z, float height, float slope) {
    const float n = fbm(0.08f * x, 0.08f * z, 3, 3);
    const Vec3 beach{0.92f, 0.82f, 0.58f};
    if (height < -2.5f) return {0.36f, 0.42f, 0.36f};  // sea floor
    if (height < 0.3f) return lerp(Vec3{0.70f, 0.60f, 0.42f}, beach, smoothstep(-2.5f, 0.3f, height));  // wet sand
    if (height < 0.8f * n + 1.6f) return beach;

    const Vec3 grass = lerp(Vec3{0.42f, 0.66f, 0.26f}, Vec3{0.30f, 0.54f, 0.22f}, n);
    const float m = fbm(0.03f * x, 0.03f * z, 2, 9);
    Vec3 c = lerp(grass, Vec3{0.62f, 0.70f, 0.30f}, 0.7f * smoothstep(0.62f, 0.80f, m));  // dry meadow
    const float w = smoothstep(0.30f, 0.48f, slope + 0.1f * n);
    const float a = fbm(0.2f * x, 0.2f * z, 2, 4);
    const Vec3 rock = lerp(Vec3{0.52f, 0.49f, 0.45f}, Vec3{0.38f, 0.36f, 0.34f}, a);
    c = lerp(c, rock, w);
    // Snow covers at most half the colour and stays off steep rock.
    const float k = (1.0f - w) * smoothstep(25.0f, 31.0f, height) * 0.5f;
    return lerp(c, Vec3{0.80f, 0.80f, 0.74f}, k);
}

MeshData makeRock(uint32_t seed) {
    MeshData rock = makeIcosphere(1.0f, 1, {0.55f, 0.52f, 0.48f});
    for (Vertex& v : rock.vertices) {
        // Keyed by position, not index, so vertices that share a position stay together.
        const Vec3 p = v.position;
        const int32_t ix = static_cast<int32_t>(p.x * 97.0f);
        const int32_t iy = static_cast<int32_t>(p.y * 31.0f + p.z * 89.0f);
        v.position = p * (0.75f + 0.45f * hash01(ix, iy, seed));
    }
    return rock;
}

}  // namespace velko
