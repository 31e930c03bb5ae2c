// glTF files as other tools write them: required extensions and versions the reader lacks,
// buffers that are missing, files with nothing to draw, what an import leaves out, assets
// that share a name inside one file, and normal maps without tangents.
#include "engine/formats/gltf.h"
#include "engine/render/renderer_test_access.h"

#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/core/log.h"
#include "tests/formats/gltf_fixture.h"
#include "tests/formats/level_test_support.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::GltfFixture;

class ForeignGltfGl : public RendererGl {
protected:
    test::TempDir dir;
    Assets assets;

    // Writes `text` as `file` in the folder and imports it; the log lines at warn level and
    // above that the import wrote go to *lines.
    Model* import(const std::string& file, const std::string& text, std::vector<std::string>* lines = nullptr,
                  std::string* error = nullptr) {
        test::writeBytes(dir / file, text);
        const size_t mark = logHistory().size();
        Model* m = importGltf(dir / file, assets, error);
        if (lines != nullptr) {
            lines->clear();
            for (size_t i = mark; i < logHistory().size(); ++i)
                if (logHistory()[i].level >= static_cast<int>(LogLevel::Warn)) lines->push_back(logHistory()[i].text);
        }
        return m;
    }
};

const std::vector<float> kForeignTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// A node with mesh 0, whose one primitive reads POSITION from accessor `position`.
std::string oneTriangle(int position, const std::string& primitiveExtra = "") {
    return "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) + "}" +
           primitiveExtra + "}]}],\"nodes\":[{\"mesh\":0}]";
}

// --- Files the reader must not load ---------------------------------------------------------

TEST_F(ForeignGltfGl, FilesNeedingWhatTheReaderLacksAreRefusedWithTheirName) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const std::string body = oneTriangle(f.floats(kForeignTriangle, 3, "VEC3"));
    auto withAsset = [&](const std::string& asset, const std::string& members) {
        std::string text = f.gltf(body + members);
        text.replace(text.find("{\"version\":\"2.0\"}"), 17, asset);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        std::string says;  // after the path; empty: the file loads
    };
    const Case cases[] = {
        {"BasisU after a known one",
         f.gltf(body + ",\"extensionsRequired\":[\"KHR_texture_transform\",\"KHR_texture_basisu\"]"),
         " requires KHR_texture_basisu, which Velko Engine does not read"},
        {"every one missing, each once",
         f.gltf(body + ",\"extensionsRequired\":[\"KHR_texture_basisu\",\"VENDOR_a\",\"KHR_draco_mesh_compression\","
                       "\"VENDOR_b\",\"VENDOR_a\"]"),
         " requires KHR_texture_basisu, VENDOR_a and VENDOR_b, which Velko Engine does not read"},
        {"unknown", f.gltf(body + ",\"extensionsRequired\":[\"VENDOR_unknown\"]"),
         " requires VENDOR_unknown, which Velko Engine does not read"},
        {"minVersion 2.1", withAsset("{\"version\":\"2.1\",\"minVersion\":\"2.1\"}", ""),
         " requires glTF 2.1, and Velko Engine reads glTF 2.0"},
        {"minVersion 3.0", withAsset("{\"version\":\"3.0\",\"minVersion\":\"3.0\"}", ""),
         " requires glTF 3.0, and Velko Engine reads glTF 2.0"},
        {"what the reader decodes",
         f.gltf(body + ",\"extensionsRequired\":[\"KHR_mesh_quantization\",\"KHR_texture_transform\","
                       "\"KHR_materials_emissive_strength\",\"KHR_materials_clearcoat\",\"KHR_draco_mesh_compression\","
                       "\"EXT_meshopt_compression\",\"EXT_texture_webp\",\"KHR_lights_punctual\","
                       "\"EXT_mesh_gpu_instancing\",\"KHR_materials_unlit\",\"KHR_materials_transmission\","
                       "\"KHR_materials_volume\",\"KHR_materials_ior\",\"KHR_materials_specular\","
                       "\"KHR_materials_sheen\"]"),
         ""},
        {"a newer minor version that asks for 2.0 only", withAsset("{\"version\":\"2.1\",\"minVersion\":\"2.0\"}", ""),
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "File" + std::to_string(n++) + ".gltf";
        std::vector<std::string> lines;
        std::string error;
        Model* m = import(file, c.text, &lines, &error);
        if (c.says.empty()) {
            ASSERT_NE(m, nullptr) << error;
            EXPECT_EQ(m->triangles, 1u);
            EXPECT_TRUE(lines.empty()) << lines[0];  // a supported extension is not worth a warning
            continue;
        }
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(error, (dir / file) + c.says);
        EXPECT_EQ(lines, std::vector<std::string>{"Import: " + (dir / file) + c.says});
    }
    EXPECT_EQ(assets.models.size(), 2u);
}

