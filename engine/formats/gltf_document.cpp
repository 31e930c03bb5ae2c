// The glTF 2.0 document reader: GLB container, JSON to records, buffers, accessors.
//
// Sections: Helpers, JSON records, GLB container, URIs and base64, Accessors, Public entry
// points (names, parsing, buffers, URIs, accessor reads).

#include "engine/formats/gltf_internal.h"

#include "engine/core/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

namespace velko::gltf {

namespace {

using json = nlohmann::json;

// --- Helpers ------------------------------------------------------------------------------

uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kGlbMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kGlbJsonChunk = 0x4E4F534A;  // "JSON"
constexpr uint32_t kGlbBinChunk = 0x004E4942;   // "BIN\0"
constexpr double kMaxExactInteger = 9007199254740992.0;  // 2^53

// --- JSON records -------------------------------------------------------------------------

// Reads the records of one document. The first problem sets `result` and every later
// read is skipped; members of the wrong type are structural errors (invalid glTF).
class JsonReader {
public:
    explicit JsonReader(Document& doc) : mDoc(doc) {}

    Result read(const json& root);

private:
    Document& mDoc;
    Result mResult = Result::Success;

    bool ok() const { return mResult == Result::Success; }
    bool fail(Result r = Result::InvalidGltf) {
        if (mResult == Result::Success) mResult = r;
        return false;
    }

    static const json* member(const json& obj, const char* key) {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    }

    // A top-level array of objects; an object in its place is the glTF 1.0 layout.
    const json* rootArray(const json& root, const char* key) {
        const json* a = member(root, key);
        if (a == nullptr) return nullptr;
        if (a->is_object()) { fail(Result::LegacyGltf); return nullptr; }
        if (!a->is_array()) { fail(); return nullptr; }
        for (const json& e : *a)
            if (!e.is_object()) { fail(); return nullptr; }
        return a;
    }

    // A non-negative whole number below 2^53 (also written as 12.0).
    bool toSize(const json& v, size_t& out) {
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(kMaxExactInteger)) return fail();
            out = static_cast<size_t>(u);
            return true;
        }
        if (v.is_number_integer()) return fail();  // negative
        if (v.is_number_float()) {
            const double d = v.get<double>();
            if (!(d >= 0.0 && d <= kMaxExactInteger) || d != static_cast<double>(static_cast<uint64_t>(d)))
                return fail();
            out = static_cast<size_t>(d);
            return true;
        }
        return fail();
    }

    bool getSize(const json& obj, const char* key, size_t& out, bool required) {
        const json* v = member(obj, key);
        if (v == nullptr) return required ? fail() : true;
        return toSize(*v, out);
    }

    // An index into a list of `limit` entries.
    bool toIndex(const json& v, size_t limit, int& out) {
        size_t s = 0;
        if (!toSize(v, s)) return false;
        if (s >= limit || s > static_cast<size_t>(std::numeric_limits<int>::max())) return fail();
        out = static_cast<int>(s);
        return true;
    }

    bool getIndex(const json& obj, const char* key, size_t limit, int& out, bool required) {
        const json* v = member(obj, key);
        if (v == nullptr) return required ? fail() : true;
        return toIndex(*v, limit, out);
    }

    bool getFloat(const json& obj, const char* key, float& out) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        if (!v->is_number()) return fail();
        out = static_cast<float>(v->get<double>());
        return true;
    }

    bool getBool(const json& obj, const char* key, bool& out) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        if (!v->is_boolean()) return fail();
        out = v->get<bool>();
        return true;
    }

    bool getString(const json& obj, const char* key, std::optional<std::string>& out) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        if (!v->is_string()) return fail();
        out = v->get<std::string>();
        return true;
    }

    bool getName(const json& obj, std::optional<std::string>& out) {
        if (!getString(obj, "name", out)) return false;
        if (out) *out = cleanName(*out);
        return true;
    }

    // Exactly n numbers.
    bool getFloats(const json& obj, const char* key, float* out, size_t n, bool* present = nullptr) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        if (!v->is_array() || v->size() != n) return fail();
        for (size_t i = 0; i < n; ++i) {
            if (!(*v)[i].is_number()) return fail();
            out[i] = static_cast<float>((*v)[i].get<double>());
        }
        if (present != nullptr) *present = true;
        return true;
    }

    bool getIndexList(const json& obj, const char* key, size_t limit, std::vector<int>& out) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        if (!v->is_array()) return fail();
        out.reserve(v->size());
        for (const json& e : *v) {
            int i = 0;
            if (!toIndex(e, limit, i)) return false;
            out.push_back(i);
        }
        return true;
    }

    const json* extension(const json& obj, const char* name) {
        const json* ext = member(obj, "extensions");
        if (ext == nullptr) return nullptr;
        if (!ext->is_object()) { fail(); return nullptr; }
        const json* e = member(*ext, name);
        if (e != nullptr && !e->is_object()) { fail(); return nullptr; }
        return e;
    }

    bool readTextureView(const json& obj, const char* key, const char* scaleKey, TextureView& view) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        if (!v->is_object()) return fail();
        if (!getIndex(*v, "index", mDoc.textures.size(), view.texture, true)) return false;
        if (!getIndex(*v, "texCoord", static_cast<size_t>(std::numeric_limits<int>::max()), view.texCoord, false))
            return false;
        if (scaleKey != nullptr && !getFloat(*v, scaleKey, view.scale)) return false;
        if (const json* t = extension(*v, "KHR_texture_transform")) {
            view.hasTransform = true;
            TextureTransform& tt = view.transform;
            float offset[2] = {0.0f, 0.0f};
            float scale[2] = {1.0f, 1.0f};
            if (!getFloats(*t, "offset", offset, 2) || !getFloats(*t, "scale", scale, 2) ||
                !getFloat(*t, "rotation", tt.rotation))
                return false;
            tt.offset = {offset[0], offset[1]};
            tt.scale = {scale[0], scale[1]};
            if (member(*t, "texCoord") != nullptr) {
                tt.hasTexCoord = true;
                if (!getIndex(*t, "texCoord", static_cast<size_t>(std::numeric_limits<int>::max()), tt.texCoord,
                              true))
                    return false;
            }
        }
        return ok();
    }

    void readBuffers(const json& root);
    void readBufferViews(const json& root);
    void readAccessors(const json& root);
    void readImagesAndTextures(const json& root);
    void readMaterials(const json& root);
    void readMeshes(const json& root);
    void readNodes(const json& root);
    void readSkins(const json& root);
    void readAnimations(const json& root);
    void readScenes(const json& root);
    void linkParents();
};

