#pragma once
// Finds faces of a scene's meshes that lie in one plane, face the same way and overlap: at
// such pixels the depth test has no winner of its own, and which face shows depends on the
// order the two are drawn in (or, within one mesh, on rounding along the triangles).
//
//     for (const velko::test::CoplanarPair& p : velko::test::coplanarFaces(scene)) ADD_FAILURE() << p.text;

#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/gpu/mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace velko::test {

// One pair of overlapping same-facing faces: the entities' names and the plane (unit normal,
// offset: dot(normal, p) = offset).
struct CoplanarPair {
    std::string first, second;
    Vec3 normal;
    float offset = 0.0f;
    float area = 0.0f;  // square metres both cover
    std::string text;   // all of it in one line
};

namespace coplanar_detail {

struct Face {
    std::array<Vec3, 3> p;
    Vec3 normal;
    float offset;
    size_t owner;  // index into the names
};

// The part of a convex polygon inside a triangle, both in one plane's 2D coordinates.
inline std::vector<Vec2> clip(std::vector<Vec2> poly, const std::array<Vec2, 3>& tri) {
    const auto side = [](Vec2 a, Vec2 b, Vec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    const float turn = side(tri[0], tri[1], tri[2]) > 0.0f ? 1.0f : -1.0f;
    for (size_t e = 0; e < 3 && !poly.empty(); ++e) {
        const Vec2 a = tri[e], b = tri[(e + 1) % 3];
        std::vector<Vec2> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Vec2 p = poly[i], q = poly[(i + 1) % poly.size()];
            const float sp = side(a, b, p) * turn, sq = side(a, b, q) * turn;
            if (sp >= 0.0f) out.push_back(p);
            if ((sp >= 0.0f) != (sq >= 0.0f)) {
                const float t = sp / (sp - sq);
                out.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        poly = std::move(out);
    }
    return poly;
}

inline float area(const std::vector<Vec2>& poly) {
    float twice = 0.0f;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vec2 p = poly[i], q = poly[(i + 1) % poly.size()];
        twice += p.x * q.y - q.x * p.y;
    }
    return std::fabs(twice) * 0.5f;
}

}  // namespace coplanar_detail

// Every pair of triangles of the scene's visible meshes (world space, through the entities'
// world matrices) that share a plane within `tolerance` metres, face the same way and overlap
// by more than `minArea` square metres where no face turned the other way lies on them;
// pairs of one entity included. Water is left out (it is drawn in its own pass). Each pair
// of entities and plane is reported once, with the overlap summed.
inline std::vector<CoplanarPair> coplanarFaces(const Scene& scene, float tolerance = 1e-4f, float minArea = 1e-5f) {
    using coplanar_detail::Face;
    std::vector<std::string> names;
    std::vector<Face> faces;
    scene.world.each<MeshRenderer>([&](Entity e, const MeshRenderer& mr) {
        if (mr.mesh == nullptr || !mr.visible || mr.material.water) return;
        const Name* n = scene.world.get<Name>(e);
        names.push_back(n != nullptr ? n->value : "entity " + std::to_string(e));
        const Mat4 m = scene.worldMatrix(e);
        const std::vector<Vec3>& pos = mr.mesh->positions;
        const std::vector<uint32_t>& idx = mr.mesh->indices;
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            Face f;
            for (size_t k = 0; k < 3; ++k) f.p[k] = transformPoint(m, pos[idx[t + k]]);
            const Vec3 c = cross(f.p[1] - f.p[0], f.p[2] - f.p[0]);
            const float len = length(c);
            if (!(len > 1e-12f)) continue;
            f.normal = c * (1.0f / len);
            f.offset = dot(f.normal, f.p[0]);
            f.owner = names.size() - 1;
            faces.push_back(f);
        }
    });
    // Buckets by the plane rounded to a few times the tolerance; neighbours in offset are
    // looked at too, so a plane on a bucket's edge is not missed.
    const float step = 4.0f * tolerance;
    using Key = std::tuple<int, int, int, long long>;
    auto key = [&](const Face& f, long long shift) {
        return Key{static_cast<int>(std::lround(f.normal.x * 1000.0f)), static_cast<int>(std::lround(f.normal.y * 1000.0f)),
                   static_cast<int>(std::lround(f.normal.z * 1000.0f)),
                   static_cast<long long>(std::floor(f.offset / step)) + shift};
    };
    std::map<Key, std::vector<size_t>> buckets;
    for (size_t i = 0; i < faces.size(); ++i) buckets[key(faces[i], 0)].push_back(i);

