// reflections.frag: the glossy image-based light of every lit pixel (box-projected
// reflection probes, screen-space reflections from last frame's image, the sky, a clear
// coat) and, with the GI volume on, its diffuse indirect light; added to the lit image
// after aerial perspective and height fog.
// Texture units: unit::kReflectionsProgram in engine/render/texture_units.h.
#include "common.glsl"
#include "sampling.glsl"
#include "fog.glsl"
#include "aerial.glsl"
#include "gi_common.glsl"
#include "scene_view.glsl"

uniform sampler2D uDepth;
uniform sampler2D uNormals;
uniform sampler2D uAlbedo;
uniform sampler2D uEmissiveTex;
uniform sampler2D uHistory;        // last frame's anti-aliased image
uniform sampler2D uBrdfLut;
uniform samplerCube uPrefilter;    // the sky
uniform samplerCube uProbe0;
uniform samplerCube uProbe1;
uniform samplerCube uProbe2;
uniform samplerCube uProbe3;
uniform samplerCube uSkyIrradiance;
uniform sampler2D uSkyShare;       // sky light the lighting pass kept per pixel (sun side)
#ifndef uSkyDiffuseLit
uniform int uSkyDiffuseLit;        // 1: the lighting pass added the sky's diffuse light
#endif
uniform vec4 uProbeMin[4];
uniform vec4 uProbeMax[4];
uniform vec4 uProbeCenter[4];      // centre, blend distance
#ifndef uProbeCount
uniform int uProbeCount;
#endif
uniform float uPrefilterMips;
uniform float uAmbient;
uniform mat4 uViewProj;            // jittered
uniform mat4 uInvViewProj;
uniform mat4 uPrevViewProj;        // last frame's, without jitter
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform vec2 uNearFar;
uniform vec2 uScreenSize;
#ifndef uSsrSteps
uniform int uSsrSteps;             // 0 = no screen-space rays
#endif
uniform float uSsrDistance;
uniform float uNoiseOffset;
#ifndef uGIOn
uniform int uGIOn;
#endif
uniform float uGIIntensity;
#ifndef uLightingOnly
uniform int uLightingOnly;         // the Lighting Only view: every surface grey 0.5
#endif

// The int switches above (in #ifndef) are compile-time constants in specialised programs.
// SHADING_CLEAR_COAT 0: no pixel has a clear coat (its second reflection drops out).
#ifndef SHADING_CLEAR_COAT
#define SHADING_CLEAR_COAT 1
#endif

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

vec3 probeSample(int i, vec3 d, float level) {
    if (i == 0) return textureLod(uProbe0, d, level).rgb;
    if (i == 1) return textureLod(uProbe1, d, level).rgb;
    if (i == 2) return textureLod(uProbe2, d, level).rgb;
    return textureLod(uProbe3, d, level).rgb;
}

// Probes whose box holds P, weighted up over their blend distance, then the sky for the rest.
vec3 environmentReflection(vec3 P, vec3 D, float level) {
    vec3 local = vec3(0.0);
    float weight = 0.0;
    for (int i = 0; i < 4; ++i) {
        if (i >= uProbeCount) break;
        vec3 lo = uProbeMin[i].xyz;
        vec3 hi = uProbeMax[i].xyz;
        vec3 inside = min(P - lo, hi - P);
        float d = min(inside.x, min(inside.y, inside.z));
        if (d <= 0.0) continue;
        float w = saturate(d / max(uProbeCenter[i].w, 1e-3));
        vec3 a = (hi - P) / D;
        vec3 b = (lo - P) / D;
        vec3 far = max(a, b);
        float t = min(far.x, min(far.y, far.z));
        local += w * probeSample(i, P + D * t - uProbeCenter[i].xyz, level);
        weight += w;
    }
    if (weight > 1.0) {
        local /= weight;
        weight = 1.0;
    }
    return local + textureLod(uPrefilter, D, level).rgb * uAmbient * (1.0 - weight);
}

