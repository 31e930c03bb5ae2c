/*
 * Builds small meshes with the shape generators and checks counts, winding, normals, texture
 * coordinates and the order of vertices and indices. Two helpers carry the general rules:
 * `expectWellFormed` tests for finite numbers and valid indices, while `facing` tests the winding
 * against an inside point and against the normals. The table tests build their meshes first and
 * then loop over them, naming the case in each failure. Tests share no changing state, so they can
 * run in any order.
 */
#include "engine/gpu/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace velko;

namespace {

const Vec3 kGrey{0.85f, 0.85f, 0.85f};

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every number of every vertex is finite, every tangent is unset and every index is in range.
void expectWellFormed(const MeshData& m) {
    // ASSERT returns from this helper only, so after a bad vertex the calling test still goes on
    // to its next case. An empty mesh passes, as both loops run zero times and 0 % 3 is 0.
    for (const Vertex& v : m.vertices) {
        ASSERT_TRUE(finite(v.position) && finite(v.normal) && finite(v.color));
        ASSERT_TRUE(std::isfinite(v.uv.x) && std::isfinite(v.uv.y));
        ASSERT_EQ(v.tangent, (Vec4{0, 0, 0, 0}));
    }
    for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
    EXPECT_EQ(m.indices.size() % 3, 0u);
    EXPECT_TRUE(m.skin.empty());
}

// Counts the triangles whose face points away from `center` and agrees with their normals;
// degenerate triangles are counted apart.
struct Facing {
    // Inward also takes a triangle that faces away from the centre but disagrees with its vertex
    // normals, so zero inward means that both tests held.
    int outward = 0, inward = 0, degenerate = 0;
};
Facing facing(const MeshData& m, const Vec3& center) {
    Facing f;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const Vertex& a = m.vertices[m.indices[i]];
        const Vertex& b = m.vertices[m.indices[i + 1]];
        const Vertex& c = m.vertices[m.indices[i + 2]];
        Vec3 face = cross(b.position - a.position, c.position - a.position);
        if (length(face) < 1e-7f) {
            ++f.degenerate;
            continue;
        }
        Vec3 centroid = (a.position + b.position + c.position) / 3.0f;
        bool out = dot(face, centroid - center) > 0.0f && dot(face, a.normal + b.normal + c.normal) > 0.0f;
        out ? ++f.outward : ++f.inward;
    }
    return f;
}

}  // namespace

TEST(Shapes, VertexAndTriangleCounts) {
    auto flatHeight = [](float, float) { return 0.0f; };
    auto white = [](float, float, float, float) { return Vec3{1, 1, 1}; };
    struct Case {
        std::string name;
        MeshData mesh;
        std::size_t vertices, triangles;
    };
    // Grids have one more vertex than cells along each axis: the 32x16 sphere has 33 * 17 = 561.
    // Its two pole rings give 32 triangles each and the 14 between them 64 each; with one ring
    // there are only poles and no triangles. A cylinder side has 2 * 33 vertices and a cap 1 + 33,
    // and a cap of radius 0 is left out. Each icosphere level multiplies the 20 triangles by four,
    // and a negative level counts as 0.
    const Case cases[] = {
        {"box", makeBox({1, 1, 1}, kGrey), 24, 12},
        {"plane 1x1", makePlane(1, 1, 1, 1, kGrey), 4, 2},
        {"plane 3x2", makePlane(3, 2, 3, 2, kGrey), 12, 12},
        {"sphere 32x16", makeSphere(0.5f, 32, 16, kGrey), 561, 32 * 2 + 14 * 64},
        {"sphere 8x2", makeSphere(1, 8, 2, kGrey), 27, 16},
        {"sphere rings 1", makeSphere(1, 8, 1, kGrey), 18, 0},
        {"cylinder", makeCylinder(0.5f, 0.5f, 1, 32, kGrey), 66 + 34 + 34, 64 + 32 + 32},
        {"cone", makeCylinder(0.5f, 0, 1, 32, kGrey), 66 + 34, 64 + 32},
        {"inverted cone", makeCylinder(0, 0.5f, 1, 32, kGrey), 66 + 34, 64 + 32},
        {"icosphere 0", makeIcosphere(1, 0, kGrey), 12, 20},
        {"icosphere 1", makeIcosphere(1, 1, kGrey), 42, 80},
        {"icosphere 2", makeIcosphere(1, 2, kGrey), 162, 320},
        {"icosphere 3", makeIcosphere(1, 3, kGrey), 642, 1280},
        {"icosphere -1", makeIcosphere(1, -1, kGrey), 12, 20},
        {"terrain 2", makeTerrain(4, 2, flatHeight, white), 9, 8},
        {"terrain 5", makeTerrain(4, 5, flatHeight, white), 36, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mesh.vertices.size(), c.vertices);
        EXPECT_EQ(c.mesh.indices.size(), c.triangles * 3);
        expectWellFormed(c.mesh);
    }
}

