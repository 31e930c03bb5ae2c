// The glTF importer: one file into the asset registry as a Model with its textures, meshes,
// materials, skins and clips. Its state, the Importer, is declared in gltf_import_internal.h.
//
// Sections: Helpers, Textures, Materials, Meshes, Node walk, Lights, Run, Entry point.
// The rest of the importer is in files of its own:
//   gltf_skins.cpp      Skins and clips: skeletons from skins, clips from animations, node
//                       animations
//   gltf_reports.cpp    Names and reports: unique asset names, the memory estimate, the
//                       extensions read and the left-out lines
//   gltf_mesh_data.cpp  a primitive as a CPU mesh (gltf::buildMeshData, shared with the tests)
//   gltf_document.cpp   the document reader (gltf_internal.h), with its decoders in
//                       gltf_draco.cpp, gltf_meshopt.cpp and gltf_webp.cpp
//   gltf_instance.cpp   placing an imported model in a scene

#include "engine/formats/gltf.h"

#include "engine/formats/gltf_import_internal.h"
#include "engine/formats/gltf_internal.h"
#include "engine/formats/photometric.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/transform_math.h"
#include "engine/gpu/mesh_cache.h"
#include "engine/gpu/mesh_data.h"
#include "engine/core/files.h"
#include "engine/core/jobs.h"
#include "engine/core/log.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velko::gltf_import {

