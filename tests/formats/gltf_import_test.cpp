// The glTF importer on the Khronos sample corpus, the real-world content models and small
// files written here: naming, failures, images, materials, meshes, skins and clips.
#include "engine/formats/gltf.h"

#include "engine/formats/gltf_internal.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/mesh_data.h"
#include "engine/gpu/shapes.h"
#include "engine/core/log.h"
#include "tests/formats/gltf_fixture.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::GltfFixture;

// File names are appended straight onto these two prefixes, so the trailing slash has to stay.
// Both folders are reached through the parent of VELKO_SOURCE_DIR, so the tests that use them
// depend on that layout around the source tree and not on the working directory.
const std::string kTestData = std::string(VELKO_SOURCE_DIR) + "/../shared/testdata/gltf/";
const std::string kModels = std::string(VELKO_SOURCE_DIR) + "/../shared/content/models/";

// The suite for everything that goes through importGltf, which creates meshes with GPU buffers and
// textures. The GltfMeshData tests use plain TEST instead, because they stop at
// gltf::buildMeshData, which fills a MeshData in memory.
class GltfImportGl : public GlFixture {};

// Log entries added since `mark` (an index into the history) at `level` or above.
std::vector<std::string> logSince(size_t mark, LogLevel level = LogLevel::Warn) {
    // Callers take the mark as logHistory().size() just before the import under test, so earlier
    // entries stay out of the result. This holds as long as the history only grows in between. The
    // texts are copied, so the result stays usable while later imports log more; a mark equal to
    // the current size gives an empty list.
    std::vector<std::string> out;
    const auto& h = logHistory();
    for (size_t i = mark; i < h.size(); ++i)
        if (h[i].level >= static_cast<int>(level)) out.push_back(h[i].text);
    return out;
}

// Looks for a substring, not a whole line, so callers can test for the telling part of a message
// without its prefix. An empty list gives false, which is what lets the negative checks pass when
// nothing was logged.
bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Returns the registry entry and not the Texture that Assets::texture hands out, because the entry
// carries the source and file fields the image test reads. The first entry with the name wins, an
// unknown name gives null, and the pointer stays owned by the Assets.
const TextureAsset* textureEntry(const Assets& a, const std::string& name) {
    for (const auto& t : a.textures)
        if (t->name == name) return t.get();
    return nullptr;
}

// A mesh (one triangle primitive) and a node with it, as JSON members.
std::string meshNode(int position, const std::string& primitiveExtra = "", const std::string& nodeExtra = "") {
    // The result is a run of JSON members without outer braces, so a caller can join more members
    // with a comma. Each extra goes in just before a closing brace and must therefore bring its
    // own leading comma: meshNode(0, ",\"material\":0") yields the primitive
    // {"attributes":{"POSITION":0},"material":0}.
    return "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) + "}" +
           primitiveExtra + "}]}],\"nodes\":[{\"mesh\":0" + nodeExtra + "}]";
}

// Skips nodes without meshes, since the root of a model is often a pure transform. Null means no
// node has a mesh, so callers assert on the result before they read the material.
const MeshAsset* firstMesh(const Model& m) {
    for (const Model::Node& n : m.nodes)
        if (!n.meshes.empty()) return n.meshes[0];
    return nullptr;
}

// Nine floats make three VEC3 positions: a triangle in the z = 0 plane, counter-clockwise seen
// from +z. Used without indices it counts as exactly one triangle, which the triangle counts
// further down rely on.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// --- The sample corpus ----------------------------------------------------------------------

TEST_F(GltfImportGl, KhronosSampleCorpusImports) {
    // The rows below fill these fields by position, so a new field or a changed order means
    // editing every row. With zero skins the joint and clip counts are not looked at.
    struct Case {
        const char* file;
        size_t nodes;
        size_t triangles;
        int meshAssets;       // registered by this import
        size_t skins;
        size_t joints;        // of the first skin
        size_t clips;         // of the first skin
    };
    // Triangles count once for each node that draws them, while mesh assets count once for each
    // primitive registered. SimpleMeshes shows the difference: one triangle on two nodes gives 2
    // triangles but 1 asset.
    const Case cases[] = {
        {"AnimatedTriangle", 1, 1, 1, 0, 0, 0},      {"Box", 2, 12, 1, 0, 0, 0},
        {"BoxAnimated", 4, 254, 2, 0, 0, 0},         {"BoxTextured", 3, 12, 1, 0, 0, 0},
        {"BoxVertexColors", 1, 12, 1, 0, 0, 0},      {"Cameras", 3, 2, 1, 0, 0, 0},
        {"RiggedSimple", 5, 188, 1, 1, 2, 1},        {"SimpleMeshes", 2, 2, 1, 0, 0, 0},
        {"SimpleMorph", 1, 1, 1, 0, 0, 0},           {"SimpleSkin", 3, 8, 1, 1, 2, 1},
        {"SimpleSparseAccessor", 1, 12, 1, 0, 0, 0}, {"TextureCoordinateTest", 5, 10, 5, 0, 0, 0},
        {"Triangle", 1, 1, 1, 0, 0, 0},              {"TriangleWithoutIndices", 1, 1, 1, 0, 0, 0},
    };
    // All the imports share one registry on purpose: the checks after the loop look the models up
    // by name, and it shows that imports do not disturb each other. That is why the mesh count has
    // to be taken anew before each case and compared as a difference.
    Assets assets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const size_t meshesBefore = assets.meshes.size();
        std::string error;
        Model* m = importGltf(kTestData + c.file + ".gltf", assets, &error);
        ASSERT_NE(m, nullptr) << error;
        EXPECT_EQ(m->name, c.file);
        EXPECT_EQ(m->group, std::string("Models/") + c.file);
        EXPECT_EQ(m->nodes.size(), c.nodes);
        EXPECT_EQ(m->triangles, c.triangles);
        EXPECT_EQ(assets.meshes.size() - meshesBefore, static_cast<size_t>(c.meshAssets));
        ASSERT_EQ(m->skins.size(), c.skins);
        if (c.skins > 0) {
            EXPECT_EQ(m->skins[0]->skeleton.joints.size(), c.joints);
            EXPECT_EQ(m->skins[0]->clips.size(), c.clips);
            // With a start position of 0, rfind can only match at the very beginning, so a result
            // of 0 means the skin's name starts with the file's stem and a slash, and npos means
            // it does not.
            EXPECT_EQ(m->skins[0]->name.rfind(std::string(c.file) + "/", 0), 0u) << m->skins[0]->name;
        }
        // Parents must come before their children in Model::nodes, so that one forward pass can
        // work out the transforms. For i = 0 the check demands a negative parent, so the first
        // node has to be a root.
        for (size_t i = 0; i < m->nodes.size(); ++i) EXPECT_LT(m->nodes[i].parent, static_cast<int32_t>(i));
        // Only x is compared, because some samples are flat: a triangle in the z = 0 plane has
        // equal z bounds, and a strict test on that axis would fail for a correct import.
        EXPECT_LT(m->boundsMin.x, m->boundsMax.x);
    }

    // One glTF mesh on two nodes: the same asset pointers, counted twice.
    const Model* simple = assets.model("SimpleMeshes");
    ASSERT_EQ(simple->nodes.size(), 2u);
    EXPECT_EQ(simple->nodes[0].meshes, simple->nodes[1].meshes);
    // The box is a unit cube around the origin, rotated by its root's matrix.
    const Model* box = assets.model("Box");
    EXPECT_NEAR(box->boundsMin.y, -0.5f, 1e-5f);
    EXPECT_NEAR(box->boundsMax.z, 0.5f, 1e-5f);
    EXPECT_EQ(box->nodes[0].name, "Node 0");  // unnamed
    // Sparse substitution lifts three vertices of the grid to y = 2, 3 and 4.
    const Model* sparse = assets.model("SimpleSparseAccessor");
    EXPECT_FLOAT_EQ(sparse->boundsMax.y, 4.0f);
    // An unnamed skin is called after its index, while the next check shows that a skin with a
    // name of its own keeps it. Both get the model's name in front, which keeps skins of different
    // models apart in the shared registry.
    EXPECT_EQ(assets.model("SimpleSkin")->skins[0]->name, "SimpleSkin/Skin 0");
    EXPECT_EQ(assets.model("RiggedSimple")->skins[0]->name, "RiggedSimple/Armature");
    // The only texture of BoxTextured, an sRGB base colour map.
    const MeshAsset* texturedBox = firstMesh(*assets.model("BoxTextured"));
    ASSERT_NE(texturedBox, nullptr);
    ASSERT_NE(texturedBox->material.baseColorMap, nullptr);
    EXPECT_TRUE(texturedBox->material.baseColorMap->srgb);
    // SimpleSkin's clip is one rotation channel with its keys.
    const AnimationClip& clip = assets.model("SimpleSkin")->skins[0]->clips[0];
    EXPECT_EQ(clip.name, "Clip 0");
    ASSERT_FALSE(clip.channels.empty());
    // Path 1 stands for rotation; the rig test at the end of the file also shows 0 for translation
    // and 2 for scale. One value for each key, checked next, means the channel is not cubic, since
    // a cubic one stores three values for each key.
    EXPECT_EQ(clip.channels[0].path, 1);
    EXPECT_EQ(clip.channels[0].values.size(), clip.channels[0].times.size());
    EXPECT_GT(clip.duration, 0.0f);
}