TEST(Shapes, ClosedShapesFaceOutward) {
    struct Case {
        std::string name;
        MeshData mesh;
        Vec3 center;
        int degenerate;
    };
    // Each centre must lie inside its shape. Cylinders stand on y = 0, so theirs is at half the
    // height, for example y = 1 for the frustum of height 2.
    const Case cases[] = {
        {"box", makeBox({1, 2, 3}, kGrey), {0, 0, 0}, 0},
        {"sphere", makeSphere(2, 16, 8, kGrey), {0, 0, 0}, 0},
        {"cylinder", makeCylinder(0.5f, 0.5f, 1, 16, kGrey), {0, 0.5f, 0}, 0},
        {"frustum", makeCylinder(1, 0.25f, 2, 16, kGrey), {0, 1, 0}, 0},
        // The second side triangle of each column meets at the apex and stays in the list.
        {"cone", makeCylinder(0.5f, 0, 1, 16, kGrey), {0, 0.5f, 0}, 16},
        {"icosphere", makeIcosphere(1, 2, kGrey), {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Facing f = facing(c.mesh, c.center);
        EXPECT_EQ(f.inward, 0);
        EXPECT_EQ(f.degenerate, c.degenerate);
        EXPECT_EQ(static_cast<std::size_t>(f.outward + f.degenerate), c.mesh.indices.size() / 3);
        for (const Vertex& v : c.mesh.vertices) EXPECT_NEAR(length(v.normal), 1.0f, 1e-5f);
    }
}

TEST(Shapes, BoxFacesMapTheWholeTexture) {
    MeshData box = makeBox({2, 4, 6}, {0.1f, 0.2f, 0.3f});
    Vec3 mn, mx;
    box.bounds(mn, mx);
    EXPECT_EQ(mn, (Vec3{-1, -2, -3}));
    EXPECT_EQ(mx, (Vec3{1, 2, 3}));
    const Vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (std::size_t i = 0; i < box.vertices.size(); ++i) {
        EXPECT_EQ(box.vertices[i].uv, uvs[i % 4]);
        EXPECT_EQ(box.vertices[i].color, (Vec3{0.1f, 0.2f, 0.3f}));
    }
}

TEST(Shapes, PlaneLayout) {
    MeshData p = makePlane(1, 1, 1, 1, kGrey);
    // Vertices run along X first, then Z, so 2 lies one row beyond 0. Going 0, 2, 1 crosses +Z
    // with +X, which gives +Y; swapping two corners would turn the face down.
    const std::vector<uint32_t> idx = {0, 2, 1, 1, 2, 3};
    EXPECT_EQ(p.indices, idx);
    EXPECT_EQ(p.vertices[0].position, (Vec3{-0.5f, 0, -0.5f}));
    EXPECT_EQ(p.vertices[3].position, (Vec3{0.5f, 0, 0.5f}));
    EXPECT_EQ(p.vertices[1].uv, (Vec2{1, 0}));
    for (const Vertex& v : p.vertices) EXPECT_EQ(v.normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(facing(p, {0, -1, 0}).outward, 2);
}

TEST(Shapes, SphereRingsAndSeam) {
    MeshData s = makeSphere(2, 8, 4, kGrey);
    // Ring 0 is the +Y pole, the last ring the -Y pole; the seam's first and last vertices coincide.
    EXPECT_NEAR(s.vertices[0].position.y, 2.0f, 1e-6f);
    EXPECT_NEAR(s.vertices.back().position.y, -2.0f, 1e-6f);
    // A ring of 8 segments has 9 vertices because the seam is stored twice, so ring 1 covers 9 to
    // 17. The two copies share a position but need u = 0 and u = 1 for the texture to wrap. Ring 1
    // of 4 has v = 1 / 4.
    const Vertex& first = s.vertices[9];   // ring 1, u = 0
    const Vertex& last = s.vertices[17];   // ring 1, u = 1
    EXPECT_NEAR(distance(first.position, last.position), 0.0f, 1e-5f);
    EXPECT_EQ(first.uv.x, 0.0f);
    EXPECT_EQ(last.uv.x, 1.0f);
    EXPECT_EQ(first.uv.y, 0.25f);
    for (const Vertex& v : s.vertices) EXPECT_NEAR(length(v.position), 2.0f, 1e-5f);
}

TEST(Shapes, CylinderPartsAndTopCapOrder) {
    const int seg = 4;
    MeshData c = makeCylinder(1, 0.5f, 2, seg, kGrey);
    // Side: bottom then top of each column; the side normal leans up by the slope.
    EXPECT_EQ(c.vertices[0].position, (Vec3{1, 0, 0}));
    EXPECT_EQ(c.vertices[1].position, (Vec3{0.5f, 2, 0}));
    // The radius shrinks by 0.5 over a height of 2, a slope of 0.25. The unscaled normal (1, 0.25,
    // 0) has length sqrt(1.0625), so y is about 0.243.
    EXPECT_NEAR(c.vertices[0].normal.y, 0.25f / std::sqrt(1.0625f), 1e-6f);
    // The top cap starts after the side (2 * 5) and the bottom cap (1 + 5).
    const uint32_t k = 2 * (seg + 1) + (seg + 2);
    EXPECT_EQ(c.vertices[k].position, (Vec3{0, 2, 0}));
    EXPECT_EQ(c.vertices[k].normal, (Vec3{0, 1, 0}));
    // Eight side triangles and four bottom ones come first, so the top cap starts at index 36. Its
    // fan takes the rim backwards, 16, 18, 17, which keeps the face pointing up.
    const std::size_t firstTop = (2 * seg + seg) * 3;
    EXPECT_EQ(c.indices[firstTop], k);
    EXPECT_EQ(c.indices[firstTop + 1], k + 2);
    EXPECT_EQ(c.indices[firstTop + 2], k + 1);
}

TEST(Shapes, TerrainCallsHeightsThenColoursAndSlopes) {
    std::vector<std::string> calls;
    auto height = [&](float x, float z) {
        calls.push_back("h " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(z)));
        return x;  // a ramp rising along +X: interior normal (-1, 1, 0) / sqrt 2
    };
    std::vector<float> slopes;
    auto color = [&](float x, float z, float, float slope) {
        calls.push_back("c " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(z)));
        slopes.push_back(slope);
        return Vec3{0, 1, 0};
    };
    MeshData t = makeTerrain(4, 2, height, color);
    const std::vector<std::string> expected = {
        "h -2 -2", "h 0 -2", "h 2 -2", "h -2 0", "h 0 0", "h 2 0", "h -2 2", "h 0 2", "h 2 2",
        "c -2 -2", "c 0 -2", "c 2 -2", "c -2 0", "c 0 0", "c 2 0", "c -2 2", "c 0 2", "c 2 2",
    };
    // All heights come before the first colour because a colour receives the slope, which depends
    // on neighbouring heights. The fixed row order matters to callers whose callback draws from a
    // random generator.
    EXPECT_EQ(calls, expected);
    // Across the centre the height goes from -2 to 2 over a distance of 4, a gradient of 1. The
    // slope passed to the colour callback is 1 minus the normal's y, about 0.293 here.
    const Vec3 n = t.vertices[4].normal;  // centre vertex
    EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(slopes[4], 1.0f - std::sqrt(0.5f), 1e-6f);
    // At the border the clamped neighbour halves the difference but keeps 2 * step.
    EXPECT_NEAR(t.vertices[3].normal.x, -1.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_EQ(t.vertices[8].uv, (Vec2{1, 1}));
    EXPECT_EQ(t.indices[0], 0u);
    EXPECT_EQ(t.indices[1], 3u);
    EXPECT_EQ(t.indices[2], 1u);
    EXPECT_EQ(facing(t, {0, -100, 0}).inward, 0);
}

// Counts that would divide by zero are raised to 1 (plane, sphere, cylinder); a terrain
// without cells is empty and calls nothing; a flat cylinder gets limit normals.
TEST(Shapes, DegenerateCountsAndSizesNeverGiveNaN) {
    int calls = 0;
    auto height = [&](float, float) { ++calls; return 0.0f; };
    auto color = [&](float, float, float, float) { ++calls; return Vec3{}; };
    struct Case {
        std::string name;
        MeshData mesh;
        std::size_t vertices, triangles;
    };
    // The sphere with 0 segments and 4 rings is built with 1 segment: 2 * 5 = 10 vertices, one
    // triangle in each pole ring and two in each of the two between, 6 in all. The plane -3x2
    // becomes 1x2 with 2 * 3 vertices.
    const Case cases[] = {
        {"plane 0x0", makePlane(1, 1, 0, 0, kGrey), 4, 2},
        {"plane -3x2", makePlane(1, 1, -3, 2, kGrey), 6, 4},
        {"sphere 0x0", makeSphere(1, 0, 0, kGrey), 4, 0},
        {"sphere 0 segments", makeSphere(1, 0, 4, kGrey), 10, 6},
        {"cylinder 0 segments", makeCylinder(1, 1, 1, 0, kGrey), 4 + 3 + 3, 2 + 1 + 1},
        {"cylinder height 0", makeCylinder(1, 1, 0, 8, kGrey), 18 + 10 + 10, 16 + 8 + 8},
        {"frustum height 0", makeCylinder(1, 0.5f, 0, 8, kGrey), 18 + 10 + 10, 16 + 8 + 8},
        {"cone height 0", makeCylinder(1, 0, 0, 8, kGrey), 18 + 10, 16 + 8},
        {"terrain 0", makeTerrain(4, 0, height, color), 0, 0},
        {"terrain -1", makeTerrain(4, -1, height, color), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mesh.vertices.size(), c.vertices);
        EXPECT_EQ(c.mesh.indices.size(), c.triangles * 3);
        expectWellFormed(c.mesh);
    }
    EXPECT_EQ(calls, 0);
    // A flat frustum's side is the ring between the radii, facing up like the top cap.
    MeshData flat = makeCylinder(1, 0.5f, 0, 8, kGrey);
    EXPECT_EQ(flat.vertices[0].normal, (Vec3{0, 1, 0}));
    MeshData ring = makeCylinder(1, 1, 0, 8, kGrey);
    EXPECT_NEAR(ring.vertices[0].normal.x, 1.0f, 1e-6f);
}

TEST(Shapes, IcospherePointsLieOnTheSphere) {
    MeshData s = makeIcosphere(3, 3, kGrey);
    for (const Vertex& v : s.vertices) {
        EXPECT_NEAR(length(v.position), 3.0f, 1e-5f);
        // Scaling the normal by the radius must give back the position, so the normals are those
        // of the smooth sphere and not of the flat faces.
        EXPECT_NEAR(distance(v.normal * 3.0f, v.position), 0.0f, 1e-5f);
        EXPECT_GE(v.uv.y, 0.0f);
        EXPECT_LE(v.uv.y, 1.0f);
    }
    // Vertex 0 is normalize(-1, t, 0) with t the golden ratio.
    EXPECT_NEAR(s.vertices[0].normal.x, -0.525731f, 1e-6f);
    // With t about 1.618 the length is sqrt(1 + t * t), about 1.902, which gives 1 / 1.902 and
    // 1.618 / 1.902. Subdividing keeps this corner at index 0.
    EXPECT_NEAR(s.vertices[0].normal.y, 0.850651f, 1e-6f);
}
