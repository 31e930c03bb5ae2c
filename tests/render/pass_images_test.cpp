// Small images that each pass must change: the local lights' shadow lookup, screen-space
// reflection hits, reflection probes in the reflections pass, the depth-of-field image and
// the atmosphere's multiple-scattering table.
#include "tests/render/render_fixture.h"

#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velko {
namespace {

class PassImagesGl : public RendererGl {
protected:
    static constexpr int kW = 160, kH = 90;
    Mesh* ground = nullptr;
    Mesh* cube = nullptr;
    void SetUp() override {
        RendererGl::SetUp();
        makeRenderer(kW, kH);
        RendererSettings s = RendererSettings::forQuality(2);
        s.ao = false;
        s.bloom = false;
        s.shadowMapSize = 256;
        s.localShadowSize = 128;
        renderer->applySettings(s);
        environment.fogDensity = 0.0f;
        environment.clouds = -2.0f;
        environment.autoExposure = false;
        ground = addMesh(makePlane(40.0f, 40.0f, 1, 1, {1.0f, 1.0f, 1.0f}));
        cube = box();
    }
    void settings(bool taa, int ssrSteps) {
        RendererSettings s = renderer->settings;
        s.taa = taa;
        s.ssrSteps = ssrSteps;
        renderer->applySettings(s);
    }
    // The scene HDR image as floats, top row first.
    std::vector<float> scene() { return readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, kW, kH); }
    std::array<float, 4> at(const std::vector<float>& img, Vec3 world) {
        const Vec4 c = renderer->viewProjFlat * toVec4(world, 1.0f);
        const int x = static_cast<int>((c.x / c.w * 0.5f + 0.5f) * kW);
        const int y = kH - 1 - static_cast<int>((c.y / c.w * 0.5f + 0.5f) * kH);
        return texel(img, kW, x, y);
    }
};

