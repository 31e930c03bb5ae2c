/*
 * Works out what the air does to sunlight, on the CPU as one colour and on the GPU as lookup
 * tables. renderAtmosphere sets sunColor, then goes through three cache keys in order, each
 * folding in the one before: a change to the air's settings redraws every table, a camera turn
 * alone just the aerial volume. setAtmosphereUniforms gives the shaders the same air model that
 * sunTransmittance marches in C++, so a constant changed in one has to change in the other.
 */
#include "engine/render/renderer_internal.h"

// The "Atmosphere" pass: transmittance, multiple-scattering, sky-view and aerial-perspective
// tables of the physical sky, each re-rendered only when its key changes, and the frame's
// sun colour at the camera.

#include "engine/render/pass_helpers.h"
#include "engine/world/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velko {

namespace {

constexpr float kGroundRadius = 6360.0f;  // km
constexpr float kTopRadius = 6460.0f;     // km
// Per kilometre at height 0, as red, green, blue: blue scatters about 5.7 times as strongly as
// red.
const Vec3 kRayleigh{0.005802f, 0.013558f, 0.0331f};
const Vec3 kOzone{0.00065f, 0.001881f, 0.000085f};

}  // namespace

void RendererCore::setAtmosphereUniforms(Shader& p) {
    const Environment& e = environment;
    p.setVec3("uRayleighScattering", kRayleigh * e.rayleigh);
    p.setFloat("uRayleighHeight", 8.0f);
    p.setFloat("uMieScattering", 0.003996f * e.mie);
    p.setFloat("uMieExtinction", 0.00444f * e.mie);
    p.setFloat("uMieHeight", 1.2f);
    p.setFloat("uMieG", e.mieG);
    p.setVec3("uOzoneAbsorption", kOzone * e.ozone);
    p.setFloat("uOzoneCenter", 25.0f);
    // The full base of the ozone layer; sunTransmittance writes the same shape as 15 km either
    // side of 25, so none is left at 10 or 40.
    p.setFloat("uOzoneWidth", 30.0f);
    p.setFloat("uGroundRadius", kGroundRadius);
    p.setFloat("uTopRadius", kTopRadius);
    p.setVec3("uGroundAlbedo", e.groundAlbedo);
    p.setVec3("uSunIlluminance", linearColor(sun.color) * sun.intensity);
    // Kilometres from the planet's centre: y = 1500 gives 6360 + 1.5 + 0.2 = 6361.7. A camera
    // below 0 counts as at 0, and the 0.2 keeps it off the ground sphere.
    p.setFloat("uViewHeight", kGroundRadius + std::max(camera.position.y * 0.001f, 0.0f) + 0.2f);
    p.setFloat("uSunDiskScale", e.sunDisk);
}

Vec3 RendererCore::sunTransmittance(float altitudeKm) const {
    const float r = altitudeKm < 0.0f ? kGroundRadius + 0.2f : altitudeKm + kGroundRadius + 0.2f;
    const Vec3 dir = safeNormalize(-sun.direction);
    const float h = r * dir.y;
    // A ray going down that crosses the ground sphere means the planet hides the sun. From
    // altitude 0 that begins at a dir.y of about -0.0079.
    if (h < 0.0f && h * h - (r * r - kGroundRadius * kGroundRadius) > 0.0f) return {0.0f, 0.0f, 0.0f};
    // Distance to the outer sphere: straight up from altitude 0 it is 6460 - 6360.2 = 99.8 km, so
    // dt is about 2.5 km.
    const float L = std::sqrt(std::max(h * h - (r * r - kTopRadius * kTopRadius), 0.0f)) - h;
    const float dt = L / 40.0f;
    const Environment& e = environment;
    Vec3 depth{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 40; ++i) {
        const float t = (static_cast<float>(i) + 0.5f) * dt;
        const float height = length(Vec3{0.0f, r, 0.0f} + dir * t) - kGroundRadius;
        float rayleigh = 1.0f, mie = 1.0f, ozone = 0.0f;
        if (height >= 0.0f) {
            rayleigh = std::exp(-height / 8.0f);
            mie = std::exp(-height / 1.2f);
            ozone = std::max(0.0f, 1.0f - std::fabs(height - 25.0f) / 15.0f);
        }
        const Vec3 extinction = kRayleigh * (rayleigh * e.rayleigh) + Vec3{1.0f, 1.0f, 1.0f} * (mie * 0.00444f * e.mie) +
                                kOzone * (ozone * e.ozone);
        depth += extinction * dt;
    }
    // Optical depth to the share of light left. Blue has the largest Rayleigh depth, so a low sun
    // with its long path turns red.
    return {std::exp(-depth.x), std::exp(-depth.y), std::exp(-depth.z)};
}

