// A glTF primitive as a CPU mesh (gltf::buildMeshData), as the importer registers it; the
// tests and benchmarks call it directly.

#include "engine/formats/gltf_internal.h"

#include "engine/formats/gltf_import_internal.h"
#include "engine/gpu/mesh_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velko::gltf {

namespace {

using gltf_import::element;
using gltf_import::toSrgb;

// The indices of a primitive of `mode` as a list of its elements: triangles for triangle
// lists, strips and fans, lines for line lists, loops and strips, points for points.
// Strips and fans turn each triangle round as glTF says: strip triangle i is (i, i + 1, i + 2),
// its last two swapped for odd i; fan triangle i is (i + 1, i + 2, 0).
void listElements(int mode, std::vector<uint32_t>& indices) {
    const size_t n = indices.size();
    std::vector<uint32_t> out;
    switch (mode) {
        case kTriangleStrip:
            if (n < 3) break;
            out.reserve((n - 2) * 3);
            for (size_t i = 0; i + 2 < n; ++i) {
                const bool odd = (i & 1) != 0;
                out.insert(out.end(), {indices[i + (odd ? 1 : 0)], indices[i + (odd ? 0 : 1)], indices[i + 2]});
            }
            break;
        case kTriangleFan:
            if (n < 3) break;
            out.reserve((n - 2) * 3);
            for (size_t i = 0; i + 2 < n; ++i) out.insert(out.end(), {indices[i + 1], indices[i + 2], indices[0]});
            break;
        case kLineLoop:
        case kLineStrip:
            if (n < 2) break;
            out.reserve(2 * n);
            for (size_t i = 0; i + 1 < n; ++i) out.insert(out.end(), {indices[i], indices[i + 1]});
            if (mode == kLineLoop && n > 2) out.insert(out.end(), {indices[n - 1], indices[0]});
            break;
        default: return;  // lists stay as they are
    }
    indices = std::move(out);
}

MeshPrimitive primitiveOf(int mode) {
    if (mode == kPoints) return MeshPrimitive::Points;
    if (mode >= kLines && mode <= kLineStrip) return MeshPrimitive::Lines;
    return MeshPrimitive::Triangles;
}

// Reads accessor `accessor` as n displacements of up to three components; empty when it
// cannot be read or has another count, with the reason in *why. Components that are not
// numbers become 0.
std::vector<Vec3> displacements(const Document& data, int accessor, size_t n, std::string* why) {
    std::vector<Vec3> out;
    std::vector<float> values;
    int comps = 0;
    if (accessor < 0) return out;
    const std::string name = "accessors[" + std::to_string(accessor) + "]";
    if (!readFloats(data, accessor, values, comps)) {
        *why = name + " cannot be read";
        return out;
    }
    if (comps > 3 || comps < 1) {
        *why = name + " has " + std::to_string(comps) + " components, not 3";
        return out;
    }
    if (values.size() / static_cast<size_t>(comps) != n) {
        *why = name + " holds " + std::to_string(values.size() / static_cast<size_t>(comps)) +
               " displacements for the primitive's " + std::to_string(n) + " vertices";
        return out;
    }
    out.assign(n, Vec3{});
    for (size_t i = 0; i < n; ++i) element(values, comps, i, &out[i].x, 3);
    for (Vec3& d : out)
        for (float* c : {&d.x, &d.y, &d.z})
            if (!std::isfinite(*c)) *c = 0.0f;
    return out;
}

}  // namespace

