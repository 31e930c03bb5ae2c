#pragma once
// The glTF importer's state, `Importer`, and what its files share: the extensions it reads,
// what it leaves out, the memory budget and the work prepared ahead of the node walk. One
// Importer is made, run and destroyed inside importGltf; its member functions are spread over
// gltf.cpp (textures, materials, meshes, the node walk, lights, the run), gltf_skins.cpp
// (skins and clips) and gltf_reports.cpp (names and reports).

#include "engine/formats/gltf_internal.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/gpu/mesh_cache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velko::gltf_import {

// The glTF extensions the importer reads, in the order the summary line names them.
inline constexpr const char* kExtensionsRead[] = {
    "KHR_draco_mesh_compression", "EXT_meshopt_compression",  "KHR_mesh_quantization",
    "EXT_mesh_gpu_instancing",    "KHR_lights_punctual",      "KHR_texture_transform",
    "EXT_texture_webp",           "KHR_materials_emissive_strength", "KHR_materials_clearcoat",
    "KHR_materials_unlit",        "KHR_materials_transmission", "KHR_materials_volume",
    "KHR_materials_ior",          "KHR_materials_specular",   "KHR_materials_sheen",
    "KHR_materials_anisotropy",   "KHR_materials_iridescence",  "KHR_materials_variants",
};

inline bool readExtension(const std::string& ext) {
    return std::find(std::begin(kExtensionsRead), std::end(kExtensionsRead), ext) != std::end(kExtensionsRead);
}

// What an import leaves out, counted for one report line at its end.
struct LeftOut {
    int laterUvSets = 0;    // maps on a uv set past the second
    int basisuMaps = 0;     // maps whose texture has only a KHR_texture_basisu image
    int badKeyTimes = 0;    // channels whose key times are not finite or go backwards
    int overBudget = 0;     // images not decoded: the memory budget was spent
    std::set<int> animatedWebp;  // images drawn as their animation's first frame
    size_t badIndices = 0;  // triangles dropped for naming a vertex that does not exist
    std::string firstBadIndices;  // the primitive of the first of them ("meshes[0].primitives[2]")
    // Primitives that gave no mesh, by reason (named when nothing at all can be drawn).
    std::array<int, static_cast<size_t>(gltf::NoMesh::Count)> noMesh{};
    int blendedTransmission = 0;  // blended materials with transmission (drawn without it)
    // Data of the file not used, "place: reason" each, in the order met, and their places.
    std::vector<std::string> notUsed;
    std::set<std::string> notUsedPlaces;
};

// --- Memory budget ---
// What one import may decode: kBudgetPerFileByte bytes per byte of the file and its buffers,
// plus kBudgetAllowance. A real file stays far below (a vertex stored in 12 to 60 bytes
// decodes to about kBytesPerVertex with the upload's copies), while a few kilobytes cannot
// ask for gigabytes: accessors without data have any count, one accessor may feed every
// primitive, and every skin copies the keys of every animation that moves its joints.
inline constexpr uint64_t kBudgetPerFileByte = 64;
inline constexpr uint64_t kBudgetAllowance = uint64_t(512) << 20;
inline constexpr uint64_t kBytesPerVertex = 256;  // vertex, skin weights, read buffers, upload copies
inline constexpr uint64_t kBytesPerIndex = 16;    // read, kept, uploaded and copied for the levels
inline constexpr uint64_t kBytesPerKey = 48;      // a key time and up to three four-float values
inline constexpr uint64_t kBytesPerJoint = 256;   // name, parent, rest pose, inverse bind, order
// A placed mesh of an instance: its place, the entities placed for it (name, transform, mesh
// renderer with its material) and its draw in a frame; measured at 1.4 to 1.7 KB.
inline constexpr uint64_t kBytesPerInstanceMesh = 2048;
// The largest image file read, as the texture decoders take it.
inline constexpr uint64_t kMaxImageFileBytes = uint64_t(320) << 20;

// One primitive's mesh, built and prepared for upload ahead of the node walk.
struct PreparedPrimitive {
    bool built = false;        // buildMeshData found triangles to draw
    gltf::NoMesh noMesh = gltf::NoMesh::None;  // why it was not built
    size_t badIndices = 0;     // triangles dropped for indices past its vertices
    std::vector<std::pair<std::string, std::string>> unused;  // (place, reason), see buildMeshData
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
    bool animatedWebp = false;  // the pixels are an animation's first frame
};

// Unique names for one kind of asset, in file order (gltf_reports.cpp).
std::vector<std::string> uniqueNames(const std::vector<std::string>& raw);

// The state of one import; made, run and destroyed inside importGltf.
class Importer {
public:
    Importer(const std::string& importPath, Assets& registry, const std::string& modelName = {})
        : path(importPath), wantedName(modelName), assets(registry), preparedMeshFolder(meshCacheFolder()) {}

    Model* run(std::string* error);

private:
    std::string path;       // as the caller passed it
    std::string wantedName;  // the model's name asked for; empty: the file's stem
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
    void decodeImageBytes(const uint8_t* bytes, size_t size, ImageDecode& out) const;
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
    void weightsNotPlayed(const gltf::Animation& anim, const gltf::AnimationChannel& ch, bool noTargets);
    // Names a datum of the file the import does not use, once: where it is and why.
    void notUsed(const std::string& place, const std::string& reason);
    void reportChildRoots();
    bool readInstances(const gltf::Node& node, std::vector<Model::Instance>& out, std::string* attribute,
                       std::string* why) const;
    void checkWeights(const std::string& place, size_t weights, int mesh);
    std::string extensionsRead() const;
};

// sRGB colour factor from a linear one, as the renderer's material colours are authored.
inline float toSrgb(float c) { return std::pow(std::fmax(c, 0.0f), 1.0f / 2.2f); }

// Element i of a read accessor into dst (`want` slots). Like an element read of the parser
// this fails when the accessor has more components per element than the caller has room for.
inline bool element(const std::vector<float>& values, int components, size_t i, float* dst, int want) {
    if (components > want || components <= 0) return false;
    const float* src = &values[i * static_cast<size_t>(components)];
    for (int k = 0; k < components; ++k) dst[k] = src[k];
    return true;
}

}  // namespace velko::gltf_import
