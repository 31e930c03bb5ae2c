// bloom_filter.glsl: one level of the bloom chain's down filter and the first level's
// threshold, shared by bloom_down.frag and, below full size, the motion blur's layer, which
// makes the chain's first level in the same pass (motion_blur.frag, BLOOM_FIRST_LEVEL).
// The 13-tap filter follows Jimenez 2014 ("Next Generation Post Processing in Call of Duty:
// Advanced Warfare"); BLOOM_TAPS 9 (below full size) takes the nearest separable filter
// instead: per axis texels weighted 1 3 4 4 3 1, three filtered taps, within a level of the
// 13 taps in the final picture.

#ifndef BLOOM_TAPS
#define BLOOM_TAPS 13
#endif

vec3 bloomTap(sampler2D src, vec2 uv, vec2 texel, float x, float y) {
    return textureLod(src, uv + vec2(x, y) * texel, 0.0).rgb;
}

// The filtered source around `uv`; `texel` is one texel of the source. The centre tap is
// read at `uv` itself (the same place as uv + 0 x texel), where a caller's own read of the
// place is the same read and made once.
vec3 bloomDown(sampler2D src, vec2 uv, vec2 texel) {
#if BLOOM_TAPS == 13
    vec3 a = bloomTap(src, uv, texel, -2.0, 2.0), b = bloomTap(src, uv, texel, 0.0, 2.0), c = bloomTap(src, uv, texel, 2.0, 2.0);
    vec3 d = bloomTap(src, uv, texel, -2.0, 0.0), e = textureLod(src, uv, 0.0).rgb, f = bloomTap(src, uv, texel, 2.0, 0.0);
    vec3 g = bloomTap(src, uv, texel, -2.0, -2.0), h = bloomTap(src, uv, texel, 0.0, -2.0), i = bloomTap(src, uv, texel, 2.0, -2.0);
    vec3 j = bloomTap(src, uv, texel, -1.0, 1.0), k = bloomTap(src, uv, texel, 1.0, 1.0);
    vec3 l = bloomTap(src, uv, texel, -1.0, -1.0), m = bloomTap(src, uv, texel, 1.0, -1.0);
    return 0.125 * e + 0.03125 * (a + c + g + i) + 0.0625 * (b + d + f + h) + 0.125 * (j + k + l + m);
#else
    return 0.25 * textureLod(src, uv, 0.0).rgb
         + 0.125 * (bloomTap(src, uv, texel, -1.75, 0.0) + bloomTap(src, uv, texel, 1.75, 0.0)
                    + bloomTap(src, uv, texel, 0.0, -1.75) + bloomTap(src, uv, texel, 0.0, 1.75))
         + 0.0625 * (bloomTap(src, uv, texel, -1.75, -1.75) + bloomTap(src, uv, texel, 1.75, -1.75)
                     + bloomTap(src, uv, texel, -1.75, 1.75) + bloomTap(src, uv, texel, 1.75, 1.75));
#endif
}

// The first level's soft-knee threshold (knee half the threshold), then the clamp to 64
// every level has.
vec3 bloomThresholded(vec3 color, float threshold) {
    float br = max(color.r, max(color.g, color.b));
    float knee = threshold * 0.5;
    float soft = clamp(br - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-4);
    return color * (max(soft, br - threshold) / max(br, 1e-4));
}
