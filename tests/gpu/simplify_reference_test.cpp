// The optimised simplifier against a plain, step-by-step reference (maps, vectors of vectors,
// a std::priority_queue with stale entries) on small meshes whose collapse costs never tie,
// so that both must take the same collapses in the same order.

#include "engine/gpu/simplify.h"

#include "engine/gpu/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <vector>

using namespace velko;

namespace {

using Quad = std::array<double, 11>;  // xx xy xz xd yy yz yd zz zd dd, area
using Corner = std::array<float, 3>;
using Triangle = std::array<Corner, 3>;

struct RefResult {
    std::size_t triangles = 0;
    float error = 0.0f;
    std::vector<Triangle> result;  // surviving triangles as corner positions, sorted
};

// A proposal to move `removed` onto `kept`. The stamps copy both vertices' versions at the time of
// pricing, so a later change to either makes the entry stale. `cost` orders the heap, while
// `weighted`, the cost per area, is held against the error limit.
struct RefCandidate {
    double cost, weighted;
    uint32_t removed, kept, removedStamp, keptStamp;
    bool operator<(const RefCandidate& o) const { return cost > o.cost; }  // min-heap
};

// Gives the area-weighted sum of squared distances from p to the planes gathered in q. Mixed terms
// are stored once and so count twice. A triangle in the plane y = 0 with area 0.5 leaves only yy =
// 0.5, and the point (0, 2, 0) then costs 0.5 * 2 * 2 = 2.
double evalQuad(const Quad& q, const Vec3& p) {
    const double x = p.x, y = p.y, z = p.z;
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
           2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
}

// Welds the vertices, gathers plane errors, locks the border and collapses the cheapest edge until
// the target is met or the heap runs dry. The count may therefore stay above the target, or fall
// below it when the last collapse removes several triangles. A target not below the triangle count
// returns early with an empty `result`.
RefResult referenceSimplify(const MeshData& mesh, std::size_t target, float maxError) {
    const std::size_t triCount = mesh.indices.size() / 3;
    if (target >= triCount) return {triCount, 0.0f, {}};

    // Weld by float equality of all three coordinates.
    std::map<Corner, uint32_t> weldMap;
    std::vector<Vec3> pos;
    std::vector<uint32_t> remap;
    for (const Vertex& v : mesh.vertices) {
        // The map orders keys with <, under which -0 and +0 are the same, so they weld. NaN has no
        // place in that order, so input positions must be numbers.
        const Corner key{v.position.x, v.position.y, v.position.z};
        auto [it, inserted] = weldMap.emplace(key, static_cast<uint32_t>(pos.size()));
        if (inserted) pos.push_back(v.position);
        remap.push_back(it->second);
    }
    const std::size_t n = pos.size();

    std::vector<std::array<uint32_t, 3>> tri(triCount);
    std::vector<bool> alive(triCount, true);
    std::vector<Quad> quad(n, Quad{});
    std::vector<std::vector<uint32_t>> lists(n);
    for (std::size_t t = 0; t < triCount; ++t) {
        for (int k = 0; k < 3; ++k) tri[t][k] = remap[mesh.indices[t * 3 + k]];
        const auto& c = tri[t];
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) {
            alive[t] = false;
            continue;
        }
        const Vec3 cr = cross(pos[c[1]] - pos[c[0]], pos[c[2]] - pos[c[0]]);
        const float len = length(cr);
        if (len > 0.0f) {
            const double area = 0.5 * static_cast<double>(len);
            const Vec3 nv = cr / len;
            const double x = nv.x, y = nv.y, z = nv.z, d = -static_cast<double>(dot(nv, pos[c[0]]));
            const double plane[10] = {x * x, x * y, x * z, x * d, y * y, y * z, y * d, z * z, z * d, d * d};
            for (uint32_t v : c) {
                for (int j = 0; j < 10; ++j) quad[v][j] += plane[j] * area;
                quad[v][10] += area;
            }
        }
        for (uint32_t v : c) lists[v].push_back(static_cast<uint32_t>(t));
    }

