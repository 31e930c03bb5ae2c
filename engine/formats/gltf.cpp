// The glTF importer: one file into the asset registry as a Model with its textures, meshes,
// materials, skins and clips.
//
// Sections: Importer, Textures, Materials, Meshes, Node walk, Skins and clips, Run,
// Meshes (shared with the tests), Entry point.

#include "engine/formats/gltf.h"

#include "engine/formats/gltf_internal.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/transform_math.h"
#include "engine/gpu/mesh_cache.h"
#include "engine/gpu/mesh_data.h"
#include "engine/core/files.h"
#include "engine/core/jobs.h"
#include "engine/core/log.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velko {

namespace {

// --- Importer -----------------------------------------------------------------------------

// What an import leaves out, counted for one report line at its end.
struct LeftOut {
    int morphTargets = 0;   // primitives with morph targets
    int stripsAndFans = 0;  // triangle strip and fan primitives
    int pointsAndLines = 0; // point and line primitives
    int wrapModes = 0;      // maps whose sampler does not repeat
    int colourAlpha = 0;    // primitives whose vertex colours' alpha was dropped
    int instancing = 0;     // instanced nodes, drawn once
    int nodeAnimations = 0; // animation channels of nodes that are no skin's joints
    int secondUvSet = 0;    // maps on a uv set other than the first
    int badKeyTimes = 0;    // skin channels whose key times are not finite or go backwards
    int overBudget = 0;     // images not decoded: the memory budget was spent
    size_t badIndices = 0;  // triangles dropped for naming a vertex that does not exist
    std::string firstBadIndices;  // the primitive of the first of them ("meshes[0].primitives[2]")
    // Primitives that gave no mesh, by reason (named when nothing at all can be drawn).
    std::array<int, static_cast<size_t>(gltf::NoMesh::Count)> noMesh{};
    std::map<std::string, int> materialExtensions;  // extension -> materials that carry it
};

// --- Memory budget ---
// What one import may decode: kBudgetPerFileByte bytes per byte of the file and its buffers,
// plus kBudgetAllowance. A real file stays far below (a vertex stored in 12 to 60 bytes
// decodes to about kBytesPerVertex with the upload's copies), while a few kilobytes cannot
// ask for gigabytes: accessors without data have any count, one accessor may feed every
// primitive, and every skin copies the keys of every animation that moves its joints.
constexpr uint64_t kBudgetPerFileByte = 64;
constexpr uint64_t kBudgetAllowance = uint64_t(512) << 20;
constexpr uint64_t kBytesPerVertex = 256;  // vertex, skin weights, read buffers, upload copies
constexpr uint64_t kBytesPerIndex = 16;    // read, kept, uploaded and copied for the levels
constexpr uint64_t kBytesPerKey = 48;      // a key time and up to three four-float values
constexpr uint64_t kBytesPerJoint = 256;   // name, parent, rest pose, inverse bind, order

// One primitive's mesh, built and prepared for upload ahead of the node walk.
struct PreparedPrimitive {
    bool built = false;        // buildMeshData found triangles to draw
    bool colourAlpha = false;  // its vertex colours' alpha was dropped
    gltf::NoMesh noMesh = gltf::NoMesh::None;  // why it was not built
    size_t badIndices = 0;     // triangles dropped for indices past its vertices
    std::size_t triangles = 0; // of the built data
    PreparedMesh mesh;
};

// An image of the file decoded ahead of its upload. Decoding runs on the job system's
// threads, so what it has to report waits here until the walk reaches the image.
struct ImageDecode {
    bool done = false;
    std::string refused;    // why its URI names no file to read (" is empty", ...): not read
    bool fromFile = false;  // read from `file` (an error then names it)
    std::string file;
    std::string problem;    // why there were no bytes to decode, from the field on (".uri: ...")
    DecodedImage image;     // the pixels; on failure image.error (empty: nothing to say)
};

// The state of one import; made, run and destroyed inside importGltf.
class Importer {
public:
    Importer(const std::string& importPath, Assets& registry)
        : path(importPath), assets(registry), preparedMeshFolder(meshCacheFolder()) {}

    Model* run(std::string* error);

private:
    std::string path;       // as the caller passed it
    std::string directory;  // folder of the resolved path; image files are relative to it
    std::string name;       // unique model name
    std::string group;      // "Models/" + name
    Assets& assets;
    std::string preparedMeshFolder;  // the mesh cache's folder (read here, on the calling thread)
    gltf::Document data;
    std::map<int, std::vector<MeshAsset*>> meshCache;   // glTF mesh -> its mesh assets
    std::map<int, int> nodeIndex;                       // glTF node -> record in Model::nodes
    std::map<int, Material> materialCache;              // glTF material -> converted
    std::map<std::pair<int, bool>, Texture*> textureCache;  // (image, sRGB) -> texture or null
    int meshCount = 0;
    int textureCount = 0;
    std::vector<std::string> meshNames;   // per glTF mesh, unique within the file
    std::vector<std::string> imageNames;  // per glTF image, unique within the file
    LeftOut leftOut;

    uint64_t budget = 0;       // bytes this import may decode
    uint64_t imageBytes = 0;   // decoded so far for images

    // Work done ahead of the walk on the job system's threads, in the order the walk
    // will want it: meshes by glTF mesh and primitive, images by (image, sRGB).
    std::map<int, std::vector<PreparedPrimitive>> preparedMeshes;
    std::vector<std::pair<int, bool>> imagePlan;            // in the walk's order of first use
    std::map<std::pair<int, bool>, ImageDecode> imageDecodes;
    size_t nextPlanned = 0;    // first entry of imagePlan not yet handed to a decode
    int maxImageSide = 0;      // the driver's, asked on this (the GL) thread

