#include "tests/render/render_fixture.h"

#include "engine/render/gl_resources.h"
#include "engine/world/components.h"
#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velko {
namespace {

// --- Spot cones (no GL) ----------------------------------------------------------------------

TEST(SpotCone, ClampsTheAngleAndTheBlend) {
    const float half60 = 30.0f * 0.017453292f;
    struct Case { float angle, blend, inner, outer; };
    const Case cases[] = {
        {0.0f, 0.5f, 1.0f, -2.0f},                                    // point light
        {-10.0f, 0.5f, 1.0f, -2.0f},
        {60.0f, 0.5f, std::cos(0.5f * half60), std::cos(half60)},
        {60.0f, 1.0f, 1.0f, std::cos(half60)},                        // softens from the axis
        {60.0f, 3.0f, 1.0f, std::cos(half60)},
        {60.0f, 0.0f, std::cos(half60) + 0.0001f, std::cos(half60)},  // hard edge
        {60.0f, -1.0f, std::cos(half60) + 0.0001f, std::cos(half60)},
        {179.0f, 0.0f, 0.0087265614f + 0.0001f, 0.0087265614f},
        {250.0f, 0.0f, 0.0087265614f + 0.0001f, 0.0087265614f},        // as 179 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " / " << c.blend);
        SpotCone cone = spotCone(c.angle, c.blend);
        EXPECT_NEAR(cone.inner, c.inner, 2e-6f);
        EXPECT_NEAR(cone.outer, c.outer, 2e-6f);
        EXPECT_GE(cone.inner, cone.outer + 0.0001f - 1e-7f);
    }
}

// --- Clustering (GL: the textures are read back) -----------------------------------------------

class ClusterGl : public RendererGl {
protected:
    void SetUp() override {
        RendererGl::SetUp();
        makeRenderer(32, 18);
        camera.position = {0.0f, 0.0f, 0.0f};
        camera.target = {0.0f, 0.0f, -1.0f};
        camera.nearPlane = 0.1f;
        camera.farPlane = 1000.0f;
    }
    void cluster(const std::vector<Light>& lights) {
        renderer->begin(camera, sun, environment);
        for (const Light& l : lights) renderer->addLight(l);
        renderer->end(0.0f);
    }
    // An integer texture's texels as RGBA, bottom row first.
    static std::vector<uint32_t> readUints(GLuint texture, int w, int h) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA_INTEGER, GL_UNSIGNED_INT, out.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return out;
    }
    // (offset, count) of cluster (x, y, z).
    std::pair<uint32_t, uint32_t> clusterAt(const std::vector<uint32_t>& grid, int x, int y, int z) {
        size_t i = (static_cast<size_t>(y) * 384 + static_cast<size_t>(x + 16 * z)) * 4;
        return {grid[i], grid[i + 1]};
    }
    static Light pointLight(Vec3 position, float range) {
        Light l;
        l.position = position;
        l.color = {1.0f, 1.0f, 1.0f};
        l.range = range;
        return l;
    }
};

TEST_F(ClusterGl, EmptyFramesAndLightsOutsideTheViewLeaveEveryClusterEmpty) {
    cluster({});
    EXPECT_EQ(renderer->stats.lightCount, 0);
    EXPECT_EQ(renderer->stats.lightIndexCount, 0);
    EXPECT_EQ(renderer->core().clusters.lightIndexRows, 16);

    Light behind = pointLight({0.0f, 0.0f, 20.0f}, 5.0f);
    Light beyondFar = pointLight({0.0f, 0.0f, -2500.0f}, 10.0f);  // past the clamped 2000
    Light aside = pointLight({500.0f, 0.0f, -10.0f}, 2.0f);       // in depth, off screen
    behind.color = {0.5f, 1.0f, 0.0f};
    behind.intensity = 4.0f;
    camera.farPlane = 5000.0f;
    cluster({behind, beyondFar, aside});
    EXPECT_EQ(renderer->stats.lightCount, 3);
    EXPECT_EQ(renderer->stats.lightIndexCount, 0);
    // Their texels are still written.
    GLuint fbo = createFramebuffer(renderer->core().clusters.lightDataTexture, 0);
    std::vector<float> data = readFloats(fbo, GL_COLOR_ATTACHMENT0, 4096, 2);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    // readFloats returns top row first: row 0 of the texture is the last row here.
    auto light = [&](int i, int t) { return texel(data, 4096, 4 * i + t, 1); };
    EXPECT_EQ(light(0, 0)[2], 20.0f);
    EXPECT_EQ(light(0, 0)[3], 5.0f);
    EXPECT_NEAR(light(0, 1)[0], 4.0f * std::pow(0.5f, 2.2f), 1e-5f);
    EXPECT_EQ(light(0, 1)[3], 1.0f);    // inner of a point light
    EXPECT_EQ(light(0, 2)[3], -2.0f);   // outer of a point light
    EXPECT_EQ(light(0, 3)[0], -1.0f);   // no local shadow
    EXPECT_EQ(light(2, 0)[0], 500.0f);

    // Absurd values bin sanely: a light far off to the side is in no cluster, one of
    // infinite range in every cluster.
    Light farAside = pointLight({1e30f, 0.0f, -10.0f}, 1.0f);
    Light endless = pointLight({0.0f, 0.0f, -10.0f}, INFINITY);
    cluster({farAside, endless});
    EXPECT_EQ(renderer->stats.lightIndexCount, 3456);
}

