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

// The glTF extensions the importer reads, in the order the summary line names them.
constexpr const char* kExtensionsRead[] = {
    "KHR_draco_mesh_compression", "EXT_meshopt_compression",  "KHR_mesh_quantization",
    "EXT_mesh_gpu_instancing",    "KHR_lights_punctual",      "KHR_texture_transform",
    "EXT_texture_webp",           "KHR_materials_emissive_strength", "KHR_materials_clearcoat",
    "KHR_materials_unlit",        "KHR_materials_transmission", "KHR_materials_volume",
    "KHR_materials_ior",          "KHR_materials_specular",   "KHR_materials_sheen",
};

bool readExtension(const std::string& ext) {
    return std::find(std::begin(kExtensionsRead), std::end(kExtensionsRead), ext) != std::end(kExtensionsRead);
}

// What an import leaves out, counted for one report line at its end.
struct LeftOut {
    int laterUvSets = 0;    // maps on a uv set past the second
    int basisuMaps = 0;     // maps whose texture has only a KHR_texture_basisu image
    int badKeyTimes = 0;    // channels whose key times are not finite or go backwards
    int badInstances = 0;   // instanced nodes whose instance attributes cannot be read (drawn once)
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
constexpr uint64_t kBytesPerInstance = 512; // an instance's place and the entity placed for it
// The largest image file read, as the texture decoders take it.
constexpr uint64_t kMaxImageFileBytes = uint64_t(320) << 20;

// One primitive's mesh, built and prepared for upload ahead of the node walk.
struct PreparedPrimitive {
    bool built = false;        // buildMeshData found triangles to draw
    gltf::NoMesh noMesh = gltf::NoMesh::None;  // why it was not built
    size_t badIndices = 0;     // triangles dropped for indices past its vertices
    std::size_t triangles = 0; // of the built data (its lines or points for those)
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

std::vector<std::string> uniqueNames(const std::vector<std::string>& raw);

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
    // (image, sRGB, sampling) -> texture or null; sampling 0 is the engine's own (repeat,
    // trilinear), k > 0 is samplings[k - 1].
    std::map<std::tuple<int, bool, int>, Texture*> textureCache;
    std::vector<TextureSampling> samplings;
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
    void decodeImageBytes(const uint8_t* bytes, size_t size, DecodedImage& out) const;
    [[nodiscard]] Texture* importImages(int texture, bool srgb);
    [[nodiscard]] Texture* mapTexture(const gltf::TextureView& view, bool srgb, uint16_t bit, MaterialExtensions& extensions);
    const Material& material(int index);
    const std::vector<MeshAsset*>& meshAssets(int mesh);
    void walkNodes(Model& model);
    void importLights(Model& model);
    void importSkins(Model& model, const std::vector<Mat4>& globals);
    void importNodeAnimations(Model& model, const std::vector<Mat4>& globals);
    bool readChannel(const gltf::Animation& anim, const gltf::AnimationChannel& ch, size_t weightCount,
                     AnimationClip::Channel& out);
    void reportChildRoots();
    bool readInstances(const gltf::Node& node, std::vector<Model::Instance>& out) const;
    std::string extensionsRead() const;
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

// Morph weights as numbers: one too large for a float (read as infinite) counts as 0.
std::vector<float> finiteWeights(std::vector<float> w) {
    for (float& v : w)
        if (!std::isfinite(v)) v = 0.0f;
    return w;
}

// Element i of a read accessor into dst (`want` slots). Like an element read of the parser
// this fails when the accessor has more components per element than the caller has room for.
bool element(const std::vector<float>& values, int components, size_t i, float* dst, int want) {
    if (components > want || components <= 0) return false;
    const float* src = &values[i * static_cast<size_t>(components)];
    for (int k = 0; k < components; ++k) dst[k] = src[k];
    return true;
}

// Builds a primitive of `mesh` and prepares it for upload with its levels of detail, through
// the mesh cache in cacheFolder (empty: none). Any thread.
void prepare(const gltf::Document& data, const gltf::Mesh& mesh, const gltf::Primitive& prim,
             const std::string& cacheFolder, PreparedPrimitive& out) {
    MeshData md;
    out.built = gltf::buildMeshData(data, prim, md, &out.noMesh, &out.badIndices);
    if (!out.built) return;
    out.triangles = md.primitive == MeshPrimitive::Triangles ? md.indices.size() / 3 : 0;
    if (!md.targets.empty()) md.weights = finiteWeights(mesh.weights);
    out.mesh = prepareMeshCached(std::move(md), true, cacheFolder);
}

// How a glTF sampler reads a texture, as GL's parameters; glTF's values are GL's enums, and
// an unset filter is the engine's own (trilinear, linear magnification).
TextureSampling samplingOf(const gltf::Sampler& s) {
    TextureSampling t;
    t.wrapS = static_cast<uint32_t>(s.wrapS);
    t.wrapT = static_cast<uint32_t>(s.wrapT);
    if (s.minFilter != 0) t.minFilter = static_cast<uint32_t>(s.minFilter);
    if (s.magFilter != 0) t.magFilter = static_cast<uint32_t>(s.magFilter);
    return t;
}

// " (clamp s, mirror t, nearest)": what sets a sampled texture's name apart from the image's.
std::string samplingName(const TextureSampling& t) {
    auto wrap = [](uint32_t w) { return w == 33071 ? "clamp" : w == 33648 ? "mirror" : "repeat"; };
    std::string out = t.wrapS == t.wrapT ? std::string(wrap(t.wrapS))
                                         : std::string(wrap(t.wrapS)) + " s, " + wrap(t.wrapT) + " t";
    if (t.magFilter == 9728) out += ", nearest";
    const char* minifying[] = {"nearest", "linear", "nearest-nearest", "linear-nearest", "nearest-linear", "linear"};
    const uint32_t m = t.minFilter;
    if (m != TextureSampling{}.minFilter) {
        const size_t k = m == 9728 ? 0 : m == 9729 ? 1 : m >= 9984 && m <= 9987 ? 2 + (m - 9984) : 5;
        out += std::string(", min ") + minifying[k];
    }
    return " (" + out + ")";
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
            decodeImageBytes(bytes, size, out.image);
        }
        return;
    }
    if (!image.uri) {
        out.problem = ": neither a uri nor a bufferView";
        return;
    }
    const std::string& uri = *image.uri;
    // WebP files are read whole and decoded here; the others go to the texture decoders.
    const bool webpFile = image.mimeType == "image/webp" || extension(uri) == "webp";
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
        decodeImageBytes(bytes.data(), bytes.size(), out.image);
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
    if (!webpFile) {
        (void)Texture::decodeFile(full, maxImageSide, out.image);  // a failure leaves out.image empty with its reason
        return;
    }
    std::string why;
    const std::optional<std::vector<uint8_t>> bytes = readFile(full, kMaxImageFileBytes, &why);
    if (!bytes)
        out.image.error = why;
    else
        decodeImageBytes(bytes->data(), bytes->size(), out.image);
}