    void nameAssets();
    uint64_t plannedBytes(std::string* largest) const;
    void reportLeftOut(const Model& model);
    std::vector<std::pair<int, int32_t>> walkOrder() const;
    void prepareAhead();
    void decodeImages(const std::vector<std::pair<int, bool>>& keys);
    ImageDecode& decodedImage(std::pair<int, bool> key);
    void decodeImage(const gltf::Image& image, ImageDecode& out) const;
    [[nodiscard]] Texture* importImages(int texture, bool srgb);
    Texture* warnUvSet(const gltf::TextureView& view, bool srgb);
    const Material& material(int index);
    const std::vector<MeshAsset*>& meshAssets(int mesh);
    void walkNodes(Model& model);
    void importSkins(Model& model, const std::vector<Mat4>& globals);
};

UvTransform uvTransformOf(const gltf::TextureView& view) {
    UvTransform t;
    if (!view.hasTransform) return t;
    t.offset = view.transform.offset;
    t.rotation = view.transform.rotation;
    t.scale = view.transform.scale;
    return t;
}

int uvSetOf(const gltf::TextureView& view) {
    return view.hasTransform && view.transform.hasTexCoord ? view.transform.texCoord : view.texCoord;
}

// sRGB colour factor from a linear one, as the renderer's material colours are authored.
float toSrgb(float c) { return std::pow(std::fmax(c, 0.0f), 1.0f / 2.2f); }

// Element i of a read accessor into dst (`want` slots). Like an element read of the parser
// this fails when the accessor has more components per element than the caller has room for.
bool element(const std::vector<float>& values, int components, size_t i, float* dst, int want) {
    if (components > want || components <= 0) return false;
    const float* src = &values[i * static_cast<size_t>(components)];
    for (int k = 0; k < components; ++k) dst[k] = src[k];
    return true;
}

// Builds a primitive's mesh and prepares it for upload with its levels of detail, through the
// mesh cache in cacheFolder (empty: none). Any thread.
void prepare(const gltf::Document& data, const gltf::Primitive& prim, const std::string& cacheFolder,
             PreparedPrimitive& out) {
    MeshData md;
    out.built = gltf::buildMeshData(data, prim, md, &out.colourAlpha, &out.noMesh, &out.badIndices);
    if (!out.built) return;
    out.triangles = md.indices.size() / 3;
    out.mesh = prepareMeshCached(std::move(md), true, cacheFolder);
}

// A primitive's size for ordering work: its index count, else its vertex count.
uint64_t primitiveSize(const gltf::Document& data, const gltf::Primitive& prim) {
    int accessor = prim.indices;
    for (const gltf::Attribute& a : prim.attributes)
        if (accessor < 0 && a.semantic == gltf::Semantic::Position) accessor = a.accessor;
    return accessor >= 0 && static_cast<size_t>(accessor) < data.accessors.size()
               ? data.accessors[static_cast<size_t>(accessor)].count
               : 0;
}

// --- Textures -----------------------------------------------------------------------------

// Any thread: no GL and no log (see ImageDecode).
void Importer::decodeImage(const gltf::Image& image, ImageDecode& out) const {
    out.done = true;
    if (image.bufferView >= 0) {
        size_t size = 0;
        const uint8_t* bytes = gltf::bufferViewData(data, image.bufferView, &size);
        const std::string view = ".bufferView: bufferViews[" + std::to_string(image.bufferView) + "]";
        if (bytes == nullptr) {
            out.problem = view + " lies outside its buffer's data";
        } else if (size == 0) {
            out.problem = view + " is empty";
        } else if (size > static_cast<size_t>(INT_MAX)) {
            out.problem = view + " holds " + std::to_string(size) + " bytes, more than an image is read from";
        } else {
            (void)Texture::decodeBytes(bytes, static_cast<int>(size), maxImageSide, out.image);  // a failure leaves out.image empty with its reason
        }
        return;
    }
    if (!image.uri) {
        out.problem = ": neither a uri nor a bufferView";
        return;
    }
    const std::string& uri = *image.uri;
    if (uri.compare(0, 5, "data:") == 0) {
        const size_t comma = uri.find(',');
        if (comma == std::string::npos || uri.find(";base64") == std::string::npos) {
            out.problem = ".uri: a data URI without \";base64,\"";
            return;
        }
        const size_t length = uri.size() - comma - 1;
        // Padding characters are not data: L / 4 * 3 bytes, less one per trailing '='.
        size_t count = length / 4 * 3;
        size_t padding = 0;
        if (length > 0 && uri.back() == '=') ++padding;
        if (length > 1 && uri[uri.size() - 2] == '=') ++padding;
        if (padding > count) count = padding;
        count -= padding;
        std::vector<uint8_t> bytes;
        if (count == 0) {
            out.problem = ".uri: the data URI holds no data";
            return;
        }
        if (count > static_cast<size_t>(INT_MAX) || !gltf::decodeBase64(uri.data() + comma + 1, length, count, bytes)) {
            out.problem = ".uri: the data URI's base64 text is broken";
            return;
        }
        (void)Texture::decodeBytes(bytes.data(), static_cast<int>(bytes.size()), maxImageSide, out.image);  // a failure leaves out.image empty with its reason
        return;
    }
    const std::string file = gltf::decodeUri(uri);
    const std::string full = directory.empty() ? file : directory + "/" + file;
    // The name must stay inside the folder, and so must the file it leads to through links.
    out.refused = gltf::fileUriProblem(uri, file);
    if (out.refused.empty() && !resolvesInsideFolder(directory, full))
        out.refused = gltf::uriText(uri) + " lies outside the model's folder";
    if (!out.refused.empty()) return;
    out.fromFile = true;
    out.file = full;
    (void)Texture::decodeFile(full, maxImageSide, out.image);  // a failure leaves out.image empty with its reason
}

// Decodes the images of `keys` side by side on the job system's threads.
void Importer::decodeImages(const std::vector<std::pair<int, bool>>& keys) {
    std::vector<ImageDecode*> slots;
    for (const auto& key : keys) slots.push_back(&imageDecodes[key]);
    Jobs::instance().forEach(keys.size(), [&](size_t i) {
        decodeImage(data.images[static_cast<size_t>(keys[i].first)], *slots[i]);
    });
}

// The decode of `key`, made now when it has not been: with it, the planned images after it,
// as many as the job system runs at once, so that at most that many wait for their upload.
ImageDecode& Importer::decodedImage(std::pair<int, bool> key) {
    ImageDecode& d = imageDecodes[key];
    if (d.done) return d;
    std::vector<std::pair<int, bool>> wave{key};
    const size_t width = Jobs::instance().workerCount() + 1;
    for (; nextPlanned < imagePlan.size() && wave.size() < width; ++nextPlanned) {
        const auto& next = imagePlan[nextPlanned];
        if (next == key || textureCache.count(next) != 0) continue;
        const auto it = imageDecodes.find(next);
        if (it == imageDecodes.end() || !it->second.done) wave.push_back(next);
    }
    decodeImages(wave);
    return d;
}

Texture* Importer::importImages(int texture, bool srgb) {
    if (texture < 0) return nullptr;
    const int imageIndex = data.textures[static_cast<size_t>(texture)].image;
    if (imageIndex < 0) return nullptr;
    const auto key = std::make_pair(imageIndex, srgb);
    if (auto it = textureCache.find(key); it != textureCache.end()) return it->second;

    Texture decoded;
    Texture* result = nullptr;
    // Each image is bounded by the decoders' own limits; the budget bounds their sum.
    if (imageBytes >= budget) {
        ++leftOut.overBudget;
        textureCache[key] = nullptr;
        imageDecodes.erase(key);
        return nullptr;
    }
    ImageDecode& d = decodedImage(key);
    std::string error = d.image.error;
    const bool uploaded = !d.image.pixels.empty() &&
                          decoded.create(d.image.width, d.image.height, d.image.pixels.data(), srgb, true, &error);
    if (!uploaded && !error.empty()) {
        if (d.fromFile)
            log(LogLevel::Error, "Could not load image %s: %s", d.file.c_str(), error.c_str());
        else
            log(LogLevel::Error, "Could not decode image: %s", error.c_str());
    }
    if (!uploaded && !d.refused.empty()) {
        log(LogLevel::Warn, "Import: %s: images[%d].uri%s and was left out", path.c_str(), imageIndex,
            d.refused.c_str());
    } else if (!uploaded) {
        // Where (the image) and why: the decoder's reason, or what kept the bytes from it.
        std::string why = !d.problem.empty() ? d.problem : ": " + (error.empty() ? "no image could be decoded" : error);
        if (d.fromFile) why = ".uri: " + d.file + why;
        log(LogLevel::Warn, "Import: an image in %s could not be loaded: images[%d]%s", path.c_str(), imageIndex,
            printableText(why).c_str());
    }
    imageDecodes.erase(key);  // the pixels are in the texture now
    if (uploaded) {
        imageBytes += uint64_t(decoded.width) * uint64_t(decoded.height) * 4 * 4 / 3;  // with mipmaps
        std::string textureName = name + "/" + imageNames[static_cast<size_t>(imageIndex)];
        if (!srgb) textureName += " (linear)";
        result = assets.addTexture(textureName, std::move(decoded), group + "/Textures", path);
        ++textureCount;
    }
    textureCache[key] = result;
    return result;
}

Texture* Importer::warnUvSet(const gltf::TextureView& view, bool srgb) {
    if (view.texture < 0) return nullptr;
    if (uvSetOf(view) != 0) {
        ++leftOut.secondUvSet;
        return nullptr;
    }
    const int sampler = data.textures[static_cast<size_t>(view.texture)].sampler;
    if (sampler >= 0) {
        const gltf::Sampler& s = data.samplers[static_cast<size_t>(sampler)];
        if (s.wrapS != 10497 || s.wrapT != 10497) ++leftOut.wrapModes;
    }
    return importImages(view.texture, srgb);
}

// --- Materials ----------------------------------------------------------------------------

const Material& Importer::material(int index) {
    if (auto it = materialCache.find(index); it != materialCache.end()) return it->second;
    const gltf::Material& g = data.materials[static_cast<size_t>(index)];
    Material m;
    m.roughness = 0.8f;  // the glTF importer's default when there is no metal-rough block
    if (g.hasPbrMetallicRoughness) {
        m.baseColor = {toSrgb(g.baseColorFactor[0]), toSrgb(g.baseColorFactor[1]), toSrgb(g.baseColorFactor[2])};
        m.opacity = g.baseColorFactor[3];
        m.metallic = g.metallicFactor;
        m.roughness = g.roughnessFactor;
        m.baseColorMap = warnUvSet(g.baseColorTexture, true);
        m.baseUV = uvTransformOf(g.baseColorTexture);
        m.metallicRoughnessMap = warnUvSet(g.metallicRoughnessTexture, false);
        m.metallicRoughnessUV = uvTransformOf(g.metallicRoughnessTexture);
    }
    // Normal, occlusion and emissive maps: the same uv-set rule as warnUvSet.
    m.normalMap = warnUvSet(g.normalTexture, false);
    m.normalUV = uvTransformOf(g.normalTexture);
    if (g.normalTexture.texture >= 0) m.normalScale = g.normalTexture.scale;
    m.occlusionMap = warnUvSet(g.occlusionTexture, false);
    m.occlusionUV = uvTransformOf(g.occlusionTexture);
    if (g.occlusionTexture.texture >= 0) m.occlusionStrength = g.occlusionTexture.scale;
    m.emissiveMap = warnUvSet(g.emissiveTexture, true);
    m.emissiveUV = uvTransformOf(g.emissiveTexture);
    const float strength = g.hasEmissiveStrength ? g.emissiveStrength : 1.0f;
    m.emissive = Vec3{g.emissiveFactor[0], g.emissiveFactor[1], g.emissiveFactor[2]} * strength;

    m.alphaCutoff = 0.0f;
    m.blend = false;
    m.castShadows = true;
    if (g.alphaMode == gltf::AlphaMode::Mask) m.alphaCutoff = g.alphaCutoff > 0.0f ? g.alphaCutoff : 0.5f;
    if (g.alphaMode == gltf::AlphaMode::Blend) {
        m.blend = true;
        m.castShadows = false;
    }
    m.twoSided = g.doubleSided;
    if (g.hasClearcoat) m.clearCoat = g.clearcoatFactor;
    for (const std::string& ext : g.extensions)
        if (ext != "KHR_materials_emissive_strength" && ext != "KHR_materials_clearcoat")
            ++leftOut.materialExtensions[ext];
    return materialCache.emplace(index, m).first->second;
}

// --- Meshes -------------------------------------------------------------------------------

const std::vector<MeshAsset*>& Importer::meshAssets(int meshIndex) {
    if (auto it = meshCache.find(meshIndex); it != meshCache.end()) return it->second;
    const gltf::Mesh& mesh = data.meshes[static_cast<size_t>(meshIndex)];
    const std::string& meshName = meshNames[static_cast<size_t>(meshIndex)];
    std::vector<MeshAsset*> list;
    const auto ahead = preparedMeshes.find(meshIndex);
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
        const gltf::Primitive& prim = mesh.primitives[p];
        if (prim.targets > 0) ++leftOut.morphTargets;
        if (prim.mode == gltf::kTriangleStrip || prim.mode == gltf::kTriangleFan) ++leftOut.stripsAndFans;
        if (prim.mode >= gltf::kPoints && prim.mode <= gltf::kLineStrip) ++leftOut.pointsAndLines;
        PreparedPrimitive made;
        if (ahead != preparedMeshes.end() && p < ahead->second.size())
            made = std::move(ahead->second[p]);
        else
            prepare(data, prim, preparedMeshFolder, made);
        if (made.colourAlpha) ++leftOut.colourAlpha;
        if (made.badIndices > 0) {
            if (leftOut.badIndices == 0)
                leftOut.firstBadIndices = "meshes[" + std::to_string(meshIndex) + "].primitives[" + std::to_string(p) + "]";
            leftOut.badIndices += made.badIndices;
        }
        if (!made.built) {
            ++leftOut.noMesh[static_cast<size_t>(made.noMesh)];
            continue;
        }
        const Material mat = prim.material >= 0 ? material(prim.material) : Material{};
        std::string assetName = name + "/" + meshName;
        if (mesh.primitives.size() > 1) {
            assetName += '_';  // appended piecewise: GCC 12 -O3 warns falsely on "_" + to_string
            assetName += std::to_string(p);
        }
        MeshAsset* entry = assets.addMeshWithMaterial(assetName, std::move(made.mesh), made.triangles, mat, group);
        entry->modelFile = path;
        list.push_back(entry);
        ++meshCount;
    }
    if (ahead != preparedMeshes.end()) preparedMeshes.erase(ahead);
    return meshCache.emplace(meshIndex, std::move(list)).first->second;
}