TEST_F(GltfImportGl, ContentModelsImport) {
    Assets assets;
    // Taken once before the first import, so the log checks further down cover all the models
    // imported so far and not just the latest. They therefore search for texts that name a file or
    // a kind of failure instead of counting lines.
    const size_t logMark = logHistory().size();

    std::string error;
    Model* fox = importGltf(kModels + "Fox.glb", assets, &error);
    ASSERT_NE(fox, nullptr) << error;
    EXPECT_EQ(fox->triangles, 576u);
    ASSERT_EQ(fox->skins.size(), 1u);
    EXPECT_EQ(fox->skins[0]->skeleton.joints.size(), 24u);
    ASSERT_EQ(fox->skins[0]->clips.size(), 3u);
    EXPECT_EQ(fox->skins[0]->clips[0].name, "Survey");
    EXPECT_EQ(fox->skins[0]->clips[1].name, "Walk");
    EXPECT_EQ(fox->skins[0]->clips[2].name, "Run");
    // A channel drives one property of one joint, so this number need not match the 24 joints: a
    // joint may have several channels or none. The order list, by contrast, must hold every joint
    // once and so has the size of the joint list.
    EXPECT_EQ(fox->skins[0]->clips[1].channels.size(), 21u);
    EXPECT_EQ(fox->skins[0]->skeleton.order.size(), 24u);

    for (const char* file : {"CesiumMan.glb", "RiggedFigure.glb"}) {
        SCOPED_TRACE(file);
        Model* m = importGltf(kModels + file, assets, &error);
        ASSERT_NE(m, nullptr) << error;
        ASSERT_EQ(m->skins.size(), 1u);
        EXPECT_EQ(m->skins[0]->skeleton.joints.size(), 19u);
        ASSERT_EQ(m->skins[0]->clips.size(), 1u);
        // 57 is 19 times 3, the number reached when each joint has a translation, a rotation and a
        // scale channel. A lower count would mean that channels were dropped on import.
        EXPECT_EQ(m->skins[0]->clips[0].channels.size(), 57u);
        // A skinned mesh node exists, and its mesh carries weights.
        bool skinnedNode = false;
        // Node::skin is an index into the model's skins, and 0 is the only valid one here because
        // there is exactly one skin. The emptiness test has to come before meshes[0]. A non-zero
        // skinVbo shows that the weights reached the GPU and not just the parsed data.
        for (const Model::Node& n : m->nodes)
            if (n.skin == 0 && !n.meshes.empty() && n.meshes[0]->mesh->skinVbo != 0) skinnedNode = true;
        EXPECT_TRUE(skinnedNode);
    }
    EXPECT_NE(assets.model("CesiumMan")->nodes.size(), 0u);

    // Packed occlusion-roughness-metal: one linear texture serves both maps.
    Model* bottle = importGltf(kModels + "WaterBottle.glb", assets, &error);
    ASSERT_NE(bottle, nullptr) << error;
    const Material& bm = bottle->nodes[0].meshes[0]->material;
    ASSERT_NE(bm.occlusionMap, nullptr);
    // Comparing the pointers proves that the image was registered once and shared. glTF keeps
    // occlusion in red, roughness in green and metalness in blue, so one texture can serve both
    // maps. It must be linear, since these channels are plain numbers and an sRGB decode would
    // bend them, unlike the base colour checked below.
    EXPECT_EQ(bm.occlusionMap, bm.metallicRoughnessMap);
    EXPECT_FALSE(bm.occlusionMap->srgb);
    ASSERT_NE(bm.baseColorMap, nullptr);
    EXPECT_TRUE(bm.baseColorMap->srgb);
    EXPECT_NE(bm.normalMap, nullptr);
    EXPECT_NE(bm.emissiveMap, nullptr);

    // A required KHR_texture_transform is understood: the chair imports with its transforms,
    // its occlusion maps on the second uv set and its sheen, with nothing left out.
    Model* chair = importGltf(kModels + "SheenChair.glb", assets, &error);
    ASSERT_NE(chair, nullptr) << error;
    EXPECT_EQ(chair->triangles, 39936u);
    // One transform that differs from the identity is enough: had the importer ignored the
    // extension, each material would have kept the identity and the flag would stay false.
    bool transformed = false;
    for (const Model::Node& n : chair->nodes)
        for (const MeshAsset* a : n.meshes)
            if (!isIdentity(a->material.baseUV) || !isIdentity(a->material.normalUV)) transformed = true;
    EXPECT_TRUE(transformed);
    int secondSet = 0, sheen = 0;
    for (const Model::Node& n : chair->nodes)
        for (const MeshAsset* a : n.meshes)
            if (const MaterialExtensions* e = a->material.extensions) {
                // A set bit in uvSets says that the map in question reads the second uv set. The
                // extensions pointer is null for materials that need no such block, hence the test
                // around this. Counting runs over node and mesh pairs, so an asset drawn by two
                // nodes would count twice.
                if ((e->uvSets & kOcclusionMapBit) != 0 && a->material.occlusionMap != nullptr) ++secondSet;
                if (e->sheenColor.x > 0.0f) ++sheen;
            }
    EXPECT_EQ(secondSet, 4);
    EXPECT_EQ(sheen, 1);  // the fabric (its other colour is a variant, not drawn)
    const std::vector<std::string> warnings = logSince(logMark);
    EXPECT_FALSE(anyContains(warnings, "SheenChair.glb: left out"));
    EXPECT_FALSE(anyContains(warnings, "requires KHR_texture_transform"));

    // The same helmet as a .gltf with an external .bin and PNG files, and as a .glb.
    for (const char* file : {"FlightHelmet/FlightHelmet.gltf", "FlightHelmet.glb"}) {
        SCOPED_TRACE(file);
        // The count is taken again for each of the two files, because the second import adds its
        // own 15 textures instead of reusing those of the first: textures belong to a model and
        // carry its name.
        const size_t textures = assets.textures.size();
        Model* helmet = importGltf(kModels + file, assets, &error);
        ASSERT_NE(helmet, nullptr) << error;
        EXPECT_EQ(helmet->triangles, 94722u);
        EXPECT_EQ(assets.textures.size() - textures, 15u);
        int blended = 0;
        for (const Model::Node& n : helmet->nodes)
            for (const MeshAsset* a : n.meshes) {
                EXPECT_NE(a->material.baseColorMap, nullptr) << a->name;
                EXPECT_NE(a->material.normalMap, nullptr) << a->name;
                if (a->material.blend) {
                    ++blended;
                    // Blended surfaces must not cast shadows; the material test checks the same
                    // rule for alphaMode BLEND.
                    EXPECT_FALSE(a->material.castShadows);
                }
            }
        EXPECT_EQ(blended, 1);
    }
    // Both files have the stem FlightHelmet, so the second import gets a number. The texture
    // looked up next carries the plain name and so belongs to the .gltf, whose images are named by
    // their file's stem, with " (linear)" added for maps that are not colours.
    EXPECT_NE(assets.model("FlightHelmet 2"), nullptr);
    EXPECT_NE(textureEntry(assets, "FlightHelmet/FlightHelmet_Materials_LensesMat_Normal (linear)"), nullptr);
    EXPECT_FALSE(anyContains(logSince(logMark, LogLevel::Error), "Import"));
}

TEST(GltfMeshData, ModelWithoutNormalsOrIndicesGetsSmoothNormals) {
    gltf::Document doc;
    ASSERT_EQ(gltf::parseFile(kModels + "Fox.glb", doc), gltf::Result::Success);
    // Parsing alone yields the structure; the accessors have no bytes to read until the buffers
    // are loaded, so this call has to come before buildMeshData. The path is passed again so that
    // buffers can be found relative to the file.
    ASSERT_EQ(gltf::loadBuffers(doc, kModels + "Fox.glb", nullptr), gltf::Result::Success);
    MeshData md;
    ASSERT_TRUE(gltf::buildMeshData(doc, doc.meshes[0].primitives[0], md));
    // Without indices each vertex is used once, in order: 576 triangles times 3 corners give 1728
    // indices running 0, 1, 2 and so on, which is why entry 5 must be 5. The skin list runs
    // parallel to the vertices, so its size has to match theirs.
    EXPECT_EQ(md.indices.size(), 576u * 3u);
    EXPECT_EQ(md.indices[5], 5u);
    ASSERT_EQ(md.skin.size(), md.vertices.size());
    for (const Vertex& v : md.vertices) EXPECT_NEAR(length(v.normal), 1.0f, 1e-3f);
    for (const SkinWeights& s : md.skin)
        EXPECT_NEAR(s.weights[0] + s.weights[1] + s.weights[2] + s.weights[3], 1.0f, 1e-5f);
    // No TANGENT: generated here in glTF's handedness, so the upload keeps them.
    for (const Vertex& v : md.vertices) EXPECT_EQ(std::fabs(v.tangent.w), 1.0f);
}

// --- Naming, re-import, failures ------------------------------------------------------------

