// glTF as other tools write it, drawn: the Khronos samples of what the importer used to leave
// out (compressed meshes, wrap modes, second uv sets, points and lines, instancing, morph
// targets, node animation, nested rigs) and small files written here for what the samples
// do not pin down (joints under several nodes, colour alpha, lights, the material layers).
// Pictures are tiny and one frame each.
#include "engine/formats/gltf.h"
#include "engine/render/renderer_test_access.h"

#include "engine/formats/gltf_internal.h"
#include "engine/formats/level.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/core/log.h"
#include "tests/formats/gltf_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_dir.h"
#include "engine/gpu/shapes.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velko {
namespace {

using test::GltfFixture;

const std::string kSamples = std::string(VELKO_SOURCE_DIR) + "/../shared/testdata/gltf-samples/";

class GltfSamplesGl : public RendererGl {
protected:
    static constexpr int kSide = 48;
    test::TempDir dir;
    Assets assets;

    void SetUp() override {
        RendererGl::SetUp();
        resize(kSide);
    }
    // A renderer of side x side pixels, without TAA (one frame is the picture).
    void resize(int side) {
        makeRenderer(side, side);
        RendererSettings settings = renderer->settings;
        settings.taa = false;
        renderer->applySettings(settings);
    }

    Model* sample(const std::string& path) {
        std::string error;
        Model* m = importGltf(kSamples + path, assets, &error);
        EXPECT_NE(m, nullptr) << error;
        return m;
    }
    // Writes `text` as `file` in the folder and imports it.
    Model* written(const std::string& file, const std::string& text) {
        test::writeBytes(dir / file, text);
        std::string error;
        Model* m = importGltf(dir / file, assets, &error);
        EXPECT_NE(m, nullptr) << error;
        return m;
    }

    // One frame of `scene` (seconds of it already played), the camera framing what `root`
    // draws from `yaw` degrees round the y axis and `pitch` up.
    std::vector<uint8_t> shoot(const Scene& scene, Entity root, ViewMode view, float yaw = 30.0f, float pitch = 15.0f) {
        Vec3 lo{-1, -1, -1}, hi{1, 1, 1};
        scene.posedBounds(root, lo, hi);
        const Vec3 centre = (lo + hi) * 0.5f;
        const float radius = std::fmax(length(hi - lo) * 0.5f, 1e-3f);
        const float y = radians(yaw), p = radians(pitch);
        const float distance = radius / std::sin(camera.fovY * 0.5f) * 1.05f;
        camera.position = centre + Vec3{std::sin(y) * std::cos(p), std::sin(p), std::cos(y) * std::cos(p)} * distance;
        camera.target = centre;
        camera.nearPlane = distance * 0.01f;
        camera.farPlane = distance * 10.0f;
        renderer->viewMode = static_cast<int>(view);
        renderer->begin(camera, sun, environment);
        scene.submit(*renderer, kNoEntity);
        renderer->end(0.0f);
        return renderer->readPixels();
    }
    // The model placed alone and played for `seconds`, shot.
    std::vector<uint8_t> shootModel(const Model& m, ViewMode view, float seconds = 0.0f, float yaw = 30.0f,
                                    float pitch = 15.0f) {
        Scene scene;
        const Entity root = instantiateModel(scene, m, Transform{}, "");
        scene.update(seconds);
        return shoot(scene, root, view, yaw, pitch);
    }
    // True when a line logged since log entry `mark` holds `part`.
    static bool loggedSince(size_t mark, const std::string& part) {
        for (size_t i = mark; i < logHistory().size(); ++i)
            if (logHistory()[i].text.find(part) != std::string::npos) return true;
        return false;
    }
    // Pixels of `image` brighter than black.
    static int covered(const std::vector<uint8_t>& image) {
        int n = 0;
        for (size_t i = 0; i + 2 < image.size(); i += 3) n += image[i] + image[i + 1] + image[i + 2] > 30;
        return n;
    }
    // Pixels whose largest channel difference exceeds `tolerance`.
    static int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
        int n = 0;
        for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[i + c] - b[i + c]));
            n += d > tolerance;
        }
        return n;
    }
    // The sample at `path` placed alone and shot from straight ahead at side x side, then shot
    // again after `change` has altered every glTF material block of the registry: the two
    // pictures (empty when the sample does not import).
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> shootSampleTwice(
        const std::string& path, int side, const std::function<void(MaterialExtensions&)>& change) {
        resize(side);
        Model* m = sample(path);
        if (m == nullptr) return {};
        Scene scene;
        const Entity root = instantiateModel(scene, *m, Transform{}, "");
        scene.update(0.0f);
        std::vector<uint8_t> first = shoot(scene, root, ViewMode::Lit, 0.0f, 0.0f);
        for (const auto& e : assets.materialExtensions) change(*e);
        return {std::move(first), shoot(scene, root, ViewMode::Lit, 0.0f, 0.0f)};
    }
    // Where world point p lands in the picture of the last shot (x right, y down).
    std::array<int, 2> pixelOf(Vec3 p) const {
        const Vec4 c = renderer->viewProjFlat * Vec4{p.x, p.y, p.z, 1.0f};
        return {static_cast<int>((c.x / c.w * 0.5f + 0.5f) * static_cast<float>(renderer->width)),
                static_cast<int>((0.5f - c.y / c.w * 0.5f) * static_cast<float>(renderer->height))};
    }
};

// --- Compressed meshes --------------------------------------------------------------------

// Each Draco file draws what its plain variant draws, but for a few pixels of its quantised
// positions and normals.
TEST_F(GltfSamplesGl, DracoFilesDrawAsTheirPlainVariants) {
    const char* const pairs[][2] = {
        {"Box/glTF-Binary/Box.glb", "Box/glTF-Draco/Box.gltf"},
        {"Duck/glTF-Binary/Duck.glb", "Duck/glTF-Draco/Duck.gltf"},
        {"CesiumMilkTruck/glTF-Binary/CesiumMilkTruck.glb", "CesiumMilkTruck/glTF-Draco/CesiumMilkTruck.gltf"},
        {"MorphPrimitivesTest/glTF-Binary/MorphPrimitivesTest.glb", "MorphPrimitivesTest/glTF-Draco/MorphPrimitivesTest.gltf"},
    };
    for (const auto& [plainFile, dracoFile] : pairs) {
        SCOPED_TRACE(dracoFile);
        Model* plain = sample(plainFile);
        Model* draco = sample(dracoFile);
        ASSERT_TRUE(plain != nullptr && draco != nullptr);
        EXPECT_EQ(draco->triangles, plain->triangles);
        const std::vector<uint8_t> a = shootModel(*plain, ViewMode::Lit), b = shootModel(*draco, ViewMode::Lit);
        EXPECT_GT(differing(a, shootModel(Model{}, ViewMode::Lit), 8), kSide * kSide / 10);  // the model shows
        EXPECT_LE(differing(a, b, 24), kSide * kSide / 25);
    }
}

// Draco data that does not decode leaves its primitive out with a warning saying which
// primitive and why, never a crash.
TEST_F(GltfSamplesGl, BrokenDracoDataIsLeftOutSayingWhere) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const std::vector<uint8_t> garbage = {0x44, 0x52, 0x41, 0x43, 0x4f, 2, 2, 1, 1, 0, 0, 200, 7, 7, 7, 7};
    const int view = f.view(garbage);
    const int pos = f.accessor(-1, gltf::kFloat, 3, "VEC3");
    const std::string draco =
        "\"extensionsUsed\":[\"KHR_draco_mesh_compression\"],\"meshes\":[{\"primitives\":[{\"attributes\":"
        "{\"POSITION\":" + std::to_string(pos) + "},\"extensions\":{\"KHR_draco_mesh_compression\":{\"bufferView\":" +
        std::to_string(view) + ",\"attributes\":{\"POSITION\":0}}}}]}],\"nodes\":[{\"mesh\":0}]";
    const size_t mark = logHistory().size();
    Model* m = written("Broken.gltf", f.gltf(draco));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->triangles, 0u);
    EXPECT_TRUE(loggedSince(mark, "meshes[0].primitives[0].extensions.KHR_draco_mesh_compression: the Draco data "
                                  "does not decode"));
}