TEST_F(ClusterGl, LightsCoverTheirClustersInAscendingOrder) {
    // A light around the camera covers all 16 x 9 tiles of slices 0 .. slice(1 m) = 6.
    Light around = pointLight({0.0f, 0.0f, 0.0f}, 1.0f);
    // A small light straight ahead at 10 m: the middle tiles of its slices.
    Light ahead = pointLight({0.0f, 0.0f, -10.0f}, 0.5f);
    cluster({around, ahead, around});
    const double scale = 24.0 / std::log(10000.0), bias = -24.0 * std::log(0.1) / std::log(10000.0);
    auto slice = [&](double d) { return std::clamp(static_cast<int>(std::log(d) * scale + bias), 0, 23); };
    const int aheadSlices = slice(10.5) - slice(9.5) + 1;
    std::vector<uint32_t> grid = readUints(renderer->core().clusters.clusterGridTexture, 384, 9);
    std::vector<uint32_t> list = readUints(renderer->core().clusters.lightIndexTexture, 4096, 1);
    int covered = 0, total = 0;
    for (int y = 0; y < 9; ++y)
        for (int z = 0; z < 24; ++z)
            for (int x = 0; x < 16; ++x) {
                auto [offset, count] = clusterAt(grid, x, y, z);
                EXPECT_EQ(static_cast<int>(offset), total);
                total += static_cast<int>(count);
                const bool near = z <= 6;
                EXPECT_EQ(count >= 2, near) << x << " " << y << " " << z;
                if (count == 0) continue;
                ++covered;
                for (uint32_t k = 1; k < count; ++k)
                    EXPECT_LT(list[4 * (offset + k - 1)], list[4 * (offset + k)]);  // ascending
                if (near) {
                    EXPECT_EQ(list[4 * offset], 0u);
                    EXPECT_EQ(list[4 * (offset + count - 1)], 2u);
                } else {
                    EXPECT_TRUE(x == 7 || x == 8) << x;
                    EXPECT_EQ(y, 4);
                    EXPECT_EQ(list[4 * offset], 1u);
                }
            }
    EXPECT_EQ(renderer->stats.lightIndexCount, total);
    EXPECT_EQ(total, 2 * 144 * 7 + 2 * aheadSlices);
    EXPECT_EQ(covered, 144 * 7 + 2 * aheadSlices);
}

TEST_F(ClusterGl, TheLitPassesEntriesPutShadowedLightsFirstAndCarryTheirLightsTexels) {
    // 70 lights around the camera, each with its own position, range and (every third) cone,
    // every fifth with a shadow: their entries take many rows of the entry texture (1024
    // entries a row).
    std::vector<Light> lights;
    for (int i = 0; i < 70; ++i) {
        const float f = static_cast<float>(i);
        Light l = pointLight({0.01f * f, -0.02f * f, 0.005f * f}, 1.0f + 0.01f * f);
        if (i % 3 == 0) {
            l.spotAngle = 20.0f + f;
            l.direction = normalize(Vec3{0.1f * f, -1.0f, 0.3f});
        }
        l.castShadows = i % 5 == 0;
        lights.push_back(l);
    }
    cluster(lights);
    ASSERT_GT(renderer->stats.localShadowCount, 0);
    const int entries = renderer->core().clusters.lightEntryCount;
    const int rows = renderer->core().clusters.lightEntryRows;
    ASSERT_GT(entries, 3 * 1024);
    EXPECT_EQ(rows, (entries + 1023) / 1024);
    std::vector<uint32_t> grid = readUints(renderer->core().clusters.clusterGridTexture, 384, 9);
    std::vector<uint32_t> cells = readUints(renderer->core().clusters.lightEntryGridTexture, 1536, 9);
    std::vector<uint32_t> list = readUints(renderer->core().clusters.lightIndexTexture, 4096, renderer->core().clusters.lightIndexRows);
    GLuint dataFbo = createFramebuffer(renderer->core().clusters.lightDataTexture, 0);
    std::vector<float> data = readFloats(dataFbo, GL_COLOR_ATTACHMENT0, 4096, 2);
    GLuint entryFbo = createFramebuffer(renderer->core().clusters.lightEntryTexture, 0);
    std::vector<float> entryTexels = readFloats(entryFbo, GL_COLOR_ATTACHMENT0, 4096, rows);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &dataFbo);
    glDeleteFramebuffers(1, &entryFbo);
    // readFloats returns the top row first.
    const int n = static_cast<int>(renderer->core().lights.size());
    auto light = [&](int i, int t) { return texel(data, 4096, 4 * i + t, 1); };
    auto entry = [&](int k, int t) {
        const int i = 4 * k + t;
        return texel(entryTexels, 4096, i % 4096, rows - 1 - i / 4096);
    };
    // Whether light i is in the list of cluster (x, y, z).
    auto listed = [&](int i, int x, int y, int z) {
        if (z < 0 || z > 23) return false;
        const uint32_t* c = grid.data() + 4 * static_cast<size_t>(y * 384 + 16 * z + x);
        for (uint32_t j = c[0]; j < c[0] + c[1]; ++j)
            if (list[4 * static_cast<size_t>(j)] == static_cast<uint32_t>(i)) return true;
        return false;
    };
    int next = 0, wrong = 0, shadowedEntries = 0;
    for (int y = 0; y < 9; ++y)
        for (int z = 0; z < 96; ++z)
            for (int x = 0; x < 16; ++x) {
                const uint32_t* own = cells.data() + 4 * static_cast<size_t>(y * 1536 + 16 * z + x);
                ASSERT_EQ(static_cast<int>(own[0]), next) << x << " " << y << " " << z;
                ASSERT_LE(own[1], own[2]);
                next += static_cast<int>(own[2]);
                shadowedEntries += static_cast<int>(own[1]);
                // Each entry holds one light's texels: a light of the cell's cluster (or, at the
                // cluster's first or last quarter, of the neighbouring one), the shadowed ones
                // first, then the others, each in ascending order.
                int previous = -1;
                for (uint32_t k = 0; k < own[2]; ++k) {
                    const int e = static_cast<int>(own[0] + k);
                    if (k == own[1]) previous = -1;
                    int found = -1;
                    for (int i = 0; i < n && found < 0; ++i)
                        if (entry(e, 0) == light(i, 0) && entry(e, 1) == light(i, 2)) found = i;
                    const bool ok = found > previous && entry(e, 2) == light(found, 1) &&
                                    entry(e, 3) == light(found, 3) && (light(found, 3)[0] >= 0.0f) == (k < own[1]) &&
                                    (listed(found, x, y, z / 4) || (z % 4 == 0 && listed(found, x, y, z / 4 - 1)) ||
                                     (z % 4 == 3 && listed(found, x, y, z / 4 + 1)));
                    if (!ok && wrong++ == 0) ADD_FAILURE() << "cell " << x << " " << y << " " << z << ", entry " << k;
                    previous = found;
                }
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(next, entries);
    EXPECT_GT(shadowedEntries, 0);
}