TEST_F(GltfImportGl, ReimportReturnsTheSameModelAndStemsAreNumbered) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int pos = f.floats(kTriangle, 3, "VEC3");
    const std::string text = f.gltf(meshNode(pos));
    // create_directories returns true only if it made something, so both calls must find the names
    // unused, as they are in a new temporary folder. The same text goes into both, so that only
    // the path can tell the two models apart.
    ASSERT_TRUE(std::filesystem::create_directories(dir / "a") && std::filesystem::create_directories(dir / "b"));
    test::writeBytes(dir / "a/Duck.gltf", text);
    test::writeBytes(dir / "b/Duck.gltf", text);

    Assets assets;
    Model* first = importGltf(dir / "a/Duck.gltf", assets);
    ASSERT_NE(first, nullptr);
    const size_t meshes = assets.meshes.size();
    // Marked after the first import, so that the second call with the same path must add nothing
    // at all: no log line, no mesh, and the same pointer back.
    const size_t mark = logHistory().size();
    EXPECT_EQ(importGltf(dir / "a/Duck.gltf", assets), first);
    EXPECT_EQ(logHistory().size(), mark);
    EXPECT_EQ(assets.meshes.size(), meshes);

    Model* second = importGltf(dir / "b/Duck.gltf", assets);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->name, "Duck");
    // The number is settled before anything is registered under the name, so it carries through to
    // the group, the mesh names and their source: "Duck 2/Mesh 0" cannot collide with "Duck/Mesh
    // 0". The first model keeps its plain name.
    EXPECT_EQ(second->name, "Duck 2");
    EXPECT_EQ(second->group, "Models/Duck 2");
    EXPECT_EQ(second->source, dir / "b/Duck.gltf");
    EXPECT_EQ(second->nodes[0].meshes[0]->name, "Duck 2/Mesh 0");
    EXPECT_EQ(second->nodes[0].meshes[0]->source, "Models/Duck 2");
    EXPECT_EQ(second->nodes[0].meshes[0]->modelFile, dir / "b/Duck.gltf");
    EXPECT_EQ(first->nodes[0].meshes[0]->name, "Duck/Mesh 0");
}

TEST_F(GltfImportGl, FailuresNameThePathAndTheReason) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    test::writeBytes(dir / "old.gltf", std::string("{\"asset\":{\"version\":\"1.0\"},\"meshes\":{}}"));
    test::writeBytes(dir / "broken.gltf", std::string("{\"asset\":"));
    // Node 0 lists itself as its child, the smallest possible cycle. A walk down the tree would
    // never end on it, so the file has to be refused while it is being read.
    test::writeBytes(dir / "bad.gltf", std::string("{\"nodes\":[{\"children\":[0]}]}"));
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end after five. The eight bytes are the magic and the version, which leaves out the
    // last four of the 12-byte GLB header.
    test::writeBytes(dir / "short.glb", std::string("glTF\x02\0\0\0", 8));
    test::writeBytes(dir / "empty.gltf", std::string());
    std::vector<uint8_t> glb = GltfFixture::glbBytes("{\"asset\":{\"version\":\"2.0\"}}", {}, true);
    glb[3] = 'X';
    test::writeBytes(dir / "magic.glb", std::string(glb.begin(), glb.end()));
    // The magic right, the JSON chunk broken or empty: the JSON reader's where and what stand.
    const std::vector<uint8_t> brokenJson = GltfFixture::glbBytes("{\"asset\":{\"version\" \"2.0\"}}", {}, true);
    test::writeBytes(dir / "broken.glb", std::string(brokenJson.begin(), brokenJson.end()));
    const std::vector<uint8_t> emptyJson = GltfFixture::glbBytes("", {}, true);
    test::writeBytes(dir / "empty.glb", std::string(emptyJson.begin(), emptyJson.end()));
    // A buffer with neither a uri nor a BIN chunk: refused, not read as nothing.
    const std::vector<uint8_t> noBin =
        GltfFixture::glbBytes("{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":36}]}", {}, false);
    test::writeBytes(dir / "nobin.glb", std::string(noBin.begin(), noBin.end()));
    struct Case { std::string path; const char* reason; };
    // The reasons are compared in full and not searched for, so a change of wording or of a byte
    // position in the reader shows up here.
    const Case cases[] = {
        {dir / "missing.gltf", "file not found"},  {dir / "old.gltf", "legacy glTF 1.0"},
        {dir / "broken.gltf",
         "invalid JSON at byte 9: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
         "literal"},
        {dir / "bad.gltf", "nodes[0]: a node is its own ancestor"},
        {dir / "short.glb", "the GLB header needs 12 bytes, the file has 8"},
        {dir / "empty.gltf", "the file is empty"},
        // A .glb read as JSON fails at its first byte; what is wrong is the magic.
        {dir / "magic.glb", "a GLB file starts with \"glTF\", this one with \"glTX\""},
        {dir / "broken.glb",
         "chunk 0 (JSON): invalid JSON at byte 44: syntax error while parsing object separator - unexpected string "
         "literal; expected ':'"},
        {dir / "empty.glb",
         "chunk 0 (JSON) is empty: invalid JSON at byte 20: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
        {dir / "nobin.glb", "buffers[0]: no uri, and the GLB has no BIN chunk to hold its bytes"},
    };
    Assets assets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Marked inside the loop, so that each file must log exactly one error of its own. The
        // caller's string and the log line have to carry the same text, the log with "Import: " in
        // front.
        const size_t mark = logHistory().size();
        std::string error;
        EXPECT_EQ(importGltf(c.path, assets, &error), nullptr);
        const std::string expected = "cannot read " + c.path + ": " + c.reason;
        EXPECT_EQ(error, expected);
        const std::vector<std::string> errors = logSince(mark, LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Import: " + expected);
    }
    // All ten failures went into the same registry, so anything a refused file had registered
    // before it failed would still be there.
    EXPECT_TRUE(assets.models.empty());
    EXPECT_TRUE(assets.meshes.empty());
    EXPECT_EQ(importGltf(dir / "missing.gltf", assets), nullptr);  // no error string: still safe
}

TEST_F(GltfImportGl, LeftOutBuffersOnlyWarn) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int pos = f.floats(kTriangle, 3, "VEC3");
    // A second buffer outside the folder, used by nothing the model needs.
    std::string text = f.gltf(meshNode(pos) + ",\"extensionsRequired\":[\"KHR_texture_transform\"]");
    const std::string second = ",{\"byteLength\":4,\"uri\":\"../../etc/passwd\"}]";
    // Splices the second buffer into the finished text. The first quote, brace and bracket in a
    // row must be the end of the buffers array, with the uri as the last member of its object; the
    // members passed in above contain no such run. If the pattern were not found, replace would
    // throw on the npos position.
    text.replace(text.find("\"}]"), 3, "\"}" + second);
    test::writeBytes(dir / "Warned.gltf", text);
    Assets assets;
    const size_t mark = logHistory().size();
    Model* m = importGltf(dir / "Warned.gltf", assets);
    ASSERT_NE(m, nullptr);
    // No accessor reads buffer 1, so leaving it out costs the model nothing, and the result is a
    // warning and not a failure.
    EXPECT_EQ(m->triangles, 1u);
    const std::vector<std::string> warnings = logSince(mark);
    EXPECT_TRUE(anyContains(warnings, "Import: " + (dir / "Warned.gltf") +
                                          ": buffers[1].uri \"../../etc/passwd\" lies outside the model's folder"));
    EXPECT_FALSE(anyContains(warnings, "requires KHR_texture_transform"));
}

// --- Images and textures --------------------------------------------------------------------