// --- Textures -----------------------------------------------------------------------------

// A quad whose uvs run from -1 to 2 across, over a 2 x 2 map (red and green on top, nearest
// filtering), with each wrap mode: repeat shows red, green, red...; clamp stretches the edge
// texels; mirror turns every other copy round.
TEST_F(GltfSamplesGl, SamplerWrapModesAreHonoured) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int pos = f.floats({-1.5f, -0.5f, 0, 1.5f, -0.5f, 0, 1.5f, 0.5f, 0, -1.5f, 0.5f, 0}, 3, "VEC3");
    const int uv = f.floats({-1, 0.5f, 2, 0.5f, 2, 0, -1, 0}, 2, "VEC2");
    const int idx = f.accessor(f.view(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), gltf::kUnsignedShort, 6, "SCALAR");
    const std::vector<uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const std::vector<uint8_t> png = testutil::encodePng(2, 2, texels);
    const int pngView = f.view(png);
    struct Case {
        const char* wrap;
        const char* colours;  // at u = -0.75, -0.25, 0.25, 0.75, 1.25, 1.75: r(ed) or g(reen)
    };
    const Case cases[] = {{"10497", "rgrgrg"}, {"33071", "rrrggg"}, {"33648", "grrggr"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        const std::string text = f.gltf(
            "\"images\":[{\"bufferView\":" + std::to_string(pngView) + ",\"mimeType\":\"image/png\"}],"
            "\"samplers\":[{\"magFilter\":9728,\"minFilter\":9728,\"wrapS\":" + std::string(c.wrap) + "}],"
            "\"textures\":[{\"source\":0,\"sampler\":0}],\"materials\":[{\"pbrMetallicRoughness\":"
            "{\"baseColorTexture\":{\"index\":0}},\"doubleSided\":true}],\"meshes\":[{\"primitives\":[{\"attributes\":"
            "{\"POSITION\":" + std::to_string(pos) + ",\"TEXCOORD_0\":" + std::to_string(uv) + "},\"indices\":" +
            std::to_string(idx) + ",\"material\":0}]}],\"nodes\":[{\"mesh\":0}]");
        Model* m = written(std::string("Wrap") + c.wrap + ".gltf", text);
        ASSERT_NE(m, nullptr);
        const std::vector<uint8_t> image = shootModel(*m, ViewMode::BaseColor, 0.0f, 0.0f, 0.0f);
        for (int k = 0; k < 6; ++k) {
            const float u = -0.75f + 0.5f * static_cast<float>(k);
            const auto [x, y] = pixelOf(Vec3{-1.5f + (u + 1.0f), 0.2f, 0.0f});
            const std::array<int, 3> at = rgb(image, x, y);
            SCOPED_TRACE("u " + std::to_string(u));
            if (c.colours[k] == 'r') {
                EXPECT_GT(at[0], 150);
                EXPECT_LT(at[1], 60);
            } else {
                EXPECT_GT(at[1], 150);
                EXPECT_LT(at[0], 60);
            }
        }
    }
}

// TextureSettingsTest: each row draws a "Test" cell and a "Sample pass" cell from one texture
// through the row's sampler (clamp, repeat and mirror on s or on t); with the modes honoured
// the two cells of a row look alike (the clamp rows all green: the edge texel). The two
// sidedness rows show their Test cell (white with a green tick, not the blue board). The cells
// lie at x 0..0.9 and 2.15..3.05 of the model, the rows 0.9 high; 25 points a cell. (Drawn
// with every sampler repeating, the clamp rows match at none of the points, the mirror ones at
// 14 and 16.)
TEST_F(GltfSamplesGl, TextureSettingsTestCellsMatchTheirSamplePass) {
    resize(128);
    Model* m = sample("TextureSettingsTest/glTF-Binary/TextureSettingsTest.glb");
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> image = shootModel(*m, ViewMode::BaseColor, 0.0f, 0.0f, 0.0f);
    enum class Check { Shown, Alike, Green };
    struct Row {
        const char* name;
        float bottom;  // y of the row's lower edge
        Check check;
    };
    const Row rows[] = {{"single-sided", 2.09f, Check::Shown}, {"double-sided", 1.07f, Check::Shown},
                        {"clamp s", 0.02f, Check::Green},      {"clamp t", -1.02f, Check::Green},
                        {"repeat s", -2.05f, Check::Alike},    {"repeat t", -3.09f, Check::Alike},
                        {"mirror s", -4.13f, Check::Alike},    {"mirror t", -5.16f, Check::Alike}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int alike = 0, green = 0, shown = 0, points = 0;
        for (float fx : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f})
            for (float fy : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
                const auto [tx, ty] = pixelOf(Vec3{0.9f * fx, row.bottom + 0.9f * fy, 0.0f});
                const auto [sx, sy] = pixelOf(Vec3{2.15f + 0.9f * fx, row.bottom + 0.9f * fy, 0.0f});
                const std::array<int, 3> test = rgb(image, tx, ty), pass = rgb(image, sx, sy);
                alike += std::abs(test[0] - pass[0]) + std::abs(test[1] - pass[1]) + std::abs(test[2] - pass[2]) < 60;
                green += test[1] > test[0] + 60 && test[1] > test[2] + 60;
                shown += !(test[2] > test[0] + 60 && test[2] > test[1] + 40);
                ++points;
            }
        switch (row.check) {
            case Check::Shown: EXPECT_EQ(shown, points); break;
            case Check::Alike: EXPECT_GE(alike, points * 4 / 5); break;
            case Check::Green: EXPECT_EQ(green, points); break;
        }
    }
}