void JsonReader::readBuffers(const json& root) {
    const json* a = rootArray(root, "buffers");
    if (a == nullptr) return;
    mDoc.buffers.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        Buffer& b = mDoc.buffers[i];
        getSize(o, "byteLength", b.byteLength, true);
        getString(o, "uri", b.uri);
    }
}

void JsonReader::readBufferViews(const json& root) {
    const json* a = rootArray(root, "bufferViews");
    if (a == nullptr) return;
    mDoc.bufferViews.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        BufferView& v = mDoc.bufferViews[i];
        getIndex(o, "buffer", mDoc.buffers.size(), v.buffer, true);
        getSize(o, "byteOffset", v.byteOffset, false);
        getSize(o, "byteLength", v.byteLength, true);
        getSize(o, "byteStride", v.byteStride, false);
    }
}

void JsonReader::readAccessors(const json& root) {
    const json* a = rootArray(root, "accessors");
    if (a == nullptr) return;
    mDoc.accessors.resize(a->size());
    const size_t views = mDoc.bufferViews.size();
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        Accessor& acc = mDoc.accessors[i];
        getIndex(o, "bufferView", views, acc.bufferView, false);
        getSize(o, "byteOffset", acc.byteOffset, false);
        size_t ct = 0;
        if (!getSize(o, "componentType", ct, true)) return;
        if (ct != kByte && ct != kUnsignedByte && ct != kShort && ct != kUnsignedShort && ct != kUnsignedInt &&
            ct != kFloat) {
            fail();
            return;
        }
        acc.componentType = static_cast<int>(ct);
        getBool(o, "normalized", acc.normalized);
        getSize(o, "count", acc.count, true);
        const json* type = member(o, "type");
        if (type == nullptr || !type->is_string()) { fail(); return; }
        static const struct { const char* name; AccessorType type; } kTypes[] = {
            {"SCALAR", AccessorType::Scalar}, {"VEC2", AccessorType::Vec2}, {"VEC3", AccessorType::Vec3},
            {"VEC4", AccessorType::Vec4},     {"MAT2", AccessorType::Mat2}, {"MAT3", AccessorType::Mat3},
            {"MAT4", AccessorType::Mat4},
        };
        const std::string& t = type->get_ref<const std::string&>();
        bool known = false;
        for (const auto& k : kTypes)
            if (t == k.name) { acc.type = k.type; known = true; }
        if (!known) { fail(); return; }

        if (const json* sparse = member(o, "sparse")) {
            if (!sparse->is_object()) { fail(); return; }
            acc.sparse = true;
            getSize(*sparse, "count", acc.sparseCount, true);
            const json* idx = member(*sparse, "indices");
            const json* val = member(*sparse, "values");
            if (idx == nullptr || val == nullptr || !idx->is_object() || !val->is_object()) { fail(); return; }
            getIndex(*idx, "bufferView", views, acc.sparseIndicesView, true);
            getSize(*idx, "byteOffset", acc.sparseIndicesOffset, false);
            size_t it = 0;
            if (!getSize(*idx, "componentType", it, true)) return;
            if (it != kUnsignedByte && it != kUnsignedShort && it != kUnsignedInt) { fail(); return; }
            acc.sparseIndicesType = static_cast<int>(it);
            getIndex(*val, "bufferView", views, acc.sparseValuesView, true);
            getSize(*val, "byteOffset", acc.sparseValuesOffset, false);
        }
    }
}

