// taa.frag: temporal anti-aliasing. Blends the current (jittered) HDR frame into the
// reprojected history, clipped to the current neighbourhood in YCoCg; writes the new
// history, which is also the frame's anti-aliased HDR image. Built with UPSAMPLE 1 it
// resolves a scene drawn below the output size up to it (see the second main below).
// Texture units: unit::kTaaProgram in engine/render/texture_units.h.
#include "common.glsl"
#include "scene_view.glsl"

#ifndef UPSAMPLE
#define UPSAMPLE 0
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

#if UPSAMPLE == 0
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
#else
// The scene was drawn at uSceneSize, below the output size, into the lower left corner of
// targets whose texels are uSceneTexel, with this frame's jitter moving its samples by
// uJitterPixels. Each output pixel takes the 3 x 3 scene samples around its centre and
// weighs each by its distance at the output pixel's size: a sample that lands close adds
// much, one a scene pixel away next to nothing. Frame after frame the jitter brings samples
// close to every output pixel, and the history (reprojected and clipped as above, at the
// output size) keeps in alpha how much it has gathered, as a share of uMaxWeight: new samples
// count by their weight against it, so the first frames fill in quickly and a converged
// pixel moves by the same share as at the output size (uFeedback).
uniform vec2 uSceneScale;      // scene pixels per output pixel, per axis
uniform vec2 uJitterPixels;    // this frame's jitter, scene pixels
uniform float uMaxWeight;      // most weight a history pixel holds: uFeedback / (1 - uFeedback)
// uReproject maps this frame's unjittered clip space to last frame's here: the output pixel's
// centre is not jittered.

// Weight of a sample d away, in units of the filter's pixel (Blackman-Harris, fitted).
float sampleWeight(vec2 d) { return exp(-2.29 * dot(d, d)); }

// This frame's samples around q spread over a scene pixel (no holes): the picture where the
// history has nothing yet.
vec3 spatialEstimate(vec2 q, vec2 base) {
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 t = clamp(base + vec2(x, y), vec2(0.0), uSceneSize - 1.0);
            float w = sampleWeight(t + 0.5 - q);
            sum += toYCoCg(compress(finite(textureLod(uCurrent, (t + 0.5) * uSceneTexel, 0.0).rgb))) * w;
            weights += w;
        }
    }
    return sum / weights;
}

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec2 q = uv * uSceneSize + uJitterPixels;  // the pixel's centre in this frame's scene pixels
    vec2 base = floor(q);

    vec3 m1 = vec3(0.0), m2 = vec3(0.0), lo = vec3(1e9), hi = vec3(-1e9);
    vec3 near = vec3(0.0);                     // the samples weighed at the output pixel's size
    float nearW = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            // Clamped to the scene's corner of the targets: beyond it lies last frames' content.
            vec2 t = clamp(base + vec2(x, y), vec2(0.0), uSceneSize - 1.0);
            vec3 v = toYCoCg(compress(finite(textureLod(uCurrent, (t + 0.5) * uSceneTexel, 0.0).rgb)));
            m1 += v;
            m2 += v * v;
            lo = min(lo, v);
            hi = max(hi, v);
            float w = sampleWeight((t + 0.5 - q) / uSceneScale);
            near += v * w;
            nearW += w;
        }
    }
    // The motion of the nearest surface among the four samples around q (a foreground edge
    // takes the foreground's motion).
    vec2 corner = floor(q - 0.5);
    float nearest = 1.0;
    vec2 nearestUV = (base + 0.5) * uSceneTexel;
    for (int k = 0; k < 4; ++k) {
        vec2 t = clamp(corner + vec2(k & 1, k >> 1), vec2(0.0), uSceneSize - 1.0);
        vec2 tuv = (t + 0.5) * uSceneTexel;
        float depth = textureLod(uDepth, tuv, 0.0).r;
        if (depth < nearest) { nearest = depth; nearestUV = tuv; }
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
        // Nothing gathered here yet: this frame's samples spread over a scene pixel (no holes),
        // held lightly so that the first close samples replace them.
        oColor = vec4(finite(expand(fromYCoCg(spatialEstimate(q, base)))), 0.2 / uMaxWeight);
        return;
    }
    float histAlpha;
    vec3 hist = toYCoCg(compress(finite(historyCatmullRom(prevUV, histAlpha))));
    float histW = histAlpha * uMaxWeight;

    vec3 mean = m1 / 9.0;
    vec3 sigma = sqrt(max(m2 / 9.0 - mean * mean, vec3(0.0)));
    vec3 boxLo = max(lo, mean - 1.25 * sigma);
    vec3 boxHi = min(hi, mean + 1.25 * sigma);
    vec3 centre = 0.5 * (boxLo + boxHi);
    vec3 extent = 0.5 * (boxHi - boxLo) + 1e-4;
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
    float curW = min(nearW, 1.0);
    float total = histW + curW;
    vec3 result = (hist * histW + near / max(nearW, 1e-20) * curW) / max(total, 1e-6);
    oColor = vec4(finite(expand(fromYCoCg(result))), min(total, uMaxWeight) / uMaxWeight);
}
#endif