// MultiUVTest: its emissive map on TEXCOORD_1 shows the green logo on each face; read through
// the first set it would show the white words "Multiple UVs not supported" instead.
TEST_F(GltfSamplesGl, MultiUvTestShowsTheLogoOfItsSecondSet) {
    resize(96);
    Model* m = sample("MultiUVTest/glTF-Binary/MultiUVTest.glb");
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> image = shootModel(*m, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
    int logo = 0, words = 0;
    for (int y = 30; y < 66; ++y)
        for (int x = 30; x < 66; ++x) {
            const std::array<int, 3> c = rgb(image, x, y);
            logo += c[1] > c[0] + 20 && c[1] > c[2] + 60;
            words += c[0] > 200 && c[1] > 200 && c[2] > 200;
        }
    EXPECT_GT(logo, 60);
    EXPECT_LT(words, 4);
}

// A map on TEXCOORD_1, whose u runs the other way than TEXCOORD_0's, shows the map turned
// round; the same map on the first set does not.
TEST_F(GltfSamplesGl, MapsReadTheUvSetTheyName) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int pos = f.floats({-1, -0.5f, 0, 1, -0.5f, 0, 1, 0.5f, 0, -1, 0.5f, 0}, 3, "VEC3");
    const int uv0 = f.floats({0, 1, 1, 1, 1, 0, 0, 0}, 2, "VEC2");
    const int uv1 = f.floats({1, 1, 0, 1, 0, 0, 1, 0}, 2, "VEC2");
    const int idx = f.accessor(f.view(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), gltf::kUnsignedShort, 6, "SCALAR");
    const std::vector<uint8_t> png = testutil::encodePng(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    const int pngView = f.view(png);
    for (int set : {0, 1}) {
        SCOPED_TRACE("TEXCOORD_" + std::to_string(set));
        const std::string text = f.gltf(
            "\"images\":[{\"bufferView\":" + std::to_string(pngView) + ",\"mimeType\":\"image/png\"}],"
            "\"samplers\":[{\"magFilter\":9728}],\"textures\":[{\"source\":0,\"sampler\":0}],\"materials\":[{"
            "\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"texCoord\":" + std::to_string(set) +
            "}}}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
            ",\"TEXCOORD_0\":" + std::to_string(uv0) + ",\"TEXCOORD_1\":" + std::to_string(uv1) +
            "},\"indices\":" + std::to_string(idx) + ",\"material\":0}]}],\"nodes\":[{\"mesh\":0}]");
        Model* m = written("Uv" + std::to_string(set) + ".gltf", text);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->nodes[0].meshes[0]->mesh->extraVbo != 0, set == 1);  // extra records only for the second set
        const std::vector<uint8_t> image = shootModel(*m, ViewMode::BaseColor, 0.0f, 0.0f, 0.0f);
        const auto [lx, ly] = pixelOf(Vec3{-0.5f, 0.0f, 0.0f});
        const auto [rx, ry] = pixelOf(Vec3{0.5f, 0.0f, 0.0f});
        const std::array<int, 3> left = rgb(image, lx, ly), right = rgb(image, rx, ry);
        EXPECT_EQ(left[0] > left[1], set == 0) << left[0] << " " << left[1];
        EXPECT_EQ(right[1] > right[0], set == 0) << right[0] << " " << right[1];
    }
}

// Colour alpha cuts a masked material out (here the left half, alpha 0 there) and is left
// alone by an opaque one.
TEST_F(GltfSamplesGl, VertexColourAlphaCutsMaskedSurfaces) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int pos = f.floats({-1, -0.5f, 0, 0, -0.5f, 0, 1, -0.5f, 0, -1, 0.5f, 0, 0, 0.5f, 0, 1, 0.5f, 0}, 3, "VEC3");
    const int rgba = f.floats({1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 4, "VEC4");
    const int idx = f.accessor(f.view(std::vector<uint16_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}),
                               gltf::kUnsignedShort, 12, "SCALAR");
    for (const char* mode : {"MASK", "OPAQUE"}) {
        SCOPED_TRACE(mode);
        const std::string text = f.gltf(
            "\"materials\":[{\"alphaMode\":\"" + std::string(mode) + "\",\"alphaCutoff\":0.75}],\"meshes\":[{"
            "\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"COLOR_0\":" +
            std::to_string(rgba) + "},\"indices\":" + std::to_string(idx) + ",\"material\":0}]}],\"nodes\":[{\"mesh\":0}]");
        Model* m = written(std::string("Alpha") + mode + ".gltf", text);
        ASSERT_NE(m, nullptr);
        const std::vector<uint8_t> image = shootModel(*m, ViewMode::BaseColor, 0.0f, 0.0f, 0.0f);
        const auto [lx, ly] = pixelOf(Vec3{-0.9f, 0.0f, 0.0f});
        const auto [rx, ry] = pixelOf(Vec3{0.6f, 0.0f, 0.0f});
        EXPECT_EQ(rgb(image, lx, ly)[0] > 100, std::string(mode) == "OPAQUE");
        EXPECT_GT(rgb(image, rx, ry)[0], 100);
    }
}

// --- Points and lines -----------------------------------------------------------------------

// MeshPrimitiveModes: points on top, lines and loops in the middle, triangles, strips and fans
// below; each row shows, in the G-buffer's views and lit, where they are drawn unlit in the
// forward pass.
TEST_F(GltfSamplesGl, PointsAndLinesAreDrawnAsSuch) {
    Model* m = sample("MeshPrimitiveModes/glTF/MeshPrimitiveModes.gltf");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nodes.size(), 7u);
    for (const Model::Node& n : m->nodes) ASSERT_EQ(n.meshes.size(), 1u) << n.name;
    const std::vector<uint8_t> base = shootModel(*m, ViewMode::BaseColor, 0.0f, 0.0f, 0.0f);
    // Rows of the picture: the model's top third (points), middle (lines), bottom (triangles).
    auto band = [&](const std::vector<uint8_t>& image, const std::vector<uint8_t>* other, int row) {
        int n = 0;
        for (int y = row * kSide / 3; y < (row + 1) * kSide / 3; ++y)
            for (int x = 0; x < kSide; ++x) {
                const std::array<int, 3> a = rgb(image, x, y);
                if (other == nullptr) {
                    n += a[0] > 40;
                } else {
                    const std::array<int, 3> b = rgb(*other, x, y);
                    n += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
                }
            }
        return n;
    };
    EXPECT_GE(band(base, nullptr, 0), 3);
    EXPECT_GE(band(base, nullptr, 1), 10);
    EXPECT_GT(band(base, nullptr, 2), band(base, nullptr, 1));
    const std::vector<uint8_t> lit = shootModel(*m, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> empty = shootModel(Model{}, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
    EXPECT_GE(band(lit, &empty, 0), 3);
    EXPECT_GE(band(lit, &empty, 1), 10);
}

// --- Instancing -----------------------------------------------------------------------------

// SimpleInstancing: one node, 125 places; every place drawn, as instanced calls.
TEST_F(GltfSamplesGl, InstancedNodesDrawEveryInstanceInOneCall) {
    Model* m = sample("SimpleInstancing/glTF-Binary/SimpleInstancing.glb");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nodes.size(), 1u);
    EXPECT_EQ(m->nodes[0].instances.size(), 125u);
    EXPECT_EQ(m->triangles, 125u * 12u);
    const std::vector<uint8_t> image = shootModel(*m, ViewMode::BaseColor);
    EXPECT_GT(covered(image), kSide * kSide / 8);
    EXPECT_GE(renderer->stats.instances, 100);
    EXPECT_LE(renderer->stats.drawCalls, 20u);
}

// --- Morph targets and node animation -------------------------------------------------------

// The morph cube's weight channel reshapes it over time; MorphStressTest's eight targets
// import and draw.
TEST_F(GltfSamplesGl, MorphWeightChannelsReshapeTheMesh) {
    Model* cube = sample("AnimatedMorphCube/glTF-Binary/AnimatedMorphCube.glb");
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(cube->nodes[0].animation, nullptr);
    const std::vector<uint8_t> start = shootModel(*cube, ViewMode::Lit, 0.0f);
    const std::vector<uint8_t> later = shootModel(*cube, ViewMode::Lit, 1.0f);
    EXPECT_GT(differing(start, later, 20), 20);

    Model* stress = sample("MorphStressTest/glTF-Binary/MorphStressTest.glb");
    ASSERT_NE(stress, nullptr);
    const Mesh& mesh = *stress->nodes[0].meshes.at(1)->mesh;
    EXPECT_EQ(mesh.morph.targets.size(), 8u);
    EXPECT_NE(differing(shootModel(*stress, ViewMode::Lit, 0.0f), shootModel(*stress, ViewMode::Lit, 2.0f), 20), 0);
}