TEST_F(ForeignGltfGl, AMissingBufferFileIsNamed) {
    ASSERT_TRUE(dir.ok());
    const std::string text = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":36,\"uri\":\"Tri%20data.bin\"}],"
                             "\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],\"accessors\":[{\"bufferView\":0,"
                             "\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}]," +
                             oneTriangle(0) + "}";
    std::string error;
    EXPECT_EQ(import("Tri.gltf", text, nullptr, &error), nullptr);
    EXPECT_EQ(error, "cannot read " + (dir / "Tri.gltf") + ": file not found: " + (dir / "Tri data.bin"));
}

// --- Reports --------------------------------------------------------------------------------

TEST_F(ForeignGltfGl, AFileWithNothingToDrawSaysSoOnce) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const float inf = INFINITY;
    const int finite = f.floats(kForeignTriangle, 3, "VEC3");
    const int infinite = f.floats({inf, 0, 0, 1, inf, 0, 0, 1, inf}, 3, "VEC3");
    const std::vector<uint16_t> far = {5, 6, 7};
    const int outOfRange = f.accessor(f.view(far), gltf::kUnsignedShort, 3, "SCALAR");
    struct Case {
        const char* what;
        std::string members;
        const char* why;
    };
    const std::string noPosition = "{\"attributes\":{\"NORMAL\":" + std::to_string(finite) + "}}";
    const Case cases[] = {
        {"positions holding infinities", oneTriangle(infinite),
         "no triangle survived (1 primitive whose positions are not finite)"},
        {"every index out of range", oneTriangle(finite, ",\"indices\":" + std::to_string(outOfRange)),
         "no triangle survived (1 primitive whose indices are out of range)"},
        {"no POSITION", "\"meshes\":[{\"primitives\":[" + noPosition + "]}],\"nodes\":[{\"mesh\":0}]",
         "no triangle survived (1 primitive without POSITION)"},
        {"no POSITION twice and too few indices",
         "\"meshes\":[{\"primitives\":[" + noPosition + "," + noPosition +
             "]},{\"primitives\":[{\"attributes\":{\"POSITION\":0},"
             "\"indices\":" + std::to_string(f.accessor(f.view(std::vector<uint16_t>{0, 1}), gltf::kUnsignedShort, 2,
                                                      "SCALAR")) +
             "}]}],\"nodes\":[{\"mesh\":0},{\"mesh\":1}]",
         "no triangle survived (2 primitives without POSITION, 1 primitive with fewer than three indices)"},
        {"no nodes", "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}]", "the file has no nodes"},
        {"nodes without meshes", "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],\"nodes\":[{}]",
         "no node of its scene has a mesh"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "Empty" + std::to_string(n++) + ".gltf";
        std::vector<std::string> lines;
        Model* m = import(file, f.gltf(c.members), &lines);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->triangles, 0u);
        EXPECT_EQ(lines, std::vector<std::string>{"Import: " + (dir / file) + " has nothing to draw: " + c.why});
    }
}