// An encoded image in memory: WebP here, any other format by the texture decoders. Any thread.
void Importer::decodeImageBytes(const uint8_t* bytes, size_t size, DecodedImage& out) const {
    if (gltf::isWebp(bytes, size)) {
        gltf::DecodedWebp webp;
        if (gltf::decodeWebp(bytes, size, maxImageSide, webp)) {
            out.width = webp.width;
            out.height = webp.height;
            out.pixels = std::move(webp.pixels);
        } else {
            out.error = webp.error;
        }
        return;
    }
    if (size > static_cast<size_t>(INT_MAX)) {
        out.error = "more bytes than an image is read from";
        return;
    }
    (void)Texture::decodeBytes(bytes, static_cast<int>(size), maxImageSide, out);  // a failure leaves out empty with its reason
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
        // Done already in any sampling (an image read again in another is decoded again then).
        const auto done = textureCache.lower_bound(std::make_tuple(next.first, next.second, 0));
        if (next == key || (done != textureCache.end() && std::get<0>(done->first) == next.first &&
                            std::get<1>(done->first) == next.second))
            continue;
        const auto it = imageDecodes.find(next);
        if (it == imageDecodes.end() || !it->second.done) wave.push_back(next);
    }
    decodeImages(wave);
    return d;
}

Texture* Importer::importImages(int texture, bool srgb) {
    if (texture < 0) return nullptr;
    const gltf::Texture& tex = data.textures[static_cast<size_t>(texture)];
    const int imageIndex = tex.image;
    if (imageIndex < 0) return nullptr;
    // The file's sampler, when it reads otherwise than the engine's maps do, gives the image a
    // texture of its own.
    int sampling = 0;
    if (tex.sampler >= 0) {
        const TextureSampling t = samplingOf(data.samplers[static_cast<size_t>(tex.sampler)]);
        if (!(t == TextureSampling{})) {
            const auto it = std::find(samplings.begin(), samplings.end(), t);
            sampling = static_cast<int>(it - samplings.begin()) + 1;
            if (it == samplings.end()) samplings.push_back(t);
        }
    }
    const auto key = std::make_pair(imageIndex, srgb);
    const auto cacheKey = std::make_tuple(imageIndex, srgb, sampling);
    if (auto it = textureCache.find(cacheKey); it != textureCache.end()) return it->second;

    Texture decoded;
    Texture* result = nullptr;
    // Each image is bounded by the decoders' own limits; the budget bounds their sum.
    if (imageBytes >= budget) {
        ++leftOut.overBudget;
        textureCache[cacheKey] = nullptr;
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
        if (sampling > 0) {
            decoded.setSampling(samplings[static_cast<size_t>(sampling - 1)]);
            textureName += samplingName(samplings[static_cast<size_t>(sampling - 1)]);
        }
        result = assets.addTexture(textureName, std::move(decoded), group + "/Textures", path);
        ++textureCount;
    }
    textureCache[cacheKey] = result;
    return result;
}

// The map of a texture view: its texture on the first uv set, or on the second with `bit` set
// in extensions.uvSets; a later set is left out (counted for the report).
Texture* Importer::mapTexture(const gltf::TextureView& view, bool srgb, uint16_t bit, MaterialExtensions& extensions) {
    if (view.texture < 0) return nullptr;
    const int set = uvSetOf(view);
    if (set > 1) {
        ++leftOut.laterUvSets;
        return nullptr;
    }
    if (data.textures[static_cast<size_t>(view.texture)].basisuOnly) {
        ++leftOut.basisuMaps;
        return nullptr;
    }
    if (set == 1) extensions.uvSets |= bit;
    return importImages(view.texture, srgb);
}

// --- Materials ----------------------------------------------------------------------------