    std::map<uint64_t, int> edgeUse;
    for (std::size_t t = 0; t < triCount; ++t) {
        if (!alive[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = tri[t][k], b = tri[t][(k + 1) % 3];
            ++edgeUse[(uint64_t{std::min(a, b)} << 32) | std::max(a, b)];
        }
    }
    // An edge with one use lies on an open border, and both its ends are locked: other vertices
    // may move onto them, but they are never removed. A mesh whose edges all have two uses locks
    // nothing.
    std::vector<bool> locked(n, false);
    for (const auto& [key, uses] : edgeUse)
        if (uses == 1) locked[key >> 32] = locked[key & 0xFFFFFFFFu] = true;

    std::vector<uint32_t> parent(n), stamp(n, 0);
    for (uint32_t i = 0; i < n; ++i) parent[i] = i;
    std::priority_queue<RefCandidate> heap;
    // Prices both directions of an edge: f moves a onto b, g moves b onto a, and the cheaper one
    // is queued. The kept vertex stays where it is, so surviving corners are input positions.
    // 1e300 marks the direction that a locked vertex forbids.
    auto evaluate = [&](uint32_t a, uint32_t b) {
        if (locked[a] && locked[b]) return;
        Quad q{};
        for (int j = 0; j < 10; ++j) q[j] = quad[a][j] + quad[b][j];
        const double f = locked[a] ? 1e300 : evalQuad(q, pos[b]);
        const double g = locked[b] ? 1e300 : evalQuad(q, pos[a]);
        if (f >= 1e299 && g >= 1e299) return;
        const double w = std::max(1e-30, quad[a][10] + quad[b][10]);
        if (f < 1e299 && g >= f) heap.push({f, f / w, a, b, stamp[a], stamp[b]});
        else heap.push({g, g / w, b, a, stamp[b], stamp[a]});
    };
    for (const auto& entry : edgeUse)
        evaluate(static_cast<uint32_t>(entry.first >> 32), static_cast<uint32_t>(entry.first & 0xFFFFFFFFu));

    std::size_t aliveCount = static_cast<std::size_t>(std::count(alive.begin(), alive.end(), true));
    // Squared because `weighted` is a mean squared distance, and in double because 1e30 squared
    // would overflow a float.
    const double maxError2 = static_cast<double>(maxError) * static_cast<double>(maxError);
    while (target < aliveCount && !heap.empty()) {
        const RefCandidate c = heap.top();
        heap.pop();
        const uint32_t r = c.removed, k = c.kept;
        if (c.removedStamp != stamp[r] || c.keptStamp != stamp[k] || parent[r] != r || parent[k] != k) continue;
        // Goes on instead of stopping, because the heap is ordered by cost and not by cost per
        // area: a cost of 0.01 over area 0.1 gives 0.1, while a later 0.02 over area 10 gives only
        // 0.002.
        if (c.weighted > maxError2) continue;
        bool folds = false;
        for (uint32_t t : lists[r]) {
            if (!alive[t]) continue;
            const auto& cs = tri[t];
            if (cs[0] == k || cs[1] == k || cs[2] == k) continue;
            Vec3 p[3] = {pos[cs[0]], pos[cs[1]], pos[cs[2]]};
            const Vec3 before = cross(p[1] - p[0], p[2] - p[0]);
            for (int j = 0; j < 3; ++j)
                if (cs[j] == r) p[j] = pos[k];
            const Vec3 after = cross(p[1] - p[0], p[2] - p[0]);
            // Refuses a triangle that shrinks to almost nothing or whose normal turns by more than
            // about 75.5 degrees, where the cosine is 0.25. Multiplying by both lengths avoids a
            // division.
            if (length(after) < 1e-12f || dot(after, before) < 0.25f * length(after) * length(before)) folds = true;
        }
        // The refused entry is gone, and the pair is priced again only after a collapse into one
        // of its ends.
        if (folds) continue;
        parent[r] = k;
        for (int j = 0; j < 11; ++j) quad[k][j] += quad[r][j];
        // Triangles that held both ends now repeat a corner and die; the rest join k's list. None
        // of those can be in it already, since it would have held both ends.
        for (uint32_t t : lists[r]) {
            if (!alive[t]) continue;
            auto& cs = tri[t];
            for (uint32_t& v : cs)
                if (v == r) v = k;
            if (cs[0] == cs[1] || cs[1] == cs[2] || cs[0] == cs[2]) {
                alive[t] = false;
                --aliveCount;
            } else {
                lists[k].push_back(t);
            }
        }
        lists[r].clear();
        // Must come before the new pricing, which records the current stamps. Raising k's stamp
        // retires its old entries, whose cost was worked out before r's planes were added.
        ++stamp[r];
        ++stamp[k];
        std::vector<uint32_t> around;
        for (uint32_t t : lists[k])
            if (alive[t])
                for (uint32_t v : tri[t])
                    if (v != k) around.push_back(v);
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        for (uint32_t nb : around) evaluate(k, nb);
    }

    auto rootOf = [&](uint32_t v) {
        while (parent[v] != v) v = parent[v];
        return v;
    };
    RefResult out;
    out.triangles = aliveCount;
    for (std::size_t t = 0; t < triCount; ++t) {
        if (!alive[t]) continue;
        Triangle corners;
        for (int k = 0; k < 3; ++k) corners[k] = {pos[tri[t][k]].x, pos[tri[t][k]].y, pos[tri[t][k]].z};
        out.result.push_back(corners);
    }
    std::sort(out.result.begin(), out.result.end());

    double error = 0.0;
    // The error is the largest distance from a removed vertex to the surface near the vertex it
    // ended up in. Only triangles touching the corners around that root are searched, so a
    // vertex's figure can exceed its distance to the whole mesh but not fall below it.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = rootOf(i);
        if (r == i) continue;
        std::vector<uint32_t> ring;
        for (uint32_t t : lists[r])
            if (alive[t]) ring.insert(ring.end(), tri[t].begin(), tri[t].end());
        if (ring.empty()) continue;
        std::sort(ring.begin(), ring.end());
        ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
        double nearest = 1e30;
        for (uint32_t g : ring)
            for (uint32_t t : lists[g])
                if (alive[t])
                    nearest = std::min(nearest, pointTriangleDistance(pos[i], pos[tri[t][0]], pos[tri[t][1]], pos[tri[t][2]]));
        if (nearest < 1e29 && nearest > error) error = nearest;
    }
    out.error = static_cast<float>(error);
    return out;
}