// --- Node walk ----------------------------------------------------------------------------

// Depth first, children in order, parents before children: each node of the scene with the
// place of its parent in this order (-1 for a root). An explicit stack keeps a deep chain
// of nodes off the call stack; the parser has made sure that every node has at most one
// parent and that no parent chain is closed, so each node is met at most once.
std::vector<std::pair<int, int32_t>> Importer::walkOrder() const {
    std::vector<int> roots;
    if (!data.scenes.empty()) {
        roots = data.scenes[static_cast<size_t>(data.scene >= 0 ? data.scene : 0)].nodes;
    } else {
        for (size_t i = 0; i < data.nodes.size(); ++i)
            if (data.nodes[i].parent < 0) roots.push_back(static_cast<int>(i));
    }
    std::vector<std::pair<int, int32_t>> order;
    std::vector<std::pair<int, int32_t>> stack;  // (glTF node, parent's place)
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, -1);
    while (!stack.empty()) {
        const auto entry = stack.back();
        stack.pop_back();
        const int32_t self = static_cast<int32_t>(order.size());
        order.push_back(entry);
        const gltf::Node& node = data.nodes[static_cast<size_t>(entry.first)];
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.emplace_back(*it, self);
    }
    return order;
}

void Importer::walkNodes(Model& model) {
    for (const auto& [nodeIndexInFile, parent] : walkOrder()) {
        const gltf::Node& node = data.nodes[static_cast<size_t>(nodeIndexInFile)];
        Model::Node rec;
        rec.name = node.name ? *node.name : "Node " + std::to_string(model.nodes.size());
        rec.parent = parent;
        decomposeMatrix(gltf::localTransform(node), rec.position, rec.rotation, rec.scale);
        if (node.mesh >= 0) rec.meshes = meshAssets(node.mesh);
        if (node.instanced) ++leftOut.instancing;
        rec.skin = node.skin;
        nodeIndex[nodeIndexInFile] = static_cast<int32_t>(model.nodes.size());
        model.nodes.push_back(std::move(rec));
    }
}

