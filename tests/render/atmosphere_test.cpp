#include "tests/render/render_fixture.h"

#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velko {
namespace {

// Reference transmittance by fine midpoint integration in double precision.
Vec3 referenceTransmittance(const Environment& e, Vec3 towardSun, double altitudeKm) {
    const double r = 6360.0 + std::max(altitudeKm, 0.0) + 0.2;
    const double dx = towardSun.x, dy = towardSun.y, dz = towardSun.z;
    const double h = r * dy;
    const double top = std::sqrt(std::max(h * h - (r * r - 6460.0 * 6460.0), 0.0)) - h;
    const int steps = 20000;
    double depth[3] = {0, 0, 0};
    for (int i = 0; i < steps; ++i) {
        const double t = (i + 0.5) * top / steps;
        const double px = dx * t, py = r + dy * t, pz = dz * t;
        const double height = std::sqrt(px * px + py * py + pz * pz) - 6360.0;
        const double ray = std::exp(-height / 8.0), mie = std::exp(-height / 1.2);
        const double ozone = std::max(0.0, 1.0 - std::fabs(height - 25.0) / 15.0);
        const double rayleigh[3] = {0.005802, 0.013558, 0.0331};
        const double oz[3] = {0.00065, 0.001881, 0.000085};
        for (int c = 0; c < 3; ++c)
            depth[c] += (ray * rayleigh[c] * e.rayleigh + mie * 0.00444 * e.mie + ozone * oz[c] * e.ozone) * top / steps;
    }
    return {static_cast<float>(std::exp(-depth[0])), static_cast<float>(std::exp(-depth[1])),
            static_cast<float>(std::exp(-depth[2]))};
}

TEST(SunTransmittance, FollowsTheSunThroughTheAtmosphere) {
    Renderer r;
    struct Case { Vec3 direction; float altitude; };
    const Case cases[] = {
        {{0.0f, -1.0f, 0.0f}, 0.0f},      // overhead
        {{0.0f, -1.0f, 0.0f}, 3.0f},      // overhead from a mountain
        {{-0.6f, -0.8f, 0.0f}, 0.0f},
        {{0.0f, -0.1f, -0.995f}, 0.5f},   // low sun
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction.y);
        Sun sun;
        sun.direction = c.direction;
        r.begin(Camera{}, sun, Environment{});
        const Vec3 t = r.core().sunTransmittance(c.altitude);
        const Vec3 ref = referenceTransmittance(r.core().environment, normalize(-c.direction), c.altitude);
        EXPECT_NEAR(t.x, ref.x, 0.01f * ref.x + 1e-4f);
        EXPECT_NEAR(t.y, ref.y, 0.01f * ref.y + 1e-4f);
        EXPECT_NEAR(t.z, ref.z, 0.01f * ref.z + 1e-4f);
        EXPECT_LT(t.z, t.x);  // blue scatters more than red
    }

    Sun overhead;
    overhead.direction = {0.0f, -1.0f, 0.0f};
    r.begin(Camera{}, overhead, Environment{});
    const Vec3 ground = r.core().sunTransmittance(0.0f);
    EXPECT_GT(ground.x, 0.9f);
    EXPECT_EQ(r.core().sunTransmittance(-5.0f), ground);  // below the ground counts as on it
    EXPECT_GT(r.core().sunTransmittance(2.0f).z, ground.z);

    Sun below;
    below.direction = {0.0f, 1.0f, 0.0f};  // shining up: the sun is under the horizon
    r.begin(Camera{}, below, Environment{});
    EXPECT_EQ(r.core().sunTransmittance(0.0f), (Vec3{0.0f, 0.0f, 0.0f}));

    Environment vacuum;
    vacuum.rayleigh = vacuum.mie = vacuum.ozone = 0.0f;
    r.begin(Camera{}, overhead, vacuum);
    EXPECT_EQ(r.core().sunTransmittance(0.0f), (Vec3{1.0f, 1.0f, 1.0f}));
}

class AtmosphereGl : public RendererGl {
protected:
    // Draw calls of one empty frame.
    uint32_t frame() {
        renderer->begin(camera, sun, environment);
        renderer->end(0.0f);
        return renderer->stats.drawCalls;
    }
};