void JsonReader::readImagesAndTextures(const json& root) {
    if (const json* a = rootArray(root, "images")) {
        mDoc.images.resize(a->size());
        for (size_t i = 0; i < a->size() && ok(); ++i) {
            const json& o = (*a)[i];
            Image& img = mDoc.images[i];
            getName(o, img.name);
            getString(o, "uri", img.uri);
            getIndex(o, "bufferView", mDoc.bufferViews.size(), img.bufferView, false);
            std::optional<std::string> mime;
            getString(o, "mimeType", mime);
            if (mime) img.mimeType = *mime;
        }
    }
    if (!ok()) return;
    if (const json* a = rootArray(root, "samplers")) {
        // Samplers only feed a report: odd values are kept as "not repeat", never refused.
        mDoc.samplers.resize(a->size());
        auto wrap = [](const json& o, const char* key) {
            const json* v = o.is_object() ? member(o, key) : nullptr;
            if (v == nullptr) return 10497;
            return v->is_number_integer() && v->get<int64_t>() == 10497 ? 10497 : 0;
        };
        for (size_t i = 0; i < a->size(); ++i) {
            mDoc.samplers[i].wrapS = wrap((*a)[i], "wrapS");
            mDoc.samplers[i].wrapT = wrap((*a)[i], "wrapT");
        }
    }
    if (!ok()) return;
    if (const json* a = rootArray(root, "textures")) {
        mDoc.textures.resize(a->size());
        for (size_t i = 0; i < a->size() && ok(); ++i) {
            const json& o = (*a)[i];
            getName(o, mDoc.textures[i].name);
            getIndex(o, "source", mDoc.images.size(), mDoc.textures[i].image, false);
            if (const json* s = member(o, "sampler");
                s != nullptr && s->is_number_unsigned() && s->get<uint64_t>() < mDoc.samplers.size())
                mDoc.textures[i].sampler = static_cast<int>(s->get<uint64_t>());
        }
    }
}

void JsonReader::readMaterials(const json& root) {
    const json* a = rootArray(root, "materials");
    if (a == nullptr) return;
    mDoc.materials.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        Material& m = mDoc.materials[i];
        getName(o, m.name);
        if (const json* pbr = member(o, "pbrMetallicRoughness")) {
            if (!pbr->is_object()) { fail(); return; }
            m.hasPbrMetallicRoughness = true;
            getFloats(*pbr, "baseColorFactor", m.baseColorFactor, 4);
            getFloat(*pbr, "metallicFactor", m.metallicFactor);
            getFloat(*pbr, "roughnessFactor", m.roughnessFactor);
            readTextureView(*pbr, "baseColorTexture", nullptr, m.baseColorTexture);
            readTextureView(*pbr, "metallicRoughnessTexture", nullptr, m.metallicRoughnessTexture);
        }
        readTextureView(o, "normalTexture", "scale", m.normalTexture);
        readTextureView(o, "occlusionTexture", "strength", m.occlusionTexture);
        readTextureView(o, "emissiveTexture", nullptr, m.emissiveTexture);
        getFloats(o, "emissiveFactor", m.emissiveFactor, 3);
        std::optional<std::string> alphaMode;
        getString(o, "alphaMode", alphaMode);
        if (alphaMode && *alphaMode == "MASK") m.alphaMode = AlphaMode::Mask;
        if (alphaMode && *alphaMode == "BLEND") m.alphaMode = AlphaMode::Blend;
        getFloat(o, "alphaCutoff", m.alphaCutoff);
        getBool(o, "doubleSided", m.doubleSided);
        if (const json* e = extension(o, "KHR_materials_emissive_strength")) {
            m.hasEmissiveStrength = true;
            getFloat(*e, "emissiveStrength", m.emissiveStrength);
        }
        if (const json* e = extension(o, "KHR_materials_clearcoat")) {
            m.hasClearcoat = true;
            getFloat(*e, "clearcoatFactor", m.clearcoatFactor);
        }
    }
}

// "TEXCOORD_1" -> TexCoord, 1. Unknown names and malformed set numbers are Other.
Attribute parseSemantic(const std::string& name) {
    static const struct { const char* prefix; Semantic semantic; bool indexed; } kNames[] = {
        {"POSITION", Semantic::Position, false}, {"NORMAL", Semantic::Normal, false},
        {"TANGENT", Semantic::Tangent, false},   {"TEXCOORD_", Semantic::TexCoord, true},
        {"COLOR_", Semantic::Color, true},       {"JOINTS_", Semantic::Joints, true},
        {"WEIGHTS_", Semantic::Weights, true},
    };
    Attribute a;
    for (const auto& k : kNames) {
        const size_t len = std::strlen(k.prefix);
        if (name.compare(0, len, k.prefix) != 0) continue;
        if (!k.indexed) {
            if (name.size() == len) a.semantic = k.semantic;
            return a;
        }
        const std::string digits = name.substr(len);
        if (digits.empty() || digits.size() > 6) return a;
        int set = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return a;
            set = set * 10 + (c - '0');
        }
        a.semantic = k.semantic;
        a.set = set;
        return a;
    }
    return a;
}

