// The glTF 2.0 document reader: GLB container, JSON to records, buffers, accessors.
//
// Sections: Helpers, JSON records, GLB container, URIs and base64, Accessors, Public entry
// points (names, parsing, buffers, URIs, accessor reads).

#include "engine/formats/gltf_internal.h"

#include "engine/core/files.h"
#include "engine/core/log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string_view>

namespace velko::gltf {

namespace {

using json = nlohmann::json;

// --- Helpers ------------------------------------------------------------------------------

uint32_t readU32(const uint8_t* p) {
    // Assembles the bytes lowest first, so the value is little-endian on any host and `p` needs no
    // alignment. The caller must know that four bytes are there. Bytes 67 6C 54 46 ("glTF") give
    // 0x46546C67.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kGlbMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kGlbJsonChunk = 0x4E4F534A;  // "JSON"
constexpr uint32_t kGlbBinChunk = 0x004E4942;   // "BIN\0"
// A double holds whole numbers exactly up to this size. Beyond it neighbouring integers share one
// double, so a count written as a float could no longer be trusted to be the one meant.
constexpr double kMaxExactInteger = 9007199254740992.0;  // 2^53

// --- JSON records -------------------------------------------------------------------------

// Where a value lies in the document: a chain of member names and array indices, written out
// only when a message needs it ("accessors[2].count"). Each link lives on the stack of the
// reader that made it, so a chain is only ever built from named locals.
struct At {
    // Borrowed, not owned: it points at the At one level up, which must still exist when text()
    // runs. A temporary parent lasts to the end of its full expression, which is enough for a call
    // argument but not for an At kept in a variable.
    const At* up = nullptr;
    // A view into a literal or into a key owned by the parsed JSON, so making a link copies no
    // text.
    std::string_view key;  // a member's name; empty for an array element
    size_t index = 0;

    At member(std::string_view name) const { return At{this, name, 0}; }
    At element(size_t i) const { return At{this, {}, i}; }

    // Recurses to the root, then adds one piece per link on the way back. For accessors[2].count
    // the pieces are "" (root), "accessors", "[2]" and ".count"; the dot is left out while the
    // string is still empty.
    std::string text() const {
        if (up == nullptr) return {};
        std::string s = up->text();
        if (!key.empty()) {
            if (!s.empty()) s += '.';
            // Keys come from the file, so they are cut to 64 bytes and stripped of control
            // characters before they enter a message.
            s += cleanName(std::string(key.substr(0, 64)));
        } else {
            s += '[' + std::to_string(index) + ']';
        }
        return s;
    }
};

// What a JSON value is, for "expected ..., not <this>".
std::string describe(const json& v) {
    // Numbers and booleans are shown by value, but strings, arrays and objects only by kind, so a
    // large value cannot swell the message.
    switch (v.type()) {
        case json::value_t::object: return "an object";
        case json::value_t::array: return "an array";
        case json::value_t::string: return "a string";
        case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
        case json::value_t::null: return "null";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return v.dump();
        default: return "a value of another kind";
    }
}

// A list the file's indices point into, for "node 5 does not exist (the file has 2 nodes)".
struct ListName {
    const char* one;
    const char* many;
    // Samplers belong to their animation, so kAnimationSamplers replaces this default and the
    // message reads "sampler 3 does not exist (the animation has 2 samplers)".
    const char* owner = "the file";
};

const ListName kBuffers{"buffer", "buffers"};
const ListName kBufferViews{"buffer view", "buffer views"};
const ListName kAccessors{"accessor", "accessors"};
const ListName kImages{"image", "images"};
const ListName kTextures{"texture", "textures"};
const ListName kMaterials{"material", "materials"};
const ListName kMeshes{"mesh", "meshes"};
const ListName kNodes{"node", "nodes"};
const ListName kSkins{"skin", "skins"};
const ListName kScenes{"scene", "scenes"};
const ListName kLights{"light", "lights"};
const ListName kAnimationSamplers{"sampler", "samplers", "the animation"};
const ListName kVariants{"variant", "variants"};

// Reads the records of one document. The first problem sets `result` and `message` (where
// in the document and what is wrong) and every later read is skipped; members of the wrong
// type are structural errors (invalid glTF).
class JsonReader {
public:
    // Fills the caller's Document in place. After a failure it is left partly filled; parseMemory
    // resets it before returning, so its callers don't see half-read records.
    explicit JsonReader(Document& doc) : mDoc(doc) {}

    Result read(const json& root);
    const std::string& message() const { return mMessage; }

private:
    Document& mDoc;
    Result mResult = Result::Success;
    std::string mMessage;

    bool ok() const { return mResult == Result::Success; }
    // Keeps the first failure only. Callers that are still unwinding, or that run one more getter
    // before they test ok(), cannot overwrite the first message. The return value is false in each
    // case, so a getter can end with `return fail(...)` or `return expected(...)`.
    bool fail(const At& at, const std::string& what, Result r = Result::InvalidGltf) {
        if (mResult == Result::Success) {
            mResult = r;
            const std::string where = at.text();
            mMessage = where.empty() ? what : where + ": " + what;
        }
        return false;
    }
    bool expected(const At& at, const char* what, const json& v) {
        return fail(at, std::string("expected ") + what + ", not " + describe(v));
    }

    // The pointer leads into the parsed tree, which parseJson owns for the length of the read.
    // Whatever must outlive that is copied into the Document.
    static const json* member(const json& obj, const char* key) {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    }

    // A top-level array of objects; an object in its place is the glTF 1.0 layout.
    const json* rootArray(const json& root, const At& top, const char* key) {
        // Null means absent, legacy or malformed. The caller returns on null in each case, and
        // read() tells them apart with ok() before it starts the next section.
        const json* a = member(root, key);
        if (a == nullptr) return nullptr;
        const At at = top.member(key);
        if (a->is_object()) {
            // No message is set here, so parseJson leaves *why as it was and the result code alone
            // carries the meaning.
            if (mResult == Result::Success) mResult = Result::LegacyGltf;  // the name says it all
            return nullptr;
        }
        if (!a->is_array()) { expected(at, "an array", *a); return nullptr; }
        // Checking the elements up front lets the readers of top-level arrays use them as objects
        // at once. Nested arrays such as primitives or channels do not pass through here and check
        // their own elements.
        for (size_t i = 0; i < a->size(); ++i)
            if (!(*a)[i].is_object()) {
                expected(at.element(i), "an object", (*a)[i]);
                return nullptr;
            }
        return a;
    }

    // An object member that must be an object when present.
    const json* objectMember(const json& obj, const At& at, const char* key, bool required) {
        // Null has two meanings: the member is absent and optional, or a failure has been
        // recorded. A caller that goes on after null must look at ok() to tell which.
        const json* v = member(obj, key);
        if (v == nullptr) {
            if (required) fail(at.member(key), "missing");
            return nullptr;
        }
        if (!v->is_object()) { expected(at.member(key), "an object", *v); return nullptr; }
        return v;
    }

    // A non-negative whole number below 2^53 (also written as 12.0).
    bool toSize(const json& v, const At& at, size_t& out) {
        // nlohmann::json stores a non-negative integer literal as unsigned, so this branch takes
        // the usual case. A negative integer matches neither this branch nor the float one and
        // ends in the error at the bottom.
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(kMaxExactInteger))
                return expected(at, "a whole number below 2^53", v);
            out = static_cast<size_t>(u);
            return true;
        }
        if (v.is_number_float()) {
            const double d = v.get<double>();
            // The range is tested before the cast because converting an out-of-range double to an
            // integer is undefined. The round trip then rejects fractions: 12.0 gives 12 and
            // compares equal, 12.5 gives 12 and does not.
            if (d >= 0.0 && d <= kMaxExactInteger && d == static_cast<double>(static_cast<uint64_t>(d))) {
                out = static_cast<size_t>(d);
                return true;
            }
        }
        return expected(at, "a whole number", v);
    }

    bool getSize(const json& obj, const At& at, const char* key, size_t& out, bool required) {
        const json* v = member(obj, key);
        // A missing optional member succeeds and leaves `out` untouched, so the default set in the
        // record (or by the caller) stands. The other getters follow the same rule.
        if (v == nullptr) return required ? fail(at.member(key), "missing") : true;
        return toSize(*v, at.member(key), out);
    }

    // An index into a list of `limit` entries.
    bool toIndex(const json& v, const At& at, size_t limit, const ListName& list, int& out) {
        size_t s = 0;
        if (!toSize(v, at, s)) return false;
        // Valid indices run from 0 to limit - 1, so an empty list refuses each index. The second
        // test keeps the value within int, the type the records store, before the cast below.
        if (s >= limit || s > static_cast<size_t>(std::numeric_limits<int>::max())) {
            std::string what = std::string(list.one) + " " + std::to_string(s) + " does not exist (" + list.owner;
            if (limit == 0)
                what += std::string(" has no ") + list.many + ")";
            else
                what += " has " + std::to_string(limit) + " " + (limit == 1 ? list.one : list.many) + ")";
            return fail(at, what);
        }
        out = static_cast<int>(s);
        return true;
    }

    bool getIndex(const json& obj, const At& at, const char* key, size_t limit, const ListName& list, int& out,
                  bool required) {
        const json* v = member(obj, key);
        if (v == nullptr) return required ? fail(at.member(key), "missing") : true;
        // The limit is the size of the target list at the time of the call, so that list must have
        // been read or at least sized before.
        return toIndex(*v, at.member(key), limit, list, out);
    }

    // A uv set number.
    bool getSet(const json& obj, const At& at, const char* key, int& out) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        size_t s = 0;
        if (!toSize(*v, at.member(key), s)) return false;
        // There is no list to check a uv set against; the bound only makes the cast to int
        // lossless.
        if (s > static_cast<size_t>(std::numeric_limits<int>::max()))
            return expected(at.member(key), "a uv set number below 2^31", *v);
        out = static_cast<int>(s);
        return true;
    }

