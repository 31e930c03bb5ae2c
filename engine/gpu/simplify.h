#pragma once
// The mesh simplifier and the vertex-cache optimiser work on a velko::MeshData in place; they
// are its members `simplify` and `optimizeVertexCache` (declared in mesh_data.h, defined in
// simplify.cpp). This header gives the pieces they share with tests and tools.
//
// simplify: edge collapses under an area-weighted quadric error metric (Garland and Heckbert,
// "Surface Simplification Using Quadric Error Metrics", 1997). Positions are welded first, so
// attribute seams never split the surface; vertices on an open border never move; a collapse
// that would turn a neighbouring face by more than about 75.5 degrees is refused.
//
// optimizeVertexCache: greedy triangle order for a post-transform cache with the
// linear-speed scoring method (Forsyth, "Linear-Speed Vertex Cache Optimisation", 2006).

#include "engine/core/math.h"
#include "engine/gpu/mesh_data.h"

namespace velko {

// Entries of the simulated post-transform vertex cache.
inline constexpr int kVertexCacheSize = 32;

// While one lives on a thread, the simplifier and the cache optimiser keep the blocks of their
// working arrays from one call to the next on that thread instead of giving them back, so a
// chain of calls (a mesh's levels of detail) reuses the first call's pages; the outermost
// scope's end gives them back. Every call opens one of its own.
class MeshWorkScope {
public:
    MeshWorkScope();
    ~MeshWorkScope();
    MeshWorkScope(const MeshWorkScope&) = delete;
    MeshWorkScope& operator=(const MeshWorkScope&) = delete;
};

// The weld simplify starts from, for other users: for each of `positions`, the first one
// equal to it (by value: -0 and +0 are one position, one with a NaN equals nothing);
// `distinct` gets how many distinct positions there are.
std::vector<uint32_t> firstVertexAtEachPosition(const std::vector<Vec3>& positions, std::size_t& distinct);

// Distance from p to the closest point of triangle (a, b, c), also for degenerate triangles.
double pointTriangleDistance(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

}  // namespace velko
