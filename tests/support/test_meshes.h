#pragma once
// Meshes made up for tests.

#include "engine/core/math.h"
#include "engine/gpu/mesh_data.h"

#include <cmath>
#include <cstdint>

namespace velko::testmesh {

// A bumpy n x n grid over [-half, half]^2 in the XY plane, flat-shaded as the island's terrain
// is: every triangle has three corners of its own with the face's normal (so each inner
// position is repeated six times) and a colour of its own.
inline MeshData flatShadedGrid(int n, float half = 0.8f) {
    MeshData m;
    auto at = [n, half](int i, int j) {
        const float x = half * (-1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(n));
        const float y = half * (-1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(n));
        return Vec3{x, y, 0.3f * half * std::sin(7.0f * x / half) * std::cos(5.0f * y / half)};
    };
    const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const Vec3 q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            for (int k = 0; k < 2; ++k) {
                const auto& t = tris[k];
                const Vec3 normal = normalize(cross(q[t[1]] - q[t[0]], q[t[2]] - q[t[0]]));
                const Vec3 colour{static_cast<float>(i % 7) / 6.0f, static_cast<float>(j % 5) / 4.0f, 0.5f * static_cast<float>(k)};
                for (int c : t) {
                    Vertex v;
                    v.position = q[c];
                    v.normal = normal;
                    v.color = colour;
                    m.indices.push_back(static_cast<uint32_t>(m.vertices.size()));
                    m.vertices.push_back(v);
                }
            }
        }
    }
    return m;
}

}  // namespace velko::testmesh
