// sampling.glsl: low-discrepancy points and GGX importance sampling for the passes that
// integrate over directions (environment prefiltering, the split-sum table, reflections).
#include "common.glsl"

// The i-th of n points of the Hammersley set in [0, 1)^2: (i / n, radical inverse of i in
// base 2), the bits of i reversed by swapping halves, bytes, nibbles, pairs and single bits.
vec2 hammersley(int i, int n) {
    uint bits = uint(i);
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    return vec2(float(i) / float(n), float(bits) * 2.3283064365386963e-10);
}

// Half vector around +Z (tangent space) distributed as GGX with parameter a (roughness
// squared), from a point xi of [0, 1)^2 (Karis, "Real Shading in Unreal Engine 4", 2013).
// The caller turns it into world space.
vec3 importanceGGX(vec2 xi, float a) {
    float phi = 2.0 * PI * xi.x;
    float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));
    float sinTheta = sqrt(1.0 - cosTheta * cosTheta);
    return vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);
}