// InterpolationTest's translations (its key values: y 6.6, 10, 6, 10, 6, the linear and cubic
// keys 5/12 s apart, the step keys at 0, 0.458, 0.833 s): a quarter into the span from the key
// at 10 to the one at 6, STEP holds 10, LINEAR is a quarter of the way (9) and CUBICSPLINE,
// with flat tangents, has eased less far (9.375); at the key itself both sit on it.
TEST_F(GltfSamplesGl, NodeAnimationsMoveNodesByTheirInterpolation) {
    Model* m = sample("InterpolationTest/glTF-Binary/InterpolationTest.glb");
    ASSERT_NE(m, nullptr);
    const char* const names[3] = {"Cube.006", "Cube.009", "Cube.008"};  // step, linear, cubic translation
    auto heights = [&](float seconds) {
        Scene scene;
        instantiateModel(scene, *m, Transform{}, "");
        scene.update(seconds);
        std::array<float, 3> out{};
        for (int k = 0; k < 3; ++k) {
            const Transform* t = scene.world.get<Transform>(scene.find(names[k]));
            EXPECT_NE(t, nullptr) << names[k];
            out[static_cast<size_t>(k)] = t != nullptr ? t->position.y : 0.0f;
        }
        return out;
    };
    const float key = 5.0f / 12.0f;
    const std::array<float, 3> quarter = heights(1.25f * key), atKey = heights(key);
    EXPECT_NEAR(quarter[0], 10.0f, 1e-4f);
    EXPECT_NEAR(quarter[1], 9.0f, 1e-3f);
    EXPECT_NEAR(quarter[2], 9.375f, 1e-3f);
    EXPECT_NEAR(atKey[1], 10.0f, 1e-3f);
    EXPECT_NEAR(atKey[2], 10.0f, 1e-3f);

    Model* box = sample("BoxAnimated/glTF-Binary/BoxAnimated.glb");
    ASSERT_NE(box, nullptr);
    EXPECT_GT(differing(shootModel(*box, ViewMode::Lit, 0.0f, 30.0f, 60.0f), shootModel(*box, ViewMode::Lit, 1.5f, 30.0f, 60.0f), 20), 20);
}

// Placed models keep their animations through a level (what the editor saves, reads back and
// plays): after the round trip a node animation and a morph weight channel play as before.
TEST_F(GltfSamplesGl, PlacedAnimationsPlayTheSameAfterALevelRoundTrip) {
    Model* cube = sample("AnimatedMorphCube/glTF-Binary/AnimatedMorphCube.glb");
    Model* box = sample("BoxAnimated/glTF-Binary/BoxAnimated.glb");
    ASSERT_TRUE(cube != nullptr && box != nullptr);
    Scene placed;
    instantiateModel(placed, *cube, Transform{Vec3{-3.0f, 0.0f, 0.0f}}, "Cube");
    instantiateModel(placed, *box, Transform{Vec3{3.0f, 0.0f, 0.0f}}, "Box");
    const std::string text = serializeLevel(placed, assets, sun, environment);
    Scene read;
    Sun readSun;
    Environment readEnvironment;
    std::string error;
    ASSERT_TRUE(parseLevel(read, assets, text, readSun, readEnvironment, &error)) << error;
    const char* const names[2] = {"Cube", "Box"};
    std::vector<uint8_t> start[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_NE(read.find(names[k]), kNoEntity) << names[k];
        start[k] = shoot(read, read.find(names[k]), ViewMode::Lit, 30.0f, 60.0f);
    }
    read.update(0.8f);
    placed.update(0.8f);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(names[k]);
        const std::vector<uint8_t> after = shoot(read, read.find(names[k]), ViewMode::Lit, 30.0f, 60.0f);
        EXPECT_GT(differing(start[k], after, 20), 20);  // it plays
        EXPECT_LE(differing(after, shoot(placed, placed.find(names[k]), ViewMode::Lit, 30.0f, 60.0f), 8), 2);
    }
}

// --- Skins ----------------------------------------------------------------------------------

// Two quads skinned to two root joints that hang under two plain nodes, one at x = -1 and one
// at x = +1, with the inverse binds of that rest pose: drawn where the file puts them, as the
// same quads without a skin are.
TEST_F(GltfSamplesGl, JointsUnderDifferentNodesArePlacedByTheirOwnNodes) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int pos = f.floats({-1.4f, -0.4f, 0, -0.6f, -0.4f, 0, -0.6f, 0.4f, 0, -1.4f, 0.4f, 0,
                              0.6f, -0.4f, 0, 1.4f, -0.4f, 0, 1.4f, 0.4f, 0, 0.6f, 0.4f, 0},
                             3, "VEC3");
    const int idx = f.accessor(f.view(std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}),
                               gltf::kUnsignedShort, 12, "SCALAR");
    const int joints = f.accessor(f.view(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                              1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}),
                                  gltf::kUnsignedByte, 8, "VEC4");
    std::vector<float> w;
    for (int i = 0; i < 8; ++i) w.insert(w.end(), {1, 0, 0, 0});
    const int weights = f.floats(w, 4, "VEC4");
    const int ibm = f.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1},
                             16, "MAT4");
    const std::string mesh = "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                             ",\"JOINTS_0\":" + std::to_string(joints) + ",\"WEIGHTS_0\":" + std::to_string(weights) +
                             "},\"indices\":" + std::to_string(idx) + "}]}]";
    Model* skinned = written(
        "TwoParents.gltf",
        f.gltf(mesh + ",\"nodes\":[{\"name\":\"Body\",\"mesh\":0,\"skin\":0},{\"name\":\"Left\",\"translation\":[-1,0,0],"
                      "\"children\":[3]},{\"name\":\"Right\",\"translation\":[1,0,0],\"children\":[4]},{\"name\":\"Eye.L\"},"
                      "{\"name\":\"Eye.R\"}],\"skins\":[{\"joints\":[3,4],\"inverseBindMatrices\":" +
               std::to_string(ibm) + "}],\"scenes\":[{\"nodes\":[0,1,2]}]"));
    Model* plain = written("Plain.gltf", f.gltf("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
                                                std::to_string(pos) + "},\"indices\":" + std::to_string(idx) +
                                                "}]}],\"nodes\":[{\"mesh\":0},{\"translation\":[-1,0,0]},"
                                                "{\"translation\":[1,0,0]}]"));
    ASSERT_TRUE(skinned != nullptr && plain != nullptr);
    EXPECT_FALSE(skinned->skins[0]->skeleton.above.empty());
    const std::vector<uint8_t> a = shootModel(*skinned, ViewMode::BaseColor, 0.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> b = shootModel(*plain, ViewMode::BaseColor, 0.0f, 0.0f, 0.0f);
    EXPECT_GT(covered(b), kSide * kSide / 16);
    EXPECT_LE(differing(a, b, 8), kSide / 2);
}

// RecursiveSkeletons: every skin but the trunks' hangs under another skin's joint (the first
// branch's root under the trunk's tenth joint); one second into the clip, that root stands
// where the trunk's joint, as the trunk's own animator poses it, carries it.
TEST_F(GltfSamplesGl, NestedRigsStayWhole) {
    Model* m = sample("RecursiveSkeletons/glTF-Binary/RecursiveSkeletons.glb");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->skins.size(), 84u);
    const Skin& trunk = *m->skins[0];
    const Skin& branch = *m->skins[1];
    ASSERT_EQ(trunk.skeleton.joints.size(), 10u);
    ASSERT_GT(branch.skeleton.joints.size(), 10u);  // its own ten, then the nodes above them
    auto posed = [](const Skin& skin, float t, Pose& pose) {
        pose = skin.skeleton.rest;
        skin.clips.at(0).sample(t, true, pose);
        std::vector<Mat4> out;
        skin.skeleton.globalMatrices(pose, out);
        return out;
    };
    Pose trunkPose, branchPose;
    const std::vector<Mat4> a = posed(trunk, 1.0f, trunkPose), b = posed(branch, 1.0f, branchPose);
    const Mat4 expected = a[9] * Mat4::compose(branchPose.translations[0], branchPose.rotations[0], branchPose.scales[0]);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(b[0].m[k], expected.m[k], 1e-3f) << k;
    Pose still;
    EXPECT_GT(length(a[9].translationPart() - posed(trunk, 0.0f, still)[9].translationPart()), 0.1f);  // it moved
}


