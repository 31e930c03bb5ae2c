// brdf_lut.frag: the split-sum table (Karis, "Real Shading in Unreal Engine 4", 2013):
// scale (r) and bias (g) of f0 by NoV (u) and roughness (v).
#include "sampling.glsl"
#include "brdf.glsl"

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    float NoV = max(uv.x, 1e-3);
    float roughness = max(uv.y, 0.02);
    vec3 V = vec3(sqrt(1.0 - NoV * NoV), 0.0, NoV);
    float a = roughness * roughness;
    float A = 0.0;
    float B = 0.0;
    for (int i = 0; i < 256; ++i) {
        vec3 H = importanceGGX(hammersley(i, 256), a);
        vec3 L = 2.0 * dot(V, H) * H - V;
        float NoL = max(L.z, 0.0);
        float NoH = max(H.z, 0.0);
        float VoH = max(dot(V, H), 0.0);
        if (NoL > 0.0) {
            float G = visibilitySmith(NoV, NoL, a) * 4.0 * NoL * VoH / max(NoH, 1e-5);
            float Fc = pow(1.0 - VoH, 5.0);
            A += (1.0 - Fc) * G;
            B += Fc * G;
        }
    }
    oColor = vec4(A / 256.0, B / 256.0, 0.0, 1.0);
}