// The CPU work of the walk, done first on the job system's threads: every primitive of the
// meshes the nodes use is built and prepared for upload (the levels of one mesh one after
// another, as the upload makes them), and the first images its materials use are decoded
// beside them. The walk then only counts, reports and uploads, in its own order, so the
// assets, names and messages are the same as when it did everything itself.
void Importer::prepareAhead() {
    maxImageSide = Texture::uploadSideLimit();
    std::vector<std::pair<int, size_t>> primitives;  // (glTF mesh, primitive)
    std::set<int> meshesSeen, materialsSeen;
    std::set<std::pair<int, bool>> imagesSeen;
    auto plan = [&](const gltf::TextureView& view, bool srgb) {
        if (view.texture < 0 || uvSetOf(view) != 0) return;
        const int image = data.textures[static_cast<size_t>(view.texture)].image;
        if (image >= 0 && imagesSeen.insert({image, srgb}).second) imagePlan.emplace_back(image, srgb);
    };
    for (const auto& entry : walkOrder()) {
        const int mesh = data.nodes[static_cast<size_t>(entry.first)].mesh;
        if (mesh < 0 || !meshesSeen.insert(mesh).second) continue;
        const gltf::Mesh& m = data.meshes[static_cast<size_t>(mesh)];
        preparedMeshes[mesh].resize(m.primitives.size());
        for (size_t p = 0; p < m.primitives.size(); ++p) {
            primitives.emplace_back(mesh, p);
            // The images in the order material() asks for them (a primitive that builds
            // no triangles asks for none: a guess that only costs an early decode).
            const int index = m.primitives[p].material;
            if (index < 0 || !materialsSeen.insert(index).second) continue;
            const gltf::Material& g = data.materials[static_cast<size_t>(index)];
            if (g.hasPbrMetallicRoughness) {
                plan(g.baseColorTexture, true);
                plan(g.metallicRoughnessTexture, false);
            }
            plan(g.normalTexture, false);
            plan(g.occlusionTexture, false);
            plan(g.emissiveTexture, true);
        }
    }

    // One job: the primitives, largest first so that the longest level chain starts at once,
    // and the first wave of images.
    std::sort(primitives.begin(), primitives.end(), [&](const auto& a, const auto& b) {
        const uint64_t sa = primitiveSize(data, data.meshes[static_cast<size_t>(a.first)].primitives[a.second]);
        const uint64_t sb = primitiveSize(data, data.meshes[static_cast<size_t>(b.first)].primitives[b.second]);
        return sa != sb ? sa > sb : a < b;
    });
    const size_t width = Jobs::instance().workerCount() + 1;
    std::vector<std::pair<int, bool>> images;
    for (; nextPlanned < imagePlan.size() && images.size() < width; ++nextPlanned)
        images.push_back(imagePlan[nextPlanned]);
    std::vector<ImageDecode*> imageSlots;
    for (const auto& key : images) imageSlots.push_back(&imageDecodes[key]);
    Jobs::instance().forEach(primitives.size() + images.size(), [&](size_t i) {
        if (i < primitives.size()) {
            const auto [mesh, p] = primitives[i];
            prepare(data, data.meshes[static_cast<size_t>(mesh)].primitives[p], preparedMeshFolder,
                    preparedMeshes.at(mesh)[p]);
        } else {
            const size_t k = i - primitives.size();
            decodeImage(data.images[static_cast<size_t>(images[k].first)], *imageSlots[k]);
        }
    });
}