// --- Compressed data written here: meshopt views and WebP images --------------------------

// A quad whose positions and indices are meshopt-compressed (a fallback buffer stands for
// them) and whose map is a WebP image given only through EXT_texture_webp: it imports whole,
// its map's texels as written; with its compressed bytes cut short the view is left out with
// a warning saying which and why.
TEST_F(GltfSamplesGl, MeshoptViewsAndWebpImagesDecode) {
    ASSERT_TRUE(dir.ok());
    const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const unsigned indices[6] = {0, 1, 2, 0, 2, 3};
    std::vector<uint8_t> vertexCode(meshopt_encodeVertexBufferBound(4, 12));
    vertexCode.resize(meshopt_encodeVertexBuffer(vertexCode.data(), vertexCode.size(), positions, 4, 12));
    std::vector<uint8_t> indexCode(meshopt_encodeIndexBufferBound(6, 4));
    indexCode.resize(meshopt_encodeIndexBuffer(indexCode.data(), indexCode.size(), indices, 6));
    ASSERT_FALSE(vertexCode.empty() || indexCode.empty());
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    uint8_t* webpBytes = nullptr;
    const size_t webpSize = WebPEncodeLosslessRGBA(texels, 2, 2, 8, &webpBytes);
    ASSERT_GT(webpSize, 0u);
    const std::vector<uint8_t> webp(webpBytes, webpBytes + webpSize);
    WebPFree(webpBytes);

    auto file = [&](size_t vertexBytes) {
        GltfFixture f;
        const int uv = f.floats({0, 1, 1, 1, 1, 0, 0, 0}, 2, "VEC2");
        const int image = f.view(webp);
        f.view(vertexCode);  // views 2 and 3 of buffer 0: the compressed bytes
        f.view(indexCode);
        // The fixture's views sit at 4-byte steps; find where the two compressed ones start.
        auto offsetOf = [&](int view) {
            const std::string& v = f.views[static_cast<size_t>(view)];
            const size_t at = v.find("\"byteOffset\":") + 13;
            return std::stoul(v.substr(at));
        };
        const size_t vOff = offsetOf(2), iOff = offsetOf(3);
        f.views.push_back("{\"buffer\":1,\"byteLength\":48,\"byteStride\":12,\"extensions\":{\"EXT_meshopt_compression\":"
                          "{\"buffer\":0,\"byteOffset\":" + std::to_string(vOff) + ",\"byteLength\":" +
                          std::to_string(vertexBytes) + ",\"byteStride\":12,\"count\":4,\"mode\":\"ATTRIBUTES\"}}}");
        f.views.push_back("{\"buffer\":1,\"byteOffset\":48,\"byteLength\":24,\"extensions\":{\"EXT_meshopt_compression\":"
                          "{\"buffer\":0,\"byteOffset\":" + std::to_string(iOff) + ",\"byteLength\":" +
                          std::to_string(indexCode.size()) + ",\"byteStride\":4,\"count\":6,\"mode\":\"TRIANGLES\"}}}");
        const int pos = f.accessor(4, gltf::kFloat, 4, "VEC3");
        const int idx = f.accessor(5, gltf::kUnsignedInt, 6, "SCALAR");
        std::string text = f.gltf(
            "\"extensionsRequired\":[\"EXT_meshopt_compression\",\"EXT_texture_webp\"],"
            "\"images\":[{\"bufferView\":" + std::to_string(image) + ",\"mimeType\":\"image/webp\"}],"
            "\"samplers\":[{\"magFilter\":9728}],\"textures\":[{\"sampler\":0,\"extensions\":{\"EXT_texture_webp\":"
            "{\"source\":0}}}],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
            "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"TEXCOORD_0\":" +
            std::to_string(uv) + "},\"indices\":" + std::to_string(idx) + ",\"material\":0}]}],\"nodes\":[{\"mesh\":0}]");
        // The fallback buffer: no data of its own.
        const size_t end = text.find("}],\"bufferViews\"");
        text.insert(end + 1, ",{\"byteLength\":72,\"extensions\":{\"EXT_meshopt_compression\":{\"fallback\":true}}}");
        return text;
    };

    Model* m = written("Packed.gltf", file(vertexCode.size()));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->triangles, 2u);
    const Mesh& mesh = *m->nodes[0].meshes[0]->mesh;
    EXPECT_EQ(mesh.boundsMin, (Vec3{-1, -1, 0}));
    EXPECT_EQ(mesh.boundsMax, (Vec3{1, 1, 0}));
    const Texture* map = m->nodes[0].meshes[0]->material.baseColorMap;
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 2);
    const std::vector<uint8_t> image = shootModel(*m, ViewMode::BaseColor, 0.0f, 0.0f, 0.0f);
    const std::array<int, 3> topLeft = rgb(image, pixelOf({-0.5f, 0.5f, 0})[0], pixelOf({-0.5f, 0.5f, 0})[1]);
    const std::array<int, 3> bottomRight = rgb(image, pixelOf({0.5f, -0.5f, 0})[0], pixelOf({0.5f, -0.5f, 0})[1]);
    EXPECT_GT(topLeft[0], 150);  // red
    EXPECT_LT(topLeft[1], 60);
    EXPECT_GT(bottomRight[0], 150);  // yellow
    EXPECT_GT(bottomRight[1], 150);

    const size_t mark = logHistory().size();
    Model* cut = written("Cut.gltf", file(vertexCode.size() / 2));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->triangles, 0u);
    EXPECT_TRUE(loggedSince(mark, "bufferViews[4].extensions.EXT_meshopt_compression: the compressed data is broken"));
}

// --- Scenes ---------------------------------------------------------------------------------

// A scene listing a node that is another's child (and its parent): the node is drawn once, as
// a root, with one warning naming it.
TEST_F(GltfSamplesGl, ASceneListingAChildDrawsItOnceAsARoot) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int pos = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
    const size_t mark = logHistory().size();
    Model* m = written("Twice.gltf", f.gltf("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
                                             std::to_string(pos) + "}}]}],\"nodes\":[{\"children\":[1],\"translation\":"
                                             "[5,0,0]},{\"mesh\":0,\"translation\":[0,1,0]}],\"scenes\":[{\"nodes\":[0,1]}]"));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nodes.size(), 2u);
    EXPECT_EQ(m->nodes[1].parent, -1);
    EXPECT_EQ(m->triangles, 1u);
    EXPECT_EQ(m->boundsMin, (Vec3{0, 1, 0}));  // at its own place, not under the parent's
    int warnings = 0;
    for (size_t i = mark; i < logHistory().size(); ++i)
        warnings += logHistory()[i].text == "Import: " + (dir / "Twice.gltf") +
                                                ": scenes[0] lists nodes[1], a child of nodes[0], as a root: drawn once, "
                                                "as a root";
    EXPECT_EQ(warnings, 1);
}

// --- Material variants ----------------------------------------------------------------------