void JsonReader::readMeshes(const json& root) {
    const json* a = rootArray(root, "meshes");
    if (a == nullptr) return;
    mDoc.meshes.resize(a->size());
    const size_t accessors = mDoc.accessors.size();
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        Mesh& mesh = mDoc.meshes[i];
        getName(o, mesh.name);
        const json* prims = member(o, "primitives");
        if (prims == nullptr) continue;
        if (!prims->is_array()) { fail(); return; }
        mesh.primitives.resize(prims->size());
        for (size_t p = 0; p < prims->size() && ok(); ++p) {
            const json& po = (*prims)[p];
            if (!po.is_object()) { fail(); return; }
            Primitive& prim = mesh.primitives[p];
            size_t mode = kTriangles;
            getSize(po, "mode", mode, false);
            prim.mode = mode <= kTriangleFan ? static_cast<int>(mode) : -1;
            getIndex(po, "indices", accessors, prim.indices, false);
            getIndex(po, "material", mDoc.materials.size(), prim.material, false);
            if (const json* targets = member(po, "targets"); targets != nullptr && targets->is_array())
                prim.targets = targets->size();
            const json* attrs = member(po, "attributes");
            if (attrs == nullptr) continue;
            if (!attrs->is_object()) { fail(); return; }
            for (auto it = attrs->begin(); it != attrs->end() && ok(); ++it) {
                Attribute attr = parseSemantic(it.key());
                if (!toIndex(it.value(), accessors, attr.accessor)) return;
                prim.attributes.push_back(attr);
            }
        }
    }
}

void JsonReader::readNodes(const json& root) {
    const json* a = rootArray(root, "nodes");
    if (a == nullptr) return;
    mDoc.nodes.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        Node& n = mDoc.nodes[i];
        getName(o, n.name);
        getIndexList(o, "children", mDoc.nodes.size(), n.children);
        getIndex(o, "mesh", mDoc.meshes.size(), n.mesh, false);
        getIndex(o, "skin", mDoc.skins.size(), n.skin, false);
        getFloats(o, "matrix", n.matrix.m, 16, &n.hasMatrix);
        float t[3] = {0.0f, 0.0f, 0.0f}, r[4] = {0.0f, 0.0f, 0.0f, 1.0f}, s[3] = {1.0f, 1.0f, 1.0f};
        getFloats(o, "translation", t, 3);
        getFloats(o, "rotation", r, 4);
        getFloats(o, "scale", s, 3);
        n.translation = {t[0], t[1], t[2]};
        n.rotation = {r[0], r[1], r[2], r[3]};
        n.scale = {s[0], s[1], s[2]};
        if (const json* ext = member(o, "extensions"); ext != nullptr && ext->is_object())
            n.instanced = member(*ext, "EXT_mesh_gpu_instancing") != nullptr;
    }
}

void JsonReader::readSkins(const json& root) {
    // Skins come before nodes (nodes refer to them), and their joints refer to nodes, so the
    // node count is taken from the raw array.
    const json* a = rootArray(root, "skins");
    if (a == nullptr) return;
    const json* nodes = member(root, "nodes");
    const size_t nodeCount = nodes != nullptr && nodes->is_array() ? nodes->size() : 0;
    mDoc.skins.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        Skin& s = mDoc.skins[i];
        getName(o, s.name);
        getIndexList(o, "joints", nodeCount, s.joints);
        getIndex(o, "inverseBindMatrices", mDoc.accessors.size(), s.inverseBindMatrices, false);
        getIndex(o, "skeleton", nodeCount, s.skeleton, false);
    }
}

void JsonReader::readAnimations(const json& root) {
    const json* a = rootArray(root, "animations");
    if (a == nullptr) return;
    mDoc.animations.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        Animation& anim = mDoc.animations[i];
        getName(o, anim.name);
        if (const json* samplers = member(o, "samplers")) {
            if (!samplers->is_array()) { fail(); return; }
            anim.samplers.resize(samplers->size());
            for (size_t k = 0; k < samplers->size() && ok(); ++k) {
                const json& so = (*samplers)[k];
                if (!so.is_object()) { fail(); return; }
                AnimationSampler& s = anim.samplers[k];
                getIndex(so, "input", mDoc.accessors.size(), s.input, true);
                getIndex(so, "output", mDoc.accessors.size(), s.output, true);
                std::optional<std::string> interp;
                getString(so, "interpolation", interp);
                if (interp && *interp == "STEP") s.interpolation = Interpolation::Step;
                if (interp && *interp == "CUBICSPLINE") s.interpolation = Interpolation::CubicSpline;
            }
        }
        if (const json* channels = member(o, "channels")) {
            if (!channels->is_array()) { fail(); return; }
            anim.channels.resize(channels->size());
            for (size_t k = 0; k < channels->size() && ok(); ++k) {
                const json& co = (*channels)[k];
                if (!co.is_object()) { fail(); return; }
                AnimationChannel& c = anim.channels[k];
                getIndex(co, "sampler", anim.samplers.size(), c.sampler, true);
                const json* target = member(co, "target");
                if (target == nullptr || !target->is_object()) { fail(); return; }
                getIndex(*target, "node", mDoc.nodes.size(), c.node, false);
                std::optional<std::string> path;
                getString(*target, "path", path);
                if (path && *path == "translation") c.path = TargetPath::Translation;
                if (path && *path == "rotation") c.path = TargetPath::Rotation;
                if (path && *path == "scale") c.path = TargetPath::Scale;
                if (path && *path == "weights") c.path = TargetPath::Weights;
            }
        }
    }
}

