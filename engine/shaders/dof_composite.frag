// dof_composite.frag: the sharp image blended with the half-resolution blur by how
// blurred each pixel is.
// Texture units: unit::kDofCompositeProgram in engine/render/texture_units.h.
uniform sampler2D uSharp;
uniform sampler2D uBlurred;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec4 b = texture(uBlurred, uv);
    float t = smoothstep(0.4, 1.6, b.a);
    oColor = vec4(mix(texture(uSharp, uv).rgb, b.rgb, t), 1.0);
}