const Material& Importer::material(int index) {
    if (auto it = materialCache.find(index); it != materialCache.end()) return it->second;
    const gltf::Material& g = data.materials[static_cast<size_t>(index)];
    Material m;
    MaterialExtensions ext;  // kept only when the material uses any of it
    m.roughness = 0.8f;  // the glTF importer's default when there is no metal-rough block
    if (g.hasPbrMetallicRoughness) {
        m.baseColor = {toSrgb(g.baseColorFactor[0]), toSrgb(g.baseColorFactor[1]), toSrgb(g.baseColorFactor[2])};
        m.opacity = g.baseColorFactor[3];
        m.metallic = g.metallicFactor;
        m.roughness = g.roughnessFactor;
        m.baseColorMap = mapTexture(g.baseColorTexture, true, kBaseMapBit, ext);
        m.baseUV = uvTransformOf(g.baseColorTexture);
        m.metallicRoughnessMap = mapTexture(g.metallicRoughnessTexture, false, kMetallicRoughnessMapBit, ext);
        m.metallicRoughnessUV = uvTransformOf(g.metallicRoughnessTexture);
    }
    m.normalMap = mapTexture(g.normalTexture, false, kNormalMapBit, ext);
    m.normalUV = uvTransformOf(g.normalTexture);
    if (g.normalTexture.texture >= 0) m.normalScale = g.normalTexture.scale;
    m.occlusionMap = mapTexture(g.occlusionTexture, false, kOcclusionMapBit, ext);
    m.occlusionUV = uvTransformOf(g.occlusionTexture);
    if (g.occlusionTexture.texture >= 0) m.occlusionStrength = g.occlusionTexture.scale;
    m.emissiveMap = mapTexture(g.emissiveTexture, true, kEmissiveMapBit, ext);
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

    // The ratified extensions, in the block only materials that use them point at. Factors
    // are taken as they are; colours are linear.
    auto vec3 = [](const float* f) { return Vec3{f[0], f[1], f[2]}; };
    ext.unlit = g.unlit;
    ext.transmission = std::clamp(g.transmissionFactor, 0.0f, 1.0f);
    ext.transmissionMap = mapTexture(g.transmissionTexture, false, kTransmissionMapBit, ext);
    ext.transmissionUV = uvTransformOf(g.transmissionTexture);
    ext.thickness = std::max(g.thicknessFactor, 0.0f);
    ext.thicknessMap = mapTexture(g.thicknessTexture, false, kThicknessMapBit, ext);
    ext.thicknessUV = uvTransformOf(g.thicknessTexture);
    ext.attenuationColor = vec3(g.attenuationColor);
    ext.attenuationDistance = g.attenuationDistance > 0.0f && std::isfinite(g.attenuationDistance)
                                  ? g.attenuationDistance
                                  : 0.0f;
    ext.ior = (g.ior >= 1.0f && std::isfinite(g.ior)) || g.ior == 0.0f ? g.ior : 1.5f;  // 0: a mirror
    ext.specular = std::max(g.specularFactor, 0.0f);
    ext.specularMap = mapTexture(g.specularTexture, false, kSpecularMapBit, ext);
    ext.specularUV = uvTransformOf(g.specularTexture);
    ext.specularColor = max(vec3(g.specularColorFactor), Vec3{0.0f, 0.0f, 0.0f});
    ext.specularColorMap = mapTexture(g.specularColorTexture, true, kSpecularColorMapBit, ext);
    ext.specularColorUV = uvTransformOf(g.specularColorTexture);
    ext.sheenColor = max(vec3(g.sheenColorFactor), Vec3{0.0f, 0.0f, 0.0f});
    ext.sheenColorMap = mapTexture(g.sheenColorTexture, true, kSheenColorMapBit, ext);
    ext.sheenColorUV = uvTransformOf(g.sheenColorTexture);
    ext.sheenRoughness = std::clamp(g.sheenRoughnessFactor, 0.0f, 1.0f);
    ext.sheenRoughnessMap = mapTexture(g.sheenRoughnessTexture, false, kSheenRoughnessMapBit, ext);
    ext.sheenRoughnessUV = uvTransformOf(g.sheenRoughnessTexture);
    if (ext.unlit || ext.uvSets != 0 || ext.shadedForward()) m.extensions = assets.keepMaterialExtensions(ext);

    for (const std::string& ext : g.extensions)
        if (!readExtension(ext)) ++leftOut.materialExtensions[ext];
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
        PreparedPrimitive made;
        if (ahead != preparedMeshes.end() && p < ahead->second.size())
            made = std::move(ahead->second[p]);
        else
            prepare(data, mesh, prim, preparedMeshFolder, made);
        if (made.badIndices > 0) {
            if (leftOut.badIndices == 0)
                leftOut.firstBadIndices = "meshes[" + std::to_string(meshIndex) + "].primitives[" + std::to_string(p) + "]";
            leftOut.badIndices += made.badIndices;
        }
        if (!made.built) {
            ++leftOut.noMesh[static_cast<size_t>(made.noMesh)];
            continue;
        }
        Material mat = prim.material >= 0 ? material(prim.material) : Material{};
        // Points and lines are drawn unlit, with no shadow.
        if (made.mesh.full.primitive != MeshPrimitive::Triangles) mat.castShadows = false;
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
    // A root the scene lists that is also another node's child is drawn once, as a root:
    // the walk below its parent passes over it.
    std::vector<uint8_t> isRoot(data.nodes.size(), 0);
    for (int r : roots) isRoot[static_cast<size_t>(r)] = 1;
    std::vector<std::pair<int, int32_t>> order;
    std::vector<std::pair<int, int32_t>> stack;  // (glTF node, parent's place)
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, -1);
    while (!stack.empty()) {
        const auto entry = stack.back();
        stack.pop_back();
        const int32_t self = static_cast<int32_t>(order.size());
        order.push_back(entry);
        const gltf::Node& node = data.nodes[static_cast<size_t>(entry.first)];
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            if (!isRoot[static_cast<size_t>(*it)]) stack.emplace_back(*it, self);
    }
    return order;
}

// One warning per root of the walked scene that is another node's child.
void Importer::reportChildRoots() {
    const int scene = data.scenes.empty() ? -1 : (data.scene >= 0 ? data.scene : 0);
    for (const auto& [s, node] : data.childRoots) {
        if (s != scene) continue;
        const int parent = data.nodes[static_cast<size_t>(node)].parent;
        log(LogLevel::Warn, "Import: %s: scenes[%d] lists nodes[%d], a child of nodes[%d], as a root: drawn once, as a root",
            path.c_str(), s, node, parent);
    }
}

// EXT_mesh_gpu_instancing's places of a node: translation, rotation and scale per instance,
// each attribute optional. False (and none) when an attribute cannot be read, has the wrong
// number of components or another count than the others.
bool Importer::readInstances(const gltf::Node& node, std::vector<Model::Instance>& out) const {
    out.clear();
    const int accessors[3] = {node.instanceTranslation, node.instanceRotation, node.instanceScale};
    const int wanted[3] = {3, 4, 3};
    std::vector<float> values[3];
    size_t count = 0;
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        if (accessors[k] < 0) continue;
        int components = 0;
        if (!gltf::readFloats(data, accessors[k], values[k], components) || components != wanted[k]) return false;
        for (float v : values[k])
            if (!std::isfinite(v)) return false;
        const size_t n = values[k].size() / static_cast<size_t>(components);
        if (any && n != count) return false;
        count = n;
        any = true;
    }
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        Model::Instance& place = out[i];
        if (!values[0].empty()) place.position = Vec3{values[0][3 * i], values[0][3 * i + 1], values[0][3 * i + 2]};
        if (!values[1].empty())
            place.rotation = normalize(Quat{values[1][4 * i], values[1][4 * i + 1], values[1][4 * i + 2], values[1][4 * i + 3]});
        if (!values[2].empty()) place.scale = Vec3{values[2][3 * i], values[2][3 * i + 1], values[2][3 * i + 2]};
    }
    return true;
}

void Importer::walkNodes(Model& model) {
    for (const auto& [nodeIndexInFile, parent] : walkOrder()) {
        const gltf::Node& node = data.nodes[static_cast<size_t>(nodeIndexInFile)];
        Model::Node rec;
        rec.name = node.name ? *node.name : "Node " + std::to_string(model.nodes.size());
        rec.parent = parent;
        decomposeMatrix(gltf::localTransform(node), rec.position, rec.rotation, rec.scale);
        if (node.mesh >= 0) rec.meshes = meshAssets(node.mesh);
        rec.skin = node.skin;
        rec.weights = finiteWeights(node.weights);
        rec.light = node.light;
        if (node.instanced && !readInstances(node, rec.instances)) ++leftOut.badInstances;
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
        if (view.texture < 0 || uvSetOf(view) > 1) return;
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
            plan(g.transmissionTexture, false);
            plan(g.thicknessTexture, false);
            plan(g.specularTexture, false);
            plan(g.specularColorTexture, true);
            plan(g.sheenColorTexture, true);
            plan(g.sheenRoughnessTexture, false);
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
            const gltf::Mesh& m = data.meshes[static_cast<size_t>(mesh)];
            prepare(data, m, m.primitives[p], preparedMeshFolder, preparedMeshes.at(mesh)[p]);
        } else {
            const size_t k = i - primitives.size();
            decodeImage(data.images[static_cast<size_t>(images[k].first)], *imageSlots[k]);
        }
    });
}