TEST_F(GltfImportGl, ImagesFromBufferViewsDataUrisAndFiles) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8_t> png = testutil::encodePng(4, 4, testutil::gradientRgba(4, 4));
    // Checked here because an encoder that returned nothing would otherwise show up much later as
    // images that fail to load.
    ASSERT_FALSE(png.empty());
    // This file and secret.png go into the parent of inner/, the folder the model is written to.
    // They really exist, so when the model cannot reach them it is the location that decides and
    // not an absent file.
    testutil::writeBytes(dir / "my tex.png", std::string(png.begin(), png.end()));
    ASSERT_TRUE(std::filesystem::create_directories(dir / "inner"));
    testutil::writeBytes(dir / "secret.png", std::string(png.begin(), png.end()));

    GltfFixture f;
    const int pos = f.floats(kTriangle, 3, "VEC3");
    // Images 0 and 1 share this view. Identical bytes must still give two textures, since each
    // image is registered under its own name.
    const int pngView = f.view(png);
    const std::string dataUri = "data:image/png;base64," + test::base64(png);
    // Images: 0 named, in a buffer view; 1 unnamed, in a buffer view; 2 a data URI;
    // 3 a percent-encoded file; 4-6 files outside the folder; 7 data URI without base64.
    const std::string images =
        "\"images\":[{\"name\":\"Named\",\"bufferView\":" + std::to_string(pngView) +
        ",\"mimeType\":\"image/png\"},{\"bufferView\":" + std::to_string(pngView) +
        ",\"mimeType\":\"image/png\"},{\"uri\":\"" + dataUri +
        "\"},{\"uri\":\"my%20tex.png\"},{\"uri\":\"../secret.png\"},{\"uri\":\"%2E%2E/secret.png\"},"
        "{\"uri\":\"" + (dir / "secret.png") + "\"},{\"uri\":\"data:image/png," + test::base64(png) + "\"}]";
    std::string textures = "\"textures\":[";
    // One operand has to be a std::string, since two string literals cannot be added; the ternary
    // puts a comma before each element but the first. Texture i uses image i, and the loops below
    // keep the same numbering for materials, meshes and nodes, so node i ends up showing image i.
    for (int i = 0; i < 8; ++i) textures += (i ? "," : "") + std::string("{\"source\":") + std::to_string(i) + "}";
    textures += "]";
    // One material per image as base colour; material 0 also uses image 0 as occlusion.
    std::string materials = "\"materials\":[";
    for (int i = 0; i < 8; ++i) {
        materials += (i ? "," : "") + std::string("{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":") +
                     std::to_string(i) + "}}" + (i == 0 ? ",\"occlusionTexture\":{\"index\":0}" : "") + "}";
    }
    materials += "]";
    std::string meshes = "\"meshes\":[";
    std::string nodes = "\"nodes\":[";
    for (int i = 0; i < 8; ++i) {
        meshes += (i ? "," : "") + std::string("{\"primitives\":[{\"attributes\":{\"POSITION\":") +
                  std::to_string(pos) + "},\"material\":" + std::to_string(i) + "}]}";
        nodes += (i ? "," : "") + std::string("{\"mesh\":") + std::to_string(i) + "}";
    }
    meshes += "]";
    nodes += "]";
    const std::vector<uint8_t> glb = f.glb(images + "," + textures + "," + materials + "," + meshes + "," + nodes);
    test::writeBytes(dir / "inner/Pics.glb", glb);

    Assets assets;
    const size_t mark = logHistory().size();
    Model* m = importGltf(dir / "inner/Pics.glb", assets);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nodes.size(), 8u);
    // Maps an image number to the base colour map of the node that uses it. It indexes without
    // checks, so the node count has to be asserted first.
    auto map = [&](int i) { return m->nodes[static_cast<size_t>(i)].meshes[0]->material.baseColorMap; };
    EXPECT_EQ(map(0), assets.texture("Pics/Named"));
    EXPECT_EQ(map(1), assets.texture("Pics/Image 1"));
    EXPECT_EQ(map(2), assets.texture("Pics/Image 2"));
    EXPECT_EQ(map(3), nullptr);  // "my tex.png" lies beside inner/, not in it
    for (int i = 4; i < 8; ++i) EXPECT_EQ(map(i), nullptr) << i;
    ASSERT_NE(map(0), nullptr);
    EXPECT_TRUE(map(0)->srgb);
    EXPECT_EQ(map(0)->width, 4);
    // The same image as occlusion: a second, linear texture.
    const Texture* occlusion = m->nodes[0].meshes[0]->material.occlusionMap;
    ASSERT_NE(occlusion, nullptr);
    // Colour space is part of a texture's identity: base colour needs sRGB and occlusion needs
    // linear, so one image used for both is registered twice, with a suffix on the linear one.
    EXPECT_EQ(occlusion, assets.texture("Pics/Named (linear)"));
    EXPECT_FALSE(occlusion->srgb);
    EXPECT_EQ(textureEntry(assets, "Pics/Named")->source, "Models/Pics/Textures");
    EXPECT_EQ(textureEntry(assets, "Pics/Named")->file, dir / "inner/Pics.glb");

    const std::vector<std::string> warnings = logSince(mark);
    // Each failed image once, named, with its reason.
    const std::string pics = dir / "inner/Pics.glb";
    const std::string failed = "Import: an image in " + pics + " could not be loaded: ";
    // Starts with the quote that closes the uri in the message. The uri is quoted as it stands in
    // the file: "%2E%2E/secret.png" is recognised as leading outside the folder, yet it is
    // reported undecoded so that it can be found again by searching the model.
    const std::string outside = "\" lies outside the model's folder and was left out";
    for (const std::string& line :
         {failed + "images[3].uri: " + (dir / "inner/my tex.png") + ": cannot open the file",
          "Import: " + pics + ": images[4].uri \"../secret.png" + outside,
          "Import: " + pics + ": images[5].uri \"%2E%2E/secret.png" + outside,
          "Import: " + pics + ": images[6].uri \"" + (dir / "secret.png") + outside,
          failed + "images[7].uri: a data URI without \";base64,\""})
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), line), 1) << line << "\n" << ::testing::PrintToString(warnings);

    // Percent-decoding of a file inside the folder.
    testutil::writeBytes(dir / "inner/my tex.png", std::string(png.begin(), png.end()));
    // A fresh fixture, so that its accessor numbers and buffer start from nothing. The same uri
    // failed in the previous import and must work now that the file lies beside the model, so an
    // earlier failure must not be remembered.
    GltfFixture g;
    const int gp = g.floats(kTriangle, 3, "VEC3");
    const std::string text = g.gltf(
        "\"images\":[{\"uri\":\"my%20tex.png\"}],\"textures\":[{\"source\":0}],"
        "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}]," +
        meshNode(gp, ",\"material\":0"));
    test::writeBytes(dir / "inner/Files.gltf", text);
    Model* files = importGltf(dir / "inner/Files.gltf", assets);
    ASSERT_NE(files, nullptr);
    // Named by the stem of the URI as written.
    EXPECT_EQ(files->nodes[0].meshes[0]->material.baseColorMap, assets.texture("Files/my%20tex"));
    // Needed beside the comparison above: if the image had failed to load, both sides there could
    // be null and the test would pass for the wrong reason.
    EXPECT_NE(files->nodes[0].meshes[0]->material.baseColorMap, nullptr);
}

// --- Materials ------------------------------------------------------------------------------