// Two quads side by side: the left one takes a red material in variant "Red" and a blue one in
// "Blue", the right one keeps its grey in both (a mapping to the material it has), and
// "Plain" maps nothing. The variants' pictures differ exactly where their materials differ:
// their surfaces (the base colour view) on the left quad alone, and lit, on the left quad but
// for a level of what the renderer gathers from around a pixel; "Plain" draws the defaults
// byte for byte.
TEST_F(GltfSamplesGl, VariantsDifferExactlyWhereTheirMaterialsDiffer) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    auto quad = [&](float x0, float x1) {
        return f.floats({x0, 0, 0, x1, 0, 0, x1, 1, 0, x0, 1, 0}, 3, "VEC3");
    };
    const int left = quad(-1.1f, -0.1f), right = quad(0.1f, 1.1f);
    const int idx = f.accessor(f.view(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), gltf::kUnsignedShort, 6, "SCALAR");
    auto prim = [&](int pos, const std::string& mappings) {
        return "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"indices\":" + std::to_string(idx) +
               ",\"material\":0,\"extensions\":{\"KHR_materials_variants\":{\"mappings\":[" + mappings + "]}}}";
    };
    auto colour = [](const char* rgb) {
        return std::string("{\"pbrMetallicRoughness\":{\"baseColorFactor\":[") + rgb + ",1],\"metallicFactor\":0}}";
    };
    const std::string text = f.gltf(
        "\"extensionsUsed\":[\"KHR_materials_variants\"],\"extensions\":{\"KHR_materials_variants\":"
        "{\"variants\":[{\"name\":\"Red\"},{\"name\":\"Blue\"},{\"name\":\"Plain\"}]}},"
        "\"materials\":[" + colour("0.5,0.5,0.5") + "," + colour("0.8,0.05,0.05") + "," + colour("0.05,0.05,0.8") +
        "],\"meshes\":[{\"primitives\":[" +
        prim(left, "{\"material\":1,\"variants\":[0]},{\"material\":2,\"variants\":[1]}") + "," +
        prim(right, "{\"material\":0,\"variants\":[0,1]}") + "]}],\"nodes\":[{\"mesh\":0}]");
    Model* m = written("Variants.gltf", text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->variants, (std::vector<std::string>{"Red", "Blue", "Plain"}));

    Scene scene;
    const Entity root = instantiateModel(scene, *m, Transform{}, "");
    EXPECT_EQ(modelVariants(scene, root, assets), m->variants);
    struct Shots {
        std::vector<uint8_t> surface, lit;
    };
    auto shots = [&](const std::string& variant) {
        EXPECT_EQ(useModelVariant(scene, root, assets, variant), 2) << variant;
        EXPECT_EQ(modelVariant(scene, root, assets), variant);
        Shots s;
        s.surface = shoot(scene, root, ViewMode::BaseColor, 0.0f, 0.0f);
        s.lit = shoot(scene, root, ViewMode::Lit, 0.0f, 0.0f);
        return s;
    };
    const Shots plain = shots(""), red = shots("Red"), blue = shots("Blue"), none = shots("Plain");
    EXPECT_EQ(none.surface, plain.surface);
    EXPECT_EQ(none.lit, plain.lit);
    EXPECT_EQ(useModelVariant(scene, root, assets, "Gold"), 0);  // no such variant: nothing changes
    EXPECT_EQ(modelVariant(scene, root, assets), "Plain");

    // Per pixel, the largest channel difference between two shots, on each quad (the left
    // one lies left of the picture's centre column, the right one right of it).
    const int split = pixelOf(Vec3{0, 0.5f, 0})[0];
    auto compare = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int& leftChanged, int& rightMost) {
        leftChanged = 0;
        rightMost = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const size_t i = (static_cast<size_t>(y) * kSide + static_cast<size_t>(x)) * 3;
                int d = 0;
                for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(a[i + c] - b[i + c]));
                if (x < split) leftChanged += d > 16;
                else rightMost = std::max(rightMost, d);
            }
    };
    for (const Shots* other : {&plain, &blue}) {
        int leftChanged = 0, rightMost = 0;
        compare(red.surface, other->surface, leftChanged, rightMost);
        EXPECT_GT(leftChanged, kSide * kSide / 10);
        EXPECT_EQ(rightMost, 0);
        compare(red.lit, other->lit, leftChanged, rightMost);
        EXPECT_GT(leftChanged, kSide * kSide / 10);
        EXPECT_LE(rightMost, 1);
    }
}

// --- Lights ---------------------------------------------------------------------------------

// The "meshes" member of a file whose one mesh is a 4 x 4 floor at y = 0, facing up.
std::string floorMeshes(GltfFixture& f) {
    const int pos = f.floats({-2, 0, -2, 2, 0, -2, 2, 0, 2, -2, 0, 2}, 3, "VEC3");
    const int nrm = f.floats({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, 3, "VEC3");
    const int idx = f.accessor(f.view(std::vector<uint16_t>{0, 2, 1, 0, 3, 2}), gltf::kUnsignedShort, 6, "SCALAR");
    return "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" +
           std::to_string(nrm) + "},\"indices\":" + std::to_string(idx) + "}]}]";
}

// A floor under a point light and a spot light of the file (and a directional one, which no
// light component takes: it is a sun): both light it, with the spot shining down its node's
// -z axis. Without them (the same file, its lights taken off) the floor stays dark.
TEST_F(GltfSamplesGl, FileLightsLightTheScene) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const std::string floor = floorMeshes(f);
    const std::string lights =
        "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"point\",\"intensity\":8,\"color\":[1,0.5,0.5]},"
        "{\"type\":\"spot\",\"intensity\":20,\"range\":6,\"spot\":{\"innerConeAngle\":0.2,\"outerConeAngle\":0.4}},"
        "{\"type\":\"directional\",\"intensity\":3}]}},";
    auto text = [&](bool lit) {
        const std::string ext = [&](int k) { return ",\"extensions\":{\"KHR_lights_punctual\":{\"light\":" + std::to_string(k) + "}}"; }(0);
        return f.gltf((lit ? lights : std::string()) + floor + ",\"nodes\":[{\"mesh\":0},{\"name\":\"Bulb\",\"translation\":[-1,1,0]" +
                      (lit ? ",\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}" : "") +
                      "},{\"name\":\"Spot\",\"translation\":[1,1.5,0],\"rotation\":[-0.7071068,0,0,0.7071068]" +
                      (lit ? ",\"extensions\":{\"KHR_lights_punctual\":{\"light\":1}}" : "") +
                      "},{\"name\":\"Sun\"" + (lit ? ",\"extensions\":{\"KHR_lights_punctual\":{\"light\":2}}" : "") + "}]");
    };
    Model* lit = written("Lit.gltf", text(true));
    Model* dark = written("Dark.gltf", text(false));
    ASSERT_TRUE(lit != nullptr && dark != nullptr);
    ASSERT_EQ(lit->lights.size(), 3u);
    EXPECT_TRUE(lit->lights[2].directional);
    EXPECT_FLOAT_EQ(lit->lights[1].range, 6.0f);
    EXPECT_NEAR(lit->lights[1].outerAngle, 2.0f * 0.4f * 57.29578f, 1e-3f);
    EXPECT_NEAR(lit->lights[1].softness, 0.5f, 1e-5f);
    EXPECT_GT(lit->lights[0].range, 2.0f);  // none given: where it fades out

    Scene scene;
    const Entity root = instantiateModel(scene, *lit, Transform{}, "");
    ASSERT_EQ(scene.world.pool<Light>().size(), 2u);
    const Light* spot = scene.world.get<Light>(scene.find("Spot"));
    ASSERT_NE(spot, nullptr);
    EXPECT_NEAR(spot->direction.y, -1.0f, 1e-4f);
    EXPECT_GT(spot->spotAngle, 0.0f);

    sun.intensity = 0.0f;
    environment.ambient = 0.0f;
    const std::vector<uint8_t> bright = shoot(scene, root, ViewMode::Lit, 0.0f, 60.0f);
    const std::array<int, 2> under = pixelOf({-1.0f, 0.0f, 0.0f}), spotted = pixelOf({1.0f, 0.0f, 0.0f});
    const std::vector<uint8_t> unlit = shootModel(*dark, ViewMode::Lit, 0.0f, 0.0f, 60.0f);
    const std::array<int, 3> a = rgb(bright, under[0], under[1]), b = rgb(unlit, under[0], under[1]);
    EXPECT_GT(a[0], b[0] + 40);
    EXPECT_GT(a[0], a[2]);  // the bulb's reddish colour
    EXPECT_GT(rgb(bright, spotted[0], spotted[1])[1], rgb(unlit, spotted[0], spotted[1])[1] + 40);
}