void JsonReader::readScenes(const json& root) {
    if (const json* a = rootArray(root, "scenes")) {
        mDoc.scenes.resize(a->size());
        for (size_t i = 0; i < a->size() && ok(); ++i) {
            getName((*a)[i], mDoc.scenes[i].name);
            getIndexList((*a)[i], "nodes", mDoc.nodes.size(), mDoc.scenes[i].nodes);
        }
    }
    if (ok()) getIndex(root, "scene", mDoc.scenes.size(), mDoc.scene, false);
}

// Builds the parent table from the children lists. A node listed as a child twice (two
// parents, or twice by one parent), a parent cycle, or a scene root that has a parent is
// invalid: the tree walks must meet every node at most once and must end.
void JsonReader::linkParents() {
    std::vector<Node>& nodes = mDoc.nodes;
    for (size_t i = 0; i < nodes.size(); ++i)
        for (int c : nodes[i].children) {
            if (nodes[static_cast<size_t>(c)].parent != -1 || static_cast<size_t>(c) == i) { fail(); return; }
            nodes[static_cast<size_t>(c)].parent = static_cast<int>(i);
        }
    // Each node has at most one parent now, so a cycle is a closed parent chain. Walk each
    // chain once, marking nodes in progress (1) and finished (2).
    std::vector<uint8_t> state(nodes.size(), 0);
    std::vector<size_t> path;
    for (size_t i = 0; i < nodes.size(); ++i) {
        path.clear();
        size_t n = i;
        while (state[n] != 2) {
            if (state[n] == 1) { fail(); return; }  // met this walk again: a cycle
            state[n] = 1;
            path.push_back(n);
            if (nodes[n].parent < 0) break;
            n = static_cast<size_t>(nodes[n].parent);
        }
        for (size_t p : path) state[p] = 2;
    }
    for (const SceneRecord& s : mDoc.scenes) {
        std::vector<uint8_t> seen(nodes.size(), 0);
        for (int r : s.nodes) {
            if (nodes[static_cast<size_t>(r)].parent != -1 || seen[static_cast<size_t>(r)]) { fail(); return; }
            seen[static_cast<size_t>(r)] = 1;
        }
    }
}

Result JsonReader::read(const json& root) {
    if (!root.is_object()) return Result::InvalidGltf;
    if (const json* asset = member(root, "asset")) {
        if (!asset->is_object()) return Result::InvalidGltf;
        if (const json* version = member(*asset, "version")) {
            if (!version->is_string()) return Result::InvalidGltf;
            const std::string& v = version->get_ref<const std::string&>();
            if (v.empty() || !(v[0] >= '2' && v[0] <= '9')) {
                if (!v.empty() && v[0] >= '0' && v[0] <= '1') return Result::LegacyGltf;
                return Result::InvalidGltf;
            }
        }
        if (const json* minVersion = member(*asset, "minVersion")) {
            if (!minVersion->is_string()) return Result::InvalidGltf;
            mDoc.minVersion = cleanName(minVersion->get<std::string>());
        }
    }
    if (const json* req = member(root, "extensionsRequired")) {
        if (!req->is_array()) return Result::InvalidGltf;
        for (const json& e : *req)
            if (e.is_string()) mDoc.extensionsRequired.push_back(cleanName(e.get<std::string>()));
    }
    readBuffers(root);
    if (ok()) readBufferViews(root);
    if (ok()) readAccessors(root);
    if (ok()) readImagesAndTextures(root);
    if (ok()) readMaterials(root);
    if (ok()) readMeshes(root);
    if (ok()) readSkins(root);
    if (ok()) readNodes(root);
    if (ok()) readAnimations(root);
    if (ok()) readScenes(root);
    if (ok()) linkParents();
    return mResult;
}

Result parseJson(const uint8_t* text, size_t size, Document& doc) {
    json root = json::parse(text, text + size, nullptr, false);
    if (root.is_discarded()) return Result::InvalidJson;
    JsonReader reader(doc);
    return reader.read(root);
}

// --- GLB container --------------------------------------------------------------------------

Result parseGlb(const uint8_t* bytes, size_t size, Document& doc) {
    if (size < 12) return Result::DataTooShort;
    const uint32_t version = readU32(bytes + 4);
    if (version == 1) return Result::LegacyGltf;
    if (version != 2) return Result::UnknownFormat;
    const size_t length = readU32(bytes + 8);
    if (length > size) return Result::DataTooShort;
    if (length < 20) return Result::DataTooShort;
    const size_t jsonLength = readU32(bytes + 12);
    if (readU32(bytes + 16) != kGlbJsonChunk) return Result::UnknownFormat;
    if (jsonLength > length - 20) return Result::DataTooShort;
    size_t offset = 20 + jsonLength;
    if (length - offset >= 8) {
        const size_t binLength = readU32(bytes + offset);
        if (readU32(bytes + offset + 4) != kGlbBinChunk) return Result::UnknownFormat;
        offset += 8;
        if (binLength > length - offset) return Result::DataTooShort;
        doc.hasBinChunk = true;
        doc.binChunk.assign(bytes + offset, bytes + offset + binLength);
    }
    doc.glb = true;
    return parseJson(bytes + 20, jsonLength, doc);
}