TEST_F(GltfImportGl, MaterialMapping) {
    GltfFixture f;
    const int pos = f.floats(kTriangle, 3, "VEC3");
    const std::vector<uint8_t> png = testutil::encodePng(2, 2, testutil::gradientRgba(2, 2));
    const int pngView = f.view(png);
    const std::string materials =
        "\"materials\":["
        "{},"                                                                        // 0: no pbr block
        "{\"pbrMetallicRoughness\":{}},"                                             // 1: empty pbr block
        "{\"alphaMode\":\"MASK\",\"alphaCutoff\":0},"                                // 2
        "{\"alphaMode\":\"MASK\",\"alphaCutoff\":0.3},"                              // 3
        "{\"alphaMode\":\"BLEND\",\"doubleSided\":true},"                            // 4
        "{\"emissiveFactor\":[1,0.5,0],\"extensions\":{\"KHR_materials_emissive_strength\":"
        "{\"emissiveStrength\":4},\"KHR_materials_clearcoat\":{\"clearcoatFactor\":0.7}}},"  // 5
        "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.5,0.25,-1,0.4],\"metallicFactor\":0.2,"
        "\"roughnessFactor\":0.6,\"baseColorTexture\":{\"index\":0,\"extensions\":{\"KHR_texture_transform\":"
        "{\"offset\":[0.5,0.25],\"rotation\":1.5,\"scale\":[2,3]}}}},"
        "\"normalTexture\":{\"index\":0,\"scale\":0.5,\"texCoord\":1},"
        "\"occlusionTexture\":{\"index\":0,\"strength\":0.25,\"texCoord\":1,"
        "\"extensions\":{\"KHR_texture_transform\":{\"texCoord\":0}}},"
        "\"emissiveTexture\":{\"index\":0,\"texCoord\":2}},"                             // 6
        "{\"extensions\":{\"KHR_materials_unlit\":{},\"KHR_materials_ior\":{\"ior\":1.33},"
        "\"KHR_materials_specular\":{\"specularFactor\":0.5,\"specularColorFactor\":[1,0.5,0.25],"
        "\"specularTexture\":{\"index\":0,\"texCoord\":1}},"
        "\"KHR_materials_sheen\":{\"sheenColorFactor\":[0.5,0.2,0.1],\"sheenRoughnessFactor\":0.7},"
        "\"KHR_materials_transmission\":{\"transmissionFactor\":0.9},"
        "\"KHR_materials_volume\":{\"thicknessFactor\":2,\"attenuationDistance\":0.5,"
        "\"attenuationColor\":[0.9,0.5,0.1]},\"KHR_materials_iridescence\":{\"iridescenceFactor\":0.8,"
        "\"iridescenceIor\":1.8,\"iridescenceThicknessMaximum\":600},\"KHR_materials_anisotropy\":"
        "{\"anisotropyStrength\":0.6,\"anisotropyRotation\":1.25},\"KHR_materials_dispersion\":{}}}"          // 7
        "]";
    std::string meshes = "\"meshes\":[";
    std::string nodes = "\"nodes\":[";
    // Runs to 8 inclusive: nine meshes and nodes for eight materials. The last primitive names no
    // material, which is a different case from material 0, an empty object.
    for (int i = 0; i <= 8; ++i) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
        meshes += i ? "," : "";
        meshes += "{\"primitives\":[{\"attributes\":{\"POSITION\":";
        meshes += std::to_string(pos);
        meshes += "}";
        if (i < 8) {
            meshes += ",\"material\":";
            meshes += std::to_string(i);
        }
        meshes += "}]}";
        nodes += i ? "," : "";
        nodes += "{\"mesh\":";
        nodes += std::to_string(i);
        nodes += "}";
    }
    meshes += "]";
    nodes += "]";
    const std::string text = f.gltf("\"images\":[{\"bufferView\":" + std::to_string(pngView) +
                                    ",\"mimeType\":\"image/png\"}],\"textures\":[{\"source\":0}]," + materials + "," +
                                    meshes + "," + nodes);
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    test::writeBytes(dir / "Mats.gltf", text);
    Assets assets;
    const size_t mark = logHistory().size();
    Model* m = importGltf(dir / "Mats.gltf", assets);
    ASSERT_NE(m, nullptr);
    // Returns a copy, so the checks can hold on to a material without caring where it lives. The
    // extensions member is still a pointer to the shared block, so it has to be tested for null
    // before it is used.
    auto mat = [&](int i) { return m->nodes[static_cast<size_t>(i)].meshes[0]->material; };

    // Three ways of saying nothing give three results: a material without a pbr block gets
    // roughness 0.8 and metallic 0, an empty pbr block gets 1 and 1 as glTF defines, and a
    // primitive without a material gets roughness 0.75. Merging these paths would change how plain
    // models look.
    EXPECT_FLOAT_EQ(mat(0).roughness, 0.8f);
    EXPECT_FLOAT_EQ(mat(0).metallic, 0.0f);
    EXPECT_FLOAT_EQ(mat(1).roughness, 1.0f);
    EXPECT_FLOAT_EQ(mat(1).metallic, 1.0f);
    EXPECT_FLOAT_EQ(mat(8).roughness, 0.75f);  // no material at all
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(mat(i).extensions, nullptr) << i;  // nothing the G-buffer lacks
    // A MASK material with a cutoff of 0 comes out with 0.5, while other values such as 0.3 pass
    // unchanged. A stored cutoff of 0 is what the blended material 4 carries, so a masked one with
    // 0 could not be told from one without a mask.
    EXPECT_FLOAT_EQ(mat(2).alphaCutoff, 0.5f);
    EXPECT_TRUE(mat(2).castShadows);
    EXPECT_FLOAT_EQ(mat(3).alphaCutoff, 0.3f);
    EXPECT_TRUE(mat(4).blend);
    EXPECT_FALSE(mat(4).castShadows);
    EXPECT_TRUE(mat(4).twoSided);
    EXPECT_FLOAT_EQ(mat(4).alphaCutoff, 0.0f);
    // The strength is multiplied into the colour: 4 times (1, 0.5, 0) is (4, 2, 0). The clear coat
    // goes into a field of the material itself, which is why this material needs no extensions
    // block.
    EXPECT_EQ(mat(5).emissive, (Vec3{4.0f, 2.0f, 0.0f}));
    EXPECT_FLOAT_EQ(mat(5).clearCoat, 0.7f);

    const Material six = mat(6);
    // glTF factors are linear and the engine keeps colours encoded, so 0.5 is raised to 1/2.2 and
    // becomes about 0.7297, and 0.25 becomes about 0.5325. The factor of -1 must be clamped to 0
    // first, since a fractional power of a negative number is not a number. Alpha is no colour and
    // passes through as 0.4.
    EXPECT_NEAR(six.baseColor.x, std::pow(0.5f, 1.0f / 2.2f), 1e-6f);
    EXPECT_NEAR(six.baseColor.y, 0.5325f, 1e-3f);
    EXPECT_EQ(six.baseColor.z, 0.0f);
    EXPECT_FLOAT_EQ(six.opacity, 0.4f);
    EXPECT_FLOAT_EQ(six.metallic, 0.2f);
    EXPECT_FLOAT_EQ(six.roughness, 0.6f);
    ASSERT_NE(six.baseColorMap, nullptr);
    EXPECT_EQ(six.baseUV.offset, (Vec2{0.5f, 0.25f}));
    EXPECT_FLOAT_EQ(six.baseUV.rotation, 1.5f);
    EXPECT_EQ(six.baseUV.scale, (Vec2{2.0f, 3.0f}));
    EXPECT_NE(six.normalMap, nullptr);  // on the second uv set
    EXPECT_FLOAT_EQ(six.normalScale, 0.5f);
    EXPECT_NE(six.occlusionMap, nullptr);  // the transform brings it back to set 0
    EXPECT_FLOAT_EQ(six.occlusionStrength, 0.25f);
    EXPECT_EQ(six.emissiveMap, nullptr);  // the third set: left out
    ASSERT_NE(six.extensions, nullptr);
    // Only the normal map's bit may be set. The occlusion map also says texCoord 1, but the
    // texCoord inside its transform overrides that with 0, and the emissive map is gone. A block
    // that exists merely for a uv set must not push the material into forward shading.
    EXPECT_EQ(six.extensions->uvSets, kNormalMapBit);
    EXPECT_FALSE(six.extensions->shadedForward());

    // The ratified extensions land in the material's block; dispersion is left out by name.
    const Material seven = mat(7);
    ASSERT_NE(seven.extensions, nullptr);
    const MaterialExtensions& e = *seven.extensions;
    EXPECT_TRUE(e.unlit);
    EXPECT_FLOAT_EQ(e.ior, 1.33f);
    EXPECT_FLOAT_EQ(e.specular, 0.5f);
    EXPECT_EQ(e.specularColor, (Vec3{1.0f, 0.5f, 0.25f}));
    EXPECT_NE(e.specularMap, nullptr);
    // The specular map is the only one here on the second uv set, so its bit must stand alone. The
    // flags are replaced as a whole for each material and must not pick up the normal map's bit
    // from material 6.
    EXPECT_EQ(e.uvSets, kSpecularMapBit);
    EXPECT_EQ(e.sheenColor, (Vec3{0.5f, 0.2f, 0.1f}));
    EXPECT_FLOAT_EQ(e.sheenRoughness, 0.7f);
    EXPECT_FLOAT_EQ(e.transmission, 0.9f);
    EXPECT_FLOAT_EQ(e.thickness, 2.0f);
    EXPECT_FLOAT_EQ(e.attenuationDistance, 0.5f);
    EXPECT_EQ(e.attenuationColor, (Vec3{0.9f, 0.5f, 0.1f}));
    EXPECT_FLOAT_EQ(e.anisotropy, 0.6f);
    EXPECT_FLOAT_EQ(e.anisotropyRotation, 1.25f);
    EXPECT_FLOAT_EQ(e.iridescence, 0.8f);
    EXPECT_FLOAT_EQ(e.iridescenceIor, 1.8f);
    EXPECT_FLOAT_EQ(e.iridescenceThicknessMin, 100.0f);  // the default
    EXPECT_FLOAT_EQ(e.iridescenceThicknessMax, 600.0f);
    EXPECT_TRUE(e.shadedForward());
    // Compares the entire list, so there must be a single warning for the file. It gathers what
    // was left out across all materials: the emissive map of material 6 and the dispersion of
    // material 7.
    EXPECT_EQ(logSince(mark), std::vector<std::string>{
                                  "Import: " + (dir / "Mats.gltf") +
                                  ": left out: maps on a third or later uv set (1 map), KHR_materials_dispersion (1 material)"});
}

// --- Meshes ---------------------------------------------------------------------------------

gltf::Document loadDocument(const std::string& text) {
    // The path given below is empty, so the text must carry its buffer data inside itself. The
    // checks are EXPECT and not ASSERT because ASSERT returns without a value and cannot be used
    // in a function that returns a Document; after a failure the caller goes on with whatever was
    // read.
    gltf::Document doc;
    EXPECT_EQ(gltf::parseMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), doc),
              gltf::Result::Success);
    EXPECT_EQ(gltf::loadBuffers(doc, "", nullptr, false), gltf::Result::Success);
    return doc;
}

TEST(GltfMeshData, AttributesWeightsAndIndices) {
    GltfFixture f;
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const int pos = f.floats(positions, 3, "VEC3");
    const int nrm = f.floats({0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2}, 3, "VEC3");  // kept unnormalised
    const int col = f.floats({0.5f, 0.5f, 0.5f, -1, 1, 0, 0, 0, 0, 1, 1, 1}, 3, "VEC3");
    // The fourth component is only the handedness, and it has to come out as exactly -1 or 1: the
    // values -0.5 and 2 in the first two tangents are there to be reduced to their sign.
    const int tan = f.floats({1, 0, 0, -0.5f, 1, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 1}, 4, "VEC4");
    // Four bytes for each of the four vertices; 5121 is glTF's code for unsigned bytes. The second
    // vertex has joints 5 to 8 but all-zero weights, to show that the repair touches the weights
    // alone.
    const std::vector<uint8_t> joints = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 0, 0, 0};
    const int jnt = f.accessor(f.view(joints), 5121, 4, "VEC4");
    // Weights are scaled to a sum of 1: the first row sums to 4, so 2 becomes 0.5. The second row
    // sums to 0 and cannot be divided, so the full weight goes to its first joint. The third
    // already sums to 1 and must stay as it is.
    const int wgt = f.floats({2, 2, 0, 0, 0, 0, 0, 0, 0.5f, 0.25f, 0.25f, 0, 1, 0, 0, 0}, 4, "VEC4");
    // Eight indices: two whole triangles (the second names vertex 7, which does not exist)
    // and two left over.
    const std::vector<uint16_t> indices = {0, 1, 2, 1, 3, 7, 2, 3};
    const int idx = f.accessor(f.view(indices), 5123, 8, "SCALAR");
    const std::string attrs = "{\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" + std::to_string(nrm) +
                              ",\"COLOR_0\":" + std::to_string(col) + ",\"TANGENT\":" + std::to_string(tan) +
                              ",\"JOINTS_0\":" + std::to_string(jnt) + ",\"WEIGHTS_0\":" + std::to_string(wgt) + "}";
    const gltf::Document doc = loadDocument(
        f.gltf("\"meshes\":[{\"primitives\":[{\"attributes\":" + attrs + ",\"indices\":" + std::to_string(idx) + "}]}]"));
    MeshData md;
    ASSERT_TRUE(gltf::buildMeshData(doc, doc.meshes[0].primitives[0], md));
    ASSERT_EQ(md.vertices.size(), 4u);
    // The triangle (1, 3, 7) is dropped whole because vertex 7 is beyond the four that exist;
    // keeping only its valid corners would shift every later triangle. The last two indices, 2 and
    // 3, make no triangle and go too.
    EXPECT_EQ(md.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(md.vertices[0].normal, (Vec3{0, 0, 2}));
    EXPECT_NEAR(md.vertices[0].color.x, 0.7297f, 1e-3f);  // 0.5 in sRGB
    EXPECT_EQ(md.vertices[1].color.x, 0.0f);             // negative clamps to 0
    EXPECT_EQ(md.vertices[0].tangent.w, -1.0f);
    EXPECT_EQ(md.vertices[1].tangent.w, 1.0f);
    ASSERT_EQ(md.skin.size(), 4u);
    EXPECT_EQ(md.skin[0].joints[3], 4);
    EXPECT_FLOAT_EQ(md.skin[0].weights[0], 0.5f);  // (2, 2, 0, 0) -> (0.5, 0.5, 0, 0)
    EXPECT_FLOAT_EQ(md.skin[0].weights[1], 0.5f);
    EXPECT_FLOAT_EQ(md.skin[1].weights[0], 1.0f);  // all zero -> (1, 0, 0, 0), joints kept
    EXPECT_EQ(md.skin[1].joints[0], 5);
    EXPECT_FLOAT_EQ(md.skin[2].weights[0], 0.5f);
}

