// bloom_down.frag: one level of the bloom chain's down filter (bloom_filter.glsl); the first
// level also applies the soft-knee threshold. Clamped to 64.
// Texture units: unit::kBloomSource in engine/render/texture_units.h.
#include "common.glsl"
#include "bloom_filter.glsl"

uniform sampler2D uSrc;
uniform vec2 uTexel;           // one texel of the source
uniform float uThreshold;      // > 0 only for the first level

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec3 color = bloomDown(uSrc, uv, uTexel);
    if (uThreshold > 0.0) color = bloomThresholded(color, uThreshold);
    oColor = vec4(min(color, vec3(64.0)), 1.0);
}