// --- URIs and base64 ------------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// --- Accessors ------------------------------------------------------------------------------

size_t componentSize(int componentType) {
    switch (componentType) {
        case kByte:
        case kUnsignedByte: return 1;
        case kShort:
        case kUnsignedShort: return 2;
        default: return 4;
    }
}

// Element layout: matrix columns start on 4-byte boundaries, so MAT2 of bytes and MAT3 of
// bytes or shorts carry padding after each column.
struct Layout {
    int rows = 1;
    int columns = 1;
    size_t componentBytes = 4;
    size_t columnStride = 4;
    size_t elementSize = 4;
};

Layout layoutOf(const Accessor& acc) {
    Layout l;
    l.componentBytes = componentSize(acc.componentType);
    switch (acc.type) {
        case AccessorType::Mat2: l.rows = l.columns = 2; break;
        case AccessorType::Mat3: l.rows = l.columns = 3; break;
        case AccessorType::Mat4: l.rows = l.columns = 4; break;
        default: l.rows = numComponents(acc.type); break;
    }
    l.columnStride = static_cast<size_t>(l.rows) * l.componentBytes;
    if (l.columns > 1) l.columnStride = (l.columnStride + 3) & ~static_cast<size_t>(3);
    l.elementSize = l.columnStride * static_cast<size_t>(l.columns);
    return l;
}

// True when `count` elements of `elementSize` bytes, `stride` apart from `offset`, fit in
// `size` bytes; no step can overflow.
bool rangeFits(size_t offset, size_t count, size_t stride, size_t elementSize, size_t size) {
    if (count == 0) return offset <= size;
    if (offset > size) return false;
    const size_t room = size - offset;
    if (elementSize > room) return false;
    if (stride == 0) return true;
    return (count - 1) <= (room - elementSize) / stride;
}

float componentFloat(const uint8_t* p, int type, bool normalized) {
    switch (type) {
        case kByte: {
            const int8_t v = static_cast<int8_t>(p[0]);
            return normalized ? static_cast<float>(v) / 127.0f : static_cast<float>(v);
        }
        case kUnsignedByte: return normalized ? static_cast<float>(p[0]) / 255.0f : static_cast<float>(p[0]);
        case kShort: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? static_cast<float>(v) / 32767.0f : static_cast<float>(v);
        }
        case kUnsignedShort: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
        }
        case kUnsignedInt: {
            if (normalized) return 0.0f;  // no normalised form for 32-bit integers
            uint32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v);
        }
        default: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

uint32_t componentUint(const uint8_t* p, int type) {
    switch (type) {
        case kByte: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0])));
        case kUnsignedByte: return p[0];
        case kShort: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return static_cast<uint32_t>(static_cast<int32_t>(v));
        }
        case kUnsignedShort: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case kUnsignedInt: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: return 0;  // floats are not read as integers
    }
}

size_t totalBufferBytes(const Document& doc) {
    size_t total = 0;
    for (const Buffer& b : doc.buffers) total += b.data.size();
    return total;
}