    bool getFloat(const json& obj, const At& at, const char* key, float& out) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        // Integer literals pass as numbers too, so a factor may be written 1 as well as 1.0.
        if (!v->is_number()) return expected(at.member(key), "a number", *v);
        out = static_cast<float>(v->get<double>());
        return true;
    }

    bool getBool(const json& obj, const At& at, const char* key, bool& out) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        if (!v->is_boolean()) return expected(at.member(key), "true or false", *v);
        out = v->get<bool>();
        return true;
    }

    bool getString(const json& obj, const At& at, const char* key, std::optional<std::string>& out) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        if (!v->is_string()) return expected(at.member(key), "a string", *v);
        // The optional keeps "absent" apart from "empty". loadBuffers depends on that: a buffer
        // without a uri may take the BIN chunk, while one with an empty uri is a bad file name.
        out = v->get<std::string>();
        return true;
    }

    bool getName(const json& obj, const At& at, std::optional<std::string>& out) {
        if (!getString(obj, at, "name", out)) return false;
        // Names are cleaned once on entry, so messages and later users of the records get them
        // without control characters.
        if (out) *out = cleanName(*out);
        return true;
    }

    // Exactly n numbers.
    [[nodiscard]] bool getFloats(const json& obj, const At& at, const char* key, float* out, size_t n, bool* present = nullptr) {
        // An absent array succeeds with `out` unchanged, so callers put the defaults in `out`
        // first. A wrong length is refused and not padded or cut.
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        const At here = at.member(key);
        if (!v->is_array() || v->size() != n) {
            // Built only for the message: every node and material reads a few of these.
            const std::string what = "an array of " + std::to_string(n) + " numbers";
            if (!v->is_array()) return expected(here, what.c_str(), *v);
            return fail(here, "expected " + what + ", not " + std::to_string(v->size()));
        }
        // Values are written as they are checked, so a bad element leaves the earlier ones
        // changed. That does no harm because the failure discards the whole document.
        for (size_t i = 0; i < n; ++i) {
            if (!(*v)[i].is_number()) return expected(here.element(i), "a number", (*v)[i]);
            out[i] = static_cast<float>((*v)[i].get<double>());
        }
        // Set after the last element has passed, so it means a complete array was read. readNodes
        // uses it to learn that a node has a matrix.
        if (present != nullptr) *present = true;
        return true;
    }

    bool getIndexList(const json& obj, const At& at, const char* key, size_t limit, const ListName& list,
                      std::vector<int>& out) {
        const json* v = member(obj, key);
        if (v == nullptr) return true;
        const At here = at.member(key);
        if (!v->is_array()) return expected(here, "an array", *v);
        out.reserve(v->size());
        // Entries keep the file's order and duplicates are kept as well. Where a repeat matters,
        // as in children or scene roots, linkParents looks for it.
        for (size_t k = 0; k < v->size(); ++k) {
            int i = 0;
            if (!toIndex((*v)[k], here.element(k), limit, list, i)) return false;
            out.push_back(i);
        }
        return true;
    }

    // The object of extension `name` on obj, or null; a malformed extensions member fails.
    const json* extension(const json& obj, const At& at, const char* name) {
        // Both steps treat absence as normal, but an `extensions` member or an extension that is
        // not an object records a failure and also gives null.
        const json* ext = objectMember(obj, at, "extensions", false);
        if (ext == nullptr) return nullptr;
        const At extAt = at.member("extensions");
        return objectMember(*ext, extAt, name, false);
    }

    // Reads one texture reference into `view`. When the member is absent the view keeps its
    // defaults; when it is present its `index` is required and must name an existing texture, so
    // textures have to be read before materials.
    [[nodiscard]] bool readTextureView(const json& obj, const At& at, const char* key, const char* scaleKey, TextureView& view) {
        const json* v = objectMember(obj, at, key, false);
        // Null may mean absent or malformed, and ok() returns the right answer for both.
        if (v == nullptr) return ok();
        const At here = at.member(key);
        if (!getIndex(*v, here, "index", mDoc.textures.size(), kTextures, view.texture, true)) return false;
        if (!getSet(*v, here, "texCoord", view.texCoord)) return false;
        // The multiplier goes by different names: the normal texture passes "scale" and the
        // occlusion texture "strength". Both end up in view.scale, and a null key means the
        // texture has none.
        if (scaleKey != nullptr && !getFloat(*v, here, scaleKey, view.scale)) return false;
        if (const json* t = extension(*v, here, "KHR_texture_transform")) {
            const At extAt = here.member("extensions");
            const At tAt = extAt.member("KHR_texture_transform");
            view.hasTransform = true;
            TextureTransform& tt = view.transform;
            // Identity values, so a transform that gives only a rotation leaves the position and
            // size of the uvs alone.
            float offset[2] = {0.0f, 0.0f};
            float scale[2] = {1.0f, 1.0f};
            if (!getFloats(*t, tAt, "offset", offset, 2) || !getFloats(*t, tAt, "scale", scale, 2) ||
                !getFloat(*t, tAt, "rotation", tt.rotation))
                return false;
            tt.offset = {offset[0], offset[1]};
            tt.scale = {scale[0], scale[1]};
            // An override is recorded separately from its number, since set 0 is a valid override
            // and could not be told from "not given" by value.
            if (member(*t, "texCoord") != nullptr) {
                tt.hasTexCoord = true;
                if (!getSet(*t, tAt, "texCoord", tt.texCoord)) return false;
            }
        }
        // extension() also returns null for a malformed transform, which would otherwise pass here
        // as a view without one.
        return ok();
    }

    void readBuffers(const json& root, const At& top);
    void readMeshoptView(const json& e, const At& viewAt, MeshoptView& m);
    void readLights(const json& root, const At& top);
    void readVariants(const json& root, const At& top);
    bool readVariantMappings(const json& po, const At& pAt, Primitive& prim);
    bool readFloatList(const json& obj, const At& at, const char* key, std::vector<float>& out);
    void readBufferViews(const json& root, const At& top);
    void readAccessors(const json& root, const At& top);
    void readImagesAndTextures(const json& root, const At& top);
    void readMaterials(const json& root, const At& top);
    void readMeshes(const json& root, const At& top);
    bool readTargets(const json& po, const At& pAt, Primitive& prim);
    bool readDraco(const json& po, const At& pAt, Primitive& prim);
    void readNodes(const json& root, const At& top);
    void readSkins(const json& root, const At& top);
    void readAnimations(const json& root, const At& top);
    void readScenes(const json& root, const At& top);
    void linkParents(const At& top);
    void findExtensions(const json& root);
};

void JsonReader::readBuffers(const json& root, const At& top) {
    const json* a = rootArray(root, top, "buffers");
    if (a == nullptr) return;
    const At list = top.member("buffers");
    // Sizing the list first gives later sections the limit for their buffer indices. The record
    // references taken in the loop stay valid because the list does not grow again.
    mDoc.buffers.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At at = list.element(i);
        Buffer& b = mDoc.buffers[i];
        // The length is required and is what the file claims; loadBuffers compares it with the
        // bytes it really finds.
        if (!getSize(o, at, "byteLength", b.byteLength, true) || !getString(o, at, "uri", b.uri)) return;
        // The result needs no test here, because the loop condition checks ok() before the next
        // buffer.
        if (const json* e = extension(o, at, "EXT_meshopt_compression"))
            getBool(*e, at.member("extensions").member("EXT_meshopt_compression"), "fallback", b.meshoptFallback);
    }
}

void JsonReader::readBufferViews(const json& root, const At& top) {
    const json* a = rootArray(root, top, "bufferViews");
    if (a == nullptr) return;
    const At list = top.member("bufferViews");
    mDoc.bufferViews.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At at = list.element(i);
        BufferView& v = mDoc.bufferViews[i];
        // `buffer` is required and checked, which is why bufferViewData can index doc.buffers with
        // it without a test of its own. Whether offset and length fit the buffer is settled there,
        // once the bytes are loaded.
        if (!getIndex(o, at, "buffer", mDoc.buffers.size(), kBuffers, v.buffer, true) ||
            !getSize(o, at, "byteOffset", v.byteOffset, false) || !getSize(o, at, "byteLength", v.byteLength, true) ||
            !getSize(o, at, "byteStride", v.byteStride, false))
            return;
        if (const json* e = extension(o, at, "EXT_meshopt_compression")) readMeshoptView(*e, at, v.meshopt);
    }
}

// EXT_meshopt_compression of one buffer view.
void JsonReader::readMeshoptView(const json& e, const At& viewAt, MeshoptView& m) {
    // Both links are named locals because `at` is used by many calls below and points at `extAt`.
    const At extAt = viewAt.member("extensions");
    const At at = extAt.member("EXT_meshopt_compression");
    std::optional<std::string> mode, filter;
    if (!getIndex(e, at, "buffer", mDoc.buffers.size(), kBuffers, m.buffer, true) ||
        !getSize(e, at, "byteOffset", m.byteOffset, false) || !getSize(e, at, "byteLength", m.byteLength, true) ||
        !getSize(e, at, "byteStride", m.byteStride, true) || !getSize(e, at, "count", m.count, true) ||
        !getString(e, at, "mode", mode) || !getString(e, at, "filter", filter))
        return;
    // The stored value is the word's position in its table: "TRIANGLES" gives mode 1 and
    // "QUATERNION" gives filter 2. Reordering a table changes what the decoder of these views is
    // told.
    static const char* const kModes[] = {"ATTRIBUTES", "TRIANGLES", "INDICES"};
    static const char* const kFilters[] = {"NONE", "OCTAHEDRAL", "QUATERNION", "EXPONENTIAL"};
    // Shared lookup for both words. A missing word fails when required and otherwise leaves `out`
    // at its default; an unknown word fails in both cases, with at most 32 of its bytes quoted.
    auto pick = [&](const std::optional<std::string>& word, const char* key, const char* const* words, int n,
                    const char* list, int& out, bool required) {
        if (!word) return required ? fail(at.member(key), "missing") : true;
        for (int k = 0; k < n; ++k)
            if (*word == words[k]) {
                out = k;
                return true;
            }
        return fail(at.member(key), "\"" + cleanName(word->substr(0, 32)) + "\" is not " + list);
    };
    if (!pick(mode, "mode", kModes, 3, "a mode (ATTRIBUTES, TRIANGLES or INDICES)", m.mode, true)) return;
    pick(filter, "filter", kFilters, 4, "a filter (NONE, OCTAHEDRAL, QUATERNION or EXPONENTIAL)", m.filter, false);
}

// Checks the shape of each accessor but not whether its data fits the views. That needs the loaded
// buffers and is done by readAccessor when the values are asked for.
void JsonReader::readAccessors(const json& root, const At& top) {
    const json* a = rootArray(root, top, "accessors");
    if (a == nullptr) return;
    const At list = top.member("accessors");
    mDoc.accessors.resize(a->size());
    const size_t views = mDoc.bufferViews.size();
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At at = list.element(i);
        Accessor& acc = mDoc.accessors[i];
        size_t ct = 0;
        // The view is optional. An accessor whose view index stays negative has no data of its own
        // and is read as zeros, over which the sparse part may write.
        if (!getIndex(o, at, "bufferView", views, kBufferViews, acc.bufferView, false) ||
            !getSize(o, at, "byteOffset", acc.byteOffset, false) || !getSize(o, at, "componentType", ct, true))
            return;
        // Other codes must be stopped here: componentSize and componentFloat treat whatever they
        // don't list as a four-byte float.
        if (ct != kByte && ct != kUnsignedByte && ct != kShort && ct != kUnsignedShort && ct != kUnsignedInt &&
            ct != kFloat) {
            fail(at.member("componentType"),
                 std::to_string(ct) + " is not a component type (5120, 5121, 5122, 5123, 5125 or 5126)");
            return;
        }
        acc.componentType = static_cast<int>(ct);
        if (!getBool(o, at, "normalized", acc.normalized) || !getSize(o, at, "count", acc.count, true)) return;
        const json* type = member(o, "type");
        if (type == nullptr) { fail(at.member("type"), "missing"); return; }
        if (!type->is_string()) { expected(at.member("type"), "a string", *type); return; }
        static const struct { const char* name; AccessorType type; } kTypes[] = {
            {"SCALAR", AccessorType::Scalar}, {"VEC2", AccessorType::Vec2}, {"VEC3", AccessorType::Vec3},
            {"VEC4", AccessorType::Vec4},     {"MAT2", AccessorType::Mat2}, {"MAT3", AccessorType::Mat3},
            {"MAT4", AccessorType::Mat4},
        };
        // A reference to the parser's own string, valid because the type was checked just above
        // and the tree is not changed.
        const std::string& t = type->get_ref<const std::string&>();
        bool known = false;
        for (const auto& k : kTypes)
            if (t == k.name) { acc.type = k.type; known = true; }
        if (!known) {
            fail(at.member("type"), "\"" + cleanName(t.substr(0, 32)) +
                                        "\" is not an accessor type (SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3 or MAT4)");
            return;
        }

        const json* sparse = objectMember(o, at, "sparse", false);
        if (sparse == nullptr) continue;
        const At sAt = at.member("sparse");
        // Set before the details are read. A failure further down discards the document, so
        // readAccessor only meets sparse accessors whose views and index type were checked.
        acc.sparse = true;
        if (!getSize(*sparse, sAt, "count", acc.sparseCount, true)) return;
        const json* idx = objectMember(*sparse, sAt, "indices", true);
        // `values` is looked up only if `indices` was found, and both are required, so null for
        // either one means a failure has already been recorded.
        const json* val = idx != nullptr ? objectMember(*sparse, sAt, "values", true) : nullptr;
        if (idx == nullptr || val == nullptr) return;
        const At iAt = sAt.member("indices");
        const At vAt = sAt.member("values");
        size_t it = 0;
        if (!getIndex(*idx, iAt, "bufferView", views, kBufferViews, acc.sparseIndicesView, true) ||
            !getSize(*idx, iAt, "byteOffset", acc.sparseIndicesOffset, false) ||
            !getSize(*idx, iAt, "componentType", it, true))
            return;
        // Sparse indices must be unsigned. componentUint would turn a negative signed value into a
        // huge index and a float into 0.
        if (it != kUnsignedByte && it != kUnsignedShort && it != kUnsignedInt) {
            fail(iAt.member("componentType"), std::to_string(it) + " is not an index component type (5121, 5123 or 5125)");
            return;
        }
        acc.sparseIndicesType = static_cast<int>(it);
        if (!getIndex(*val, vAt, "bufferView", views, kBufferViews, acc.sparseValuesView, true)) return;
        // Last read of the loop body; a failure is picked up by ok() in the loop condition.
        getSize(*val, vAt, "byteOffset", acc.sparseValuesOffset, false);
    }
}

