// post.frag: the finished HDR image into the 8-bit frame: bloom, exposure, white balance,
// grading, ACES tone mapping, display gamma, lift/gamma/gain, vignette, grain, selection
// outline and dithering. Diagnostic view modes skip the grading.
// Texture units: unit::kPostProgram in engine/render/texture_units.h.
#include "common.glsl"

in vec2 vNdc;

uniform sampler2D uHdr;          // kPostImage: HDR image (or the velocity texture); nearest unless
                                 // the aberration is on
uniform sampler2D uBloom;        // kPostBloom: bloom level 0, or white
uniform sampler2D uMask;         // kPostMask: selection mask, red; nearest
uniform sampler2D uAdapt;        // kPostAdapt: adapted log2 luminance, or white
uniform float uBloomStrength;
#ifndef uHasMask
uniform int uHasMask;
#endif
#ifndef uVignette
uniform int uVignette;
#endif
uniform vec2 uTexel;             // 1 / output size
uniform vec2 uImageUV;           // a uv of the view times this is the place in uHdr: 1 but for
                                 // the velocity texture of a scene below the output size
uniform float uExposure;
#ifndef uAutoExposure
uniform int uAutoExposure;
#endif
uniform vec2 uExposureRange;     // (min, max) of the automatic factor
uniform vec3 uWhiteBalance;
uniform float uContrast;
uniform float uSaturation;
uniform vec3 uLift;
uniform vec3 uGamma;
uniform vec3 uGain;
uniform float uVignetteStrength;
uniform float uChromatic;
uniform float uGrain;
uniform float uGrainSeed;
#ifndef uRawOutput
uniform int uRawOutput;          // 0 graded, 1 raw diagnostic colour, 2 motion vectors
#endif

// The int switches above (in #ifndef) are compile-time constants in specialised programs;
// BLOOM, CHROMATIC and GRAIN 0 leave out effects whose strength is 0.
#ifndef BLOOM
#define BLOOM 1
#endif
#ifndef CHROMATIC
#define CHROMATIC 1
#endif
#ifndef GRAIN
#define GRAIN 1
#endif
// CONTRAST, SATURATION and LIFT_GAMMA_GAIN 0 leave out grading steps whose settings are
// neutral (contrast 1, saturation 1, lift 0, gamma 1, gain 1): each is then the identity but
// for the rounding of its powers and the floors below, which are kept.
#ifndef CONTRAST
#define CONTRAST 1
#endif
#ifndef SATURATION
#define SATURATION 1
#endif
#ifndef LIFT_GAMMA_GAIN
#define LIFT_GAMMA_GAIN 1
#endif
#ifndef MOTION_LAYER
#define MOTION_LAYER 0
#endif
#if MOTION_LAYER
uniform sampler2D uMotionLayer;   // kPostMotion: the motion blur at half the output size, linear,
                                  // premultiplied by its share (alpha); with BLOOM 0 it may also
                                  // hold the bloom, times its strength
#endif

layout(location = 0) out vec4 oColor;

// ACES filmic fit (Narkowicz, "ACES Filmic Tone Mapping Curve", 2015).
vec3 acesFilm(vec3 x) {
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec2 fragCoord = gl_FragCoord.xy;
    vec3 col = texture(uHdr, uv * uImageUV).rgb;
    if (uRawOutput == 2) col = vec3(col.r * 40.0 + 0.5, col.g * 40.0 + 0.5, 0.5);

    if (uRawOutput == 0) {
        if (CHROMATIC == 1 && uChromatic > 0.0) {
            vec2 d = (uv - 0.5) * uChromatic * 0.012 * length(uv - 0.5) * 2.0;
            col.r = texture(uHdr, uv + d).r;
            col.b = texture(uHdr, uv - d).b;
        }
#if MOTION_LAYER
        // Below full size the motion blur leaves a half-size layer, alpha its share here.
        vec4 blurred = texture(uMotionLayer, uv);
        col = col * (1.0 - blurred.a) + blurred.rgb;
#endif
        if (BLOOM == 1) col += texture(uBloom, uv).rgb * uBloomStrength;
        float e = uExposure;
        if (uAutoExposure == 1) {
            float avg = exp2(texture(uAdapt, vec2(0.5)).r);
            e *= clamp(0.30 / max(avg, 1e-4), uExposureRange.x, uExposureRange.y);
        }
        col = col * e * uWhiteBalance;
#if CONTRAST
        col = 0.18 * pow(max(col, vec3(1e-6)) / 0.18, vec3(uContrast));
#else
        col = max(col, vec3(1e-6));
#endif
#if SATURATION
        col = max(mix(vec3(luminance(col)), col, uSaturation), vec3(0.0));
#endif
        col = acesFilm(col);
        col = pow(col, vec3(1.0 / 2.2));
#if LIFT_GAMMA_GAIN
        col = pow(max(uGain * (col + uLift * (1.0 - col)), vec3(0.0)), 1.0 / max(uGamma, vec3(0.01)));
#endif
        if (uVignette == 1) {
            // 1 - smoothstep(0.45, 1.45, r): reversed edges are undefined in GLSL.
            float v = 1.0 - smoothstep(0.45, 1.45, length(vNdc * vec2(0.9, 1.0)));
            col *= mix(1.0 - uVignetteStrength * 0.55, 1.0, v);
        }
        if (GRAIN == 1 && uGrain > 0.0) {
            float n = hash12(fragCoord + uGrainSeed * 97.0) + hash12(fragCoord * 1.37 + uGrainSeed * 41.0) - 1.0;
            float l = luminance(col);
            col += n * uGrain * 0.12 * (1.0 - abs(2.0 * l - 1.0) * 0.6);
        }
    }

    if (uHasMask == 1) {
        float m = texture(uMask, uv).r;
        float around = 0.0;
        for (int y = -2; y <= 2; ++y)
            for (int x = -2; x <= 2; ++x)
                around = max(around, texture(uMask, uv + vec2(x, y) * uTexel).r);
        col = mix(col, vec3(1.0, 0.58, 0.10), clamp(around - m, 0.0, 1.0));
    }

    col += (interleavedGradientNoise(fragCoord) - 0.5) / 255.0;
    oColor = vec4(col, 1.0);
}