TEST_F(ForeignGltfGl, WhatAnImportLeavesOutIsReportedOnceInOneLine) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int pos = f.floats(kForeignTriangle, 3, "VEC3");
    const int rgba = f.floats({1, 1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1}, 4, "VEC4");
    const int times = f.floats({0.0f, 1.0f}, 1, "SCALAR");
    const int moves = f.floats({0, 0, 0, 1, 0, 0}, 3, "VEC3");
    const int places = f.floats({0, 0, 0, 2, 0, 0, 4, 0, 0}, 3, "VEC3");
    const std::vector<uint8_t> png = testutil::encodePng(2, 2, testutil::gradientRgba(2, 2));
    const int pngView = f.view(png.data(), png.size());
    const std::string p = std::to_string(pos);
    auto prim = [&](const std::string& extra) {
        return "{\"attributes\":{\"POSITION\":" + p + "}" + extra + "}";
    };
    // What files of other tools use is read now: morph targets, strips, fans, points and
    // lines, wrap modes, colour alpha, instancing, node animation, the second uv set and the
    // ratified material extensions. Left out: a map on the third uv set, a texture whose only
    // image is Basis Universal, and the extensions the importer does not read, by name with
    // the objects that carry them wherever they sit (the file, a scene, a node, a mesh, a
    // primitive, a map; material 2 too, though nothing uses it), and transmission on a blended
    // material. What lies under "extras" is the author's own, not an extension.
    const std::string members =
        "\"extensionsUsed\":[\"KHR_materials_sheen\",\"EXT_mesh_gpu_instancing\",\"KHR_texture_basisu\"],"
        "\"images\":[{\"bufferView\":" + std::to_string(pngView) + ",\"mimeType\":\"image/png\"},"
        "{\"uri\":\"a.ktx2\"}],"
        "\"samplers\":[{\"wrapS\":33071}],\"textures\":[{\"source\":0,\"sampler\":0},"
        "{\"extensions\":{\"KHR_texture_basisu\":{\"source\":1}}}],"
        "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}},"
        "\"normalTexture\":{\"index\":0,\"texCoord\":1,\"extensions\":{\"VENDOR_marker\":{}}},\"emissiveTexture\":{\"index\":0,\"texCoord\":2},"
        "\"occlusionTexture\":{\"index\":1},"
        "\"extensions\":{\"KHR_materials_transmission\":{},\"KHR_materials_sheen\":{},"
        "\"KHR_materials_dispersion\":{},\"KHR_materials_emissive_strength\":{\"emissiveStrength\":2}}},"
        "{\"alphaMode\":\"BLEND\",\"extensions\":{\"KHR_materials_diffuse_transmission\":{},\"KHR_materials_volume\":{},"
        "\"KHR_materials_transmission\":{\"transmissionFactor\":0.5},"
        "\"KHR_materials_clearcoat\":{}}},"
        "{\"extensions\":{\"KHR_materials_iridescence\":{}}}],"
        "\"extensions\":{\"EXT_lights_image_based\":{\"lights\":[]}},"
        "\"scenes\":[{\"nodes\":[0,1],\"extensions\":{\"EXT_lights_image_based\":{\"light\":0}}}],"
        "\"meshes\":[{\"extensions\":{\"VENDOR_marker\":{}},\"primitives\":[" +
        prim(",\"targets\":[{\"POSITION\":" + p + "}],\"material\":0") + "," + prim(",\"mode\":5,\"extensions\":{\"VENDOR_marker\":{}}") + "," +
        prim(",\"mode\":6") + "," + prim(",\"mode\":0") + "," + prim(",\"mode\":1") + "," +
        "{\"attributes\":{\"POSITION\":" + p + ",\"COLOR_0\":" + std::to_string(rgba) + "},\"material\":1}]}],"
        "\"nodes\":[{\"mesh\":0,\"extensions\":{\"VENDOR_marker\":{}}},"
        "{\"mesh\":0,\"extras\":{\"extensions\":{\"NOT_AN_EXTENSION\":{}}},\"extensions\":{\"EXT_mesh_gpu_instancing\":{\"attributes\":"
        "{\"TRANSLATION\":" + std::to_string(places) + "}}}}],"
        "\"animations\":[{\"samplers\":[{\"input\":" + std::to_string(times) + ",\"output\":" +
        std::to_string(moves) + "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}]";
    std::vector<std::string> lines;
    const size_t mark = logHistory().size();
    Model* m = import("Odd.gltf", f.gltf(members), &lines);
    ASSERT_NE(m, nullptr);
    // The first node draws the morph-target triangle, both fans' and strips' and the coloured
    // one once, the instanced node at each of its three places.
    EXPECT_EQ(m->triangles, 4u * 4u);
    ASSERT_EQ(m->nodes.size(), 2u);
    EXPECT_EQ(m->nodes[0].meshes.size(), 6u);
    EXPECT_EQ(m->nodes[1].instances.size(), 3u);
    ASSERT_NE(m->nodes[0].animation, nullptr);
    const Material& first = m->nodes[0].meshes[0]->material;
    EXPECT_NE(first.normalMap, nullptr);
    EXPECT_EQ(first.emissiveMap, nullptr);
    EXPECT_EQ(first.occlusionMap, nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Import: " + (dir / "Odd.gltf") +
                         ": left out: maps on a third or later uv set (1 map), KHR_texture_basisu images (1 map), "
                         "KHR_materials_transmission on blended materials (drawn without it) (1 material), "
                         "EXT_lights_image_based (the file, 1 scene), KHR_materials_diffuse_transmission (1 material), "
                         "KHR_materials_dispersion (1 material), VENDOR_marker (1 map, 1 mesh, 1 primitive, 1 node)"});
    // The summary line names the extensions read (of those the file says it uses).
    bool summary = false;
    for (size_t i = mark; i < logHistory().size(); ++i)
        summary = summary || logHistory()[i].text.find("Odd.gltf: 2 nodes, 6 meshes, 2 textures, 16 triangles; read "
                                                       "EXT_mesh_gpu_instancing, KHR_materials_sheen") !=
                                 std::string::npos;
    EXPECT_TRUE(summary);
}

