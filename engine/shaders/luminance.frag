// luminance.frag: centre-weighted log2 luminance of the HDR image on the 128 x 128
// metering grid: r = weighted log2 luminance, g = weight (averaged by mipmapping). With
// uDownsample = 1 it is a plain bilinear copy of uHdr instead: one level of that averaging,
// or the final image scaled down (Renderer::drawImageScaled).
// Texture units: unit::kLuminanceInput in engine/render/texture_units.h.
#include "common.glsl"

uniform sampler2D uHdr;
uniform int uDownsample;   // 1: copy uHdr (level 0 of what the sampler sees) with one tap

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    if (uDownsample != 0) {
        // At half size one bilinear tap at this texel's centre falls on the corner of the
        // 2 x 2 texels it covers: their mean, as a mipmap generation or a linear blit makes it.
        oColor = textureLod(uHdr, vNdc * 0.5 + 0.5, 0.0);
        return;
    }
    vec3 c = texture(uHdr, vNdc * 0.5 + 0.5).rgb;
    float w = 1.0 - 0.6 * smoothstep(0.2, 0.9, length(vNdc));
    oColor = vec4(log2(max(luminance(c), 1e-4)) * w, w, 0.0, 1.0);
}
