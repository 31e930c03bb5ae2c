// The GI volume's reach: the sun shadows outside its box look as they do without it, its
// light still shows inside; boxes of any size (huge, infinite, NaN) keep the grid within its
// limits and render; the relight picks its lights by the grid's box.
#include "tests/render/render_fixture.h"

#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velko {
namespace {

// --- Grid bounds (no GL) ----------------------------------------------------------------------

TEST(GIGridBounds, HugeInfiniteAndNaNBoxesKeepEveryCountAndAtlasWithinItsLimits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec3 extents;
        float spacing;
    };
    const Case cases[] = {
        {{5e4f, 5e4f, 5e4f}, 4.0f},     // boxes 1e5, 1e6 and 1e7 m across
        {{5e5f, 5e5f, 5e5f}, 4.0f},
        {{5e6f, 5e6f, 5e6f}, 4.0f},
        {{5e6f, 0.5f, 0.5f}, 0.25f},    // long and thin
        {{inf, inf, inf}, 4.0f},
        {{inf, 2.0f, -inf}, 1.0f},
        {{nan, nan, nan}, 4.0f},
        {{5.0f, nan, 5.0f}, nan},
        {{5.0f, 2.0f, 5.0f}, inf},
        {{std::numeric_limits<float>::max(), 1.0f, 1.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extents.x << " " << c.extents.y << " " << c.extents.z << " / "
                                        << c.spacing);
        GIVolume v;
        v.extents = c.extents;
        v.spacing = c.spacing;
        const GIGrid g = giGridFor(v);
        for (int axis = 0; axis < 3; ++axis) EXPECT_GE(g.counts[axis], 2);
        EXPECT_EQ(g.total, g.counts[0] * g.counts[1] * g.counts[2]);
        EXPECT_LE(g.total, 4096);
        // Atlases of at most 85 x 48 by 49 x 8 texels, SH textures of 4 L by M N.
        EXPECT_LE(std::min(g.total, 85) * 48, 4080);
        EXPECT_LE((g.total + 84) / 85 * 8, 392);
        EXPECT_LE(4 * g.counts[0], 4096);
        EXPECT_LE(g.counts[1] * g.counts[2], 2048);
        EXPECT_TRUE(std::isfinite(g.cell.x) && std::isfinite(g.cell.y) && std::isfinite(g.cell.z));
        EXPECT_GT(std::min({g.cell.x, g.cell.y, g.cell.z}), 0.0f);
    }
    // A NaN extent takes the smallest box on that axis.
    GIVolume v;
    v.extents = {5.0f, nan, 5.0f};
    v.spacing = 1.0f;
    const GIGrid g = giGridFor(v);
    EXPECT_EQ(g.counts[1], 2);
    EXPECT_FLOAT_EQ(g.cell.y, 0.5f);
    EXPECT_EQ(g.counts[0], 10);
}

Light giTestLight(Vec3 position, float range, float intensity) {
    Light l;
    l.position = position;
    l.range = range;
    l.intensity = intensity;
    return l;
}

TEST(GIRelightLights, TheGridsBoxDecidesWhichLightsReachTheVolume) {
    GIVolume v;
    v.center = {10.0f, 0.0f, 0.0f};
    v.extents = {0.0f, 0.0f, 0.0f};  // raised to half sizes of 0.5 m by the grid
    const GIGrid grid = giGridFor(v);
    const std::vector<Light> lights = {
        giTestLight({10.8f, 0.0f, 0.0f}, 0.5f, 1.0f),   // 0.3 m from the grid's box: reaches it
        giTestLight({12.0f, 0.0f, 0.0f}, 1.0f, 5.0f),   // 1.5 m away: does not
        giTestLight({10.0f, 0.0f, 0.0f}, 2.0f, 3.0f),   // inside
        giTestLight({10.0f, 0.0f, 0.0f}, 2.0f, 0.0f),   // dark
    };
    std::vector<std::pair<float, size_t>> chosen;
    selectGILights(lights, grid, chosen);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].second, 2u);  // intensity x range 6 before 0.5
    EXPECT_EQ(chosen[1].second, 0u);
}

// --- GI beside the sun shadows on the GPU ------------------------------------------------------

