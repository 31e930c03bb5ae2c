#include "engine/gpu/simplify.h"

#include "engine/gpu/shapes.h"

#include "tests/support/sanitized_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace velko;

namespace {

const Vec3 kWhite{1, 1, 1};

using Tri = std::array<uint32_t, 3>;

std::vector<Tri> triangles(const MeshData& m) {
    std::vector<Tri> t;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) t.push_back({m.indices[i], m.indices[i + 1], m.indices[i + 2]});
    return t;
}

Vec3 faceCross(const MeshData& m, const Tri& t) {
    const Vec3 a = m.vertices[t[0]].position;
    return cross(m.vertices[t[1]].position - a, m.vertices[t[2]].position - a);
}

bool hasPosition(const MeshData& m, const Vec3& p) {
    return std::any_of(m.vertices.begin(), m.vertices.end(), [&](const Vertex& v) { return v.position == p; });
}

bool sameBytes(const MeshData& a, const MeshData& b) {
    return a.vertices.size() == b.vertices.size() && a.indices == b.indices &&
           std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)) == 0;
}

// Same triangles in the same order, corner by corner, whatever the vertex numbering.
bool sameCorners(const MeshData& a, const MeshData& b) {
    if (a.indices.size() != b.indices.size()) return false;
    for (std::size_t i = 0; i < a.indices.size(); ++i)
        if (std::memcmp(&a.vertices[a.indices[i]], &b.vertices[b.indices[i]], sizeof(Vertex)) != 0) return false;
    return true;
}

// Smallest distance from p to any triangle of m, by brute force.
double distanceToMesh(const MeshData& m, const Vec3& p) {
    double best = 1e30;
    for (const Tri& t : triangles(m))
        best = std::min(best, pointTriangleDistance(p, m.vertices[t[0]].position, m.vertices[t[1]].position,
                                                    m.vertices[t[2]].position));
    return best;
}

}  // namespace

TEST(PointTriangleDistance, Regions) {
    const Vec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
    struct Case {
        Vec3 p;
        double expected;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 3}, 3.0},                    // above the face
        {{-1, -1, 0}, std::sqrt(2.0)},             // corner a
        {{3, 0, 0}, 1.0},                          // corner b
        {{1, -2, 0}, 2.0},                         // edge a-b
        {{2, 2, 0}, std::sqrt(2.0)},               // edge b-c
        {{-1, 1, 1}, std::sqrt(2.0)},              // edge c-a
    };
    for (const Case& k : cases) EXPECT_NEAR(pointTriangleDistance(k.p, a, b, c), k.expected, 1e-6);
    // A triangle folded onto a line is measured as its edges.
    EXPECT_NEAR(pointTriangleDistance({1, 1, 0}, a, b, {1, 0, 0}), 1.0, 1e-9);
    EXPECT_NEAR(pointTriangleDistance({0, 3, 0}, a, a, a), 3.0, 1e-9);
}

TEST(Simplify, TargetAtOrAboveTheTriangleCountChangesNothing) {
    const MeshData original = makeSphere(1, 8, 4, kWhite);
    const std::size_t t = original.indices.size() / 3;
    for (std::size_t target : {t, t + 1, std::size_t{1} << 40}) {
        MeshData m = original;
        EXPECT_EQ(m.simplify(target, 1e30f), 0.0f);
        EXPECT_TRUE(sameBytes(m, original));
    }
    MeshData empty;
    EXPECT_EQ(empty.simplify(0, 1e30f), 0.0f);
}

TEST(Simplify, CubeWeldsItsSeamsAndKeepsInputAttributes) {
    const MeshData box = makeBox({1, 1, 1}, kWhite);
    // No collapse of a cube is free: with maxError 0 nothing is removed, and the rebuilt
    // mesh is the input as it was.
    MeshData same = box;
    EXPECT_EQ(same.simplify(11, 0.0f), 0.0f);
    EXPECT_TRUE(sameBytes(same, box));

    // The 24 vertices weld to 8 corners (otherwise every face would be a locked island and
    // nothing could collapse); output vertices copy an input vertex's normal and uv.
    MeshData m = box;
    const float error = m.simplify(6, 1e30f);
    EXPECT_LT(m.indices.size() / 3, 12u);
    EXPECT_GT(error, 0.0f);
    for (const Vertex& v : m.vertices) {
        bool fromInput = std::any_of(box.vertices.begin(), box.vertices.end(), [&](const Vertex& in) {
            return in.normal == v.normal && in.uv == v.uv;
        });
        EXPECT_TRUE(fromInput);
        EXPECT_TRUE(hasPosition(box, v.position));
    }
}