namespace {

// --- Helpers ------------------------------------------------------------------------------

UvTransform uvTransformOf(const gltf::TextureView& view) {
    UvTransform t;
    if (!view.hasTransform) return t;
    t.offset = view.transform.offset;
    t.rotation = view.transform.rotation;
    t.scale = view.transform.scale;
    return t;
}

using gltf::uvSetOf;

static_assert(std::size(gltf::kFileViews) == kTextureViewCount, "a file view for each texture view");

// Morph weights as numbers: one too large for a float (read as infinite) counts as 0.
std::vector<float> finiteWeights(std::vector<float> w) {
    for (float& v : w)
        if (!std::isfinite(v)) v = 0.0f;
    return w;
}

// Builds a primitive of `mesh` and prepares it for upload with its levels of detail, through
// the mesh cache in cacheFolder (empty: none). Any thread.
void prepare(const gltf::Document& data, const gltf::Mesh& mesh, const gltf::Primitive& prim,
             const std::string& cacheFolder, PreparedPrimitive& out) {
    MeshData md;
    out.built = gltf::buildMeshData(data, prim, md, &out.noMesh, &out.badIndices, &out.unused);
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

// True for the first bytes of a KTX2 file ("\xABKTX 20\xBB\r\n\x1A\n").
bool isKtx2(const uint8_t* bytes, size_t size) {
    static const uint8_t kMagic[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
    return size >= sizeof kMagic && std::equal(std::begin(kMagic), std::end(kMagic), bytes);
}

// The texture decoders' reason, with WebP in their list of formats: the importer reads it too.
std::string withWebp(std::string reason) {
    for (const char* list : {"(PNG, JPEG, TGA or BMP expected)", "(PNG, JPEG, TGA or BMP only)"}) {
        const size_t at = reason.find(list);
        if (at != std::string::npos) reason.insert(at + std::strlen("(PNG, JPEG, "), "WebP, ");
    }
    return reason;
}

}  // namespace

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
            decodeImageBytes(bytes, size, out);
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
        decodeImageBytes(bytes.data(), bytes.size(), out);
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
    // Read whole and told apart by its first bytes, whatever its name or MIME type says.
    std::string why;
    const std::optional<std::vector<uint8_t>> bytes = readFile(full, kMaxImageFileBytes, &why);
    if (!bytes)
        out.image.error = why;
    else
        decodeImageBytes(bytes->data(), bytes->size(), out);
}

// An encoded image in memory: WebP here, any other format by the texture decoders. Any thread.
void Importer::decodeImageBytes(const uint8_t* bytes, size_t size, ImageDecode& out) const {
    if (gltf::isWebp(bytes, size)) {
        gltf::DecodedWebp webp;
        if (gltf::decodeWebp(bytes, size, maxImageSide, webp)) {
            out.image.width = webp.width;
            out.image.height = webp.height;
            out.image.pixels = std::move(webp.pixels);
            out.animatedWebp = webp.animated;
        } else {
            out.image.error = webp.error;
        }
        return;
    }
    if (isKtx2(bytes, size)) {
        out.image.error = "KTX2 (KHR_texture_basisu), which Velko Engine does not read";
        return;
    }
    if (size > static_cast<size_t>(INT_MAX)) {
        out.image.error = "more bytes than an image is read from";
        return;
    }
    // A failure leaves the image empty with its reason.
    if (!Texture::decodeBytes(bytes, static_cast<int>(size), maxImageSide, out.image))
        out.image.error = withWebp(out.image.error);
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
    if (uploaded && d.animatedWebp) leftOut.animatedWebp.insert(imageIndex);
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
    }
    // Every map and its uv transform, in the material or in the glTF block (a view the file
    // leaves empty has no texture: base and metal-rough without their block too).
    for (size_t k = 0; k < kTextureViewCount; ++k) {
        const TextureView& view = kTextureViews[k];
        const gltf::TextureView& file = g.*gltf::kFileViews[k];
        mapSlot(m, ext, view) = mapTexture(file, view.srgb, view.bit, ext);
        uvSlot(m, ext, view) = uvTransformOf(file);
    }
    if (g.normalTexture.texture >= 0) m.normalScale = g.normalTexture.scale;
    if (g.occlusionTexture.texture >= 0) m.occlusionStrength = g.occlusionTexture.scale;
    // The emissive strength, and the emissive colour it makes, within what the lighting holds.
    std::string clamped;
    const float strength = g.hasEmissiveStrength ? clampLightValue(g.emissiveStrength, 0.0f, kMaxEmissiveStrength, 1.0f,
                                                                   "emissive strength", clamped)
                                                 : 1.0f;
    static const char* const kEmissive[] = {"emissive red", "emissive green", "emissive blue"};
    float emissive[3];
    for (int c = 0; c < 3; ++c)
        emissive[c] = clampLightValue(g.emissiveFactor[c] * strength, 0.0f, kMaxEmissiveStrength, 0.0f, kEmissive[c],
                                      clamped);
    if (!clamped.empty())
        log(LogLevel::Warn, "Import: %s: material \"%s\": %s (the lighting takes no more)", path.c_str(),
            g.name ? g.name->c_str() : ("materials[" + std::to_string(index) + "]").c_str(), clamped.c_str());
    m.emissive = Vec3{emissive[0], emissive[1], emissive[2]};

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
    auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    ext.unlit = g.unlit;
    ext.transmission = std::clamp(g.transmissionFactor, 0.0f, 1.0f);
    ext.thickness = std::max(g.thicknessFactor, 0.0f);
    ext.attenuationColor = vec3(g.attenuationColor);
    ext.attenuationDistance = g.attenuationDistance > 0.0f && std::isfinite(g.attenuationDistance)
                                  ? g.attenuationDistance
                                  : 0.0f;
    ext.ior = (g.ior >= 1.0f && std::isfinite(g.ior)) || g.ior == 0.0f ? g.ior : 1.5f;  // 0: a mirror
    ext.specular = std::max(g.specularFactor, 0.0f);
    ext.specularColor = max(vec3(g.specularColorFactor), Vec3{0.0f, 0.0f, 0.0f});
    ext.sheenColor = max(vec3(g.sheenColorFactor), Vec3{0.0f, 0.0f, 0.0f});
    ext.sheenRoughness = std::clamp(g.sheenRoughnessFactor, 0.0f, 1.0f);
    ext.anisotropy = std::clamp(finite(g.anisotropyStrength, 0.0f), 0.0f, 1.0f);
    ext.anisotropyRotation = finite(g.anisotropyRotation, 0.0f);
    ext.iridescence = std::clamp(finite(g.iridescenceFactor, 0.0f), 0.0f, 1.0f);
    ext.iridescenceIor = std::clamp(finite(g.iridescenceIor, 1.3f), 1.0f, 5.0f);
    // Thicknesses in nanometres, up to a few wavelengths (thicker films show no colour).
    ext.iridescenceThicknessMin = std::clamp(finite(g.iridescenceThicknessMinimum, 100.0f), 0.0f, 5000.0f);
    ext.iridescenceThicknessMax = std::clamp(finite(g.iridescenceThicknessMaximum, 400.0f), 0.0f, 5000.0f);
    if (ext.unlit || ext.uvSets != 0 || ext.shadedForward()) m.extensions = assets.keepMaterialExtensions(ext);
    // The forward pass draws glass over the opaque scene; a blended surface is drawn with
    // the other blended ones, without it.
    if (m.blend && ext.transmission > 0.0f) ++leftOut.blendedTransmission;
    return materialCache.emplace(index, m).first->second;
}