// Images and samplers are read before textures, which refer to both. Bad image or texture fields
// are errors, whereas samplers are read leniently.
void JsonReader::readImagesAndTextures(const json& root, const At& top) {
    if (const json* a = rootArray(root, top, "images")) {
        const At list = top.member("images");
        mDoc.images.resize(a->size());
        for (size_t i = 0; i < a->size() && ok(); ++i) {
            const json& o = (*a)[i];
            const At at = list.element(i);
            Image& img = mDoc.images[i];
            std::optional<std::string> mime;
            // An image may give a uri, a buffer view, both or neither; the reader records what is
            // there and does not choose between them.
            if (!getName(o, at, img.name) || !getString(o, at, "uri", img.uri) ||
                !getIndex(o, at, "bufferView", mDoc.bufferViews.size(), kBufferViews, img.bufferView, false) ||
                !getString(o, at, "mimeType", mime))
                return;
            if (mime) img.mimeType = *mime;
        }
    }
    if (!ok()) return;
    if (const json* a = rootArray(root, top, "samplers")) {
        // A value glTF does not list reads as the default (other readers draw such files),
        // never refused.
        mDoc.samplers.resize(a->size());
        // Returns the number if it is one of `known` and `fallback` for a missing member, a
        // non-integer or an unlisted number. A wrapS of 5 reads as 10497, for instance.
        auto value = [](const json& o, const char* key, std::initializer_list<int> known, int fallback) {
            const json* v = o.is_object() ? member(o, key) : nullptr;
            if (v == nullptr || !v->is_number_integer()) return fallback;
            const int64_t n = v->get<int64_t>();
            for (int k : known)
                if (n == k) return k;
            return fallback;
        };
        for (size_t i = 0; i < a->size(); ++i) {
            Sampler& s = mDoc.samplers[i];
            // The filters fall back to 0, which is not among the listed values, so "no filter
            // given" can still be told from a real choice. The wrap modes fall back to 10497, one
            // of the listed values.
            s.magFilter = value((*a)[i], "magFilter", {9728, 9729}, 0);
            s.minFilter = value((*a)[i], "minFilter", {9728, 9729, 9984, 9985, 9986, 9987}, 0);
            s.wrapS = value((*a)[i], "wrapS", {10497, 33071, 33648}, 10497);
            s.wrapT = value((*a)[i], "wrapT", {10497, 33071, 33648}, 10497);
        }
    }
    if (!ok()) return;
    if (const json* a = rootArray(root, top, "textures")) {
        const At list = top.member("textures");
        mDoc.textures.resize(a->size());
        for (size_t i = 0; i < a->size() && ok(); ++i) {
            const json& o = (*a)[i];
            const At at = list.element(i);
            Texture& t = mDoc.textures[i];
            if (!getName(o, at, t.name) || !getIndex(o, at, "source", mDoc.images.size(), kImages, t.image, false))
                return;
            // An unusable sampler index is passed over in the same lenient way, leaving the
            // texture without that sampler. The comparison is made on the full 64-bit value,
            // before the cast to int.
            if (const json* s = member(o, "sampler");
                s != nullptr && s->is_number_unsigned() && s->get<uint64_t>() < mDoc.samplers.size())
                t.sampler = static_cast<int>(s->get<uint64_t>());
            // A WebP source is read in place of a plain one (which is its fallback); a Basis
            // Universal one cannot be, and without a plain one the texture has no image.
            const At extAt = at.member("extensions");
            if (const json* w = extension(o, at, "EXT_texture_webp")) {
                int webp = -1;
                if (!getIndex(*w, extAt.member("EXT_texture_webp"), "source", mDoc.images.size(), kImages, webp,
                              false))
                    return;
                // `source` is optional inside the extension, so an extension without one leaves
                // the plain image in place.
                if (webp >= 0) {
                    t.image = webp;
                    t.webp = true;
                }
            }
            if (const json* b = extension(o, at, "KHR_texture_basisu")) {
                int basisu = -1;
                if (!getIndex(*b, extAt.member("KHR_texture_basisu"), "source", mDoc.images.size(), kImages, basisu,
                              false))
                    return;
                // This has to come after the WebP step, because a WebP source also counts as an
                // image. With a Basis source and a WebP one the flag stays false; with a Basis
                // source alone it is true.
                t.basisuOnly = basisu >= 0 && t.image < 0;
            }
        }
    }
}

void JsonReader::readMaterials(const json& root, const At& top) {
    const json* a = rootArray(root, top, "materials");
    if (a == nullptr) return;
    const At list = top.member("materials");
    mDoc.materials.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At at = list.element(i);
        Material& m = mDoc.materials[i];
        if (!getName(o, at, m.name)) return;
        // The member is looked up first so that hasPbrMetallicRoughness records its presence. An
        // empty object sets the flag too, with the factors at their defaults.
        if (member(o, "pbrMetallicRoughness") != nullptr) {
            const json* pbr = objectMember(o, at, "pbrMetallicRoughness", true);
            // The member exists at this point, so null can only mean that it is not an object.
            if (pbr == nullptr) return;
            const At pAt = at.member("pbrMetallicRoughness");
            m.hasPbrMetallicRoughness = true;
            if (!getFloats(*pbr, pAt, "baseColorFactor", m.baseColorFactor, 4) ||
                !getFloat(*pbr, pAt, "metallicFactor", m.metallicFactor) ||
                !getFloat(*pbr, pAt, "roughnessFactor", m.roughnessFactor) ||
                !readTextureView(*pbr, pAt, "baseColorTexture", nullptr, m.baseColorTexture) ||
                !readTextureView(*pbr, pAt, "metallicRoughnessTexture", nullptr, m.metallicRoughnessTexture))
                return;
        }
        std::optional<std::string> alphaMode;
        // `alphaMode` is collected as text with the other fields and translated below, after the
        // whole group has been read without failure.
        if (!readTextureView(o, at, "normalTexture", "scale", m.normalTexture) ||
            !readTextureView(o, at, "occlusionTexture", "strength", m.occlusionTexture) ||
            !readTextureView(o, at, "emissiveTexture", nullptr, m.emissiveTexture) ||
            !getFloats(o, at, "emissiveFactor", m.emissiveFactor, 3) || !getString(o, at, "alphaMode", alphaMode) ||
            !getFloat(o, at, "alphaCutoff", m.alphaCutoff) || !getBool(o, at, "doubleSided", m.doubleSided))
            return;
        // Other words, "OPAQUE" among them, leave the record's default mode; an unknown word is
        // not an error.
        if (alphaMode && *alphaMode == "MASK") m.alphaMode = AlphaMode::Mask;
        if (alphaMode && *alphaMode == "BLEND") m.alphaMode = AlphaMode::Blend;
        // The blocks below share one pattern: an absent extension leaves its defaults, a field of
        // the wrong type returns at once. A malformed extension object is skipped like an absent
        // one, and the failure it recorded ends the loop at the next ok() test.
        const At extAt = at.member("extensions");
        if (const json* e = extension(o, at, "KHR_materials_emissive_strength")) {
            const At eAt = extAt.member("KHR_materials_emissive_strength");
            // Recorded apart from the value, so an extension that is present but relies on the
            // default strength can be told from none at all. The clearcoat flag works the same
            // way.
            m.hasEmissiveStrength = true;
            if (!getFloat(*e, eAt, "emissiveStrength", m.emissiveStrength)) return;
        }
        if (const json* e = extension(o, at, "KHR_materials_clearcoat")) {
            const At eAt = extAt.member("KHR_materials_clearcoat");
            m.hasClearcoat = true;
            if (!getFloat(*e, eAt, "clearcoatFactor", m.clearcoatFactor)) return;
        }
        // The extension's presence is the whole message; none of its members are read.
        if (extension(o, at, "KHR_materials_unlit") != nullptr) m.unlit = true;
        if (const json* e = extension(o, at, "KHR_materials_transmission")) {
            const At eAt = extAt.member("KHR_materials_transmission");
            if (!getFloat(*e, eAt, "transmissionFactor", m.transmissionFactor) ||
                !readTextureView(*e, eAt, "transmissionTexture", nullptr, m.transmissionTexture))
                return;
        }
        if (const json* e = extension(o, at, "KHR_materials_volume")) {
            const At eAt = extAt.member("KHR_materials_volume");
            if (!getFloat(*e, eAt, "thicknessFactor", m.thicknessFactor) ||
                !readTextureView(*e, eAt, "thicknessTexture", nullptr, m.thicknessTexture) ||
                !getFloat(*e, eAt, "attenuationDistance", m.attenuationDistance) ||
                !getFloats(*e, eAt, "attenuationColor", m.attenuationColor, 3))
                return;
        }
        if (const json* e = extension(o, at, "KHR_materials_ior")) {
            if (!getFloat(*e, extAt.member("KHR_materials_ior"), "ior", m.ior)) return;
        }
        if (const json* e = extension(o, at, "KHR_materials_specular")) {
            const At eAt = extAt.member("KHR_materials_specular");
            if (!getFloat(*e, eAt, "specularFactor", m.specularFactor) ||
                !readTextureView(*e, eAt, "specularTexture", nullptr, m.specularTexture) ||
                !getFloats(*e, eAt, "specularColorFactor", m.specularColorFactor, 3) ||
                !readTextureView(*e, eAt, "specularColorTexture", nullptr, m.specularColorTexture))
                return;
        }
        if (const json* e = extension(o, at, "KHR_materials_sheen")) {
            const At eAt = extAt.member("KHR_materials_sheen");
            if (!getFloats(*e, eAt, "sheenColorFactor", m.sheenColorFactor, 3) ||
                !readTextureView(*e, eAt, "sheenColorTexture", nullptr, m.sheenColorTexture) ||
                !getFloat(*e, eAt, "sheenRoughnessFactor", m.sheenRoughnessFactor) ||
                !readTextureView(*e, eAt, "sheenRoughnessTexture", nullptr, m.sheenRoughnessTexture))
                return;
        }
        if (const json* e = extension(o, at, "KHR_materials_anisotropy")) {
            const At eAt = extAt.member("KHR_materials_anisotropy");
            if (!getFloat(*e, eAt, "anisotropyStrength", m.anisotropyStrength) ||
                !getFloat(*e, eAt, "anisotropyRotation", m.anisotropyRotation) ||
                !readTextureView(*e, eAt, "anisotropyTexture", nullptr, m.anisotropyTexture))
                return;
        }
        if (const json* e = extension(o, at, "KHR_materials_iridescence")) {
            const At eAt = extAt.member("KHR_materials_iridescence");
            if (!getFloat(*e, eAt, "iridescenceFactor", m.iridescenceFactor) ||
                !readTextureView(*e, eAt, "iridescenceTexture", nullptr, m.iridescenceTexture) ||
                !getFloat(*e, eAt, "iridescenceIor", m.iridescenceIor) ||
                !getFloat(*e, eAt, "iridescenceThicknessMinimum", m.iridescenceThicknessMinimum) ||
                !getFloat(*e, eAt, "iridescenceThicknessMaximum", m.iridescenceThicknessMaximum) ||
                !readTextureView(*e, eAt, "iridescenceThicknessTexture", nullptr, m.iridescenceThicknessTexture))
                return;
        }
    }
}

