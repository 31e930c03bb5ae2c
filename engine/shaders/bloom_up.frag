// bloom_up.frag: 3 x 3 tent upsample of the next smaller bloom level, added onto this one.
// BLOOM_TAPS 4 (below full size) reads the same tent through four filtered taps: per axis the
// tent's three filtered taps weigh four texels, and each pair of those is one filtered tap at
// the pair's weighted centre (the same sum, rounded otherwise).
// BLOOM_INTO_LAYER 1 (below full size, with the motion blur's layer this frame) is the chain's
// last step written into that layer instead of level 0: level 0's own texel plus the tent,
// times the bloom's strength, added to the layer's colour (alpha 0 leaves its share alone), so
// the final pass reads one half-size image for both.
// Texture units: unit::kBloomUpProgram in engine/render/texture_units.h.
uniform sampler2D uSrc;
uniform vec2 uTexel;           // one texel of the source
#ifndef BLOOM_INTO_LAYER
#define BLOOM_INTO_LAYER 0
#endif
#if BLOOM_INTO_LAYER
uniform sampler2D uBase;       // level 0, the size of the layer
uniform float uStrength;
#endif

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

vec3 s(vec2 uv, float x, float y) { return textureLod(uSrc, uv + vec2(x, y) * uTexel, 0.0).rgb; }

#ifndef BLOOM_TAPS
#define BLOOM_TAPS 9
#endif

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
#if BLOOM_TAPS == 9
    vec3 c = 4.0 * s(uv, 0.0, 0.0)
           + 2.0 * (s(uv, -1.0, 0.0) + s(uv, 1.0, 0.0) + s(uv, 0.0, -1.0) + s(uv, 0.0, 1.0))
           + s(uv, -1.0, -1.0) + s(uv, 1.0, -1.0) + s(uv, -1.0, 1.0) + s(uv, 1.0, 1.0);
    c /= 16.0;
#elif BLOOM_TAPS == 4
    vec2 pos = uv / uTexel - 0.5;
    vec2 base = floor(pos);
    vec2 t = pos - base;
    vec2 wa = 0.75 - 0.5 * t, wb = 0.25 + 0.5 * t;
    vec2 pa = (base - 0.5 + (0.5 - 0.25 * t) / wa) * uTexel;
    vec2 pb = (base + 1.5 + 0.25 * t / wb) * uTexel;
    vec3 c = wa.x * wa.y * textureLod(uSrc, pa, 0.0).rgb + wb.x * wa.y * textureLod(uSrc, vec2(pb.x, pa.y), 0.0).rgb
           + wa.x * wb.y * textureLod(uSrc, vec2(pa.x, pb.y), 0.0).rgb + wb.x * wb.y * textureLod(uSrc, pb, 0.0).rgb;
#endif
#if BLOOM_INTO_LAYER
    oColor = vec4((texelFetch(uBase, ivec2(gl_FragCoord.xy), 0).rgb + c) * uStrength, 0.0);
#else
    oColor = vec4(c, 1.0);
#endif
}
