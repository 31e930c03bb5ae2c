#include "tests/render/render_fixture.h"

#include "engine/world/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace velko {
namespace {

// --- Cascade fitting (no GL) -------------------------------------------------------------------

struct CascadeRig {
    Renderer r;
    Camera camera;
    Sun sun;

    CascadeRig() {
        r.core().width = 320;
        r.core().height = 180;
        r.core().shadows.shadowTileSize = 1024;
        camera.position = {3.0f, 2.0f, 10.0f};
        camera.target = {0.0f, 1.0f, 0.0f};
    }
    void fit() {
        r.begin(camera, sun, Environment{});
        r.core().fitCascades();
    }
};

TEST(Cascades, CountFollowsTheSettingsTheSunAndTheThumbnail) {
    struct Case { int settings; int sun; bool thumbnail; int expected; };
    const Case cases[] = {{4, 4, false, 4}, {4, 0, false, 1}, {4, -3, false, 1}, {4, 7, false, 4},
                          {2, 4, false, 2}, {9, 9, false, 4}, {4, 4, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CascadeRig rig;
        rig.r.core().settings.cascades = c.settings;
        rig.sun.cascades = c.sun;
        rig.r.thumbnail = c.thumbnail;
        rig.fit();
        EXPECT_EQ(rig.r.core().shadows.cascadeCount, c.expected);
    }
}

TEST(Cascades, SplitsBlendLogarithmicAndLinearOverTheShadowedRange) {
    CascadeRig rig;
    rig.fit();  // no draws: [0.1, min(1000, 250)]
    const double n = 0.1, f = 250.0;
    for (int i = 0; i < 4; ++i) {
        const double t = (i + 1) / 4.0;
        const double expected = 0.6 * n * std::pow(f / n, t) + 0.4 * (n + t * (f - n));
        EXPECT_NEAR(rig.r.core().shadows.cascadeSplit[i], expected, 1e-4 * expected) << i;
    }
    EXPECT_FLOAT_EQ(rig.r.core().shadows.cascadeSplit[3], 250.0f);

    // A short far plane: the range is [near, near + 1] at least.
    rig.camera.farPlane = 0.5f;
    rig.fit();
    EXPECT_NEAR(rig.r.core().shadows.cascadeSplit[3], 1.1f, 1e-5f);

    // Visible draws tighten the range to what they cover; culled and water draws do not count.
    rig.camera.farPlane = 1000.0f;
    rig.r.begin(rig.camera, rig.sun, Environment{});
    rig.r.submit(nullptr, Mat4::identity(), Material{}, false, 0, nullptr);
    DrawRecord& near = rig.r.core().draws.back();
    near.viewDepth = 10.0f;
    near.radius = 2.0f;
    rig.r.submit(nullptr, Mat4::identity(), Material{}, false, 0, nullptr);
    rig.r.core().draws.back().viewDepth = 100.0f;
    rig.r.core().draws.back().radius = 5.0f;
    rig.r.core().draws.back().visible = false;
    Material water;
    water.water = true;
    rig.r.submit(nullptr, Mat4::identity(), water, false, 0, nullptr);
    rig.r.core().draws.back().viewDepth = 200.0f;
    rig.r.core().fitCascades();
    EXPECT_NEAR(rig.r.core().shadows.cascadeSplit[3], 12.0f, 1e-4f);  // near 8, far 12
    const float expectedFirst = 0.6f * 8.0f * std::pow(12.0f / 8.0f, 0.25f) + 0.4f * (8.0f + 0.25f * 4.0f);
    EXPECT_NEAR(rig.r.core().shadows.cascadeSplit[0], expectedFirst, 1e-4f);
}

TEST(Cascades, SpheresAreQuantisedSnappedAndSteadyWhileTheCameraTurns) {
    CascadeRig rig;
    rig.fit();
    float radius[4];
    for (int i = 0; i < 4; ++i) {
        radius[i] = rig.r.core().shadows.cascadeRadius[i];
        EXPECT_EQ(std::fmod(radius[i], 0.25f), 0.0f) << i;
        EXPECT_FLOAT_EQ(rig.r.core().shadows.cascadeBias[i], 1.5f * 2.0f * radius[i] / 1024.0f);
        if (i > 0) {
            EXPECT_GT(radius[i], radius[i - 1]);
        }
        // The world origin lands on a whole texel of the tile.
        const Vec4 o = rig.r.core().shadows.cascadeViewProj[i] * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        const float tx = o.x * 512.0f, ty = o.y * 512.0f;
        EXPECT_NEAR(tx, std::round(tx), 0.02f);
        EXPECT_NEAR(ty, std::round(ty), 0.02f);
    }
    rig.camera.target = {8.0f, -3.0f, 4.0f};  // turn without moving
    rig.fit();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.r.core().shadows.cascadeRadius[i], radius[i]) << i;

    // A sun straight overhead picks another up vector and stays finite.
    rig.sun.direction = {0.0f, -1.0f, 0.0f};
    rig.fit();
    for (int i = 0; i < 4; ++i)
        for (float v : rig.r.core().shadows.cascadeViewProj[i].m) ASSERT_TRUE(std::isfinite(v)) << i;
    // A point on the cascade's centre line, between camera and sun, projects inside the tile.
    const Vec4 c = rig.r.core().shadows.cascadeViewProj[0] * Vec4{rig.camera.position.x, 0.0f, rig.camera.position.z, 1.0f};
    EXPECT_LT(std::fabs(c.x / c.w), 1.0f);
}

// --- Shadow pass (GL) ----------------------------------------------------------------------

class ShadowGl : public RendererGl {
protected:
    Mesh* floor = nullptr;
    void SetUp() override {
        RendererGl::SetUp();
        makeRenderer(32, 18);
        RendererSettings small = renderer->settings;  // small tiles keep the rasteriser quick
        small.shadowMapSize = 256;
        small.localShadowSize = 64;
        renderer->applySettings(small);
        camera.position = {0.0f, 6.0f, 12.0f};
        camera.target = {0.0f, 0.0f, 0.0f};
        floor = addMesh(makePlane(60.0f, 60.0f, 1, 1, {1.0f, 1.0f, 1.0f}));
    }
    Mesh* floorMesh = nullptr;  // the floor when set
    Mat4 floorModel = Mat4::identity();
    Material floorMaterial;
    const std::vector<Mat4>* floorSkin = nullptr;
    // Shadow casters drawn in one frame of the floor (which reaches every cascade).
    int frame(std::vector<Light> lights = {}) {
        renderer->begin(camera, sun, environment);
        renderer->submit(floorMesh != nullptr ? floorMesh : floor, floorModel, floorMaterial, false, 1, floorSkin);
        for (const Light& l : lights) renderer->addLight(l);
        renderer->end(0.0f);
        return renderer->stats.shadowDrawCalls;
    }
};

TEST_F(ShadowGl, FarCascadesFollowTheCacheSchedule) {
    // Frame 0 renders all four; then cascades 0 and 1 always, 2 when (2 + frame) is even,
    // 3 when (3 + frame) is divisible by 4.
    // The floor creeps every frame, so no tile can be kept for its content.
    int step = 0;
    auto moving = [&](std::vector<Light> lights = {}) {
        floorModel = Mat4::translation({0.0f, 0.0f, 0.001f * static_cast<float>(++step)});
        return frame(std::move(lights));
    };
    const int expected[] = {4, 3, 3, 2, 3, 3, 3, 2};
    for (int f = 0; f < 8; ++f) EXPECT_EQ(moving(), expected[f]) << "frame " << f;

    sun.direction = normalize(sun.direction + Vec3{0.01f, 0.0f, 0.0f});  // a new key
    EXPECT_EQ(moving(), 4);  // frame 8
    EXPECT_EQ(moving(), 3);  // frame 9: back on the schedule

    sun.direction.x += 0.0001f;  // below the key's thousandths
    EXPECT_NE(moving(), 4);

    RendererSettings noCache = renderer->settings;
    noCache.shadowCache = false;
    renderer->applySettings(noCache);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(moving(), 4);

    renderer->thumbnail = true;
    EXPECT_EQ(moving(), 1);
}

// With the cache on, a cascade due for a render keeps its tile when nothing it holds
// changed; any change a caster's depth depends on renders the due cascades again.
TEST_F(ShadowGl, DueCascadesKeepTheirTilesUntilTheirContentChanges) {
    Texture cutout;
    const uint8_t texel[4] = {255, 255, 255, 255};
    ASSERT_TRUE(cutout.create(1, 1, texel, false, false));
    MeshData skinned = makePlane(60.0f, 60.0f, 1, 1, {1.0f, 1.0f, 1.0f});
    skinned.skin.resize(skinned.vertices.size());
    for (SkinWeights& w : skinned.skin) w.weights[0] = 1.0f;
    Mesh* skinnedFloor = addMesh(skinned);
    const std::vector<Mat4> pose = {Mat4::identity()};
    const std::vector<Mat4> raised = {Mat4::translation({0.0f, 0.25f, 0.0f})};
    struct Case {
        const char* change;
        std::function<void()> apply;
        bool renders;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"the camera turns", [&] { camera.target.x += 0.5f; }, true},
        {"the floor moves a hair", [&] { floorModel = Mat4::translation({0.0f, 1e-5f, 0.0f}); }, true},
        {"two-sided", [&] { floorMaterial.twoSided = true; }, true},
        {"alpha-tested", [&] { floorMaterial.alphaCutoff = 0.5f; floorMaterial.baseColorMap = &cutout; }, true},
        {"its uv transform", [&] { floorMaterial.baseUV.offset.x = 0.25f; }, true},
        {"skinned", [&] { floorMesh = skinnedFloor; floorSkin = &pose; }, true},
        // A skinned caster whose pose stands still keeps its tiles (the settled frame above).
        {"a new pose", [&] { floorSkin = &raised; }, true},
    };
    for (const Case& c : cases) {
        frame();
        frame();
        frame();  // settled: the next frame is due for cascades 0 and 1 (and 2 or 3)
        EXPECT_EQ(frame(), 0) << c.change;
        c.apply();
        const int drawn = frame();
        EXPECT_EQ(drawn > 0, c.renders) << c.change;
        EXPECT_EQ(renderer->core().shadows.cascadesKept > 0, !c.renders) << c.change;
    }
    // The kept tiles hold what a full render gives: the same depths, texel for texel.
    floorMesh = nullptr;
    floorSkin = nullptr;
    const int size = 2 * renderer->core().shadows.shadowTileSize;
    auto atlas = [&] {
        std::vector<float> depths(static_cast<size_t>(size) * static_cast<size_t>(size));
        glBindFramebuffer(GL_FRAMEBUFFER, renderer->core().shadows.shadowFbo);
        glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return depths;
    };
    frame();
    frame();
    ASSERT_EQ(frame(), 0);
    const std::vector<float> kept = atlas();
    RendererSettings noCache = renderer->settings;
    noCache.shadowCache = false;
    renderer->applySettings(noCache);
    ASSERT_EQ(frame(), 4);
    EXPECT_EQ(atlas(), kept);
}