// "TEXCOORD_1" -> TexCoord, 1. Unknown names and malformed set numbers are Other.
Attribute parseSemantic(const std::string& name) {
    // The three plain names must match in full, while the indexed ones are prefixes that a set
    // number follows.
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
            // "POSITION" matches, but "POSITION_2" has the prefix and a different length, so it is
            // returned with the default semantic.
            if (name.size() == len) a.semantic = k.semantic;
            return a;
        }
        const std::string digits = name.substr(len);
        // Six digits at most keep the sum below within int: the largest is 999999. A bare
        // "TEXCOORD_" has no digits and is not taken as set 0.
        if (digits.empty() || digits.size() > 6) return a;
        int set = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return a;
            set = set * 10 + (c - '0');
        }
        // The semantic is set last, once the digits have proved good, so a name such as "COLOR_x"
        // returns from the loop with the record untouched.
        a.semantic = k.semantic;
        a.set = set;
        return a;
    }
    return a;
}

// Needs accessors, materials and variants to be in place, since primitives hold indices into them.
void JsonReader::readMeshes(const json& root, const At& top) {
    const json* a = rootArray(root, top, "meshes");
    if (a == nullptr) return;
    const At list = top.member("meshes");
    mDoc.meshes.resize(a->size());
    const size_t accessors = mDoc.accessors.size();
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At at = list.element(i);
        Mesh& mesh = mDoc.meshes[i];
        if (!getName(o, at, mesh.name) || !readFloatList(o, at, "weights", mesh.weights)) return;
        const json* prims = member(o, "primitives");
        // A mesh without primitives is accepted and simply keeps an empty list.
        if (prims == nullptr) continue;
        const At primsAt = at.member("primitives");
        if (!prims->is_array()) { expected(primsAt, "an array", *prims); return; }
        mesh.primitives.resize(prims->size());
        for (size_t p = 0; p < prims->size() && ok(); ++p) {
            const json& po = (*prims)[p];
            const At pAt = primsAt.element(p);
            if (!po.is_object()) { expected(pAt, "an object", po); return; }
            Primitive& prim = mesh.primitives[p];
            // glTF's default when `mode` is absent, since getSize leaves the variable alone in
            // that case.
            size_t mode = kTriangles;
            if (!getSize(po, pAt, "mode", mode, false) ||
                !getIndex(po, pAt, "indices", accessors, kAccessors, prim.indices, false) ||
                !getIndex(po, pAt, "material", mDoc.materials.size(), kMaterials, prim.material, false))
                return;
            // A mode above the last known one becomes -1 and is not a failure, so a single odd
            // primitive does not stop the file from being read.
            prim.mode = mode <= kTriangleFan ? static_cast<int>(mode) : -1;
            // These come before the attributes because a primitive without attributes leaves the
            // loop body early through `continue`.
            if (!readTargets(po, pAt, prim) || !readDraco(po, pAt, prim) || !readVariantMappings(po, pAt, prim)) return;
            const json* attrs = objectMember(po, pAt, "attributes", false);
            if (attrs == nullptr) {
                // Separates a malformed `attributes` (stop) from an absent one (go on with the
                // next primitive).
                if (!ok()) return;
                continue;
            }
            const At attrsAt = pAt.member("attributes");
            // nlohmann::json keeps object members sorted by key, so attributes arrive in key order
            // and not in file order: COLOR_0 comes before POSITION however the file lists them.
            for (auto it = attrs->begin(); it != attrs->end() && ok(); ++it) {
                Attribute attr = parseSemantic(it.key());
                // The accessor is checked for unknown semantics too, and such attributes are kept
                // in the list, so a bad index in a custom attribute also fails the file.
                if (!toIndex(it.value(), attrsAt.member(it.key()), accessors, kAccessors, attr.accessor)) return;
                prim.attributes.push_back(attr);
            }
        }
    }
}

void JsonReader::readNodes(const json& root, const At& top) {
    const json* a = rootArray(root, top, "nodes");
    if (a == nullptr) return;
    const At list = top.member("nodes");
    // Sized before the loop because children may name nodes that come later; the check against
    // nodes.size() then already has the full count.
    mDoc.nodes.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At at = list.element(i);
        Node& n = mDoc.nodes[i];
        // The identity transform, with the rotation as x, y, z, w. Parts the node leaves out keep
        // these values.
        float t[3] = {0.0f, 0.0f, 0.0f}, r[4] = {0.0f, 0.0f, 0.0f, 1.0f}, s[3] = {1.0f, 1.0f, 1.0f};
        // Meshes, skins, lights and accessors must have been read by now, as their counts are the
        // limits. `matrix` goes straight into the record, and its presence flag decides in
        // localTransform whether translation, rotation and scale are used.
        if (!getName(o, at, n.name) || !getIndexList(o, at, "children", mDoc.nodes.size(), kNodes, n.children) ||
            !getIndex(o, at, "mesh", mDoc.meshes.size(), kMeshes, n.mesh, false) ||
            !getIndex(o, at, "skin", mDoc.skins.size(), kSkins, n.skin, false) ||
            !getFloats(o, at, "matrix", n.matrix.m, 16, &n.hasMatrix) || !getFloats(o, at, "translation", t, 3) ||
            !getFloats(o, at, "rotation", r, 4) || !getFloats(o, at, "scale", s, 3))
            return;
        n.translation = {t[0], t[1], t[2]};
        n.rotation = {r[0], r[1], r[2], r[3]};
        n.scale = {s[0], s[1], s[2]};
        if (!readFloatList(o, at, "weights", n.weights)) return;
        const At extAt = at.member("extensions");
        if (const json* e = extension(o, at, "KHR_lights_punctual")) {
            if (!getIndex(*e, extAt.member("KHR_lights_punctual"), "light", mDoc.lights.size(), kLights, n.light,
                          true))
                return;
        }
        if (const json* e = extension(o, at, "EXT_mesh_gpu_instancing")) {
            // Set for the extension itself, even if it has no attributes or none of the three read
            // below.
            n.instanced = true;
            const At eAt = extAt.member("EXT_mesh_gpu_instancing");
            if (const json* attrs = objectMember(*e, eAt, "attributes", false)) {
                const At aAt = eAt.member("attributes");
                const size_t accessors = mDoc.accessors.size();
                if (!getIndex(*attrs, aAt, "TRANSLATION", accessors, kAccessors, n.instanceTranslation, false) ||
                    !getIndex(*attrs, aAt, "ROTATION", accessors, kAccessors, n.instanceRotation, false) ||
                    !getIndex(*attrs, aAt, "SCALE", accessors, kAccessors, n.instanceScale, false))
                    return;
            }
        }
        // Catches an extension or attribute object of the wrong type, which gave null above
        // without returning.
        if (!ok()) return;
    }
}

// Unlike getFloats this takes a list of any length, as the number of morph weights depends on the
// mesh. Neither the mesh reader nor the node reader compares that length with the number of
// targets.
bool JsonReader::readFloatList(const json& obj, const At& at, const char* key, std::vector<float>& out) {
    const json* v = member(obj, key);
    if (v == nullptr) return true;
    const At here = at.member(key);
    if (!v->is_array()) return expected(here, "an array of numbers", *v);
    out.reserve(v->size());
    for (size_t k = 0; k < v->size(); ++k) {
        if (!(*v)[k].is_number()) return expected(here.element(k), "a number", (*v)[k]);
        out.push_back(static_cast<float>((*v)[k].get<double>()));
    }
    return true;
}

// Morph targets: each an object of attribute names and accessors; the importer reads the
// displacements of POSITION, NORMAL and TANGENT (others, such as TEXCOORD_0, are ignored).
bool JsonReader::readTargets(const json& po, const At& pAt, Primitive& prim) {
    const json* targets = member(po, "targets");
    if (targets == nullptr) return true;
    const At tAt = pAt.member("targets");
    if (!targets->is_array()) return expected(tAt, "an array", *targets);
    // One record per target in file order, even when a target is empty, so that the position in
    // the list still matches the position of its weight.
    prim.targets.resize(targets->size());
    for (size_t t = 0; t < targets->size(); ++t) {
        const json& to = (*targets)[t];
        const At at = tAt.element(t);
        if (!to.is_object()) return expected(at, "an object", to);
        for (auto it = to.begin(); it != to.end(); ++it) {
            int accessor = -1;
            // The index is checked before the name is looked at, so an ignored attribute with a
            // bad accessor fails as well.
            if (!toIndex(it.value(), at.member(it.key()), mDoc.accessors.size(), kAccessors, accessor)) return false;
            const Attribute a = parseSemantic(it.key());
            if (a.semantic == Semantic::Position) prim.targets[t].position = accessor;
            if (a.semantic == Semantic::Normal) prim.targets[t].normal = accessor;
            if (a.semantic == Semantic::Tangent) prim.targets[t].tangent = accessor;
        }
    }
    return true;
}

