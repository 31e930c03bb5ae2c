// dof_prefilter.frag: half-resolution colour (clamped to 64) and signed circle of confusion
// in half-resolution pixels (negative in front of the focus, positive behind).
// Texture units: unit::kDofPrefilterProgram in engine/render/texture_units.h.
#include "scene_view.glsl"
uniform sampler2D uColor;
uniform sampler2D uDepth;
uniform vec2 uTexel;           // one full-resolution pixel
uniform vec2 uNearFar;
uniform float uFocus;          // metres
uniform float uCocScale;       // circle of confusion at infinity, half-resolution pixels
uniform float uMaxCoc;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec2 o = uTexel * 0.5;
    vec2 offs[4] = vec2[4](vec2(-o.x, -o.y), vec2(o.x, -o.y), vec2(-o.x, o.y), vec2(o.x, o.y));
    vec3 color = vec3(0.0);
    float depth = 1.0;
    for (int i = 0; i < 4; ++i) {
        color += texture(uColor, uv + offs[i]).rgb;
        depth = min(depth, textureLod(uDepth, sceneUVClamped(uv + offs[i]), 0.0).r);   // nearest keeps edges blurred
    }
    color *= 0.25;
    float n = uNearFar.x, f = uNearFar.y;
    float z = 2.0 * n * f / (f + n - (2.0 * depth - 1.0) * (f - n));
    float coc = clamp(uCocScale * (1.0 - uFocus / max(z, 1e-3)), -uMaxCoc, uMaxCoc);
    oColor = vec4(min(color, vec3(64.0)), coc);
}