// --- Skins and clips ----------------------------------------------------------------------

// Reads one animation channel's keys into `out` (its path, interpolation, times and values;
// morph weights, `weightCount` per key, for a weights channel). False when its keys cannot be
// read or are too few for its values: the channel is then dropped (times that are not finite
// or go backwards are counted for the report).
bool Importer::readChannel(const gltf::Animation& anim, const gltf::AnimationChannel& ch, size_t weightCount,
                           AnimationClip::Channel& out) {
    const gltf::AnimationSampler& sampler = anim.samplers[static_cast<size_t>(ch.sampler)];
    out.path = static_cast<int>(ch.path);
    out.interpolation = static_cast<int>(sampler.interpolation);

    // Key data that cannot be read, or fewer outputs than keys need, would make the sampler
    // read past its values: such a channel is dropped.
    std::vector<float> times;
    int timeComps = 0;
    if (!gltf::readFloats(data, sampler.input, times, timeComps) || timeComps != 1) return false;
    // Sampling searches the times: they must be numbers, in order.
    bool ordered = true;
    for (size_t i = 0; i < times.size() && ordered; ++i)
        ordered = std::isfinite(times[i]) && (i == 0 || times[i] >= times[i - 1]);
    if (!ordered) {
        ++leftOut.badKeyTimes;
        return false;
    }
    std::vector<float> values;
    int valueComps = 0;
    const size_t perKey = sampler.interpolation == gltf::Interpolation::CubicSpline ? 3 : 1;
    if (ch.path == gltf::TargetPath::Weights) {
        if (weightCount == 0 || !gltf::readFloats(data, sampler.output, values, valueComps) || valueComps != 1) return false;
        if (times.size() > values.size() / perKey / weightCount) return false;
        out.times = std::move(times);
        values.resize(out.times.size() * perKey * weightCount);
        // A weight that is not a number would spread to every vertex it moves.
        for (float& w : values)
            if (!std::isfinite(w)) w = 0.0f;
        out.weights = std::move(values);
        out.weightCount = static_cast<int>(weightCount);
        return true;
    }
    const int want = ch.path == gltf::TargetPath::Rotation ? 4 : 3;
    if (!gltf::readFloats(data, sampler.output, values, valueComps) || valueComps > want) return false;
    const size_t outputs = values.size() / static_cast<size_t>(valueComps);
    if (outputs < times.size() * perKey) return false;

    out.times = std::move(times);
    out.values.assign(outputs, Vec4{});
    for (size_t e = 0; e < outputs; ++e) element(values, valueComps, e, &out.values[e].x, 4);
    return true;
}

namespace {

// Entry and exit of every glTF node in a depth-first walk of the node forest, for ancestor
// tests: a is an ancestor of b when enter[a] < enter[b] and exit[b] <= exit[a]. The walk
// keeps its own stack (a deep chain stays off the call stack); the parser has made sure the
// parents form a forest.
struct NodeTour {
    std::vector<uint32_t> enter, exit;
    explicit NodeTour(const gltf::Document& data) {
        const size_t n = data.nodes.size();
        enter.assign(n, 0);
        exit.assign(n, 0);
        uint32_t clock = 0;
        std::vector<std::pair<size_t, size_t>> stack;  // (node, next child)
        for (size_t r = 0; r < n; ++r) {
            if (data.nodes[r].parent >= 0) continue;
            stack.emplace_back(r, 0);
            enter[r] = clock++;
            while (!stack.empty()) {
                auto& [node, next] = stack.back();
                const std::vector<int>& children = data.nodes[node].children;
                if (next < children.size()) {
                    const size_t c = static_cast<size_t>(children[next++]);
                    enter[c] = clock++;
                    stack.emplace_back(c, 0);
                } else {
                    exit[node] = clock++;
                    stack.pop_back();
                }
            }
        }
    }
    bool ancestor(size_t a, size_t b) const { return enter[a] < enter[b] && exit[b] <= exit[a]; }
};

// An empty clip named as animation `k` of the file is (its name, or "Clip k").
AnimationClip namedClip(const gltf::Animation& anim, size_t k) {
    AnimationClip clip;
    clip.name = anim.name ? *anim.name : "Clip " + std::to_string(k);
    return clip;
}

// Appends a joint to `sk` for `node`: its name, parent, rest pose (the node's transform) and
// inverse bind.
void addJoint(Skeleton& sk, const gltf::Node& node, std::string name, int parent, const Mat4& inverseBind) {
    sk.joints.push_back(std::move(name));
    sk.parents.push_back(parent);
    Vec3 t, s;
    Quat r;
    decomposeMatrix(gltf::localTransform(node), t, r, s);
    sk.rest.translations.push_back(t);
    sk.rest.rotations.push_back(r);
    sk.rest.scales.push_back(s);
    sk.inverseBind.push_back(inverseBind);
}

}  // namespace