std::vector<Triangle> trianglesOf(const MeshData& m) {
    std::vector<Triangle> out;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = m.vertices[m.indices[i + k]].position;
            t[k] = {p.x, p.y, p.z};
        }
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Moves every point by a seeded random offset that depends on its position only, so that
// copies of a position (attribute seams) stay together and no two collapse costs tie.
MeshData jittered(MeshData m, float amount, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amount, amount);
    std::map<Corner, Vec3> moved;
    for (Vertex& v : m.vertices) {
        const Corner key{v.position.x, v.position.y, v.position.z};
        auto it = moved.find(key);
        // Only the first copy of a position draws numbers; later ones reuse the stored result. The
        // braces fix the order of the three draws as x, y, z.
        if (it == moved.end()) it = moved.emplace(key, v.position + Vec3{u(rng), u(rng), u(rng)}).first;
        v.position = it->second;
    }
    return m;
}

// The heights ignore the coordinates and come straight from the generator, so the shape relies on
// `makeTerrain` asking for heights in a fixed order.
MeshData bumpyTerrain() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 0.6f);
    return makeTerrain(8.0f, 12, [&](float, float) { return u(rng); },
                       [](float, float, float, float) { return Vec3{1, 1, 1}; });
}

}  // namespace

TEST(SimplifyReference, MatchesTheStepByStepAlgorithm) {
    const Vec3 white{1, 1, 1};
    const MeshData icosphere = jittered(makeIcosphere(1.0f, 2, white), 0.02f, 1);   // 320 triangles, closed
    const MeshData uvSphere = jittered(makeSphere(1.0f, 20, 10, white), 0.01f, 2);  // seams and poles
    const MeshData terrain = bumpyTerrain();                                         // 288, open border
    const MeshData box = jittered(makeBox({1, 2, 3}, white), 0.05f, 3);              // 24 vertices weld to 8
    // Large enough that the working lists outgrow their first storage and are packed anew.
    const MeshData fineSphere = jittered(makeIcosphere(1.0f, 4, white), 0.004f, 4);  // 5,120 triangles
    // Large enough that the working arrays leave the heap for blocks of whole pages.
    const MeshData largeSphere = jittered(makeIcosphere(1.0f, 6, white), 0.001f, 5);  // 81,920 triangles
    struct Case {
        const char* name;
        const MeshData* mesh;
        std::size_t target;
        float maxError;
    };
    // A maximum error of 1e30 in effect lifts the limit. Targets are fractions of the input: the
    // uv sphere has 2 * 20 + 8 * 40 = 360 triangles, so 180 is half.
    const Case cases[] = {
        {"icosphere 1/2", &icosphere, 160, 1e30f},
        {"icosphere 1/8", &icosphere, 40, 1e30f},
        {"icosphere to 4", &icosphere, 4, 1e30f},
        {"icosphere error limit", &icosphere, 10, 0.02f},
        {"uv sphere 1/2", &uvSphere, 180, 1e30f},
        {"uv sphere 1/10", &uvSphere, 36, 1e30f},
        {"terrain 1/2", &terrain, 144, 1e30f},
        {"terrain 1/16", &terrain, 18, 1e30f},
        {"terrain error limit", &terrain, 18, 0.05f},
        {"box to 2", &box, 2, 1e30f},
        {"fine icosphere 1/32", &fineSphere, 160, 1e30f},
        {"large icosphere 1/16", &largeSphere, 5120, 1e30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RefResult expected = referenceSimplify(*c.mesh, c.target, c.maxError);
        MeshData m = *c.mesh;
        const float error = m.simplify(c.target, c.maxError);
        EXPECT_EQ(m.indices.size() / 3, expected.triangles);
        EXPECT_FLOAT_EQ(error, expected.error);
        // Compared exactly, without a tolerance: the reference never moves a kept vertex, so the
        // coordinates must be unrounded input values. Both lists are sorted, so triangle order
        // does not matter, but corner order does.
        EXPECT_TRUE(trianglesOf(m) == expected.result);
        // The reference itself did something: a case that collapses nothing proves little.
        EXPECT_LT(expected.triangles, c.mesh->indices.size() / 3);
    }
}
