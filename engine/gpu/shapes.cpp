/*
 * Builds box, plane, sphere, cylinder, terrain and icosphere meshes as vertex and index lists,
 * sharing no state but the MeshData that a call fills and returns. Vertices are appended before
 * the triangles that name them, so a helper adding to a partly filled mesh reads the vertex count
 * before it pushes. Box, plane and terrain get their facing from the order their indices are
 * written in; sphere, cylinder and icosphere call fixWinding once their last triangle is in place.
 * Shapes are centred on the origin, except that the cylinder stands on y = 0 and terrain heights
 * are the caller's.
 */
#include "engine/gpu/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

namespace velko {

namespace {

Vertex makeVertex(const Vec3& position, const Vec3& normal, const Vec3& color, Vec2 uv) {
    Vertex v;
    v.position = position;
    v.normal = normal;
    v.color = color;
    v.uv = uv;
    // None of the shapes below computes a tangent, so it is zero in their meshes.
    v.tangent = {};
    return v;
}

void addTriangle(MeshData& m, uint32_t a, uint32_t b, uint32_t c) {
    m.indices.push_back(a);
    m.indices.push_back(b);
    m.indices.push_back(c);
}

// One quad of four vertices, front-facing along cross(u, v) (which the box makes its normal).
void addFace(MeshData& m, const Vec3& center, const Vec3& u, const Vec3& v, const Vec3& normal,
             const Vec3& color) {
    // The face's first index, read before the pushes so that faces can follow one another in one
    // mesh. u and v are half edges, and the corners turn about cross(u, v); swapping the two would
    // face the quad away from its normal.
    const uint32_t b = static_cast<uint32_t>(m.vertices.size());
    m.vertices.push_back(makeVertex(center - u - v, normal, color, {0.0f, 0.0f}));
    m.vertices.push_back(makeVertex(center + u - v, normal, color, {1.0f, 0.0f}));
    m.vertices.push_back(makeVertex(center + u + v, normal, color, {1.0f, 1.0f}));
    m.vertices.push_back(makeVertex(center - u + v, normal, color, {0.0f, 1.0f}));
    addTriangle(m, b, b + 1, b + 2);
    addTriangle(m, b, b + 2, b + 3);
}

// A cap disc of radius r at height y, facing along ny (+1 or -1), emitted as (k, k+1+i, k+2+i).
void addCap(MeshData& m, float r, float y, float ny, int segments, const Vec3& color) {
    const uint32_t k = static_cast<uint32_t>(m.vertices.size());
    const Vec3 n{0.0f, ny, 0.0f};
    m.vertices.push_back(makeVertex({0.0f, y, 0.0f}, n, color, {0.5f, 0.5f}));
    // One rim point more than segments: the last repeats the first at phi = 2 pi, so the triangle
    // loop needs no wrap. 8 segments give 1 + 9 vertices and 8 triangles.
    for (int i = 0; i <= segments; ++i) {
        float phi = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        float c = std::cos(phi), s = std::sin(phi);
        m.vertices.push_back(makeVertex({r * c, y, r * s}, n, color, {c * 0.5f + 0.5f, s * 0.5f + 0.5f}));
    }
    // The order ignores ny: by cross product these triangles face -y for both caps, so those of
    // the top cap still run against their normal until makeCylinder reaches its fixWinding call.
    for (int i = 0; i < segments; ++i)
        addTriangle(m, k, k + 1 + static_cast<uint32_t>(i), k + 2 + static_cast<uint32_t>(i));
}

}  // namespace

// Uses 24 vertices rather than 8, because a corner needs a different normal on each of its three
// faces. Each u, v pair has its cross product along the normal: for +x, (0, 0, -hz) x (0, hy, 0) =
// (hy * hz, 0, 0).
MeshData makeBox(const Vec3& size, const Vec3& color) {
    const float hx = size.x * 0.5f, hy = size.y * 0.5f, hz = size.z * 0.5f;
    MeshData m;
    m.vertices.reserve(24);
    m.indices.reserve(36);
    addFace(m, {hx, 0, 0}, {0, 0, -hz}, {0, hy, 0}, {1, 0, 0}, color);
    addFace(m, {-hx, 0, 0}, {0, 0, hz}, {0, hy, 0}, {-1, 0, 0}, color);
    addFace(m, {0, hy, 0}, {hx, 0, 0}, {0, 0, -hz}, {0, 1, 0}, color);
    addFace(m, {0, -hy, 0}, {hx, 0, 0}, {0, 0, hz}, {0, -1, 0}, color);
    addFace(m, {0, 0, hz}, {hx, 0, 0}, {0, hy, 0}, {0, 0, 1}, color);
    addFace(m, {0, 0, -hz}, {-hx, 0, 0}, {0, hy, 0}, {0, 0, -1}, color);
    return m;
}

MeshData makePlane(float sizeX, float sizeZ, int segmentsX, int segmentsZ, const Vec3& color) {
    // At least one cell each way, since s and t divide by these counts.
    segmentsX = std::max(segmentsX, 1);
    segmentsZ = std::max(segmentsZ, 1);
    MeshData m;
    m.vertices.reserve(static_cast<std::size_t>(segmentsX + 1) * static_cast<std::size_t>(segmentsZ + 1));
    m.indices.reserve(static_cast<std::size_t>(segmentsX) * static_cast<std::size_t>(segmentsZ) * 6);
    for (int i = 0; i <= segmentsZ; ++i) {
        for (int j = 0; j <= segmentsX; ++j) {
            float s = static_cast<float>(j) / static_cast<float>(segmentsX);
            float t = static_cast<float>(i) / static_cast<float>(segmentsZ);
            m.vertices.push_back(
                makeVertex({(s - 0.5f) * sizeX, 0.0f, (t - 0.5f) * sizeZ}, {0, 1, 0}, color, {s, t}));
        }
    }
    for (int i = 0; i < segmentsZ; ++i) {
        for (int j = 0; j < segmentsX; ++j) {
            // A row holds segmentsX + 1 vertices, so b lies one row further along +z than a. With
            // segmentsX = 4, cell i = 1, j = 2 has a = 7 and b = 12, giving 7, 12, 8 and 8, 12,
            // 13, both facing +y.
            uint32_t a = static_cast<uint32_t>(i * (segmentsX + 1) + j);
            uint32_t b = a + static_cast<uint32_t>(segmentsX) + 1;
            addTriangle(m, a, b, a + 1);
            addTriangle(m, a + 1, b, b + 1);
        }
    }
    return m;
}

MeshData makeSphere(float radius, int segments, int rings, const Vec3& color) {
    segments = std::max(segments, 1);
    rings = std::max(rings, 1);
    MeshData m;
    m.vertices.reserve(static_cast<std::size_t>(rings + 1) * static_cast<std::size_t>(segments + 1));
    for (int i = 0; i <= rings; ++i) {
        float theta = kPi * static_cast<float>(i) / static_cast<float>(rings);
        // The column j = segments repeats the positions of j = 0 but has u = 1, so the last
        // strip's texture runs on to the edge instead of back to 0.
        for (int j = 0; j <= segments; ++j) {
            float phi = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(segments);
            Vec3 d{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            m.vertices.push_back(makeVertex(d * radius, d, color,
                                            {static_cast<float>(j) / static_cast<float>(segments),
                                             static_cast<float>(i) / static_cast<float>(rings)}));
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            uint32_t a = static_cast<uint32_t>(i * (segments + 1) + j);
            uint32_t b = a + static_cast<uint32_t>(segments) + 1;
            // At the poles a whole row of vertices shares one point, so the triangle with two
            // corners there has no area and is left out. 8 segments and 4 rings give 8 * 4 * 2 -
            // 16 = 48 triangles.
            if (i != 0) addTriangle(m, a, a + 1, b);
            if (i != rings - 1) addTriangle(m, a + 1, b + 1, b);
        }
    }
    m.fixWinding();
    return m;
}

MeshData makeCylinder(float radiusBottom, float radiusTop, float height, int segments, const Vec3& color) {
    segments = std::max(segments, 1);
    MeshData m;
    // A flat cylinder has no slope; its side lies in the y = 0 plane and faces the way the
    // slope tends to as the height shrinks to 0.
    const bool flat = height == 0.0f;
    // The y part of the side normal before normalizing: radii 1 and 0 over height 1 give slope 1,
    // a normal tilted 45 degrees up. Equal radii give 0.
    const float slope = flat ? 0.0f : (radiusBottom - radiusTop) / height;
    for (int i = 0; i <= segments; ++i) {
        float u = static_cast<float>(i) / static_cast<float>(segments);
        float phi = 2.0f * kPi * u;
        float c = std::cos(phi), s = std::sin(phi);
        Vec3 n = normalize(Vec3{c, slope, s});
        if (flat && radiusBottom != radiusTop) n = {0.0f, radiusBottom > radiusTop ? 1.0f : -1.0f, 0.0f};
        m.vertices.push_back(makeVertex({radiusBottom * c, 0.0f, radiusBottom * s}, n, color, {u, 0.0f}));
        m.vertices.push_back(makeVertex({radiusTop * c, height, radiusTop * s}, n, color, {u, 1.0f}));
    }
    for (int i = 0; i < segments; ++i) {
        // Bottom and top vertices alternate, and the side's start at index 0. The caps must
        // therefore be added after the side.
        uint32_t k = static_cast<uint32_t>(2 * i);
        addTriangle(m, k, k + 1, k + 2);
        addTriangle(m, k + 2, k + 1, k + 3);
    }
    // A radius of 0 makes that end a point, which needs no cap.
    if (radiusBottom > 0.0f) addCap(m, radiusBottom, 0.0f, -1.0f, segments, color);
    if (radiusTop > 0.0f) addCap(m, radiusTop, height, 1.0f, segments, color);
    m.fixWinding();
    return m;
}

MeshData makeTerrain(float size, int cells, const std::function<float(float x, float z)>& height,
                     const std::function<Vec3(float x, float z, float height, float slope)>& color) {
    MeshData m;
    if (cells < 1) return m;  // no cell: nothing to sample (0 cells would divide by zero)
    const float step = size / static_cast<float>(cells);
    const int n = cells + 1;
    auto coord = [&](int k) { return static_cast<float>(k) * step - size * 0.5f; };

    std::vector<float> h(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    // All heights are sampled before any vertex is made, because a normal reads the neighbours on
    // both sides. The height function runs once per grid point.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) h[static_cast<std::size_t>(r * n + c)] = height(coord(c), coord(r));
    auto at = [&](int r, int c) {
        // Border vertices have no neighbour outside the grid, so their own height stands in for
        // it.
        r = std::clamp(r, 0, cells);
        c = std::clamp(c, 0, cells);
        return h[static_cast<std::size_t>(r * n + c)];
    };

    m.vertices.reserve(h.size());
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // The unnormalized normal from central differences: left minus right, twice the step,
            // and near minus far.
            Vec3 g{at(r, c - 1) - at(r, c + 1), 2.0f * step, at(r - 1, c) - at(r + 1, c)};
            float len = length(g);
            Vec3 normal{};
            float slope = 1.0f;
            if (len > 1e-12f) {
                normal = g / len;
                // Equals 1 - normal.y: 0 on level ground, nearing 1 on a cliff. With step 1 and a
                // height difference of 2 along x only, len is about 2.83 and slope about 0.29. A
                // size of 0 on level ground leaves len at 0, and the zero normal and slope 1 set
                // above stay.
                slope = 1.0f - (2.0f * step) / len;
            }
            float x = coord(c), z = coord(r), y = at(r, c);
            m.vertices.push_back(makeVertex({x, y, z}, normal, color(x, z, y, slope),
                                            {static_cast<float>(c) / static_cast<float>(cells),
                                             static_cast<float>(r) / static_cast<float>(cells)}));
        }
    }
    m.indices.reserve(static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells) * 6);
    for (int r = 0; r < cells; ++r) {
        for (int c = 0; c < cells; ++c) {
            uint32_t a = static_cast<uint32_t>(r * n + c);
            uint32_t b = a + static_cast<uint32_t>(n);
            addTriangle(m, a, b, a + 1);
            addTriangle(m, a + 1, b, b + 1);
        }
    }
    return m;
}