TEST(GltfMeshData, GeneratedIndicesNormalsAndSkippedPrimitives) {
    GltfFixture f;
    // Seven vertices, no indices: two triangles, the seventh vertex left over.
    std::vector<float> seven;
    for (int i = 0; i < 7; ++i) {
        // Integer division gives two vertices to a row: (0,0), (1,0), (0,1), (1,1), (0,2), (1,2),
        // (0,3).
        seven.insert(seven.end(), {static_cast<float>(i % 2), static_cast<float>(i / 2), 0.0f});
    }
    const int pos = f.floats(seven, 3, "VEC3");
    const int empty = f.accessor(-1, 5126, 0, "VEC3");
    // Four primitives, used by index below: 0 is the valid one, 1 has a mode that glTF does not
    // define, 2 has normals but no positions, and 3 has a position accessor with no elements.
    const gltf::Document doc = loadDocument(f.gltf(
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
        "}},{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"mode\":9},"
        "{\"attributes\":{\"NORMAL\":" + std::to_string(pos) + "}},{\"attributes\":{\"POSITION\":" +
        std::to_string(empty) + "}}]}]"));
    MeshData md;
    ASSERT_TRUE(gltf::buildMeshData(doc, doc.meshes[0].primitives[0], md));
    EXPECT_EQ(md.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // The absolute value is needed because the two triangles face opposite ways: vertices 0, 1, 2
    // turn counter-clockwise and 3, 4, 5 clockwise. Vertex 6 is left out of the check, as it
    // belongs to no triangle that could give it a normal.
    for (uint32_t i = 0; i < 6; ++i) EXPECT_NEAR(std::fabs(md.vertices[i].normal.z), 1.0f, 1e-5f) << i;
    EXPECT_TRUE(md.skin.empty());
    EXPECT_FALSE(gltf::buildMeshData(doc, doc.meshes[0].primitives[1], md));  // no such mode
    EXPECT_FALSE(gltf::buildMeshData(doc, doc.meshes[0].primitives[2], md));  // no positions
    EXPECT_FALSE(gltf::buildMeshData(doc, doc.meshes[0].primitives[3], md));  // no elements
}

// Every mode of glTF as a list of its elements, over seven vertices without indices (and,
// for strips and fans, indices that turn the list round): strips alternate their winding as
// glTF says, fans turn round their first vertex, loops close.
TEST(GltfMeshData, EveryModeBecomesAListOfItsElements) {
    GltfFixture f;
    std::vector<float> seven;
    for (int i = 0; i < 7; ++i) seven.insert(seven.end(), {static_cast<float>(i % 2), static_cast<float>(i / 2), 0.0f});
    const int pos = f.floats(seven, 3, "VEC3");
    // The indices run backwards so that a builder that emits positions in the strip instead of
    // looking them up would be caught: it would give 0, 1, 2 where 6, 5, 4 is wanted.
    const std::vector<uint16_t> reversed = {6, 5, 4, 3};
    const int rev = f.accessor(f.view(reversed), 5123, 4, "SCALAR");
    struct Case {
        int mode;
        int indices;  // accessor, -1: none
        MeshPrimitive primitive;
        std::vector<uint32_t> want;
    };
    // Seven vertices give 7 points, 3 separate lines with vertex 6 left over, 7 segments for the
    // closed loop and 6 for the open strip. A strip or a fan gives 5 triangles. The second
    // triangle of the strip is 2, 1, 3 and not 1, 2, 3, which keeps its winding equal to the first
    // one's.
    const Case cases[] = {
        {0, -1, MeshPrimitive::Points, {0, 1, 2, 3, 4, 5, 6}},
        {1, -1, MeshPrimitive::Lines, {0, 1, 2, 3, 4, 5}},
        {2, -1, MeshPrimitive::Lines, {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 0}},
        {3, -1, MeshPrimitive::Lines, {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6}},
        {5, -1, MeshPrimitive::Triangles, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6}},
        {6, -1, MeshPrimitive::Triangles, {1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0}},
        {5, rev, MeshPrimitive::Triangles, {6, 5, 4, 4, 5, 3}},
        {6, rev, MeshPrimitive::Triangles, {5, 4, 6, 4, 3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.indices >= 0 ? " with indices" : ""));
        std::string prim = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"mode\":" + std::to_string(c.mode);
        if (c.indices >= 0) prim += ",\"indices\":" + std::to_string(c.indices);
        const gltf::Document doc = loadDocument(f.gltf("\"meshes\":[{\"primitives\":[" + prim + "}]}]"));
        MeshData md;
        ASSERT_TRUE(gltf::buildMeshData(doc, doc.meshes[0].primitives[0], md));
        EXPECT_EQ(md.primitive, c.primitive);
        EXPECT_EQ(md.indices, c.want);
    }
}

TEST_F(GltfImportGl, MeshNamesNumberEveryPrimitiveAndCleanNames) {
    GltfFixture f;
    const int pos = f.floats(kTriangle, 3, "VEC3");
    const std::string p = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}";
    const std::string strip = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"mode\":3}";
    // The doubled backslashes leave an escape for the JSON reader to turn into a real line break.
    // Each control character becomes one space, so \r\n in the node's name gives two. A raw line
    // break in a name would upset any text format that writes one name to a line.
    const std::string text = f.gltf("\"meshes\":[{\"name\":\"Multi\",\"primitives\":[" + p + "," + strip + "," + p +
                                     "]},{\"name\":\"Evil\\nentity X\",\"primitives\":[" + p +
                                     "]}],\"nodes\":[{\"name\":\"Line\\r\\nbreak\",\"mesh\":0},{\"mesh\":1}]");
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    test::writeBytes(dir / "Names.gltf", text);
    Assets assets;
    Model* m = importGltf(dir / "Names.gltf", assets);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nodes[0].meshes.size(), 3u);  // the line strip too
    // The suffix is the primitive's place in the file, and it is used only when a mesh has
    // several. The line strip takes number 1, so the second triangle is _2, and a mesh with one
    // primitive has no suffix, as "Evil entity X" shows.
    EXPECT_EQ(m->nodes[0].meshes[0]->name, "Names/Multi_0");
    EXPECT_EQ(m->nodes[0].meshes[1]->name, "Names/Multi_1");
    EXPECT_EQ(m->nodes[0].meshes[1]->mesh->primitive, MeshPrimitive::Lines);
    EXPECT_FALSE(m->nodes[0].meshes[1]->material.castShadows);
    EXPECT_EQ(m->nodes[0].meshes[2]->name, "Names/Multi_2");
    EXPECT_EQ(m->nodes[0].name, "Line  break");
    EXPECT_EQ(m->nodes[1].meshes[0]->name, "Names/Evil entity X");
    EXPECT_EQ(m->triangles, 3u);  // lines count no triangles
}