// A spot light shines down on a floor past a block: the floor behind the block (seen from
// the light) is dark only while the light casts shadows.
TEST_F(PassImagesGl, ASpotLightsShadowDarkensTheFloorBehindTheBlock) {
    sun.intensity = 0.0f;
    environment.ambient = 0.0f;
    settings(false, 0);
    camera.position = {0.0f, 9.0f, 9.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    Light spot;
    spot.position = {0.0f, 6.0f, 0.0f};
    spot.direction = {0.0f, -1.0f, 0.0f};
    spot.spotAngle = 90.0f;
    spot.range = 20.0f;
    spot.intensity = 40.0f;
    spot.color = {1.0f, 1.0f, 1.0f};
    auto render = [&](bool shadows) {
        spot.castShadows = shadows;
        renderer->begin(camera, sun, environment);
        renderer->submit(ground, Mat4::identity(), Material{}, false, 1, nullptr);
        renderer->submit(cube, Mat4::compose({1.5f, 3.0f, 0.0f}, Quat{}, {1.0f, 0.2f, 1.0f}), Material{}, false, 2,
                         nullptr);
        renderer->addLight(spot);
        renderer->end(0.0f);
        return scene();
    };
    const std::vector<float> lit = render(false);
    const std::vector<float> shadowed = render(true);
    ASSERT_EQ(renderer->stats.localShadowCount, 1);
    // The slab at 3 m shadows the floor twice as far out from under the light: around x = 3.
    const Vec3 under{3.0f, 0.0f, 0.0f}, open{-3.0f, 0.0f, 0.0f};
    EXPECT_GT(at(lit, under)[1], 0.05f);
    EXPECT_LT(at(shadowed, under)[1], 0.2f * at(lit, under)[1]);
    EXPECT_NEAR(at(shadowed, open)[1], at(lit, open)[1], 0.05f * at(lit, open)[1]);
}

// A mirror floor reflects a red block standing on it: through screen-space rays once the
// temporal history exists, and through a reflection probe's cube; with neither the floor
// reflects the sky there.
TEST_F(PassImagesGl, AMirrorFloorShowsTheBlockThroughScreenSpaceRaysAndThroughAProbe) {
    camera.position = {0.0f, 2.0f, 8.0f};
    camera.target = {0.0f, 0.5f, 0.0f};
    Material mirror;
    mirror.metallic = 1.0f;
    mirror.roughness = 0.0f;
    Material red;
    red.baseColor = {1.0f, 0.02f, 0.02f};
    red.emissive = {2.0f, 0.0f, 0.0f};
    auto render = [&](int frames, bool probe) {
        for (int f = 0; f < frames; ++f) {
            renderer->begin(camera, sun, environment);
            renderer->submit(ground, Mat4::identity(), mirror, false, 1, nullptr);
            renderer->submit(cube, Mat4::compose({0.0f, 1.5f, -2.0f}, Quat{}, {2.0f, 3.0f, 0.5f}), red, false, 2,
                             nullptr);
            if (probe) {
                ReflectionProbe p;
                p.center = {0.0f, 1.0f, 1.0f};
                p.extents = {6.0f, 3.0f, 6.0f};
                renderer->addReflectionCapture(p);
            }
            renderer->end(0.0f);
        }
        return scene();
    };
    // The block's mirror image on the floor, in front of the block.
    const Vec3 reflected{0.0f, 0.0f, -0.5f};
    auto redness = [&](const std::vector<float>& img) {
        const auto c = at(img, reflected);
        return c[0] / std::max(c[2], 1e-4f);
    };

    settings(true, 0);
    const float none = redness(render(3, false));
    settings(true, 32);
    const float ssr = redness(render(3, false));
    settings(false, 0);
    const float probe = redness(render(1, true));
    ASSERT_EQ(renderer->core().probes.probeSelectionCount, 1);
    EXPECT_LT(none, 2.0f);   // the sky
    EXPECT_GT(ssr, 4.0f * none);
    EXPECT_GT(probe, 4.0f * none);
}

// Depth of field focused on a near block blurs the far boxes and leaves the near block sharp.
TEST_F(PassImagesGl, DepthOfFieldBlursTheFarHalfAndKeepsTheFocusSharp) {
    settings(false, 0);
    // A wide sensor and an open aperture give circles of several pixels even at this size.
    environment.focusDistance = 4.0f;
    environment.aperture = 0.5f;
    environment.sensorWidth = 200.0f;
    camera.position = {0.0f, 1.0f, 4.0f};
    camera.target = {0.0f, 1.0f, 0.0f};
    Material dark, bright;
    dark.baseColor = {0.02f, 0.02f, 0.02f};
    bright.emissive = {3.0f, 3.0f, 3.0f};
    auto render = [&](bool dof) {
        environment.dof = dof;
        renderer->begin(camera, sun, environment);
        // In focus: a block at 4 m filling the lower half; far: a wall of stripes at 40 m.
        renderer->submit(cube, Mat4::compose({0.0f, 0.0f, 0.0f}, Quat{}, {8.0f, 1.6f, 0.2f}), dark, false, 1,
                         nullptr);
        for (int i = -20; i <= 20; ++i)
            renderer->submit(cube, Mat4::compose({static_cast<float>(i) * 2.0f, 10.0f, -36.0f}, Quat{}, {1.0f, 30.0f, 1.0f}),
                             i % 2 == 0 ? bright : dark, false, static_cast<uint64_t>(100 + i), nullptr);
        renderer->end(0.0f);
        return renderer->readPixels();
    };
    const std::vector<uint8_t> sharp = render(false);
    const std::vector<uint8_t> blurred = render(true);
    auto meanDifference = [&](int y0, int y1) {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t i = (static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c);
                    sum += std::abs(static_cast<int>(sharp[i]) - static_cast<int>(blurred[i]));
                }
        return sum / ((y1 - y0) * kW * 3);
    };
    const double far = meanDifference(0, kH / 3);       // the stripes above the block
    const double near = meanDifference(kH - 10, kH);    // the block's face
    EXPECT_GT(far, 10.0);
    EXPECT_LT(near, 0.25 * far);
}

// --- The multiple-scattering table against the same integral on the CPU ---------------------

