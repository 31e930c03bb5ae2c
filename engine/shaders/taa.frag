// taa.frag: temporal anti-aliasing. Blends the current (jittered) HDR frame into the
// reprojected history, clipped to the current neighbourhood in YCoCg; writes the new
// history, which is also the frame's anti-aliased HDR image. Below full size a prepass build
// (TAA_PREPARE 1) and the upsampler (UPSAMPLE 1) resolve the scene up to the output size (see
// the mains below).
// Texture units: unit::kTaaProgram in engine/render/texture_units.h.
#include "common.glsl"
#include "scene_view.glsl"

#ifndef UPSAMPLE
#define UPSAMPLE 0
#endif
#ifndef TAA_PREPARE
#define TAA_PREPARE 0
#endif

uniform sampler2D uCurrent;    // read through a nearest sampler
uniform sampler2D uHistory;
uniform sampler2D uVelocity;   // UV units, current minus last frame
uniform sampler2D uDepth;      // nearest
uniform mat4 uReproject;       // this frame's jittered clip space -> last frame's
uniform vec2 uTexel;
uniform float uFeedback;
uniform int uHistoryValid;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

vec3 toYCoCg(vec3 c) {
    return vec3(c.r * 0.25 + c.g * 0.5 + c.b * 0.25, c.r * 0.5 - c.b * 0.5, -c.r * 0.25 + c.g * 0.5 - c.b * 0.25);
}
vec3 fromYCoCg(vec3 c) { return vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z); }
// Reversible tone curve (Karis 2014, "High Quality Temporal Supersampling"): keeps bright
// pixels from dominating the blend.
vec3 compress(vec3 v) { return v / (1.0 + luminance(v)); }
vec3 expand(vec3 v) { return v / (1.0 - min(luminance(max(v, vec3(0.0))), 0.99)); }
// NaN or infinity -> black; anything else clamped to the half-float range we keep.
vec3 finite(vec3 v) {
    bvec3 bad = bvec3(isnan(v.x) || isinf(v.x), isnan(v.y) || isinf(v.y), isnan(v.z) || isinf(v.z));
    if (any(bad)) return vec3(0.0);
    return clamp(v, 0.0, 60000.0);
}

// Catmull-Rom history in five bilinear taps (Jimenez 2016, "Filmic SMAA"); centreAlpha is the
// alpha of the middle tap, a bilinear read within a texel of uv.
vec3 historyCatmullRom(vec2 uv, out float centreAlpha) {
    vec2 size = 1.0 / uTexel;
    vec2 pos = uv * size;
    vec2 c = floor(pos - 0.5) + 0.5;
    vec2 f = pos - c;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 tc0 = (c - 1.0) * uTexel;
    vec2 tc3 = (c + 2.0) * uTexel;
    vec2 tc12 = (c + w2 / w12) * uTexel;
    float k0 = w12.x * w0.y, k1 = w0.x * w12.y, k2 = w12.x * w12.y, k3 = w3.x * w12.y, k4 = w12.x * w3.y;
    vec4 centre = textureLod(uHistory, vec2(tc12.x, tc12.y), 0.0);
    centreAlpha = centre.a;
    vec3 sum = textureLod(uHistory, vec2(tc12.x, tc0.y), 0.0).rgb * k0
             + textureLod(uHistory, vec2(tc0.x, tc12.y), 0.0).rgb * k1
             + centre.rgb * k2
             + textureLod(uHistory, vec2(tc3.x, tc12.y), 0.0).rgb * k3
             + textureLod(uHistory, vec2(tc12.x, tc3.y), 0.0).rgb * k4;
    return max(sum / (k0 + k1 + k2 + k3 + k4), vec3(0.0));
}