class GIReachGl : public RendererGl {
protected:
    static constexpr int kW = 160, kH = 90;
    Mesh* floorMesh = nullptr;
    Mesh* cube = nullptr;
    void SetUp() override {
        RendererGl::SetUp();
        makeRenderer(kW, kH);
        RendererSettings s = RendererSettings::forQuality(2);
        s.taa = false;
        s.ao = false;
        s.shadowMapSize = 512;
        renderer->applySettings(s);
        environment.fogDensity = 0.0f;
        environment.clouds = -2.0f;  // procedural sky: sky light in sun shadow is dimmed
        camera.position = {2.0f, 10.0f, 15.0f};
        camera.target = {2.0f, 0.0f, 0.0f};
        floorMesh = addMesh(makePlane(40.0f, 40.0f, 1, 1, {1.0f, 1.0f, 1.0f}));
        cube = box();
    }
    // A white floor, a 2 m block at the origin casting its shadow towards -x -z, and a red
    // wall at x = 10.5 inside the volume's box (x 5..11).
    std::vector<float> render(bool volume, int frames) {
        Material white, red;
        white.baseColor = {0.8f, 0.8f, 0.8f};
        red.baseColor = {1.0f, 0.05f, 0.05f};
        for (int f = 0; f < frames; ++f) {
            renderer->begin(camera, sun, environment);
            renderer->submit(floorMesh, Mat4::identity(), white, false, 1, nullptr);
            renderer->submit(cube, Mat4::compose({0.0f, 1.0f, 0.0f}, Quat{}, {2.0f, 2.0f, 2.0f}), white, false, 2,
                             nullptr);
            renderer->submit(cube, Mat4::compose({10.5f, 2.0f, 0.0f}, Quat{}, {0.4f, 4.0f, 6.0f}), red, false, 3,
                             nullptr);
            if (volume) {
                GIVolume v;
                v.center = {8.0f, 2.0f, 0.0f};
                v.extents = {3.0f, 2.0f, 3.0f};
                v.spacing = 1.5f;
                renderer->setGIVolume(v);
            }
            renderer->end(0.0f);
        }
        return readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, kW, kH);
    }
    std::array<float, 4> at(const std::vector<float>& img, Vec3 world) {
        const Vec4 c = renderer->viewProjFlat * toVec4(world, 1.0f);
        const int x = static_cast<int>((c.x / c.w * 0.5f + 0.5f) * kW);
        const int y = kH - 1 - static_cast<int>((c.y / c.w * 0.5f + 0.5f) * kH);
        return texel(img, kW, x, y);
    }
};

TEST_F(GIReachGl, ShadowsOutsideTheVolumeLookTheSameWithAndWithoutItAndItsLightShowsInside) {
    const Vec3 shadowed{-1.6f, 0.0f, -0.3f}, sunlit{-3.0f, 0.0f, 4.0f}, nearWall{9.5f, 0.0f, 1.0f};
    const std::vector<float> on = render(true, 4);
    ASSERT_TRUE(renderer->core().giEnabled());
    const std::vector<float> off = render(false, 1);
    ASSERT_FALSE(renderer->core().giEnabled());

    const auto shadowOn = at(on, shadowed), shadowOff = at(off, shadowed);
    const auto sunOn = at(on, sunlit), sunOff = at(off, sunlit);
    ASSERT_LT(shadowOff[1], 0.5f * sunOff[1]);  // the patch is in the block's shadow
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(shadowOn[c], shadowOff[c], 0.01f * shadowOff[c] + 1e-4f) << c;
        EXPECT_NEAR(sunOn[c], sunOff[c], 0.01f * sunOff[c] + 1e-4f) << c;
    }
    // Inside the box the red wall's bounce reddens the floor.
    const auto wallOn = at(on, nearWall), wallOff = at(off, nearWall);
    EXPECT_GT(wallOn[0] / wallOn[1], 1.05f * wallOff[0] / wallOff[1]);
}

TEST_F(GIReachGl, AVolumeMillionsOfMetresAcrossOrOfNaNSizeRendersItsFirstFrames) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3 sizes[] = {{5e6f, 5e6f, 5e6f}, {nan, nan, nan}, {std::numeric_limits<float>::infinity(), 1.0f, 1.0f}};
    for (const Vec3& extents : sizes) {
        SCOPED_TRACE(testing::Message() << extents.x);
        renderer->begin(camera, sun, environment);
        renderer->submit(floorMesh, Mat4::identity(), Material{}, false, 1, nullptr);
        GIVolume v;
        v.extents = extents;
        renderer->setGIVolume(v);
        renderer->end(0.0f);
        EXPECT_LE(renderer->core().gi.grid.total, 4096);
        EXPECT_LE(renderer->core().gi.atlasWidth, 4080);
        EXPECT_LE(renderer->core().gi.atlasHeight, 392);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
}  // namespace velko
