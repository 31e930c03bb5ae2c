// fog_inject.frag: one depth slice of the froxel volume: light scattered towards the camera
// per metre (rgb) and extinction per metre (a) at a jittered depth inside each froxel,
// blended with last frame's volume reprojected to this froxel. World space, metres.
// Texture units: unit::kFogInjectProgram in engine/render/texture_units.h.
#include "shadows.glsl"
#include "lights.glsl"
#include "gi_common.glsl"

in vec2 vNdc;

uniform mat4 uInvViewProj;      // unjittered
uniform mat4 uPrevViewProj;     // unjittered, last run's
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform vec3 uPrevCamPos;
uniform vec3 uPrevCamForward;
uniform float uSlice;
uniform float uSlices;
uniform float uDistance;        // metres of view depth the volume covers
uniform float uJitter;          // 0..1, this frame's depth offset
uniform float uAnisotropy;      // Henyey-Greenstein g
uniform vec3 uFogAlbedo;
uniform float uFogDensity;
uniform float uFogFalloff;
uniform vec3 uSunDir;           // towards the sun
uniform vec3 uSunColor;         // linear
uniform float uSunIntensity;
uniform samplerCube uIrradiance;
uniform float uAmbient;
uniform int uGIOn;
uniform float uGIIntensity;
uniform sampler3D uHistory;
uniform int uHistoryValid;
uniform vec2 uHistoryCorner;    // the share of the volume per axis the last run filled
uniform vec2 uHistoryMax;       // the uv of its last froxel centre; 2 along an axis it filled

layout(location = 0) out vec4 oColor;

void main() {
    vec4 far = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 ray = far.xyz / far.w - uCamPos;
    ray /= dot(ray, uCamForward);  // one metre of view depth per unit
    vec3 rd = normalize(ray);

    float noise = fract(interleavedGradientNoise(gl_FragCoord.xy + vec2(7.0, 3.0) * uSlice) + uJitter);
    float w = (uSlice + noise) / uSlices;
    float depth = uDistance * w * w;
    vec3 P = uCamPos + ray * depth;

    float density = uFogDensity * exp(-uFogFalloff * P.y);
    vec2 pixel = (vNdc * 0.5 + 0.5) * uScreenSize;
    vec3 light = uSunColor * uSunIntensity * sunShadowVolume(P, depth) * phaseHG(dot(rd, uSunDir), uAnisotropy);
    light += localLightScattering(P, rd, uAnisotropy, depth, pixel);

    vec3 ambient = (texture(uIrradiance, vec3(0.0, 1.0, 0.0)).rgb + texture(uIrradiance, vec3(0.0, -1.0, 0.0)).rgb) *
                   0.5 * uAmbient;
    if (uGIOn == 1) {
        // Inside a closed room the air is lit by the room's bounced light, not by a sky it
        // cannot see.
        float cu, cd;
        vec3 up = giSample(P, vec3(0.0, 1.0, 0.0), false, cu);
        vec3 down = giSample(P, vec3(0.0, -1.0, 0.0), false, cd);
        ambient = mix(ambient, (up + down) * 0.5 * uGIIntensity, min(cu, cd));
    }
    light += ambient;

    vec4 current = vec4(light * density * uFogAlbedo, density);
    if (uHistoryValid == 1) {
        vec4 pc = uPrevViewProj * vec4(P, 1.0);
        vec2 puv = pc.xy / pc.w * 0.5 + 0.5;
        float pd = dot(P - uPrevCamPos, uPrevCamForward);
        float pw = sqrt(max(pd, 0.0) / uDistance);
        if (pc.w > 0.0 && all(greaterThan(puv, vec2(0.0))) && all(lessThan(puv, vec2(1.0))) && pw < 1.0)
            current = mix(current, texture(uHistory, vec3(min(puv * uHistoryCorner, uHistoryMax), pw)), 0.9);
    }
    oColor = current;
}