// Each caster run draws with a depth program built for its path: a lone caster, an
// instanced run, a skinned caster (its shadow where its pose puts it, not where its bind
// pose is) and cut-outs (a clear map casts nothing, an opaque one casts). The program of a
// plain opaque caster reads no joints and has no cut-out test at all.
TEST_F(ShadowGl, EveryCasterPathLandsWhereItsVerticesAre) {
    sun.direction = {0.0f, -1.0f, 0.0f};
    Mesh* lone = box();
    Mesh* repeated = box();
    MeshData skinnedData = makeBox({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
    skinnedData.skin.resize(skinnedData.vertices.size());
    for (SkinWeights& w : skinnedData.skin) w.weights[0] = 1.0f;
    Mesh* skinned = addMesh(skinnedData);
    const std::vector<Mat4> pose = {Mat4::translation({0.0f, 0.0f, -3.0f})};
    Texture opaque, clear;
    const uint8_t solid[4] = {255, 255, 255, 255}, none[4] = {255, 255, 255, 0};
    ASSERT_TRUE(opaque.create(1, 1, solid, false, false));
    ASSERT_TRUE(clear.create(1, 1, none, false, false));
    Material cutOpaque, cutClear;
    cutOpaque.alphaCutoff = cutClear.alphaCutoff = 0.5f;
    cutOpaque.baseColorMap = &opaque;
    cutClear.baseColorMap = &clear;

    renderer->begin(camera, sun, environment);
    renderer->submit(lone, Mat4::translation({-4.0f, 0.0f, 0.0f}), Material{}, false, 1, nullptr);
    renderer->submit(repeated, Mat4::translation({-2.0f, 0.0f, -2.0f}), Material{}, false, 2, nullptr);
    renderer->submit(repeated, Mat4::translation({-2.0f, 0.0f, 2.0f}), Material{}, false, 3, nullptr);
    renderer->submit(skinned, Mat4::translation({2.0f, 0.0f, 0.0f}), Material{}, false, 4, &pose);
    renderer->submit(lone, Mat4::translation({4.0f, 0.0f, -3.0f}), cutOpaque, false, 5, nullptr);
    renderer->submit(lone, Mat4::translation({4.0f, 0.0f, 3.0f}), cutClear, false, 6, nullptr);
    renderer->end(0.0f);

    // The stored depth under a ground point, from the first cascade whose tile holds it (a
    // caster is drawn into every tile it reaches): below 1 where a caster is above the point.
    const int tile = renderer->core().shadows.shadowTileSize;
    auto depthUnder = [&](float x, float z) {
        for (int g = 0; g < renderer->core().shadows.cascadeCount; ++g) {
            const Vec4 c = renderer->core().shadows.cascadeViewProj[g] * Vec4{x, 0.0f, z, 1.0f};
            if (std::fabs(c.x) > 0.9f || std::fabs(c.y) > 0.9f) continue;
            const int tx = (g % 2) * tile + static_cast<int>((c.x * 0.5f + 0.5f) * static_cast<float>(tile));
            const int ty = (g / 2) * tile + static_cast<int>((c.y * 0.5f + 0.5f) * static_cast<float>(tile));
            float depth = -1.0f;
            glBindFramebuffer(GL_FRAMEBUFFER, renderer->core().shadows.shadowFbo);
            glReadPixels(tx, ty, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return depth;
        }
        ADD_FAILURE() << "no cascade holds " << x << ", " << z;
        return -1.0f;
    };
    struct Case { const char* what; float x, z; bool shadowed; };
    const Case cases[] = {
        {"lone caster", -4.0f, 0.0f, true},          {"instanced run, first", -2.0f, -2.0f, true},
        {"instanced run, second", -2.0f, 2.0f, true}, {"skinned, posed", 2.0f, -3.0f, true},
        {"skinned, bind pose", 2.0f, 0.0f, false},    {"cut-out, opaque map", 4.0f, -3.0f, true},
        {"cut-out, clear map", 4.0f, 3.0f, false},    {"open ground", 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        const float depth = depthUnder(c.x, c.z);
        if (c.shadowed)
            EXPECT_LT(depth, 0.999f) << c.what;
        else
            EXPECT_EQ(depth, 1.0f) << c.what;
    }

    Shader& plain = renderer->core().depthVariant(false, false, false);
    ASSERT_NE(&plain, &renderer->core().depthProgram) << "the uniform-driven build";
    for (const char* name : {"uJointMatrices", "uJointRow", "uBaseMap", "uAlphaCutoff"})
        EXPECT_EQ(glGetUniformLocation(plain.program, name), -1) << name;
    EXPECT_NE(glGetUniformLocation(renderer->core().depthVariant(false, true, false).program, "uJointMatrices"), -1);
}

// The atlas holds as many tiles as the frame's cascades use (a thumbnail's one cascade a
// quarter of four's memory), and the lighting finds the same texels in every layout: the
// same frame lit from its tiles copied into a 2 x 2 atlas is the same, value for value.
TEST_F(ShadowGl, TheAtlasHoldsTheFramesCascadesAndLightsAlikeInEveryLayout) {
    const int tile = renderer->core().shadows.shadowTileSize;
    auto layout = [&] { return std::array<int, 2>{renderer->core().shadows.atlasColumns, renderer->core().shadows.atlasRows}; };
    EXPECT_EQ(layout(), (std::array<int, 2>{0, 0})) << "before the first frame";
    Mesh* caster = box();  // on the floor: a shadow in view
    auto lit = [&] {
        renderer->core().renderLighting();
        return readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, renderer->width, renderer->height);
    };
    struct Case { int cascades; int columns, rows; };
    const Case cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cascades);
        sun.cascades = c.cascades;
        renderer->begin(camera, sun, environment);
        renderer->submit(floor, Mat4::identity(), Material{}, false, 1, nullptr);
        renderer->submit(caster, Mat4::translation({0.0f, 1.0f, 0.0f}), Material{}, false, 2, nullptr);
        renderer->end(0.0f);
        ASSERT_EQ(renderer->core().shadows.cascadeCount, c.cascades);
        EXPECT_EQ(layout(), (std::array<int, 2>{c.columns, c.rows}));
        if (c.columns == 2 && c.rows == 2) continue;

        const std::vector<float> own = lit();
        // The same tiles in a 2 x 2 atlas.
        const GLuint oldAtlas = renderer->core().shadows.shadowMap, oldFbo = renderer->core().shadows.shadowFbo;
        renderer->core().shadows.shadowMap = renderer->core().shadows.shadowFbo = 0;
        renderer->core().makeShadowAtlas(2, 2);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, oldFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, renderer->core().shadows.shadowFbo);
        glBlitFramebuffer(0, 0, c.columns * tile, c.rows * tile, 0, 0, c.columns * tile, c.rows * tile,
                          GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &oldFbo);
        glDeleteTextures(1, &oldAtlas);
        EXPECT_EQ(lit(), own);
        // The shadow is in the picture: an empty atlas lights it differently.
        glBindFramebuffer(GL_FRAMEBUFFER, renderer->core().shadows.shadowFbo);
        glClear(GL_DEPTH_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_NE(lit(), own);
    }
}

TEST_F(ShadowGl, ATileSizeBelowTheRangeIsRaised) {
    struct Case { int setting; int tile; };
    const Case cases[] = {{100, 256}, {300, 300}, {0, 256}};
    for (const Case& c : cases) {
        RendererSettings s = renderer->settings;
        s.shadowMapSize = c.setting;
        renderer->applySettings(s);
        EXPECT_EQ(renderer->core().shadows.shadowTileSize, c.tile) << c.setting;
    }
}

// --- Local shadows (GL) ------------------------------------------------------------------------

Light shadowedLight(Vec3 position, float intensity, float angle = 0.0f) {
    Light l;
    l.position = position;
    l.color = {1.0f, 1.0f, 1.0f};
    l.intensity = intensity;
    l.range = 5.0f;
    l.spotAngle = angle;
    l.direction = {0.0f, -1.0f, 0.0f};
    l.castShadows = true;
    return l;
}

TEST_F(ShadowGl, LocalTilesGoToTheStrongestLightsAndStayPut) {
    std::vector<Light> lights;
    for (int i = 0; i < 11; ++i)  // 66 tiles asked for; light 0 is the weakest
        lights.push_back(shadowedLight({-5.0f + static_cast<float>(i), 1.0f, 0.0f}, 10.0f + static_cast<float>(i)));
    frame(lights);
    EXPECT_EQ(renderer->stats.localShadowCount, 10);
    EXPECT_EQ(renderer->stats.localShadowFaces, 60);
    ASSERT_EQ(renderer->core().localShadows.localShadowList.size(), 11u);
    EXPECT_EQ(renderer->core().localShadows.localShadowList[0], (Vec4{-1.0f, 0.0f, 0.0f, 0.0f}));
    std::vector<float> firsts;
    for (int i = 1; i < 11; ++i) {
        const Vec4 e = renderer->core().localShadows.localShadowList[static_cast<size_t>(i)];
        EXPECT_EQ(e.y, 6.0f);
        EXPECT_EQ(std::fmod(e.x, 6.0f), 0.0f);
        EXPECT_NEAR(e.z, 2.0f * (1.0f + 4.0f / 64.0f) / 64.0f, 1e-7f);
        firsts.push_back(e.x);
    }
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(std::unique(firsts.begin(), firsts.end()), firsts.end());  // no tile shared

    // A static second frame keeps every tile and renders none.
    std::vector<Vec4> before = renderer->core().localShadows.localShadowList;
    frame(lights);
    EXPECT_EQ(renderer->stats.localShadowFaces, 0);
    EXPECT_EQ(renderer->core().localShadows.localShadowList, before);

    // Moves below a thousandth keep the key; the strongest light moving re-renders only its six.
    for (Light& l : lights) l.position.y += 0.0004f;
    frame(lights);
    EXPECT_EQ(renderer->stats.localShadowFaces, 0);
    lights[10].position.y += 0.5f;
    frame(lights);
    EXPECT_EQ(renderer->stats.localShadowFaces, 6);
    EXPECT_EQ(renderer->core().localShadows.localShadowList[10], before[10]);
}

TEST_F(ShadowGl, AMeshReuploadedInPlaceRendersItsTilesAgain) {
    // The floor is the caster; its address stays while its contents change.
    const std::vector<Light> lights = {shadowedLight({0.0f, 1.0f, 0.0f}, 20.0f, 60.0f)};
    frame(lights);
    EXPECT_EQ(renderer->stats.localShadowFaces, 1);
    frame(lights);
    EXPECT_EQ(renderer->stats.localShadowFaces, 0);
    floor->upload(makePlane(60.0f, 60.0f, 2, 2, {1.0f, 1.0f, 1.0f}), true);
    frame(lights);
    EXPECT_EQ(renderer->stats.localShadowFaces, 1);
}

TEST_F(ShadowGl, LocalCandidatesEndAtTheFirstThatDoesNotFit) {
    std::vector<Light> lights;
    for (int i = 0; i < 10; ++i)
        lights.push_back(shadowedLight({-5.0f + static_cast<float>(i), 1.0f, 0.0f}, 100.0f));
    lights.push_back(shadowedLight({0.0f, 1.0f, 2.0f}, 50.0f));          // point: 6 > 4 left
    lights.push_back(shadowedLight({0.0f, 1.0f, 3.0f}, 20.0f, 60.0f));   // a spot would fit
    lights.push_back(shadowedLight({0.0f, 1.0f, 4.0f}, 0.0f, 60.0f));    // no intensity
    Light outside = shadowedLight({0.0f, 1.0f, 200.0f}, 100.0f);         // behind the camera
    lights.push_back(outside);
    frame(lights);
    EXPECT_EQ(renderer->stats.localShadowCount, 10);
    for (size_t i = 10; i < lights.size(); ++i) EXPECT_EQ(renderer->core().localShadows.localShadowList[i].x, -1.0f) << i;

    // Spots up to 150 degrees take one tile; wider ones are shadowed as point lights.
    std::vector<Light> spots = {shadowedLight({1.0f, 2.0f, 0.0f}, 50.0f, 60.0f),
                                shadowedLight({-1.0f, 2.0f, 0.0f}, 40.0f, 170.0f)};
    frame(spots);
    EXPECT_EQ(renderer->core().localShadows.localShadowList[0].y, 1.0f);
    EXPECT_NEAR(renderer->core().localShadows.localShadowList[0].z, 2.0f * std::tan(0.5f * 66.0f * 0.017453292f) / 64.0f, 1e-6f);
    EXPECT_EQ(renderer->core().localShadows.localShadowList[1].y, 6.0f);
    EXPECT_EQ(renderer->stats.localShadowFaces, 7);

    RendererSettings low = RendererSettings::forQuality(Quality::Low);
    ASSERT_EQ(low.localShadowSize, 0);
    renderer->applySettings(low);
    frame(spots);
    EXPECT_EQ(renderer->stats.localShadowCount, 0);
    EXPECT_EQ(renderer->core().localShadows.localShadowList[0].x, -1.0f);
    EXPECT_EQ(renderer->core().localShadows.localShadowList[1].x, -1.0f);
}

TEST_F(ShadowGl, ALampDoesNotShadowItsOwnLight) {
    Mesh* bulb = addMesh(makeSphere(0.3f, 8, 4, {1.0f, 1.0f, 1.0f}));
    const Light light = shadowedLight({0.0f, 2.0f, 0.0f}, 50.0f);
    auto casters = [&](const Material& m) {
        renderer->begin(camera, sun, environment);
        renderer->submit(bulb, Mat4::translation(light.position), m, false, 5, nullptr);
        renderer->addLight(light);
        renderer->core().renderLocalShadows();
        return renderer->stats.shadowDrawCalls;
    };
    frame();  // the view matrices of this camera stay for the direct calls
    Material lamp;
    lamp.emissive = {5.0f, 4.0f, 3.0f};
    EXPECT_EQ(casters(lamp), 0);
    EXPECT_EQ(casters(Material{}), 6);  // the same mesh without emission: one per face
}

}  // namespace
}  // namespace velko
