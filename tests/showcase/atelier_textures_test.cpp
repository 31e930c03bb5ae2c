// The Atelier's texture recipes, normal maps, materials and box projection (CPU only).

#include "apps/showcase/atelier_textures.h"

#include "engine/world/assets.h"
#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace velko {
namespace {

std::array<int, 4> rgba(const TextureImage& image, int row, int column) {
    const uint8_t* t = image.texel(row, column);
    return {t[0], t[1], t[2], t[3]};
}

std::array<int, 3> encoded(const Vec3& c) { return {encodeChannel(c.x), encodeChannel(c.y), encodeChannel(c.z)}; }

TEST(AtelierTextures, ChannelEncodingClampsAndRounds) {
    EXPECT_EQ(encodeChannel(-0.1f), 0);
    EXPECT_EQ(encodeChannel(NAN), 0);
    EXPECT_EQ(encodeChannel(1.5f), 255);
    EXPECT_EQ(encodeChannel(0.95f), 242);  // floor(242.25 + 0.5)
    EXPECT_EQ(encodeChannel(0.5f), 128);   // floor(127.5 + 0.5)
    EXPECT_EQ(encodeChannel(1.0f), 255);
}

TEST(AtelierTextures, NormalMapOfAConstantFieldIsFlatAtAnySize) {
    for (int n : {1, 2, 7}) {
        TextureImage out;
        heightToNormalMap(std::vector<float>(static_cast<size_t>(n * n), 0.6f), 1.0f / 512.0f, 0.003f, out);
        ASSERT_EQ(out.size, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) EXPECT_EQ(rgba(out, i, j), (std::array<int, 4>{128, 128, 255, 255})) << n;
    }
    TextureImage empty;
    heightToNormalMap({}, 1.0f, 1.0f, empty);
    EXPECT_EQ(empty.size, 0);
    EXPECT_TRUE(empty.pixels.empty());
}

TEST(AtelierTextures, NormalMapWrapsAtTheEdges) {
    // 4 x 4 field, flat but for one raised texel at row 3, column 0.
    const int n = 4;
    std::vector<float> h(n * n, 0.0f);
    h[3 * n + 0] = 1.0f;
    TextureImage out;
    // Scale depth / (2 * texelSize) = 1: a slope of 1 across the raised texel.
    heightToNormalMap(h, 0.5f, 1.0f, out);
    const int s = encodeChannel(0.5f + 0.5f / std::sqrt(2.0f));   // +1 / sqrt 2
    const int m = encodeChannel(0.5f - 0.5f / std::sqrt(2.0f));   // -1 / sqrt 2
    const int z = encodeChannel(0.5f + 0.5f / std::sqrt(2.0f));
    // Column n - 1 sees the bump at column 0 (its right neighbour, wrapped): dx = +1.
    EXPECT_EQ(rgba(out, 3, 3), (std::array<int, 4>{m, 128, z, 255}));
    // Column 1 sees it on its left: dx = -1.
    EXPECT_EQ(rgba(out, 3, 1), (std::array<int, 4>{s, 128, z, 255}));
    // Row 0 sees it below it at row n - 1 (wrapped): dy = -1; row 2 above it: dy = +1.
    EXPECT_EQ(rgba(out, 0, 0), (std::array<int, 4>{128, s, z, 255}));
    EXPECT_EQ(rgba(out, 2, 0), (std::array<int, 4>{128, m, z, 255}));
    // The raised texel itself and one far away are flat.
    EXPECT_EQ(rgba(out, 3, 0), (std::array<int, 4>{128, 128, 255, 255}));
    EXPECT_EQ(rgba(out, 1, 2), (std::array<int, 4>{128, 128, 255, 255}));
}

TEST(AtelierTextures, NormalMapStaysValidForDegenerateInput) {
    // A texel size of 0 makes every slope infinite or NaN; huge heights overflow.
    struct Case {
        std::vector<float> heights;
        float texelSize, depth;
    };
    const Case cases[] = {
        {{0, 1, 0, 1, 0, 1, 0, 1, 0}, 0.0f, 0.003f},
        {{0, 3e38f, 0, -3e38f, 0, 3e38f, 0, -3e38f, 0}, 1e-30f, 1e30f},
        {{0, 1e30f, 0, 0, 0, 0, 0, -1e30f, 0}, 1.0f, 1.0f},
        {{NAN, 0, 0, 0, INFINITY, 0, 0, 0, -INFINITY}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        TextureImage out;
        heightToNormalMap(c.heights, c.texelSize, c.depth, out);
        ASSERT_EQ(out.size, 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const auto t = rgba(out, i, j);
                // Decoded, the normal has unit length and faces out of the surface.
                const float x = t[0] / 127.5f - 1.0f, y = t[1] / 127.5f - 1.0f, zz = t[2] / 127.5f - 1.0f;
                EXPECT_NEAR(x * x + y * y + zz * zz, 1.0f, 0.03f);
                EXPECT_GE(t[2], 128);
            }
    }
}

TEST(AtelierTextures, TiledNoisesRepeatOverTheUnitSquare) {
    for (float t : {0.0f, 0.13f, 0.5f, 0.77f}) {
        EXPECT_EQ(woodRingNoise(0.0f, t), woodRingNoise(1.0f, t)) << t;
        EXPECT_EQ(woodRingNoise(t, 0.0f), woodRingNoise(t, 1.0f)) << t;
        EXPECT_EQ(woodStreakNoise(0.0f, t), woodStreakNoise(1.0f, t)) << t;
        EXPECT_EQ(woodStreakNoise(t, 0.0f), woodStreakNoise(t, 1.0f)) << t;
    }
    // The plaster's three tiled noises: texel 512 (one image further) equals texel 0.
    for (int k : {0, 100, 311}) {
        const SurfaceTexel a = plasterTexel(k, 0), b = plasterTexel(k, 512);
        const SurfaceTexel c = plasterTexel(0, k), d = plasterTexel(512, k);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(encoded(a.color), encoded(b.color));
        EXPECT_EQ(c.height, d.height);
        EXPECT_EQ(c.roughness, d.roughness);
    }
}

TEST(AtelierTextures, OakJointsAreDarkGaps) {
    // Texel column 102 lies 0.2 mm past the first plank side (u = 0.2002 m); row 300 is in
    // the middle of a board of plank column 1 or 0.
    const SurfaceTexel side = oakTexel(300, 102);
    EXPECT_EQ(encoded(side.color), (std::array<int, 3>{20, 13, 8}));
    EXPECT_EQ(encodeChannel(side.roughness), 242);
    EXPECT_EQ(side.height, 0.0f);
    // Far from every side and end the texel is wood: lighter, smoother, raised.
    for (int i = 0; i < 1024; i += 97) {
        const SurfaceTexel wood = oakTexel(i, 51);  // u = 0.1 m, mid-plank
        const float v = (i + 0.5f) / 512.0f;
        const float t = latticeRandom(0, 1, 11) + v;
        if (std::fabs(t - std::round(t)) < 0.01f) continue;  // a board end
        EXPECT_GT(wood.height, 0.5f) << i;
        EXPECT_LT(wood.roughness, 0.6f) << i;
        EXPECT_GT(encodeChannel(wood.color.x), 60) << i;
    }
    // A board end inside plank 0 is a joint too: where fract(r + v) crosses 0.
    const float start = latticeRandom(0, 1, 11);  // board ends at v = k - start
    const int endRow = static_cast<int>((1.0f - start) * 512.0f);
    bool anyJoint = false;
    for (int i = endRow - 1; i <= endRow + 1; ++i) anyJoint |= oakTexel(i, 51).height == 0.0f;
    EXPECT_TRUE(anyJoint);
}

TEST(AtelierTextures, OakRepeatsAlongTheBoards) {
    // The floor shows the 2 m image every 2 m along z: the recipe one image further down
    // (row i + 1024) is the same texel, so the boards, their brightness and their grain run on
    // across the image's last row into its first.
    for (int i : {0, 1, 100, 517, 1023})
        for (int j = 3; j < 1024; j += 61) {
            const SurfaceTexel a = oakTexel(i, j), b = oakTexel(i + 1024, j);
            const std::array<int, 3> ca = encoded(a.color), cb = encoded(b.color);
            for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(ca[c] - cb[c]), 1) << i << ", " << j;
            EXPECT_NEAR(a.height, b.height, 2e-3f) << i << ", " << j;
        }
    // And so the step from the last row to the first is no larger than a step between
    // neighbouring rows inside the image (joints included).
    auto rowStep = [](int a, int b) {
        double sum = 0.0;
        for (int j = 0; j < 1024; ++j) {
            const std::array<int, 3> ca = encoded(oakTexel(a, j).color), cb = encoded(oakTexel(b, j).color);
            for (int c = 0; c < 3; ++c) sum += std::abs(ca[c] - cb[c]);
        }
        return sum / (3.0 * 1024.0);
    };
    double inside = 0.0;
    int steps = 0;
    for (int i = 3; i < 1020; i += 29, ++steps) inside += rowStep(i, i + 1);
    EXPECT_LT(rowStep(1023, 0), 3.0 * inside / steps + 0.5);
}

TEST(AtelierTextures, OakGrainContinuesAcrossItsEdges) {
    // Over sampled rows, the step from the last column to the first is no larger than the
    // steps between neighbours inside the image.
    float seam = 0.0f, inside = 0.0f;
    for (int i = 0; i < 1024; i += 16) {
        seam += std::fabs(oakGrainTexel(i, 1023).height - oakGrainTexel(i, 0).height);
        inside += std::fabs(oakGrainTexel(i, 511).height - oakGrainTexel(i, 512).height);
        seam += std::fabs(oakGrainTexel(1023, i).height - oakGrainTexel(0, i).height);
        inside += std::fabs(oakGrainTexel(511, i).height - oakGrainTexel(512, i).height);
    }
    EXPECT_LT(seam, 3.0f * inside + 1e-3f);
}

TEST(AtelierTextures, StoneSetHasMortarJointsAndBeveledStones) {
    const TextureSet set = generateStoneSet();
    ASSERT_EQ(set.color.size, 512);
    const std::array<int, 4> mortar{168, 158, 140, 255};
    // The first and last rows are mortar.
    for (int j = 0; j < 512; j += 41) {
        EXPECT_EQ(rgba(set.color, 0, j), mortar) << j;
        EXPECT_EQ(rgba(set.color, 511, j), mortar) << j;
        EXPECT_EQ(rgba(set.roughness, 0, j), (std::array<int, 4>{255, 242, 0, 255}));
        EXPECT_EQ(rgba(set.height, 0, j), (std::array<int, 4>{13, 13, 13, 255}));  // height 0.05
    }
    // Even courses have their joints at u = 0.25, odd ones half a stone over at 0.125.
    struct Probe {
        int row, column;
        bool mortar;
    };
    const Probe probes[] = {
        {30, 128, true},   // course 0, at u = 0.25
        {30, 64, false},   // course 0, mid-stone
        {94, 64, true},    // course 1, at u = 0.125
        {94, 128, false},  // course 1, mid-stone
        {158, 128, true},  // course 2 lines up with course 0
    };
    for (const Probe& p : probes) EXPECT_EQ(rgba(set.color, p.row, p.column) == mortar, p.mortar) << p.row << "," << p.column;
    // A stone's middle stands higher than its mortar and its normal map is flat-ish there,
    // while the bevel next to a joint tilts away from it.
    EXPECT_GT(set.height.texel(30, 64)[0], 13 + 100);
    const uint8_t* bevel = set.normal.texel(30, 132);  // 4 px right of a vertical joint
    EXPECT_LT(bevel[0], 120);                          // x leans towards -u (the joint)
    // Colour, roughness and normal texels agree with the texel recipe.
    const SurfaceTexel s = stoneTexel(200, 300);
    EXPECT_EQ(rgba(set.color, 200, 300), (std::array<int, 4>{encodeChannel(s.color.x), encodeChannel(s.color.y),
                                                            encodeChannel(s.color.z), 255}));
    EXPECT_EQ(set.roughness.texel(200, 300)[1], encodeChannel(s.roughness));
}

TEST(AtelierTextures, RugImagesFollowTheirPattern) {
    TextureImage color, roughness;
    generateRugImages(color, roughness);
    ASSERT_EQ(color.size, 1024);
    ASSERT_EQ(roughness.size, 1024);
    for (int k = 0; k < 1024; k += 127) {
        EXPECT_EQ(rgba(roughness, k, 1023 - k), (std::array<int, 4>{255, 242, 0, 255}));
    }
    // The outer band is navy, the medallion's heart gold, the field red or pale; the wool
    // varies each by -14 % to +6 %.
    const auto near = [](const Vec3& c, const Vec3& base) {
        const float f = c.x / base.x;
        return f > 0.859f && f < 1.061f && std::fabs(c.y - base.y * f) < 1e-4f && std::fabs(c.z - base.z * f) < 1e-4f;
    };
    EXPECT_TRUE(near(rugColor(5, 500), Vec3{0.08f, 0.12f, 0.28f}));   // 1 cm from an end
    EXPECT_TRUE(near(rugColor(512, 512), Vec3{0.8f, 0.55f, 0.18f}));  // centre
    EXPECT_TRUE(near(rugColor(512, 10), Vec3{0.08f, 0.12f, 0.28f}));  // 3 cm from a side
    const Vec3 field = rugColor(300, 200);
    EXPECT_TRUE(near(field, Vec3{0.55f, 0.1f, 0.08f}) || near(field, Vec3{0.774f, 0.702f, 0.54f}));
    const Vec3 c = rugColor(700, 900);
    EXPECT_EQ(rgba(color, 700, 900), (std::array<int, 4>{encodeChannel(c.x), encodeChannel(c.y), encodeChannel(c.z), 255}));
}

TEST(AtelierTextures, EmbersGlowOnlyAlongTheirCracks) {
    TextureImage color, glow;
    generateEmberImages(color, glow);
    ASSERT_EQ(glow.size, 256);
    int bright = 0, dark = 0;
    for (int i = 0; i < 256; i += 3)
        for (int j = 0; j < 256; j += 3) {
            const float coarse = fbm(8.0f * j / 256.0f, 8.0f * i / 256.0f, 4, 41);
            const uint8_t* g = glow.texel(i, j);
            EXPECT_LE(color.texel(i, j)[0], 20);  // charcoal everywhere
            if (std::fabs(coarse - 0.5f) < 0.01f) {
                EXPECT_GT(g[0], 120);
                ++bright;
            } else if (std::fabs(coarse - 0.5f) > 0.12f) {
                EXPECT_LT(g[0], 30);
                ++dark;
            }
        }
    EXPECT_GT(bright, 0);
    EXPECT_GT(dark, 0);
}

TEST(AtelierTextures, MaterialFromARegisteredSet) {
    Assets assets;  // empty textures: no GL needed to register and look them up
    for (const char* suffix : {" Color", " Roughness", " Normal", " Height"})
        assets.addTexture(std::string("Oak") + suffix, Texture{}, "Atelier/Textures");

    const Material flat = materialFromTextureSet(assets, "Oak", 0.0f);
    EXPECT_EQ(flat.baseColorMap, assets.texture("Oak Color"));
    EXPECT_EQ(flat.metallicRoughnessMap, assets.texture("Oak Roughness"));
    EXPECT_EQ(flat.normalMap, assets.texture("Oak Normal"));
    EXPECT_EQ(flat.heightMap, nullptr);
    EXPECT_EQ(flat.heightScale, 0.04f);
    EXPECT_EQ(flat.roughness, 1.0f);
    EXPECT_EQ(flat.baseColor.x, 1.0f);

    const Material deep = materialFromTextureSet(assets, "Oak", 0.01f);
    EXPECT_EQ(deep.heightMap, assets.texture("Oak Height"));
    EXPECT_EQ(deep.heightScale, 0.01f);

    const Material none = materialFromTextureSet(assets, "Marble", 0.02f);
    EXPECT_EQ(none.baseColorMap, nullptr);
    EXPECT_EQ(none.normalMap, nullptr);
    EXPECT_EQ(none.heightMap, nullptr);
    EXPECT_EQ(none.heightScale, 0.02f);
}

TEST(AtelierTextures, BoxProjectionPicksTheDominantAxis) {
    struct Case {
        Vec3 normal;
        Vec2 uv;  // for the position (1, 2, 3) and a tile of 2 m
    };
    const float d = 0.70710678f;
    const Case cases[] = {
        {{0.0f, 1.0f, 0.0f}, {0.5f, 1.5f}},   // top: x, z
        {{0.0f, -1.0f, 0.0f}, {0.5f, 1.5f}},  // bottom
        {{1.0f, 0.0f, 0.0f}, {1.5f, -1.0f}},  // side along x: z, -y
        {{0.0f, 0.0f, -1.0f}, {0.5f, -1.0f}}, // side along z: x, -y
        {{d, d, 0.0f}, {0.5f, 1.5f}},         // tie of x and y: y wins
        {{d, 0.0f, d}, {1.5f, -1.0f}},        // tie of x and z: x wins (u = z / s)
        {{0.0f, d, -d}, {0.5f, 1.5f}},        // tie of y and z: y wins
    };
    MeshData mesh;
    for (const Case& c : cases) {
        Vertex v{};
        v.position = {1.0f, 2.0f, 3.0f};
        v.normal = c.normal;
        v.tangent = {9.0f, 9.0f, 9.0f, 9.0f};
        mesh.vertices.push_back(v);
    }
    boxProjectUVs(mesh, 2.0f);
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_FLOAT_EQ(mesh.vertices[k].uv.x, cases[k].uv.x) << k;
        EXPECT_FLOAT_EQ(mesh.vertices[k].uv.y, cases[k].uv.y) << k;
    }
    // The old tangents are dropped and rebuilt from the new uvs (on a real face).
    MeshData quad;
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 0, 1}, Vec3{0, 0, 1}}) {
        Vertex v{};
        v.position = p;
        v.normal = {0.0f, 1.0f, 0.0f};
        v.tangent = {0.0f, 0.0f, 1.0f, -1.0f};
        quad.vertices.push_back(v);
    }
    quad.indices = {0, 2, 1, 0, 3, 2};
    boxProjectUVs(quad, 1.0f);
    for (const Vertex& v : quad.vertices) {
        EXPECT_NEAR(v.tangent.x, 1.0f, 1e-5f);  // u grows along +x
        EXPECT_NEAR(std::fabs(v.tangent.w), 1.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace velko
