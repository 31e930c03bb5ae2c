#include "tests/render/render_fixture.h"

#include "engine/render/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace velko {
namespace {

// --- Froxel layout (no GL) ---------------------------------------------------------------------

TEST(FroxelLayout, ClampsSlicesAndTileAndRoundsTheGridUp) {
    struct Case {
        int slices, tile, w, h;
        FroxelLayout want;
    };
    const Case cases[] = {
        {64, 16, 1920, 1080, {16, 120, 68, 64}},
        {0, 16, 1920, 1080, {0, 0, 0, 0}},       // no volume
        {-3, 16, 1920, 1080, {0, 0, 0, 0}},
        {4, 16, 64, 64, {16, 4, 4, 8}},          // at least 8 slices
        {1000, 16, 64, 64, {16, 4, 4, 256}},     // at most 256
        {64, 1, 10, 9, {4, 3, 3, 64}},           // tiles of at least 4 pixels
        {64, -5, 8, 8, {4, 2, 2, 64}},
        {64, 16, 100, 33, {16, 7, 3, 64}},       // a partial tile is one froxel more
        {64, 16, 0, 720, {0, 0, 0, 0}},          // no render, no volume
        {64, 16, 1280, -1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slices) + " slices, tile " + std::to_string(c.tile) + ", " +
                     std::to_string(c.w) + "x" + std::to_string(c.h));
        RendererSettings s;
        s.fogSlices = c.slices;
        s.fogTile = c.tile;
        const FroxelLayout l = froxelLayout(s, c.w, c.h);
        EXPECT_EQ(l.slices, c.want.slices);
        if (c.want.slices == 0) continue;
        EXPECT_EQ(l.tile, c.want.tile);
        EXPECT_EQ(l.across, c.want.across);
        EXPECT_EQ(l.up, c.want.up);
    }
    EXPECT_EQ(froxelLayout(RendererSettings::forQuality(Quality::Low), 1280, 720).slices, 0);
}