// Shared by readFloats and readUints: decodes every element with `convert` (pointer to one
// component -> T) into out, count * components values, then applies the sparse part.
template <class T, class Convert>
bool readAccessor(const Document& doc, int index, std::vector<T>& out, int& components, Convert convert) {
    out.clear();
    components = 0;
    if (index < 0 || static_cast<size_t>(index) >= doc.accessors.size()) return false;
    const Accessor& acc = doc.accessors[static_cast<size_t>(index)];
    const Layout layout = layoutOf(acc);
    const int n = numComponents(acc.type);
    const size_t count = acc.count;

    const uint8_t* base = nullptr;
    size_t stride = layout.elementSize;
    if (acc.bufferView >= 0) {
        size_t viewSize = 0;
        const uint8_t* view = bufferViewData(doc, acc.bufferView, &viewSize);
        if (view == nullptr) return false;
        const size_t viewStride = doc.bufferViews[static_cast<size_t>(acc.bufferView)].byteStride;
        if (viewStride != 0) stride = viewStride;
        if (!rangeFits(acc.byteOffset, count, stride, layout.elementSize, viewSize)) return false;
        base = view + acc.byteOffset;
    } else {
        // No data of its own: zeros. Refuse sizes that no buffer of the file could back, so a
        // made-up count cannot claim unbounded memory.
        const size_t limit = totalBufferBytes(doc) + (size_t{1} << 20);
        if (count > limit / layout.elementSize) return false;
    }
    if (count > std::numeric_limits<size_t>::max() / static_cast<size_t>(n)) return false;

    try {
        out.assign(count * static_cast<size_t>(n), T{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto decodeElement = [&](const uint8_t* e, T* dst) {
        int k = 0;
        for (int c = 0; c < layout.columns; ++c) {
            const uint8_t* col = e + layout.columnStride * static_cast<size_t>(c);
            for (int r = 0; r < layout.rows; ++r) dst[k++] = convert(col + layout.componentBytes * static_cast<size_t>(r));
        }
    };
    if (base != nullptr)
        for (size_t i = 0; i < count; ++i) decodeElement(base + stride * i, &out[i * static_cast<size_t>(n)]);

    if (acc.sparse) {
        size_t indicesSize = 0, valuesSize = 0;
        const uint8_t* indices = bufferViewData(doc, acc.sparseIndicesView, &indicesSize);
        const uint8_t* values = bufferViewData(doc, acc.sparseValuesView, &valuesSize);
        const size_t indexBytes = componentSize(acc.sparseIndicesType);
        if (indices == nullptr || values == nullptr ||
            !rangeFits(acc.sparseIndicesOffset, acc.sparseCount, indexBytes, indexBytes, indicesSize) ||
            !rangeFits(acc.sparseValuesOffset, acc.sparseCount, layout.elementSize, layout.elementSize, valuesSize)) {
            out.clear();
            return false;
        }
        for (size_t k = 0; k < acc.sparseCount; ++k) {
            const uint32_t target = componentUint(indices + acc.sparseIndicesOffset + indexBytes * k, acc.sparseIndicesType);
            if (target >= count) {
                out.clear();
                return false;
            }
            decodeElement(values + acc.sparseValuesOffset + layout.elementSize * k,
                          &out[static_cast<size_t>(target) * static_cast<size_t>(n)]);
        }
    }
    components = n;
    return true;
}

Result parseBytes(const uint8_t* bytes, size_t size, Document& doc) {
    doc = Document{};
    if (size == 0) return Result::DataTooShort;
    if (size >= 4 && readU32(bytes) == kGlbMagic) return parseGlb(bytes, size, doc);
    return parseJson(bytes, size, doc);
}

}  // namespace

// --- Public entry points ------------------------------------------------------------------

std::string cleanName(const std::string& raw) {
    std::string out = raw;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

const char* resultName(int code) {
    static const char* const kNames[] = {
        "ok",           "data too short", "unknown format", "invalid JSON",  "invalid glTF",
        "invalid options", "file not found", "I/O error",   "out of memory", "legacy glTF 1.0",
    };
    if (code < 0 || code > 9) return "error";
    return kNames[code];
}

int numComponents(AccessorType type) {
    switch (type) {
        case AccessorType::Scalar: return 1;
        case AccessorType::Vec2: return 2;
        case AccessorType::Vec3: return 3;
        case AccessorType::Vec4: return 4;
        case AccessorType::Mat2: return 4;
        case AccessorType::Mat3: return 9;
        case AccessorType::Mat4: return 16;
    }
    return 1;
}

Result parseMemory(const uint8_t* bytes, size_t size, Document& doc) {
    try {
        const Result r = parseBytes(bytes, size, doc);
        if (r != Result::Success) doc = Document{};
        return r;
    } catch (const std::bad_alloc&) {
        doc = Document{};
        return Result::OutOfMemory;
    } catch (...) {
        // The reader checks every type before converting; this is a last line of defence.
        doc = Document{};
        return Result::InvalidGltf;
    }
}

namespace {

// Reads a glTF, GLB or buffer file. A file that does not open is FileNotFound; one that is
// no regular file, too large or unreadable is IoError with the reason in *why.
Result readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why) {
    std::string error;
    std::optional<std::vector<uint8_t>> read;
    try {
        read = readFile(path, kMaxFileBytes, &error);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    if (read) {
        bytes = std::move(*read);
        return Result::Success;
    }
    if (error == "cannot open the file") return Result::FileNotFound;
    if (why != nullptr) *why = error;
    return Result::IoError;
}

}  // namespace

Result parseFile(const std::string& path, Document& doc, std::string* why) {
    std::vector<uint8_t> bytes;
    const Result read = readWholeFile(path, bytes, why);
    if (read != Result::Success) return read;
    const Result parsed = parseMemory(bytes.data(), bytes.size(), doc);
    doc.fileBytes = bytes.size();
    return parsed;
}

std::string decodeUri(const std::string& uri) {
    std::string out;
    out.reserve(uri.size());
    for (size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            const int hi = hexValue(uri[i + 1]);
            const int lo = hexValue(uri[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += uri[i];
    }
    return out;
}

bool isSafeRelativePath(const std::string& decoded) {
    if (decoded.empty()) return false;
    if (decoded.find('\0') != std::string::npos) return false;
    if (decoded[0] == '/' || decoded[0] == '\\') return false;
    if (decoded.size() >= 2 && decoded[1] == ':') return false;  // drive letter
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t end = decoded.find_first_of("/\\", start);
        if (end == std::string::npos) end = decoded.size();
        if (std::string_view(decoded).substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool versionAbove20(const std::string& version) {
    // "major.minor", each a run of digits; leading zeros and long runs compare by value.
    const size_t dot = version.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == version.size()) return false;
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string_view major = std::string_view(version).substr(0, dot);
    std::string_view minor = std::string_view(version).substr(dot + 1);
    if (!digits(major) || !digits(minor)) return false;
    auto positive = [](std::string_view s) { return s.find_first_not_of('0') != std::string_view::npos; };
    major.remove_prefix(std::min(major.find_first_not_of('0'), major.size()));
    if (major.size() > 1 || (major.size() == 1 && major[0] > '2')) return true;
    if (major.size() == 1 && major[0] == '2') return positive(minor);
    return false;
}

bool decodeBase64(const char* text, size_t textLength, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    // Characters needed for `size` bytes: four per whole three, then two or three.
    const size_t whole = size / 3;
    const size_t rest = size % 3;
    if (whole > (std::numeric_limits<size_t>::max() - 4) / 4) return false;
    const size_t needed = whole * 4 + (rest == 0 ? 0 : rest + 1);
    if (needed > textLength) return false;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t bits = 0;
    int bitCount = 0;
    size_t written = 0;
    for (size_t i = 0; written < size; ++i) {
        const int v = base64Value(text[i]);
        if (v < 0) {
            out.clear();
            return false;
        }
        bits = (bits << 6) | static_cast<uint32_t>(v);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out[written++] = static_cast<uint8_t>((bits >> bitCount) & 0xFF);
        }
    }
    return true;
}

Result loadBuffers(Document& doc, const std::string& gltfPath, std::vector<std::string>* warnings,
                   bool allowFiles, std::string* failure) {
    const std::string directory = parentPath(gltfPath);
    try {
        for (size_t i = 0; i < doc.buffers.size(); ++i) {
            Buffer& b = doc.buffers[i];
            b.data.clear();
            if (!b.uri) {
                if (i == 0 && doc.hasBinChunk) {
                    if (doc.binChunk.size() < b.byteLength) return Result::DataTooShort;
                    doc.binChunk.resize(b.byteLength);
                    b.data = std::move(doc.binChunk);
                    doc.binChunk.clear();
                }
                continue;
            }
            const std::string& uri = *b.uri;
            if (uri.compare(0, 5, "data:") == 0) {
                const size_t marker = uri.find(";base64,");
                if (marker == std::string::npos) return Result::UnknownFormat;
                const size_t start = marker + 8;
                if (!decodeBase64(uri.data() + start, uri.size() - start, b.byteLength, b.data))
                    return Result::IoError;
                continue;
            }
            if (uri.find("://") != std::string::npos) return Result::UnknownFormat;
            const std::string name = decodeUri(uri);
            const std::string file = directory.empty() ? name : directory + "/" + name;
            // The name must stay inside the folder, and so must the file it leads to through
            // symbolic links.
            if (!isSafeRelativePath(name) || (allowFiles && !resolvesInsideFolder(directory, file))) {
                if (warnings != nullptr)
                    warnings->push_back("the buffer file \"" + cleanName(uri) +
                                        "\" lies outside the model's folder and was left out");
                continue;
            }
            if (!allowFiles) continue;
            std::vector<uint8_t> bytes;
            std::string why;
            const Result read = readWholeFile(file, bytes, &why);
            if (read != Result::Success) {
                if (failure != nullptr) *failure = (why.empty() ? resultName(static_cast<int>(read)) : why) + ": " + file;
                return read;
            }
            if (bytes.size() < b.byteLength) return Result::DataTooShort;
            bytes.resize(b.byteLength);
            b.data = std::move(bytes);
        }
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    return Result::Success;
}

const uint8_t* bufferViewData(const Document& doc, int view, size_t* size) {
    if (view < 0 || static_cast<size_t>(view) >= doc.bufferViews.size()) return nullptr;
    const BufferView& v = doc.bufferViews[static_cast<size_t>(view)];
    const Buffer& b = doc.buffers[static_cast<size_t>(v.buffer)];
    if (!rangeFits(v.byteOffset, 1, 0, v.byteLength, b.data.size())) return nullptr;
    if (size != nullptr) *size = v.byteLength;
    // A zero-length view of an empty buffer still has a valid (non-null) start.
    static const uint8_t kEmpty = 0;
    return b.data.empty() ? &kEmpty : b.data.data() + v.byteOffset;
}

bool readFloats(const Document& doc, int accessor, std::vector<float>& out, int& components) {
    if (accessor < 0 || static_cast<size_t>(accessor) >= doc.accessors.size()) return false;
    const Accessor& acc = doc.accessors[static_cast<size_t>(accessor)];
    const int type = acc.componentType;
    const bool normalized = acc.normalized;
    return readAccessor(doc, accessor, out, components,
                        [type, normalized](const uint8_t* p) { return componentFloat(p, type, normalized); });
}

bool readUints(const Document& doc, int accessor, std::vector<uint32_t>& out, int& components) {
    if (accessor < 0 || static_cast<size_t>(accessor) >= doc.accessors.size()) return false;
    const int type = doc.accessors[static_cast<size_t>(accessor)].componentType;
    return readAccessor(doc, accessor, out, components, [type](const uint8_t* p) { return componentUint(p, type); });
}

Mat4 localTransform(const Node& node) {
    if (node.hasMatrix) return node.matrix;
    return Mat4::compose(node.translation, node.rotation, node.scale);
}

}  // namespace velko::gltf
