// The Atelier's room and prop meshes (CPU only).

#include "apps/showcase/atelier_meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace velko {
namespace {

const AtelierMesh* findMesh(const std::vector<AtelierMesh>& list, const std::string& name) {
    for (const AtelierMesh& m : list)
        if (m.name == name) return &m;
    return nullptr;
}

TEST(AtelierMeshes, NamesGroupsAndBoxCountsInOrder) {
    const std::vector<AtelierMesh> list = makeAtelierMeshes();
    struct Expected {
        const char* name;
        const char* group;
        int boxes;    // 0: not built from boxes
        int leftOut;  // box faces another part takes over
    };
    // The walls leave the openings' sill and head faces to the woodwork, whose sills and heads
    // leave their outer faces to the wall; the woodwork's transoms are two halves a window.
    const Expected expected[] = {
        {"Atelier Floor", "Atelier/Room", 1, 0},  {"Atelier Walls", "Atelier/Room", 9, 2},
        {"Atelier Woodwork", "Atelier/Room", 23, 4}, {"Hearth", "Atelier/Room", 7, 0},
        {"Mantel", "Atelier/Room", 1, 0},         {"Logs", "Atelier/Props", 0, 0},
        {"Embers", "Atelier/Props", 0, 0},        {"Table", "Atelier/Props", 7, 0},
        {"Shelves", "Atelier/Props", 6, 0},       {"Plinth", "Atelier/Props", 3, 0},
        {"Courtyard", "Atelier/Room", 1, 0},      {"Rug", "Atelier/Props", 0, 0},
        {"Candle", "Atelier/Props", 0, 0},        {"Flame", "Atelier/Props", 0, 0},
        {"Ball", "Atelier/Props", 0, 0},          {"Vase", "Atelier/Props", 0, 0},
        {"Courtyard Tree", "Atelier/Props", 0, 0},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t k = 0; k < list.size(); ++k) {
        const Expected& e = expected[k];
        EXPECT_EQ(list[k].name, e.name) << k;
        EXPECT_EQ(list[k].group, e.group) << k;
        EXPECT_FALSE(list[k].data.indices.empty()) << e.name;
        if (e.boxes > 0) {
            // 4 vertices and 2 triangles a face, each with box-projected uvs and tangents.
            const int faces = 6 * e.boxes - e.leftOut;
            EXPECT_EQ(list[k].data.vertices.size(), static_cast<size_t>(4 * faces)) << e.name;
            EXPECT_EQ(list[k].data.triangleCount(), static_cast<size_t>(2 * faces)) << e.name;
            for (const Vertex& v : list[k].data.vertices) ASSERT_NE(v.tangent.w, 0.0f) << e.name;
        }
    }
    // Embers: 26 icospheres of one subdivision (42 vertices each); logs: two 10-sided cylinders.
    EXPECT_EQ(findMesh(list, "Embers")->data.vertices.size() % 42, 0u);
    EXPECT_EQ(findMesh(list, "Embers")->data.vertices.size() / 42, 26u);
}

TEST(AtelierMeshes, FloorTopIsAtZeroAndItsUvsRepeatEveryTwoMetres) {
    const std::vector<AtelierMesh> list = makeAtelierMeshes();
    const MeshData& floor = findMesh(list, "Atelier Floor")->data;
    Vec3 lo, hi;
    floor.bounds(lo, hi);
    EXPECT_EQ(hi.y, 0.0f);
    EXPECT_FLOAT_EQ(lo.y, -0.1f);
    EXPECT_FLOAT_EQ(lo.x, -5.0f);
    EXPECT_FLOAT_EQ(hi.z, 6.0f);
    int top = 0;
    for (const Vertex& v : floor.vertices) {
        if (v.normal.y < 0.5f) continue;
        ++top;
        EXPECT_FLOAT_EQ(v.uv.x, v.position.x / 2.0f);
        EXPECT_FLOAT_EQ(v.uv.y, v.position.z / 2.0f);
    }
    EXPECT_EQ(top, 4);
}

TEST(AtelierMeshes, WindowOpeningsStayOpenAndTheWindowWallHasNoSkirting) {
    const std::vector<AtelierMesh> list = makeAtelierMeshes();
    // No wall box reaches into either opening (y 0.9..3.7, z -3.6..-1.6 and 0.4..2.4):
    // every triangle of the walls lies wholly outside it.
    const auto insideOpening = [](const Vec3& p) {
        const bool inY = p.y > 0.9f + 1e-4f && p.y < 3.7f - 1e-4f;
        const bool inZ = (p.z > -3.6f + 1e-4f && p.z < -1.6f - 1e-4f) || (p.z > 0.4f + 1e-4f && p.z < 2.4f - 1e-4f);
        return p.x < -5.0f + 1e-4f && inY && inZ;
    };
    const MeshData& walls = findMesh(list, "Atelier Walls")->data;
    for (size_t t = 0; t < walls.indices.size(); t += 3) {
        const Vec3 a = walls.vertices[walls.indices[t]].position, b = walls.vertices[walls.indices[t + 1]].position,
                   c = walls.vertices[walls.indices[t + 2]].position;
        EXPECT_FALSE(insideOpening((a + b + c) * (1.0f / 3.0f))) << t;
    }
    // Woodwork against the window wall starts at the sills (y 0.84): nothing lower. (The
    // skirting of the other walls ends at x = -4.98.)
    for (const Vertex& v : findMesh(list, "Atelier Woodwork")->data.vertices)
        if (v.position.x < -4.99f) {
            EXPECT_GE(v.position.y, 0.84f - 1e-5f);
        }
}

TEST(AtelierMeshes, PropsStandWhereTheRoomExpectsThem) {
    const std::vector<AtelierMesh> list = makeAtelierMeshes();
    struct Bounds {
        const char* name;
        Vec3 min, max;
    };
    const Bounds expected[] = {
        {"Table", {-1.0f, 0.0f, -0.55f}, {1.0f, 0.81f, 0.55f}},
        {"Shelves", {4.62f, 0.95f, -2.0f}, {5.0f, 1.79f, 1.0f}},
        {"Plinth", {-0.3f, 0.0f, -0.3f}, {0.3f, 1.0f, 0.3f}},
        {"Courtyard", {-60.0f, -0.2f, -60.0f}, {-5.3f, -0.02f, 60.0f}},
        {"Rug", {-1.5f, 0.0f, -1.0f}, {1.5f, 0.0f, 1.0f}},
        {"Candle", {-0.035f, 0.0f, -0.035f}, {0.035f, 0.22f, 0.035f}},
        {"Vase", {-0.11f, 0.0f, -0.11f}, {0.11f, 0.36f, 0.11f}},
    };
    for (const Bounds& b : expected) {
        Vec3 lo, hi;
        findMesh(list, b.name)->data.bounds(lo, hi);
        EXPECT_NEAR(lo.x, b.min.x, 2e-3f) << b.name;
        EXPECT_NEAR(lo.y, b.min.y, 2e-3f) << b.name;
        EXPECT_NEAR(lo.z, b.min.z, 2e-3f) << b.name;
        EXPECT_NEAR(hi.x, b.max.x, 2e-3f) << b.name;
        EXPECT_NEAR(hi.y, b.max.y, 2e-3f) << b.name;
        EXPECT_NEAR(hi.z, b.max.z, 2e-3f) << b.name;
    }
    // The embers lie in the firebox (x -0.6..0.6, z -5.95..-5.4).
    for (const char* name : {"Embers"}) {
        Vec3 lo, hi;
        findMesh(list, name)->data.bounds(lo, hi);
        EXPECT_GT(lo.x, -0.6f) << name;
        EXPECT_LT(hi.x, 0.6f) << name;
        EXPECT_GT(lo.z, -6.0f) << name;
        EXPECT_LT(hi.z, -5.2f) << name;
        EXPECT_GT(lo.y, 0.0f) << name;
    }
    // The tree is faceted (three own vertices per triangle), the vase smooth (shared rings).
    const MeshData& tree = findMesh(list, "Courtyard Tree")->data;
    EXPECT_EQ(tree.vertices.size(), tree.indices.size());
    const MeshData& vase = findMesh(list, "Vase")->data;
    EXPECT_LT(vase.vertices.size(), vase.indices.size());
}

TEST(AtelierMeshes, TheVaseShadesSmoothlyAcrossItsJoinsAndKeepsItsRim) {
    const std::vector<AtelierMesh> list = makeAtelierMeshes();
    const MeshData& vase = findMesh(list, "Vase")->data;
    // Vertices at one place on the side (the joins between the five stacked pieces, and each
    // piece's uv seam) carry one normal, so no ring shows a crease.
    const std::vector<Vertex>& v = vase.vertices;
    float worst = 0.0f;
    int shared = 0;
    for (size_t a = 0; a < v.size(); ++a)
        for (size_t b = a + 1; b < v.size(); ++b) {
            if (length(v[a].position - v[b].position) > 1e-5f) continue;
            if (std::fabs(v[a].position.y - 0.36f) < 1e-4f) continue;  // the rim, below
            if (std::fabs(v[a].position.y) < 1e-4f) continue;           // the foot's underside
            const float angle = std::acos(std::clamp(dot(v[a].normal, v[b].normal), -1.0f, 1.0f));
            if (angle > 0.9f) continue;  // a cap's rim beside a side: a hard edge by design
            worst = std::max(worst, angle);
            ++shared;
        }
    EXPECT_GT(shared, 4 * 24);  // at least every join ring
    EXPECT_LT(worst, 0.01f);

    // The mouth's cap stays flat and sharp-edged: every vertex at the top facing up is (0, 1, 0),
    // while the lip's side beside it faces outward.
    int capVertices = 0;
    for (const Vertex& p : v) {
        if (std::fabs(p.position.y - 0.36f) > 1e-4f) continue;
        if (p.normal.y > 0.5f) {
            ++capVertices;
            EXPECT_NEAR(p.normal.y, 1.0f, 1e-5f);
        } else {
            EXPECT_GT(std::hypot(p.normal.x, p.normal.z), 0.9f);
        }
    }
    EXPECT_GT(capVertices, 24);
    // Nothing is left inside the vase: no triangle lies flat on a join's plane (the caps that
    // each piece brought where it meets the next).
    int inside = 0;
    for (size_t t = 0; t < vase.indices.size(); t += 3) {
        const Vec3 a = v[vase.indices[t]].position, b = v[vase.indices[t + 1]].position,
                   c = v[vase.indices[t + 2]].position;
        const bool flat = std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.y - c.y) < 1e-4f;
        const bool atJoin = std::fabs(a.y) > 1e-4f && std::fabs(a.y - 0.36f) > 1e-4f;
        inside += flat && atJoin ? 1 : 0;
    }
    EXPECT_EQ(inside, 0);
}

}  // namespace
}  // namespace velko
