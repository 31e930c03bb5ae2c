// bloom_down.frag: one level of the bloom chain, 13-tap downsample (Jimenez 2014, "Next
// Generation Post Processing in Call of Duty: Advanced Warfare"); the first level also
// applies the soft-knee threshold. Clamped to 64. BLOOM_TAPS 9 (below full size) takes the
// nearest separable filter instead: per axis texels weighted 1 3 4 4 3 1, three filtered taps,
// within a level of the 13 taps in the final picture.
// Texture units: unit::kBloomSource in engine/render/texture_units.h.
#include "common.glsl"

uniform sampler2D uSrc;
uniform vec2 uTexel;           // one texel of the source
uniform float uThreshold;      // > 0 only for the first level

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

vec3 s(vec2 uv, float x, float y) { return textureLod(uSrc, uv + vec2(x, y) * uTexel, 0.0).rgb; }

#ifndef BLOOM_TAPS
#define BLOOM_TAPS 13
#endif

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
#if BLOOM_TAPS == 13
    vec3 a = s(uv, -2.0, 2.0), b = s(uv, 0.0, 2.0), c = s(uv, 2.0, 2.0);
    vec3 d = s(uv, -2.0, 0.0), e = s(uv, 0.0, 0.0), f = s(uv, 2.0, 0.0);
    vec3 g = s(uv, -2.0, -2.0), h = s(uv, 0.0, -2.0), i = s(uv, 2.0, -2.0);
    vec3 j = s(uv, -1.0, 1.0), k = s(uv, 1.0, 1.0), l = s(uv, -1.0, -1.0), m = s(uv, 1.0, -1.0);
    vec3 color = 0.125 * e + 0.03125 * (a + c + g + i) + 0.0625 * (b + d + f + h) + 0.125 * (j + k + l + m);
#else
    vec3 color = 0.25 * s(uv, 0.0, 0.0)
               + 0.125 * (s(uv, -1.75, 0.0) + s(uv, 1.75, 0.0) + s(uv, 0.0, -1.75) + s(uv, 0.0, 1.75))
               + 0.0625 * (s(uv, -1.75, -1.75) + s(uv, 1.75, -1.75) + s(uv, -1.75, 1.75) + s(uv, 1.75, 1.75));
#endif
    if (uThreshold > 0.0) {
        float br = max(color.r, max(color.g, color.b));
        float knee = uThreshold * 0.5;
        float soft = clamp(br - uThreshold + knee, 0.0, 2.0 * knee);
        soft = soft * soft / (4.0 * knee + 1e-4);
        color *= max(soft, br - uThreshold) / max(br, 1e-4);
    }
    oColor = vec4(min(color, vec3(64.0)), 1.0);
}
