// ssao.frag: raw screen-space ambient occlusion (1 = open) into the R8 AO target, from the
// G-buffer depth and normals; hemisphere kernel rotated per pixel by interleaved noise.
// Texture units: unit::kSsaoProgram in engine/render/texture_units.h.
#include "common.glsl"
#include "scene_view.glsl"

uniform sampler2D uDepth;
uniform sampler2D uNormals;
uniform mat4 uProj;            // jittered projection, as the depth buffer was written
uniform mat4 uInvProj;
uniform mat4 uView;
uniform vec3 uKernel[16];      // tangent space, z along the normal
uniform int uSamples;          // 1..16
uniform float uRadius;         // view-space metres
uniform float uIntensity;
uniform float uNoiseOffset;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

vec3 viewPosition(vec2 uv, float d) {
    vec4 p = uInvProj * vec4(uv * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    return p.xyz / p.w;
}

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    float d = textureLod(uDepth, sceneUV(uv), 0.0).r;
    if (d >= 1.0) { oColor = vec4(1.0); return; }
    vec3 P = viewPosition(uv, d);
    vec3 N = normalize(mat3(uView) * decodeNormal(texture(uNormals, sceneUV(uv)).xy));

    // Branchless orthonormal basis (Duff et al. 2017, "Building an Orthonormal Basis, Revisited").
    float sgn = N.z >= 0.0 ? 1.0 : -1.0;
    float a0 = -1.0 / (sgn + N.z);
    float b0 = N.x * N.y * a0;
    vec3 T0 = vec3(1.0 + sgn * N.x * N.x * a0, sgn * b0, -sgn * N.x);
    vec3 B0 = vec3(b0, sgn + N.y * N.y * a0, -N.y);
    float ang = fract(interleavedGradientNoise(gl_FragCoord.xy) + uNoiseOffset) * 6.2831853;
    vec3 T = T0 * cos(ang) + B0 * sin(ang);
    vec3 B = cross(N, T);

    int n = min(uSamples, 16);
    float occ = 0.0;
    for (int i = 0; i < n; ++i) {
        vec3 k = uKernel[i];
        vec3 s = P + (T * k.x + B * k.y + N * k.z) * uRadius;
        vec4 c = uProj * vec4(s, 1.0);
        vec2 suv = c.xy / c.w * 0.5 + 0.5;
        if (suv.x < 0.0 || suv.x > 1.0 || suv.y < 0.0 || suv.y > 1.0) continue;
        float sz = viewPosition(suv, textureLod(uDepth, sceneUV(suv), 0.0).r).z;
        float range = smoothstep(0.0, 1.0, uRadius / max(abs(P.z - sz), 1e-4));
        if (sz >= s.z + 0.03 * uRadius - P.z * 0.002) occ += range;
    }
    float ao = clamp(1.0 - occ / float(uSamples), 0.0, 1.0);
    ao = mix(ao, 1.0, smoothstep(120.0, 220.0, -P.z));
    oColor = vec4(pow(ao, uIntensity * 1.6), 0.0, 0.0, 1.0);
}
