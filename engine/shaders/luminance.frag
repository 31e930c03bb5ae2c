// luminance.frag: centre-weighted log2 luminance of the HDR image on the 128 x 128
// metering grid: r = weighted log2 luminance, g = weight (averaged by mipmapping).
#include "common.glsl"

uniform sampler2D uHdr;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec3 c = texture(uHdr, vNdc * 0.5 + 0.5).rgb;
    float w = 1.0 - 0.6 * smoothstep(0.2, 0.9, length(vNdc));
    oColor = vec4(log2(max(luminance(c), 1e-4)) * w, w, 0.0, 1.0);
}
