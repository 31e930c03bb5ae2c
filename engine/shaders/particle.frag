// particle.frag: a procedural smoke puff, dust mote or spark streak, faded softly into the
// scene depth and the near plane, lit with the light gathered at the centre, seen through
// the analytic and the froxel fog in front of it. Writes colour only (no depth, no motion
// vectors).
// Texture units: unit::kParticleProgram in engine/render/texture_units.h.
#include "common.glsl"
#include "sky.glsl"
#include "scene_view.glsl"

in vec2 vCorner;
in vec4 vColor;
in vec3 vWorld;
in vec2 vSeedAge;
in vec3 vSunLight;
in vec3 vSkyLight;
in vec3 vGroundLight;
in vec3 vLocalLight;
in float vFog;

uniform sampler2D uSceneDepth;
uniform vec2 uNearFar;
uniform vec2 uScreenSize;
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
uniform int uShape;            // 0 smoke, 1 dust, 2 sparks
uniform int uLit;
uniform int uAdditive;
uniform float uEmissive;
uniform float uSoftness;       // metres
uniform int uVolumetric;       // 1: the froxel fog ran this frame
uniform sampler3D uIntegrated; // froxel fog: light and transmittance up to each slice's far side
uniform float uSlices;
uniform float uDistance;       // metres the froxel volume covers
uniform vec2 uFroxelCorner;     // the share of the volume per axis the fog's run filled
uniform vec2 uFroxelMax;        // the uv of its last froxel centre; 2 along an axis it fills

layout(location = 0) out vec4 oColor;

void main() {
    float r = length(vCorner);
    float shape;
    if (uShape == 0) {
        vec2 q = vCorner * 1.7 + vSeedAge.x * 31.0;
        float n = noise2(q) * 0.65 + noise2(q * 2.3 + 7.0) * 0.35;
        float edge = 0.15 + vSeedAge.y * 0.25;
        shape = (1.0 - smoothstep(0.25, 1.0, r)) * smoothstep(edge, edge + 0.6, n + (1.0 - r) * 0.45);
    } else if (uShape == 1) {
        shape = pow(1.0 - smoothstep(0.0, 1.0, r), 2.0);
    } else {
        shape = (1.0 - smoothstep(0.0, 1.0, abs(vCorner.x))) * (1.0 - smoothstep(0.5, 1.0, abs(vCorner.y)));
    }
    float alpha = vColor.a * shape;
    if (alpha < 0.003) discard;

    float n = uNearFar.x, f = uNearFar.y;
    float d = texture(uSceneDepth, scenePixelUV(gl_FragCoord.xy)).r;
    float sceneDepth = 2.0 * n * f / (f + n - (2.0 * d - 1.0) * (f - n));
    float depth = dot(vWorld - uCamPos, uCamForward);
    float soft = clamp((sceneDepth - depth) / max(uSoftness, 1e-3), 0.0, 1.0) * smoothstep(n, n + 0.6, depth);
    if (soft <= 0.0) discard;
    alpha *= soft;

    vec3 rd = normalize(vWorld - uCamPos);
    vec3 col = vColor.rgb;
    if (uLit == 1) {
        vec3 N = normalize(uCamRight * vCorner.x + uCamUp * vCorner.y - rd * sqrt(max(1.0 - r * r, 0.0) + 0.05));
        float wrap = dot(N, uSunDir) * 0.5 + 0.5;
        float forwardScatter = 0.6 + 2.5 * phaseHG(dot(rd, uSunDir), 0.5);
        col *= vSunLight * wrap * forwardScatter + mix(vGroundLight, vSkyLight, N.y * 0.5 + 0.5) + vLocalLight;
    }
    col += vColor.rgb * uEmissive;
    if (uAdditive == 1) {
        col *= vFog;
    } else {
        vec3 fogColour = mix(uSkyHorizon, uSkyHorizon * 0.6 + uSunColor * 0.5, pow(max(dot(rd, uSunDir), 0.0), 6.0));
        col = mix(fogColour, col, vFog);
    }
    if (uVolumetric == 1) {
        float s = sqrt(clamp(depth / uDistance, 0.0, 1.0)) * uSlices;
        vec2 fogUV = min(gl_FragCoord.xy / uScreenSize * uFroxelCorner, uFroxelMax);
        vec4 v = texture(uIntegrated, vec3(fogUV, (max(s, 1.0) - 0.5) / uSlices));
        if (s < 1.0) v = mix(vec4(0.0, 0.0, 0.0, 1.0), v, s);
        // Additive particles are only dimmed: their light adds to what is behind them.
        col = col * v.a + (uAdditive == 1 ? vec3(0.0) : v.rgb);
    }
    oColor = vec4(col, alpha);
}