// --- Skins and clips ----------------------------------------------------------------------

void Importer::importSkins(Model& model, const std::vector<Mat4>& globals) {
    for (size_t si = 0; si < data.skins.size(); ++si) {
        const gltf::Skin& g = data.skins[si];
        auto skin = std::make_unique<Skin>();
        skin->name = name + "/" + (g.name ? *g.name : "Skin " + std::to_string(si));
        skin->source = group;
        Skeleton& sk = skin->skeleton;
        sk.root = Mat4::identity();

        std::map<int, int> jointOf;  // glTF node -> joint index (a node listed twice: the later)
        for (size_t j = 0; j < g.joints.size(); ++j) jointOf[g.joints[j]] = static_cast<int>(j);

        std::vector<float> inverseBinds;
        int ibComps = 0;
        bool haveInverseBinds = g.inverseBindMatrices >= 0 &&
                                gltf::readFloats(data, g.inverseBindMatrices, inverseBinds, ibComps) && ibComps == 16;
        const size_t inverseBindCount = haveInverseBinds ? inverseBinds.size() / 16 : 0;

        const size_t jointCount = g.joints.size();
        for (size_t j = 0; j < jointCount; ++j) {
            const gltf::Node& node = data.nodes[static_cast<size_t>(g.joints[j])];
            sk.joints.push_back(node.name ? *node.name : "Joint " + std::to_string(j));
            int parent = -1;
            if (node.parent >= 0)
                if (auto it = jointOf.find(node.parent); it != jointOf.end()) parent = it->second;
            sk.parents.push_back(parent);
            Vec3 t, s;
            Quat r;
            decomposeMatrix(gltf::localTransform(node), t, r, s);
            sk.rest.translations.push_back(t);
            sk.rest.rotations.push_back(r);
            sk.rest.scales.push_back(s);
            // Fewer inverse binds than joints: the joints past the end keep the identity.
            Mat4 ib;
            if (j < inverseBindCount)
                for (int k = 0; k < 16; ++k) ib.m[k] = inverseBinds[j * 16 + static_cast<size_t>(k)];
            sk.inverseBind.push_back(ib);
            if (auto it = nodeIndex.find(g.joints[j]); it != nodeIndex.end())
                model.nodes[static_cast<size_t>(it->second)].joint = true;
        }

        // Parents first, in passes; joints in a parent cycle are never taken.
        std::vector<bool> taken(jointCount, false);
        for (bool progress = true; progress && sk.order.size() < jointCount;) {
            progress = false;
            for (size_t j = 0; j < jointCount; ++j) {
                if (taken[j]) continue;
                const int p = sk.parents[j];
                if (p == -1 || taken[static_cast<size_t>(p)]) {
                    taken[j] = true;
                    sk.order.push_back(static_cast<int>(j));
                    progress = true;
                }
            }
        }

        for (size_t j = 0; j < jointCount; ++j) {
            if (sk.parents[j] != -1) continue;
            const int parentNode = data.nodes[static_cast<size_t>(g.joints[j])].parent;
            if (parentNode < 0) continue;
            if (auto it = nodeIndex.find(parentNode); it != nodeIndex.end())
                sk.root = globals[static_cast<size_t>(it->second)];
            break;
        }

        for (size_t k = 0; k < data.animations.size(); ++k) {
            const gltf::Animation& anim = data.animations[k];
            AnimationClip clip;
            clip.name = anim.name ? *anim.name : "Clip " + std::to_string(k);
            for (const gltf::AnimationChannel& ch : anim.channels) {
                if (ch.node < 0) continue;
                auto joint = jointOf.find(ch.node);
                if (joint == jointOf.end()) continue;
                if (ch.path != gltf::TargetPath::Translation && ch.path != gltf::TargetPath::Rotation &&
                    ch.path != gltf::TargetPath::Scale)
                    continue;
                const gltf::AnimationSampler& sampler = anim.samplers[static_cast<size_t>(ch.sampler)];
                AnimationClip::Channel c;
                c.joint = joint->second;
                c.path = static_cast<int>(ch.path);
                c.interpolation = static_cast<int>(sampler.interpolation);

                // Key data that cannot be read, or fewer outputs than keys need, would make the
                // sampler read past its values: such a channel is dropped.
                std::vector<float> times;
                int timeComps = 0;
                if (!gltf::readFloats(data, sampler.input, times, timeComps) || timeComps != 1) continue;
                // Sampling searches the times: they must be numbers, in order.
                bool ordered = true;
                for (size_t i = 0; i < times.size() && ordered; ++i)
                    ordered = std::isfinite(times[i]) && (i == 0 || times[i] >= times[i - 1]);
                if (!ordered) {
                    ++leftOut.badKeyTimes;
                    continue;
                }
                std::vector<float> values;
                int valueComps = 0;
                const int want = ch.path == gltf::TargetPath::Rotation ? 4 : 3;
                if (!gltf::readFloats(data, sampler.output, values, valueComps) || valueComps > want) continue;
                const size_t outputs = values.size() / static_cast<size_t>(valueComps);
                const size_t perKey = sampler.interpolation == gltf::Interpolation::CubicSpline ? 3 : 1;
                if (outputs < times.size() * perKey) continue;

                c.times = std::move(times);
                c.values.assign(outputs, Vec4{});
                for (size_t e = 0; e < outputs; ++e) element(values, valueComps, e, &c.values[e].x, 4);
                if (!c.times.empty()) clip.duration = std::fmax(clip.duration, c.times.back());
                clip.channels.push_back(std::move(c));
            }
            if (!clip.channels.empty()) skin->clips.push_back(std::move(clip));
        }

        log(LogLevel::Info, "Imported skin %s: %zu joints, %zu clips", skin->name.c_str(), sk.joints.size(),
            skin->clips.size());
        assets.skins.push_back(std::move(skin));
        model.skins.push_back(assets.skins.back().get());
    }
}