// --- Names shared inside one file -----------------------------------------------------------

// Spheres of four colours under one mesh name, and two images of one name: each keeps its own
// data, and a level naming the plain names still reads them (the first keeps the plain name).
TEST_F(ForeignGltfGl, AssetsSharingANameInOneFileKeepTheirOwnData) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const std::string p = std::to_string(f.floats(kForeignTriangle, 3, "VEC3"));
    const std::vector<uint8_t> small = testutil::encodePng(2, 2, testutil::gradientRgba(2, 2));
    const std::vector<uint8_t> large = testutil::encodePng(4, 4, testutil::gradientRgba(4, 4));
    const std::string smallView = std::to_string(f.view(small.data(), small.size()));
    const std::string largeView = std::to_string(f.view(large.data(), large.size()));
    std::string materials = "\"materials\":[", meshes = "\"meshes\":[", nodes = "\"nodes\":[";
    const char* colours[] = {"1,0,0,1", "0,1,0,1", "0,0,1,1", "1,1,0,1"};
    const char* names[] = {"Sphere", "Sphere", "Sphere 2", "Sphere"};  // one file name is "Sphere 2" itself
    for (int i = 0; i < 4; ++i) {
        const std::string k = std::to_string(i);
        materials += std::string(i ? "," : "") + "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[" + colours[i] +
                     "]" + (i < 2 ? ",\"baseColorTexture\":{\"index\":" + k + "}" : std::string()) + "}}";
        meshes += std::string(i ? "," : "") + "{\"name\":\"" + names[i] + "\",\"primitives\":[{\"attributes\":" +
                  "{\"POSITION\":" + p + "},\"material\":" + k + "}]}";
        nodes += std::string(i ? "," : "") + "{\"mesh\":" + k + ",\"translation\":[" + k + ",0,0]}";
    }
    const std::string text =
        f.gltf("\"images\":[{\"name\":\"baseColor\",\"bufferView\":" + smallView +
               ",\"mimeType\":\"image/png\"},{\"name\":\"baseColor\",\"bufferView\":" + largeView +
               ",\"mimeType\":\"image/png\"}],\"textures\":[{\"source\":0},{\"source\":1}]," + materials + "]," +
               meshes + "]," + nodes + "]");
    Model* m = import("Balls.gltf", text);
    ASSERT_NE(m, nullptr);
    const char* expected[] = {"Balls/Sphere", "Balls/Sphere 3", "Balls/Sphere 2", "Balls/Sphere 4"};
    const Vec3 rgb[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    ASSERT_EQ(m->nodes.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i]);
        const MeshAsset* a = m->nodes[static_cast<size_t>(i)].meshes.at(0);
        EXPECT_EQ(a->name, expected[i]);
        EXPECT_EQ(a->material.baseColor, rgb[i]);
    }
    const Texture* first = assets.texture("Balls/baseColor");
    const Texture* second = assets.texture("Balls/baseColor 2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->width, 2);
    EXPECT_EQ(second->width, 4);
    EXPECT_EQ(m->nodes[0].meshes[0]->material.baseColorMap, first);
    EXPECT_EQ(m->nodes[1].meshes[0]->material.baseColorMap, second);

    // A level written before names were unique names the plain ones: it still reads, with
    // the first sphere and the first image.
    test::LevelDoc doc;
    const std::string level = test::level("import \"" + (dir / "Balls.gltf") +
                                          "\"\nentity Ball\n  mesh \"Balls/Sphere\" maps \"Balls/baseColor\" - - - -\nend\n");
    ASSERT_EQ(doc.parse(assets, level), "");
    const MeshRenderer* mr = doc.get<MeshRenderer>("Ball");
    ASSERT_NE(mr, nullptr);
    EXPECT_EQ(mr->mesh, m->nodes[0].meshes[0]->mesh.get());
    EXPECT_EQ(mr->material.baseColorMap, first);
}