TEST(FroxelLayout, VolumeDepthIsAtLeastOneMetre) {
    EXPECT_EQ(fogVolumeDepth(120.0f), 120.0f);
    EXPECT_EQ(fogVolumeDepth(1.0f), 1.0f);
    EXPECT_EQ(fogVolumeDepth(0.5f), 1.0f);
    EXPECT_EQ(fogVolumeDepth(-4.0f), 1.0f);
    EXPECT_EQ(fogVolumeDepth(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(fogVolumeDepth(-std::numeric_limits<float>::infinity()), 1.0f);
}

// --- The pass on the GPU -----------------------------------------------------------------------

// Read-back queries the engine itself never makes, so its GL table leaves them out.
template <typename Fn>
Fn testGlProc(const char* name) {
    return reinterpret_cast<Fn>(getGlProc(name));
}

class FogGl : public RendererGl {
protected:
    // A w x h renderer without TAA, bloom or auto exposure, fog slices and tile as given,
    // looking along -Z from the origin; uniform fog (no height falloff) from straight above.
    void makeFogRenderer(int w, int h, int slices, int tile) {
        makeRenderer(w, h);
        RendererSettings s = renderer->settings;
        s.taa = false;
        s.ao = false;
        s.fogSlices = slices;
        s.fogTile = tile;
        renderer->applySettings(s);
        renderer->bloomStrength = 0.0f;
        camera.position = {0.0f, 1.0f, 0.0f};
        camera.target = {0.0f, 1.0f, -1.0f};
        sun.direction = {0.0f, -1.0f, 0.0f};
        environment.volumetricFog = true;
        environment.fogDensity = 0.05f;
        environment.fogFalloff = 0.0f;
        environment.fogVolumeDistance = 20.0f;
    }
    void frame(const std::vector<Mat4>& boxes = {}) {
        renderer->begin(camera, sun, environment);
        for (size_t i = 0; i < boxes.size(); ++i)
            renderer->submit(mBox, boxes[i], Material{}, false, 100 + i, nullptr);
        renderer->end(0.0f);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // True when the last frame opened the fog pass's timer scope.
    bool ranFog() const {
        const GpuTimer& t = renderer->timer;
        const std::vector<GpuTimer::Query>& slot = t.slots[(t.frame + GpuTimer::kSlots - 1) % GpuTimer::kSlots];
        for (int i = 0; i < t.used; ++i)
            if (t.passes[static_cast<size_t>(slot[static_cast<size_t>(i)].pass)].name == "Volumetric Fog") return true;
        return false;
    }
    // A 3D texture as RGBA floats: x fastest, then y (bottom row first), then slice.
    static std::vector<float> readVolume(GLuint texture, const FroxelLayout& l) {
        std::vector<float> v(static_cast<size_t>(l.across) * static_cast<size_t>(l.up) *
                             static_cast<size_t>(l.slices) * 4);
        glBindTexture(GL_TEXTURE_3D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        static const auto getTexImage = testGlProc<PFNGLGETTEXIMAGEPROC>("glGetTexImage");
        getTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_FLOAT, v.data());
        glBindTexture(GL_TEXTURE_3D, 0);
        return v;
    }
    static std::array<float, 4> froxel(const std::vector<float>& v, const FroxelLayout& l, int x, int y, int z) {
        const size_t i = ((static_cast<size_t>(z) * static_cast<size_t>(l.up) + static_cast<size_t>(y)) *
                              static_cast<size_t>(l.across) +
                          static_cast<size_t>(x)) * 4;
        return {v[i], v[i + 1], v[i + 2], v[i + 3]};
    }
    float uniform(const Shader& program, const char* name) const {
        float value = -1.0f;
        static const auto getUniform = testGlProc<PFNGLGETUNIFORMFVPROC>("glGetUniformfv");
        getUniform(program.program, glGetUniformLocation(program.program, name), &value);
        return value;
    }
    void SetUp() override {
        RendererGl::SetUp();
        mBox = box();
    }
    Mesh* mBox = nullptr;
};

TEST_F(FogGl, VolumeFollowsSettingsAndSizeAndIsFreedWithTheTargets) {
    makeFogRenderer(40, 24, 10, 8);
    const RendererCore::FogState& f = renderer->core().fog;
    // Start-up makes no volume: the first frame that runs the fog does.
    EXPECT_EQ(f.layout.slices, 0);
    EXPECT_EQ(f.integrated, 0u);
    frame();
    EXPECT_TRUE(ranFog());
    EXPECT_EQ(f.layout.slices, 10);
    EXPECT_EQ(f.layout.across, 5);
    EXPECT_EQ(f.layout.up, 3);
    const auto levelParameter = testGlProc<PFNGLGETTEXLEVELPARAMETERIVPROC>("glGetTexLevelParameteriv");
    GLint w = 0, h = 0, d = 0;
    glBindTexture(GL_TEXTURE_3D, f.integrated);
    levelParameter(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &w);
    levelParameter(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &h);
    levelParameter(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &d);
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(d, 10);

    frame();
    EXPECT_TRUE(f.historyValid);
    ASSERT_TRUE(renderer->resize(50, 24));  // 50 / 8 -> 7 columns, history gone
    EXPECT_FALSE(f.historyValid);
    frame();
    EXPECT_EQ(f.layout.across, 7);

    RendererSettings s = renderer->settings;
    s.fogSlices = 0;
    renderer->applySettings(s);
    EXPECT_EQ(f.layout.slices, 0);
    EXPECT_EQ(f.integrated, 0u);
    EXPECT_EQ(f.injected[0], 0u);
    EXPECT_EQ(f.carry[1], 0u);
    EXPECT_EQ(f.fbo, 0u);
    EXPECT_FALSE(renderer->core().volumetricFogEnabled());
    frame();
    EXPECT_FALSE(ranFog());

    s.fogSlices = 8;
    renderer->applySettings(s);
    frame();
    EXPECT_EQ(f.layout.slices, 8);
    renderer->core().destroyTargets();
    EXPECT_EQ(f.layout.slices, 0);
    EXPECT_EQ(f.integrated, 0u);
}

TEST_F(FogGl, FogStartIsTheVolumeDepthOnlyWhileThePassRuns) {
    makeFogRenderer(32, 18, 8, 8);
    ParticleBatch smoke;
    smoke.lit = true;
    ParticleInstance puff{};
    puff.centerSize = Vec4{0.0f, 1.0f, -3.0f, 0.5f};
    puff.color = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    struct Case {
        const char* name;
        int slices;
        bool volumetric;
        float density, distance;
        float fogStart;
    };
    const Case cases[] = {
        {"on", 8, true, 0.05f, 20.0f, 20.0f},
        {"distance below 1 m", 8, true, 0.05f, 0.25f, 1.0f},
        {"off", 8, false, 0.05f, 20.0f, 0.0f},
        {"density 0", 8, true, 0.0f, 20.0f, 0.0f},
        {"no slices", 0, true, 0.05f, 20.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RendererSettings s = renderer->settings;
        s.fogSlices = c.slices;
        renderer->applySettings(s);
        environment.volumetricFog = c.volumetric;
        environment.fogDensity = c.density;
        environment.fogVolumeDistance = c.distance;
        renderer->begin(camera, sun, environment);
        renderer->submit(mBox, Mat4::compose({0.0f, 0.0f, -6.0f}, Quat{}, {2, 2, 2}), Material{}, false, 1, nullptr);
        renderer->submitParticles(smoke, &puff, 1);
        renderer->end(0.0f);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(ranFog(), c.fogStart > 0.0f);
        EXPECT_EQ(renderer->core().fog.historyValid, c.fogStart > 0.0f);
        EXPECT_EQ(uniform(renderer->core().lightingProgram, "uFogStart"), c.fogStart);
        EXPECT_EQ(uniform(renderer->core().reflectionsProgram, "uFogStart"), c.fogStart);
        EXPECT_EQ(uniform(renderer->core().particleProgram, "uFogStart"), c.fogStart);
    }
}

TEST_F(FogGl, WithoutTheVolumeTheImageIsTheAnalyticFogsAlone) {
    // Low quality has no volume: asking for volumetric fog must change nothing.
    makeFogRenderer(32, 18, 0, 16);
    const std::vector<Mat4> scene = {Mat4::compose({0.0f, 0.0f, -6.0f}, Quat{}, {2, 2, 2})};
    environment.volumetricFog = false;
    frame(scene);
    const std::vector<uint8_t> off = renderer->readPixels();
    environment.volumetricFog = true;
    frame(scene);
    EXPECT_EQ(renderer->readPixels(), off);
    // With a volume the same request does change it.
    RendererSettings s = renderer->settings;
    s.fogSlices = 16;
    renderer->applySettings(s);
    frame(scene);
    EXPECT_NE(renderer->readPixels(), off);
}

// Uniform fog under an unshadowed sun: every slice's transmittance along the centre ray is
// exp(-sigma x depth of its far side), whatever the slice count (three slices per draw with
// the remainder in the last draw), and the draw count is integration draws + slices + 1.
TEST_F(FogGl, IntegrationMatchesTheExactTransmittanceForAnySliceCount) {
    for (int slices : {8, 9, 10}) {
        SCOPED_TRACE(std::to_string(slices) + " slices");
        makeFogRenderer(33, 33, slices, 11);  // 3 x 3 froxels: the middle one is on the axis
        environment.volumetricFog = false;
        frame();
        const uint32_t withoutFog = renderer->stats.drawCalls;
        environment.volumetricFog = true;
        frame();
        EXPECT_EQ(renderer->stats.drawCalls - withoutFog, static_cast<uint32_t>((slices + 2) / 3 + slices + 1));

        const FroxelLayout& l = renderer->core().fog.layout;
        const std::vector<float> v = readVolume(renderer->core().fog.integrated, l);
        const float sigma = environment.fogDensity, distance = environment.fogVolumeDistance;
        float lastLight = 0.0f;
        for (int z = 0; z < slices; ++z) {
            SCOPED_TRACE("slice " + std::to_string(z));
            const float w = static_cast<float>(z + 1) / static_cast<float>(slices);
            const std::array<float, 4> f = froxel(v, l, 1, 1, z);
            EXPECT_NEAR(f[3], std::exp(-sigma * distance * w * w), 2e-3f);
            EXPECT_GT(f[0], lastLight);  // light only gathers with depth
            lastLight = f[0];
        }
    }
}

TEST_F(FogGl, SkyTakesTheWholeVolumeAndGeometryOnlyTheFogInFrontOfIt) {
    makeFogRenderer(48, 32, 16, 8);
    // A wall 3 m ahead covers the left half; the right half is sky.
    const std::vector<Mat4> scene = {Mat4::compose({-5.0f, 1.0f, -3.5f}, Quat{}, {10.0f, 10.0f, 1.0f})};
    environment.fogDensity = 0.0f;  // the clear air: no fog of either kind
    frame(scene);
    const std::vector<float> clear = readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, 48, 32);
    environment.fogDensity = 0.05f;
    frame(scene);
    const std::vector<float> foggy = readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, 48, 32);
    const FroxelLayout& l = renderer->core().fog.layout;
    const std::vector<float> v = readVolume(renderer->core().fog.integrated, l);

    // Sky pixel (right, at the horizon): the last slice's total over the sky.
    const std::array<float, 4> whole = froxel(v, l, 4, 2, l.slices - 1);
    const std::array<float, 4> sky = texel(foggy, 48, 36, 15), skyClear = texel(clear, 48, 36, 15);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sky[c], skyClear[c] * whole[3] + whole[c], 0.03f * skyClear[c] + 0.01f);
    // Wall pixel: 3 m of a 20 m volume (3.4 m along this ray off the axis) keeps far more of
    // the surface than the sky keeps.
    const std::array<float, 4> wall = texel(foggy, 48, 10, 15), wallClear = texel(clear, 48, 10, 15);
    const float wallShare = std::exp(-environment.fogDensity * 3.4f);
    EXPECT_LT(whole[3], 0.5f);
    EXPECT_GT(wall[1], wallClear[1] * wallShare * 0.97f);
    EXPECT_LT(wall[1] - wallClear[1] * wallShare, 0.5f * whole[1]);  // only the light in front of it
    EXPECT_NE(wall, wallClear);
}

TEST_F(FogGl, SunlitAirIsBrighterThanAirInShadow) {
    makeFogRenderer(48, 32, 32, 8);
    environment.ambient = 0.0f;  // the sun alone lights the air
    environment.fogAnisotropy = 0.0f;
    // A roof over the left of the view, high above the camera, shades the air under it.
    const std::vector<Mat4> roof = {Mat4::compose({-20.5f, 8.0f, -15.0f}, Quat{}, {40.0f, 0.5f, 40.0f})};
    frame(roof);
    frame(roof);
    const FroxelLayout& l = renderer->core().fog.layout;
    const std::vector<float> v = readVolume(renderer->core().fog.integrated, l);
    // Lower rows (looking down, below the roof's height): left in shadow, right in the sun.
    const std::array<float, 4> shade = froxel(v, l, 1, 0, l.slices - 1);
    const std::array<float, 4> lit = froxel(v, l, l.across - 2, 0, l.slices - 1);
    EXPECT_GT(lit[0], 1.5f * shade[0]);
    EXPECT_NEAR(lit[3], shade[3], 0.02f);  // the same air, only lit differently
}

TEST_F(FogGl, HistoryBlendsOnlyWhileTheVolumeStaysTheSame) {
    // Uniform, unshadowed fog is the same at any jittered depth: a froxel's extinction shows
    // how much of last frame's volume it kept (0.9 when the history is used).
    struct Case {
        const char* name;
        float distance1, distance2;
        bool skipFrame;   // a frame without the pass in between
        bool remake;      // the volume re-created in between
        bool blends;
    };
    const Case cases[] = {
        {"still", 20.0f, 20.0f, false, false, true},
        {"below 1 m both count as 1 m", 0.25f, 0.75f, false, false, true},
        {"within a millimetre", 20.0f, 20.0005f, false, false, true},
        {"distance changed", 20.0f, 20.002f, false, false, false},
        {"a frame without fog", 20.0f, 20.0f, true, false, false},
        {"volume re-created", 20.0f, 20.0f, false, true, false},
    };
    makeFogRenderer(32, 32, 8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.volumetricFog = false;  // start from no history
        frame();
        environment.volumetricFog = true;
        environment.fogVolumeDistance = c.distance1;
        environment.fogDensity = 0.02f;
        frame();
        if (c.skipFrame) {
            environment.volumetricFog = false;
            frame();
            environment.volumetricFog = true;
        }
        if (c.remake) {
            ASSERT_TRUE(renderer->resize(renderer->width + 8, renderer->height));
        }
        environment.fogVolumeDistance = c.distance2;
        environment.fogDensity = 0.2f;
        frame();
        const FroxelLayout& l = renderer->core().fog.layout;
        const std::vector<float> v = readVolume(renderer->core().fog.injected[renderer->core().fog.historyIndex], l);
        const float extinction = froxel(v, l, l.across / 2, l.up / 2, l.slices / 2)[3];
        EXPECT_NEAR(extinction, c.blends ? 0.9f * 0.02f + 0.1f * 0.2f : 0.2f, 2e-3f);
    }
}

TEST_F(FogGl, FastMotionDropsTheHistoryThatFallsOutsideTheLastView) {
    makeFogRenderer(32, 32, 8, 8);
    environment.fogDensity = 0.02f;
    frame();
    camera.target = {0.0f, 1.0f, 1.0f};  // turned round: nothing seen now was seen then
    environment.fogDensity = 0.2f;
    frame();
    const FroxelLayout& l = renderer->core().fog.layout;
    const std::vector<float> v = readVolume(renderer->core().fog.injected[renderer->core().fog.historyIndex], l);
    EXPECT_NEAR(froxel(v, l, l.across / 2, l.up / 2, l.slices / 2)[3], 0.2f, 2e-3f);
}

}  // namespace
}  // namespace velko