TEST_F(ClusterGl, TheLitPassesEntriesKeepEveryLightThatReachesAPointOfTheirCell) {
    // Spots aimed every way and point lights at several depths: a cell's entries leave out a
    // light of its cluster only where it reaches no point of the cell (a spot, none inside
    // its outer cone).
    std::vector<Light> lights;
    for (int i = 0; i < 24; ++i) {
        const float f = static_cast<float>(i);
        Light l = pointLight({std::sin(f) * 0.4f * f, std::cos(1.7f * f) * 0.2f * f, -1.0f - 1.5f * f}, 0.5f + 0.25f * f);
        if (i % 2 == 0) {
            l.spotAngle = 15.0f + 7.0f * f;
            l.direction = normalize(Vec3{std::cos(2.3f * f), std::sin(0.9f * f), std::sin(2.3f * f)});
        }
        lights.push_back(l);
    }
    makeRenderer(320, 180);  // tiles of 20 x 20 pixels, as wide as their few pixels' margin allows
    cluster(lights);
    std::vector<uint32_t> grid = readUints(renderer->core().clusters.clusterGridTexture, 384, 9);
    std::vector<uint32_t> cells = readUints(renderer->core().clusters.lightEntryGridTexture, 1536, 9);
    std::vector<uint32_t> list = readUints(renderer->core().clusters.lightIndexTexture, 4096, renderer->core().clusters.lightIndexRows);
    const int rows = renderer->core().clusters.lightEntryRows;
    GLuint entryFbo = createFramebuffer(renderer->core().clusters.lightEntryTexture, 0);
    std::vector<float> entryTexels = readFloats(entryFbo, GL_COLOR_ATTACHMENT0, 4096, rows);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &entryFbo);
    auto hasLight = [&](const uint32_t* own, const Light& l) {
        for (uint32_t k = 0; k < own[2]; ++k) {
            const int i = 4 * static_cast<int>(own[0] + k);
            const auto t = texel(entryTexels, 4096, i % 4096, rows - 1 - i / 4096);
            if (t[0] == l.position.x && t[1] == l.position.y && t[2] == l.position.z && t[3] == l.range) return true;
        }
        return false;
    };
    // Points of each cell on an 11 x 11 x 11 lattice from edge to edge: the tile's view rays
    // between the view depths of its quarter of the slice.
    const Vec2 depth = renderer->core().clusters.clusterDepth;
    const Mat4 inv = inverse(renderer->viewProjFlat);
    const Vec3 eye = renderer->core().camera.position;
    const Vec3 forward = normalize(renderer->core().camera.target - eye);
    int missing = 0, checked = 0, entries = 0, listedEntries = 0;
    for (int y = 0; y < 9; ++y)
        for (int z = 0; z < 96; ++z)
            for (int x = 0; x < 16; ++x) {
                const uint32_t* part = grid.data() + 4 * static_cast<size_t>(y * 384 + 16 * (z / 4) + x);
                const uint32_t* own = cells.data() + 4 * static_cast<size_t>(y * 1536 + 16 * z + x);
                entries += static_cast<int>(own[2]);
                listedEntries += static_cast<int>(part[1]);
                const float d0 = std::exp((static_cast<float>(z) / 4.0f - depth.y) / depth.x);
                const float d1 = std::exp((static_cast<float>(z + 1) / 4.0f - depth.y) / depth.x);
                for (uint32_t j = part[0]; j < part[0] + part[1]; ++j) {
                    const Light& l = renderer->core().lights[list[4 * static_cast<size_t>(j)]];  // the renderer's order
                    const SpotCone cone = spotCone(l.spotAngle, l.spotSoftness);
                    bool reaches = false;
                    for (int s = 0; s < 11 * 11 * 11 && !reaches; ++s) {
                        const float u = static_cast<float>(s % 11) / 10.0f, v = static_cast<float>(s / 11 % 11) / 10.0f,
                                    w = static_cast<float>(s / 121) / 10.0f;
                        const float nx = -1.0f + (static_cast<float>(x) + u) / 8.0f;
                        const float ny = -1.0f + 2.0f * (static_cast<float>(y) + v) / 9.0f;
                        const Vec4 a = inv * Vec4{nx, ny, -1.0f, 1.0f}, b = inv * Vec4{nx, ny, 1.0f, 1.0f};
                        const Vec3 p0 = xyz(a) / a.w, ray = xyz(b) / b.w - p0;
                        const float d = d0 + (d1 - d0) * w;
                        const Vec3 p = p0 + ray * ((d - dot(p0 - eye, forward)) / dot(ray, forward));
                        const Vec3 toPoint = p - l.position;
                        if (dot(toPoint, toPoint) > l.range * l.range) continue;
                        reaches = cone.outer <= -1.5f || dot(normalize(toPoint), normalize(l.direction)) > cone.outer;
                    }
                    if (!reaches) continue;
                    ++checked;
                    if (!hasLight(own, l) && missing++ == 0)
                        ADD_FAILURE() << "cell " << x << " " << y << " " << z << " lacks a light";
                }
            }
    EXPECT_EQ(missing, 0);
    EXPECT_GT(checked, 100);
    EXPECT_LT(entries, listedEntries / 2);  // it leaves many out
}