// --- Names and reports -------------------------------------------------------------------

// Unique names for one kind of asset, in file order: the first of equal names keeps it, the
// later ones get " 2", " 3", ... (skipping names the file uses itself), so that every mesh
// and image keeps its own data and a level naming the plain name still finds the first.
std::vector<std::string> uniqueNames(const std::vector<std::string>& raw) {
    std::set<std::string> taken(raw.begin(), raw.end());
    std::set<std::string> given;
    std::vector<std::string> out;
    out.reserve(raw.size());
    for (const std::string& r : raw) {
        if (given.insert(r).second) {
            out.push_back(r);
            continue;
        }
        std::string candidate;
        for (int n = 2;; ++n) {
            candidate = r + " " + std::to_string(n);
            if (taken.insert(candidate).second) break;
        }
        out.push_back(candidate);
    }
    return out;
}

void Importer::nameAssets() {
    std::vector<std::string> raw;
    for (size_t i = 0; i < data.meshes.size(); ++i)
        raw.push_back(data.meshes[i].name ? *data.meshes[i].name : "Mesh " + std::to_string(i));
    meshNames = uniqueNames(raw);
    raw.clear();
    for (size_t i = 0; i < data.images.size(); ++i) {
        const gltf::Image& image = data.images[i];
        if (image.name)
            raw.push_back(*image.name);
        else if (image.uri && image.bufferView < 0 && image.uri->compare(0, 5, "data:") != 0)
            raw.push_back(gltf::cleanName(stem(*image.uri)));
        else
            raw.push_back("Image " + std::to_string(i));
    }
    imageNames = uniqueNames(raw);
}

// Bytes the meshes the nodes use and the skins' clips will take once decoded, from the
// accessor counts alone (nothing is read). *largest names the part that asks for the most:
// a primitive with its accessor, a skin, or an animation with the skin that copies its keys.
uint64_t Importer::plannedBytes(std::string* largest) const {
    auto count = [&](int accessor) -> uint64_t {
        return accessor >= 0 && static_cast<size_t>(accessor) < data.accessors.size()
                   ? data.accessors[static_cast<size_t>(accessor)].count
                   : 0;
    };
    // Saturating sums: the counts come from the file.
    auto times = [](uint64_t n, uint64_t each) { return n > UINT64_MAX / each ? UINT64_MAX : n * each; };
    auto plus = [](uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; };
    uint64_t total = 0, most = 0;
    // One part's bytes; its name is made only when it is the largest so far.
    auto part = [&](uint64_t bytes, const auto& describe) {
        total = plus(total, bytes);
        if (bytes > most) {
            most = bytes;
            *largest = describe();
        }
    };
    auto mb = [](uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; };
    std::set<int> meshes;
    for (const gltf::Node& n : data.nodes)
        if (n.mesh >= 0) meshes.insert(n.mesh);
    for (int m : meshes) {
        const std::vector<gltf::Primitive>& prims = data.meshes[static_cast<size_t>(m)].primitives;
        for (size_t p = 0; p < prims.size(); ++p) {
            const gltf::Primitive& prim = prims[p];
            if (prim.mode != gltf::kTriangles) continue;
            int position = -1;
            for (const gltf::Attribute& a : prim.attributes)
                if (a.semantic == gltf::Semantic::Position) position = a.accessor;
            const uint64_t vertices = count(position);
            const uint64_t indices = prim.indices >= 0 ? count(prim.indices) : vertices;
            const uint64_t bytes = plus(times(vertices, kBytesPerVertex), times(indices, kBytesPerIndex));
            part(bytes, [&] {
                std::string at = "meshes[" + std::to_string(m) + "].primitives[" + std::to_string(p) + "]: " +
                                 mb(bytes) + " for POSITION (accessors[" + std::to_string(position) + "], " +
                                 std::to_string(vertices) + " vertices)";
                if (prim.indices >= 0)
                    at += " and indices (accessors[" + std::to_string(prim.indices) + "], " + std::to_string(indices) + ")";
                return at;
            });
        }
    }
    for (size_t s = 0; s < data.skins.size(); ++s) {
        const gltf::Skin& skin = data.skins[s];
        const uint64_t own = plus(times(skin.joints.size(), kBytesPerJoint), times(count(skin.inverseBindMatrices), 64));
        part(own, [&] {
            return "skins[" + std::to_string(s) + "]: " + mb(own) + " for " + std::to_string(skin.joints.size()) +
                   " joints and accessors[" + std::to_string(skin.inverseBindMatrices) + "]";
        });
        const std::set<int> joints(skin.joints.begin(), skin.joints.end());
        for (size_t ai = 0; ai < data.animations.size(); ++ai) {
            const gltf::Animation& a = data.animations[ai];
            uint64_t keys = 0;
            for (const gltf::AnimationChannel& c : a.channels) {
                if (c.node < 0 || joints.count(c.node) == 0 || c.path == gltf::TargetPath::Weights ||
                    c.path == gltf::TargetPath::Other)
                    continue;
                const gltf::AnimationSampler& sm = a.samplers[static_cast<size_t>(c.sampler)];
                keys = plus(keys, std::max(count(sm.input), count(sm.output)));
            }
            const uint64_t bytes = times(keys, kBytesPerKey);
            part(bytes, [&] {
                return "animations[" + std::to_string(ai) + "]: " + mb(bytes) + " for " + std::to_string(keys) +
                       " keys of its channels, copied for skins[" + std::to_string(s) + "]";
            });
        }
    }
    return total;
}