// --- Meshes -------------------------------------------------------------------------------

const std::vector<MeshAsset*>& Importer::meshAssets(int meshIndex) {
    if (auto it = meshCache.find(meshIndex); it != meshCache.end()) return it->second;
    const gltf::Mesh& mesh = data.meshes[static_cast<size_t>(meshIndex)];
    const std::string& meshName = meshNames[static_cast<size_t>(meshIndex)];
    if (!mesh.weights.empty()) checkWeights("meshes[" + std::to_string(meshIndex) + "]", mesh.weights.size(), meshIndex);
    std::vector<MeshAsset*> list;
    const auto ahead = preparedMeshes.find(meshIndex);
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
        const gltf::Primitive& prim = mesh.primitives[p];
        PreparedPrimitive made;
        if (ahead != preparedMeshes.end() && p < ahead->second.size())
            made = std::move(ahead->second[p]);
        else
            prepare(data, mesh, prim, preparedMeshFolder, made);
        const std::string primitive = "meshes[" + std::to_string(meshIndex) + "].primitives[" + std::to_string(p) + "]";
        for (const auto& [place, why] : made.unused) notUsed(primitive + "." + place, why);
        if (made.badIndices > 0) {
            if (leftOut.badIndices == 0)
                leftOut.firstBadIndices = primitive;
            leftOut.badIndices += made.badIndices;
        }
        if (!made.built) {
            ++leftOut.noMesh[static_cast<size_t>(made.noMesh)];
            continue;
        }
        // Points and lines are drawn unlit, with no shadow.
        const bool triangles = made.mesh.full.primitive == MeshPrimitive::Triangles;
        auto materialOf = [&](int index) {
            Material m = index >= 0 ? material(index) : Material{};
            if (!triangles) m.castShadows = false;
            return m;
        };
        std::string assetName = name + "/" + meshName;
        if (mesh.primitives.size() > 1) {
            assetName += '_';  // appended piecewise: GCC 12 -O3 warns falsely on "_" + to_string
            assetName += std::to_string(p);
        }
        MeshAsset* entry = assets.addMeshWithMaterial(assetName, std::move(made.mesh), made.triangles,
                                                      materialOf(prim.material), group);
        entry->modelFile = path;
        for (const auto& [variant, index] : prim.variantMaterials)
            entry->variantMaterials.emplace_back(variant, materialOf(index));
        list.push_back(entry);
        ++meshCount;
    }
    if (ahead != preparedMeshes.end()) preparedMeshes.erase(ahead);
    return meshCache.emplace(meshIndex, std::move(list)).first->second;
}

