#include "engine/gpu/mesh_data.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velko;

namespace {

Vertex vtx(Vec3 p, Vec3 n = {0, 1, 0}, Vec2 uv = {}, Vec3 color = {1, 1, 1}) {
    Vertex v;
    v.position = p;
    v.normal = n;
    v.uv = uv;
    v.color = color;
    return v;
}

void expectVec3(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A unit quad in the XZ plane facing +Y: two triangles sharing the diagonal 0-2.
MeshData quad() {
    MeshData m;
    m.vertices = {vtx({0, 0, 0}, {0, 1, 0}, {0, 0}), vtx({0, 0, 1}, {0, 1, 0}, {0, 1}),
                  vtx({1, 0, 1}, {0, 1, 0}, {1, 1}), vtx({1, 0, 0}, {0, 1, 0}, {1, 0})};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

}  // namespace

TEST(MeshData, FormatsMatchTheGpuLayout) {
    EXPECT_EQ(sizeof(Vertex), 60u);
    EXPECT_EQ(sizeof(SkinWeights), 24u);
}

TEST(MeshData, FixWindingSwapsOnlyTrianglesFacingAgainstTheirNormals) {
    MeshData m = quad();
    m.vertices.push_back(vtx({0, 0, 0}, {1, 0, 0}));  // 4..6: normals in the triangle's plane
    m.vertices.push_back(vtx({0, 0, 1}, {1, 0, 0}));
    m.vertices.push_back(vtx({1, 0, 1}, {-1, 0, 0}));
    // (0, 2, 1) is clockwise seen from +Y; (4, 5, 6) has dot exactly 0; (0, 1) is a trailing pair.
    m.indices = {0, 1, 2, 0, 2, 1, 4, 5, 6, 2, 1};
    m.fixWinding();
    const std::vector<uint32_t> expected = {0, 1, 2, 0, 1, 2, 4, 5, 6, 2, 1};
    EXPECT_EQ(m.indices, expected);
}

TEST(MeshData, RecomputeNormalsWeighsByAreaAndZeroesUnusedVertices) {
    MeshData m;
    // Vertex 0 is shared by a big triangle facing +Y and a small one facing +X.
    m.vertices = {vtx({0, 0, 0}), vtx({0, 0, 4}), vtx({4, 0, 0}), vtx({0, 1, 0}), vtx({0, 0, 1}),
                  vtx({7, 7, 7}, {0, 1, 0})};
    m.indices = {0, 1, 2, 0, 3, 4};
    m.recomputeNormals();
    // Face crosses: (0, 16, 0) and (1, 0, 0); their normalised sum.
    expectVec3(m.vertices[0].normal, normalize(Vec3{1, 16, 0}));
    expectVec3(m.vertices[1].normal, {0, 1, 0});
    expectVec3(m.vertices[3].normal, {1, 0, 0});
    expectVec3(m.vertices[5].normal, {0, 0, 0}, 0.0f);
}

TEST(MeshData, BoundsOfEmptyAndFilledMeshes) {
    Vec3 mn, mx;
    MeshData empty;
    empty.bounds(mn, mx);
    expectVec3(mn, {1e30f, 1e30f, 1e30f}, 0.0f);
    expectVec3(mx, {-1e30f, -1e30f, -1e30f}, 0.0f);

    MeshData m;
    m.vertices = {vtx({1, -2, 3}), vtx({-4, 5, 0.5f})};
    m.bounds(mn, mx);
    expectVec3(mn, {-4, -2, 0.5f}, 0.0f);
    expectVec3(mx, {1, 5, 3}, 0.0f);
}

TEST(MeshData, AppendTransformsAndOffsets) {
    MeshData base = quad();
    MeshData other;
    // A face sloped at 45 degrees, with one tangent computed (w = -1) and one not (w = 0).
    other.vertices = {vtx({0, 0, 0}, normalize(Vec3{1, 1, 0})), vtx({1, 0, 0}, normalize(Vec3{1, 1, 0}))};
    other.vertices[0].tangent = {1, 0, 0, -1};
    other.vertices[1].tangent = {0.3f, 0.2f, 0.1f, 0};
    other.vertices[1].color = {0.5f, 1, 0.25f};
    other.indices = {0, 1, 1};

    const Mat4 scale = Mat4::scaling({2, 1, 1});
    base.append(other, Mat4::translation({0, 3, 0}) * scale, Vec3{2, 0.5f, 4});
    ASSERT_EQ(base.vertices.size(), 6u);
    const std::vector<uint32_t> idx = {0, 1, 2, 0, 2, 3, 4, 5, 5};
    EXPECT_EQ(base.indices, idx);

    expectVec3(base.vertices[5].position, {2, 3, 0});
    // Scaling x by 2 flattens the slope: the inverse transpose gives (1/2, 1, 0), renormalised.
    expectVec3(base.vertices[4].normal, normalize(Vec3{0.5f, 1, 0}));
    EXPECT_NEAR(length(base.vertices[4].normal), 1.0f, 1e-6f);
    // Tangents follow the matrix itself and keep their handedness; w = 0 stays untouched.
    EXPECT_EQ(base.vertices[4].tangent, (Vec4{1, 0, 0, -1}));
    EXPECT_EQ(base.vertices[5].tangent, (Vec4{0.3f, 0.2f, 0.1f, 0}));
    expectVec3(base.vertices[5].color, {1, 0.5f, 1});
    EXPECT_TRUE(base.skin.empty());
}

TEST(MeshData, AppendDividesByWAndCanAppendItself) {
    MeshData m;
    m.vertices = {vtx({1, 2, 3})};
    m.indices = {0, 0, 0};
    Mat4 projective;
    projective.m[15] = 2.0f;  // w = 2 for every point
    m.append(m, projective);
    ASSERT_EQ(m.vertices.size(), 2u);
    expectVec3(m.vertices[1].position, {0.5f, 1, 1.5f});
    const std::vector<uint32_t> idx = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(m.indices, idx);
}

// A mesh assembled from many parts (a forest of trees) must not copy everything appended so
// far on every append: the arrays grow geometrically, so they move a logarithmic number of
// times, and the parts still land in order.
TEST(MeshData, ManyAppendsMoveTheArraysRarely) {
    const MeshData part = quad();
    MeshData m;
    int vertexMoves = 0, indexMoves = 0;
    for (int i = 0; i < 1000; ++i) {
        const Vertex* vertices = m.vertices.data();
        const uint32_t* indices = m.indices.data();
        m.append(part, Mat4::translation({static_cast<float>(i), 0, 0}));
        vertexMoves += m.vertices.data() != vertices;
        indexMoves += m.indices.data() != indices;
    }
    ASSERT_EQ(m.vertices.size(), 4000u);
    ASSERT_EQ(m.indices.size(), 6000u);
    EXPECT_LE(vertexMoves, 16);
    EXPECT_LE(indexMoves, 16);
    expectVec3(m.vertices[3998].position, {1000, 0, 1});  // the last quad, moved by 999
    EXPECT_EQ(m.indices[5998], 3996u + 2u);
}

TEST(MeshData, ComputeTangentsFollowsUvsAndHandedness) {
    MeshData m = quad();  // u grows along +X, v along +Z
    m.computeTangents();
    for (const Vertex& v : m.vertices) {
        expectVec3(xyz(v.tangent), {1, 0, 0});
        // cross(n, t) = (0, 0, -1) points against +v: handedness -1.
        EXPECT_EQ(v.tangent.w, -1.0f);
    }
    MeshData mirrored = quad();
    for (Vertex& v : mirrored.vertices) v.uv.y = 1.0f - v.uv.y;
    mirrored.computeTangents();
    for (const Vertex& v : mirrored.vertices) EXPECT_EQ(v.tangent.w, 1.0f);
}

TEST(MeshData, ComputeTangentsFallsBackWithoutUvArea) {
    struct Case {
        Vec3 normal;
        Vec4 expected;
    };
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0, 1}},    // cross((0, 1, 0), n) = (n.z, 0, -n.x)
        {{0, 1, 0}, {0, 0, 1, 1}},    // |n.y| >= 0.99: cross((1, 0, 0), n) = (0, -n.z, n.y)
        {{0, 0, 0}, {0, 0, 0, 1}},    // nothing to go by
    };
    for (const Case& c : cases) {
        MeshData m = quad();
        for (Vertex& v : m.vertices) {
            v.uv = {0.5f, 0.5f};
            v.normal = c.normal;
        }
        m.computeTangents();
        EXPECT_EQ(m.vertices[0].tangent, c.expected) << c.normal.x << " " << c.normal.y << " " << c.normal.z;
    }
}