#if UPSAMPLE == 0 && TAA_PREPARE == 0
void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    // The current frame and the depth are read per texel, not filtered: the pass binds a
    // nearest sampler (clamped to the edge) to the current frame, so a tap at a texel's
    // centre reads that texel alone (a filtered tap a hair off the centre would mix in a
    // NaN neighbour and black out pixels that are fine). Nearest sampling reads the same
    // texels as texelFetch of the clamped pixel would, and llvmpipe runs it in fewer
    // instructions than texelFetch, whose bounds checks it cannot drop.
    vec3 cur = vec3(0.0), curY = vec3(0.0);  // the pixel itself, from the neighbourhood's centre tap

    vec3 m1 = vec3(0.0), m2 = vec3(0.0), lo = vec3(1e9), hi = vec3(-1e9);
    float nearest = 1.0;
    vec2 nearestUV = uv;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 tuv = uv + vec2(x, y) * uTexel;
            vec3 c = finite(textureLod(uCurrent, tuv, 0.0).rgb);
            vec3 v = toYCoCg(compress(c));
            if (x == 0 && y == 0) {
                cur = c;
                curY = v;
            }
            m1 += v;
            m2 += v * v;
            lo = min(lo, v);
            hi = max(hi, v);
            float d = textureLod(uDepth, tuv, 0.0).r;
            if (d < nearest) { nearest = d; nearestUV = tuv; }
        }
    }

    vec2 velocity;
    if (nearest >= 1.0) {
        vec4 prev = uReproject * vec4(vNdc, 1.0, 1.0);
        velocity = uv - (prev.xy / prev.w * 0.5 + 0.5);
    } else {
        velocity = textureLod(uVelocity, nearestUV, 0.0).xy;
    }
    vec2 prevUV = uv - velocity;
    if (uHistoryValid == 0 || prevUV.x < 0.0 || prevUV.x > 1.0 || prevUV.y < 0.0 || prevUV.y > 1.0) {
        oColor = vec4(cur, 1.0);
        return;
    }
    float unusedAlpha;
    vec3 hist = toYCoCg(compress(finite(historyCatmullRom(prevUV, unusedAlpha))));

    // Variance clipping (Salvi 2016) inside the min/max box.
    vec3 mean = m1 / 9.0;
    vec3 sigma = sqrt(max(m2 / 9.0 - mean * mean, vec3(0.0)));
    vec3 boxLo = max(lo, mean - 1.25 * sigma);
    vec3 boxHi = min(hi, mean + 1.25 * sigma);
    vec3 centre = 0.5 * (boxLo + boxHi);
    vec3 extent = 0.5 * (boxHi - boxLo) + 1e-4;
    vec3 dv = hist - centre;
    vec3 a = abs(dv / extent);
    float m = max(a.x, max(a.y, a.z));
    if (m > 1.0) hist = centre + dv / m;

    float speed = length(velocity / uTexel);
    float feedback = mix(uFeedback, uFeedback * 0.85, saturate(speed / 30.0));
    vec3 result = mix(curY, hist, feedback);
    oColor = vec4(finite(expand(fromYCoCg(result))), 1.0);
}
#elif TAA_PREPARE
// Below full size the upsampler (the build below) starts from what this build works out once
// per scene pixel, where every output pixel around that pixel would otherwise work it out
// again (4 of them at half scale, 16 at a quarter): the pixel's sample converted for the
// blend (toYCoCg(compress(...))), the clip box of its 3 x 3 neighbourhood and the motion of
// the nearest surface of it and its four side neighbours (a foreground edge takes the
// foreground's motion), packed in three targets of the scene targets' size: (sample, motion
// x), (box low, motion y) and (box high, 1 where the neighbourhood is sky alone: the output
// pixel reprojects itself).
layout(location = 1) out vec4 oBoxLow;
layout(location = 2) out vec4 oBoxHigh;

vec2 texelUV(vec2 t) { return (clamp(t, vec2(0.0), uSceneSize - 1.0) + 0.5) * uSceneTexel; }

void main() {
    vec2 p = floor(gl_FragCoord.xy);
    vec3 m1 = vec3(0.0), m2 = vec3(0.0), lo = vec3(1e9), hi = vec3(-1e9), centre = vec3(0.0);
    float nearest = 1.0;
    vec2 nearestUV = texelUV(p);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 tuv = texelUV(p + vec2(x, y));
            vec3 v = toYCoCg(compress(finite(textureLod(uCurrent, tuv, 0.0).rgb)));
            if (x == 0 && y == 0) centre = v;
            m1 += v;
            m2 += v * v;
            lo = min(lo, v);
            hi = max(hi, v);
            // The nearest surface of the pixel and its four neighbours across the sides.
            if (x * y != 0) continue;
            float d = textureLod(uDepth, tuv, 0.0).r;
            if (d < nearest) { nearest = d; nearestUV = tuv; }
        }
    }
    // Variance clipping (Salvi 2016) inside the min/max box, as at full size.
    vec3 mean = m1 / 9.0;
    vec3 sigma = sqrt(max(m2 / 9.0 - mean * mean, vec3(0.0)));
    bool sky = nearest >= 1.0;
    vec2 motion = sky ? vec2(0.0) : textureLod(uVelocity, nearestUV, 0.0).xy;
    oColor = vec4(centre, motion.x);
    oBoxLow = vec4(max(lo, mean - 1.25 * sigma), motion.y);
    oBoxHigh = vec4(min(hi, mean + 1.25 * sigma), sky ? 1.0 : 0.0);
}
#else
// The scene was drawn at uSceneSize, below the output size, into the lower left corner of
// targets whose texels are uSceneTexel, with this frame's jitter moving its samples by
// uJitterPixels; the prepass (TAA_PREPARE above) has made each scene pixel's sample, clip
// box and motion. Each output pixel takes the scene sample nearest its centre and weighs it
// by its distance at the output pixel's size: a sample that lands close adds much, one a
// scene pixel away next to nothing (and those further from the centre than the nearest add
// less still). Frame after frame the jitter brings samples close to every output pixel, and
// the history (reprojected and clipped as at full size, at the output size) keeps in alpha
// how much it has gathered, as a share of uMaxWeight: new samples count by their weight
// against it, so the first frames fill in quickly and a converged pixel moves by the same
// share as at the output size (uFeedback).
uniform sampler2D uSamples;    // the prepass's (sample in YCoCg of compressed colour, motion x), linear
uniform sampler2D uBoxLow;     // (clip box low, motion y)
uniform sampler2D uBoxHigh;    // (clip box high, 1 for sky)
uniform vec2 uSceneScale;      // scene pixels per output pixel, per axis
uniform vec2 uJitterPixels;    // this frame's jitter, scene pixels
uniform float uMaxWeight;      // most weight a history pixel holds: uFeedback / (1 - uFeedback)
// uReproject maps this frame's unjittered clip space to last frame's here: the output pixel's
// centre is not jittered.

