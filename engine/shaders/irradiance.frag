// irradiance.frag: one face of the 16-texel irradiance cube: the cosine-weighted mean of
// the environment (irradiance divided by pi, ready to multiply with albedo).
// Texture units: unit::kCube in engine/render/texture_units.h.
#include "common.glsl"

uniform samplerCube uEnv;
uniform float uSourceMip;
uniform vec3 uFaceForward;
uniform vec3 uFaceRight;
uniform vec3 uFaceUp;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec3 N = normalize(uFaceForward + vNdc.x * uFaceRight + vNdc.y * uFaceUp);
    vec3 up = abs(N.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 T = normalize(cross(up, N));
    vec3 B = cross(N, T);
    vec3 sum = vec3(0.0);
    for (int ring = 0; ring < 12; ++ring) {
        float u = (float(ring) + 0.5) / 12.0;
        float sinTheta = sqrt(u);
        float cosTheta = sqrt(1.0 - u);
        for (int sector = 0; sector < 24; ++sector) {
            float phi = (float(sector) + 0.5 + 0.37 * float(ring)) / 24.0 * 2.0 * PI;
            vec3 L = T * (sinTheta * cos(phi)) + B * (sinTheta * sin(phi)) + N * cosTheta;
            sum += textureLod(uEnv, L, uSourceMip).rgb;
        }
    }
    oColor = vec4(sum / 288.0, 1.0);
}