// Names morph weights whose count is not that of the morph targets of `meshIndex` (-1: a node
// without a mesh): the weights past them are not used, and targets past the weights take 0.
void Importer::checkWeights(const std::string& place, size_t weights, int meshIndex) {
    size_t targets = 0;
    if (meshIndex >= 0)
        for (const gltf::Primitive& prim : data.meshes[static_cast<size_t>(meshIndex)].primitives)
            targets = std::max(targets, prim.targets.size());
    if (weights == targets) return;
    auto count = [](size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    std::string why = count(weights, "weight", "weights") + " for " +
                      (meshIndex < 0 ? std::string("a node without a mesh") : count(targets, "morph target", "morph targets"));
    if (weights > targets)
        why += " (the last " + std::to_string(weights - targets) + (weights - targets == 1 ? " is" : " are") + " not used)";
    else
        why += " (the last " + count(targets - weights, "target takes", "targets take") + " 0)";
    notUsed(place + ".weights", why);
}

void Importer::notUsed(const std::string& place, const std::string& reason) {
    if (leftOut.notUsedPlaces.insert(place).second) leftOut.notUsed.push_back(place + ": " + reason);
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
// number of components, holds a value that is not a number or another count than the others:
// *attribute names it and *why says what.
bool Importer::readInstances(const gltf::Node& node, std::vector<Model::Instance>& out, std::string* attribute,
                             std::string* why) const {
    out.clear();
    static const char* const kNames[3] = {"TRANSLATION", "ROTATION", "SCALE"};
    const int accessors[3] = {node.instanceTranslation, node.instanceRotation, node.instanceScale};
    const int wanted[3] = {3, 4, 3};
    std::vector<float> values[3];
    size_t count = 0;
    int first = -1;  // the attribute that set the count
    for (int k = 0; k < 3; ++k) {
        if (accessors[k] < 0) continue;
        *attribute = kNames[k];
        const std::string accessor = "accessors[" + std::to_string(accessors[k]) + "]";
        int components = 0;
        if (!gltf::readFloats(data, accessors[k], values[k], components)) {
            *why = accessor + " cannot be read";
            return false;
        }
        if (components != wanted[k]) {
            *why = accessor + " has " + std::to_string(components) + " components, not " + std::to_string(wanted[k]);
            return false;
        }
        if (!std::all_of(values[k].begin(), values[k].end(), [](float v) { return std::isfinite(v); })) {
            *why = accessor + " holds values that are not finite numbers";
            return false;
        }
        const size_t n = values[k].size() / static_cast<size_t>(components);
        if (first >= 0 && n != count) {
            *why = accessor + " holds " + std::to_string(n) + " instances where " + kNames[first] + " holds " +
                   std::to_string(count);
            return false;
        }
        count = n;
        if (first < 0) first = k;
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
        const std::string place = "nodes[" + std::to_string(nodeIndexInFile) + "]";
        if (!node.weights.empty()) checkWeights(place, node.weights.size(), node.mesh);
        rec.light = node.light;
        std::string attribute, why;
        if (node.instanced && !readInstances(node, rec.instances, &attribute, &why))
            notUsed(place + ".extensions.EXT_mesh_gpu_instancing.attributes." + attribute, why + " (the node is drawn once)");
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
            std::vector<int> materials{m.primitives[p].material};
            for (const auto& [variant, index] : m.primitives[p].variantMaterials) materials.push_back(index);
            for (const int index : materials) {
                if (index < 0 || !materialsSeen.insert(index).second) continue;
                const gltf::Material& g = data.materials[static_cast<size_t>(index)];
                for (size_t k = 0; k < kTextureViewCount; ++k) plan(g.*gltf::kFileViews[k], kTextureViews[k].srgb);
            }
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

// --- Lights -------------------------------------------------------------------------------

// The file's lights, and each node's light as its record's: each value made finite and
// clamped to the range the lighting takes (one warning per light that had any out of it),
// then exposed for the file (photometric.h) from lux and candela into the engine's units.
void Importer::importLights(Model& model) {
    for (size_t i = 0; i < data.lights.size(); ++i) {
        const gltf::PunctualLight& l = data.lights[i];
        Model::Light out;
        out.name = l.name ? *l.name : "Light " + std::to_string(model.lights.size());
        out.directional = l.type == gltf::LightType::Directional;
        out.spot = l.type == gltf::LightType::Spot;
        std::string clamped;
        float color[3];
        for (int c = 0; c < 3; ++c) {
            static const char* const kChannels[] = {"colour red", "colour green", "colour blue"};
            color[c] = clampLightValue(l.color[c], 0.0f, 1.0f, 1.0f, kChannels[c], clamped);
        }
        out.color = {toSrgb(color[0]), toSrgb(color[1]), toSrgb(color[2])};
        out.intensity = clampLightValue(l.intensity, 0.0f, kMaxLightIntensity, 0.0f, "intensity", clamped);
        // No range (0 or none given; a negative one is none too): where its exposed falloff
        // fades (exposeLights).
        out.range = l.range > 0.0f ? clampLightValue(l.range, 0.0f, kMaxLightRange, 0.0f, "range", clamped) : 0.0f;
        if (l.range < 0.0f || std::isnan(l.range)) clampLightValue(l.range, 0.0f, 0.0f, 0.0f, "range", clamped);
        if (out.spot) {
            const float outer = std::clamp(std::isfinite(l.outerConeAngle) ? l.outerConeAngle : 0.7853982f, 0.001f, 1.5707964f);
            const float inner = std::clamp(std::isfinite(l.innerConeAngle) ? l.innerConeAngle : 0.0f, 0.0f, outer);
            out.outerAngle = 2.0f * outer * 57.29578f;
            out.softness = (outer - inner) / outer;
        }
        if (!clamped.empty())
            log(LogLevel::Warn, "Import: %s: light \"%s\" (lights[%zu]): %s (the lighting takes intensities up to %g and "
                "ranges up to %g)", path.c_str(), out.name.c_str(), i, clamped.c_str(),
                static_cast<double>(kMaxLightIntensity), static_cast<double>(kMaxLightRange));
        model.lights.push_back(out);
    }
    if (model.lights.empty()) return;
    const LightExposure exposure = chooseExposure(model);
    exposeLights(model, exposure);
    model.lightExposure = exposure.ev100;
    if (exposure.keyLux > 0.0f)
        log(LogLevel::Info, "Import: %s: %zu lights exposed at EV100 %.1f (%.3g lux at the model, x %.3g into the "
            "engine's units)", path.c_str(), model.lights.size(), static_cast<double>(exposure.ev100),
            static_cast<double>(exposure.keyLux), static_cast<double>(exposure.exposure));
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
        return fail("cannot read " + path + ": its meshes, instances and animations would take more than " +
                    std::to_string(planned >> 20) + " MB of memory, more than a file of " +
                    std::to_string(fileBytes) + " bytes can need (at most " + std::to_string(budget >> 20) +
                    " MB); the most asks " + largest);
    nameAssets();

    directory = parentPath(resolved);
    const std::string base = wantedName.empty() ? modelNameForFile(path) : wantedName;
    name = base;
    for (int n = 2; assets.model(name) != nullptr; ++n) name = base + " " + std::to_string(n);
    group = "Models/" + name;

    auto model = std::make_unique<Model>();
    model->name = name;
    model->group = group;
    model->source = path;
    model->variants = data.variants;

    prepareAhead();
    walkNodes(*model);
    reportChildRoots();
    if (!model->variants.empty())
        for (const auto& [mesh, list] : meshCache)
            for (MeshAsset* asset : list) asset->variantNames = &model->variants;

    // The walk puts parents before their children, as nodeMatrices takes them.
    const std::vector<Mat4> globals = nodeMatrices(*model);
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < model->nodes.size(); ++i) {
        const Model::Node& rec = model->nodes[i];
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

}  // namespace velko::gltf_import

namespace velko {

// --- Entry point --------------------------------------------------------------------------

std::string modelNameForFile(const std::string& path) { return gltf::cleanName(stem(path)); }

Model* importGltf(const std::string& path, Assets& assets, std::string* error, const std::string& name) {
    gltf_import::Importer importer(path, assets, name);
    return importer.run(error);
}

}  // namespace velko