// A point light of 3e38 cd (a float, but radiance past what the lighting can hold) draws as the
// light clamped to the most the lighting takes: the same picture, byte for byte, as the file
// with 1e9 cd, the floor under it lit and no pixel black; the import says what it clamped.
TEST_F(GltfSamplesGl, ALightTooBrightForTheLightingDrawsAsTheClampedOne) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const std::string floor = floorMeshes(f);
    auto file = [&](const std::string& intensity) {
        return f.gltf("\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"point\",\"intensity\":" +
                      intensity + "}]}}," + floor + ",\"nodes\":[{\"mesh\":0},{\"name\":\"Bulb\",\"translation\":[0,1,0],"
                      "\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}}]");
    };
    const size_t mark = logHistory().size();
    Model* huge = written("Huge.gltf", file("3e38"));
    EXPECT_TRUE(loggedSince(mark, "light \"Light 0\" (lights[0]): intensity 3e+38 taken as 1e+09"));
    Model* clamped = written("Clamped.gltf", file("1e9"));
    ASSERT_TRUE(huge != nullptr && clamped != nullptr);
    sun.intensity = 0.0f;
    const std::vector<uint8_t> a = shootModel(*huge, ViewMode::Lit, 0.0f, 0.0f, 60.0f);
    const std::vector<uint8_t> b = shootModel(*clamped, ViewMode::Lit, 0.0f, 0.0f, 60.0f);
    EXPECT_EQ(a, b);
    EXPECT_EQ(covered(a), kSide * kSide);
}

// --- Material extensions --------------------------------------------------------------------

class GltfLayersGl : public GltfSamplesGl {
protected:
    // A sphere of radius 1 with `material` (JSON of one material), imported.
    Model* sphere(const std::string& name, const std::string& material) {
        const MeshData md = makeSphere(1.0f, 24, 12, Vec3{1, 1, 1});
        std::vector<float> positions, normals;
        std::vector<uint32_t> indices(md.indices.begin(), md.indices.end());
        for (const Vertex& v : md.vertices) {
            positions.insert(positions.end(), {v.position.x, v.position.y, v.position.z});
            normals.insert(normals.end(), {v.normal.x, v.normal.y, v.normal.z});
        }
        GltfFixture f;
        const int pos = f.floats(positions, 3, "VEC3");
        const int nrm = f.floats(normals, 3, "VEC3");
        const int idx = f.accessor(f.view(indices), gltf::kUnsignedInt, indices.size(), "SCALAR");
        return written(name + ".gltf", f.gltf("\"materials\":[" + material + "],\"meshes\":[{\"primitives\":[{"
                                              "\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" +
                                              std::to_string(nrm) + "},\"indices\":" + std::to_string(idx) +
                                              ",\"material\":0}]}],\"nodes\":[{\"mesh\":0}]"));
    }
    // Sum of the picture's channels.
    static long brightness(const std::vector<uint8_t>& image) {
        long sum = 0;
        for (uint8_t v : image) sum += v;
        return sum;
    }
};