TEST_F(ClusterGl, TheIndexListGrowsAndNeverShrinks) {
    // 70 lights around the camera: 70 x 1008 entries need 18 rows of 4096.
    std::vector<Light> many(70, pointLight({0.0f, 0.0f, 0.0f}, 1.0f));
    cluster(many);
    EXPECT_EQ(renderer->stats.lightIndexCount, 70 * 1008);
    EXPECT_EQ(renderer->core().clusters.lightIndexRows, 18);
    cluster({pointLight({0.0f, 0.0f, 0.0f}, 1.0f)});
    EXPECT_EQ(renderer->stats.lightIndexCount, 1008);
    EXPECT_EQ(renderer->core().clusters.lightIndexRows, 18);
}

// --- The lit image (GL) --------------------------------------------------------------------------

class LightingGl : public RendererGl {
protected:
    static constexpr int kW = 48, kH = 27;
    void SetUp() override {
        RendererGl::SetUp();
        makeRenderer(kW, kH);
        RendererSettings s = renderer->settings;
        s.taa = false;  // no jitter, no noise rotation: one frame is the answer
        s.shadowMapSize = 512;
        renderer->applySettings(s);
        environment.fogDensity = 0.0f;
        environment.clouds = -2.0f;  // a clear sky
    }
    std::vector<float> render(const std::vector<std::pair<const Mesh*, Mat4>>& items, const Material& m,
                              const std::vector<Light>& lights = {}) {
        renderer->begin(camera, sun, environment);
        uint64_t id = 1;
        for (const auto& [mesh, model] : items) renderer->submit(mesh, model, m, false, id++, nullptr);
        for (const Light& l : lights) renderer->addLight(l);
        renderer->end(0.0f);
        return readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, kW, kH);
    }
    // The pixel (top row first) where a world point lands.
    std::pair<int, int> pixelOf(Vec3 p) {
        Vec4 c = renderer->viewProjFlat * toVec4(p, 1.0f);
        float x = (c.x / c.w * 0.5f + 0.5f) * kW, y = (c.y / c.w * 0.5f + 0.5f) * kH;
        return {static_cast<int>(x), kH - 1 - static_cast<int>(y)};
    }
    float red(const std::vector<float>& img, Vec3 p) {
        auto [x, y] = pixelOf(p);
        return texel(img, kW, x, y)[0];
    }
    // A floor seen straight from 10 m above, with no sun and no ambient light: what lights
    // it is the frame's local lights.
    Mesh* darkFloorFromAbove() {
        sun.intensity = 0.0f;
        environment.ambient = 0.0f;
        camera.position = {0.0f, 10.0f, 0.01f};
        camera.target = {0.0f, 0.0f, 0.0f};
        return addMesh(makePlane(40.0f, 40.0f, 1, 1, {1.0f, 1.0f, 1.0f}));
    }
    // Where the view ray through the centre of pixel (x, y) (top row first) meets y = 0.
    Vec3 floorAtPixel(int x, int y) {
        const Mat4 inv = inverse(renderer->viewProjFlat);
        const float nx = (static_cast<float>(x) + 0.5f) / kW * 2.0f - 1.0f;
        const float ny = (static_cast<float>(kH - 1 - y) + 0.5f) / kH * 2.0f - 1.0f;
        const Vec4 a = inv * Vec4{nx, ny, -1.0f, 1.0f}, b = inv * Vec4{nx, ny, 1.0f, 1.0f};
        const Vec3 p0 = xyz(a) / a.w, p1 = xyz(b) / b.w;
        return p0 + (p1 - p0) * (p0.y / (p0.y - p1.y));
    }
};