// KHR_draco_mesh_compression: the view and the Draco id of each attribute it holds.
bool JsonReader::readDraco(const json& po, const At& pAt, Primitive& prim) {
    const json* e = extension(po, pAt, "KHR_draco_mesh_compression");
    // No extension gives true and a malformed one false.
    if (e == nullptr) return ok();
    const At extAt = pAt.member("extensions");
    const At at = extAt.member("KHR_draco_mesh_compression");
    if (!getIndex(*e, at, "bufferView", mDoc.bufferViews.size(), kBufferViews, prim.draco.bufferView, true))
        return false;
    const json* attrs = objectMember(*e, at, "attributes", true);
    if (attrs == nullptr) return false;
    const At aAt = at.member("attributes");
    for (auto it = attrs->begin(); it != attrs->end(); ++it) {
        size_t id = 0;
        // These are ids inside the Draco data and not accessor indices, so there is no list to
        // check them against; only the fit into int is tested.
        if (!toSize(it.value(), aAt.member(it.key()), id)) return false;
        if (id > static_cast<size_t>(std::numeric_limits<int>::max()))
            return expected(aAt.member(it.key()), "a Draco attribute id below 2^31", it.value());
        prim.draco.attributes.emplace_back(parseSemantic(it.key()), static_cast<int>(id));
    }
    return true;
}

// KHR_materials_variants' names of the file's variants (read before the meshes, whose
// mappings refer to them).
void JsonReader::readVariants(const json& root, const At& top) {
    // A file-level extension, so it is looked up on the root object.
    const json* e = extension(root, top, "KHR_materials_variants");
    if (e == nullptr) return;
    const At extAt = top.member("extensions");
    const At at = extAt.member("KHR_materials_variants");
    const json* a = member(*e, "variants");
    const At list = at.member("variants");
    if (a == nullptr) { fail(list, "missing"); return; }
    if (!a->is_array()) { expected(list, "an array", *a); return; }
    mDoc.variants.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At vAt = list.element(i);
        if (!o.is_object()) { expected(vAt, "an object", o); return; }
        std::optional<std::string> name;
        if (!getName(o, vAt, name)) return;
        // An unnamed variant gets its zero-based index, as in "Variant 2" for the third. The entry
        // must exist even without a name because primitives refer to variants by position.
        mDoc.variants[i] = name ? *name : "Variant " + std::to_string(i);
    }
}

// KHR_materials_variants on a primitive: the material each variant gives it.
bool JsonReader::readVariantMappings(const json& po, const At& pAt, Primitive& prim) {
    const json* e = extension(po, pAt, "KHR_materials_variants");
    if (e == nullptr) return ok();
    const At extAt = pAt.member("extensions");
    const At at = extAt.member("KHR_materials_variants");
    const json* mappings = member(*e, "mappings");
    const At list = at.member("mappings");
    if (mappings == nullptr) return fail(list, "missing");
    if (!mappings->is_array()) return expected(list, "an array", *mappings);
    // When mappings overlap the later one wins. Material 3 for variants 0 and 2 followed by
    // material 5 for variant 2 gives (0, 3) and (2, 5).
    std::map<int, int> byVariant;  // variant -> material
    for (size_t k = 0; k < mappings->size(); ++k) {
        const json& m = (*mappings)[k];
        const At mAt = list.element(k);
        if (!m.is_object()) return expected(mAt, "an object", m);
        int material = -1;
        std::vector<int> variants;
        if (!getIndex(m, mAt, "material", mDoc.materials.size(), kMaterials, material, true) ||
            !getIndexList(m, mAt, "variants", mDoc.variants.size(), kVariants, variants))
            return false;
        // getIndexList accepts a missing list, but here `variants` is required, so its absence is
        // tested separately. An empty list is allowed and adds nothing.
        if (member(m, "variants") == nullptr) return fail(mAt.member("variants"), "missing");
        for (int v : variants) byVariant[v] = material;
    }
    // The map hands over its pairs sorted by variant and without duplicates, and a user of the
    // list may rely on both.
    prim.variantMaterials.assign(byVariant.begin(), byVariant.end());
    return true;
}

// KHR_lights_punctual's lights (read before the nodes, which refer to them).
void JsonReader::readLights(const json& root, const At& top) {
    const json* e = extension(root, top, "KHR_lights_punctual");
    if (e == nullptr) return;
    const At extAt = top.member("extensions");
    const At at = extAt.member("KHR_lights_punctual");
    const json* a = member(*e, "lights");
    // The extension without a `lights` member counts as having no lights. A node that then names a
    // light fails in readNodes, as the limit is 0.
    if (a == nullptr) return;
    const At list = at.member("lights");
    if (!a->is_array()) { expected(list, "an array", *a); return; }
    mDoc.lights.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At lAt = list.element(i);
        if (!o.is_object()) { expected(lAt, "an object", o); return; }
        PunctualLight& l = mDoc.lights[i];
        std::optional<std::string> type;
        if (!getName(o, lAt, l.name) || !getString(o, lAt, "type", type) || !getFloats(o, lAt, "color", l.color, 3) ||
            !getFloat(o, lAt, "intensity", l.intensity) || !getFloat(o, lAt, "range", l.range))
            return;
        // `type` has no default. Without this test a light that lacks one would keep whatever type
        // the record starts with.
        if (!type) { fail(lAt.member("type"), "missing"); return; }
        if (*type == "directional") l.type = LightType::Directional;
        else if (*type == "point") l.type = LightType::Point;
        else if (*type == "spot") l.type = LightType::Spot;
        else {
            fail(lAt.member("type"), "\"" + cleanName(type->substr(0, 32)) + "\" is not a light type (directional, point or spot)");
            return;
        }
        // Read for any light type if present; angles that are left out keep the record's defaults.
        if (const json* spot = objectMember(o, lAt, "spot", false)) {
            const At sAt = lAt.member("spot");
            if (!getFloat(*spot, sAt, "innerConeAngle", l.innerConeAngle) ||
                !getFloat(*spot, sAt, "outerConeAngle", l.outerConeAngle))
                return;
        }
    }
}

void JsonReader::readSkins(const json& root, const At& top) {
    // Skins come before nodes (nodes refer to them), and their joints refer to nodes, so the
    // node count is taken from the raw array.
    const json* a = rootArray(root, top, "skins");
    if (a == nullptr) return;
    const At list = top.member("skins");
    const json* nodes = member(root, "nodes");
    // A `nodes` member that is missing or no array counts as 0 here, so a joint that names a node
    // is refused.
    const size_t nodeCount = nodes != nullptr && nodes->is_array() ? nodes->size() : 0;
    mDoc.skins.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At at = list.element(i);
        Skin& s = mDoc.skins[i];
        if (!getName(o, at, s.name) || !getIndexList(o, at, "joints", nodeCount, kNodes, s.joints) ||
            !getIndex(o, at, "inverseBindMatrices", mDoc.accessors.size(), kAccessors, s.inverseBindMatrices, false))
            return;
        // Checked against the same raw count as the joints. A failure is seen by the loop
        // condition.
        getIndex(o, at, "skeleton", nodeCount, kNodes, s.skeleton, false);
    }
}

void JsonReader::readAnimations(const json& root, const At& top) {
    const json* a = rootArray(root, top, "animations");
    if (a == nullptr) return;
    const At list = top.member("animations");
    mDoc.animations.resize(a->size());
    for (size_t i = 0; i < a->size() && ok(); ++i) {
        const json& o = (*a)[i];
        const At at = list.element(i);
        Animation& anim = mDoc.animations[i];
        if (!getName(o, at, anim.name)) return;
        // Samplers are read before channels wherever they stand in the file, because a channel's
        // sampler index is checked against anim.samplers.size().
        if (const json* samplers = member(o, "samplers")) {
            const At sList = at.member("samplers");
            if (!samplers->is_array()) { expected(sList, "an array", *samplers); return; }
            anim.samplers.resize(samplers->size());
            for (size_t k = 0; k < samplers->size() && ok(); ++k) {
                const json& so = (*samplers)[k];
                const At sAt = sList.element(k);
                if (!so.is_object()) { expected(sAt, "an object", so); return; }
                AnimationSampler& s = anim.samplers[k];
                std::optional<std::string> interp;
                if (!getIndex(so, sAt, "input", mDoc.accessors.size(), kAccessors, s.input, true) ||
                    !getIndex(so, sAt, "output", mDoc.accessors.size(), kAccessors, s.output, true) ||
                    !getString(so, sAt, "interpolation", interp))
                    return;
                // Other words, "LINEAR" among them, keep the record's default interpolation.
                if (interp && *interp == "STEP") s.interpolation = Interpolation::Step;
                if (interp && *interp == "CUBICSPLINE") s.interpolation = Interpolation::CubicSpline;
            }
        }
        if (const json* channels = member(o, "channels")) {
            const At cList = at.member("channels");
            if (!channels->is_array()) { expected(cList, "an array", *channels); return; }
            anim.channels.resize(channels->size());
            for (size_t k = 0; k < channels->size() && ok(); ++k) {
                const json& co = (*channels)[k];
                const At cAt = cList.element(k);
                if (!co.is_object()) { expected(cAt, "an object", co); return; }
                AnimationChannel& c = anim.channels[k];
                // The limit is this animation's own sampler count, not a list of the whole file.
                if (!getIndex(co, cAt, "sampler", anim.samplers.size(), kAnimationSamplers, c.sampler, true)) return;
                const json* target = objectMember(co, cAt, "target", true);
                if (target == nullptr) return;
                const At tAt = cAt.member("target");
                std::optional<std::string> path;
                // A channel may leave out its node; the index then stays at the record's default
                // and is not an error.
                if (!getIndex(*target, tAt, "node", mDoc.nodes.size(), kNodes, c.node, false) ||
                    !getString(*target, tAt, "path", path))
                    return;
                // An absent or unknown path leaves c.path at its default and does not fail, so
                // files that animate other properties can still be read.
                if (path && *path == "translation") c.path = TargetPath::Translation;
                if (path && *path == "rotation") c.path = TargetPath::Rotation;
                if (path && *path == "scale") c.path = TargetPath::Scale;
                if (path && *path == "weights") c.path = TargetPath::Weights;
            }
        }
    }
}

void JsonReader::readScenes(const json& root, const At& top) {
    if (const json* a = rootArray(root, top, "scenes")) {
        const At list = top.member("scenes");
        mDoc.scenes.resize(a->size());
        for (size_t i = 0; i < a->size() && ok(); ++i) {
            const At at = list.element(i);
            if (!getName((*a)[i], at, mDoc.scenes[i].name)) return;
            // Root lists are checked for range here and for repeats in linkParents, which runs
            // after this.
            getIndexList((*a)[i], at, "nodes", mDoc.nodes.size(), kNodes, mDoc.scenes[i].nodes);
        }
    }
    // The default scene is optional. Its index is checked last, when the number of scenes is
    // known; in a file without scenes any index fails.
    if (ok()) getIndex(root, top, "scene", mDoc.scenes.size(), kScenes, mDoc.scene, false);
}

