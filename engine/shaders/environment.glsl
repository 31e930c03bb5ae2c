// environment.glsl: the sky as one function of a world direction: the HDR panorama
// (mode 1), the physical atmosphere through its sky-view table (mode 2) or the procedural
// sky (mode 0). Linear colours.
// Texture units: unit::kSkyImage (lit set), unit::kCaptureSkyImage (sky capture) in engine/render/texture_units.h.
#include "sky.glsl"
#include "atmosphere.glsl"

uniform sampler2D uHdri;          // shares one unit with uSkyViewLut; only one is in use
uniform sampler2D uSkyViewLut;
uniform float uHdriRotation;      // radians about the vertical axis
uniform float uHdriIntensity;
#ifndef uSkyMode  // a compile-time constant in specialised programs
uniform int uSkyMode;             // 0 procedural, 1 HDR image, 2 atmosphere
#endif

vec3 hdrSky(vec3 d) {
    float c = cos(uHdriRotation), s = sin(uHdriRotation);
    vec3 r = vec3(c * d.x - s * d.z, d.y, s * d.x + c * d.z);
    vec2 uv = vec2(atan(r.z, r.x) / (2.0 * PI) + 0.5, acos(clamp(r.y, -1.0, 1.0)) / PI);
    return textureLod(uHdri, uv, 0.0).rgb * uHdriIntensity;
}

vec3 atmosphereSky(vec3 d, bool withDisc) {
    float r = uViewHeight;
    float horizonAngle = PI - acos(clamp(sqrt(max(r * r - uGroundRadius * uGroundRadius, 0.0)) / r, -1.0, 1.0));
    float zenithAngle = acos(clamp(d.y, -1.0, 1.0));
    bool below = zenithAngle >= horizonAngle;
    // Below the horizon the sky just above it, as a calm sea mirrors it.
    float v = below ? 0.5 - 0.5 / 108.0 : 0.5 * (1.0 - sqrt(max(1.0 - zenithAngle / horizonAngle, 0.0)));
    vec2 hd = d.xz;
    vec2 hs = uSunDir.xz;
    float azimuth = 0.0;
    if (dot(hd, hd) > 1e-10 && dot(hs, hs) > 1e-10)
        azimuth = acos(clamp(dot(normalize(hd), normalize(hs)), -1.0, 1.0));
    float u = sqrt(azimuth / PI);
    vec3 L = textureLod(uSkyViewLut, vec2(u, v), 0.0).rgb;
    if (below) L *= 0.75;
    if (withDisc) {
        float radius = 0.004654 * uSunDiskScale;
        float cosA = dot(d, uSunDir);
        vec3 ro = vec3(0.0, r, 0.0);
        if (cosA > cos(radius) && raySphere(ro, d, uGroundRadius) < 0.0) {
            float x = sqrt(max(1.0 - cosA * cosA, 0.0)) / sin(radius);
            float limb = pow(max(1.0 - x * x, 0.0), 0.25);
            L += min(uSunIlluminance / (PI * radius * radius) * transmittanceTo(ro, d) * limb, vec3(4000.0));
        }
    }
    return L;
}

vec3 environmentColor(vec3 d, bool withDisc, bool withClouds) {
    if (uSkyMode == 1) return hdrSky(d);
    if (uSkyMode == 2) {
        vec3 L = atmosphereSky(d, withDisc);
        if (withClouds && d.y > 0.0) {
            float lit;
            float cover = cloudCover(d, lit);
            // A cloud deck about 2 km up.
            vec3 sunAtClouds = uSunIlluminance * transmittanceTo(vec3(0.0, uViewHeight + 2.0, 0.0), uSunDir);
            vec3 ambient = 2.2 * atmosphereSky(vec3(0.0, 1.0, 0.0), false);
            vec3 cloud = sunAtClouds * lit * (0.06 + 0.25 * pow(max(dot(d, uSunDir), 0.0), 4.0)) + ambient * lit;
            L = mix(L, cloud, 0.9 * cover);
        }
        return L;
    }
    return proceduralSky(d, withDisc, withClouds);
}