void Importer::importSkins(Model& model, const std::vector<Mat4>& globals) {
    const NodeTour tour(data);
    // Nodes whose place can change: joints of any skin, and nodes a clip moves.
    std::set<int> anyJoint, animatedNodes;
    for (const gltf::Skin& skin : data.skins) anyJoint.insert(skin.joints.begin(), skin.joints.end());
    for (const gltf::Animation& anim : data.animations)
        for (const gltf::AnimationChannel& ch : anim.channels)
            if (ch.node >= 0 && ch.path != gltf::TargetPath::Weights && ch.path != gltf::TargetPath::Other)
                animatedNodes.insert(ch.node);
    // The model-space matrix of a glTF node the walk placed (the identity for one it did not).
    auto globalOf = [&](int node) {
        const auto it = nodeIndex.find(node);
        return it != nodeIndex.end() ? globals[static_cast<size_t>(it->second)] : Mat4::identity();
    };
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

        // Each joint's parent is its nearest ancestor in the node tree that is a joint of this
        // skin (plain nodes may lie between): the joints in the tree's order, on a stack of
        // the ones whose subtree the walk is in.
        const size_t jointCount = g.joints.size();
        std::vector<int> nearest(jointCount, -1);
        {
            std::vector<size_t> byTour;
            for (const auto& [node, j] : jointOf) byTour.push_back(static_cast<size_t>(node));
            std::sort(byTour.begin(), byTour.end(),
                      [&](size_t a, size_t b) { return tour.enter[a] < tour.enter[b]; });
            std::vector<size_t> open;
            std::map<int, int> nearestNode;  // glTF node -> its nearest joint ancestor's node
            for (size_t node : byTour) {
                while (!open.empty() && !tour.ancestor(open.back(), node)) open.pop_back();
                nearestNode[static_cast<int>(node)] = open.empty() ? -1 : static_cast<int>(open.back());
                open.push_back(node);
            }
            for (size_t j = 0; j < jointCount; ++j) {
                const int up = nearestNode[g.joints[j]];
                if (up >= 0) nearest[j] = jointOf[up];
            }
        }

        for (size_t j = 0; j < jointCount; ++j) {
            const gltf::Node& node = data.nodes[static_cast<size_t>(g.joints[j])];
            // Fewer inverse binds than joints: the joints past the end keep the identity.
            Mat4 ib;
            if (j < inverseBindCount)
                for (int k = 0; k < 16; ++k) ib.m[k] = inverseBinds[j * 16 + static_cast<size_t>(k)];
            addJoint(sk, node, node.name ? *node.name : "Joint " + std::to_string(j), nearest[j], ib);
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

        int rootParent = -1;  // the glTF node above the first parentless joint that has one
        for (size_t j = 0; j < jointCount; ++j) {
            if (sk.parents[j] != -1) continue;
            const int parentNode = data.nodes[static_cast<size_t>(g.joints[j])].parent;
            if (parentNode < 0) continue;
            if (auto it = nodeIndex.find(parentNode); it != nodeIndex.end()) {
                sk.root = globals[static_cast<size_t>(it->second)];
                rootParent = parentNode;
            }
            break;
        }
        // Every joint placed by its own place in the tree, when the joints hang under more
        // than that one node or plain nodes lie between joints (face and eye rigs).
        bool oneRoot = true;
        for (size_t j = 0; j < jointCount && oneRoot; ++j) {
            const int parentNode = data.nodes[static_cast<size_t>(g.joints[j])].parent;
            if (sk.parents[j] >= 0)
                oneRoot = parentNode == g.joints[static_cast<size_t>(sk.parents[j])];
            else
                oneRoot = parentNode < 0 || parentNode == rootParent || nodeIndex.count(parentNode) == 0;
        }
        if (!oneRoot) {
            sk.above.resize(jointCount);
            for (size_t j = 0; j < jointCount; ++j) {
                const int parentNode = data.nodes[static_cast<size_t>(g.joints[j])].parent;
                if (sk.parents[j] < 0) {
                    sk.above[j] = parentNode >= 0 ? globalOf(parentNode) : Mat4::identity();
                    continue;
                }
                const int jointNode = g.joints[static_cast<size_t>(sk.parents[j])];
                if (parentNode != jointNode) sk.above[j] = inverse(globalOf(jointNode)) * globalOf(parentNode);
            }
        }

        // A joint hanging under a node that moves (a joint of another skin, as in nested rigs,
        // or a node some clip moves, as an animated armature) must follow it. Then every node
        // above and between the skin's joints joins the skeleton as a joint of its own, after
        // the skin's (inverse bind identity, no vertex of the skin's): the skin's clips move
        // them as the other animators do theirs, and the whole chain is placed from the
        // model's root.
        bool follows = false;
        for (size_t j = 0; j < jointCount && !follows; ++j)
            for (int up = data.nodes[static_cast<size_t>(g.joints[j])].parent; up >= 0 && !follows;
                 up = data.nodes[static_cast<size_t>(up)].parent)
                follows = jointOf.count(up) == 0 && (anyJoint.count(up) != 0 || animatedNodes.count(up) != 0);
        if (follows) {
            std::vector<int> added;
            std::set<int> seen;
            for (size_t j = 0; j < jointCount; ++j)
                for (int up = data.nodes[static_cast<size_t>(g.joints[j])].parent; up >= 0;
                     up = data.nodes[static_cast<size_t>(up)].parent) {
                    if (jointOf.count(up) != 0 || !seen.insert(up).second) break;
                    added.push_back(up);
                }
            // Parents first: an ancestor enters the node tree's walk before its descendants.
            std::sort(added.begin(), added.end(), [&](int a, int b) {
                return tour.enter[static_cast<size_t>(a)] < tour.enter[static_cast<size_t>(b)];
            });
            for (int node : added) {
                const gltf::Node& n = data.nodes[static_cast<size_t>(node)];
                jointOf[node] = static_cast<int>(sk.joints.size());
                addJoint(sk, n, n.name ? *n.name : "Node " + std::to_string(node), -1, Mat4::identity());
            }
            // Every joint's parent is now its node's own parent (or none at the top).
            for (size_t j = 0; j < sk.joints.size(); ++j) {
                const int node = j < jointCount ? g.joints[j] : added[j - jointCount];
                const int up = data.nodes[static_cast<size_t>(node)].parent;
                const auto it = up >= 0 ? jointOf.find(up) : jointOf.end();
                sk.parents[j] = it != jointOf.end() ? it->second : -1;
            }
            sk.root = Mat4::identity();
            sk.above.clear();
            sk.order.clear();
            std::vector<bool> placed(sk.joints.size(), false);
            for (bool progress = true; progress && sk.order.size() < sk.joints.size();) {
                progress = false;
                for (size_t j = 0; j < sk.joints.size(); ++j) {
                    const int p = sk.parents[j];
                    if (placed[j] || (p != -1 && !placed[static_cast<size_t>(p)])) continue;
                    placed[j] = true;
                    sk.order.push_back(static_cast<int>(j));
                    progress = true;
                }
            }
        }

        // Morph weights of a skinned node with morph targets play with its skin's clips.
        auto weightsOf = [&](int node) -> size_t {
            if (node < 0) return 0;
            const gltf::Node& n = data.nodes[static_cast<size_t>(node)];
            if (n.skin != static_cast<int>(si) || n.mesh < 0) return 0;
            size_t count = 0;
            for (const gltf::Primitive& p : data.meshes[static_cast<size_t>(n.mesh)].primitives)
                count = std::max(count, p.targets.size());
            return count;
        };
        for (size_t k = 0; k < data.animations.size(); ++k) {
            const gltf::Animation& anim = data.animations[k];
            AnimationClip clip = namedClip(anim, k);
            bool weightsRead = false;
            for (const gltf::AnimationChannel& ch : anim.channels) {
                if (ch.node < 0) continue;
                AnimationClip::Channel c;
                if (ch.path == gltf::TargetPath::Weights) {
                    const size_t count = weightsOf(ch.node);
                    if (count == 0 || weightsRead || !readChannel(anim, ch, count, c)) continue;
                    weightsRead = true;
                    c.joint = -1;
                } else {
                    auto joint = jointOf.find(ch.node);
                    if (joint == jointOf.end()) continue;
                    if (ch.path != gltf::TargetPath::Translation && ch.path != gltf::TargetPath::Rotation &&
                        ch.path != gltf::TargetPath::Scale)
                        continue;
                    c.joint = joint->second;
                    if (!readChannel(anim, ch, 0, c)) continue;
                }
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

// Node animations: every node the file animates (translation, rotation, scale, and morph
// weights of an unskinned morphed mesh) that is no skin's joint gets a skin of its own, one
// joint (the node), with a clip per animation that moves it. A skinned node's transform does
// not place its mesh (its joints do), so its channels are not played.
void Importer::importNodeAnimations(Model& model, const std::vector<Mat4>& globals) {
    std::set<int> moved;  // unskinned glTF nodes some channel moves
    for (const gltf::Animation& anim : data.animations)
        for (const gltf::AnimationChannel& ch : anim.channels)
            if (ch.node >= 0 && ch.path != gltf::TargetPath::Other && data.nodes[static_cast<size_t>(ch.node)].skin < 0)
                moved.insert(ch.node);
    if (moved.empty()) return;
    std::map<size_t, int> fileNodeOf;  // record -> glTF node
    for (const auto& [fileNode, record] : nodeIndex) fileNodeOf[static_cast<size_t>(record)] = fileNode;
    std::vector<std::string> rawNames;
    std::vector<size_t> animated;  // records that some channel moves, in record order
    for (const auto& [record, fileNode] : fileNodeOf) {
        if (model.nodes[record].joint || moved.count(fileNode) == 0) continue;
        animated.push_back(record);
        rawNames.push_back(model.nodes[record].name);
    }
    if (animated.empty()) return;
    const std::vector<std::string> names = uniqueNames(rawNames);
    for (size_t a = 0; a < animated.size(); ++a) {
        const size_t i = animated[a];
        Model::Node& rec = model.nodes[i];
        const int fileNode = fileNodeOf[i];
        const gltf::Node& node = data.nodes[static_cast<size_t>(fileNode)];
        size_t weightCount = 0;
        if (node.mesh >= 0)
            for (const gltf::Primitive& p : data.meshes[static_cast<size_t>(node.mesh)].primitives)
                weightCount = std::max(weightCount, p.targets.size());

        auto skin = std::make_unique<Skin>();
        skin->name = name + "/" + names[a] + " (node)";
        skin->source = group;
        skin->node = true;
        Skeleton& sk = skin->skeleton;
        sk.joints = {rec.name};
        sk.parents = {-1};
        sk.order = {0};
        sk.inverseBind = {Mat4::identity()};
        sk.rest.translations = {rec.position};
        sk.rest.rotations = {rec.rotation};
        sk.rest.scales = {rec.scale};
        // The node's entity hangs from its nearest ancestor that has one (a bare joint has
        // none): what lies between that entity and the node's parent goes in front.
        sk.root = Mat4::identity();
        int32_t up = rec.parent;
        while (up >= 0 && model.nodes[static_cast<size_t>(up)].joint && model.nodes[static_cast<size_t>(up)].meshes.empty())
            up = model.nodes[static_cast<size_t>(up)].parent;
        if (up != rec.parent) {
            const Mat4 parentGlobal = rec.parent >= 0 ? globals[static_cast<size_t>(rec.parent)] : Mat4::identity();
            sk.root = up >= 0 ? inverse(globals[static_cast<size_t>(up)]) * parentGlobal : parentGlobal;
        }

        for (size_t k = 0; k < data.animations.size(); ++k) {
            const gltf::Animation& anim = data.animations[k];
            AnimationClip clip = namedClip(anim, k);
            bool weightsRead = false;
            for (const gltf::AnimationChannel& ch : anim.channels) {
                if (ch.node != fileNode || ch.path == gltf::TargetPath::Other) continue;
                const bool weights = ch.path == gltf::TargetPath::Weights;
                if (weights && (weightsRead || weightCount == 0 || node.skin >= 0)) continue;
                if (!weights && node.skin >= 0) continue;
                AnimationClip::Channel c;
                c.joint = weights ? -1 : 0;
                if (!readChannel(anim, ch, weights ? weightCount : 0, c)) continue;
                weightsRead = weightsRead || weights;
                if (!c.times.empty()) clip.duration = std::fmax(clip.duration, c.times.back());
                clip.channels.push_back(std::move(c));
            }
            if (!clip.channels.empty()) skin->clips.push_back(std::move(clip));
        }
        if (skin->clips.empty()) continue;  // every channel was dropped
        // The weights alone, for the node's meshes on entities of their own.
        std::unique_ptr<Skin> weightsOnly;
        if (rec.meshes.size() > 1 || !rec.instances.empty()) {
            for (const AnimationClip& clip : skin->clips) {
                if (!clip.hasWeights()) continue;
                if (weightsOnly == nullptr) {
                    weightsOnly = std::make_unique<Skin>();
                    weightsOnly->name = name + "/" + names[a] + " (weights)";
                    weightsOnly->source = group;
                    weightsOnly->node = true;
                }
                AnimationClip copy;
                copy.name = clip.name;
                copy.duration = clip.duration;
                for (const AnimationClip::Channel& c : clip.channels)
                    if (c.path == 3) copy.channels.push_back(c);
                weightsOnly->clips.push_back(std::move(copy));
            }
        }
        log(LogLevel::Info, "Imported node animation %s: %zu clips", skin->name.c_str(), skin->clips.size());
        assets.skins.push_back(std::move(skin));
        rec.animation = assets.skins.back().get();
        if (weightsOnly != nullptr) {
            assets.skins.push_back(std::move(weightsOnly));
            rec.weightsAnimation = assets.skins.back().get();
        }
    }
}

// The file's lights, and each node's light as its record's.
void Importer::importLights(Model& model) {
    for (const gltf::PunctualLight& l : data.lights) {
        Model::Light out;
        out.name = l.name ? *l.name : "Light " + std::to_string(model.lights.size());
        out.directional = l.type == gltf::LightType::Directional;
        out.spot = l.type == gltf::LightType::Spot;
        float color[3];
        for (int c = 0; c < 3; ++c) color[c] = std::isfinite(l.color[c]) ? std::clamp(l.color[c], 0.0f, 1.0f) : 1.0f;
        out.color = {toSrgb(color[0]), toSrgb(color[1]), toSrgb(color[2])};
        out.intensity = std::isfinite(l.intensity) ? std::max(l.intensity, 0.0f) : 0.0f;
        // Without a range the light reaches where its falloff (intensity over distance
        // squared) drops under a hundredth of a unit of light.
        const float brightest = out.intensity * std::max({color[0], color[1], color[2]});
        const float reach = std::sqrt(std::max(brightest, 0.0f) * 100.0f);
        out.range = l.range > 0.0f && std::isfinite(l.range) ? l.range : std::clamp(reach, 1.0f, 1000.0f);
        if (out.spot) {
            const float outer = std::clamp(std::isfinite(l.outerConeAngle) ? l.outerConeAngle : 0.7853982f, 0.001f, 1.5707964f);
            const float inner = std::clamp(std::isfinite(l.innerConeAngle) ? l.innerConeAngle : 0.0f, 0.0f, outer);
            out.outerAngle = 2.0f * outer * 57.29578f;
            out.softness = (outer - inner) / outer;
        }
        model.lights.push_back(out);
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
    auto times = [](uint64_t n, uint64_t each) { return each != 0 && n > UINT64_MAX / each ? UINT64_MAX : n * each; };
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
            if (prim.mode < 0) continue;
            int position = -1;
            for (const gltf::Attribute& a : prim.attributes)
                if (a.semantic == gltf::Semantic::Position) position = a.accessor;
            const uint64_t vertices = count(position);
            // Strips and fans become lists of up to three indices per index.
            const uint64_t perIndex = prim.mode == gltf::kTriangleStrip || prim.mode == gltf::kTriangleFan ? 3 : 1;
            const uint64_t indices = times(prim.indices >= 0 ? count(prim.indices) : vertices, perIndex);
            // A morph target's three displacements per vertex, read and kept.
            const uint64_t morphs = times(times(vertices, prim.targets.size()), 3 * 12 * 2);
            const uint64_t bytes = plus(plus(times(vertices, kBytesPerVertex), times(indices, kBytesPerIndex)), morphs);
            part(bytes, [&] {
                std::string at = "meshes[" + std::to_string(m) + "].primitives[" + std::to_string(p) + "]: " +
                                 mb(bytes) + " for POSITION (accessors[" + std::to_string(position) + "], " +
                                 std::to_string(vertices) + " vertices)";
                if (prim.indices >= 0)
                    at += " and indices (accessors[" + std::to_string(prim.indices) + "], " + std::to_string(indices) + ")";
                if (!prim.targets.empty()) at += " with " + std::to_string(prim.targets.size()) + " morph targets";
                return at;
            });
        }
    }
    for (size_t n = 0; n < data.nodes.size(); ++n) {
        const gltf::Node& node = data.nodes[n];
        if (!node.instanced) continue;
        uint64_t places = 0;
        for (int a : {node.instanceTranslation, node.instanceRotation, node.instanceScale}) places = std::max(places, count(a));
        const uint64_t bytes = times(places, kBytesPerInstance);
        part(bytes, [&] {
            return "nodes[" + std::to_string(n) + "]: " + mb(bytes) + " for " + std::to_string(places) + " instances";
        });
    }
    // Keys of an animation's channels on a node that `counts` takes.
    auto channelKeys = [&](const gltf::Animation& a, const auto& counts) {
        uint64_t keys = 0;
        for (const gltf::AnimationChannel& c : a.channels) {
            if (c.node < 0 || c.path == gltf::TargetPath::Other || !counts(c)) continue;
            const gltf::AnimationSampler& sm = a.samplers[static_cast<size_t>(c.sampler)];
            keys = plus(keys, std::max(count(sm.input), count(sm.output)));
        }
        return keys;
    };
    // Node animations copy the keys of the channels of unskinned nodes that are no joints once.
    std::set<int> anyJoint;
    for (const gltf::Skin& skin : data.skins) anyJoint.insert(skin.joints.begin(), skin.joints.end());
    for (size_t ai = 0; ai < data.animations.size(); ++ai) {
        const uint64_t keys = channelKeys(data.animations[ai], [&](const gltf::AnimationChannel& c) {
            return data.nodes[static_cast<size_t>(c.node)].skin < 0 && anyJoint.count(c.node) == 0;
        });
        const uint64_t bytes = times(keys, kBytesPerKey);
        part(bytes, [&] {
            return "animations[" + std::to_string(ai) + "]: " + mb(bytes) + " for " + std::to_string(keys) +
                   " keys of its node channels";
        });
    }
    for (size_t s = 0; s < data.skins.size(); ++s) {
        const gltf::Skin& skin = data.skins[s];
        const uint64_t own = plus(times(skin.joints.size(), kBytesPerJoint), times(count(skin.inverseBindMatrices), 64));
        part(own, [&] {
            return "skins[" + std::to_string(s) + "]: " + mb(own) + " for " + std::to_string(skin.joints.size()) +
                   " joints and accessors[" + std::to_string(skin.inverseBindMatrices) + "]";
        });
        const std::set<int> joints(skin.joints.begin(), skin.joints.end());
        // A skin whose joints hang under other nodes may take those nodes' channels too
        // (importSkins): every channel counts then.
        bool nested = false;
        for (int j : skin.joints) {
            const int up = data.nodes[static_cast<size_t>(j)].parent;
            nested = nested || (up >= 0 && joints.count(up) == 0);
        }
        for (size_t ai = 0; ai < data.animations.size(); ++ai) {
            const uint64_t keys = channelKeys(data.animations[ai], [&](const gltf::AnimationChannel& c) {
                const bool skinnedWeights = c.path == gltf::TargetPath::Weights &&
                                            data.nodes[static_cast<size_t>(c.node)].skin == static_cast<int>(s);
                return (joints.count(c.node) != 0 || skinnedWeights || nested) &&
                       (c.path != gltf::TargetPath::Weights || skinnedWeights);
            });
            const uint64_t bytes = times(keys, kBytesPerKey);
            part(bytes, [&] {
                return "animations[" + std::to_string(ai) + "]: " + mb(bytes) + " for " + std::to_string(keys) +
                       " keys of its channels, copied for skins[" + std::to_string(s) + "]";
            });
        }
    }
    return total;
}

// "KHR_draco_mesh_compression, KHR_materials_sheen": the extensions the file lists as used (or
// required) that the importer reads, in kExtensionsRead's order; empty for none.
std::string Importer::extensionsRead() const {
    std::string out;
    for (const char* ext : kExtensionsRead) {
        const auto listed = [&](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), ext) != names.end();
        };
        if (!listed(data.extensionsUsed) && !listed(data.extensionsRequired)) continue;
        if (!out.empty()) out += ", ";
        out += ext;
    }
    return out;
}

// True when any node record draws a mesh (triangles, lines or points).
bool hasMeshes(const Model& model) {
    return std::any_of(model.nodes.begin(), model.nodes.end(), [](const Model::Node& n) { return !n.meshes.empty(); });
}

// One line for everything the import left out, and one warning when nothing can be drawn.
void Importer::reportLeftOut(const Model& model) {
    std::string list;
    auto item = [&](int count, const char* kind, const char* one, const char* many) {
        if (count == 0) return;
        if (!list.empty()) list += ", ";
        list += std::string(kind) + " (" + std::to_string(count) + " " + (count == 1 ? one : many) + ")";
    };
    item(leftOut.laterUvSets, "maps on a third or later uv set", "map", "maps");
    item(leftOut.basisuMaps, "KHR_texture_basisu images", "map", "maps");
    item(leftOut.badInstances, "instances that cannot be read (drawn once)", "node", "nodes");
    if (leftOut.badIndices > 0 && hasMeshes(model)) {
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

    if (hasMeshes(model)) return;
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
        "of an unknown mode",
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
        // it would show something else than its author made. Every one missing is named.
        std::vector<std::string> missing;
        for (const std::string& ext : data.extensionsRequired)
            if (!readExtension(ext) && std::find(missing.begin(), missing.end(), ext) == missing.end())
                missing.push_back(ext);
        if (!missing.empty()) {
            std::string names;
            for (size_t i = 0; i < missing.size(); ++i)
                names += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i].substr(0, 64);
            return fail(path + " requires " + names + ", which Velko Engine does not read");
        }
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
    // Compressed views and primitives decode within the same budget.
    warnings.clear();
    gltf::decodeMeshoptViews(data, budget, warnings);
    gltf::decodeDracoPrimitives(data, budget, warnings);
    for (const std::string& w : warnings) log(LogLevel::Warn, "Import: %s: %s", path.c_str(), w.c_str());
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
    reportChildRoots();

    std::vector<Mat4> globals(model->nodes.size());
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < model->nodes.size(); ++i) {
        const Model::Node& rec = model->nodes[i];
        const Mat4 local = Mat4::compose(rec.position, rec.rotation, rec.scale);
        globals[i] = rec.parent < 0 ? local : globals[static_cast<size_t>(rec.parent)] * local;
        // An instanced node's meshes are drawn at each instance's place instead.
        const size_t places = std::max<size_t>(rec.instances.size(), 1);
        for (size_t k = 0; k < places; ++k) {
            const Mat4 place =
                rec.instances.empty()
                    ? globals[i]
                    : globals[i] * Mat4::compose(rec.instances[k].position, rec.instances[k].rotation,
                                                 rec.instances[k].scale);
            for (const MeshAsset* asset : rec.meshes) {
                model->triangles += asset->triangles;
                const Vec3 bmin = asset->mesh->boundsMin, bmax = asset->mesh->boundsMax;
                for (int c = 0; c < 8; ++c) {
                    const Vec4 corner{(c & 1) ? bmax.x : bmin.x, (c & 2) ? bmax.y : bmin.y, (c & 4) ? bmax.z : bmin.z,
                                      1.0f};
                    Vec4 p = place * corner;
                    if (p.w != 0.0f) p = p / p.w;
                    lo = min(lo, xyz(p));
                    hi = max(hi, xyz(p));
                }
            }
        }
    }
    if (lo.x <= hi.x) {
        model->boundsMin = lo;
        model->boundsMax = hi;
    }

    importSkins(*model, globals);
    importNodeAnimations(*model, globals);
    importLights(*model);
    reportLeftOut(*model);

    // The extensions read are named after the counts, only for a file that uses any.
    const std::string read = extensionsRead();
    log(LogLevel::Info, "Imported %s: %zu nodes, %d meshes, %d textures, %zu triangles%s", path.c_str(),
        model->nodes.size(), meshCount, textureCount, model->triangles,
        read.empty() ? "" : ("; read " + read).c_str());
    assets.models.push_back(std::move(model));
    return assets.models.back().get();
}

}  // namespace

