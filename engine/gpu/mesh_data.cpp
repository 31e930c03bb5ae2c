/*
 * Edits a CPU mesh in place: repairs winding, rebuilds normals and tangents, merges, facets or
 * drops vertices, and measures bounds. The operations that need whole triangles walk them through
 * one shared helper, so they all pass over the same malformed ones. Order matters between them:
 * fixWinding trusts the stored normals to judge the index order, recomputeNormals trusts the index
 * order to build normals, and computeTangents reads the normals as they stand. Changing normals or
 * uvs afterwards leaves the tangents stale.
 */
#include "engine/gpu/mesh_data.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Calls fn(a, b, c) for every whole triangle whose three indices name existing vertices.
template <typename Fn>
void forEachTriangle(const std::vector<uint32_t>& indices, std::size_t vertexCount, Fn&& fn) {
    // Rounding down keeps i + 2 in range: 8 indices give n = 6, so two triangles are visited.
    const std::size_t n = indices.size() / 3 * 3;
    for (std::size_t i = 0; i < n; i += 3) {
        uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
        // fn also receives i, the position of the triangle's first index. The three indices were
        // copied out beforehand, so fn may rewrite them in place, as fixWinding does.
        fn(i, a, b, c);
    }
}

// Left unnormalized: its length is twice the triangle's area, which gives recomputeNormals its
// area weighting.
Vec3 faceCross(const Vertex& a, const Vertex& b, const Vertex& c) {
    return cross(b.position - a.position, c.position - a.position);
}

// Room for at least `size` elements, at least doubling the capacity when it has to grow.
template <typename T>
void reserveGrowing(std::vector<T>& v, std::size_t size) {
    // With capacity 100, a request for 101 reserves 200, while a request for 500 reserves 500.
    if (size > v.capacity()) v.reserve(std::max(size, 2 * v.capacity()));
}

}  // namespace

void MeshData::fixWinding() {
    forEachTriangle(indices, vertices.size(), [&](std::size_t i, uint32_t a, uint32_t b, uint32_t c) {
        Vec3 face = faceCross(vertices[a], vertices[b], vertices[c]);
        Vec3 reference = vertices[a].normal + vertices[b].normal + vertices[c].normal;
        if (dot(face, reference) < 0.0f) {
            indices[i + 1] = c;
            indices[i + 2] = b;
        }
    });
}

void MeshData::recomputeNormals() {
    for (Vertex& v : vertices) v.normal = {};
    forEachTriangle(indices, vertices.size(), [&](std::size_t, uint32_t a, uint32_t b, uint32_t c) {
        Vec3 face = faceCross(vertices[a], vertices[b], vertices[c]);
        vertices[a].normal += face;
        vertices[b].normal += face;
        vertices[c].normal += face;
    });
    for (Vertex& v : vertices) v.normal = normalize(v.normal);
}

void MeshData::bounds(Vec3& min, Vec3& max) const {
    min = {1e30f, 1e30f, 1e30f};
    max = {-1e30f, -1e30f, -1e30f};
    for (const Vertex& v : vertices) {
        min = velko::min(min, v.position);
        max = velko::max(max, v.position);
    }
}

void MeshData::append(const MeshData& other, const Mat4& transform, const std::optional<Vec3>& tint) {
    // Without the snapshot, push_back would grow the very vector the loops below iterate over. The
    // copy is a different object, so the recursion goes one level deep.
    if (&other == this) {  // appending a mesh to itself: work from a snapshot
        const MeshData copy = other;
        append(copy, transform, tint);
        return;
    }
    const std::size_t base = vertices.size();
    // Room grows geometrically: a mesh assembled from hundreds of parts (a forest) would copy
    // everything appended so far on every append with an exact reserve.
    reserveGrowing(vertices, base + other.vertices.size());
    reserveGrowing(indices, indices.size() + other.indices.size());

    // The inverse transpose keeps normals perpendicular under uneven scaling. Scaling x by 2 turns
    // the surface direction (1, -1, 0) into (2, -1, 0) and the normal (1, 1, 0) into (0.5, 1, 0),
    // whose dot product is still 0.
    const Mat4 normalMatrix = transpose(inverse(transform));
    for (const Vertex& src : other.vertices) {
        Vertex v = src;
        Vec4 p = transform * toVec4(src.position, 1.0f);
        v.position = Vec3{p.x, p.y, p.z} / p.w;
        v.normal = normalize(transformDirection(normalMatrix, src.normal));
        // A tangent with w = 0 is copied unchanged, so it still reads as not computed.
        if (src.tangent.w != 0.0f) {
            Vec3 t = normalize(transformDirection(transform, xyz(src.tangent)));
            v.tangent = toVec4(t, src.tangent.w);
        }
        if (tint) v.color *= *tint;
        vertices.push_back(v);
    }
    for (uint32_t index : other.indices) indices.push_back(index + static_cast<uint32_t>(base));
}

