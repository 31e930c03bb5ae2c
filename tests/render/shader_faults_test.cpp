// Faults a driver may forgive: blended passes sorting NaN depths, smoothstep with its edges
// the wrong way round, uniforms the passes set that no shader reads, and water reflecting
// the sky image's ground below the horizon.
#include "tests/render/render_fixture.h"

#include "engine/render/pass_helpers.h"
#include "engine/render/shader_library.h"
#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>

namespace velko {
namespace {

// --- Back-to-front order with NaN depths (no GL) ----------------------------------------------

TEST(BackToFrontOrder, NaNDepthsGoLastInTheForwardAndParticleSorts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float depths[] = {3.0f, nan, 10.0f, nan, 7.0f, -1.0f, nan, 20.0f, 5.0f, nan, 1.0f, 15.0f,
                            nan,  2.0f, 8.0f, nan, 4.0f, 9.0f, 6.0f, nan};
    const size_t n = std::size(depths);
    auto checkOrder = [](const std::vector<float>& got, size_t expectedNumbers) {
        size_t numbers = 0;
        while (numbers < got.size() && !std::isnan(got[numbers])) ++numbers;
        EXPECT_EQ(numbers, expectedNumbers);
        EXPECT_EQ(got.size(), expectedNumbers + 7);
        for (size_t i = numbers; i < got.size(); ++i) EXPECT_TRUE(std::isnan(got[i])) << i;
        for (size_t i = 1; i < numbers; ++i) EXPECT_GE(got[i - 1], got[i]) << i;
    };

    // Forward pass: the translucent list.
    std::vector<DrawRecord> draws(n);
    for (size_t i = 0; i < n; ++i) {
        draws[i].material.blend = true;
        draws[i].viewDepth = depths[i];
    }
    std::vector<const DrawRecord*> water, translucent;
    splitForwardDraws(draws, 0, water, translucent);
    std::vector<float> forward;
    for (const DrawRecord* d : translucent) forward.push_back(d->viewDepth);
    {
        SCOPED_TRACE("forward");
        checkOrder(forward, 13);
    }

    // Particles: one batch with NaN centres, and batches whose mean depth is NaN.
    std::vector<ParticleInstance> instances(n);
    for (size_t i = 0; i < n; ++i) {
        instances[i].centerSize = Vec4{0.0f, 0.0f, -depths[i], 0.1f};
        instances[i].color = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    }
    std::vector<ParticleBatchEntry> batches(1);
    batches[0].count = n;
    for (size_t i = 0; i < n; ++i) {
        ParticleBatchEntry single;
        single.first = i;
        single.count = 1;
        single.batch.shape = static_cast<int32_t>(i);
        batches.push_back(single);
    }
    const Mat4 viewProj = perspectiveFromTan(0.5f, 1.0f, 0.1f, 100.0f);
    cullAndSortParticles(batches, instances, viewProj, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    std::vector<float> inBatch;
    for (const ParticleInstance& p : instances) inBatch.push_back(-p.centerSize.z);
    std::vector<float> batchOrder;
    for (const ParticleBatchEntry& b : batches)
        if (b.count == 1) batchOrder.push_back(b.meanDepth);
    {
        SCOPED_TRACE("particles in a batch");
        checkOrder(inBatch, 13);
    }
    {
        SCOPED_TRACE("particle batches (the one behind the camera is culled)");
        checkOrder(batchOrder, 12);
    }
}

// --- Shader sources (no GL) ---------------------------------------------------------------------

// smoothstep(a, b, x) is undefined in GLSL when a >= b; some drivers happen to mirror it.
TEST(ShaderSources, NoSmoothstepHasItsLiteralEdgesInDescendingOrder) {
    ShaderLibrary& library = ShaderLibrary::instance();
    const std::regex call(R"(smoothstep\(\s*(-?[0-9.]+)\s*,\s*(-?[0-9.]+)\s*,)");
    int calls = 0;
    for (size_t i = 0; embeddedShaders[i].name != nullptr; ++i) {
        const std::string name = embeddedShaders[i].name;
        const std::string text = library.source(name);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
            ++calls;
            const float lo = std::strtof((*it)[1].str().c_str(), nullptr);
            const float hi = std::strtof((*it)[2].str().c_str(), nullptr);
            EXPECT_LT(lo, hi) << name << ": " << (*it)[0].str();
        }
    }
    EXPECT_GT(calls, 10);  // the pattern does find the calls
}

// --- Programs (GL) ------------------------------------------------------------------------------

class ShaderFaultsGl : public RendererGl {};

// Every uniform the atmosphere pass sets for the medium is read by the tables' shaders.
TEST_F(ShaderFaultsGl, TheAtmosphereTablesReadTheMediumTheyAreGiven) {
    makeRenderer(32, 18);
    for (Shader* program : {&renderer->core().atmosphereTransmittanceProgram, &renderer->core().atmosphereMultiScatterProgram,
                            &renderer->core().atmosphereSkyViewProgram, &renderer->core().atmosphereAerialProgram}) {
        for (const char* name : {"uRayleighHeight", "uMieHeight", "uOzoneCenter", "uOzoneWidth"})
            EXPECT_GE(program->location(name), 0) << name;
    }
}

// Water under an HDR sky whose lower half is black: a wave that tips the reflected ray
// downwards must reflect sky, not the image's black ground.
TEST_F(ShaderFaultsGl, WaterNearTheHorizonReflectsNoGroundOfTheSkyImage) {
    constexpr int kW = 160, kH = 90;
    makeRenderer(kW, kH);
    RendererSettings s = renderer->settings;
    s.taa = false;
    s.ao = false;
    s.bloom = false;
    renderer->applySettings(s);
    renderer->vignette = false;
    // 4 x 64 texels: the upper half white sky, the lower half black ground (tall enough
    // that filtering blends them only within a few degrees of the horizon).
    std::vector<float> texels(4 * 64 * 3, 0.0f);
    std::fill(texels.begin(), texels.begin() + 4 * 32 * 3, 1.0f);
    Texture sky;
    ASSERT_TRUE(sky.createHdr(4, 64, texels.data()));
    environment.hdri = &sky;
    environment.fogDensity = 0.0f;
    environment.autoExposure = false;
    sun.intensity = 0.0f;
    camera.position = {0.0f, 1.0f, 0.0f};
    camera.target = {0.0f, 0.8f, -10.0f};
    Mesh* sea = addMesh(makePlane(400.0f, 400.0f, 1, 1, {1.0f, 1.0f, 1.0f}));
    Material water;
    water.water = true;
    water.baseColor = {0.0f, 0.0f, 0.0f};
    renderer->begin(camera, sun, environment);
    renderer->submit(sea, Mat4::identity(), water, false, 1, nullptr);
    renderer->end(0.0f);
    const std::vector<float> img = readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, kW, kH);
    // Below the horizon (the lower half is water), every pixel reflects the white sky at
    // grazing Fresnel: none is black.
    int dark = 0;
    for (int y = kH / 2 + 4; y < kH; ++y)
        for (int x = 0; x < kW; ++x) dark += texel(img, kW, x, y)[1] < 0.01f ? 1 : 0;
    EXPECT_EQ(dark, 0);
}

}  // namespace
}  // namespace velko
