#pragma once
// The CPU triangle mesh every mesh passes through on its way to the GPU, with its vertex and
// skin-weight formats (both read by the shaders as they are laid out here).
//
// Conventions: +Y is up; a triangle (a, b, c) faces the side that cross(pb - pa, pc - pa)
// points to; a tangent with w = 0 has not been computed yet (the GPU upload fills it in).
// Operations that walk triangles take the indices three at a time, ignore a trailing group of
// one or two, and skip a triangle that names a vertex outside the vertex array.

#include "engine/core/math.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velko {

// One GPU vertex: 15 tightly packed floats (see engine/gpu/vertex_layout.h for locations).
struct Vertex {
    Vec3 position;
    Vec3 normal;
    Vec3 color;    // multiplies the material's base colour
    Vec2 uv;
    Vec4 tangent;  // xyz tangent, w handedness +1 / -1; w = 0 means not computed
};
static_assert(sizeof(Vertex) == 60, "Vertex is a GPU format of 60 bytes");
static_assert(offsetof(Vertex, normal) == 12 && offsetof(Vertex, color) == 24 &&
                  offsetof(Vertex, uv) == 36 && offsetof(Vertex, tangent) == 44,
              "Vertex field offsets are part of the GPU format");

// Per-vertex skinning record: four joint indices and their weights, 24 bytes.
struct SkinWeights {
    uint16_t joints[4] = {0, 0, 0, 0};
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(SkinWeights) == 24 && offsetof(SkinWeights, weights) == 8,
              "SkinWeights is a GPU format of 24 bytes");

// What a mesh's indices draw: three per triangle (every mesh but a few imported ones), two
// per line, one per point. Lines and points are drawn unlit in the forward pass, never
// simplified, picked or made into colliders.
enum class MeshPrimitive : uint8_t { Triangles = 0, Lines = 1, Points = 2 };

// Indices per element of a primitive: 3, 2 or 1.
inline std::size_t indicesPer(MeshPrimitive p) {
    return p == MeshPrimitive::Triangles ? 3 : p == MeshPrimitive::Lines ? 2 : 1;
}

// What a few meshes carry per vertex beside their Vertex records, in a buffer of their own
// (engine/gpu/vertex_layout.h, aExtra), so that the others neither store nor fetch it: the
// second uv set and the vertex colour's alpha. 16 bytes.
struct VertexExtra {
    Vec2 uv1;              // second uv set (glTF TEXCOORD_1), as stored
    float alpha = 1.0f;    // vertex colour alpha, multiplies the material's opacity
    float unused = 0.0f;
};
static_assert(sizeof(VertexExtra) == 16, "VertexExtra is a GPU format of 16 bytes");

// One morph target: each array empty, or one displacement per vertex (object space).
struct MorphTarget {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec3> tangents;
    bool operator==(const MorphTarget&) const = default;
};

// A mesh on the CPU; a plain value type.
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // three per triangle (two per line, one per point)
    std::vector<SkinWeights> skin;  // empty, or one record per vertex
    std::vector<VertexExtra> extra; // empty, or one record per vertex
    std::vector<MorphTarget> targets;  // morph targets; blended by the renderer per draw
    std::vector<float> weights;     // default morph weights, one per target (missing ones 0)
    MeshPrimitive primitive = MeshPrimitive::Triangles;

    // Number of whole triangles (index count / 3).
    std::size_t triangleCount() const { return indices.size() / 3; }

    // Reorders each triangle so that it faces the way the sum of its vertex normals points
    // (swaps its last two indices); a dot product of exactly 0 leaves it alone.
    void fixWinding();
    // Smooth, area-weighted vertex normals; unused vertices end with a zero normal.
    void recomputeNormals();
    // Axis-aligned bounds of the positions; (1e30, ...) / (-1e30, ...) without vertices.
    void bounds(Vec3& min, Vec3& max) const;
    // Adds a copy of other transformed by transform (positions with the perspective divide,
    // normals by the inverse transpose, tangents by the upper 3x3), colours multiplied by
    // tint when one is given; other's indices are offset by the former vertex count. The
    // skin array is not touched.
    void append(const MeshData& other, const Mat4& transform,
                const std::optional<Vec3>& tint = std::nullopt);
    // Per-vertex tangents with handedness from positions, normals and uvs.
    void computeTangents();
    // Faceted copy: three own vertices per triangle carrying the face normal and the mean
    // colour of its corners; indices become 0, 1, 2, ...
    void flatten();
    // Drops every vertex whose `keep` entry (one per vertex) is 0, with its skin and extra
    // records and its morph displacements, and renumbers the indices; no index may refer to
    // a dropped vertex.
    void keepVertices(const std::vector<uint8_t>& keep);

    // Edge-collapse simplification under a quadric error metric (engine/gpu/simplify.cpp).
    // Stops at targetTriangles or when no collapse within maxError remains; returns the largest
    // distance of a removed vertex from the simplified surface near it (0 when nothing was
    // removed). A target at or above the current triangle count changes nothing. The skin
    // array is not touched.
    float simplify(std::size_t targetTriangles, float maxError);
    // Reorders the triangles for a 32-entry post-transform vertex cache; each triangle keeps
    // its corner order and the vertices are untouched.
    void optimizeVertexCache();
};

}  // namespace velko