struct AtmosphereRef {
    double rayleigh[3] = {0.005802, 0.013558, 0.0331};
    double mieScatter = 0.003996, mieExtinction = 0.00444;
    double ozone[3] = {0.00065, 0.001881, 0.000085};
    double ground = 6360.0, top = 6460.0;
    void extinction(double height, double (&out)[3], double (&scatter)[3]) const {
        const double h = std::max(height, 0.0);
        const double r = std::exp(-h / 8.0), m = std::exp(-h / 1.2);
        const double o = std::max(0.0, 1.0 - std::fabs(h - 25.0) / 15.0);
        for (int c = 0; c < 3; ++c) {
            scatter[c] = rayleigh[c] * r + mieScatter * m;
            out[c] = rayleigh[c] * r + mieExtinction * m + ozone[c] * o;
        }
    }
    // Nearer positive root of |o + t d| = R, -1 on a miss.
    static double raySphere(const double (&o)[3], const double (&d)[3], double R) {
        const double lo = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
        const double b = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
        const double disc = b * b - (lo - R) * (lo + R);
        if (disc < 0.0) return -1.0;
        const double t0 = -b - std::sqrt(disc), t1 = -b + std::sqrt(disc);
        return t0 > 0.0 ? t0 : (t1 > 0.0 ? t1 : -1.0);
    }
    // Transmittance from p towards d up to the top of the atmosphere.
    void transmittance(const double (&p)[3], const double (&d)[3], double (&out)[3]) const {
        const double tTop = std::max(raySphere(p, d, top), 0.0);
        double depth[3] = {0, 0, 0};
        const int steps = 400;
        for (int i = 0; i < steps; ++i) {
            const double t = (i + 0.5) * tTop / steps;
            const double q[3] = {p[0] + d[0] * t, p[1] + d[1] * t, p[2] + d[2] * t};
            double e[3], s[3];
            extinction(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) - ground, e, s);
            for (int c = 0; c < 3; ++c) depth[c] += e[c] * tTop / steps;
        }
        for (int c = 0; c < 3; ++c) out[c] = std::exp(-depth[c]);
    }
    // The isotropic multiple-scattering term for a sun zenith cosine at radius r, as the table
    // defines it: 8 x 8 directions, 20 steps each, ground albedo 0.3, orders summed.
    void multiScatter(double mu, double r, double (&out)[3]) const {
        const double kPi = 3.14159265358979;
        const double o[3] = {0.0, r, 0.0};
        const double sun[3] = {std::sqrt(std::max(1.0 - mu * mu, 0.0)), mu, 0.0};
        double L2[3] = {0, 0, 0}, fms[3] = {0, 0, 0};
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b) {
                const double cosT = 1.0 - 2.0 * (a + 0.5) / 8.0, sinT = std::sqrt(std::max(1.0 - cosT * cosT, 0.0));
                const double phi = 2.0 * kPi * (b + 0.5) / 8.0;
                const double d[3] = {sinT * std::cos(phi), cosT, sinT * std::sin(phi)};
                const double tGround = raySphere(o, d, ground);
                const bool hits = tGround > 0.0;
                const double tMax = hits ? tGround : std::max(raySphere(o, d, top), 0.0);
                double Lf[3] = {0, 0, 0}, f[3] = {0, 0, 0}, T[3] = {1, 1, 1};
                double previous = 0.0;
                for (int i = 0; i < 20; ++i) {
                    const double t = tMax * (i + 0.3) / 20.0, dt = t - previous;
                    previous = t;
                    const double p[3] = {d[0] * t, r + d[1] * t, d[2] * t};
                    double e[3], s[3], sunT[3];
                    extinction(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - ground, e, s);
                    transmittance(p, sun, sunT);
                    const double shadow = raySphere(p, sun, ground) > 0.0 ? 0.0 : 1.0;
                    for (int c = 0; c < 3; ++c) {
                        const double sT = std::exp(-e[c] * dt), ext = std::max(e[c], 1e-7);
                        const double S = s[c] * sunT[c] * shadow / (4.0 * kPi);
                        Lf[c] += T[c] * (S - S * sT) / ext;
                        f[c] += T[c] * (s[c] - s[c] * sT) / ext;
                        T[c] *= sT;
                    }
                }
                if (hits) {
                    const double g[3] = {d[0] * tGround, r + d[1] * tGround, d[2] * tGround};
                    const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
                    const double cosSun = std::max(0.0, (g[0] * sun[0] + g[1] * sun[1] + g[2] * sun[2]) / len);
                    double gT[3];
                    transmittance(g, sun, gT);
                    for (int c = 0; c < 3; ++c) Lf[c] += T[c] * gT[c] * cosSun * 0.3 / kPi;
                }
                for (int c = 0; c < 3; ++c) {
                    L2[c] += Lf[c] / 64.0;
                    fms[c] += f[c] / 64.0;
                }
            }
        for (int c = 0; c < 3; ++c) out[c] = L2[c] / std::max(1.0 - fms[c], 1e-3);
    }
};

TEST_F(PassImagesGl, TheMultipleScatteringTableHoldsTheIntegralOfItsTexel) {
    environment.atmosphere = true;
    ASSERT_NEAR(environment.groundAlbedo.x, 0.3f, 1e-6f);
    renderer->begin(camera, sun, environment);
    renderer->end(0.0f);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, renderer->core().atmosphere.multiScatterLut, 0);
    const std::vector<float> table = readFloats(fbo, GL_COLOR_ATTACHMENT0, 32, 32);
    glDeleteFramebuffers(1, &fbo);
    const AtmosphereRef ref;
    // Texels of a high and a low sun near the ground and higher up (rows top first).
    const int texels[][2] = {{28, 1}, {18, 1}, {24, 12}};
    for (const auto& t : texels) {
        SCOPED_TRACE(testing::Message() << t[0] << ", " << t[1]);
        const double mu = (t[0] + 0.5) / 32.0 * 2.0 - 1.0, r = 6360.0 + (t[1] + 0.5) / 32.0 * 100.0;
        double expected[3];
        ref.multiScatter(mu, r, expected);
        const auto got = texel(table, 32, t[0], 31 - t[1]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GT(expected[c], 0.0);
            EXPECT_NEAR(got[static_cast<size_t>(c)], expected[c], 0.03 * expected[c]) << c;
        }
    }
}

}  // namespace
}  // namespace velko