// The importer builds meshes, their levels of detail and the images' pixels ahead of the node
// walk on the job system's threads, largest mesh first. Each asset must still get its own
// primitive's data and each map its own image, and what failed must be reported in the order
// the walk meets it, as when the walk did the work itself.
TEST_F(GltfImportGl, WorkDoneAheadLandsOnItsOwnMeshesAndMaps) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    // Spheres of three sizes (the two larger ones get levels of detail) and a lone triangle.
    auto sphere = [&](int segments, int rings) {
        // Appends to the fixture f that it captures by reference, so each call adds to the shared
        // buffer, and returns the inside of a primitive without its braces so that prim can add a
        // material. Only positions are written, so the importer has to derive the normals. 5125 is
        // glTF's code for unsigned 32-bit indices, as in MeshData.
        const MeshData md = makeSphere(0.5f, segments, rings, Vec3{1, 1, 1});
        std::vector<float> positions;
        for (const Vertex& v : md.vertices) positions.insert(positions.end(), {v.position.x, v.position.y, v.position.z});
        const int pos = f.floats(positions, 3, "VEC3");
        const int idx = f.accessor(f.view(md.indices), 5125, md.indices.size(), "SCALAR");
        return "\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"indices\":" + std::to_string(idx);
    };
    const std::string small = sphere(12, 6), medium = sphere(32, 16), large = sphere(64, 32);
    const std::string triangle = "\"attributes\":{\"POSITION\":" + std::to_string(f.floats(kTriangle, 3, "VEC3")) + "}";
    // Images of four sizes (each map must be its own), bytes that are no image, a missing file.
    std::vector<std::vector<uint8_t>> pixels;
    std::string images = "\"images\":[";
    // The sizes are 2x3, 3x4, 4x5 and 5x6, so a map that received another image's pixels is
    // noticed by its width alone. The comma after each entry is valid because the junk image
    // follows.
    for (int i = 0; i < 4; ++i) {
        pixels.push_back(testutil::gradientRgba(2 + i, 3 + i));
        const std::vector<uint8_t> png = testutil::encodePng(2 + i, 3 + i, pixels.back());
        images += "{\"bufferView\":" + std::to_string(f.view(png)) + ",\"mimeType\":\"image/png\"},";
    }
    const std::vector<uint8_t> junk(64, 0x5A);
    images += "{\"bufferView\":" + std::to_string(f.view(junk)) + ",\"mimeType\":\"image/png\"},{\"uri\":\"gone.png\"}]";
    std::string textures = "\"textures\":[";
    // Texture i stands for image i again: 0 to 3 are good, 4 is the junk and 5 the absent file.
    // Material numbers do not follow this, as the calls below choose their textures freely.
    for (int i = 0; i < 6; ++i) textures += (i ? "," : "") + std::string("{\"source\":") + std::to_string(i) + "}";
    textures += "]";
    auto material = [](int base, int normal) {
        std::string m = "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + std::to_string(base) + "}}";
        if (normal >= 0) m += ",\"normalTexture\":{\"index\":" + std::to_string(normal) + "}";
        return m + "}";
    };
    // The walk meets material 0 (the missing file) before material 2 (the junk).
    const std::string materials = "\"materials\":[" + material(5, 0) + "," + material(1, -1) + "," +
                                  material(4, 2) + "," + material(3, -1) + "]";
    auto prim = [](const std::string& body, int mat) { return "{" + body + ",\"material\":" + std::to_string(mat) + "}"; };
    // Small, large and medium in turn, so neither the file's order nor the walk's order matches a
    // largest-first order. The lone triangle shares a mesh with the largest sphere, which would
    // expose results stored by mesh and not by primitive.
    const std::string meshes = "\"meshes\":[{\"primitives\":[" + prim(small, 1) + "]},{\"primitives\":[" +
                               prim(large, 0) + "," + prim(triangle, 2) + "]},{\"primitives\":[" + prim(medium, 3) + "]}]";
    // Node 0 (mesh 0) has children 2 (mesh 1) and 1 (mesh 2); node 3 uses mesh 1 again.
    const std::string nodes = "\"nodes\":[{\"mesh\":0,\"children\":[2,1]},{\"mesh\":2},{\"mesh\":1},{\"mesh\":1}],"
                              "\"scenes\":[{\"nodes\":[0,3]}]";
    test::writeBytes(dir / "Ahead.glb", f.glb(images + "," + textures + "," + materials + "," + meshes + "," + nodes));

    Assets assets;
    const size_t mark = logHistory().size();
    Model* m = importGltf(dir / "Ahead.glb", assets);
    ASSERT_NE(m, nullptr);

    // What each primitive alone prepares to, straight from the parsed file.
    gltf::Document doc;
    // A second, independent reading of the same file provides the expected data, built one
    // primitive at a time on this thread, so it cannot share a mix-up with the import being
    // tested.
    ASSERT_EQ(gltf::parseFile(dir / "Ahead.glb", doc), gltf::Result::Success);
    ASSERT_EQ(gltf::loadBuffers(doc, dir / "Ahead.glb", nullptr), gltf::Result::Success);
    // ASSERT inside a lambda leaves only the lambda, so one mismatched asset does not keep the
    // others from being checked. Positions are compared byte by byte and errors with plain
    // equality: the work done on other threads is the same computation and may not differ even in
    // the last bit.
    auto expectPrepared = [&](const MeshAsset* asset, int mesh, int primitive) {
        ASSERT_NE(asset, nullptr);
        MeshData md;
        ASSERT_TRUE(gltf::buildMeshData(doc, doc.meshes[static_cast<size_t>(mesh)].primitives[static_cast<size_t>(primitive)],
                                        md, nullptr));
        const PreparedMesh want = Mesh::prepare(std::move(md), true);
        const Mesh& got = *asset->mesh;
        ASSERT_EQ(got.positions.size(), want.full.vertices.size()) << asset->name;
        for (size_t i = 0; i < got.positions.size(); ++i)
            ASSERT_EQ(std::memcmp(&got.positions[i], &want.full.vertices[i].position, sizeof(Vec3)), 0) << asset->name;
        EXPECT_EQ(got.indices, want.full.indices) << asset->name;
        ASSERT_EQ(got.lods.size(), want.levels.size()) << asset->name;
        for (size_t k = 0; k < got.lods.size(); ++k) {
            EXPECT_EQ(got.lods[k].count, static_cast<int>(want.levels[k].data.indices.size())) << asset->name;
            EXPECT_EQ(got.lods[k].error, want.levels[k].error) << asset->name;
        }
    };
    ASSERT_EQ(m->nodes.size(), 4u);  // walk order: node 0, its children 2 and 1, node 3
    // Entry 1 of the model is node 2 of the file, since children are visited in the order they are
    // listed, [2, 1]. It holds mesh 1 with its two primitives. The numbers passed to
    // expectPrepared are the file's mesh and primitive and not the model's node.
    ASSERT_EQ(m->nodes[1].meshes.size(), 2u);
    expectPrepared(m->nodes[0].meshes[0], 0, 0);
    expectPrepared(m->nodes[1].meshes[0], 1, 0);
    expectPrepared(m->nodes[1].meshes[1], 1, 1);
    expectPrepared(m->nodes[2].meshes[0], 2, 0);
    EXPECT_EQ(m->nodes[3].meshes, m->nodes[1].meshes);
    EXPECT_EQ(m->nodes[1].meshes[0]->mesh->lods.size(), 3u);

    // Each map holds its own image (the preview of an image this small is its pixels).
    auto expectImage = [&](const Texture* t, int image) {
        ASSERT_NE(t, nullptr) << image;
        EXPECT_EQ(t->width, 2 + image);
        EXPECT_EQ(t->height, 3 + image);
        EXPECT_EQ(t->preview, pixels[static_cast<size_t>(image)]) << image;
    };
    // Traced for the first node: mesh 0 uses material 1, whose base colour is texture 1. Mesh 1
    // uses materials 0 and 2, whose base colours fail, yet their normal maps 0 and 2 must still
    // arrive: one bad map does not cost a material its others.
    expectImage(m->nodes[0].meshes[0]->material.baseColorMap, 1);
    expectImage(m->nodes[1].meshes[0]->material.normalMap, 0);
    expectImage(m->nodes[1].meshes[1]->material.normalMap, 2);
    expectImage(m->nodes[2].meshes[0]->material.baseColorMap, 3);
    EXPECT_EQ(m->nodes[1].meshes[0]->material.baseColorMap, nullptr);
    EXPECT_EQ(m->nodes[1].meshes[1]->material.baseColorMap, nullptr);

    // The failures, one warning each with its reason, in the walk's order.
    const std::string leftOut = "Import: an image in " + (dir / "Ahead.glb") + " could not be loaded: ";
    std::vector<std::string> lines = logSince(mark);
    // Exactly two, although node 3 draws mesh 1 a second time: a failed image is reported once.
    // Image 5 comes before image 4 because material 0 belongs to the first primitive of that mesh.
    // Only the start of each line is compared, which leaves the reader's own wording at the end
    // open.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(leftOut + "images[5].uri: " + (dir / "gone.png") + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(leftOut + "images[4]: ", 0), 0u) << lines[1];
}

TEST_F(GltfImportGl, DeepNodeChainsAreWalkedWithoutRecursion) {
    constexpr int kDepth = 50000;  // far deeper than a recursive walk survives
    std::string nodes = "\"nodes\":[";
    for (int i = 0; i < kDepth; ++i) {
        nodes += (i ? "," : "") + std::string("{\"translation\":[0,1,0]");
        // Each node names the next as its only child, and the last one has none, so the whole file
        // is a single chain from node 0.
        if (i + 1 < kDepth) nodes += ",\"children\":[" + std::to_string(i + 1) + "]";
        nodes += "}";
    }
    nodes += "],\"scenes\":[{\"nodes\":[0]}]";
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    test::writeBytes(dir / "Deep.gltf", GltfFixture{}.gltf(nodes));
    Assets assets;
    Model* m = importGltf(dir / "Deep.gltf", assets);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nodes.size(), static_cast<size_t>(kDepth));
    // In a chain the walk's order equals the file's, so the last record has index 49999 and its
    // parent is 49998. There are no meshes in the file, and it must import all the same.
    EXPECT_EQ(m->nodes.back().parent, kDepth - 2);
    EXPECT_EQ(m->nodes.back().name, "Node " + std::to_string(kDepth - 1));
}

// --- Skins and clips ------------------------------------------------------------------------