    std::map<std::tuple<size_t, size_t, int, int, int, long long>, CoplanarPair> found;
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face& a = faces[i];
        for (long long shift : {-1LL, 0LL, 1LL}) {
            const auto it = buckets.find(key(a, shift));
            if (it == buckets.end()) continue;
            for (size_t j : it->second) {
                if (j <= i) continue;
                const Face& b = faces[j];
                if (dot(a.normal, b.normal) < 0.9999f || std::fabs(a.offset - b.offset) > tolerance) continue;
                // 2D coordinates in the plane: the two axes other than the normal's largest.
                const Vec3 n = a.normal;
                const int drop = std::fabs(n.x) > std::fabs(n.y) ? (std::fabs(n.x) > std::fabs(n.z) ? 0 : 2)
                                                                  : (std::fabs(n.y) > std::fabs(n.z) ? 1 : 2);
                auto flat = [drop](const Vec3& p) {
                    return drop == 0 ? Vec2{p.y, p.z} : drop == 1 ? Vec2{p.x, p.z} : Vec2{p.x, p.y};
                };
                auto flatten = [&](const Face& f) { return std::array<Vec2, 3>{flat(f.p[0]), flat(f.p[1]), flat(f.p[2])}; };
                const std::array<Vec2, 3> fa = flatten(a);
                const std::vector<Vec2> both = coplanar_detail::clip({fa[0], fa[1], fa[2]}, flatten(b));
                const float overlap = coplanar_detail::area(both);
                if (!(overlap > minArea)) continue;
                // Hidden when faces turned the other way lie on it: the two are pressed against
                // another solid (a foot on the floor), seen from nowhere.
                float pressed = 0.0f;
                const Face turned{{}, n * -1.0f, -a.offset, 0};
                for (long long s2 : {-1LL, 0LL, 1LL}) {
                    const auto other = buckets.find(key(turned, s2));
                    if (other == buckets.end()) continue;
                    for (size_t o : other->second) {
                        const Face& c = faces[o];
                        if (dot(c.normal, n) > -0.9999f || std::fabs(c.offset + a.offset) > tolerance) continue;
                        pressed += coplanar_detail::area(coplanar_detail::clip(both, flatten(c)));
                    }
                }
                if (pressed >= overlap * 0.999f) continue;
                const float area = overlap - pressed;
                const auto k = std::tuple_cat(std::make_tuple(std::min(a.owner, b.owner), std::max(a.owner, b.owner)),
                                              key(a, 0));
                CoplanarPair& pair = found[k];
                pair.first = names[std::min(a.owner, b.owner)];
                pair.second = names[std::max(a.owner, b.owner)];
                pair.normal = n;
                pair.offset = a.offset;
                pair.area += area;
            }
        }
    }
    std::vector<CoplanarPair> out;
    for (auto& [k, pair] : found) {
        char line[256];
        std::snprintf(line, sizeof line, "%s and %s share the plane n = (%.3f, %.3f, %.3f), d = %.4f over %.6f m2",
                      pair.first.c_str(), pair.second.c_str(), static_cast<double>(pair.normal.x),
                      static_cast<double>(pair.normal.y), static_cast<double>(pair.normal.z),
                      static_cast<double>(pair.offset), static_cast<double>(pair.area));
        pair.text = line;
        out.push_back(std::move(pair));
    }
    return out;
}

}  // namespace velko::test