MeshData makeIcosphere(float radius, int subdivisions, const Vec3& color) {
    // The golden ratio, which makes the 12 corners below a regular icosahedron.
    const float t = (1.0f + std::sqrt(5.0f)) * 0.5f;
    std::vector<Vec3> points = {
        {-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
        {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1},
    };
    for (Vec3& p : points) p = normalize(p);
    std::vector<uint32_t> tris = {
        0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
        3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1,
    };

    // Each level splits a triangle into four: 20, 80, 320 triangles over 12, 42, 162 points. Zero
    // or fewer levels leave the icosahedron.
    for (int level = 0; level < subdivisions; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> cache;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            // The two triangles at an edge walk it in opposite directions; ordering the pair lets
            // both find the same midpoint instead of adding it twice.
            const std::pair<uint32_t, uint32_t> key{std::min(a, b), std::max(a, b)};
            auto it = cache.find(key);
            if (it != cache.end()) return it->second;
            uint32_t index = static_cast<uint32_t>(points.size());
            // Normalizing lifts the midpoint from the chord back onto the unit sphere.
            points.push_back(normalize((points[a] + points[b]) * 0.5f));
            cache.emplace(key, index);
            return index;
        };
        std::vector<uint32_t> next;
        next.reserve(tris.size() * 4);
        for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
            uint32_t a = tris[i], b = tris[i + 1], c = tris[i + 2];
            uint32_t ab = midpoint(a, b);
            uint32_t bc = midpoint(b, c);
            uint32_t ca = midpoint(c, a);
            // Three corner triangles and the middle one, each turning the same way as a, b, c.
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        tris = std::move(next);
    }

    MeshData m;
    m.vertices.reserve(points.size());
    for (const Vec3& p : points) {
        // A renormalised pole can come out a hair longer than 1; asin must not see that.
        float y = std::clamp(p.y, -1.0f, 1.0f);
        // v runs from 0 at the top pole to 1 at the bottom, as in makeSphere, but u is 0.5 along
        // +x where makeSphere starts at 0.
        Vec2 uv{std::atan2(p.z, p.x) / (2.0f * kPi) + 0.5f, 0.5f - std::asin(y) / kPi};
        m.vertices.push_back(makeVertex(p * radius, p, color, uv));
    }
    m.indices = std::move(tris);
    m.fixWinding();
    return m;
}

}  // namespace velko