// Builds the parent table from the children lists. A node listed as a child twice (two
// parents, or twice by one parent), a parent cycle, or a scene root that has a parent is
// invalid: the tree walks must meet every node at most once and must end.
void JsonReader::linkParents(const At& top) {
    std::vector<Node>& nodes = mDoc.nodes;
    const At list = top.member("nodes");
    for (size_t i = 0; i < nodes.size(); ++i)
        for (int c : nodes[i].children) {
            const size_t child = static_cast<size_t>(c);
            const At at = list.element(i);
            if (child == i) { fail(at, "a node is its own ancestor"); return; }
            // A parent of -1 means none has been assigned yet, so a second claim on the child
            // shows up here. Comparing the earlier parent with i separates "listed twice" from
            // "two parents".
            const int parent = nodes[child].parent;
            if (parent == static_cast<int>(i)) {
                fail(at.member("children"), "lists node " + std::to_string(c) + " twice");
                return;
            }
            if (parent != -1) {
                fail(list.element(child), "a child of both nodes[" + std::to_string(parent) + "] and nodes[" +
                                              std::to_string(i) + "]");
                return;
            }
            // Reached once per child at most, since a child that already has a parent has returned
            // above. The chain walk below depends on that.
            nodes[child].parent = static_cast<int>(i);
        }
    // Each node has at most one parent now, so a cycle is a closed parent chain. Walk each
    // chain once, marking nodes in progress (1) and finished (2).
    std::vector<uint8_t> state(nodes.size(), 0);
    std::vector<size_t> path;
    for (size_t i = 0; i < nodes.size(); ++i) {
        path.clear();
        size_t n = i;
        // Follows parents upward until it meets a finished node or a root. Finished nodes stop the
        // walk, so the whole pass stays linear in the number of nodes, even for one long chain.
        while (state[n] != 2) {
            // Meeting a node of the current walk closes a loop. If 0 and 1 are each other's
            // parent, the walk marks 0, then 1, and comes back to 0 while its state is still 1.
            if (state[n] == 1) { fail(list.element(n), "a node is its own ancestor"); return; }  // a cycle
            state[n] = 1;
            path.push_back(n);
            if (nodes[n].parent < 0) break;
            n = static_cast<size_t>(nodes[n].parent);
        }
        // The chain ended without a loop, so its nodes are finished and later walks can stop at
        // them.
        for (size_t p : path) state[p] = 2;
    }
    const At scenes = top.member("scenes");
    for (size_t k = 0; k < mDoc.scenes.size(); ++k) {
        const SceneRecord& s = mDoc.scenes[k];
        const At at = scenes.element(k);
        const At rootsAt = at.member("nodes");
        // Fresh for each scene: two scenes may share a root, but one scene may not list it twice.
        std::vector<uint8_t> seen(nodes.size(), 0);
        for (size_t j = 0; j < s.nodes.size(); ++j) {
            const size_t r = static_cast<size_t>(s.nodes[j]);
            // A root that is another node's child is drawn once, as a root (the importer says so).
            if (nodes[r].parent != -1) mDoc.childRoots.emplace_back(static_cast<int>(k), static_cast<int>(r));
            // Only a repeat fails. A root that also has a parent was just recorded in childRoots
            // as (scene, node) and reading goes on.
            if (seen[r]) { fail(rootsAt, "lists node " + std::to_string(r) + " twice"); return; }
            seen[r] = 1;
        }
    }
}

Result JsonReader::read(const json& root) {
    // The root link has no parent and gives an empty place, so a failure reported on it shows its
    // message without a prefix.
    const At top;
    if (!root.is_object()) {
        expected(top, "a JSON object at the top", root);
        return mResult;
    }
    if (const json* asset = objectMember(root, top, "asset", false)) {
        const At at = top.member("asset");
        // A file without an `asset` object or without a version is still read.
        if (const json* version = member(*asset, "version")) {
            const At vAt = at.member("version");
            if (!version->is_string()) {
                expected(vAt, "a string", *version);
                return mResult;
            }
            const std::string& v = version->get_ref<const std::string&>();
            if (v.empty() || !(v[0] >= '2' && v[0] <= '9')) {
                // Only the first character is judged: "1.0" is legacy, "2.0" goes on and "x" is an
                // error. The legacy code is returned directly and not stored in mResult, which is
                // fine because parseJson uses the returned value.
                if (!v.empty() && v[0] >= '0' && v[0] <= '1') return Result::LegacyGltf;
                fail(vAt, "\"" + cleanName(v.substr(0, 32)) + "\" is not a glTF version");
                return mResult;
            }
        }
        std::optional<std::string> minVersion;
        if (!getString(*asset, at, "minVersion", minVersion)) return mResult;
        if (minVersion) mDoc.minVersion = cleanName(*minVersion);
    }
    // A malformed `asset` gives null above like an absent one, so the failure has to be caught
    // here.
    if (!ok()) return mResult;
    if (const json* req = member(root, "extensionsRequired")) {
        if (!req->is_array()) {
            expected(top.member("extensionsRequired"), "an array", *req);
            return mResult;
        }
        // Entries that are not strings are passed over; the array itself must be an array or the
        // read fails.
        for (const json& e : *req)
            if (e.is_string()) mDoc.extensionsRequired.push_back(cleanName(e.get<std::string>()));
    }
    // More lenient than the required list: an `extensionsUsed` of the wrong type is ignored.
    if (const json* used = member(root, "extensionsUsed"); used != nullptr && used->is_array())
        for (const json& e : *used)
            if (e.is_string()) mDoc.extensionsUsed.push_back(cleanName(e.get<std::string>()));
    // The order below matters, because an index is checked against the size its target list has at
    // that moment. Moving meshes ahead of materials, for example, would make each material index
    // fail against an empty list. Skins get around this by counting the raw node array.
    readBuffers(root, top);
    if (ok()) readBufferViews(root, top);
    if (ok()) readAccessors(root, top);
    if (ok()) readImagesAndTextures(root, top);
    if (ok()) readMaterials(root, top);
    if (ok()) readVariants(root, top);
    if (ok()) readMeshes(root, top);
    if (ok()) readSkins(root, top);
    if (ok()) readLights(root, top);
    if (ok()) readNodes(root, top);
    if (ok()) readAnimations(root, top);
    if (ok()) readScenes(root, top);
    // Runs after nodes and scenes, as it needs both. The indices it follows have already been
    // range-checked, so it can use them directly.
    if (ok()) linkParents(top);
    if (ok()) findExtensions(root);
    return mResult;
}

// Every extension object of the document, counted by name and the kind of object it sits on
// (Document::extensionPlaces). The walk keeps its own stack and leaves out what lies deeper
// than any glTF object (kMaxDepth) and everything under "extras", which is the author's own.
void JsonReader::findExtensions(const json& root) {
    // The root has depth 0 and objects down to depth 15 are examined. Those at depth 15 have their
    // extensions counted, but their members are not followed.
    constexpr int kMaxDepth = 16;
    struct Visit {
        const json* object;
        // A texture in a material gives "materials.pbrMetallicRoughness.baseColorTexture", the
        // same for each material, so equal places add up under one key.
        std::string kind;  // the path of member names to it, indices left out
        int depth;
    };
    std::vector<Visit> stack{{&root, std::string(), 0}};
    while (!stack.empty()) {
        // Moved out before pop_back destroys the entry. The object pointers remain valid
        // throughout since the tree is not modified.
        const Visit v = std::move(stack.back());
        stack.pop_back();
        // A malformed `extensions` on an object the readers don't look at is passed over here and
        // not reported.
        if (const json* ext = member(*v.object, "extensions"); ext != nullptr && ext->is_object())
            for (auto it = ext->begin(); it != ext->end(); ++it)
                ++mDoc.extensionPlaces[{cleanName(it.key().substr(0, 64)), v.kind}];
        if (v.depth + 1 >= kMaxDepth) continue;
        // `extensions` is walked like any other member, so extensions nested inside extensions are
        // found as well, for instance a texture transform on a clearcoat texture.
        for (auto it = v.object->begin(); it != v.object->end(); ++it) {
            if (it.key() == "extras") continue;
            const json& value = it.value();
            if (!value.is_object() && !value.is_array()) continue;
            const std::string name = cleanName(it.key().substr(0, 64));
            const std::string kind = v.kind.empty() ? name : v.kind + "." + name;
            if (value.is_object()) {
                stack.push_back({&value, kind, v.depth + 1});
                continue;
            }
            // Array elements share the array's kind, without an index. Arrays directly inside
            // arrays are not entered.
            for (const json& element : value)
                if (element.is_object()) stack.push_back({&element, kind, v.depth + 1});
        }
    }
}

// Records the parser's own account of a syntax error; builds nothing.
struct SyntaxErrorFinder {
    // The parser's own position, counted from 1 within the text it was given; syntaxError turns it
    // into an offset in the file.
    size_t position = 0;
    std::string what;