TEST(Simplify, FlatGridKeepsEveryBorderVertex) {
    // Every interior collapse of a flat grid costs nothing, so the order of equal costs
    // decides everything. The large grid queues more vertices than the simplifier keeps in
    // its heap at once.
    for (int cells : {8, 184}) {
        SCOPED_TRACE(cells);
        const MeshData grid = makePlane(2, 2, cells, cells, kWhite);
        const std::size_t triangleCount = grid.indices.size() / 3;
        MeshData m = grid;
        const float error = m.simplify(8, 1e30f);
        EXPECT_LT(m.indices.size() / 3, triangleCount / 2);
        // A removed vertex lies in the plane, but on a large grid not always inside the
        // triangles left around the vertex it went to.
        if (cells == 8) EXPECT_NEAR(error, 0.0f, 1e-6f);
        else EXPECT_LT(error, 0.1f);
        for (const Vertex& v : grid.vertices) {
            const bool border = std::fabs(v.position.x) == 1.0f || std::fabs(v.position.z) == 1.0f;
            if (border) {
                EXPECT_TRUE(hasPosition(m, v.position)) << v.position.x << " " << v.position.z;
            }
        }
        std::vector<std::array<float, 3>> gridPositions;
        for (const Vertex& v : grid.vertices) gridPositions.push_back({v.position.x, v.position.y, v.position.z});
        std::sort(gridPositions.begin(), gridPositions.end());
        for (const Vertex& v : m.vertices)
            EXPECT_TRUE(std::binary_search(gridPositions.begin(), gridPositions.end(),
                                           std::array<float, 3>{v.position.x, v.position.y, v.position.z}));
        for (const Tri& t : triangles(m)) EXPECT_GT(faceCross(m, t).y, 0.0f);
    }
}

TEST(Simplify, RefusesCollapsesThatFoldTrianglesOver) {
    // A flat fan around the origin whose rim is star-shaped: moving the centre onto any rim
    // point but (-0.2, 0, 0.4) turns some triangle over. Every collapse is free (flat), so
    // only the fold-over test tells them apart.
    const Vec3 rim[6] = {{1.2f, 0, -1.6f}, {1.5f, 0, -2.6f}, {-0.9f, 0, 0.4f},
                         {-1.0f, 0, 1.7f}, {-0.2f, 0, 0.4f}, {0.8f, 0, 0.6f}};
    MeshData m;
    Vertex centre;
    centre.normal = {0, 1, 0};
    m.vertices.push_back(centre);
    for (const Vec3& p : rim) {
        Vertex v = centre;
        v.position = p;
        m.vertices.push_back(v);
    }
    for (uint32_t i = 0; i < 6; ++i) m.indices.insert(m.indices.end(), {0, 1 + i, 1 + (i + 1) % 6});
    for (const Tri& t : triangles(m)) ASSERT_GT(faceCross(m, t).y, 0.0f);

    EXPECT_NEAR(m.simplify(5, 1e30f), 0.0f, 1e-6f);
    ASSERT_EQ(m.indices.size() / 3, 4u);
    EXPECT_FALSE(hasPosition(m, {0, 0, 0}));
    for (const Tri& t : triangles(m)) EXPECT_GT(faceCross(m, t).y, 1e-6f);
}

