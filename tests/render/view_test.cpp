/*
 * Pins down the default values of the view records (Camera, Sun, Environment), the memory order of
 * the fields in Sun and Environment, and what normalizedSun does to a Sun. The default and
 * normalising tests compare vectors through one shared helper, while the order test works on field
 * offsets alone. Each test builds its own objects, so they share no state and can run in any
 * order.
 */
#include "engine/world/view.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

namespace velko {
namespace {

// Compares each component to within 4 float steps (ULPs). The checks are non-fatal, so a wrong x
// still lets y and z be reported. Around zero those steps are tiny, so an expected 0 is close to
// an exact demand.
void expectVec(Vec3 v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(ViewInputs, CameraAndSunDefaults) {
    // A const object without an initialiser compiles only if the type supplies its own defaults,
    // so a plain field added without one stops the build here.
    const Camera c;
    expectVec(c.position, 0, 2, 5);
    expectVec(c.target, 0, 0, 0);
    expectVec(c.up, 0, 1, 0);
    // 60 degrees in radians (pi / 3).
    EXPECT_FLOAT_EQ(c.fovY, 1.0471976f);
    EXPECT_FLOAT_EQ(c.nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(c.farPlane, 1000.0f);

    const Sun s;
    expectVec(s.direction, -0.51214749f, -0.76822126f, -0.38411063f);
    // The default has to be of unit length as it stands, since normalizedSun is not called here.
    // The tolerance leaves room for rounding in the three squares and the root.
    EXPECT_NEAR(length(s.direction), 1.0f, 1e-6f);
    expectVec(s.color, 1, 0.95f, 0.85f);
    EXPECT_FLOAT_EQ(s.intensity, 3.0f);
    EXPECT_FLOAT_EQ(s.shadowDistance, 250.0f);
    EXPECT_EQ(s.cascades, 4);
    EXPECT_FLOAT_EQ(s.angle, 0.5357f);
}

TEST(ViewInputs, EnvironmentDefaults) {
    const Environment e;
    expectVec(e.zenith, 0.16f, 0.36f, 0.78f);
    expectVec(e.horizon, 0.7f, 0.82f, 0.95f);
    expectVec(e.ground, 0.3f, 0.27f, 0.22f);
    EXPECT_FLOAT_EQ(e.ambient, 0.6f);
    EXPECT_FLOAT_EQ(e.fogDensity, 0.004f);
    EXPECT_FLOAT_EQ(e.fogFalloff, 0.05f);
    // Of the on/off fields only ao starts true. The values belonging to the others are still
    // checked, because they apply as soon as a switch is turned on.
    EXPECT_FALSE(e.volumetricFog);
    expectVec(e.fogAlbedo, 1, 1, 1);
    EXPECT_FLOAT_EQ(e.fogAnisotropy, 0.6f);
    EXPECT_FLOAT_EQ(e.fogVolumeDistance, 120.0f);
    EXPECT_FLOAT_EQ(e.clouds, 0.5f);
    EXPECT_FLOAT_EQ(e.exposure, 1.0f);
    EXPECT_FLOAT_EQ(e.time, 0.0f);
    EXPECT_FALSE(e.atmosphere);
    EXPECT_FLOAT_EQ(e.rayleigh, 1.0f);
    EXPECT_FLOAT_EQ(e.mie, 1.0f);
    EXPECT_FLOAT_EQ(e.mieG, 0.8f);
    EXPECT_FLOAT_EQ(e.ozone, 1.0f);
    expectVec(e.groundAlbedo, 0.3f, 0.3f, 0.3f);
    EXPECT_FLOAT_EQ(e.aerial, 1.0f);
    EXPECT_FLOAT_EQ(e.sunDisk, 1.0f);
    EXPECT_FALSE(e.dof);
    EXPECT_FLOAT_EQ(e.focusDistance, 10.0f);
    EXPECT_FLOAT_EQ(e.aperture, 2.8f);
    EXPECT_FLOAT_EQ(e.sensorWidth, 36.0f);
    EXPECT_FLOAT_EQ(e.motionBlur, 0.5f);
    EXPECT_FLOAT_EQ(e.whiteTemperature, 6500.0f);
    EXPECT_FLOAT_EQ(e.whiteTint, 0.0f);
    EXPECT_FLOAT_EQ(e.contrast, 1.0f);
    EXPECT_FLOAT_EQ(e.saturation, 1.0f);
    expectVec(e.lift, 0, 0, 0);
    expectVec(e.gamma, 1, 1, 1);
    expectVec(e.gain, 1, 1, 1);
    EXPECT_FLOAT_EQ(e.vignette, 0.4f);
    EXPECT_FLOAT_EQ(e.aberration, 0.0f);
    EXPECT_FLOAT_EQ(e.grain, 0.0f);
    EXPECT_EQ(e.hdri, nullptr);
    EXPECT_FLOAT_EQ(e.hdriRotation, 0.0f);
    EXPECT_FLOAT_EQ(e.hdriIntensity, 1.0f);
    EXPECT_TRUE(e.ao);
    EXPECT_FLOAT_EQ(e.aoRadius, 1.2f);
    EXPECT_FLOAT_EQ(e.aoIntensity, 1.0f);
    EXPECT_FALSE(e.autoExposure);
    // The default exposure of 1.0 lies between these two limits.
    EXPECT_FLOAT_EQ(e.exposureMin, 0.3f);
    EXPECT_FLOAT_EQ(e.exposureMax, 4.0f);
    EXPECT_FLOAT_EQ(e.adaptSpeed, 1.5f);
}

// The level format stores the records in declaration order; the groups must follow one
// another as listed (a field moved into the wrong group shows up here).
TEST(ViewInputs, FieldsAreInStorageOrder) {
    // offsetof is only guaranteed for standard-layout types, so these asserts must hold before the
    // tables below mean anything.
    static_assert(std::is_standard_layout_v<Environment>);
    static_assert(std::is_standard_layout_v<Sun>);
    const size_t env[] = {
        offsetof(Environment, zenith),        offsetof(Environment, horizon),
        offsetof(Environment, ground),        offsetof(Environment, ambient),
        offsetof(Environment, fogDensity),    offsetof(Environment, fogFalloff),
        offsetof(Environment, volumetricFog), offsetof(Environment, fogAlbedo),
        offsetof(Environment, fogAnisotropy), offsetof(Environment, fogVolumeDistance),
        offsetof(Environment, clouds),        offsetof(Environment, exposure),
        offsetof(Environment, time),          offsetof(Environment, atmosphere),
        offsetof(Environment, rayleigh),      offsetof(Environment, mie),
        offsetof(Environment, mieG),          offsetof(Environment, ozone),
        offsetof(Environment, groundAlbedo),  offsetof(Environment, aerial),
        offsetof(Environment, sunDisk),       offsetof(Environment, dof),
        offsetof(Environment, focusDistance), offsetof(Environment, aperture),
        offsetof(Environment, sensorWidth),   offsetof(Environment, motionBlur),
        offsetof(Environment, whiteTemperature), offsetof(Environment, whiteTint),
        offsetof(Environment, contrast),      offsetof(Environment, saturation),
        offsetof(Environment, lift),          offsetof(Environment, gamma),
        offsetof(Environment, gain),          offsetof(Environment, vignette),
        offsetof(Environment, aberration),    offsetof(Environment, grain),
        offsetof(Environment, hdri),          offsetof(Environment, hdriRotation),
        offsetof(Environment, hdriIntensity), offsetof(Environment, ao),
        offsetof(Environment, aoRadius),      offsetof(Environment, aoIntensity),
        offsetof(Environment, autoExposure),  offsetof(Environment, exposureMin),
        offsetof(Environment, exposureMax),   offsetof(Environment, adaptSpeed),
    };
    // Starts at 1 because each entry is compared with the one before it. If volumetricFog were
    // declared just ahead of fogFalloff, entries 5 and 6 would be reversed and "field 6" reported.
    // Only listed fields are compared, so a new one needs an entry at its declared place.
    for (size_t i = 1; i < std::size(env); ++i) EXPECT_LT(env[i - 1], env[i]) << "field " << i;
    const size_t sun[] = {offsetof(Sun, direction), offsetof(Sun, color),
                          offsetof(Sun, intensity), offsetof(Sun, shadowDistance),
                          offsetof(Sun, cascades), offsetof(Sun, angle)};
    for (size_t i = 1; i < std::size(sun); ++i) EXPECT_LT(sun[i - 1], sun[i]) << "field " << i;
}

// For {3, 4, 0} the length is 5, giving {0.6, 0.8, 0}. An input too short to normalise must come
// back as zero rather than as a division by almost nothing.
TEST(ViewInputs, SunDirectionIsNormalisedWithZeroGuard) {
    struct Case { Vec3 in; Vec3 out; };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, -3}, {0, 0, -1}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{1e-13f, 0, 0}, {0, 0, 0}},  // not above the 1e-12 guard
    };
    for (const Case& c : cases) {
        // Labels a failure with a number that differs per case: 0, -300, 43 and 1e-13.
        SCOPED_TRACE(c.in.x + c.in.y * 10 + c.in.z * 100);
        Sun in;
        in.direction = c.in;
        in.color = {0.2f, 0.3f, 0.4f};
        in.intensity = 7;
        in.cascades = 9;  // nothing else is clamped on the way in
        const Sun out = normalizedSun(in);
        expectVec(out.direction, c.out.x, c.out.y, c.out.z);
        expectVec(out.color, 0.2f, 0.3f, 0.4f);
        // Compared exactly, unlike the direction, because these fields must pass through
        // unchanged.
        EXPECT_EQ(out.intensity, 7.0f);
        EXPECT_EQ(out.cascades, 9);
        EXPECT_EQ(out.angle, in.angle);
    }
}

}  // namespace
}  // namespace velko