    // The handlers return true so that the parser carries on; their values are dropped, since the
    // finder is only after the error.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const json::string_t&) { return true; }
    bool string(json::string_t&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(size_t) { return true; }
    bool key(json::string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(size_t pos, const std::string&, const nlohmann::detail::exception& e) {
        position = pos;
        // The text is copied because the exception object belongs to the parser and is gone after
        // the call.
        what = e.what();
        return false;  // stop here; nothing throws
    }
};

// "invalid JSON at byte N: <the parser's reason>", N counted from the start of the file.
std::string syntaxError(const uint8_t* text, size_t size, size_t fileOffset) {
    SyntaxErrorFinder finder;
    // A strict pass, so trailing text after the document is an error too, and comments are not
    // accepted. These settings must agree with json::parse in parseJson, or the second pass might
    // find no error to report.
    json::sax_parse(text, text + size, &finder, nlohmann::detail::input_format_t::json, true, false);
    std::string reason = finder.what;
    // "[json.exception.parse_error.101] parse error at line 1, column 10: syntax error ...":
    // the reason is what follows the position, which the byte offset replaces.
    if (const size_t at = reason.find("parse error at line"); at != std::string::npos) {
        // Searched from the position text onward, so an earlier colon does not cut the message in
        // the wrong place. If the wording does not match, the parser's text is kept whole.
        const size_t colon = reason.find(": ", at);
        if (colon != std::string::npos) reason = reason.substr(colon + 2);
    }
    if (reason.size() > 200) reason = reason.substr(0, 200) + "...";
    // Turns the 1-based position into a 0-based one and adds where the text starts in the file.
    // Position 10 in a GLB's JSON chunk, which starts at byte 20, gives byte 29.
    const size_t byte = fileOffset + (finder.position > 0 ? finder.position - 1 : 0);
    std::string message = "invalid JSON at byte " + std::to_string(byte);
    if (!reason.empty()) message += ": " + cleanName(reason);
    return message;
}

Result parseJson(const uint8_t* text, size_t size, Document& doc, std::string* why, size_t fileOffset) {
    // Exceptions are switched off, so bad text gives a discarded value. That value carries no
    // reason, hence the second parse in syntaxError, which is paid for only when the first one
    // fails.
    json root = json::parse(text, text + size, nullptr, false);
    if (root.is_discarded()) {
        if (why != nullptr) *why = syntaxError(text, size, fileOffset);
        return Result::InvalidJson;
    }
    JsonReader reader(doc);
    const Result r = reader.read(root);
    // Legacy files fail without a message, and the test keeps an empty string from replacing what
    // the caller has in *why.
    if (r != Result::Success && why != nullptr && !reader.message().empty()) *why = reader.message();
    return r;
}

// --- GLB container --------------------------------------------------------------------------

// A chunk type as a message shows it: JSON or BIN by name, other printable text quoted,
// anything else as a number.
std::string chunkTypeName(uint32_t type) {
    if (type == kGlbJsonChunk) return "JSON";
    if (type == kGlbBinChunk) return "BIN";
    std::string text;
    // Takes the low byte first, matching readU32, so the letters come out in the order they have
    // in the file.
    for (int k = 0; k < 4; ++k) text += static_cast<char>((type >> (8 * k)) & 0xFF);
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return '"' + text + '"';
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", type);
    return hex;
}

// The container: a 12-byte header (magic, version, length of the whole file), then chunks of
// an 8-byte header (length, type) and their data: JSON first, then at most one BIN. Each
// refusal says which field or chunk is wrong, what it should be and what it is.
Result parseGlb(const uint8_t* bytes, size_t size, Document& doc, std::string* why) {
    // Writes the reason if the caller wants one and passes the code through, so each check can
    // refuse in a single return.
    auto refuse = [why](Result r, const std::string& what) {
        if (why != nullptr) *why = what;
        return r;
    };
    auto count = [](size_t n) { return std::to_string(n); };
    // Must come first: the fields below are read at fixed offsets up to byte 12.
    if (size < 12) return refuse(Result::DataTooShort, "the GLB header needs 12 bytes, the file has " + count(size));
    const uint32_t version = readU32(bytes + 4);
    if (version == 1) return Result::LegacyGltf;
    if (version != 2) return refuse(Result::UnknownFormat, "GLB version " + count(version) + ", only 2 is read");
    // From here on the bounds come from the header's length and not from the file size. Once it is
    // known to be no larger than the file, bytes after it are simply ignored.
    const size_t length = readU32(bytes + 8);
    if (length > size)
        return refuse(Result::DataTooShort,
                      "the GLB header says " + count(length) + " bytes, the file has " + count(size));
    // 12 bytes of file header and 8 of chunk header. This also makes `length - 20` below safe from
    // wrapping around.
    if (length < 20)
        return refuse(Result::DataTooShort, "the GLB header says " + count(length) +
                                                " bytes, fewer than the 20 of the header and the JSON chunk's header");
    const size_t jsonLength = readU32(bytes + 12);
    const uint32_t jsonType = readU32(bytes + 16);
    if (jsonType != kGlbJsonChunk)
        return refuse(Result::UnknownFormat, "chunk 0 must be JSON, found " + chunkTypeName(jsonType));
    // Written as a subtraction on the side known to be large enough, so a huge chunk length cannot
    // overflow a sum.
    if (jsonLength > length - 20)
        return refuse(Result::DataTooShort, "chunk 0 (JSON) says " + count(jsonLength) + " bytes, only " +
                                                count(length - 20) + " follow its header");
    // The JSON reader's own words, where it stopped counted from the file's start, after
    // which chunk they are about.
    if (jsonLength == 0) return refuse(Result::InvalidJson, "chunk 0 (JSON) is empty: " + syntaxError(bytes + 20, 0, 20));
    size_t offset = 20 + jsonLength;
    // Fewer than 8 bytes left cannot hold a chunk header and are ignored. At most one more chunk
    // is read; whatever follows it is not looked at.
    if (length - offset >= 8) {
        const size_t binLength = readU32(bytes + offset);
        const uint32_t binType = readU32(bytes + offset + 4);
        if (binType != kGlbBinChunk)
            return refuse(Result::UnknownFormat, "chunk 1 must be BIN, found " + chunkTypeName(binType));
        offset += 8;
        if (binLength > length - offset)
            return refuse(Result::DataTooShort, "chunk 1 (BIN) says " + count(binLength) + " bytes, only " +
                                                    count(length - offset) + " follow its header");
        // Kept apart from the bytes because a BIN chunk may be empty, and loadBuffers must tell an
        // empty chunk from none.
        doc.hasBinChunk = true;
        doc.binChunk.assign(bytes + offset, bytes + offset + binLength);
    }
    doc.glb = true;
    // The offset 20 is where the JSON text starts in the file, so error positions count from the
    // file's start.
    const Result r = parseJson(bytes + 20, jsonLength, doc, why, 20);
    if (r == Result::InvalidJson && why != nullptr) *why = "chunk 0 (JSON): " + *why;
    return r;
}

// --- URIs and base64 ------------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int base64Value(char c) {
    // The digits follow the standard alphabet: A-Z are 0 to 25, a-z 26 to 51, 0-9 52 to 61. The
    // padding sign '=' gives -1, and so do spaces and line breaks.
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
        // The unlisted codes that reach this are the 32-bit integer and the float; readAccessors
        // has refused the rest.
        default: return 4;
    }
}

// Element layout: matrix columns start on 4-byte boundaries, so MAT2 of bytes and MAT3 of
// bytes or shorts carry padding after each column.
struct Layout {
    int rows = 1;
    int columns = 1;
    size_t componentBytes = 4;
    // Bytes from the start of one column to the next, padding included. Values within a column are
    // componentBytes apart.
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
        // Scalars and vectors are a single column, so their component count is the number of rows.
        default: l.rows = numComponents(acc.type); break;
    }
    l.columnStride = static_cast<size_t>(l.rows) * l.componentBytes;
    // Rounds up to a multiple of 4. MAT3 of bytes goes from 3 to 4 per column and 12 per element;
    // MAT3 of shorts from 6 to 8 and 24. Vectors are not padded here.
    if (l.columns > 1) l.columnStride = (l.columnStride + 3) & ~static_cast<size_t>(3);
    l.elementSize = l.columnStride * static_cast<size_t>(l.columns);
    return l;
}

// True when `count` elements of `elementSize` bytes, `stride` apart from `offset`, fit in
// `size` bytes; no step can overflow.
bool rangeFits(size_t offset, size_t count, size_t stride, size_t elementSize, size_t size) {
    // The last element needs only its own size and not a full stride. Offset 4, three elements of
    // 12 bytes, stride 16, size 48: room is 44, (44 - 12) / 16 = 2 and count - 1 = 2, so it just
    // fits. Dividing replaces the product that could overflow.
    if (count == 0) return offset <= size;
    if (offset > size) return false;
    const size_t room = size - offset;
    if (elementSize > room) return false;
    if (stride == 0) return true;
    return (count - 1) <= (room - elementSize) / stride;
}