// Unlit: the colour alone, whatever the light; specular 0 takes the dielectric's reflection
// away, a red specular colour tints it; sheen brightens a dark cloth towards its edges.
TEST_F(GltfLayersGl, UnlitSpecularAndSheenShadeAsTheySay) {
    ASSERT_TRUE(dir.ok());
    Model* unlit = sphere("Unlit", "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1]},"
                                   "\"extensions\":{\"KHR_materials_unlit\":{}}}");
    ASSERT_NE(unlit, nullptr);
    sun.intensity = 0.5f;
    const std::vector<uint8_t> dim = shootModel(*unlit, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
    sun.intensity = 6.0f;
    EXPECT_EQ(shootModel(*unlit, ViewMode::Lit, 0.0f, 0.0f, 0.0f), dim);
    const std::array<int, 3> centre = rgb(dim, kSide / 2, kSide / 2);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 30);

    // A black, smooth dielectric lit from the camera's side: what shows is its reflection.
    sun.direction = normalize(Vec3{0.0f, -0.3f, -1.0f});
    sun.intensity = 4.0f;
    const std::string black =
        "\"pbrMetallicRoughness\":{\"baseColorFactor\":[0,0,0,1],\"metallicFactor\":0,\"roughnessFactor\":0.3}";
    Model* plain = sphere("Plain", "{" + black + "}");
    Model* none = sphere("NoSpecular", "{" + black + ",\"extensions\":{\"KHR_materials_specular\":{\"specularFactor\":0}}}");
    Model* red = sphere("RedSpecular", "{" + black + ",\"extensions\":{\"KHR_materials_specular\":"
                                       "{\"specularColorFactor\":[1,0,0]},\"KHR_materials_ior\":{\"ior\":2.5}}}");
    Model* cloth = sphere("Sheen", "{" + black + ",\"extensions\":{\"KHR_materials_sheen\":{\"sheenColorFactor\":[1,1,1],"
                                   "\"sheenRoughnessFactor\":0.6}}}");
    ASSERT_TRUE(plain != nullptr && none != nullptr && red != nullptr && cloth != nullptr);
    const std::vector<uint8_t> p = shootModel(*plain, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> n = shootModel(*none, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> r = shootModel(*red, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> c = shootModel(*cloth, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> empty = shootModel(Model{}, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
    EXPECT_LT(brightness(n), brightness(p));
    // The red reflection: over the sphere, red gains on green against the plain one.
    long redGain = 0;
    for (size_t i = 0; i + 2 < r.size(); i += 3) redGain += (r[i] - r[i + 1]) - (p[i] - p[i + 1]);
    EXPECT_GT(redGain, 0);
    EXPECT_GT(brightness(c), brightness(p));
    EXPECT_GT(differing(c, empty, 8), kSide * kSide / 8);  // the sphere shows
}

// A white surface letting all light through in front of a green one shows the green; with
// none let through it hides it; absorbed over a thick red-attenuating volume the green dims.
TEST_F(GltfLayersGl, TransmissionShowsTheOpaqueSceneBehind) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const int front = f.floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, 3, "VEC3");
    const int back = f.floats({-3, -3, -2, 3, -3, -2, 3, 3, -2, -3, 3, -2}, 3, "VEC3");
    const int nrm = f.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3, "VEC3");
    const int idx = f.accessor(f.view(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), gltf::kUnsignedShort, 6, "SCALAR");
    auto file = [&](const std::string& layer) {
        const std::string quad = "{\"primitives\":[{\"attributes\":{\"POSITION\":%P,\"NORMAL\":" + std::to_string(nrm) +
                                 "},\"indices\":" + std::to_string(idx) + ",\"material\":%M}]}";
        std::string a = quad, b = quad;
        a.replace(a.find("%P"), 2, std::to_string(front));
        a.replace(a.find("%M"), 2, "0");
        b.replace(b.find("%P"), 2, std::to_string(back));
        b.replace(b.find("%M"), 2, "1");
        return f.gltf("\"materials\":[{\"pbrMetallicRoughness\":{\"metallicFactor\":0,\"roughnessFactor\":0.1}" + layer +
                      "},{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0,1,0,1]},\"emissiveFactor\":[0,1,0]}],"
                      "\"meshes\":[" + a + "," + b + "],\"nodes\":[{\"mesh\":0},{\"mesh\":1}]");
    };
    Model* clear = written("Clear.gltf", file(",\"extensions\":{\"KHR_materials_transmission\":{\"transmissionFactor\":1}}"));
    Model* solid = written("Solid.gltf", file(""));
    Model* tinted = written("Tinted.gltf", file(",\"extensions\":{\"KHR_materials_transmission\":{\"transmissionFactor\":1},"
                                                "\"KHR_materials_volume\":{\"thicknessFactor\":1,\"attenuationDistance\":0.2,"
                                                "\"attenuationColor\":[1,0.1,0.1]}}"));
    ASSERT_TRUE(clear != nullptr && solid != nullptr && tinted != nullptr);
    auto centre = [&](const Model& m) {
        const std::vector<uint8_t> image = shootModel(m, ViewMode::Lit, 0.0f, 0.0f, 0.0f);
        return rgb(image, kSide / 2, kSide / 2);
    };
    const std::array<int, 3> through = centre(*clear), hidden = centre(*solid), dimmed = centre(*tinted);
    EXPECT_GT(through[1], through[0] + 40);  // green shows through
    EXPECT_LT(hidden[1], hidden[0] + 20);    // a white, opaque front
    EXPECT_LT(dimmed[1], through[1] - 40);   // absorbed on the way
}

// Horizontal and vertical detail (sums of neighbour differences of the channel sum) over a
// box of the picture of side 2r + 1 around (x, y).
std::array<long, 2> detailAround(const std::vector<uint8_t>& image, int side, int x, int y, int r) {
    auto at = [&](int px, int py) {
        const size_t i = (static_cast<size_t>(py) * static_cast<size_t>(side) + static_cast<size_t>(px)) * 3;
        return image[i] + image[i + 1] + image[i + 2];
    };
    std::array<long, 2> d{0, 0};
    for (int py = std::max(y - r, 0); py < std::min(y + r, side - 1); ++py)
        for (int px = std::max(x - r, 0); px < std::min(x + r, side - 1); ++px) {
            d[0] += std::abs(at(px + 1, py) - at(px, py));
            d[1] += std::abs(at(px, py + 1) - at(px, py));
        }
    return d;
}

// The anisotropy sample's grid (strength up the rows, roughness along the columns) as its
// screenshot shows it: the strength-0 row and the roughest column draw as plain surfaces (as
// the same picture with every strength next to 0, but for rounding), every other sphere of
// the smooth column differs; and there the reflection is drawn out along the tangent (the
// sphere's latitude), so that horizontal detail falls against vertical detail.
TEST_F(GltfSamplesGl, AnisotropyStretchesTheReflectionAlongTheTangent) {
    constexpr int kShot = 160;
    // The plain picture: the same spheres stretched by next to nothing (shaded by the same
    // pass, the forward one, as the stretched ones).
    const auto shots =
        shootSampleTwice("AnisotropyStrengthTest/glTF-Binary/AnisotropyStrengthTest.glb", kShot,
                         [](MaterialExtensions& e) { e.anisotropy = e.anisotropy > 0.0f ? 1e-6f : 0.0f; });
    const std::vector<uint8_t>& stretched = shots.first;
    const std::vector<uint8_t>& plain = shots.second;
    ASSERT_FALSE(stretched.empty());

    // Each sphere by its node: the file's columns are roughness 0..1 (x -3..3), its rows
    // strength 0..1 (y 0..6).
    auto sphere = [&](int column, int row) { return pixelOf(Vec3{-3.0f + float(column), float(row), 0.0f}); };
    auto difference = [&](int column, int row) {
        const std::array<int, 2> c = sphere(column, row);
        long d = 0;
        for (int y = c[1] - 3; y <= c[1] + 3; ++y)
            for (int x = c[0] - 3; x <= c[0] + 3; ++x)
                for (int k = 0; k < 3; ++k) d += std::abs(rgb(stretched, x, y)[k] - rgb(plain, x, y)[k]);
        return d;
    };
    const long rounding = 7 * 7;  // a third of a step per channel
    for (int column = 0; column < 7; ++column) EXPECT_LT(difference(column, 0), rounding) << "column " << column;
    for (int row = 0; row < 7; ++row) EXPECT_LT(difference(6, row), rounding) << "row " << row;
    for (int row = 1; row < 7; ++row) EXPECT_GT(difference(0, row), 7 * 7 * 3 * 3) << "row " << row;
    const std::array<int, 2> top = sphere(0, 6);
    const std::array<long, 2> a = detailAround(stretched, kShot, top[0], top[1], 4);
    const std::array<long, 2> p = detailAround(plain, kShot, top[0], top[1], 4);
    EXPECT_LT(double(a[0]) / double(a[1]), 0.9 * double(p[0]) / double(p[1]))
        << a[0] << "/" << a[1] << " against " << p[0] << "/" << p[1];
}

// The iridescence sample as its screenshot shows it: the film paints the metal Suzanne in the
// middle in several colours (of its pixels, more than a tenth each with green and with blue as
// their strongest channel), where without it the metal shows the sky's blue alone.
TEST_F(GltfSamplesGl, IridescenceColoursTheReflection) {
    const auto shots = shootSampleTwice("IridescenceSuzanne/glTF-Binary/IridescenceSuzanne.glb", 96,
                                        [](MaterialExtensions& e) { e.iridescence = 0.0f; });
    const std::vector<uint8_t>& film = shots.first;
    const std::vector<uint8_t>& bare = shots.second;
    ASSERT_FALSE(film.empty());
    // Around a Suzanne's centre: how many pixels have each channel strongest, and the mean
    // difference from the other picture.
    struct Around {
        std::array<int, 3> strongest{};
        int pixels = 0;
        double difference = 0.0;
    };
    auto around = [&](const std::vector<uint8_t>& image, const std::vector<uint8_t>& other, float x) {
        const std::array<int, 2> c = pixelOf(Vec3{x, 0.0f, 0.0f});
        Around a;
        for (int y = c[1] - 5; y <= c[1] + 5; ++y)
            for (int px = c[0] - 5; px <= c[0] + 5; ++px) {
                const std::array<int, 3> v = rgb(image, px, y), o = rgb(other, px, y);
                a.strongest[static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin())] += 1;
                for (int k = 0; k < 3; ++k) a.difference += std::abs(v[k] - o[k]) / 3.0;
                ++a.pixels;
            }
        a.difference /= a.pixels;
        return a;
    };
    const Around metal = around(film, bare, 0.0f), bareMetal = around(bare, film, 0.0f);
    EXPECT_GT(metal.strongest[1], metal.pixels / 10);
    EXPECT_GT(metal.strongest[2], metal.pixels / 10);
    EXPECT_GT(bareMetal.strongest[2], bareMetal.pixels * 9 / 10);
    EXPECT_GT(metal.difference, 10.0);
}

}  // namespace
}  // namespace velko