// --- Meshes (shared with the tests) -------------------------------------------------------

namespace gltf {

namespace {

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
// cannot be read or has another count. Components that are not numbers become 0.
std::vector<Vec3> displacements(const Document& data, int accessor, size_t n) {
    std::vector<Vec3> out;
    std::vector<float> values;
    int comps = 0;
    if (accessor < 0 || !readFloats(data, accessor, values, comps) || comps > 3 || comps < 1 ||
        values.size() / static_cast<size_t>(comps) != n)
        return out;
    out.assign(n, Vec3{});
    for (size_t i = 0; i < n; ++i) element(values, comps, i, &out[i].x, 3);
    for (Vec3& d : out)
        for (float* c : {&d.x, &d.y, &d.z})
            if (!std::isfinite(*c)) *c = 0.0f;
    return out;
}

}  // namespace

bool buildMeshData(const Document& data, const Primitive& prim, MeshData& out, NoMesh* why, size_t* badIndices) {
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

    // What the primitive's material reads beyond the Vertex records: the second uv set when
    // a map is on it, the colour's alpha when the material is cut out or blended.
    bool wantsUv1 = false, wantsAlpha = false;
    if (prim.material >= 0) {
        const Material& m = data.materials[static_cast<size_t>(prim.material)];
        auto onSecond = [](const TextureView& v) {
            return v.texture >= 0 && (v.hasTransform && v.transform.hasTexCoord ? v.transform.texCoord : v.texCoord) == 1;
        };
        for (const TextureView* v :
             {&m.baseColorTexture, &m.metallicRoughnessTexture, &m.normalTexture, &m.occlusionTexture,
              &m.emissiveTexture, &m.transmissionTexture, &m.thicknessTexture, &m.specularTexture,
              &m.specularColorTexture, &m.sheenColorTexture, &m.sheenRoughnessTexture})
            wantsUv1 = wantsUv1 || onSecond(*v);
        wantsAlpha = m.alphaMode != AlphaMode::Opaque;
    }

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
            out.targets[t].positions = displacements(data, prim.targets[t].position, n);
            out.targets[t].normals = displacements(data, prim.targets[t].normal, n);
            out.targets[t].tangents = displacements(data, prim.targets[t].tangent, n);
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


}  // namespace gltf

// --- Entry point --------------------------------------------------------------------------

Model* importGltf(const std::string& path, Assets& assets, std::string* error) {
    Importer importer(path, assets);
    return importer.run(error);
}

}  // namespace velko