TEST_F(AtmosphereGl, TablesRenderOnlyWhenTheirInputsChange) {
    makeRenderer(32, 18);
    RendererSettings noEffects = renderer->settings;  // no screen-space passes in the count
    noEffects.ao = noEffects.taa = noEffects.bloom = false;
    renderer->applySettings(noEffects);
    camera.position = {0.0f, 10.0f, 0.0f};
    camera.target = {0.0f, 10.0f, -5.0f};
    const uint32_t base = frame();  // atmosphere off: lighting (sky, surfaces), reflections and post only
    EXPECT_EQ(base, 4u);
    EXPECT_EQ(renderer->core().atmosphere.atmosphereTableKey, 0u);  // no table touched
    const Vec3 plain = renderer->core().sunColor;
    EXPECT_NEAR(plain.x, 1.0f, 1e-5f);
    EXPECT_NEAR(plain.z, std::pow(0.85f, 2.2f), 1e-5f);

    environment.atmosphere = true;
    EXPECT_EQ(frame(), base + 2);  // sky view and aerial volume (its slices in one draw)
    EXPECT_LT(renderer->core().sunColor.z, plain.z);  // the sun is reddened on its way down
    EXPECT_EQ(frame(), base);           // nothing changed

    camera.position.y += 2.0f;          // under the 5 m step: only the aerial volume
    camera.target.y += 2.0f;
    EXPECT_EQ(frame(), base + 1);
    camera.position.y += 4.0f;          // crosses a step
    camera.target.y += 4.0f;
    EXPECT_EQ(frame(), base + 2);

    const uint64_t tableKey = renderer->core().atmosphere.atmosphereTableKey;
    environment.mieG = 0.7f;            // part of the table key: everything again
    EXPECT_EQ(frame(), base + 2);
    EXPECT_NE(renderer->core().atmosphere.atmosphereTableKey, tableKey);

    ASSERT_TRUE(renderer->recompileShaders());       // new programs render the tables again
    EXPECT_EQ(renderer->core().atmosphere.atmosphereTableKey, 0u);
    EXPECT_EQ(frame(), base + 2);

    Texture hdri;                       // an HDR sky turns the atmosphere off
    const float texel[3] = {1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(hdri.createHdr(1, 1, texel));
    environment.hdri = &hdri;
    const uint64_t keyBefore = renderer->core().atmosphere.atmosphereSkyKey;
    EXPECT_EQ(frame(), base);
    EXPECT_EQ(renderer->core().atmosphere.atmosphereSkyKey, keyBefore);
    EXPECT_NEAR(renderer->core().sunColor.z, plain.z, 1e-5f);
}

TEST_F(AtmosphereGl, ZenithIsBlueAndTheSkyViewTableIsLit) {
    makeRenderer(32, 18);
    environment.atmosphere = true;
    environment.clouds = -2.0f;  // a clear sky
    environment.fogDensity = 0.0f;
    sun.direction = normalize(Vec3{0.3f, -0.5f, 0.8f});
    camera.position = {0.0f, 1.0f, 0.0f};
    camera.target = {0.0f, 10.0f, 0.0f};
    camera.up = {0.0f, 0.0f, -1.0f};
    frame();
    std::vector<float> img = readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, 32, 18);
    std::array<float, 4> zenith = texel(img, 32, 16, 9);
    EXPECT_GT(zenith[2], zenith[1]);
    EXPECT_GT(zenith[1], zenith[0]);
    EXPECT_GT(zenith[2], 0.01f);
    EXPECT_TRUE(std::isfinite(zenith[0]) && std::isfinite(zenith[2]));
}

// The volume's slices lie ever farther along each view ray: the transmittance falls from one
// layer to the next, at the centre and in a corner alike, and the far layer holds more light
// scattered in than the near one.
TEST_F(AtmosphereGl, AerialVolumeLayersFollowTheirDistances) {
    makeRenderer(32, 18);
    environment.atmosphere = true;
    camera.position = {0.0f, 10.0f, 0.0f};
    camera.target = {0.0f, 9.0f, -5.0f};
    frame();

    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    for (const int texel : {0, 16}) {
        float last[4] = {0.0f, 0.0f, 0.0f, 2.0f}, first = 0.0f;
        for (int layer = 0; layer < 32; ++layer) {
            glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, renderer->core().atmosphere.aerialVolume, 0,
                                      layer);
            float v[4] = {};
            glReadPixels(texel, texel, 1, 1, GL_RGBA, GL_FLOAT, v);
            EXPECT_LT(v[3], last[3]) << "texel " << texel << ", layer " << layer;
            if (layer == 0) first = v[0] + v[1] + v[2];
            std::copy(v, v + 4, last);
        }
        EXPECT_GT(last[0] + last[1] + last[2], 2.0f * first) << "texel " << texel;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

}  // namespace
}  // namespace velko