TEST(Simplify, MaxErrorZeroTakesOnlyFreeCollapses) {
    struct Case {
        std::string name;
        MeshData mesh;
        bool reduces;
    };
    const Case cases[] = {
        {"curved sphere", makeSphere(1, 16, 8, kWhite), false},
        {"flat grid", makePlane(1, 1, 6, 6, kWhite), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData m = c.mesh;
        const std::size_t before = m.indices.size() / 3;
        const float error = m.simplify(4, 0.0f);
        EXPECT_EQ(m.indices.size() / 3 < before, c.reduces);
        EXPECT_NEAR(error, 0.0f, 1e-6f);
    }
}

TEST(Simplify, ErrorGrowsWithTheReductionAndBoundsTheDistance) {
    const MeshData sphere = makeIcosphere(1, 3, kWhite);  // 1280 triangles
    float previous = 0.0f;
    for (std::size_t target : {640u, 320u, 160u, 80u}) {
        SCOPED_TRACE(target);
        MeshData m = sphere;
        const float error = m.simplify(target, 1e30f);
        EXPECT_LE(m.indices.size() / 3, target);
        EXPECT_GE(error, previous);
        EXPECT_GT(error, 0.0f);
        EXPECT_LT(error, 0.3f);
        previous = error;
        // Every input point lies within the reported error of the simplified surface.
        for (const Vertex& v : sphere.vertices) EXPECT_LE(distanceToMesh(m, v.position), error + 1e-5);
    }
}

TEST(Simplify, DropsDegenerateTrianglesAndUnusedVertices) {
    MeshData m = makePlane(1, 1, 1, 1, kWhite);  // 4 border vertices: nothing can collapse
    Vertex twin = m.vertices[0];
    twin.uv = {0.5f, 0.5f};
    m.vertices.push_back(twin);       // 4: same position as 0
    m.vertices.push_back(twin);       // 5: used by nothing
    m.indices.insert(m.indices.end(), {0, 4, 1});  // degenerate once welded
    const MeshData quad = makePlane(1, 1, 1, 1, kWhite);

    EXPECT_EQ(m.simplify(2, 1e30f), 0.0f);
    EXPECT_EQ(m.vertices.size(), 4u);
    EXPECT_TRUE(sameCorners(m, quad));

    MeshData allDegenerate;
    allDegenerate.vertices = {twin, twin, quad.vertices[1]};
    allDegenerate.indices = {0, 1, 2, 2, 2, 0};
    EXPECT_EQ(allDegenerate.simplify(1, 1e30f), 0.0f);
    EXPECT_TRUE(allDegenerate.vertices.empty());
    EXPECT_TRUE(allDegenerate.indices.empty());
}

TEST(Simplify, NegativeZeroWeldsWithPositiveZero) {
    // A grid cut along x = 0 into two halves with their own copies of the cut's vertices.
    // The left copies say -0: the cut must still weld, or it would turn into a locked border.
    auto build = [](float zeroX) {
        MeshData left = makePlane(1, 2, 4, 8, kWhite);
        MeshData right = left;
        for (Vertex& v : left.vertices) {
            v.position.x -= 0.5f;
            if (v.position.x == 0.0f) v.position.x = zeroX;
        }
        for (Vertex& v : right.vertices) v.position.x += 0.5f;
        left.append(right, Mat4::identity());
        return left;
    };
    MeshData plain = build(0.0f);
    MeshData negative = build(-0.0f);
    ASSERT_TRUE(std::signbit(negative.vertices[4].position.x));
    plain.simplify(4, 1e30f);
    negative.simplify(4, 1e30f);
    EXPECT_LT(plain.indices.size() / 3, 128u / 2);
    EXPECT_EQ(negative.indices, plain.indices);
    ASSERT_EQ(negative.vertices.size(), plain.vertices.size());
    for (std::size_t i = 0; i < plain.vertices.size(); ++i)
        EXPECT_TRUE(negative.vertices[i].position == plain.vertices[i].position);
}

TEST(Simplify, NanPositionsNeverWeldNorPoisonTheResult) {
    MeshData m = makePlane(1, 1, 6, 6, kWhite);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    m.vertices[10].position = {nan, 0, 0};
    m.vertices[20].position = {nan, 0, 0};  // same bit pattern: still two vertices
    const std::size_t before = m.indices.size() / 3;
    const float error = m.simplify(10, 1e30f);
    EXPECT_TRUE(std::isfinite(error));
    EXPECT_LT(m.indices.size() / 3, before);
    for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
}

TEST(Simplify, TrianglesNamingMissingVerticesAreDropped) {
    MeshData m = makePlane(1, 1, 1, 1, kWhite);
    m.indices.insert(m.indices.end(), {0, 2, 77});
    m.simplify(2, 1e30f);
    EXPECT_EQ(m.indices.size(), 6u);
    for (uint32_t i : m.indices) EXPECT_LT(i, m.vertices.size());
}

// --- Vertex-cache optimiser ---

namespace {

// Misses per triangle of a 32-entry most-recent-first cache, the model the optimiser assumes.
double missesPerTriangle(const std::vector<uint32_t>& indices) {
    std::vector<uint32_t> cache;
    std::size_t misses = 0;
    for (uint32_t v : indices) {
        auto it = std::find(cache.begin(), cache.end(), v);
        if (it == cache.end()) {
            ++misses;
        } else {
            cache.erase(it);
        }
        cache.insert(cache.begin(), v);
        if (cache.size() > 32) cache.pop_back();
    }
    return static_cast<double>(misses) / static_cast<double>(indices.size() / 3);
}

std::vector<Tri> sorted(std::vector<Tri> t) {
    std::sort(t.begin(), t.end());
    return t;
}

// Puts the mesh's triangles in a random order (each keeps its corner order); returns them.
std::vector<Tri> shuffleTriangles(MeshData& m, unsigned seed) {
    std::vector<Tri> tris = triangles(m);
    std::mt19937 rng(seed);
    for (std::size_t i = tris.size() - 1; i > 0; --i) std::swap(tris[i], tris[rng() % (i + 1)]);
    m.indices.clear();
    for (const Tri& t : tris) m.indices.insert(m.indices.end(), t.begin(), t.end());
    return tris;
}

}  // namespace

TEST(VertexCache, SmallMeshesAreLeftAlone) {
    MeshData one = makePlane(1, 1, 1, 1, kWhite);
    one.indices = {2, 1, 0};
    one.optimizeVertexCache();
    EXPECT_EQ(one.indices, (std::vector<uint32_t>{2, 1, 0}));
    one.indices = {3, 2, 1, 0, 1};
    one.optimizeVertexCache();
    EXPECT_EQ(one.indices, (std::vector<uint32_t>{3, 2, 1, 0, 1}));
}

TEST(VertexCache, StripStartsAtTriangleZeroAndKeepsNeighboursTogether) {
    MeshData strip = makePlane(8, 1, 8, 1, kWhite);
    std::vector<Tri> before = triangles(strip);
    // Reverse the order so that the optimiser has something to do.
    std::reverse(before.begin(), before.end());
    strip.indices.clear();
    for (const Tri& t : before) strip.indices.insert(strip.indices.end(), t.begin(), t.end());
    strip.optimizeVertexCache();
    std::vector<Tri> after = triangles(strip);
    EXPECT_EQ(after.front(), before.front());
    EXPECT_EQ(sorted(after), sorted(before));  // same triangles, same corner order
    for (std::size_t i = 1; i < after.size(); ++i) {
        int shared = 0;
        for (uint32_t a : after[i])
            for (uint32_t b : after[i - 1]) shared += a == b;
        EXPECT_GE(shared, 2) << "triangle " << i;
    }
}

TEST(VertexCache, ShuffledGridComesBackCacheFriendly) {
    MeshData grid = makePlane(1, 1, 48, 48, kWhite);
    const std::vector<Tri> tris = shuffleTriangles(grid, 7);
    grid.indices.push_back(5);  // a trailing index stays at the end
    const double shuffled = missesPerTriangle(grid.indices);

    grid.optimizeVertexCache();
    EXPECT_EQ(grid.indices.back(), 5u);
    grid.indices.pop_back();
    const double optimised = missesPerTriangle(grid.indices);
    EXPECT_EQ(sorted(triangles(grid)), sorted(tris));
    EXPECT_GT(shuffled, 2.0);
    EXPECT_LT(optimised, 0.8);
}

// Triangles that share no vertex give the cache nothing to keep: a faceted mesh, shuffled,
// and its simplified levels (which stay faceted) keep their order and the trailing index.
TEST(VertexCache, FacetedMeshesKeepTheirOrder) {
    MeshData grid = makePlane(1, 1, 24, 24, kWhite);
    shuffleTriangles(grid, 11);
    grid.flatten();
    grid.indices.push_back(7);
    std::vector<uint32_t> before = grid.indices;
    grid.optimizeVertexCache();
    EXPECT_EQ(grid.indices, before);

    grid.indices.pop_back();
    grid.simplify(grid.triangleCount() / 4, 1e30f);
    ASSERT_GT(grid.triangleCount(), 0u);
    before = grid.indices;
    grid.optimizeVertexCache();
    EXPECT_EQ(grid.indices, before);
}

TEST(VertexCache, MeshNamingMissingVerticesIsLeftAlone) {
    MeshData m = makePlane(1, 1, 2, 2, kWhite);
    m.indices.insert(m.indices.end(), {0, 1, 1000});
    const std::vector<uint32_t> before = m.indices;
    m.optimizeVertexCache();
    EXPECT_EQ(m.indices, before);
}

TEST(VertexCache, TrianglesThatRepeatAVertexAreKept) {
    MeshData m = makePlane(1, 1, 3, 3, kWhite);
    m.indices.insert(m.indices.end(), {5, 5, 6, 7, 7, 7, 0, 1, 0});
    const std::vector<Tri> before = triangles(m);
    m.optimizeVertexCache();
    EXPECT_EQ(sorted(triangles(m)), sorted(before));
}

// A mesh's levels of detail made one after the other in one scope, where each call reuses the
// working blocks the calls before it left (holding their old contents), come out exactly as
// when every call starts from fresh memory; then a second, different mesh in the same scope.
TEST(MeshWorkScope, ChainedCallsMatchCallsOnFreshMemory) {
    MeshData terrain = makePlane(10, 10, 80, 80, kWhite);
    std::mt19937 rng(4);
    for (Vertex& v : terrain.vertices) v.position.y = float(rng() % 1000) / 500.0f;
    const MeshData meshes[] = {makeIcosphere(1, 4, kWhite), terrain};  // 5120 and 12800 triangles

    // Cache order, then three levels, each simplifying the one before: every result kept.
    auto chain = [](MeshData m) {
        std::vector<MeshData> steps;
        std::vector<float> errors;
        m.optimizeVertexCache();
        steps.push_back(m);
        for (int level = 0; level < 3; ++level) {
            errors.push_back(m.simplify(m.indices.size() / 18, 1e30f));
            m.optimizeVertexCache();
            steps.push_back(m);
        }
        return std::make_pair(steps, errors);
    };
    std::vector<std::pair<std::vector<MeshData>, std::vector<float>>> fresh, chained;
    for (const MeshData& m : meshes) fresh.push_back(chain(m));
    {
        const MeshWorkScope scope;
        for (const MeshData& m : meshes) chained.push_back(chain(m));
    }
    for (std::size_t k = 0; k < std::size(meshes); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(chained[k].second, fresh[k].second);
        ASSERT_EQ(chained[k].first.size(), fresh[k].first.size());
        for (std::size_t s = 0; s < fresh[k].first.size(); ++s) {
            EXPECT_TRUE(sameBytes(chained[k].first[s], fresh[k].first[s])) << "step " << s;
        }
        for (std::size_t s = 1; s < fresh[k].first.size(); ++s) {
            EXPECT_LT(fresh[k].first[s].indices.size(), fresh[k].first[s - 1].indices.size()) << "level " << s;
        }
    }
}

// The working blocks kept between calls go back when the last call (or scope) on the thread
// ends: the process's mappings (/proc/self/status, Linux) do not keep the blocks of a terrain
// large enough for blocks of whole huge pages. The address sanitizer's allocator holds freed
// memory in its quarantine on purpose, so the figure says nothing there.
TEST(MeshWorkScope, CallsGiveTheirMemoryBack) {
#ifdef VELKO_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizer's quarantine keeps freed memory mapped";
#endif
    auto mappedKiB = [] {
        std::FILE* f = std::fopen("/proc/self/status", "r");
        if (f == nullptr) return -1L;
        char line[256];
        long kib = -1;
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, "VmSize:", 7) == 0) kib = std::strtol(line + 7, nullptr, 10);
        }
        std::fclose(f);
        return kib;
    };
    if (mappedKiB() < 0) GTEST_SKIP() << "no /proc/self/status";
    MeshData terrain = makePlane(10, 10, 200, 200, kWhite);  // 80000 triangles: arrays of megabytes
    std::mt19937 rng(6);
    for (Vertex& v : terrain.vertices) v.position.y = float(rng() % 1000) / 500.0f;
    auto once = [&] {
        MeshData m = terrain;
        m.simplify(m.indices.size() / 18, 1e30f);
    };
    const long before = mappedKiB();
    for (int i = 0; i < 4; ++i) once();
    EXPECT_LT(mappedKiB() - before, 4096) << "KiB still mapped after the calls (about 19 MiB when kept)";
}