// Weight of a sample d away, in units of the filter's pixel: (1 - d^2 / 2.25)^4, within a
// tenth of the fitted Blackman-Harris exp(-2.29 d^2) where it matters and without an exp.
float sampleWeight(vec2 d) {
    float x = saturate(1.0 - dot(d, d) * (1.0 / 2.25));
    x *= x;
    return x * x;
}

vec2 texelUV(vec2 t) { return (clamp(t, vec2(0.0), uSceneSize - 1.0) + 0.5) * uSceneTexel; }

// This frame's samples around q spread over a scene pixel: one bilinear tap (uSamples filters
// linearly; the nearest sample is fetched texel by texel), kept inside the scene's corner.
vec3 spreadEstimate(vec2 q) { return textureLod(uSamples, min(q * uSceneTexel, uSceneMax), 0.0).rgb; }

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec2 q = uv * uSceneSize + uJitterPixels;  // the pixel's centre in this frame's scene pixels
    vec2 t = clamp(floor(q), vec2(0.0), uSceneSize - 1.0);
    vec2 tuv = (t + 0.5) * uSceneTexel;
    vec4 sample0 = texelFetch(uSamples, ivec2(t), 0);
    vec4 boxLow = textureLod(uBoxLow, tuv, 0.0);
    vec4 boxHigh = textureLod(uBoxHigh, tuv, 0.0);
    float nearW = sampleWeight((t + 0.5 - q) / uSceneScale);

    vec2 velocity;
    if (boxHigh.a > 0.5) {
        vec4 prev = uReproject * vec4(vNdc, 1.0, 1.0);
        velocity = uv - (prev.xy / prev.w * 0.5 + 0.5);
    } else {
        velocity = vec2(sample0.a, boxLow.a);
    }
    vec2 prevUV = uv - velocity;
    if (uHistoryValid == 0 || prevUV.x < 0.0 || prevUV.x > 1.0 || prevUV.y < 0.0 || prevUV.y > 1.0) {
        // Nothing gathered here yet: this frame's samples spread over a scene pixel (no holes),
        // held lightly so that the first close samples replace them.
        oColor = vec4(finite(expand(fromYCoCg(spreadEstimate(q)))), 0.2 / uMaxWeight);
        return;
    }
    // The history in one bilinear tap (at full size five, Catmull-Rom): a still pixel reads its
    // own texel exactly, a moving one a little softened, where the five taps would cost the
    // upsampler as much as the rest of it.
    vec4 reprojected = textureLod(uHistory, prevUV, 0.0);
    float histAlpha = reprojected.a;
    vec3 hist = toYCoCg(compress(finite(reprojected.rgb)));
    float histW = histAlpha * uMaxWeight;

    vec3 centre = 0.5 * (boxLow.rgb + boxHigh.rgb);
    vec3 extent = 0.5 * (boxHigh.rgb - boxLow.rgb) + 1e-4;
    vec3 dv = hist - centre;
    vec3 a = abs(dv / extent);
    float m = max(a.x, max(a.y, a.z));
    if (m > 1.0) {
        // A history the neighbourhood disowns counts the less the further it lay outside.
        hist = centre + dv / m;
        histW /= m;
    }

    float speed = length(velocity / uTexel);
    float feedback = mix(uFeedback, uFeedback * 0.85, saturate(speed / 30.0));
    histW = min(histW, feedback / (1.0 - feedback));
    // This frame's estimate: the nearest sample by its closeness, and the samples spread over
    // a scene pixel at a small weight of their own, so that a pixel that few close samples
    // have reached yet is smooth rather than its nearest sample's block.
    const float kSpread = 0.2;
    vec3 current = (sample0.rgb * nearW + spreadEstimate(q) * kSpread) / (nearW + kSpread);
    float curW = min(nearW + kSpread, 1.0);
    float total = histW + curW;
    vec3 result = (hist * histW + current * curW) / max(total, 1e-6);
    oColor = vec4(finite(expand(fromYCoCg(result))), min(total, uMaxWeight) / uMaxWeight);
}
#endif
