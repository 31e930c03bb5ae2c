// adapt.frag: the adapted log2 luminance (1 x 1): last value moved towards this frame's
// weighted mean by uBlend.
// Texture units: unit::kAdaptProgram in engine/render/texture_units.h.
uniform sampler2D uLum;        // metering grid with mips
uniform sampler2D uPrev;       // last adapted value
uniform float uLumMip;         // the 1 x 1 level
uniform float uBlend;          // 1 = take the mean at once

layout(location = 0) out vec4 oColor;

void main() {
    vec4 m = textureLod(uLum, vec2(0.5), uLumMip);
    float avg = m.r / max(m.g, 1e-4);
    float prev = texture(uPrev, vec2(0.5)).r;
    // A first frame takes the mean as it is: the last value may be anything then.
    oColor = vec4(uBlend >= 1.0 ? avg : mix(prev, avg, uBlend));
}