TEST(MeshData, FlattenGivesEachTriangleItsOwnVertices) {
    MeshData m = quad();
    m.vertices[0].color = {0, 0, 0};
    m.vertices[1].color = {0.3f, 0.6f, 0.9f};
    m.vertices[3].color = {0.9f, 0.9f, 0.9f};
    m.vertices[2].normal = {1, 0, 0};  // flatten must not keep vertex normals
    m.flatten();
    ASSERT_EQ(m.vertices.size(), 6u);
    const std::vector<uint32_t> idx = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(m.indices, idx);
    for (const Vertex& v : m.vertices) expectVec3(v.normal, {0, 1, 0});
    for (int i = 0; i < 3; ++i) expectVec3(m.vertices[i].color, {(0 + 0.3f + 1) / 3, (0 + 0.6f + 1) / 3, (0 + 0.9f + 1) / 3});
    for (int i = 3; i < 6; ++i) expectVec3(m.vertices[i].color, {(0 + 1 + 0.9f) / 3, (0 + 1 + 0.9f) / 3, (0 + 1 + 0.9f) / 3});
    expectVec3(m.vertices[4].position, {1, 0, 1});
    EXPECT_EQ(m.vertices[5].uv, (Vec2{1, 0}));

    MeshData tiny = quad();
    tiny.indices = {0, 1};
    tiny.flatten();
    EXPECT_TRUE(tiny.vertices.empty());
    EXPECT_TRUE(tiny.indices.empty());
}

// Skin weights travel with their vertices, so a faceted skinned mesh still has one record
// per vertex; a skin array of the wrong size is left as it was.
TEST(MeshData, FlattenKeepsSkinWeightsWithTheirVertices) {
    MeshData m = quad();
    m.skin.resize(4);
    for (uint16_t i = 0; i < 4; ++i) m.skin[i].joints[0] = static_cast<uint16_t>(10 + i);
    m.flatten();
    ASSERT_EQ(m.skin.size(), 6u);
    const uint16_t expected[6] = {10, 11, 12, 10, 12, 13};  // corners of (0, 1, 2) and (0, 2, 3)
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(m.skin[i].joints[0], expected[i]) << i;

    MeshData odd = quad();
    odd.skin.resize(2);
    odd.flatten();
    EXPECT_EQ(odd.skin.size(), 2u);
}

TEST(MeshData, TrianglesNamingMissingVerticesAreSkipped) {
    MeshData m = quad();
    m.indices.insert(m.indices.end(), {0, 1, 99});
    m.recomputeNormals();
    m.fixWinding();
    m.computeTangents();
    for (const Vertex& v : m.vertices) expectVec3(v.normal, {0, 1, 0});
    m.flatten();
    EXPECT_EQ(m.vertices.size(), 6u);
}