void MeshData::computeTangents() {
    std::vector<Vec3> sdir(vertices.size()), tdir(vertices.size());
    forEachTriangle(indices, vertices.size(), [&](std::size_t, uint32_t a, uint32_t b, uint32_t c) {
        const Vertex& va = vertices[a];
        const Vertex& vb = vertices[b];
        const Vertex& vc = vertices[c];
        Vec3 e1 = vb.position - va.position;
        Vec3 e2 = vc.position - va.position;
        float du1 = vb.uv.x - va.uv.x, dv1 = vb.uv.y - va.uv.y;
        float du2 = vc.uv.x - va.uv.x, dv2 = vc.uv.y - va.uv.y;
        // Solves e1 = s * du1 + t * dv1 and e2 = s * du2 + t * dv2 for s and t, the directions in
        // which u and v grow. d is the determinant, negative where the uvs are mirrored.
        float d = du1 * dv2 - dv1 * du2;
        if (!(std::fabs(d) >= 1e-12f)) return;  // no uv area (NaN uvs count as none)
        float r = 1.0f / d;
        Vec3 s = (e1 * dv2 - e2 * dv1) * r;
        Vec3 t = (e2 * du1 - e1 * du2) * r;
        sdir[a] += s; sdir[b] += s; sdir[c] += s;
        tdir[a] += t; tdir[b] += t; tdir[c] += t;
    });
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        Vertex& v = vertices[i];
        const Vec3 n = v.normal;
        // Removes the part along the normal, which leaves a perpendicular tangent only if n has
        // unit length.
        Vec3 tan = sdir[i] - n * dot(n, sdir[i]);
        // Nothing usable is left when no triangle contributed, the contributions cancelled, or
        // they ran along the normal. Any perpendicular then serves: the Y axis crossed with n, or,
        // where n is nearly parallel to Y and that would vanish, the X axis crossed with n. For n
        // = (0, 1, 0) this gives (0, 0, 1).
        if (lengthSquared(tan) < 1e-12f) {
            tan = std::fabs(n.y) < 0.99f ? Vec3{n.z, 0.0f, -n.x} : Vec3{0.0f, -n.z, n.y};
        }
        float len = length(tan);
        if (len > 1e-12f) {
            Vec3 t = tan / len;
            float w = dot(cross(n, t), tdir[i]) < 0.0f ? -1.0f : 1.0f;
            v.tangent = toVec4(t, w);
        } else {
            // Reached when the normal is zero too, since both fallbacks are then zero. w = 1 still
            // marks the tangent as computed.
            v.tangent = {0.0f, 0.0f, 0.0f, 1.0f};
        }
    }
}

namespace {

// Keeps the entries of `values` (one per vertex, or none) whose `keep` entry is set, in order.
template <typename T>
void keepEntries(std::vector<T>& values, const std::vector<uint8_t>& keep) {
    // An optional array that is empty is left alone here.
    if (values.size() != keep.size()) return;
    size_t next = 0;
    // Compacting in place works because next never passes i, so no entry is overwritten before it
    // is read.
    for (size_t i = 0; i < keep.size(); ++i)
        if (keep[i]) values[next++] = values[i];
    values.resize(next);
}

}  // namespace

// For keep = {1, 0, 1} the remap is {0, 0, 1}: old vertex 2 becomes vertex 1. A dropped vertex's
// entry stays 0, so an index that still named it would silently point at vertex 0.
void MeshData::keepVertices(const std::vector<uint8_t>& keep) {
    const size_t n = vertices.size();
    std::vector<uint32_t> remap(n, 0);
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        remap[i] = static_cast<uint32_t>(next);
        ++next;
    }
    keepEntries(vertices, keep);
    keepEntries(skin, keep);
    keepEntries(extra, keep);
    for (MorphTarget& t : targets) {
        keepEntries(t.positions, keep);
        keepEntries(t.normals, keep);
        keepEntries(t.tangents, keep);
    }
    for (uint32_t& index : indices) index = remap[index];
}

void MeshData::flatten() {
    // Skin weights follow their vertices when there is one record per vertex.
    const bool skinned = !skin.empty() && skin.size() == vertices.size();
    std::vector<Vertex> out;
    std::vector<SkinWeights> outSkin;
    out.reserve(indices.size() / 3 * 3);
    forEachTriangle(indices, vertices.size(), [&](std::size_t, uint32_t a, uint32_t b, uint32_t c) {
        // Appended in the same corner order as the vertices below, so record k keeps belonging to
        // vertex k.
        if (skinned) outSkin.insert(outSkin.end(), {skin[a], skin[b], skin[c]});
        Vertex va = vertices[a], vb = vertices[b], vc = vertices[c];
        Vec3 n = normalize(faceCross(va, vb, vc));
        Vec3 color = (va.color + vb.color + vc.color) / 3.0f;
        for (Vertex* v : {&va, &vb, &vc}) {
            v->normal = n;
            v->color = color;
            out.push_back(*v);
        }
    });
    vertices = std::move(out);
    if (skinned) skin = std::move(outSkin);
    // Sized by the vertices written, not by the old index count: 7 indices with one of the two
    // triangles skipped end as 3 vertices and 3 indices.
    indices.resize(vertices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint32_t>(i);
}

}  // namespace velko
