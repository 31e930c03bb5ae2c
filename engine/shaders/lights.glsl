// lights.glsl: clustered point and spot lights (16 x 9 tiles x 24 log depth slices) with
// their local shadow tiles. World space; light colours linear and premultiplied by the
// intensity.
// Texture units: the lit set (unit::kLightData .. kLightEntryGrid, kLocalShadow) in engine/render/texture_units.h.
#include "brdf.glsl"
#include "light_reach.glsl"

uniform sampler2D uLightData;        // row 0: 4 texels per light; row 1: tile matrices
uniform usampler2D uClusterGrid;     // (offset, count) per cluster
uniform usampler2D uLightIndices;    // 4096 wide
// The lit passes' own copy of the lists, over the clusters with each slice split in four:
// per cell (first entry, shadowed entries, entries), only the lights that may reach it, the
// shadowed ones first; per entry four texels, its light's 0, 2, 1 and 3. 4096 wide.
uniform usampler2D uLightEntryGrid;
uniform sampler2D uLightEntries;
uniform sampler2DShadow uLocalShadow;
uniform vec3 uClusterDims;           // (16, 9, 24)
uniform vec2 uClusterDepth;          // slice = log(depth) x scale + bias
uniform vec2 uScreenSize;
uniform float uLocalShadowGrid;      // 8 tiles per row
uniform float uLocalShadowTexel;     // one atlas texel in uv

// The grid texel of the cell of a window pixel (y from the bottom) at a view depth, with
// each slice split in `split`.
ivec2 clusterTexel(vec2 pixel, float viewDepth, float split) {
    // Clamped as floats before the conversion: an infinite or huge value has no int.
    int cx = int(clamp(pixel.x / uScreenSize.x * 16.0, 0.0, 15.0));
    int cy = int(clamp(pixel.y / uScreenSize.y * 9.0, 0.0, 8.0));
    int cz = int(clamp((log(max(viewDepth, 1e-3)) * uClusterDepth.x + uClusterDepth.y) * split, 0.0, 24.0 * split - 1.0));
    return ivec2(cx + 16 * cz, cy);
}

// (offset, count) of the cluster's index list.
uvec2 clusterOf(vec2 pixel, float viewDepth) {
    return texelFetch(uClusterGrid, clusterTexel(pixel, viewDepth, 1.0), 0).rg;
}

uint lightIndexAt(uint k) {
    return texelFetch(uLightIndices, ivec2(int(k % 4096u), int(k / 4096u)), 0).r;
}

vec4 lightTexel(uint light, int t) { return texelFetch(uLightData, ivec2(int(light) * 4 + t, 0), 0); }

// Texel t of entry k of the lit passes' copy: 0 position and range, 1 spot axis and outer
// cosine, 2 colour and inner cosine, 3 shadow.
vec4 entryTexel(uint k, int t) {
    uint i = 4u * k + uint(t);
    return texelFetch(uLightEntries, ivec2(int(i % 4096u), int(i / 4096u)), 0);
}

// Switches a specialised program fixes at compile time: LOCAL_LIGHTS 0 when the frame has
// no local light, LOCAL_SHADOWS 0 when none has a shadow tile (the results are the same).
#ifndef LOCAL_LIGHTS
#define LOCAL_LIGHTS 1
#endif
#ifndef LOCAL_SHADOWS
#define LOCAL_SHADOWS 1
#endif

// The 8 shadow taps on the unit disc: a golden-angle spiral.
#define LOCAL_TAP(k) (vec2(cos(2.39996323 * float(k)), sin(2.39996323 * float(k))) * sqrt((float(k) + 0.5) / 8.0))
const vec2 kLocalTaps[8] = vec2[8](LOCAL_TAP(0), LOCAL_TAP(1), LOCAL_TAP(2), LOCAL_TAP(3),
                                   LOCAL_TAP(4), LOCAL_TAP(5), LOCAL_TAP(6), LOCAL_TAP(7));