float linearDepth(float depth) {
    float z = depth * 2.0 - 1.0;
    float n = uNearFar.x, f = uNearFar.y;
    return 2.0 * n * f / (f + n - z * (f - n));
}

// Screen-space march from S along D; the hit's screen position and confidence (0 = none).
float traceScreen(vec3 S, vec3 D, float jitter, out vec2 hp) {
    hp = vec2(0.0);
    vec4 c0 = uViewProj * vec4(S, 1.0);
    vec4 c1 = uViewProj * vec4(S + D * uSsrDistance, 1.0);
    float near = uNearFar.x;
    if (c1.w < near) {
        float t = (c0.w - near) / max(c0.w - c1.w, 1e-5);
        c1 = mix(c0, c1, 0.99 * t);
    }
    vec2 s0 = c0.xy / c0.w * 0.5 + 0.5;
    vec2 s1 = c1.xy / c1.w * 0.5 + 0.5;
    float k0 = 1.0 / c0.w, k1 = 1.0 / c1.w;
    int steps = int(clamp(length((s1 - s0) * uScreenSize) / 3.0, 4.0, float(max(uSsrSteps, 4))));
    // The march only finds the first step that passes behind the scene; the refinement runs
    // once after it. (A software rasteriser runs an if's body for a whole block of pixels
    // whether or not any of them takes it, so inside the loop it would cost every step.)
    float prevT = 0.0;
    float lo = 0.0, hi = 0.0;
    bool hit = false;
    for (int i = 1; i <= 64; ++i) {
        if (i > steps) break;
        float t = (float(i) - 1.0 + jitter) / float(steps);
        vec2 s = mix(s0, s1, t);
        if (any(lessThanEqual(s, vec2(0.0))) || any(greaterThanEqual(s, vec2(1.0)))) break;
        float rayDepth = 1.0 / mix(k0, k1, t);
        float sceneDepth = linearDepth(textureLod(uDepth, sceneUV(s), 0.0).r);
        float stepDepth = abs(rayDepth - 1.0 / mix(k0, k1, prevT));
        if (rayDepth > sceneDepth && rayDepth - sceneDepth < max(2.0 * stepDepth, 0.05 + 0.01 * sceneDepth)) {
            lo = prevT;
            hi = t;
            hit = true;
            break;
        }
        prevT = t;
    }
    if (!hit) return 0.0;
    for (int k = 0; k < 5; ++k) {
        float mid = 0.5 * (lo + hi);
        vec2 sm = mix(s0, s1, mid);
        if (1.0 / mix(k0, k1, mid) > linearDepth(textureLod(uDepth, sceneUV(sm), 0.0).r)) hi = mid;
        else lo = mid;
    }
    hp = mix(s0, s1, hi);
    if (textureLod(uDepth, sceneUV(hp), 0.0).r >= 1.0) return 0.0;
    vec2 e = smoothstep(vec2(0.0), vec2(0.08), hp) * smoothstep(vec2(0.0), vec2(0.08), 1.0 - hp);
    return e.x * e.y * (1.0 - smoothstep(0.6, 1.0, hi));
}

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec2 gbufferUV = sceneUV(uv);
    float depth = texture(uDepth, gbufferUV).r;
    float m = texture(uEmissiveTex, gbufferUV).a;
    if (depth >= 1.0 || abs(m - 1.0) < 0.5) { oColor = vec4(0.0); return; }
    float model = floor(m + 0.001);
    float coat = SHADING_CLEAR_COAT == 1 && model == 2.0 ? fract(m) / 0.99 : 0.0;

    vec4 world = uInvViewProj * vec4(vNdc, depth * 2.0 - 1.0, 1.0);
    vec3 P = world.xyz / world.w;
    vec4 g1 = texture(uNormals, gbufferUV);
    vec4 g0 = texture(uAlbedo, gbufferUV);
    vec3 N = decodeNormal(g1.xy);
    float roughness = g1.z;
    float metallic = g1.w;
    float ao = g0.a;
    vec3 albedo = uLightingOnly == 1 ? vec3(0.5) : pow(g0.rgb, vec3(2.2));

    vec3 V = normalize(uCamPos - P);
    float NoV = max(dot(N, V), 1e-4);
    vec3 R = reflect(-V, N);
    vec3 Rd = mix(R, N, roughness * roughness);
    float mip = roughness * (uPrefilterMips - 1.0);
    vec3 reflection = environmentReflection(P, Rd, mip);
    vec3 coatReflection = coat > 0.0 ? environmentReflection(P, R, 0.08 * (uPrefilterMips - 1.0)) : vec3(0.0);

    if (uSsrSteps > 0 && (roughness < 0.6 || coat > 0.0)) {
        vec2 pixel = gl_FragCoord.xy;
        float na = fract(interleavedGradientNoise(pixel) + uNoiseOffset);
        float nb = fract(hash12(pixel + uNoiseOffset * 17.0) + uNoiseOffset);
        vec3 Rs = R;
        if (roughness > 0.03 && coat <= 0.0) {
            vec3 up = abs(N.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
            vec3 T = normalize(cross(up, N));
            vec3 B = cross(N, T);
            vec3 h = importanceGGX(vec2(na, 0.7 * nb), roughness * roughness);
            vec3 H = normalize(T * h.x + B * h.y + N * h.z);
            Rs = reflect(-V, H);
            if (dot(Rs, N) <= 0.0) Rs = R;
        }
        vec3 start = P + N * (0.02 + 0.002 * dot(P - uCamPos, uCamForward));
        vec2 hp;
        float q = traceScreen(start, Rs, nb, hp);
        if (q > 0.0) {
            float hitDepth = textureLod(uDepth, sceneUV(hp), 0.0).r;
            vec4 hw = uInvViewProj * vec4(hp * 2.0 - 1.0, hitDepth * 2.0 - 1.0, 1.0);
            vec4 prev = uPrevViewProj * vec4(hw.xyz / hw.w, 1.0);
            vec2 pv = prev.xy / prev.w * 0.5 + 0.5;
            if (all(greaterThan(pv, vec2(0.0))) && all(lessThan(pv, vec2(1.0)))) {
                vec3 s = min(textureLod(uHistory, pv, 0.0).rgb, vec3(64.0));
                reflection = mix(reflection, s, q * (1.0 - smoothstep(0.35, 0.6, roughness)));
                coatReflection = mix(coatReflection, s, q);
            }
        }
    }

    vec3 f0 = mix(vec3(0.04), albedo, metallic);
    vec2 ab = texture(uBrdfLut, vec2(NoV, roughness)).rg;
    float so = saturate(pow(NoV + ao, exp2(-16.0 * roughness - 1.0)) - 1.0 + ao);
    vec3 spec = reflection * (f0 * ab.x + ab.y) * so;
    float Fc = (0.04 + 0.96 * pow(1.0 - NoV, 5.0)) * coat;
    spec = spec * (1.0 - Fc) + coatReflection * Fc * so;

    if (uGIOn == 1) {
        float coverage;
        vec3 gi = giSample(P + V * 0.1, N, true, coverage) * uGIIntensity;
        vec3 sky = texture(uSkyIrradiance, N).rgb * uAmbient;
        // Where the lighting pass lit the pixel with the sky, only the volume's difference
        // is added: nothing outside the volume, the volume's light alone where it covers.
        vec3 irradiance = uSkyDiffuseLit == 1 ? (gi - sky * texture(uSkyShare, gbufferUV).r) * coverage
                                              : mix(sky, gi, coverage);
        vec3 F = f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(1.0 - NoV, 5.0);
        spec += irradiance * albedo * (1.0 - F) * (1.0 - metallic) * ao;
    }

    vec4 air = aerialPerspective(length(P - uCamPos), uv);
    spec *= air.a * fogTransmittance(P, uCamPos);
    oColor = vec4(spec, 0.0);
}
