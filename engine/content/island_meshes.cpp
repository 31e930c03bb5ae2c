// The island's low-polygon models, assembled from the procedural shape builders.
#include "engine/content/island.h"

#include "engine/gpu/shapes.h"

namespace velko {

namespace {

Mat4 placedAt(float x, float y, float z) { return Mat4::translation({x, y, z}); }

// u_k of a seeded builder: the seed is the lattice x, k the stream, hash seed 0.
float u(uint32_t seed, int32_t k) { return hash01(static_cast<int32_t>(seed), k, 0); }

}  // namespace

MeshData makePineTree(float height, uint32_t seed) {
    const float H = height;
    const Vec3 leaf = lerp(Vec3{0.17f, 0.40f, 0.22f}, Vec3{0.26f, 0.50f, 0.25f}, u(seed, 3));
    MeshData m;
    m.append(makeCylinder(0.32f, 0.22f, 0.35f * H, 6, {0.42f, 0.28f, 0.17f}), Mat4::identity());
    for (int i = 0; i < 3; ++i) {
        const float fi = static_cast<float>(i);
        // Tiers overlap and brighten upwards (0.9, 1.0, 1.1).
        const MeshData tier = makeCylinder((0.36f - 0.09f * fi / 3.0f) * H, 0.0f, 0.42f * H, 7, (0.9f + 0.1f * fi) * leaf);
        m.append(tier, placedAt(0.0f, (0.25f + 0.26f * fi / 3.0f) * H, 0.0f));
    }
    return m;
}

MeshData makeRoundTree(float height, uint32_t seed) {
    const float H = height;
    const Vec3 crown = lerp(Vec3{0.36f, 0.60f, 0.22f}, Vec3{0.52f, 0.66f, 0.24f}, u(seed, 9));
    MeshData m;
    m.append(makeCylinder(0.35f, 0.25f, 0.5f * H, 6, {0.45f, 0.30f, 0.18f}), Mat4::identity());
    m.append(makeIcosphere(0.36f * H, 1, crown), Mat4::compose({0.0f, 0.68f * H, 0.0f}, Quat{}, {1.0f, 0.85f, 1.0f}));
    m.append(makeIcosphere(0.24f * H, 1, 1.08f * crown), placedAt(0.18f * H, 0.86f * H, 0.06f * H));
    return m;
}

MeshData makeWindmillTower() {
    MeshData m;
    m.append(makeCylinder(3.0f, 2.0f, 12.0f, 10, {0.96f, 0.93f, 0.86f}), Mat4::identity());  // body
    m.append(makeCylinder(3.3f, 3.3f, 0.5f, 10, {0.55f, 0.40f, 0.28f}), placedAt(0.0f, 4.0f, 0.0f));  // gallery
    m.append(makeCylinder(2.5f, 0.0f, 3.2f, 10, {0.66f, 0.22f, 0.16f}), placedAt(0.0f, 12.0f, 0.0f));  // roof
    // Door and window sit centred on the tapering wall (radius 2.9 at y 1.2, 2.375 at y 7.5).
    m.append(makeBox({1.4f, 2.4f, 0.4f}, {0.38f, 0.24f, 0.15f}), placedAt(0.0f, 1.2f, 2.9f));
    m.append(makeBox({0.9f, 0.9f, 0.3f}, {0.98f, 0.82f, 0.50f}), placedAt(0.0f, 7.5f, 2.35f));
    return m;
}

MeshData makeBoat() {
    const Vec3 hull{0.25f, 0.33f, 0.52f};
    MeshData m;
    m.append(makeBox({2.4f, 1.0f, 6.0f}, hull), placedAt(0.0f, 0.5f, 0.0f));
    // Turned 45 degrees, the bow box becomes a diamond whose corner points along +Z.
    m.append(makeBox({1.7f, 1.0f, 1.7f}, hull),
             Mat4::compose({0.0f, 0.5f, 3.0f}, Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, radians(45.0f)), {1.0f, 1.0f, 1.0f}));
    m.append(makeBox({2.5f, 0.15f, 6.1f}, {0.92f, 0.90f, 0.84f}), placedAt(0.0f, 1.05f, 0.0f));  // gunwale
    m.append(makeCylinder(0.08f, 0.08f, 6.0f, 6, {0.45f, 0.32f, 0.20f}), placedAt(0.0f, 1.0f, 0.4f));  // mast
    // The sail: a three-sided cone squashed to a thin triangle in the y-z plane.
    m.append(makeCylinder(2.6f, 0.0f, 5.0f, 3, {0.98f, 0.96f, 0.92f}),
             Mat4::compose({0.0f, 1.6f, 0.6f}, Quat{}, {0.06f, 1.0f, 0.75f}));
    return m;
}

HouseSize houseSize(uint32_t seed) {
    return {5.0f + 2.0f * u(seed, 1), 4.0f + 1.5f * u(seed, 2), 3.0f + u(seed, 4)};
}

MeshData makeHouse(uint32_t seed) {
    const HouseSize size = houseSize(seed);
    const float W = size.width, D = size.depth, H = size.height;
    const Vec3 wall = lerp(Vec3{0.95f, 0.91f, 0.82f}, Vec3{0.93f, 0.84f, 0.70f}, u(seed, 5));
    const Vec3 roofColor = u(seed, 6) > 0.5f ? Vec3{0.70f, 0.26f, 0.18f} : Vec3{0.32f, 0.36f, 0.50f};

    MeshData m;
    m.append(makeBox({W, H, D}, wall), placedAt(0.0f, H / 2.0f, 0.0f));

    // The roof is a unit triangular prism laid along x: a half turn about (1, 1, 0)/sqrt 2
    // (x <-> y, z reversed) after the scale (1.4666667, W + 0.6, R). Its ring point at angle 0
    // traces the ridge 2.2 m up, the two others the eaves level with the wall top, with a
    // 0.3 m overhang all round.
    const float len = W + 0.6f;
    const float R = 0.577f * (D + 0.6f);
    Mat4 prism = Mat4::zero();
    prism.at(1, 0) = 1.4666667f;
    prism.at(0, 1) = len;
    prism.at(2, 2) = -R;
    prism.at(0, 3) = -len / 2.0f;
    prism.at(1, 3) = 0.7333333f;
    prism.at(3, 3) = 1.0f;
    MeshData roof;
    roof.append(makeCylinder(1.0f, 1.0f, 1.0f, 3, roofColor), prism);
    m.append(roof, placedAt(0.0f, H, 0.0f));

    m.append(makeBox({1.0f, 1.8f, 0.12f}, {0.36f, 0.22f, 0.14f}), placedAt(0.0f, 0.9f, D / 2.0f + 0.02f));  // door
    for (float s : {1.0f, -1.0f})
        m.append(makeBox({0.9f, 0.8f, 0.1f}, {0.98f, 0.80f, 0.45f}), placedAt(0.3f * s * W, 0.6f * H, D / 2.0f + 0.02f));
    m.append(makeBox({0.7f, 1.6f, 0.7f}, {0.55f, 0.36f, 0.30f}), placedAt(0.28f * W, H + 1.4f, -0.15f * D));  // chimney
    return m;
}

}  // namespace velko
