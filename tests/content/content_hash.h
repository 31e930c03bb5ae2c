#pragma once
// FNV-1a over raw bytes, for the determinism checks of generated meshes and sounds.

#include "engine/gpu/mesh_data.h"

#include <cstddef>
#include <cstdint>

namespace velko::test {

inline constexpr uint64_t kFnvBasis = 14695981039346656037ull;

inline uint64_t fnv1a(const void* data, std::size_t size, uint64_t h = kFnvBasis) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Vertices (all 60 bytes each) and indices of a mesh.
inline uint64_t meshHash(const MeshData& m, uint64_t h = kFnvBasis) {
    h = fnv1a(m.vertices.data(), m.vertices.size() * sizeof(Vertex), h);
    return fnv1a(m.indices.data(), m.indices.size() * sizeof(uint32_t), h);
}

}  // namespace velko::test
