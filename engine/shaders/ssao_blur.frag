// ssao_blur.frag: depth-aware 4 x 4 blur of the raw AO; written to the G-buffer albedo's
// alpha through a MIN blend, so it only ever lowers the material occlusion.
// Texture units: unit::kSsaoBlurProgram in engine/render/texture_units.h.
#include "scene_view.glsl"
uniform sampler2D uAO;
uniform sampler2D uDepth;
uniform float uNear;
uniform float uFar;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

float linearDepth(float d) {
    return 2.0 * uNear * uFar / (uFar + uNear - (2.0 * d - 1.0) * (uFar - uNear));
}

void main() {
    vec2 uv = sceneUV(vNdc * 0.5 + 0.5);
    float z0 = linearDepth(textureLod(uDepth, uv, 0.0).r);
    float sum = 0.0, wsum = 0.0;
    for (int y = -2; y <= 1; ++y) {
        for (int x = -2; x <= 1; ++x) {
            vec2 tuv = min(uv + (vec2(x, y) + 0.5) * uSceneTexel, uSceneMax);
            float z = linearDepth(textureLod(uDepth, tuv, 0.0).r);
            float w = 1.0 / (1.0 + abs(z - z0) / (0.02 * z0 + 0.05) * 4.0);
            sum += texture(uAO, tuv).r * w;
            wsum += w;
        }
    }
    oColor = vec4(sum / wsum);
}