TEST_F(GltfImportGl, SkinsAndClips) {
    GltfFixture f;
    const int pos = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
    // Four unsigned shorts for each vertex, glTF type 5123. They are places in the skin's own
    // joint list and not node numbers: 0, 1 and 2 mean nodes 4, 3 and 2 of the file below.
    const std::vector<uint16_t> joints = {0, 1, 0, 0, 1, 2, 0, 0, 2, 0, 0, 0};
    const int jnt = f.accessor(f.view(joints), 5123, 3, "VEC4");
    const int wgt = f.floats({1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0}, 4, "VEC4");
    // One inverse bind for three joints: the others keep the identity.
    const int ibm = f.floats({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}, 16, "MAT4");
    // Ten CUBICSPLINE rotation keys: 30 values (in-tangent, value, out-tangent).
    std::vector<float> times10, rot30;
    for (int k = 0; k < 10; ++k) times10.push_back(0.1f * static_cast<float>(k));
    for (int k = 0; k < 30; ++k) rot30.insert(rot30.end(), {0, 0, 0, 1});
    const int in10 = f.floats(times10, 1, "SCALAR");
    const int out30 = f.floats(rot30, 4, "VEC4");
    // 15 floats make 5 values against 10 keys. Reading them as they are would run past the end at
    // the sixth key, so the whole channel has to go.
    const int out5 = f.floats(std::vector<float>(15, 1.0f), 3, "VEC3");  // too few for 10 keys
    const int in2 = f.floats({0.0f, 2.5f}, 1, "SCALAR");
    const int out2 = f.floats({0, 0, 0, 1, 1, 1}, 3, "VEC3");
    // Sampler 0 is the cubic rotation, 1 the one with too few values, 2 a step change at time 2.5.
    // Both animations carry the same three samplers, since a channel refers to samplers by index
    // within its own animation.
    const std::string samplers = "\"samplers\":[{\"input\":" + std::to_string(in10) + ",\"output\":" +
                                 std::to_string(out30) + ",\"interpolation\":\"CUBICSPLINE\"},{\"input\":" +
                                 std::to_string(in10) + ",\"output\":" + std::to_string(out5) + "},{\"input\":" +
                                 std::to_string(in2) + ",\"output\":" + std::to_string(out2) +
                                 ",\"interpolation\":\"STEP\"}]";
    // Nodes: 0 scaled model node (not a joint) above the skeleton; joints 2 -> 3 -> 4 listed
    // child first; 1 the skinned mesh; 5 a second skin's joint.
    const std::string text = f.gltf(
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
        ",\"JOINTS_0\":" + std::to_string(jnt) + ",\"WEIGHTS_0\":" + std::to_string(wgt) +
        "}}]}],\"nodes\":[{\"name\":\"Armature\",\"scale\":[2,2,2],\"children\":[1,2,5]},"
        "{\"name\":\"Body\",\"mesh\":0,\"skin\":0},{\"name\":\"Hips\",\"children\":[3]},"
        "{\"name\":\"Spine\",\"translation\":[0,1,0],\"children\":[4]},{\"translation\":[0,1,0]},{\"name\":\"Tail\"}],"
        "\"skins\":[{\"joints\":[4,3,2],\"inverseBindMatrices\":" + std::to_string(ibm) + "},"
        "{\"name\":\"Second\",\"joints\":[5]}],"
        "\"animations\":[{\"channels\":["
        "{\"sampler\":0,\"target\":{\"node\":3,\"path\":\"rotation\"}},"
        "{\"sampler\":1,\"target\":{\"node\":2,\"path\":\"translation\"}},"
        "{\"sampler\":2,\"target\":{\"node\":2,\"path\":\"scale\"}},"
        "{\"sampler\":2,\"target\":{\"node\":0,\"path\":\"translation\"}},"
        "{\"sampler\":2,\"target\":{\"node\":5,\"path\":\"weights\"}},"
        "{\"sampler\":2,\"target\":{\"node\":5,\"path\":\"translation\"}}]," + samplers + "},"
        "{\"name\":\"Idle\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"rotation\"}}]," +
        samplers + "}],\"scenes\":[{\"nodes\":[0]}]");
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    test::writeBytes(dir / "Rig.gltf", text);
    Assets assets;
    Model* m = importGltf(dir / "Rig.gltf", assets);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->skins.size(), 2u);
    EXPECT_EQ(assets.skin("Rig/Skin 0"), m->skins[0]);
    EXPECT_EQ(assets.skin("Rig/Second"), m->skins[1]);
    EXPECT_EQ(m->skins[0]->source, "Models/Rig");

    // The model node above the skeleton moves (its clips): it joins the skeleton as a joint
    // of its own, after the skin's, so that the skin follows it; the skeleton is then placed
    // from the model's root.
    const Skeleton& sk = m->skins[0]->skeleton;
    // The first three follow the skin's list [4, 3, 2], because the vertices refer to joints by
    // that position; the added Armature must come last or every stored index would shift. Parents
    // are positions in this same list: Joint 0 hangs from Spine, Spine from Hips, Hips from
    // Armature. The order list visits parents first.
    EXPECT_EQ(sk.joints, (std::vector<std::string>{"Joint 0", "Spine", "Hips", "Armature"}));
    EXPECT_EQ(sk.parents, (std::vector<int>{1, 2, 3, -1}));
    EXPECT_EQ(sk.order, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(sk.inverseBind[0].m[0], 2.0f);
    EXPECT_EQ(sk.inverseBind[0].translationPart(), (Vec3{1, 2, 3}));
    EXPECT_EQ(sk.inverseBind[1], Mat4::identity());
    EXPECT_EQ(sk.inverseBind[2], Mat4::identity());
    EXPECT_EQ(sk.inverseBind[3], Mat4::identity());
    EXPECT_EQ(sk.rest.translations[1], (Vec3{0, 1, 0}));
    EXPECT_EQ(sk.rest.scales[3], (Vec3{2, 2, 2}));
    // The Armature's scale of 2 is already in the rest pose of joint 3, checked just above. If the
    // root held it as well, the skin would be scaled by 4.
    EXPECT_EQ(sk.root, Mat4::identity());

    // Joint flags on the records; the mesh node and the model node are not joints.
    for (const Model::Node& n : m->nodes) {
        // The unnamed node 4 is "Node 4" as a node and "Joint 0" in the skeleton, hence the prefix
        // test. The Armature's flag stays false although it was added to the skeleton: the flag
        // marks the joints that a skin in the file lists.
        const bool joint = n.name == "Hips" || n.name == "Spine" || n.name == "Tail" || n.name.rfind("Node", 0) == 0;
        EXPECT_EQ(n.joint, joint) << n.name;
    }

    // Clip 0 keeps the cubic rotation and the step scale of skin 0's joints and the model
    // node's translation; the short channel and the weights of a node without a mesh are
    // dropped. "Idle" moves the model node alone: a clip of that one channel.
    ASSERT_EQ(m->skins[0]->clips.size(), 2u);
    const AnimationClip& clip = m->skins[0]->clips[0];
    EXPECT_EQ(clip.name, "Clip 0");
    // The channels keep the file's order: node 3's rotation goes to joint 1, node 2's scale to
    // joint 2, node 0's translation to joint 3. Node 5 belongs to the other skin, so its channel
    // does not appear here.
    ASSERT_EQ(clip.channels.size(), 3u);
    EXPECT_EQ(clip.channels[0].joint, 1);
    EXPECT_EQ(clip.channels[0].path, 1);
    EXPECT_EQ(clip.channels[0].interpolation, 2);
    EXPECT_EQ(clip.channels[0].times.size(), 10u);
    // A cubic channel holds three values for each key, 10 times 3, so whoever samples it must step
    // by three. In the codes checked here, interpolation 2 is cubic and 0 is step.
    EXPECT_EQ(clip.channels[0].values.size(), 30u);
    EXPECT_EQ(clip.channels[1].path, 2);
    EXPECT_EQ(clip.channels[1].interpolation, 0);
    // Every path uses Vec4 values, so a three-part scale is widened with a w of 0. That fourth
    // part means nothing here; only rotations use it.
    EXPECT_EQ(clip.channels[1].values[1], (Vec4{1, 1, 1, 0}));
    EXPECT_EQ(clip.channels[2].joint, 3);
    EXPECT_EQ(clip.channels[2].path, 0);
    // The longest channel sets the length: the cubic keys end at 0.9, the step keys at 2.5.
    EXPECT_FLOAT_EQ(clip.duration, 2.5f);
    EXPECT_EQ(m->skins[0]->clips[1].name, "Idle");
    ASSERT_EQ(m->skins[0]->clips[1].channels.size(), 1u);
    EXPECT_EQ(m->skins[0]->clips[1].channels[0].joint, 3);

    // The second skin gets its own clips with only its own joint's and the model node's channels.
    ASSERT_EQ(m->skins[1]->clips.size(), 2u);
    // The Armature's translation and the Tail's are both path 0, and the weights channel on node 5
    // is gone. "Idle" is there too, since the Armature belongs to both skeletons.
    ASSERT_EQ(m->skins[1]->clips[0].channels.size(), 2u);
    EXPECT_EQ(m->skins[1]->clips[0].channels[0].path, 0);
    EXPECT_EQ(m->skins[1]->skeleton.joints, (std::vector<std::string>{"Tail", "Armature"}));
    EXPECT_EQ(m->skins[1]->skeleton.root, Mat4::identity());

    // The model node's own animation moves its entity; the skinned body then hangs from the
    // root, so that it follows its joints alone (under the moving node it would move twice).
    ASSERT_NE(m->nodes[0].animation, nullptr);
    Scene scene;
    const Entity root = instantiateModel(scene, *m, Transform{}, "");
    const Entity body = scene.find("Body");
    ASSERT_NE(body, kNoEntity);
    // In the file Body is a child of Armature, so this is a deliberate change of parent on
    // instantiation. The joints already include the Armature's motion: moving it by 1 would shift
    // the body by 2 if the entity also stayed below it.
    EXPECT_EQ(scene.world.get<Transform>(body)->parent, root);
    // The Armature is an ordinary entity as well as a joint, so it needs an Animator of its own to
    // carry the things below it that are not skinned.
    EXPECT_NE(scene.world.get<Animator>(scene.find("Armature")), nullptr);
}

}  // namespace
}  // namespace velko