// --- Normal maps without tangents -----------------------------------------------------------

// A quad facing the camera with glTF's uvs (v down the image) and a normal map tilting every
// normal towards the image's top, once with TANGENT and once without: the generated
// tangents must tilt the normal the same way (up), in the G-buffer and in the lit picture
// with the sun overhead.
TEST_F(ForeignGltfGl, GeneratedTangentsTiltNormalMapsLikeSuppliedOnes) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int pos = f.floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, 3, "VEC3");
    const int normal = f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3, "VEC3");
    const int uv = f.floats({0, 1, 1, 1, 1, 0, 0, 0}, 2, "VEC2");
    const int tangent = f.floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, 4, "VEC4");
    const std::vector<uint16_t> quad = {0, 1, 2, 0, 2, 3};
    const int indices = f.accessor(f.view(quad), gltf::kUnsignedShort, 6, "SCALAR");
    const std::vector<uint8_t> up = {128, 218, 218, 255};  // 45 degrees towards the image's top
    const std::vector<uint8_t> png = testutil::encodePng(1, 1, up);
    const int pngView = f.view(png.data(), png.size());
    auto file = [&](bool withTangents) {
        std::string attributes = "\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" + std::to_string(normal) +
                                 ",\"TEXCOORD_0\":" + std::to_string(uv);
        if (withTangents) attributes += ",\"TANGENT\":" + std::to_string(tangent);
        return f.gltf("\"images\":[{\"bufferView\":" + std::to_string(pngView) +
                      ",\"mimeType\":\"image/png\"}],\"textures\":[{\"source\":0}],\"materials\":[{"
                      "\"normalTexture\":{\"index\":0}}],\"meshes\":[{\"primitives\":[{\"attributes\":{" +
                      attributes + "},\"indices\":" + std::to_string(indices) +
                      ",\"material\":0}]}],\"nodes\":[{\"mesh\":0}]");
    };
    makeRenderer(32, 32);
    RendererSettings settings = renderer->settings;
    settings.taa = false;
    renderer->applySettings(settings);
    sun.direction = {0.0f, -1.0f, 0.0f};
    struct Shot {
        std::array<float, 4> normal;  // octahedral code, roughness, metallic
        std::array<int, 3> lit;
    };
    auto shoot = [&](const std::string& name, bool withTangents) {
        Shot s{};
        Model* m = import(name, file(withTangents));
        EXPECT_NE(m, nullptr);
        if (m == nullptr) return s;
        const MeshAsset* a = m->nodes.at(0).meshes.at(0);
        EXPECT_NE(a->material.normalMap, nullptr);
        renderer->begin(camera, sun, environment);
        renderer->submit(a->mesh.get(), Mat4::identity(), a->material, false, 1, nullptr);
        renderer->end(0.0f);
        s.normal = texel(readFloats(renderer->core().targets.gbufferFbo, GL_COLOR_ATTACHMENT1, 32, 32), 32, 16, 16);
        s.lit = rgb(renderer->readPixels(), 16, 16);
        return s;
    };
    const Shot supplied = shoot("Supplied.gltf", true);
    const Shot generated = shoot("Generated.gltf", false);
    EXPECT_GT(supplied.normal[1], 0.3f);  // tilted towards +y: up, towards the sun
    EXPECT_NEAR(supplied.normal[0], 0.0f, 0.02f);
    EXPECT_NEAR(generated.normal[0], supplied.normal[0], 0.02f);
    EXPECT_NEAR(generated.normal[1], supplied.normal[1], 0.02f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(generated.lit[static_cast<size_t>(c)], supplied.lit[static_cast<size_t>(c)], 2);
}

}  // namespace
}  // namespace velko