// Turns one stored component into a float. Normalized integers are divided by the largest value of
// their type, so an unsigned byte of 255 gives 1.0; plain ones are converted as they are.
float componentFloat(const uint8_t* p, int type, bool normalized) {
    switch (type) {
        case kByte: {
            const int8_t v = static_cast<int8_t>(p[0]);
            return normalized ? static_cast<float>(v) / 127.0f : static_cast<float>(v);
        }
        case kUnsignedByte: return normalized ? static_cast<float>(p[0]) / 255.0f : static_cast<float>(p[0]);
        case kShort: {
            int16_t v;
            // Copied with memcpy because the offset and stride come from the file and `p` may not
            // be aligned for the type.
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
        // Widened with its sign first, so a byte of -1 becomes 0xFFFFFFFF and not 255. A range
        // check on the result then rejects it.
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
    // Counts the bytes actually held, so before loadBuffers has run the total is 0.
    size_t total = 0;
    for (const Buffer& b : doc.buffers) total += b.data.size();
    return total;
}

// Shared by readFloats and readUints: decodes every element with `convert` (pointer to one
// component -> T) into out, count * components values, then applies the sparse part.
template <class T, class Convert>
[[nodiscard]] bool readAccessor(const Document& doc, int index, std::vector<T>& out, int& components, Convert convert) {
    // Both outputs are reset first, and `components` is set again only at the very end, so it
    // stays 0 when the read fails.
    out.clear();
    components = 0;
    if (index < 0 || static_cast<size_t>(index) >= doc.accessors.size()) return false;
    const Accessor& acc = doc.accessors[static_cast<size_t>(index)];
    const Layout layout = layoutOf(acc);
    const int n = numComponents(acc.type);
    const size_t count = acc.count;

    const uint8_t* base = nullptr;
    // Elements are packed tightly unless the view gives a stride of its own.
    size_t stride = layout.elementSize;
    if (acc.bufferView >= 0) {
        size_t viewSize = 0;
        const uint8_t* view = bufferViewData(doc, acc.bufferView, &viewSize);
        // A missing range, such as a view on a buffer that was left out, fails just the accessors
        // that use it.
        if (view == nullptr) return false;
        const size_t viewStride = doc.bufferViews[static_cast<size_t>(acc.bufferView)].byteStride;
        if (viewStride != 0) stride = viewStride;
        if (!rangeFits(acc.byteOffset, count, stride, layout.elementSize, viewSize)) return false;
        base = view + acc.byteOffset;
    } else {
        // No data of its own: zeros. Refuse sizes that no buffer of the file could back, so a
        // made-up count cannot claim unbounded memory.
        const size_t limit = totalBufferBytes(doc) + (size_t{1} << 20);
        // The limit is the loaded bytes plus 1 MiB. In a file without buffer data a VEC3 of floats
        // (12 bytes) may claim up to 1048576 / 12 = 87381 elements.
        if (count > limit / layout.elementSize) return false;
    }
    if (count > std::numeric_limits<size_t>::max() / static_cast<size_t>(n)) return false;

    try {
        // Filled with zeros, which is already the right answer for an accessor without a view; the
        // sparse part then overwrites single elements.
        out.assign(count * static_cast<size_t>(n), T{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Walks columns and then rows, skipping the padding between columns, so the output is tight
    // and column by column. A vector is the case of a single column.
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
        // The sparse arrays are checked in full before the first write. Both are taken as tightly
        // packed, so a stride on their views is not used.
        if (indices == nullptr || values == nullptr ||
            !rangeFits(acc.sparseIndicesOffset, acc.sparseCount, indexBytes, indexBytes, indicesSize) ||
            !rangeFits(acc.sparseValuesOffset, acc.sparseCount, layout.elementSize, layout.elementSize, valuesSize)) {
            out.clear();
            return false;
        }
        for (size_t k = 0; k < acc.sparseCount; ++k) {
            const uint32_t target = componentUint(indices + acc.sparseIndicesOffset + indexBytes * k, acc.sparseIndicesType);
            // Each target must lie within the accessor, or the write below would go past the end
            // of `out`. If an index appears twice, the later value stays.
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

Result parseBytes(const uint8_t* bytes, size_t size, Document& doc, std::string* why) {
    // Starts from a fresh document, so nothing from an earlier parse into the same object remains.
    doc = Document{};
    if (size == 0) {
        if (why != nullptr) *why = "the file is empty";
        return Result::DataTooShort;
    }
    // The content decides and not the file name: without the magic the bytes are read as JSON.
    if (size >= 4 && readU32(bytes) == kGlbMagic) return parseGlb(bytes, size, doc, why);
    return parseJson(bytes, size, doc, why, 0);
}

}  // namespace

// --- Public entry points ------------------------------------------------------------------

std::string cleanName(const std::string& raw) {
    std::string out = raw;
    for (char& c : out) {
        // Compared as unsigned, because a plain char may be negative and UTF-8 bytes from 0x80 up
        // would then count as control characters. Those bytes are kept, and the length does not
        // change.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

const char* resultName(int code) {
    // Indexed by the numeric value of Result, so the entries must stay in that enum's order, and
    // the bound below must follow when one is added.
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

Result parseMemory(const uint8_t* bytes, size_t size, Document& doc, std::string* why) {
    try {
        const Result r = parseBytes(bytes, size, doc, why);
        // Callers get either a complete document or an empty one, not the part that was read
        // before the failure.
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
        // The size limit applies to the main file and to buffer files alike, since both are read
        // through here.
        read = readFile(path, kMaxFileBytes, &error);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    if (read) {
        bytes = std::move(*read);
        return Result::Success;
    }
    // Matches readFile's message word for word. If that wording changes, a missing file would be
    // reported as an I/O error instead.
    if (error == "cannot open the file") return Result::FileNotFound;
    if (why != nullptr) *why = error;
    return Result::IoError;
}

}  // namespace

Result parseFile(const std::string& path, Document& doc, std::string* why) {
    std::vector<uint8_t> bytes;
    const Result read = readWholeFile(path, bytes, why);
    if (read != Result::Success) return read;
    Result parsed = parseMemory(bytes.data(), bytes.size(), doc, why);
    // A .glb whose first bytes are not the magic was read as JSON; say what is wrong with it
    // as a GLB instead of where the JSON broke. (One with the magic broke in its JSON chunk,
    // which the container's reader said.)
    if (parsed == Result::InvalidJson && extension(path) == "glb" && bytes.size() >= 4 &&
        readU32(bytes.data()) != kGlbMagic) {
        // Replaces both the code and the message that parseJson left behind.
        parsed = Result::UnknownFormat;
        if (why != nullptr)
            *why = "a GLB file starts with \"glTF\", this one with \"" +
                   printableText(std::string_view(reinterpret_cast<const char*>(bytes.data()), 4)) + "\"";
    }
    // Set after parsing because parseMemory replaces the whole document; an earlier value would be
    // lost. It is set for failed parses as well.
    doc.fileBytes = bytes.size();
    return parsed;
}

// Replaces %XX by its byte, so "my%20mesh.bin" becomes "my mesh.bin". A '%' that two hex digits
// don't follow is kept as it is, and '+' is not turned into a space.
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

std::string uriText(const std::string& uri) {
    // The limit counts bytes of the raw uri. A longer one ends in "..." inside the quotes.
    constexpr size_t kShown = 200;
    return " \"" + printableText(std::string_view(uri).substr(0, kShown)) + (uri.size() > kShown ? "...\"" : "\"");
}

std::string fileUriProblem(const std::string& uri, const std::string& decoded) {
    // The texts begin with a space because callers put them straight after a place such as
    // "buffers[1].uri". An empty return means no problem was found.
    if (uri.empty()) return " is empty";
    if (decoded.find('\0') != std::string::npos) return uriText(uri) + " holds a NUL byte";
    if (!isSafeRelativePath(decoded)) return uriText(uri) + " lies outside the model's folder";
    return {};
}

bool isSafeRelativePath(const std::string& decoded) {
    // Expects the decoded name: "%2e%2e/a" shows its ".." only after decodeUri. An empty name is
    // refused as well.
    if (decoded.empty()) return false;
    if (decoded.find('\0') != std::string::npos) return false;
    if (decoded[0] == '/' || decoded[0] == '\\') return false;
    if (decoded.size() >= 2 && decoded[1] == ':') return false;  // drive letter
    size_t start = 0;
    while (start <= decoded.size()) {
        // Splits at both kinds of slash on each platform. A ".." part is refused wherever it
        // stands, so "a/../b.bin" fails even though it stays in the folder, while a name such as
        // "..a" passes.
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
    // Anything not of the form "major.minor" gives false, so a malformed version is not taken as
    // newer.
    if (dot == std::string::npos || dot == 0 || dot + 1 == version.size()) return false;
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string_view major = std::string_view(version).substr(0, dot);
    std::string_view minor = std::string_view(version).substr(dot + 1);
    if (!digits(major) || !digits(minor)) return false;
    auto positive = [](std::string_view s) { return s.find_first_not_of('0') != std::string_view::npos; };
    // For a string of zeros find_first_not_of gives npos, and the min turns that into "remove it
    // all", leaving an empty major that counts as 0.
    major.remove_prefix(std::min(major.find_first_not_of('0'), major.size()));
    // With leading zeros gone, two or more digits mean at least 10. So "10.0" and "3.0" are above,
    // "02.1" is decided by its minor part, and "1.9" and "2.0" are not above.
    if (major.size() > 1 || (major.size() == 1 && major[0] > '2')) return true;
    if (major.size() == 1 && major[0] == '2') return positive(minor);
    return false;
}

// Decodes just as many characters as `size` bytes need and ignores the rest, which is how the '='
// padding and surplus data are passed over. `out` ends up with exactly `size` bytes, or empty on a
// bad character.
bool decodeBase64(const char* text, size_t textLength, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    // Characters needed for `size` bytes: four per whole three, then two or three.
    const size_t whole = size / 3;
    const size_t rest = size % 3;
    if (whole > (std::numeric_limits<size_t>::max() - 4) / 4) return false;
    // For 4 bytes: one whole group and a rest of 1 give 4 + 2 = 6 characters. For 5 bytes the rest
    // is 2 and the sum 4 + 3 = 7.
    const size_t needed = whole * 4 + (rest == 0 ? 0 : rest + 1);
    // Tested before the resize, so a large byteLength with little text behind it allocates
    // nothing. It also keeps text[i] in range in the loop.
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
        // Old bits drop out at the top of the 32-bit value, which is harmless: at most 14 are
        // pending at a time, and the mask below picks out the current 8.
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
    // Buffer names are taken relative to the model file's folder.
    const std::string directory = parentPath(gltfPath);
    auto refuse = [failure](Result r, size_t i, const std::string& what) {
        if (failure != nullptr) *failure = "buffers[" + std::to_string(i) + "]" + what;
        return r;
    };
    try {
        for (size_t i = 0; i < doc.buffers.size(); ++i) {
            Buffer& b = doc.buffers[i];
            // Buffers that are skipped further down stay empty, and reads through bufferViewData
            // then find no range for their views.
            b.data.clear();
            if (!b.uri) {
                // An EXT_meshopt_compression fallback buffer holds nothing: the views on it are
                // decoded from compressed ones (a view read from it finds no bytes).
                if (b.meshoptFallback && !(i == 0 && doc.hasBinChunk)) continue;
                // Only a GLB's first buffer may go without a uri: its bytes are the BIN chunk.
                // Any other would be read as zeros (or its accessors fail one by one).
                if (i != 0 || !doc.hasBinChunk)
                    return refuse(Result::InvalidGltf, i,
                                  i == 0 && doc.glb ? ": no uri, and the GLB has no BIN chunk to hold its bytes"
                                  : doc.glb          ? ": no uri (only buffers[0] may take the GLB's BIN chunk)"
                                                     : ": no uri (only the first buffer of a .glb may go without one)");
                if (doc.binChunk.size() < b.byteLength)
                    return refuse(Result::DataTooShort, i,
                                  ": the binary chunk holds " + std::to_string(doc.binChunk.size()) +
                                      " bytes, byteLength says " + std::to_string(b.byteLength));
                // Cuts off surplus bytes, such as the chunk's padding to a multiple of 4, so that
                // data.size() equals byteLength.
                doc.binChunk.resize(b.byteLength);
                // The chunk is moved and not copied, so the document no longer holds it
                // afterwards. Loading is therefore meant to happen once per parsed document.
                b.data = std::move(doc.binChunk);
                doc.binChunk.clear();
                continue;
            }
            const std::string& uri = *b.uri;
            if (uri.compare(0, 5, "data:") == 0) {
                const size_t marker = uri.find(";base64,");
                if (marker == std::string::npos)
                    return refuse(Result::UnknownFormat, i, ".uri: a data URI without \";base64,\"");
                // 8 is the length of ";base64,". The media type before it is not looked at.
                const size_t start = marker + 8;
                if (!decodeBase64(uri.data() + start, uri.size() - start, b.byteLength, b.data))
                    return refuse(Result::IoError, i,
                                  ".uri: the base64 data is broken or holds fewer than byteLength (" +
                                      std::to_string(b.byteLength) + ") bytes");
                continue;
            }
            if (uri.find("://") != std::string::npos)
                return refuse(Result::UnknownFormat, i, ".uri: a web address (only files beside the model are read)");
            // The path is built and checked from the decoded name, since that is what the file
            // system will see.
            const std::string name = decodeUri(uri);
            const std::string file = directory.empty() ? name : directory + "/" + name;
            // The name must stay inside the folder, and so must the file it leads to through
            // symbolic links.
            const std::string problem = fileUriProblem(uri, name);
            if (!problem.empty() || (allowFiles && !resolvesInsideFolder(directory, file))) {
                // A name outside the folder costs this buffer and not the import: it stays empty,
                // a warning is added and the loop goes on. The link check runs only when files may
                // be read at all.
                if (warnings != nullptr)
                    warnings->push_back("buffers[" + std::to_string(i) + "].uri" +
                                        (problem.empty() ? uriText(uri) + " lies outside the model's folder" : problem) +
                                        " and was left out");
                continue;
            }
            // Without file access the buffer stays empty and no warning is given; embedded data
            // has been loaded above either way.
            if (!allowFiles) continue;
            std::vector<uint8_t> bytes;
            std::string why;
            const Result read = readWholeFile(file, bytes, &why);
            if (read != Result::Success) {
                // readWholeFile gives no reason for a missing file, so the result's own name
                // stands in.
                if (failure != nullptr) *failure = (why.empty() ? resultName(static_cast<int>(read)) : why) + ": " + file;
                return read;
            }
            // A longer file is accepted and cut to byteLength below; only a shorter one is
            // refused.
            if (bytes.size() < b.byteLength)
                return refuse(Result::DataTooShort, i,
                              ": " + file + " holds " + std::to_string(bytes.size()) + " bytes, byteLength says " +
                                  std::to_string(b.byteLength));
            bytes.resize(b.byteLength);
            b.data = std::move(bytes);
        }
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    return Result::Success;
}

// Finds the bytes of a view and returns null when the index or range is bad. The pointer belongs
// to the document and lasts until the buffer or the decoded bytes change. *size is written only on
// success.
const uint8_t* bufferViewData(const Document& doc, int view, size_t* size) {
    if (view < 0 || static_cast<size_t>(view) >= doc.bufferViews.size()) return nullptr;
    const BufferView& v = doc.bufferViews[static_cast<size_t>(view)];
    static const uint8_t kEmpty = 0;
    // Decoded bytes take the place of the buffer range, so for a compressed view neither its
    // offset nor its buffer is consulted.
    if (v.hasDecoded) {
        if (size != nullptr) *size = v.decoded.size();
        return v.decoded.empty() ? &kEmpty : v.decoded.data();
    }
    const Buffer& b = doc.buffers[static_cast<size_t>(v.buffer)];
    // A count of 1 with stride 0 turns the check into "offset plus length fits", without adding
    // the two.
    if (!rangeFits(v.byteOffset, 1, 0, v.byteLength, b.data.size())) return nullptr;
    if (size != nullptr) *size = v.byteLength;
    // A zero-length view of an empty buffer still has a valid (non-null) start.
    return b.data.empty() ? &kEmpty : b.data.data() + v.byteOffset;
}

bool readFloats(const Document& doc, int accessor, std::vector<float>& out, int& components) {
    // Tested here as well as in readAccessor, because the component type is taken from the record
    // before that call.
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
    // No normalization is applied to integers, and a float accessor reads as zeros by way of
    // componentUint.
    return readAccessor(doc, accessor, out, components, [type](const uint8_t* p) { return componentUint(p, type); });
}

Mat4 localTransform(const Node& node) {
    // A matrix takes precedence: if the file gives one, translation, rotation and scale are
    // ignored even when they are present.
    if (node.hasMatrix) return node.matrix;
    return Mat4::compose(node.translation, node.rotation, node.scale);
}

}  // namespace velko::gltf
