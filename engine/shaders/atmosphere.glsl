// atmosphere.glsl: the planet's medium, phase functions, ray-sphere tests and the
// scattering integral shared by the atmosphere tables and the sky (Hillaire, "A Scalable
// and Production Ready Sky and Atmosphere Rendering Technique", EGSR 2020). Distances in
// kilometres from the planet's centre; world metres become kilometres by x 0.001.
// Texture units: unit::kSkyTables (lit set), unit::kCaptureSkyTables (sky capture), unit::kTransmittance and kMultiScatter (atmosphere tables) in engine/render/texture_units.h.
#include "common.glsl"

uniform vec3 uRayleighScattering;   // per km at ground level
uniform float uRayleighHeight;      // km
uniform float uMieScattering;       // per km at ground level
uniform float uMieExtinction;
uniform float uMieHeight;           // km
uniform float uMieG;
uniform vec3 uOzoneAbsorption;
uniform float uOzoneCenter;         // km
uniform float uOzoneWidth;          // km
uniform float uGroundRadius;        // km
uniform float uTopRadius;           // km
uniform vec3 uGroundAlbedo;
uniform vec3 uSunIlluminance;       // sun intensity x linear sun colour
uniform float uViewHeight;          // camera, km from the centre
uniform float uSunDiskScale;

uniform sampler2D uTransmittanceLut;
uniform sampler2D uMultiScatterLut;

struct Medium {
    vec3 rayleigh;      // scattering
    float mie;          // scattering
    vec3 extinction;
};

Medium mediumAt(float height) {
    float h = max(height, 0.0);
    float rayleighDensity = exp(-h / uRayleighHeight);
    float mieDensity = exp(-h / uMieHeight);
    float ozoneDensity = max(0.0, 1.0 - abs(h - uOzoneCenter) / (0.5 * uOzoneWidth));
    Medium m;
    m.rayleigh = uRayleighScattering * rayleighDensity;
    m.mie = uMieScattering * mieDensity;
    m.extinction = m.rayleigh + vec3(uMieExtinction * mieDensity) + uOzoneAbsorption * ozoneDensity;
    return m;
}

float rayleighPhase(float c) { return 3.0 / (16.0 * PI) * (1.0 + c * c); }

// Cornette-Shanks phase function.
float miePhase(float c, float g) {
    float g2 = g * g;
    return 3.0 / (8.0 * PI) * (1.0 - g2) * (1.0 + c * c) /
           ((2.0 + g2) * pow(max(1.0 + g2 - 2.0 * g * c, 1e-4), 1.5));
}

// Distance along rd from ro to the sphere of radius R at the planet's centre: the nearer
// positive root, -1 on a miss. c = (|o| - R)(|o| + R) keeps the metres that decide the
// horizon in single precision.
float raySphere(vec3 ro, vec3 rd, float R) {
    float lo = length(ro);
    float b = dot(ro, rd);
    float c = (lo - R) * (lo + R);
    float d = b * b - c;
    if (d < 0.0) return -1.0;
    float s = sqrt(d);
    float t0 = -b - s;
    float t1 = -b + s;
    if (t0 > 0.0) return t0;
    if (t1 > 0.0) return t1;
    return -1.0;
}

vec2 lutUV(float r, float mu) {
    return vec2(clamp(mu * 0.5 + 0.5, 0.0, 1.0), clamp((r - 6360.0) / 100.0, 0.0, 1.0));
}

vec3 transmittanceTo(vec3 p, vec3 dir) {
    float r = length(p);
    return textureLod(uTransmittanceLut, lutUV(r, dot(p / r, dir)), 0.0).rgb;
}

vec3 multiScatter(vec3 p, vec3 sunDir) {
    float r = length(p);
    return textureLod(uMultiScatterLut, lutUV(r, dot(p / r, sunDir)), 0.0).rgb;
}

// In-scattered light along ro + t rd for t in [0, tMax] towards the sun direction
// `toward`, with the energy-conserving step integral; returns the light times the sun
// illuminance and the transmittance in `transmittance`.
vec3 integrateScattering(vec3 ro, vec3 rd, float tMax, vec3 toward, int steps, out vec3 transmittance) {
    float c = dot(rd, toward);
    float phaseR = rayleighPhase(c);
    float phaseM = miePhase(c, uMieG);
    vec3 L = vec3(0.0);
    vec3 T = vec3(1.0);
    float previous = 0.0;
    int n = min(steps, 64);
    for (int i = 0; i < 64; ++i) {
        if (i >= n) break;
        float t = tMax * (float(i) + 0.3) / float(n);
        float dt = t - previous;
        previous = t;
        vec3 p = ro + rd * t;
        Medium m = mediumAt(length(p) - uGroundRadius);
        float earthShadow = raySphere(p, toward, uGroundRadius) > 0.0 ? 0.0 : 1.0;
        vec3 sunT = transmittanceTo(p, toward) * earthShadow;
        vec3 ms = multiScatter(p, toward);
        vec3 S = (m.rayleigh * phaseR + vec3(m.mie * phaseM)) * sunT + (m.rayleigh + vec3(m.mie)) * ms;
        vec3 sT = exp(-m.extinction * dt);
        L += T * (S - S * sT) / max(m.extinction, vec3(1e-7));
        T *= sT;
    }
    transmittance = T;
    return L * uSunIlluminance;
}

// The atmosphere position of a world position: at least 200 m above the ground.
vec3 atmosphereOrigin(vec3 worldPos) {
    return vec3(0.0, 6360.0 + max(worldPos.y * 0.001, 0.0) + 0.2, 0.0);
}