// The rotation of the shadow taps for a pixel's noise value (0..1).
mat2 tapRotation(float noise) {
    float angle = noise * 2.0 * PI;
    float ca = cos(angle), sa = sin(angle);
    return mat2(ca, sa, -sa, ca);
}

// Visibility of the light with texel 3 `info` at P; taps 1 (volumes) or 8 (surfaces) turned
// by `rot`.
float localShadow(vec4 info, vec3 lightPos, vec3 P, vec3 N, mat2 rot, int taps) {
    if (LOCAL_SHADOWS == 0 || info.x < 0.0) return 1.0;
    vec3 d = P - lightPos;
    int tile = int(info.x + 0.5);
    if (info.y > 1.5) {
        vec3 ad = abs(d);
        int face;
        if (ad.x >= ad.y && ad.x >= ad.z) face = d.x > 0.0 ? 0 : 1;
        else if (ad.y >= ad.z) face = d.y > 0.0 ? 2 : 3;
        else face = d.z > 0.0 ? 4 : 5;
        tile += face;
    }
    vec3 Pb = P + N * (info.z * length(d) * 1.5);
    mat4 m = mat4(texelFetch(uLightData, ivec2(4 * tile, 1), 0), texelFetch(uLightData, ivec2(4 * tile + 1, 1), 0),
                  texelFetch(uLightData, ivec2(4 * tile + 2, 1), 0), texelFetch(uLightData, ivec2(4 * tile + 3, 1), 0));
    vec4 c = m * vec4(Pb, 1.0);
    if (c.w <= 0.0) return 1.0;
    vec3 p = c.xyz / c.w * 0.5 + 0.5;
    float s = 1.0 / uLocalShadowGrid;
    vec2 origin = vec2(float(tile % 8), float(tile / 8)) * s;
    vec2 lo = origin + vec2(1.5 * uLocalShadowTexel);
    vec2 hi = origin + vec2(s - 1.5 * uLocalShadowTexel);
    vec2 uv = clamp(origin + clamp(p.xy, 0.0, 1.0) * s, lo, hi);
    if (taps <= 1) return texture(uLocalShadow, vec3(uv, p.z));
    // The taps stay a loop (the first index is written so that the compiler cannot count
    // the trips and unroll it): a software rasteriser runs code under an if for every pixel
    // of a block, but leaves a loop as soon as no pixel of the block is in it, so a block
    // where no pixel's light casts a shadow pays one tap here instead of eight. The test
    // at the bottom spares the masked extra trip a test at the top costs.
    float sum = 0.0;
    int k = min(tile, 0);  // 0: the tile is never negative here
    do {
        vec2 o = rot * (kLocalTaps[k] * 1.5);
        sum += texture(uLocalShadow, vec3(clamp(uv + o * uLocalShadowTexel, lo, hi), p.z));
    } while (++k < 8);
    return sum / 8.0;
}

// Whether P lies within the range of `light`; if so, the direction towards it (L), its colour
// and its attenuation: distance falloff, spot cone and shadow (`taps` shadow samples around
// P pushed along N).
bool lightAt(uint light, vec3 P, vec3 N, mat2 rot, int taps, out vec3 L, out vec3 color, out float att) {
    vec4 t0 = lightTexel(light, 0);
    if (!lightFalloff(t0, P, L, att)) return false;
    vec4 t1 = lightTexel(light, 1);
    att *= spotCone(t1, lightTexel(light, 2), L);
    vec4 info = lightTexel(light, 3);
    if (info.x >= 0.0 && att > 0.0) att *= localShadow(info, t0.xyz, P, N, rot, taps);
    color = t1.rgb;
    return true;
}