void RendererCore::renderAtmosphere() {
    const Environment& e = environment;
    // The keys stay untouched while the physical sky is off, so turning it back on with equal
    // inputs reuses the tables.
    if (!physicalAtmosphereOn(e)) {
        sunColor = linearColor(sun.color);
        return;
    }
    sunColor = linearColor(sun.color) * sunTransmittance(camera.position.y * 0.001f);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(fullscreenVao);
    glBindFramebuffer(GL_FRAMEBUFFER, atmosphere.atmosphereFbo);

    CacheKey table;
    table.f(e.rayleigh);
    table.f(e.mie);
    table.f(e.mieG);
    table.f(e.ozone);
    table.v3(e.groundAlbedo);
    if (table.h != atmosphere.atmosphereTableKey) {
        atmosphere.atmosphereTableKey = table.h;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atmosphere.transmittanceLut, 0);
        glViewport(0, 0, 256, 64);
        atmosphereTransmittanceProgram.use();
        setAtmosphereUniforms(atmosphereTransmittanceProgram);
        glDrawArrays(GL_TRIANGLES, 0, 3);

        // The attachment moves on before the transmittance table is sampled: reading a texture
        // that is still being drawn into is undefined in GL.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atmosphere.multiScatterLut, 0);
        glViewport(0, 0, 32, 32);
        atmosphereMultiScatterProgram.use();
        setAtmosphereUniforms(atmosphereMultiScatterProgram);
        bindTexture(unit::kTransmittance, GL_TEXTURE_2D, atmosphere.transmittanceLut);
        glActiveTexture(GL_TEXTURE0);
        atmosphereMultiScatterProgram.setInt("uTransmittanceLut", unit::kTransmittance);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    // Bound even when both tables were kept, since the sky-view and aerial draws below can run
    // without a table rebuild.
    bindTexture(unit::kTransmittance, GL_TEXTURE_2D, atmosphere.transmittanceLut);
    bindTexture(unit::kMultiScatter, GL_TEXTURE_2D, atmosphere.multiScatterLut);
    glActiveTexture(GL_TEXTURE0);

    CacheKey sky;
    sky.u64(atmosphere.atmosphereTableKey);
    sky.v3(sun.direction);
    // Altitude counts in steps of 5 m: y = 12 gives 2.4, rounded to 2, and y = 13 gives 2.6,
    // rounded to 3. Moves within a step keep the sky-view table.
    sky.i32(static_cast<int32_t>(std::llround(0.2 * static_cast<double>(camera.position.y))) * 1000);
    if (sky.h != atmosphere.atmosphereSkyKey) {
        atmosphere.atmosphereSkyKey = sky.h;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atmosphere.skyViewLut, 0);
        glViewport(0, 0, 192, 108);
        Shader& p = atmosphereSkyViewProgram;
        p.use();
        setAtmosphereUniforms(p);
        p.setInt("uTransmittanceLut", unit::kTransmittance);
        p.setInt("uMultiScatterLut", unit::kMultiScatter);
        p.setFloat("uSunZenithCos", std::clamp(-sun.direction.y, -1.0f, 1.0f));
        glDrawArrays(GL_TRIANGLES, 0, 3);
        stats.drawCalls += 1;
    }

    CacheKey aerial;
    aerial.u64(atmosphere.atmosphereSkyKey);
    // The matrix goes in by its exact bits, so the smallest camera change remakes the volume.
    for (float v : viewProjFlat.m) {
        uint32_t bits;
        static_assert(sizeof(bits) == sizeof(v));
        std::memcpy(&bits, &v, sizeof(bits));
        aerial.u32(bits);
    }
    aerial.f(e.aerial);
    // A redrawn table or sky view has changed this key too, so a match means nothing was drawn
    // this time.
    if (aerial.h == atmosphere.atmosphereAerialKey) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    atmosphere.atmosphereAerialKey = aerial.h;
    Shader& p = atmosphereAerialProgram;
    p.use();
    setAtmosphereUniforms(p);
    p.setInt("uTransmittanceLut", unit::kTransmittance);
    p.setInt("uMultiScatterLut", unit::kMultiScatter);
    p.setMat4("uInvViewProj", inverse(viewProjFlat));
    p.setVec3("uCamPos", camera.position);
    p.setVec3("uSunDir", -sun.direction);
    // The 32 slices side by side, 8 x 4, in one draw: a slice alone fits in one tile of the
    // software rasteriser, and 32 draws of one tile kept the march on one of its threads.
    // Each slice is then copied into its layer of the volume as it is.
    float distances[32];
    // Squared spacing packs the slices near the camera: the first lies at about 0.008, the last at
    // about 31.
    for (int i = 0; i < 32; ++i) {
        const float s = (static_cast<float>(i) + 0.5f) * 0.03125f;
        distances[i] = 32.0f * s * s;
    }
    p.setFloatArray("uSliceDistance", distances, 32);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atmosphere.aerialSlices, 0);
    glViewport(0, 0, 256, 128);
    glDisable(GL_SCISSOR_TEST);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_3D, atmosphere.aerialVolume);
    // Reads from the framebuffer still bound, so aerialSlices must stay attached until the loop
    // ends. Slice 10 comes from column 2, row 1, at (64, 32).
    for (int i = 0; i < 32; ++i)
        glCopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, i, (i % 8) * 32, (i / 8) * 32, 32, 32);
    glBindTexture(GL_TEXTURE_3D, 0);
    stats.drawCalls += 1;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace velko