// One line for everything the import left out, and one warning when nothing can be drawn.
void Importer::reportLeftOut(const Model& model) {
    std::set<int> joints;
    for (const gltf::Skin& s : data.skins) joints.insert(s.joints.begin(), s.joints.end());
    for (const gltf::Animation& a : data.animations)
        for (const gltf::AnimationChannel& c : a.channels)
            if (c.node >= 0 && joints.count(c.node) == 0) ++leftOut.nodeAnimations;

    std::string list;
    auto item = [&](int count, const char* kind, const char* one, const char* many) {
        if (count == 0) return;
        if (!list.empty()) list += ", ";
        list += std::string(kind) + " (" + std::to_string(count) + " " + (count == 1 ? one : many) + ")";
    };
    item(leftOut.morphTargets, "morph targets", "primitive", "primitives");
    item(leftOut.stripsAndFans, "triangle strips and fans", "primitive", "primitives");
    item(leftOut.pointsAndLines, "points and lines", "primitive", "primitives");
    item(leftOut.wrapModes, "sampler wrap modes", "map", "maps");
    item(leftOut.colourAlpha, "vertex-colour alpha", "primitive", "primitives");
    item(leftOut.instancing, "instancing", "node", "nodes");
    item(leftOut.nodeAnimations, "node animations", "channel", "channels");
    item(leftOut.secondUvSet, "maps on a second uv set", "map", "maps");
    if (leftOut.badIndices > 0 && model.triangles > 0) {
        // Once for the whole file, however many primitives: where the first one is. (When
        // nothing is left to draw, the line that says so gives the reason.)
        if (!list.empty()) list += ", ";
        list += "triangles with an index past their vertices (" + std::to_string(leftOut.badIndices) +
                (leftOut.badIndices == 1 ? " triangle" : " triangles") + ", the first in " + leftOut.firstBadIndices +
                ")";
    }
    // Material extensions by name; a file with a great many names gets the first few.
    constexpr int kNamedExtensions = 8;
    int named = 0;
    for (const auto& [ext, count] : leftOut.materialExtensions)
        if (named++ < kNamedExtensions) item(count, ext.substr(0, 64).c_str(), "material", "materials");
    if (named > kNamedExtensions)
        list += ", " + std::to_string(named - kNamedExtensions) + " more material extensions";
    if (!list.empty()) log(LogLevel::Warn, "Import: %s: left out: %s", path.c_str(), list.c_str());
    if (leftOut.overBudget > 0)
        log(LogLevel::Warn, "Import: %s: %d image%s left out: the import's memory budget of %llu MB is spent",
            path.c_str(), leftOut.overBudget, leftOut.overBudget == 1 ? "" : "s",
            static_cast<unsigned long long>(budget >> 20));
    if (leftOut.badKeyTimes > 0)
        log(LogLevel::Warn, "Import: %s: %d animation channel%s dropped: key times that are not finite or not in order",
            path.c_str(), leftOut.badKeyTimes, leftOut.badKeyTimes == 1 ? "" : "s");

    if (model.triangles > 0) return;
    const char* why = nullptr;
    if (data.meshes.empty())
        why = "the file has no meshes";
    else if (data.nodes.empty())
        why = "the file has no nodes";
    else if (std::none_of(nodeIndex.begin(), nodeIndex.end(),
                          [&](const auto& n) { return data.nodes[static_cast<size_t>(n.first)].mesh >= 0; }))
        why = "no node of its scene has a mesh";
    if (why != nullptr) {
        log(LogLevel::Warn, "Import: %s has nothing to draw: %s", path.c_str(), why);
        return;
    }
    // Every primitive the scene reaches was dropped: say why, reason by reason.
    static const char* const kReasons[] = {
        "",
        "of points, lines, strips or fans",
        "without POSITION",
        "whose POSITION cannot be read",
        "with no vertices",
        "whose indices cannot be read",
        "with fewer than three indices",
        "whose indices are out of range",
        "whose positions are not finite",
    };
    static_assert(std::size(kReasons) == static_cast<size_t>(gltf::NoMesh::Count));
    std::string reasons;
    for (size_t r = 1; r < leftOut.noMesh.size(); ++r) {
        const int count = leftOut.noMesh[r];
        if (count == 0) continue;
        if (!reasons.empty()) reasons += ", ";
        reasons += std::to_string(count) + (count == 1 ? " primitive " : " primitives ") + kReasons[r];
    }
    if (reasons.empty()) reasons = "its meshes have no primitives";
    log(LogLevel::Warn, "Import: %s has nothing to draw: no triangle survived (%s)", path.c_str(), reasons.c_str());
}

// --- Run ----------------------------------------------------------------------------------

bool supportedExtension(const std::string& ext) {
    return ext == "KHR_texture_transform" || ext == "KHR_materials_emissive_strength" ||
           ext == "KHR_materials_clearcoat" || ext == "KHR_mesh_quantization";
}

