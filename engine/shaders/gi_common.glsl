// gi_common.glsl: layouts of the GI volume (probe grid, capture atlases of 8 x 8 texels per
// cube face, L1 SH textures) and giSample, the irradiance of the volume at a point.
// Texture units: the caller's pair (Renderer::setGIUniforms): unit::kReflGISH, kParticleGISH, kFogGISH and their geometry units in engine/render/texture_units.h.
#include "common.glsl"

uniform vec3 uGIOrigin;        // position of probe (0, 0, 0)
uniform vec3 uGISpacing;       // metres between probes per axis
uniform vec3 uGICounts;        // probes along x, y, z
uniform float uGIProbesPerRow; // probes per atlas row (85)
uniform sampler2D uGISH;       // 4 texels per probe: r, g, b L1 coefficients, visibility
uniform sampler2D uGIGeometry; // octahedral normal, distance, facing per capture texel

const int GI_FACE = 8;
const vec3 GI_FORWARD[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1),
                                   vec3(0, 0, -1));
const vec3 GI_RIGHT[6] = vec3[6](vec3(0, 0, -1), vec3(0, 0, 1), vec3(1, 0, 0), vec3(1, 0, 0), vec3(1, 0, 0),
                                 vec3(-1, 0, 0));
const vec3 GI_UP[6] = vec3[6](vec3(0, -1, 0), vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1), vec3(0, -1, 0),
                              vec3(0, -1, 0));

// Atlas texel of (probe, face, texel within the face).
ivec2 giAtlasTexel(int probe, int face, ivec2 t) {
    int perRow = int(uGIProbesPerRow);
    return ivec2(48 * (probe % perRow) + GI_FACE * face + t.x, GI_FACE * (probe / perRow) + t.y);
}

vec2 giFaceUV(ivec2 t) { return (vec2(t) + 0.5) / float(GI_FACE) * 2.0 - 1.0; }

vec3 giTexelDirection(int face, ivec2 t) {
    vec2 uv = giFaceUV(t);
    return normalize(GI_FORWARD[face] + uv.x * GI_RIGHT[face] + uv.y * GI_UP[face]);
}

// Face and texel a direction falls in.
void giFaceOf(vec3 d, out int face, out ivec2 t) {
    vec3 a = abs(d);
    if (a.x >= a.y && a.x >= a.z) face = d.x > 0.0 ? 0 : 1;
    else if (a.y >= a.z) face = d.y > 0.0 ? 2 : 3;
    else face = d.z > 0.0 ? 4 : 5;
    float m = max(dot(d, GI_FORWARD[face]), 1e-6);
    vec2 uv = vec2(dot(d, GI_RIGHT[face]), dot(d, GI_UP[face])) / m;
    t = clamp(ivec2((uv * 0.5 + 0.5) * float(GI_FACE)), ivec2(0), ivec2(GI_FACE - 1));
}

int giProbeIndex(ivec3 q) {
    ivec3 n = ivec3(uGICounts);
    return q.x + n.x * (q.y + n.y * q.z);
}

vec3 giProbePosition(ivec3 q) { return uGIOrigin + vec3(q) * uGISpacing; }

// SH texel c (0..2 colour channels, 3 visibility) of probe q.
vec4 giSHTexel(ivec3 q, int c) {
    int m = int(uGICounts.y);
    return texelFetch(uGISH, ivec2(4 * q.x + c, q.y + m * q.z), 0);
}

// Irradiance / pi of probe q for normal n (L1, Ramamoorthi and Hanrahan 2001).
vec3 giProbeIrradiance(ivec3 q, vec3 n) {
    vec4 basis = vec4(0.282095, 0.325735 * n.x, 0.325735 * n.y, 0.325735 * n.z);
    return max(vec3(dot(giSHTexel(q, 0), basis), dot(giSHTexel(q, 1), basis), dot(giSHTexel(q, 2), basis)), 0.0);
}

// Irradiance / pi at P for normal n from the 8 surrounding probes, and the coverage
// (0 outside the volume, fading over the last cells).
vec3 giSample(vec3 P, vec3 n, bool visibility, out float coverage) {
    vec3 g = (P - uGIOrigin) / uGISpacing;
    vec3 last = uGICounts - 1.0;
    vec3 outside = max(-g, g - last);
    coverage = 1.0 - smoothstep(0.75, 1.5, max(outside.x, max(outside.y, outside.z)));
    if (coverage <= 0.0) return vec3(0.0);
    g = clamp(g, vec3(0.0), last);
    vec3 base = min(floor(g), max(last - 1.0, vec3(0.0)));
    vec3 f = g - base;
    float bias = 0.25 * min(uGISpacing.x, min(uGISpacing.y, uGISpacing.z));
    vec3 sum = vec3(0.0);
    float weightSum = 0.0, hiddenSum = 0.0;
    for (int i = 0; i < 8; ++i) {
        vec3 o = vec3(i & 1, (i >> 1) & 1, (i >> 2) & 1);
        ivec3 q = ivec3(min(base + o, last));
        vec3 tri = mix(1.0 - f, f, o);
        float w = tri.x * tri.y * tri.z;
        w *= giSHTexel(q, 3).x;
        vec3 to = giProbePosition(q) - (P + n * bias);
        float d = length(to);
        vec3 dir = to / max(d, 1e-4);
        float facing = (dot(dir, n) + 1.0) * 0.5;
        w *= facing * facing + 0.05;
        if (visibility && w > 0.0) {
            int face;
            ivec2 t;
            giFaceOf(-dir, face, t);
            float seen = texelFetch(uGIGeometry, giAtlasTexel(giProbeIndex(q), face, t), 0).z;
            if (seen > 0.0 && d > seen * 1.1 + bias) {
                w *= 0.02;
                hiddenSum += w;
            }
        }
        sum += giProbeIrradiance(q, n) * w;
        weightSum += w;
    }
    if (weightSum < 1e-4) {
        coverage = 0.0;
        return vec3(0.0);
    }
    // Probes that cannot see P say little about its light: where they carry most of the
    // sample (every probe that sees it lies in a wall or the ground), the volume's light gives
    // way to the caller's own over the last half of that share.
    coverage *= min(1.0, 2.0 * (weightSum - hiddenSum) / weightSum);
    return sum / weightSum;
}
