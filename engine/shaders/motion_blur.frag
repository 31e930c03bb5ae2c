// motion_blur.frag: each pixel averages the image along its own motion over the open
// shutter; the sky moves with the camera alone, foreground samples only count as far as
// they move themselves.
// BLOOM_FIRST_LEVEL 1 (the layer over the whole frame, with bloom on) also writes the bloom
// chain's first level, which is the layer's size and reads the same image around the same
// places: the bloom pass then starts from the second level.
// Texture units: unit::kMotionBlurProgram in engine/render/texture_units.h.
#include "scene_view.glsl"
uniform sampler2D uColor;
uniform sampler2D uVelocity;   // UV units, current minus last frame
uniform sampler2D uDepth;
uniform mat4 uReproject;       // this frame's clip space (jittered at scale 1) -> last frame's
uniform float uShutter;        // 0..2
uniform int uSamples;          // 2..32
uniform vec2 uTexel;           // one output pixel
uniform float uNoiseOffset;
#ifndef uLayer
uniform int uLayer;            // 1 below full size: drawn at half the output size, alpha the blur's
                               // share, the colour premultiplied by it (a still pixel is all 0);
                               // a compile-time constant in the pass's builds
#endif

#ifndef BLOOM_FIRST_LEVEL
#define BLOOM_FIRST_LEVEL 0
#endif
#if BLOOM_FIRST_LEVEL
#define BLOOM_TAPS 9
#include "bloom_filter.glsl"
uniform float uBloomThreshold;
layout(location = 1) out vec4 oBloom;
#endif

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

// Interleaved gradient noise (Jimenez 2014), as in common.glsl.
float ign(vec2 p) { return fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715)))); }

// The motion at the view's uv `p`, whose depth (at sceneUVClamped(p)) the caller read.
vec2 motionAt(vec2 p, float depth) {
    if (depth >= 1.0) {
        vec4 prev = uReproject * vec4(p * 2.0 - 1.0, 1.0, 1.0);
        return p - (prev.xy / prev.w * 0.5 + 0.5);
    }
    return textureLod(uVelocity, sceneUVClamped(p), 0.0).xy;
}

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
#if BLOOM_FIRST_LEVEL
    // As bloom_down.frag's first level below full size: uTexel is one texel of its source.
    oBloom = vec4(min(bloomThresholded(bloomDown(uColor, uv, uTexel), uBloomThreshold), vec3(64.0)), 1.0);
#endif
    // The depth of the pixel's own texel. The clamp never moves a pixel's centre out of its
    // texel (the depth is read nearest), so this is also the texel sceneUV(uv) reads.
    float d0 = textureLod(uDepth, sceneUVClamped(uv), 0.0).r;
    vec2 v = motionAt(uv, d0) * uShutter;
    float len = length(v);
    float maxLen = 48.0 * max(uTexel.x, uTexel.y);
    // A still pixel leaves the layer as cleared (0: no share). Discarding it, unlike a return,
    // lets the rasteriser skip the rest of the program for a block of still pixels; with the
    // bloom's level to write it returns instead.
#if BLOOM_FIRST_LEVEL
    if (len < 0.75 * uTexel.x) { oColor = vec4(0.0); return; }
#else
    if (len < 0.75 * uTexel.x && uLayer == 1) discard;
#endif
    // The pixel's own texel, fetched: a filtered tap at the interpolated centre can land a
    // hair off it and mix in a sliver of a neighbour, so a still pixel would not come back
    // exactly as it was.
    vec3 centre = uLayer == 1 ? textureLod(uColor, uv, 0.0).rgb : texelFetch(uColor, ivec2(gl_FragCoord.xy), 0).rgb;
    if (len < 0.75 * uTexel.x) { oColor = vec4(centre, 1.0); return; }
    if (len > maxLen) v *= maxLen / len;

    float jitter = fract(ign(gl_FragCoord.xy) + uNoiseOffset) - 0.5;
    vec3 sum = centre;
    float wsum = 1.0;
    int n = min(uSamples, 32);
    for (int i = 0; i < n; ++i) {
        float t = (float(i) + 0.5 + jitter) / float(uSamples) - 0.5;
        vec2 su = uv + v * t;
        vec2 st = sceneUVClamped(su);
        float ds = textureLod(uDepth, st, 0.0).r;
        float w = 1.0;
        // A sample in front of the pixel is never sky (ds < d0 <= 1), so its motion is its
        // velocity texel: motionAt's reprojection would be worked out and thrown away, and the
        // rasteriser runs both sides of a branch, so that cost every sample of every pixel.
        if (ds < d0 - 1e-4) w = clamp(length(textureLod(uVelocity, st, 0.0).xy) * uShutter / max(len, 1e-5), 0.0, 1.0);
        sum += textureLod(uColor, su, 0.0).rgb * w;
        wsum += w;
    }
    if (uLayer == 0) { oColor = vec4(sum / wsum, 1.0); return; }
    // The layer takes over from the sharp image as the motion grows past the copy threshold.
    float share = clamp((len - 0.75 * uTexel.x) / (1.5 * uTexel.x), 0.0, 1.0);
    oColor = vec4(sum / wsum * share, share);
}