bool buildMeshData(const Document& data, const Primitive& prim, MeshData& out, NoMesh* why, size_t* badIndices,
                   std::vector<std::pair<std::string, std::string>>* unused) {
    out = MeshData{};
    if (badIndices != nullptr) *badIndices = 0;
    auto none = [why](NoMesh reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (why != nullptr) *why = NoMesh::None;
    if (prim.mode < kPoints || prim.mode > kTriangleFan) return none(NoMesh::NotTriangles);
    out.primitive = primitiveOf(prim.mode);
    int position = -1, normal = -1, uv = -1, uv1 = -1, tangent = -1, color = -1, joints = -1, weights = -1;
    for (const Attribute& a : prim.attributes) {
        switch (a.semantic) {
            case Semantic::Position: position = a.accessor; break;
            case Semantic::Normal: normal = a.accessor; break;
            case Semantic::Tangent: tangent = a.accessor; break;
            case Semantic::TexCoord:
                if (a.set == 0) uv = a.accessor;
                if (a.set == 1) uv1 = a.accessor;
                break;
            case Semantic::Color: if (a.set == 0) color = a.accessor; break;
            case Semantic::Joints: if (a.set == 0) joints = a.accessor; break;
            case Semantic::Weights: if (a.set == 0) weights = a.accessor; break;
            case Semantic::Other: break;
        }
    }
    if (position < 0) return none(NoMesh::NoPosition);
    std::vector<float> values;
    int comps = 0;
    // A position accessor that cannot be read (bytes outside its buffer) gives no geometry.
    if (!readFloats(data, position, values, comps) || comps > 3) return none(NoMesh::PositionUnreadable);
    const size_t n = values.size() / static_cast<size_t>(comps);
    if (n == 0) return none(NoMesh::NoVertex);

    // What the primitive's materials (its own and those of its variants) read beyond the
    // Vertex records: the second uv set when a map is on it, the colour's alpha when the
    // material is cut out or blended.
    bool wantsUv1 = false, wantsAlpha = false;
    auto scan = [&](int index) {
        if (index < 0) return;
        const Material& m = data.materials[static_cast<size_t>(index)];
        for (TextureView Material::*view : kFileViews)
            wantsUv1 = wantsUv1 || ((m.*view).texture >= 0 && uvSetOf(m.*view) == 1);
        wantsAlpha = wantsAlpha || m.alphaMode != AlphaMode::Opaque;
    };
    scan(prim.material);
    for (const auto& [variant, index] : prim.variantMaterials) scan(index);

    Vertex blank;
    blank.color = {1.0f, 1.0f, 1.0f};
    out.vertices.assign(n, blank);
    for (size_t i = 0; i < n; ++i) element(values, comps, i, &out.vertices[i].position.x, 3);

    bool normalsRead = false;
    if (normal >= 0 && readFloats(data, normal, values, comps) && values.size() / std::max(comps, 1) == n &&
        comps <= 3) {
        for (size_t i = 0; i < n; ++i) element(values, comps, i, &out.vertices[i].normal.x, 3);
        normalsRead = true;
    }
    if (uv >= 0 && readFloats(data, uv, values, comps) && values.size() / std::max(comps, 1) == n)
        for (size_t i = 0; i < n; ++i) element(values, comps, i, &out.vertices[i].uv.x, 2);
    bool tangentsRead = false;
    if (tangent >= 0 && readFloats(data, tangent, values, comps) && values.size() / std::max(comps, 1) == n &&
        comps <= 4) {
        tangentsRead = true;
        for (size_t i = 0; i < n; ++i) {
            Vec4& t = out.vertices[i].tangent;
            element(values, comps, i, &t.x, 4);
            t.w = t.w < 0.0f ? -1.0f : 1.0f;
        }
    }
    bool alphaBelowOne = false;
    std::vector<float> alphas;
    if (color >= 0) {
        const bool read = readFloats(data, color, values, comps) && values.size() / std::max(comps, 1) == n;
        if (wantsAlpha) alphas.assign(n, 1.0f);
        for (size_t i = 0; i < n; ++i) {
            float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            if (read) element(values, comps, i, c, 4);
            if (wantsAlpha) {
                alphas[i] = std::isfinite(c[3]) ? std::clamp(c[3], 0.0f, 1.0f) : 1.0f;
                alphaBelowOne = alphaBelowOne || alphas[i] < 1.0f;
            }
            out.vertices[i].color = {toSrgb(c[0]), toSrgb(c[1]), toSrgb(c[2])};
        }
    }
    // The extra records, only for a primitive that needs them (the others neither store nor
    // fetch them): the second uv set and the colour alpha.
    std::vector<float> secondUvs;
    int uv1Comps = 0;
    const bool uv1Read = wantsUv1 && uv1 >= 0 && readFloats(data, uv1, secondUvs, uv1Comps) &&
                         secondUvs.size() / std::max(uv1Comps, 1) == n;
    if (uv1Read || alphaBelowOne) {
        out.extra.assign(n, VertexExtra{});
        for (size_t i = 0; i < n; ++i) {
            if (uv1Read) element(secondUvs, uv1Comps, i, &out.extra[i].uv1.x, 2);
            if (alphaBelowOne) out.extra[i].alpha = alphas[i];
        }
    }

    if (joints >= 0 && weights >= 0 && data.accessors[static_cast<size_t>(joints)].count == n &&
        data.accessors[static_cast<size_t>(weights)].count == n) {
        std::vector<uint32_t> jointValues;
        int jointComps = 0;
        const bool jointsOk = readUints(data, joints, jointValues, jointComps) && jointComps <= 4;
        std::vector<float> weightValues;
        int weightComps = 0;
        const bool weightsOk = readFloats(data, weights, weightValues, weightComps);
        out.skin.resize(n);
        for (size_t i = 0; i < n; ++i) {
            SkinWeights& s = out.skin[i];
            if (jointsOk)
                for (int k = 0; k < jointComps; ++k)
                    s.joints[k] = static_cast<uint16_t>(jointValues[i * static_cast<size_t>(jointComps) + k]);
            if (weightsOk) element(weightValues, weightComps, i, s.weights, 4);
            const float sum = s.weights[0] + s.weights[1] + s.weights[2] + s.weights[3];
            if (sum > 0.0f) {
                for (float& w : s.weights) w /= sum;
            } else {
                s.weights[0] = 1.0f;
                s.weights[1] = s.weights[2] = s.weights[3] = 0.0f;
            }
        }
    }

    // Morph targets: their displacements of position, normal and tangent (each read when it
    // has one per vertex; a target that moves nothing stays, so weights keep their places).
    if (!prim.targets.empty()) {
        out.targets.resize(prim.targets.size());
        for (size_t t = 0; t < prim.targets.size(); ++t) {
            const std::pair<std::vector<Vec3>*, int> attributes[] = {{&out.targets[t].positions, prim.targets[t].position},
                                                                     {&out.targets[t].normals, prim.targets[t].normal},
                                                                     {&out.targets[t].tangents, prim.targets[t].tangent}};
            static const char* const kNames[] = {"POSITION", "NORMAL", "TANGENT"};
            for (size_t k = 0; k < 3; ++k) {
                std::string problem;
                *attributes[k].first = displacements(data, attributes[k].second, n, &problem);
                if (!problem.empty() && unused != nullptr)
                    unused->emplace_back("targets[" + std::to_string(t) + "]." + kNames[k], problem + " (not used)");
            }
        }
    }

    if (prim.indices >= 0) {
        std::vector<uint32_t> indexValues;
        int indexComps = 0;
        if (!readUints(data, prim.indices, indexValues, indexComps) || indexComps != 1)
            return none(NoMesh::IndicesUnreadable);
        out.indices = std::move(indexValues);
    } else {
        out.indices.resize(n);
        for (size_t i = 0; i < n; ++i) out.indices[i] = static_cast<uint32_t>(i);
    }
    listElements(prim.mode, out.indices);
    const size_t per = indicesPer(out.primitive);
    out.indices.resize(out.indices.size() / per * per);
    if (out.indices.empty()) return none(NoMesh::TooFewIndices);
    // An element naming a vertex that does not exist, or one whose position is not finite, is
    // dropped; the rest are kept. Vertices that are not finite go too, so that they cannot
    // reach the bounds.
    std::vector<uint8_t> finite(n);
    bool allFinite = true;
    for (size_t i = 0; i < n; ++i) {
        const Vec3& p = out.vertices[i].position;
        finite[i] = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        allFinite = allFinite && finite[i];
    }
    size_t kept = 0, outOfRange = 0;
    for (size_t t = 0; t < out.indices.size(); t += per) {
        bool inside = true, drawable = true;
        for (size_t k = 0; k < per; ++k) {
            const uint32_t v = out.indices[t + k];
            inside = inside && v < n;
            drawable = drawable && v < n && finite[v];
        }
        if (!inside) {
            ++outOfRange;
            continue;
        }
        if (!drawable) continue;
        for (size_t k = 0; k < per; ++k) out.indices[kept++] = out.indices[t + k];
    }
    out.indices.resize(kept);
    if (badIndices != nullptr) *badIndices = outOfRange;
    if (kept == 0) {
        out = MeshData{};
        return none(outOfRange > 0 ? NoMesh::IndicesOutOfRange : NoMesh::NotFinite);
    }
    if (!allFinite) {
        out.keepVertices(finite);
    }

    if (out.primitive != MeshPrimitive::Triangles) return true;  // unlit: no normals or tangents
    if (normal < 0 || !normalsRead) out.recomputeNormals();
    if (!tangentsRead && !out.indices.empty()) {
        // The engine's own tangents take the bitangent along +v; glTF's v runs down the
        // image while a normal map's green points up it, so generated tangents turn round.
        out.computeTangents();
        for (Vertex& v : out.vertices) v.tangent.w = -v.tangent.w;
    }
    return !out.indices.empty();
}

}  // namespace velko::gltf
