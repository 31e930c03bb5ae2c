// shadows.glsl: cascaded sun shadows from the atlas (tiles 2 across, 1 or 2 up): a rotated 16-tap disc with an
// optional blocker search for contact-hardening penumbrae (Fernando, "Percentage-Closer
// Soft Shadows", 2005), blended across cascade borders. World positions in metres.
// Texture units: the lit set (unit::kSunShadow; uShadowDepth on kShadowDepth or, unread, kBrdfLut) in engine/render/texture_units.h.
#include "common.glsl"

uniform sampler2DShadow uShadow;   // the atlas, depth compare
uniform sampler2D uShadowDepth;    // the same atlas as plain depths
#ifndef uContactHardening  // a compile-time constant in specialised programs
uniform int uContactHardening;
#endif
uniform vec4 uCascadeTexelWorld;   // metres per texel per cascade
uniform vec4 uCascadeDepthRange;   // metres of stored depth 0..1 per cascade
uniform float uSunTan;             // tangent of the sun's angular radius
uniform mat4 uCascadeVP[4];
uniform vec4 uCascadeSplit;        // view depth where each cascade ends
uniform vec4 uCascadeBias;         // normal offset, metres
#ifndef uCascades  // a compile-time constant in specialised programs
uniform int uCascades;
#endif
uniform vec2 uShadowTileUV;        // one tile's extent in uv (cascade i at column i % 2, row i / 2)
uniform vec4 uCascadeExtent;       // share of its tile, from its lower left corner, each cascade drew
uniform vec2 uShadowTexel;         // one atlas texel in uv
uniform float uShadowSoftness;     // filter radius, texels

const float kGoldenAngle = 2.39996323;

// The compare taps on the unit disc: a golden-angle spiral, 16 taps.
#define SUN_TAP(k) (vec2(cos(kGoldenAngle * float(k)), sin(kGoldenAngle * float(k))) * sqrt((float(k) + 0.5) / 16.0))
const vec2 kSunTaps[16] = vec2[16](
    SUN_TAP(0), SUN_TAP(1), SUN_TAP(2), SUN_TAP(3),
    SUN_TAP(4), SUN_TAP(5), SUN_TAP(6), SUN_TAP(7),
    SUN_TAP(8), SUN_TAP(9), SUN_TAP(10), SUN_TAP(11),
    SUN_TAP(12), SUN_TAP(13), SUN_TAP(14), SUN_TAP(15));

float cascadeShadow(int i, vec3 P, vec3 n, float noise) {
    vec4 lp = uCascadeVP[i] * vec4(P + n * uCascadeBias[i], 1.0);
    vec3 p = lp.xyz / lp.w * 0.5 + 0.5;
    if (p.z >= 1.0) return 1.0;
    vec2 origin = vec2(float(i % 2), float(i / 2)) * uShadowTileUV;
    vec2 extent = uShadowTileUV * uCascadeExtent[i];
    vec2 uv = p.xy * extent + origin;
    vec2 lo = origin + 4.0 * uShadowTexel;
    vec2 hi = origin + (extent - 4.0 * uShadowTexel);
    float angle = noise * 2.0 * PI;
    float ca = cos(angle), sa = sin(angle);
    mat2 rot = mat2(ca, sa, -sa, ca);
    float radius = uShadowSoftness;
    // With contact hardening a pixel whose search finds no blocker is lit and one whose
    // every tap is blocked is in shadow: it takes no compare taps. They run in a loop of
    // that many trips, which a block of pixels that all settled leaves at once (a software
    // rasteriser runs an if's body for the whole block, whether or not a pixel takes it).
    int taps = 16;
    float settled = 1.0;
    if (uContactHardening == 1) {
        float perDepth = uCascadeDepthRange[i] * 2.0 * uSunTan / uCascadeTexelWorld[i];
        // Bounds kept in order for any softness (clamp is undefined with lo above hi).
        float search = clamp(30.0 / uCascadeDepthRange[i] * perDepth, min(uShadowSoftness, 32.0), 32.0);
        float blockerSum = 0.0;
        int blockers = 0;
        for (int k = 0; k < 12; ++k) {
            float a = kGoldenAngle * float(k) + 1.0;
            vec2 o = rot * (vec2(cos(a), sin(a)) * sqrt((float(k) + 0.5) / 12.0) * search);
            float z = textureLod(uShadowDepth, clamp(uv + o * uShadowTexel, lo, hi), 0.0).r;
            if (z < p.z - 0.0002) {
                blockerSum += z;
                ++blockers;
            }
        }
        if (blockers == 0 || blockers == 12) {
            taps = 0;
            settled = blockers == 0 ? 1.0 : 0.0;
        }
        float mean = blockerSum / float(max(blockers, 1));
        radius = clamp((p.z - mean) * perDepth, min(max(1.0, 0.4 * uShadowSoftness), search), search);
    }
    // Tested at the bottom: a settled pixel's one trip is thrown away, and a block that
    // takes the taps runs 16 trips, not a 17th with every pixel masked off.
    float sum = 0.0;
    int k = 0;
    do {
        vec2 o = rot * (kSunTaps[k] * radius);
        sum += texture(uShadow, vec3(clamp(uv + o * uShadowTexel, lo, hi), p.z - 0.0002));
    } while (++k < taps);
    return taps == 0 ? settled : sum / 16.0;
}

// Sun visibility at P (normal n) at a view depth, blended over the last 12% of a cascade.
float sunShadow(vec3 P, vec3 n, float viewDepth, float noise) {
    int c = uCascades;
    float start = 0.0, fade = 0.0;
    for (int i = 0; i < 4; ++i) {
        if (i >= uCascades) break;
        float split = uCascadeSplit[i];
        if (split > viewDepth) {
            c = i;
            fade = smoothstep(0.88, 1.0, (viewDepth - start) / max(split - start, 1e-3));
            break;
        }
        start = split;
    }
    if (c >= uCascades) return 1.0;
    // The pixel's cascade, then the next one where it blends: a second trip of a loop,
    // which a block of pixels that does not blend never takes. The loop tests at the
    // bottom: a software rasteriser leaves a loop only at the end of a trip that no pixel
    // continues, so a test at the top ran a whole lookup once more, masked off, for every
    // block.
    float s = 1.0, next = 1.0;
    int last = min(c + (fade > 0.0 ? 1 : 0), uCascades - 1);
    int i = c;
    do {
        float v = cascadeShadow(i, P, n, noise);
        if (i == c)
            s = v;
        else
            next = v;
    } while (++i <= last);
    return fade > 0.0 ? mix(s, next, fade) : s;
}

// One hardware-filtered tap without normal offset, for fog and particles.
float sunShadowVolume(vec3 P, float viewDepth) {
    int c = 0;
    for (int i = 0; i < 4; ++i)
        if (i < uCascades && uCascadeSplit[i] < viewDepth) ++c;
    if (c >= uCascades) return 1.0;
    vec4 lp = uCascadeVP[c] * vec4(P, 1.0);
    vec3 p = lp.xyz / lp.w * 0.5 + 0.5;
    if (p.z >= 1.0) return 1.0;
    vec2 origin = vec2(float(c % 2), float(c / 2)) * uShadowTileUV;
    return texture(uShadow, vec3(clamp(p.xy, 0.0, 1.0) * (uShadowTileUV * uCascadeExtent[c]) + origin, p.z - 0.0005));
}
