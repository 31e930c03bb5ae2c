// The island's fields and models: the lattice hash, reference heights, colour thresholds,
// rock radii, and the measurements of the trees, tower, boat and houses.
#include "engine/content/island.h"

#include "engine/gpu/shapes.h"
#include "engine/core/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace velko {
namespace {

void expectColor(Vec3 c, Vec3 want, float tol = 1e-6f) {
    EXPECT_NEAR(c.x, want.x, tol);
    EXPECT_NEAR(c.y, want.y, tol);
    EXPECT_NEAR(c.z, want.z, tol);
}

// Lowest and highest y of the vertices whose colour is `color` (exactly).
void yRangeOf(const MeshData& m, Vec3 color, float& lo, float& hi) {
    lo = 1e30f;
    hi = -1e30f;
    for (const Vertex& v : m.vertices) {
        if (!(v.color == color)) continue;
        lo = std::fmin(lo, v.position.y);
        hi = std::fmax(hi, v.position.y);
    }
}

TEST(IslandTerrain, LatticeHashReferenceValues) {
    EXPECT_EQ(hash01(0, 0, 0), 0.0f);  // k stays 0 through every step
    EXPECT_NEAR(hash01(1, 0, 0), 0.3534363f, 5e-8f);
    EXPECT_NEAR(hash01(0, 7, 5), 0.5564828f, 5e-8f);
    // Negative indices wrap as two's complement; the range is [0, 1].
    for (int32_t i = -50; i < 50; ++i) {
        const float v = hash01(i, -3 * i, 77u);
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    // The same hash that value noise takes at its lattice corners.
    for (int32_t x = -4; x <= 4; ++x)
        for (int32_t y = -4; y <= 4; ++y)
            EXPECT_EQ(valueNoise(static_cast<float>(x), static_cast<float>(y), 9u), hash01(x, y, 9u)) << x << "," << y;
}

TEST(IslandTerrain, ReferenceHeights) {
    EXPECT_NEAR(islandHeight(0.0f, 0.0f), 18.26f, 0.01f);
    EXPECT_NEAR(islandHeight(26.0f, -18.0f), 22.89f, 0.01f);  // the windmill hill
    EXPECT_NEAR(islandHeight(-22.0f, 26.0f), 7.19f, 0.01f);   // the village plateau
    // Far out every island term has vanished: open sea floor.
    for (Vec2 p : {Vec2{500.0f, 0.0f}, Vec2{0.0f, -300.0f}, Vec2{150.0f, 150.0f}})
        EXPECT_NEAR(islandHeight(p.x, p.y), -12.0f, 1e-6f) << p.x << "," << p.y;
}

TEST(IslandTerrain, ColourThresholds) {
    const Vec3 seaFloor{0.36f, 0.42f, 0.36f}, beach{0.92f, 0.82f, 0.58f};
    const Vec2 points[] = {{0, 0}, {13.7f, -41.2f}, {-88.0f, 5.5f}, {60.1f, 60.1f}};
    for (Vec2 p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        expectColor(islandColor(p.x, p.y, -2.6f, 0.0f), seaFloor);
        expectColor(islandColor(p.x, p.y, -2.6f, 0.9f), seaFloor);
        expectColor(islandColor(p.x, p.y, -2.5f, 0.4f), {0.70f, 0.60f, 0.42f});  // sand, t = 0
        // 0.3 <= h < 1.6 is always beach: the threshold 0.8 n + 1.6 is never below 1.6.
        for (float h : {0.3f, 0.9f, 1.59f}) expectColor(islandColor(p.x, p.y, h, 0.7f), beach);
        // Snow covers at most half of the colour: on flat ground at 40 m, exactly half.
        const Vec3 flatHigh = islandColor(p.x, p.y, 40.0f, 0.0f);
        EXPECT_GE(flatHigh.z, 0.37f * 0.5f + 0.74f * 0.5f - 0.08f);
        EXPECT_LT(flatHigh.x, 0.80f);
        // Steep rock takes no snow: the rock colour lies between its two shades.
        const Vec3 cliff = islandColor(p.x, p.y, 40.0f, 0.9f);
        EXPECT_GE(cliff.x, 0.38f - 1e-6f);
        EXPECT_LE(cliff.x, 0.52f + 1e-6f);
    }
}

TEST(IslandTerrain, RocksAreLumpyAndSeeded) {
    const MeshData a = makeRock(7), b = makeRock(7), c = makeRock(8);
    ASSERT_EQ(a.vertices.size(), 42u);
    for (const Vertex& v : a.vertices) {
        const float r = length(v.position);
        EXPECT_GE(r, 0.75f - 1e-5f);
        EXPECT_LE(r, 1.2f + 1e-5f);
    }
    bool differ = false;
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        EXPECT_TRUE(a.vertices[i].position == b.vertices[i].position) << i;
        differ = differ || !(a.vertices[i].position == c.vertices[i].position);
    }
    EXPECT_TRUE(differ);
    // The factor depends on the position only, so a flattened rock stays closed: every
    // corner of a face still matches a corner of the unflattened rock.
    MeshData flat = a;
    flat.flatten();
    for (const Vertex& v : flat.vertices) {
        bool found = false;
        for (const Vertex& w : a.vertices) found = found || v.position == w.position;
        ASSERT_TRUE(found);
    }
}

TEST(IslandMeshes, PineTreeTiers) {
    const MeshData pine = makePineTree(6.0f, 7);
    const Vec3 leaf = lerp(Vec3{0.17f, 0.40f, 0.22f}, Vec3{0.26f, 0.50f, 0.25f}, hash01(7, 3, 0));
    float lo = 0, hi = 0;
    yRangeOf(pine, {0.42f, 0.28f, 0.17f}, lo, hi);
    EXPECT_NEAR(lo, 0.0f, 1e-5f);
    EXPECT_NEAR(hi, 2.1f, 1e-5f);  // trunk
    yRangeOf(pine, 0.9f * leaf, lo, hi);
    EXPECT_NEAR(lo, 1.5f, 1e-5f);
    EXPECT_NEAR(hi, 4.02f, 1e-5f);  // lowest tier
    yRangeOf(pine, (0.9f + 0.1f * 2.0f) * leaf, lo, hi);
    EXPECT_NEAR(lo, 2.54f, 1e-5f);
    EXPECT_NEAR(hi, 5.06f, 1e-5f);  // top tier
    Vec3 mn, mx;
    pine.bounds(mn, mx);
    EXPECT_NEAR(mx.x, 0.36f * 6.0f, 1e-5f);  // the widest tier is the lowest
}

TEST(IslandMeshes, RoundTreeCrownAndTop) {
    const float H = 5.5f;
    const MeshData tree = makeRoundTree(H, 3);
    const Vec3 crown = lerp(Vec3{0.36f, 0.60f, 0.22f}, Vec3{0.52f, 0.66f, 0.24f}, hash01(3, 9, 0));
    float lo = 0, hi = 0;
    yRangeOf(tree, crown, lo, hi);
    EXPECT_NEAR(lo, 0.68f * H - 0.85f * 0.36f * H, 1e-4f);  // squashed to 0.85 in y
    EXPECT_NEAR(hi, 0.68f * H + 0.85f * 0.36f * H, 1e-4f);
    yRangeOf(tree, 1.08f * crown, lo, hi);
    EXPECT_NEAR(hi, 0.86f * H + 0.24f * H, 1e-4f);
    yRangeOf(tree, {0.45f, 0.30f, 0.18f}, lo, hi);
    EXPECT_NEAR(hi, 0.5f * H, 1e-5f);
}

TEST(IslandMeshes, WindmillTowerAndBoatExtents) {
    Vec3 mn, mx;
    const MeshData tower = makeWindmillTower();
    tower.bounds(mn, mx);
    EXPECT_NEAR(mx.y, 15.2f, 1e-5f);  // the roof apex
    EXPECT_NEAR(mn.y, 0.0f, 1e-6f);
    EXPECT_NEAR(mx.x, 3.3f, 1e-5f);   // the gallery ring
    EXPECT_NEAR(mx.z, 3.3f * std::sin(radians(72.0f)), 1e-5f);  // ring point; the door reaches 3.1

    const MeshData boat = makeBoat();
    boat.bounds(mn, mx);
    EXPECT_NEAR(mn.y, 0.0f, 1e-6f);                                      // bottom
    EXPECT_NEAR(mx.z, 3.0f + 1.7f * std::sqrt(0.5f), 1e-4f);             // the bow's corner
    EXPECT_NEAR(mx.y, 7.0f, 1e-5f);                                      // mast top
    EXPECT_NEAR(mx.x, 1.25f, 1e-5f);                                     // gunwale
    float lo = 0, hi = 0;
    yRangeOf(boat, {0.98f, 0.96f, 0.92f}, lo, hi);
    EXPECT_NEAR(lo, 1.6f, 1e-5f);
    EXPECT_NEAR(hi, 6.6f, 1e-5f);  // sail
}

TEST(IslandMeshes, HouseMeasurements) {
    struct Case { uint32_t seed; float w, d, h; bool redRoof; };
    const Case cases[] = {{5, 5.235f, 4.381f, 3.880f, false}, {18, 5.224f, 4.215f, 3.596f, true}};
    const Vec3 red{0.70f, 0.26f, 0.18f}, slate{0.32f, 0.36f, 0.50f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        const HouseSize s = houseSize(c.seed);
        EXPECT_NEAR(s.width, c.w, 0.0005f);
        EXPECT_NEAR(s.depth, c.d, 0.0005f);
        EXPECT_NEAR(s.height, c.h, 0.0005f);
        const MeshData house = makeHouse(c.seed);
        float lo = 0, hi = 0;
        yRangeOf(house, c.redRoof ? red : slate, lo, hi);
        EXPECT_NEAR(lo, s.height, 1e-4f);          // eaves level with the wall top
        EXPECT_NEAR(hi, s.height + 2.2f, 1e-4f);   // ridge
        yRangeOf(house, c.redRoof ? slate : red, lo, hi);
        EXPECT_GT(lo, hi) << "only one roof colour";
    }
    // Every seed keeps the ranges; the ridge and the chimney top both reach H + 2.2, and the
    // roof overhangs the walls by 0.3 m at the gables and about 0.3 m front and back.
    for (uint32_t seed = 0; seed < 300; seed += 7) {
        SCOPED_TRACE(seed);
        const HouseSize s = houseSize(seed);
        EXPECT_GE(s.width, 5.0f);
        EXPECT_LE(s.width, 7.0f);
        EXPECT_GE(s.depth, 4.0f);
        EXPECT_LE(s.depth, 5.5f);
        EXPECT_GE(s.height, 3.0f);
        EXPECT_LE(s.height, 4.0f);
        Vec3 mn, mx;
        makeHouse(seed).bounds(mn, mx);
        EXPECT_NEAR(mx.y, s.height + 2.2f, 1e-4f);
        EXPECT_NEAR(mx.x, (s.width + 0.6f) / 2.0f, 1e-4f);
        EXPECT_NEAR(mn.x, -(s.width + 0.6f) / 2.0f, 1e-4f);
        EXPECT_NEAR(mn.z, -0.49968f * (s.depth + 0.6f), 1e-3f);
    }
}

TEST(IslandMeshes, BuildersAreDeterministic) {
    const std::function<MeshData()> builders[] = {
        [] { return makePineTree(6.0f, 7); }, [] { return makeRoundTree(5.5f, 3); },
        [] { return makeWindmillTower(); },   [] { return makeBoat(); },
        [] { return makeHouse(44); },         [] { return makeRock(9); },
    };
    for (const auto& build : builders) {
        const MeshData a = build(), b = build();
        ASSERT_EQ(a.vertices.size(), b.vertices.size());
        EXPECT_EQ(a.indices, b.indices);
        for (std::size_t i = 0; i < a.vertices.size(); ++i) {
            ASSERT_TRUE(a.vertices[i].position == b.vertices[i].position && a.vertices[i].color == b.vertices[i].color);
        }
    }
}

}  // namespace
}  // namespace velko