TEST_F(LightingGl, TheSunLightsWhatNothingShadows) {
    Mesh* floor = addMesh(makePlane(40.0f, 40.0f, 1, 1, {1.0f, 1.0f, 1.0f}));
    Mesh* cube = box();
    sun.direction = {0.0f, -1.0f, 0.0f};
    camera.position = {0.0f, 8.0f, 8.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    environment.ambient = 0.0f;
    Material grey;
    grey.baseColor = {0.5f, 0.5f, 0.5f};
    std::vector<float> img = render({{floor, Mat4::identity()}, {cube, Mat4::compose({0.0f, 2.0f, 0.0f}, Quat{}, {3.0f, 0.2f, 3.0f})}}, grey);
    const float lit = red(img, {5.0f, 0.0f, 2.0f});
    const float shadowed = red(img, {0.0f, 0.0f, 1.0f});  // under the slab, seen past its edge
    // Lambert under the overhead sun: albedo / pi x sun x intensity (+ a little specular).
    const float expected = std::pow(0.5f, 2.2f) / kPi * std::pow(1.0f, 2.2f) * 3.0f * 0.96f;
    EXPECT_NEAR(lit, expected, 0.15f * expected);
    EXPECT_LT(shadowed, 0.05f * lit);
}

TEST_F(LightingGl, PointLightsFallOffAndEndAtTheirRange) {
    Mesh* floor = darkFloorFromAbove();
    Material white;
    white.roughness = 1.0f;
    Light l;
    l.position = {0.0f, 1.0f, 0.0f};
    l.color = {1.0f, 1.0f, 1.0f};
    l.intensity = 10.0f;
    l.range = 4.0f;
    std::vector<float> img = render({{floor, Mat4::identity()}}, white, {l});
    // Radiance of the white floor at horizontal distance x from under the light (height 1).
    auto expected = [&](float x) {
        const float d2 = x * x + 1.0f, d = std::sqrt(d2);
        const float ratio = d / l.range;
        const float window = std::clamp(1.0f - ratio * ratio * ratio * ratio, 0.0f, 1.0f);
        const float E = l.intensity * window * window / (d2 + 1.0f);
        return E / kPi * (1.0f / d) * 0.96f;  // Lambert, cos = 1 / d, (1 - F) at about 0.96
    };
    for (float x : {0.0f, 1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(x);
        auto [px, py] = pixelOf({x, 0.0f, 0.0f});
        const Vec3 p = floorAtPixel(px, py);  // the point the pixel shows
        const float along = std::sqrt(p.x * p.x + p.z * p.z);
        EXPECT_NEAR(texel(img, kW, px, py)[0], expected(along), 0.1f * expected(along) + 1e-3f);
    }
    EXPECT_EQ(red(img, {4.5f, 0.0f, 0.0f}), 0.0f);  // beyond the range: nothing
}

TEST_F(LightingGl, SpotLightsFollowTheirConeOutToTheOuterEdge) {
    // A spot over the floor against a point light at the same place: per pixel, the spot's
    // light over the point light's is the cone's factor, smoothstep(outer, inner, cos) of
    // the angle to the axis: 1 inside, falling across the soft edge, 0 outside (the pass
    // skips a spot's light only where the factor is 0).
    Mesh* floor = darkFloorFromAbove();
    Material white;
    white.roughness = 1.0f;
    Light point;
    point.position = {0.0f, 2.0f, 0.0f};
    point.color = {1.0f, 1.0f, 1.0f};
    point.intensity = 20.0f;
    point.range = 6.0f;
    const std::vector<float> none = render({{floor, Mat4::identity()}}, white);
    const std::vector<float> full = render({{floor, Mat4::identity()}}, white, {point});
    struct Cone {
        float angle, softness;
        Vec3 direction;
    };
    const Cone cones[] = {{90.0f, 0.5f, {0.0f, -1.0f, 0.0f}},
                          {60.0f, 0.0f, {0.0f, -1.0f, 0.0f}},
                          {120.0f, 0.7f, {0.6f, -1.0f, 0.2f}}};
    for (const Cone& c : cones) {
        SCOPED_TRACE(c.angle);
        Light spot = point;
        spot.spotAngle = c.angle;
        spot.spotSoftness = c.softness;
        spot.direction = c.direction;
        const std::vector<float> img = render({{floor, Mat4::identity()}}, white, {spot});
        const SpotCone cone = spotCone(c.angle, c.softness);
        const Vec3 axis = normalize(c.direction);
        int inside = 0, edge = 0, outside = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float lit = texel(full, kW, x, y)[0] - texel(none, kW, x, y)[0];
                if (lit < 1e-3f) continue;  // out of reach
                const Vec3 p = floorAtPixel(x, y);
                const float cosine = dot(normalize(p - spot.position), axis);
                const float t = std::clamp((cosine - cone.outer) / (cone.inner - cone.outer), 0.0f, 1.0f);
                const float expected = t * t * (3.0f - 2.0f * t);
                const float got = (texel(img, kW, x, y)[0] - texel(none, kW, x, y)[0]) / lit;
                EXPECT_NEAR(got, expected, 0.01f) << x << " " << y;
                (expected >= 1.0f ? inside : expected > 0.0f ? edge : outside) += 1;
            }
        EXPECT_GT(inside, 0);
        EXPECT_GT(outside, 0);
        EXPECT_GE(edge, c.softness > 0.0f ? 5 : 0);
    }
}

TEST_F(LightingGl, TheSkyAtTheZenithIsTheZenithColour) {
    environment.zenith = {0.2f, 0.4f, 0.9f};
    sun.direction = {1.0f, 0.0f, 0.0f};  // on the horizon: no glow overhead
    camera.position = {0.0f, 1.0f, 0.0f};
    camera.target = {0.0f, 5.0f, 0.0f};
    camera.up = {0.0f, 0.0f, -1.0f};
    std::vector<float> img = render({}, Material{});
    std::array<float, 4> c = texel(img, kW, kW / 2, kH / 2);
    EXPECT_NEAR(c[0], std::pow(0.2f, 2.2f), 2e-3f);
    EXPECT_NEAR(c[1], std::pow(0.4f, 2.2f), 2e-3f);
    EXPECT_NEAR(c[2], std::pow(0.9f, 2.2f), 4e-3f);
}

// A red point light 1.5 m above a slab lights it the same whichever pass draws it: the
// deferred pass (opaque), the forward pass's translucent list (blended, fully opaque colour)
// and its water list (whose waves tilt the normal: the light brightens it, by less), at
// every quality. The forward program's light lists and the material's map defaults once
// shared two texture units, the maps' white and flat-normal texels stood in for the lights,
// and the blended slab stayed dark.
TEST_F(LightingGl, ALocalLightLightsBlendedAndWaterSurfacesAsOpaqueOnes) {
    Mesh* slab = box();
    sun.intensity = 0.0f;
    environment.ambient = 0.0f;
    camera.position = {0.0f, 6.0f, 0.01f};
    camera.target = {0.0f, 0.0f, 0.0f};
    Light lamp;
    lamp.position = {0.0f, 1.5f, 0.0f};
    lamp.color = {1.0f, 0.0f, 0.0f};
    lamp.intensity = 8.0f;
    lamp.range = 6.0f;
    Material opaque;
    opaque.roughness = 0.6f;
    Material blended = opaque;
    blended.blend = true;
    Material water = opaque;
    water.water = true;
    const Mat4 place = Mat4::compose({0.0f, -0.1f, 0.0f}, Quat{}, {4.0f, 0.2f, 4.0f});  // top face at y = 0
    for (int q = 0; q < kQualityCount; ++q) {
        SCOPED_TRACE(qualityName(q));
        RendererSettings s = RendererSettings::forQuality(q);
        s.shadowMapSize = 256;
        s.localShadowSize = 64;
        renderer->applySettings(s);
        // The red the light adds to the top face, under the light.
        auto gain = [&](const Material& m) {
            const float lit = red(render({{slab, place}}, m, {lamp}), {0.0f, 0.0f, 0.0f});
            const float dark = red(render({{slab, place}}, m), {0.0f, 0.0f, 0.0f});
            return lit - dark;
        };
        const float opaqueGain = gain(opaque);
        ASSERT_GT(opaqueGain, 0.2f);
        EXPECT_NEAR(gain(blended), opaqueGain, 0.1f * opaqueGain);
        EXPECT_GT(gain(water), 0.5f * opaqueGain);
    }
}

TEST_F(LightingGl, AWhiteSphereUnderAWhiteSkyKeepsItsBrightness) {
    // White furnace: image-based light neither adds nor loses energy.
    Mesh* sphere = addMesh(makeSphere(1.0f, 48, 24, {1.0f, 1.0f, 1.0f}));
    Texture sky;
    const float ones[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(sky.createHdr(2, 2, ones));
    environment.hdri = &sky;
    environment.ambient = 1.0f;
    sun.intensity = 0.0f;
    sun.color = {0.0f, 0.0f, 0.0f};
    camera.position = {0.0f, 0.0f, 4.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    Material white;
    white.roughness = 1.0f;
    // Screen-space occlusion darkens a coarse sphere's facets a little: the furnace measures
    // the sky light alone.
    RendererSettings noAo = renderer->settings;
    noAo.ao = false;
    renderer->applySettings(noAo);
    std::vector<float> img = render({{sphere, Mat4::identity()}}, white);
    EXPECT_NEAR(texel(img, kW, 1, 1)[0], 1.0f, 1e-3f);  // the sky itself
    double sum = 0.0;
    int n = 0;
    for (int y = kH / 2 - 5; y <= kH / 2 + 5; ++y)
        for (int x = kW / 2 - 5; x <= kW / 2 + 5; ++x) {
            std::array<float, 4> c = texel(img, kW, x, y);
            EXPECT_NEAR(c[1], 1.0f, 0.06f) << x << " " << y;
            sum += c[1];
            ++n;
        }
    EXPECT_NEAR(sum / n, 1.0, 0.03);
}

TEST_F(LightingGl, DiagnosticViewsShowWhatTheirNamesSay) {
    Mesh* cube = box();
    camera.position = {0.0f, 0.0f, 3.0f};
    Material m;
    m.baseColor = {0.8f, 0.4f, 0.2f};
    m.roughness = 0.3f;
    m.metallic = 0.7f;
    m.emissive = {0.5f, 0.0f, 0.0f};
    struct Case { ViewMode mode; float r, g, b; float tolerance; };
    const Case cases[] = {
        {ViewMode::WorldNormals, 0.5f, 0.5f, 1.0f, 0.01f},                    // +Z face
        {ViewMode::BaseColor, 0.8f, 0.4f, 0.2f, 0.01f},
        {ViewMode::Roughness, 0.3f, 0.3f, 0.3f, 0.01f},
        {ViewMode::Metallic, 0.7f, 0.7f, 0.7f, 0.01f},
        {ViewMode::AmbientOcclusion, 1.0f, 1.0f, 1.0f, 0.01f},
        {ViewMode::Unlit, std::pow(0.8f, 2.2f) + 0.5f, std::pow(0.4f, 2.2f), std::pow(0.2f, 2.2f), 0.01f},
        {ViewMode::LightComplexity, 0.05f, 0.05f, 0.05f, 0.001f},            // no lights
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(viewModeName(c.mode));
        renderer->viewMode = static_cast<int>(c.mode);
        std::vector<float> img = render({{cube, Mat4::identity()}}, m);
        std::array<float, 4> px = texel(img, kW, kW / 2, kH / 2);
        EXPECT_NEAR(px[0], c.r, c.tolerance);
        EXPECT_NEAR(px[1], c.g, c.tolerance);
        EXPECT_NEAR(px[2], c.b, c.tolerance);
        const float sky = texel(img, kW, 0, 0)[2];
        if (c.mode == ViewMode::Unlit) {
            EXPECT_GT(sky, 0.0f);  // Unlit still draws the sky
        } else {
            EXPECT_EQ(sky, 0.0f);  // diagnostic views show none
        }
    }

    // Reflections: the lighting pass writes black and the reflections pass adds the glossy
    // light alone; the sky stays black.
    renderer->viewMode = static_cast<int>(ViewMode::Reflections);
    std::vector<float> reflections = render({{cube, Mat4::identity()}}, m);
    EXPECT_GT(texel(reflections, kW, kW / 2, kH / 2)[0], 0.01f);
    EXPECT_EQ(texel(reflections, kW, 0, 0)[2], 0.0f);

    // Lighting Only shades grey 0.5 whatever the base colour; Light Complexity heats up.
    renderer->viewMode = static_cast<int>(ViewMode::LightingOnly);
    m.emissive = {0.0f, 0.0f, 0.0f};
    std::array<float, 4> grey = texel(render({{cube, Mat4::identity()}}, m), kW, kW / 2, kH / 2);
    Material green = m;
    green.baseColor = {0.1f, 0.9f, 0.1f};
    std::array<float, 4> greyToo = texel(render({{cube, Mat4::identity()}}, green), kW, kW / 2, kH / 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey[c], greyToo[c], 1e-3f);
    EXPECT_GT(grey[0], 0.01f);
    renderer->viewMode = static_cast<int>(ViewMode::LightComplexity);
    Light l;
    l.position = {0.0f, 0.0f, 1.0f};
    l.range = 2.0f;
    std::vector<Light> lights(8, l);
    std::array<float, 4> heat = texel(render({{cube, Mat4::identity()}}, m, lights), kW, kW / 2, kH / 2);
    EXPECT_NEAR(heat[1], 1.0f, 1e-3f);  // heat(0.5): green peak
    lights.resize(20, l);
    heat = texel(render({{cube, Mat4::identity()}}, m, lights), kW, kW / 2, kH / 2);
    EXPECT_NEAR(heat[0], 1.0f, 1e-3f);  // saturates to red
    EXPECT_NEAR(heat[1], 0.0f, 1e-3f);

    // Shadow Cascades tints by cascade and still draws the sky.
    renderer->viewMode = static_cast<int>(ViewMode::ShadowCascades);
    std::vector<float> img = render({{cube, Mat4::identity()}}, m);
    std::array<float, 4> tint = texel(img, kW, kW / 2, kH / 2);
    EXPECT_GT(tint[0], 2.0f * tint[1]);  // cascade 0 is red
    EXPECT_GT(texel(img, kW, 0, 0)[2], 0.0f);
}

// --- Sky light resources (GL) --------------------------------------------------------------------

// Split-sum scale and bias by GGX importance sampling with height-correlated Smith
// visibility, 4096 stratified samples in double precision.
Vec2 referenceSplitSum(double nov, double roughness) {
    const double a = roughness * roughness, a2 = a * a;
    const double vx = std::sqrt(1.0 - nov * nov), vz = nov;
    double A = 0.0, B = 0.0;
    const int n = 4096;
    for (int i = 0; i < n; ++i) {
        const double x1 = (i + 0.5) / n;
        const double x2 = std::fmod(i * 0.6180339887498949, 1.0);
        const double phi = 2.0 * 3.141592653589793 * x1;
        const double ct = std::sqrt((1.0 - x2) / (1.0 + (a2 - 1.0) * x2)), st = std::sqrt(1.0 - ct * ct);
        const double hx = std::cos(phi) * st, hy = std::sin(phi) * st, hz = ct;
        const double voh = vx * hx + vz * hz;
        const double lz = 2.0 * voh * hz - vz;
        if (lz <= 0.0 || voh <= 0.0) continue;
        (void)hy;
        const double vis = 0.5 / (lz * std::sqrt(nov * nov * (1.0 - a2) + a2) + nov * std::sqrt(lz * lz * (1.0 - a2) + a2));
        const double g = vis * 4.0 * lz * voh / hz;
        const double fc = std::pow(1.0 - voh, 5.0);
        A += (1.0 - fc) * g;
        B += fc * g;
    }
    return {static_cast<float>(A / n), static_cast<float>(B / n)};
}

TEST_F(LightingGl, BrdfTableHoldsTheSplitSumScaleAndBias) {
    GLuint fbo = createFramebuffer(renderer->core().sky.brdfLut, 0);
    std::vector<float> lut = readFloats(fbo, GL_COLOR_ATTACHMENT0, 128, 128);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    // Texel (u, v) at NoV = (u + 0.5) / 128 and roughness = (v + 0.5) / 128; rows top first.
    auto at = [&](int u, int v) { return texel(lut, 128, u, 127 - v); };
    // Nearly smooth: the split sum is Schlick's Fresnel at VoH = NoV, and nothing is lost.
    for (int u : {10, 40, 80, 120}) {
        const float nov = (static_cast<float>(u) + 0.5f) / 128.0f;
        std::array<float, 4> ab = at(u, 0);
        EXPECT_NEAR(ab[1], std::pow(1.0f - nov, 5.0f), 0.02f) << u;
        EXPECT_NEAR(ab[0] + ab[1], 1.0f, 0.03f) << u;
    }
    // Rough surfaces lose single-scattering energy.
    for (int u : {64, 120}) {
        float previous = 2.0f;
        for (int v : {0, 40, 80, 127}) {
            std::array<float, 4> ab = at(u, v);
            EXPECT_LE(ab[0] + ab[1], previous + 0.01f) << u << " " << v;
            EXPECT_GE(ab[0], 0.0f);
            previous = ab[0] + ab[1];
        }
    }
    // Against a CPU integration with 16 times the samples.
    for (auto [u, v] : {std::pair{63, 63}, std::pair{20, 100}, std::pair{110, 30}}) {
        SCOPED_TRACE(testing::Message() << u << " " << v);
        const Vec2 ref = referenceSplitSum((u + 0.5) / 128.0, (v + 0.5) / 128.0);
        std::array<float, 4> ab = at(u, v);
        EXPECT_NEAR(ab[0], ref.x, 0.015f);
        EXPECT_NEAR(ab[1], ref.y, 0.01f);
    }
}

TEST_F(LightingGl, PrefilteredLevelZeroIsTheEnvironmentAndCapturesFollowTheKey) {
    camera.position = {0.0f, 1.0f, 0.0f};
    render({}, Material{});
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    for (int face = 0; face < 6; ++face) {
        const GLenum target = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, renderer->core().sky.environmentCube, 0);
        std::vector<float> env = readFloats(fbo, GL_COLOR_ATTACHMENT0, 128, 128);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, renderer->core().sky.prefilteredCube, 0);
        std::vector<float> pre = readFloats(fbo, GL_COLOR_ATTACHMENT0, 128, 128);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        float worst = 0.0f;
        for (size_t i = 0; i < env.size(); ++i) worst = std::max(worst, std::fabs(env[i] - pre[i]));
        EXPECT_LE(worst, 1e-3f) << face;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);

    // Time alone leaves the capture; clouds, colours and the HDR image make a new one.
    const uint64_t key = renderer->core().sky.environmentKey;
    ASSERT_NE(key, 0u);
    environment.time = 100.0f;
    render({}, Material{});
    EXPECT_EQ(renderer->core().sky.environmentKey, key);
    environment.clouds = 0.5f;
    render({}, Material{});
    EXPECT_NE(renderer->core().sky.environmentKey, key);

    Texture hdri;
    const float texels[6] = {4.0f, 3.0f, 2.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(hdri.createHdr(2, 1, texels));
    environment.hdri = &hdri;
    render({}, Material{});
    const uint64_t hdrKey = renderer->core().sky.environmentKey;
    environment.atmosphere = true;  // not in use with an HDR image: same key
    environment.rayleigh = 2.0f;
    camera.position.y = 500.0f;
    render({}, Material{});
    EXPECT_EQ(renderer->core().sky.environmentKey, hdrKey);
    environment.hdriRotation = 90.0f;
    render({}, Material{});
    EXPECT_NE(renderer->core().sky.environmentKey, hdrKey);
    ASSERT_TRUE(renderer->recompileShaders());
    EXPECT_EQ(renderer->core().sky.environmentKey, 0u);
}

TEST_F(LightingGl, TheEnvironmentMipChainIsTheDriversAndLeavesTheLevelRangeAsItWas) {
    const auto getTexImage = GlQueries::get().getTexImage;
    const auto getTexParameteriv = GlQueries::get().getTexParameteriv;
    ASSERT_NE(getTexImage, nullptr);
    ASSERT_NE(getTexParameteriv, nullptr);

    // Six faces of noise over four decades, hard-edged blocks and a ramp: every 2 x 2 block
    // differs, and averages of values far apart show any bias in the filter weights.
    constexpr int kSize = 128, kMips = 8;
    std::vector<float> level0(static_cast<size_t>(kSize) * kSize * 4);
    const GLuint ours = createCubeMap(kSize, kMips);
    const GLuint drivers = createCubeMap(kSize, kMips);
    const GLuint prefiltered = createCubeMap(kSize, 6);
    for (int face = 0; face < 6; ++face) {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                uint32_t h = static_cast<uint32_t>((face * kSize + y) * kSize + x) * 2654435761u;
                h ^= h >> 15;
                float* t = &level0[(static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4];
                t[0] = 0.01f * std::pow(10.0f, 4.0f * static_cast<float>(h & 0xffffu) / 65535.0f);
                t[1] = ((x / 3 + y / 5 + face) % 2 == 0) ? 40.0f : 0.02f;
                t[2] = static_cast<float>(x + 2 * y) / 384.0f + static_cast<float>(face);
                t[3] = 1.0f;
            }
        const GLenum target = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        for (GLuint cube : {ours, drivers}) {
            glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
            glTexSubImage2D(target, 0, 0, 0, kSize, kSize, GL_RGBA, GL_FLOAT, level0.data());
        }
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, drivers);
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    renderer->core().prefilterCube(ours, prefiltered);

    glBindTexture(GL_TEXTURE_CUBE_MAP, ours);
    GLint base = -1, max = -1;
    getTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, &base);
    getTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, &max);
    EXPECT_EQ(base, 0);
    EXPECT_EQ(max, kMips - 1);

    // Both chains round every level to half floats (11 significant bits); allow one step.
    float worst = 0.0f;
    for (int level = 1; level < kMips; ++level) {
        const int edge = kSize >> level;
        std::vector<float> a(static_cast<size_t>(edge) * static_cast<size_t>(edge) * 4), b(a.size());
        for (int face = 0; face < 6; ++face) {
            SCOPED_TRACE(testing::Message() << "level " << level << " face " << face);
            const GLenum target = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
            glBindTexture(GL_TEXTURE_CUBE_MAP, ours);
            getTexImage(target, level, GL_RGBA, GL_FLOAT, a.data());
            glBindTexture(GL_TEXTURE_CUBE_MAP, drivers);
            getTexImage(target, level, GL_RGBA, GL_FLOAT, b.data());
            EXPECT_EQ(countBeyondHalfFloatStep(a, b, 4, &worst), 0);
        }
    }
    RecordProperty("worstRelativeDifference", std::to_string(worst));

    // The last level is the mean of the face (level0 still holds the last face, -Z): the
    // comparison above saw real data.
    std::array<double, 4> mean{};
    for (size_t i = 0; i < level0.size(); ++i) mean[i % 4] += level0[i] / (kSize * kSize);
    std::vector<float> last(4);
    glBindTexture(GL_TEXTURE_CUBE_MAP, ours);
    getTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, kMips - 1, GL_RGBA, GL_FLOAT, last.data());
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(last[c], mean[c], mean[c] * 0.01) << c;

    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    for (GLuint t : {ours, drivers, prefiltered}) glDeleteTextures(1, &t);
}

}  // namespace
}  // namespace velko
