#pragma once
// The glTF 2.0 document reader behind the importer: parses a .gltf (JSON) or .glb file into
// plain records, loads its buffers and reads accessors. Every object reference in the
// records has been range-checked by the parser; byte ranges are checked when data is read.
//
//     gltf::Document doc;
//     gltf::Result r = gltf::parseFile(path, doc);
//     if (r == gltf::Result::Success) r = gltf::loadBuffers(doc, path, &warnings);
//     std::vector<float> positions;
//     int components = 0;
//     if (gltf::readFloats(doc, accessor, positions, components)) ...
//
// Nothing here touches GL, the asset registry or the log; warnings are returned.

#include "engine/core/math.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velko {
struct MeshData;
}

namespace velko::gltf {

// Outcome of a parse or buffer load; the numbers are those the importer's messages name.
enum class [[nodiscard]] Result : int {
    Success = 0,
    DataTooShort = 1,
    UnknownFormat = 2,
    InvalidJson = 3,
    InvalidGltf = 4,
    InvalidOptions = 5,
    FileNotFound = 6,
    IoError = 7,
    OutOfMemory = 8,
    LegacyGltf = 9,
};

// "ok", "data too short", ..., "legacy glTF 1.0"; "error" for codes outside 0 to 9.
const char* resultName(int code);

enum ComponentType : int {
    kByte = 5120,
    kUnsignedByte = 5121,
    kShort = 5122,
    kUnsignedShort = 5123,
    kUnsignedInt = 5125,
    kFloat = 5126,
};

enum class AccessorType : int { Scalar, Vec2, Vec3, Vec4, Mat2, Mat3, Mat4 };

// Components per element: 1, 2, 3, 4, 4, 9, 16.
int numComponents(AccessorType type);

struct Buffer {
    size_t byteLength = 0;
    std::optional<std::string> uri;  // raw text as written
    std::vector<uint8_t> data;       // filled by loadBuffers (or the GLB binary chunk)
    // EXT_meshopt_compression's fallback: a buffer with no data of its own, standing for what
    // the compressed views decode to (loadBuffers leaves it empty; decodeMeshopt fills views).
    bool meshoptFallback = false;
};

// EXT_meshopt_compression on a buffer view: where its compressed bytes lie and how they
// decode (meshoptimizer's vertex, index or index-sequence codecs, and its filters).
struct MeshoptView {
    int buffer = -1;  // -1: the view is not compressed
    size_t byteOffset = 0;
    size_t byteLength = 0;
    size_t byteStride = 0;
    size_t count = 0;
    int mode = 0;    // 0 ATTRIBUTES, 1 TRIANGLES, 2 INDICES
    int filter = 0;  // 0 NONE, 1 OCTAHEDRAL, 2 QUATERNION, 3 EXPONENTIAL
};

struct BufferView {
    int buffer = 0;
    size_t byteOffset = 0;
    size_t byteLength = 0;
    size_t byteStride = 0;  // 0 = tightly packed
    MeshoptView meshopt;
    // Bytes a decoder made for the view (meshopt); when set, the view reads these instead of
    // its buffer's range.
    std::vector<uint8_t> decoded;
    bool hasDecoded = false;
};

struct Accessor {
    int bufferView = -1;  // -1: all zeros (before sparse substitution)
    size_t byteOffset = 0;
    int componentType = kFloat;
    bool normalized = false;
    AccessorType type = AccessorType::Scalar;
    size_t count = 0;
    bool sparse = false;
    size_t sparseCount = 0;
    int sparseIndicesView = -1;
    size_t sparseIndicesOffset = 0;
    int sparseIndicesType = kUnsignedInt;
    int sparseValuesView = -1;
    size_t sparseValuesOffset = 0;
};

struct Image {
    std::optional<std::string> name;
    std::optional<std::string> uri;  // raw: not percent-decoded, "data:" kept whole
    int bufferView = -1;
    std::string mimeType;
};

// Texture sampler, with GL's enum values; a value glTF does not list reads as the default.
struct Sampler {
    int magFilter = 0;  // 0: not given (linear); 9728 NEAREST, 9729 LINEAR
    int minFilter = 0;  // 0: not given (trilinear); 9728, 9729, 9984..9987
    int wrapS = 10497;  // GL_REPEAT; 33071 CLAMP_TO_EDGE, 33648 MIRRORED_REPEAT
    int wrapT = 10497;
};

struct Texture {
    std::optional<std::string> name;
    int image = -1;    // -1 when the texture names no image the engine reads
    int sampler = -1;  // -1: repeat in both directions
    // The image came from EXT_texture_webp's source (preferred over a plain one).
    bool webp = false;
    // KHR_texture_basisu names the only source: no decoder reads it, the map is left out.
    bool basisuOnly = false;
};

// KHR_texture_transform of one texture view.
struct TextureTransform {
    Vec2 offset{0.0f, 0.0f};
    float rotation = 0.0f;
    Vec2 scale{1.0f, 1.0f};
    bool hasTexCoord = false;  // the transform overrides the view's uv set
    int texCoord = 0;
};

struct TextureView {
    int texture = -1;  // -1: no texture
    int texCoord = 0;
    float scale = 1.0f;  // normalTexture scale or occlusionTexture strength
    bool hasTransform = false;
    TextureTransform transform;
};

enum class AlphaMode : int { Opaque, Mask, Blend };

struct Material {
    std::optional<std::string> name;
    bool hasPbrMetallicRoughness = false;
    float baseColorFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float metallicFactor = 1.0f;
    float roughnessFactor = 1.0f;
    TextureView baseColorTexture;
    TextureView metallicRoughnessTexture;
    TextureView normalTexture;
    TextureView occlusionTexture;
    TextureView emissiveTexture;
    float emissiveFactor[3] = {0.0f, 0.0f, 0.0f};
    bool hasEmissiveStrength = false;
    float emissiveStrength = 1.0f;
    AlphaMode alphaMode = AlphaMode::Opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    bool hasClearcoat = false;
    float clearcoatFactor = 0.0f;
    bool unlit = false;  // KHR_materials_unlit
    // KHR_materials_transmission and KHR_materials_volume.
    float transmissionFactor = 0.0f;
    TextureView transmissionTexture;  // red
    float thicknessFactor = 0.0f;
    TextureView thicknessTexture;     // green
    float attenuationDistance = 0.0f;  // 0: not given (no absorption)
    float attenuationColor[3] = {1.0f, 1.0f, 1.0f};
    float ior = 1.5f;  // KHR_materials_ior
    // KHR_materials_specular.
    float specularFactor = 1.0f;
    TextureView specularTexture;  // alpha
    float specularColorFactor[3] = {1.0f, 1.0f, 1.0f};
    TextureView specularColorTexture;  // sRGB
    // KHR_materials_sheen.
    float sheenColorFactor[3] = {0.0f, 0.0f, 0.0f};
    TextureView sheenColorTexture;  // sRGB
    float sheenRoughnessFactor = 0.0f;
    TextureView sheenRoughnessTexture;  // alpha
    // KHR_materials_anisotropy.
    float anisotropyStrength = 0.0f;
    float anisotropyRotation = 0.0f;  // radians
    TextureView anisotropyTexture;    // direction in red and green, strength in blue
    // KHR_materials_iridescence.
    float iridescenceFactor = 0.0f;
    TextureView iridescenceTexture;   // red
    float iridescenceIor = 1.3f;
    float iridescenceThicknessMinimum = 100.0f;  // nanometres
    float iridescenceThicknessMaximum = 400.0f;
    TextureView iridescenceThicknessTexture;     // green
};

// The file's view behind each of the engine's texture views, in kTextureViews' order
// (engine/world/material.h; the importer checks that the two have one length): the image
// plan, the second-uv scan and the importer's materials go through the views with it.
inline constexpr TextureView Material::*kFileViews[] = {
    &Material::baseColorTexture,   &Material::normalTexture,         &Material::metallicRoughnessTexture,
    &Material::occlusionTexture,   &Material::emissiveTexture,       &Material::specularTexture,
    &Material::specularColorTexture, &Material::sheenColorTexture,   &Material::sheenRoughnessTexture,
    &Material::transmissionTexture, &Material::thicknessTexture,     &Material::anisotropyTexture,
    &Material::iridescenceTexture, &Material::iridescenceThicknessTexture,
};

// The uv set a view reads: its transform's texCoord when it names one, else its own.
inline int uvSetOf(const TextureView& view) {
    return view.hasTransform && view.transform.hasTexCoord ? view.transform.texCoord : view.texCoord;
}

enum class Semantic : int { Position, Normal, Tangent, TexCoord, Color, Joints, Weights, Other };

struct Attribute {
    Semantic semantic = Semantic::Other;
    int set = 0;  // the number after the underscore (TEXCOORD_1: 1)
    int accessor = 0;
};

enum PrimitiveMode : int {
    kPoints = 0,
    kLines = 1,
    kLineLoop = 2,
    kLineStrip = 3,
    kTriangles = 4,
    kTriangleStrip = 5,
    kTriangleFan = 6,
};

// One morph target of a primitive: the accessors of its displacements (-1: none).
struct MorphTarget {
    int position = -1;
    int normal = -1;
    int tangent = -1;
};

// KHR_draco_mesh_compression on a primitive: the view holding the compressed mesh, and the
// Draco attribute id of each glTF attribute it holds.
struct DracoPrimitive {
    int bufferView = -1;  // -1: not compressed
    std::vector<std::pair<Attribute, int>> attributes;  // (glTF attribute, Draco id)
};

struct Primitive {
    int mode = kTriangles;
    int indices = -1;
    int material = -1;
    std::vector<Attribute> attributes;  // in file order
    std::vector<MorphTarget> targets;
    DracoPrimitive draco;
    // KHR_materials_variants: (variant, material) for each variant the mappings name, by
    // variant (a variant named twice: the later mapping's material).
    std::vector<std::pair<int, int>> variantMaterials;
};

struct Mesh {
    std::optional<std::string> name;
    std::vector<Primitive> primitives;
    std::vector<float> weights;  // default morph weights, one per target
};

struct Node {
    std::optional<std::string> name;
    int parent = -1;  // derived from the children lists
    std::vector<int> children;
    int mesh = -1;
    int skin = -1;
    bool hasMatrix = false;
    Mat4 matrix;
    Vec3 translation{0.0f, 0.0f, 0.0f};
    Quat rotation;  // as written, not normalised
    Vec3 scale{1.0f, 1.0f, 1.0f};
    std::vector<float> weights;  // morph weights for its mesh; empty: the mesh's
    int light = -1;              // KHR_lights_punctual light
    // EXT_mesh_gpu_instancing: accessors of per-instance TRS (-1: none); `instanced` when
    // the extension is there at all.
    bool instanced = false;
    int instanceTranslation = -1;
    int instanceRotation = -1;
    int instanceScale = -1;
};

// A KHR_lights_punctual light.
enum class LightType : int { Directional, Point, Spot };
struct PunctualLight {
    std::optional<std::string> name;
    LightType type = LightType::Point;
    float color[3] = {1.0f, 1.0f, 1.0f};  // linear
    float intensity = 1.0f;               // candela (point, spot), lux (directional)
    float range = 0.0f;                   // metres; 0: not given (unbounded)
    float innerConeAngle = 0.0f;          // radians
    float outerConeAngle = 0.7853982f;    // radians (pi / 4)
};

struct Skin {
    std::optional<std::string> name;
    std::vector<int> joints;
    int inverseBindMatrices = -1;
    int skeleton = -1;
};

enum class Interpolation : int { Step = 0, Linear = 1, CubicSpline = 2 };
enum class TargetPath : int { Translation = 0, Rotation = 1, Scale = 2, Weights = 3, Other = 4 };

struct AnimationSampler {
    int input = 0;
    int output = 0;
    Interpolation interpolation = Interpolation::Linear;
};

struct AnimationChannel {
    int sampler = 0;
    int node = -1;  // -1 when the target names no node
    TargetPath path = TargetPath::Other;
};

struct Animation {
    std::optional<std::string> name;
    std::vector<AnimationSampler> samplers;
    std::vector<AnimationChannel> channels;
};

struct SceneRecord {
    std::optional<std::string> name;
    std::vector<int> nodes;
};

struct Document {
    std::vector<Buffer> buffers;
    std::vector<BufferView> bufferViews;
    std::vector<Accessor> accessors;
    std::vector<Image> images;
    std::vector<Sampler> samplers;
    std::vector<Texture> textures;
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    std::vector<Node> nodes;
    std::vector<Skin> skins;
    std::vector<Animation> animations;
    std::vector<SceneRecord> scenes;
    std::vector<PunctualLight> lights;
    // KHR_materials_variants: the names of the file's material variants ("Variant N" for one
    // without a name).
    std::vector<std::string> variants;
    int scene = -1;  // the default scene; -1 when the file names none
    // Scene roots that are children of another node: (scene, node), drawn as roots.
    std::vector<std::pair<int, int>> childRoots;
    std::vector<std::string> extensionsRequired;
    std::vector<std::string> extensionsUsed;
    // Every extension object the file holds, counted by (its name, the kind of object it sits
    // on): the path of member names from the top with the indices left out, "" for the top
    // ("nodes", "meshes.primitives", "materials.normalTexture"). Names and kinds are cut to 64
    // characters a part; nothing under "extras" counts.
    std::map<std::pair<std::string, std::string>, size_t> extensionPlaces;
    std::optional<std::string> minVersion;  // asset.minVersion as written
    bool glb = false;
    size_t fileBytes = 0;  // size of the file parseFile read (0 from memory)
    std::vector<uint8_t> binChunk;  // GLB binary chunk, moved into buffer 0 by loadBuffers
    bool hasBinChunk = false;
};

// Largest glTF, GLB or buffer file read (GLB's own limit is 4 GiB).
inline constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;

// Parses the file at `path` (used as given). GLB is recognised by its "glTF" magic,
// anything else is read as JSON. On failure `doc` holds nothing useful; a file that is no
// regular file or larger than kMaxFileBytes fails with IoError and the reason in *why.
// *why also says where and what for a document that breaks the format (InvalidGltf:
// "nodes[3]: a node is its own ancestor", "accessors[2].count: expected a whole number, not
// a string") and for JSON that does not parse (InvalidJson: "invalid JSON at byte 9: ...",
// counted from the start of the file); other failures leave it alone.
Result parseFile(const std::string& path, Document& doc, std::string* why = nullptr);
// The same for bytes held in memory.
Result parseMemory(const uint8_t* bytes, size_t size, Document& doc, std::string* why = nullptr);

// Fills every buffer's data: the GLB binary chunk, a "data:...;base64," URI or a file named
// relative to the folder of `gltfPath`. With allowFiles false every file buffer is left out
// (the fuzzer reads no files). A file URI that would leave the model's folder is refused: the
// buffer stays empty and a warning naming it is appended ("buffers[1].uri \"../a.bin\" lies
// outside the model's folder and was left out"); so is an empty URI or one holding a NUL. A missing file fails with FileNotFound, a
// file that is no regular one or too large with IoError; *failure then says why and names
// the buffer file ("file not found: folder/a.bin", "not a regular file: folder/a.bin").
// A buffer whose data is too short, broken or of an unread kind says which buffer and what
// ("buffers[1].uri: a data URI without \";base64,\"").
Result loadBuffers(Document& doc, const std::string& gltfPath, std::vector<std::string>* warnings,
                   bool allowFiles = true, std::string* failure = nullptr);

// True when `version` ("major.minor") names a glTF version above 2.0.
bool versionAbove20(const std::string& version);

// Names become entity and asset names and end up in level files: a line break or other
// control character (below 0x20, and 0x7F) could split a saved line, so each becomes a
// blank. The parser applies this to every name it reads.
std::string cleanName(const std::string& raw);

// Decodes %XX escapes; a '%' not followed by two hex digits is copied unchanged.
std::string decodeUri(const std::string& uri);
// True when a decoded relative file name stays inside its folder: not absolute, no drive
// letter, no ".." element, no NUL byte.
bool isSafeRelativePath(const std::string& decoded);
// Why a file URI (as written, and decoded) names no file beside the model, as the end of a
// message about it: " is empty", " \"a%00.png\" holds a NUL byte", " \"../a.png\" lies
// outside the model's folder"; empty when it names one. The URI is shown escaped and cut.
std::string fileUriProblem(const std::string& uri, const std::string& decoded);
// The URI as those messages show it: a blank, then the text in quotes, escaped and cut.
std::string uriText(const std::string& uri);
// Strict base64 (standard alphabet): decodes exactly `size` bytes from `text`, stopping
// early at nothing; a character outside the alphabet or too little text fails.
[[nodiscard]] bool decodeBase64(const char* text, size_t textLength, size_t size, std::vector<uint8_t>& out);

// Bytes of a buffer view (what a decoder made for it, when one did), or null when the view's
// range does not fit its buffer's data.
const uint8_t* bufferViewData(const Document& doc, int view, size_t* size);

// --- Compressed data (each library behind its own file) ---

// EXT_meshopt_compression (gltf_meshopt.cpp): decodes every compressed view into its
// `decoded` bytes. A view that cannot be decoded (sizes that break the extension's rules, a
// compressed range outside its buffer, broken data, or more than `maxBytes` decoded over the
// whole file) is left without data, with a warning saying which and why; what reads it then
// fails as reading a missing range does.
void decodeMeshoptViews(Document& doc, uint64_t maxBytes, std::vector<std::string>& warnings);
// KHR_draco_mesh_compression (gltf_draco.cpp): decodes each compressed primitive into views
// and accessors of a buffer added to the document, and points the primitive's indices and
// attributes at them. A primitive that does not decode (broken data, an attribute id the data
// lacks, more than `maxBytes` decoded over the whole file) loses its attributes, so it gives
// no mesh, with a warning saying which and why.
void decodeDracoPrimitives(Document& doc, uint64_t maxBytes, std::vector<std::string>& warnings);

// A decoded WebP image: RGBA8, top row first.
struct DecodedWebp {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool animated = false;  // an animation: `pixels` holds its first frame
    std::string error;      // why decoding failed
};
// True when the bytes start as a WebP file does ("RIFF", size, "WEBP").
bool isWebp(const uint8_t* bytes, size_t size);
// EXT_texture_webp (gltf_webp.cpp): decodes a WebP image of at most maxSide per side and
// 2^26 texels (of an animated one, its first frame); false with out.error set on anything
// else ("image size 16383 x 16383 (268402689 texels) exceeds the limit of 67108864 texels").
// Any thread.
[[nodiscard]] bool decodeWebp(const uint8_t* bytes, size_t size, int maxSide, DecodedWebp& out);

// Every element of an accessor as floats (integer data normalised when the accessor says
// so, else cast), sparse substitution applied, `components` floats per element. False (and
// `out` empty) when any byte of the accessor lies outside its buffer view or buffer, or when
// the sparse part is broken.
[[nodiscard]] bool readFloats(const Document& doc, int accessor, std::vector<float>& out, int& components);
// The same as unsigned integers; float components read as 0.
[[nodiscard]] bool readUints(const Document& doc, int accessor, std::vector<uint32_t>& out, int& components);

// The node's local matrix: its matrix, else T * R * S of its (unnormalised) rotation.
Mat4 localTransform(const Node& node);

// Why a primitive gave no mesh.
enum class NoMesh : int {
    None,
    NotTriangles,        // a mode glTF does not list
    NoPosition,          // no POSITION attribute
    PositionUnreadable,  // its bytes lie outside the buffer, or more than 3 components
    NoVertex,            // POSITION has no elements
    IndicesUnreadable,   // the index accessor's bytes lie outside the buffer, or not scalar
    TooFewIndices,       // fewer indices than one triangle (line, point) takes
    IndicesOutOfRange,   // every element names a vertex that does not exist
    NotFinite,           // every element has a position that is not finite
    Count
};

// One primitive as a CPU mesh, as the importer registers it: attributes read and converted,
// skin weights normalised, strips, fans, loops and line strips turned into lists, indices cut
// to whole elements (an element naming a missing vertex is dropped), morph targets' position,
// normal and tangent displacements, the extra records (the second uv set when the primitive's
// material has a map on it, the colour's alpha when the material is cut out or blended and
// some alpha is below 1), smooth normals when a triangle primitive has none, and tangents in
// glTF's handedness when it has none. False (and no mesh) for an unknown mode, no positions
// or no element left, with the reason in *why. *badIndices counts the elements dropped for
// naming a vertex that does not exist (also when none is left). *unused gets what the mesh
// leaves out of the primitive, as (place from the primitive on, reason): a morph target's
// displacements of another count than the vertices' ("targets[1].POSITION", "accessors[4]
// holds 3 displacements for the primitive's 4 vertices (not used)"). The mesh's default morph
// weights are the caller's to set.
[[nodiscard]] bool buildMeshData(const Document& doc, const Primitive& prim, MeshData& out, NoMesh* why = nullptr,
                   size_t* badIndices = nullptr, std::vector<std::pair<std::string, std::string>>* unused = nullptr);

}  // namespace velko::gltf
