// bloom_up.frag: 3 x 3 tent upsample of the next smaller bloom level, added onto this one.
// Texture units: unit::kBloomSource in engine/render/texture_units.h.
uniform sampler2D uSrc;
uniform vec2 uTexel;           // one texel of the source

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

vec3 s(vec2 uv, float x, float y) { return textureLod(uSrc, uv + vec2(x, y) * uTexel, 0.0).rgb; }

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec3 c = 4.0 * s(uv, 0.0, 0.0)
           + 2.0 * (s(uv, -1.0, 0.0) + s(uv, 1.0, 0.0) + s(uv, 0.0, -1.0) + s(uv, 0.0, 1.0))
           + s(uv, -1.0, -1.0) + s(uv, 1.0, -1.0) + s(uv, -1.0, 1.0) + s(uv, 1.0, 1.0);
    oColor = vec4(c / 16.0, 1.0);
}
