// prefilter.frag: one face of one level of the GGX-prefiltered cube (level m holds
// roughness m / 5), with filtered importance sampling (Krivanek and Colbert, "Real-time
// Shading with Filtered Importance Sampling", EGSR 2008).
// Texture units: unit::kCube in engine/render/texture_units.h.
#include "sampling.glsl"

uniform samplerCube uEnv;
uniform float uRoughness;
uniform float uEnvSize;      // edge of the source's level 0, texels
uniform vec3 uFaceForward;
uniform vec3 uFaceRight;
uniform vec3 uFaceUp;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec3 N = normalize(uFaceForward + vNdc.x * uFaceRight + vNdc.y * uFaceUp);
    if (uRoughness < 0.01) {
        oColor = vec4(textureLod(uEnv, N, 0.0).rgb, 1.0);
        return;
    }
    vec3 up = abs(N.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 T = normalize(cross(up, N));
    vec3 B = cross(N, T);
    float a = uRoughness * uRoughness;
    float texel = 4.0 * PI / (6.0 * uEnvSize * uEnvSize);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int i = 0; i < 64; ++i) {
        vec3 h = importanceGGX(hammersley(i, 64), a);
        vec3 H = T * h.x + B * h.y + N * h.z;
        vec3 L = 2.0 * dot(N, H) * H - N;
        float NoL = dot(N, L);
        if (NoL <= 0.0) continue;
        float d = h.z * h.z * (a * a - 1.0) + 1.0;
        float pdf = a * a / (PI * d * d) / 4.0;
        float sampleAngle = 1.0 / (64.0 * pdf + 1e-4);
        float level = max(0.5 * log2(sampleAngle / texel) + 1.0, 0.0);
        sum += textureLod(uEnv, L, level).rgb * NoL;
        weight += NoL;
    }
    oColor = vec4(sum / max(weight, 1e-4), 1.0);
}