// From entry k on, up to `end`, the first light that adds light at P: false when none is
// left. Passed over: lights out of reach, outside a spot's outer cone, or behind the surface
// when no shading model wraps light round it (each adds exactly 0; the cone's factor is 0
// up to the outer cosine, as spotCone has it, so the test here is the same comparison).
// k stays at the light found, with its texels 0 and 1, its direction and its distance;
// the distance falloff is left to the light found.
bool nextLight(uint end, vec3 P, vec3 N, inout uint k, out vec4 t0, out vec4 t1, out vec3 L, out float d) {
    t0 = vec4(0.0);
    t1 = vec4(0.0);
    L = vec3(0.0);
    d = 0.0;
    if (k >= end) return false;
    bool found = false;
    do {
        t0 = entryTexel(k, 0);
        if (lightReach(t0, P, L, d) && (SHADING_SUBSURFACE == 1 || dot(N, L) > 0.0)) {
            t1 = entryTexel(k, 1);
            if (t1.w <= -1.5 || dot(-L, t1.xyz) > t1.w) {
                found = true;
                break;
            }
        }
    } while (++k < end);
    return found;
}

vec3 localLights(vec3 P, vec3 N, vec3 V, vec3 albedo, float metallic, float roughness, float viewDepth,
                 vec2 pixel, float noise) {
    if (LOCAL_LIGHTS == 0) return vec3(0.0);
    uvec3 cluster = texelFetch(uLightEntryGrid, clusterTexel(pixel, viewDepth, 4.0), 0).xyz;
    vec3 sum = vec3(0.0);
    // The cluster's lights in order, the ones that add nothing here passed over in the
    // small loop of nextLight, so the shading below runs once per light that adds light to
    // some pixel of a block, not once per light of the cluster. A software rasteriser runs
    // the body of an if for every pixel of a block, and leaves a loop only at the end of a
    // trip that no pixel of the block continues: the loops test at the bottom, so a block
    // does not run the shading (nor a search step) once more after its last light. For the
    // same reason the lights with a shadow tile come first and have a loop of their own:
    // the shadow's set-up and taps run once per shadowed light a block stops at, not once
    // per light.
    uint k = cluster.x;
    vec4 t0, t1;
    vec3 L;
    float d;
    bool found;
#if LOCAL_SHADOWS
    mat2 rot = tapRotation(noise);
    uint shadowedEnd = cluster.x + cluster.y;
    found = nextLight(shadowedEnd, P, N, k, t0, t1, L, d);
    if (found) do {
        vec4 t2 = entryTexel(k, 2);
        float att = distanceFalloff(d, t0.w);
        att *= spotCone(t2, t1, L);
        att *= localShadow(entryTexel(k, 3), t0.xyz, P, N, rot, 8);
        sum += evalSurface(N, V, L, albedo, metallic, roughness, t2.rgb * att);
        ++k;
        found = nextLight(shadowedEnd, P, N, k, t0, t1, L, d);
    } while (found);
    k = shadowedEnd;
#endif
    uint end = cluster.x + cluster.z;
    found = nextLight(end, P, N, k, t0, t1, L, d);
    if (found) do {
        vec4 t2 = entryTexel(k, 2);
        float att = distanceFalloff(d, t0.w);
        att *= spotCone(t2, t1, L);
        sum += evalSurface(N, V, L, albedo, metallic, roughness, t2.rgb * att);
        ++k;
        found = nextLight(end, P, N, k, t0, t1, L, d);
    } while (found);
    return sum;
}

// Light of the local lights scattered towards the camera at P along the camera ray rd.
vec3 localLightScattering(vec3 P, vec3 rd, float g, float viewDepth, vec2 pixel) {
    uvec2 cluster = clusterOf(pixel, viewDepth);
    vec3 sum = vec3(0.0);
    for (uint k = 0u; k < cluster.y; ++k) {
        vec3 L, color;
        float att;
        if (!lightAt(lightIndexAt(cluster.x + k), P, vec3(0.0), mat2(1.0), 1, L, color, att)) continue;
        sum += color * att * phaseHG(dot(rd, L), g);
    }
    return sum;
}

// Number of lights in the pixel's cluster.
int lightCountAt(vec2 pixel, float viewDepth) { return int(clusterOf(pixel, viewDepth).y); }