Model* Importer::run(std::string* error) {
    if (Model* existing = assets.modelBySource(path)) return existing;

    auto fail = [&](const std::string& message) -> Model* {
        if (error != nullptr) *error = message;
        log(LogLevel::Error, "Import: %s", message.c_str());
        return nullptr;
    };
    const std::string resolved = resolvePath(path);
    std::vector<std::string> warnings;
    std::string failure;  // the reason, when it says more than the result's name
    gltf::Result result = gltf::parseFile(resolved, data, &failure);
    if (result == gltf::Result::FileNotFound && failure.empty()) {
        const std::string note = contentLookupNote({path});
        if (!note.empty()) failure = "file not found (" + note + ")";
    }
    if (result == gltf::Result::Success) {
        // glTF forbids loading a file whose required extensions or version a reader lacks:
        // it would show something else than its author made.
        for (const std::string& ext : data.extensionsRequired)
            if (!supportedExtension(ext)) return fail(path + " requires " + ext + ", which Velko Engine does not read");
        if (data.minVersion && gltf::versionAbove20(*data.minVersion))
            return fail(path + " requires glTF " + *data.minVersion + ", and Velko Engine reads glTF 2.0");
        result = gltf::loadBuffers(data, resolved, &warnings, true, &failure);
    }
    if (result != gltf::Result::Success)
        return fail("cannot read " + path + ": " +
                    (failure.empty() ? std::string(gltf::resultName(static_cast<int>(result))) : failure));
    for (const std::string& w : warnings) log(LogLevel::Warn, "Import: %s: %s", path.c_str(), w.c_str());

    // The memory budget, from the bytes read: the file and its buffers.
    uint64_t fileBytes = data.fileBytes;
    for (const gltf::Buffer& b : data.buffers) fileBytes += b.data.size();
    budget = kBudgetAllowance + fileBytes * kBudgetPerFileByte;
    std::string largest;
    if (const uint64_t planned = plannedBytes(&largest); planned > budget)
        return fail("cannot read " + path + ": its meshes and animations would take more than " +
                    std::to_string(planned >> 20) + " MB of memory, more than a file of " +
                    std::to_string(fileBytes) + " bytes can need (at most " + std::to_string(budget >> 20) +
                    " MB); the most asks " + largest);
    nameAssets();

    directory = parentPath(resolved);
    const std::string base = gltf::cleanName(stem(path));
    name = base;
    for (int n = 2; assets.model(name) != nullptr; ++n) name = base + " " + std::to_string(n);
    group = "Models/" + name;

    auto model = std::make_unique<Model>();
    model->name = name;
    model->group = group;
    model->source = path;

    prepareAhead();
    walkNodes(*model);

    std::vector<Mat4> globals(model->nodes.size());
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < model->nodes.size(); ++i) {
        const Model::Node& rec = model->nodes[i];
        const Mat4 local = Mat4::compose(rec.position, rec.rotation, rec.scale);
        globals[i] = rec.parent < 0 ? local : globals[static_cast<size_t>(rec.parent)] * local;
        for (const MeshAsset* asset : rec.meshes) {
            model->triangles += asset->triangles;
            const Vec3 bmin = asset->mesh->boundsMin, bmax = asset->mesh->boundsMax;
            for (int c = 0; c < 8; ++c) {
                const Vec4 corner{(c & 1) ? bmax.x : bmin.x, (c & 2) ? bmax.y : bmin.y, (c & 4) ? bmax.z : bmin.z, 1.0f};
                Vec4 p = globals[i] * corner;
                if (p.w != 0.0f) p = p / p.w;
                lo = min(lo, xyz(p));
                hi = max(hi, xyz(p));
            }
        }
    }
    if (lo.x <= hi.x) {
        model->boundsMin = lo;
        model->boundsMax = hi;
    }

    importSkins(*model, globals);
    reportLeftOut(*model);

    log(LogLevel::Info, "Imported %s: %zu nodes, %d meshes, %d textures, %zu triangles", path.c_str(),
        model->nodes.size(), meshCount, textureCount, model->triangles);
    assets.models.push_back(std::move(model));
    return assets.models.back().get();
}

}  // namespace

// --- Meshes (shared with the tests) -------------------------------------------------------

namespace gltf {

bool buildMeshData(const Document& data, const Primitive& prim, MeshData& out, bool* colourAlpha, NoMesh* why,
                   size_t* badIndices) {
    out = MeshData{};
    if (badIndices != nullptr) *badIndices = 0;
    auto none = [why](NoMesh reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (why != nullptr) *why = NoMesh::None;
    if (prim.mode != kTriangles) return none(NoMesh::NotTriangles);
    int position = -1, normal = -1, uv = -1, tangent = -1, color = -1, joints = -1, weights = -1;
    for (const Attribute& a : prim.attributes) {
        switch (a.semantic) {
            case Semantic::Position: position = a.accessor; break;
            case Semantic::Normal: normal = a.accessor; break;
            case Semantic::Tangent: tangent = a.accessor; break;
            case Semantic::TexCoord: if (a.set == 0) uv = a.accessor; break;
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
    if (color >= 0) {
        const bool read = readFloats(data, color, values, comps) && values.size() / std::max(comps, 1) == n;
        for (size_t i = 0; i < n; ++i) {
            float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            if (read) element(values, comps, i, c, 4);
            if (c[3] < 1.0f && colourAlpha != nullptr) *colourAlpha = true;
            out.vertices[i].color = {toSrgb(c[0]), toSrgb(c[1]), toSrgb(c[2])};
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
    out.indices.resize(out.indices.size() / 3 * 3);
    if (out.indices.empty()) return none(NoMesh::TooFewIndices);
    // A triangle naming a vertex that does not exist, or one whose position is not finite,
    // is dropped; the rest are kept. Vertices that are not finite go too, so that they
    // cannot reach the bounds.
    std::vector<uint8_t> finite(n);
    bool allFinite = true;
    for (size_t i = 0; i < n; ++i) {
        const Vec3& p = out.vertices[i].position;
        finite[i] = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        allFinite = allFinite && finite[i];
    }
    size_t kept = 0, outOfRange = 0;
    for (size_t t = 0; t < out.indices.size(); t += 3) {
        const uint32_t a = out.indices[t], b = out.indices[t + 1], c = out.indices[t + 2];
        if (a >= n || b >= n || c >= n) {
            ++outOfRange;
            continue;
        }
        if (!finite[a] || !finite[b] || !finite[c]) continue;
        out.indices[kept++] = a;
        out.indices[kept++] = b;
        out.indices[kept++] = c;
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

    if (normal < 0 || !normalsRead) out.recomputeNormals();
    if (!tangentsRead && !out.indices.empty()) {
        // The engine's own tangents take the bitangent along +v; glTF's v runs down the
        // image while a normal map's green points up it, so generated tangents turn round.
        out.computeTangents();
        for (Vertex& v : out.vertices) v.tangent.w = -v.tangent.w;
    }
    return !out.indices.empty();
}


}  // namespace gltf

// --- Entry point --------------------------------------------------------------------------

Model* importGltf(const std::string& path, Assets& assets, std::string* error) {
    Importer importer(path, assets);
    return importer.run(error);
}

}  // namespace velko
