// forward.frag: water and translucent surfaces shaded in full (sun, shadows, clustered
// lights, sky light, emissive, aerial perspective, height fog) into the scene HDR image,
// with motion vectors for water; in the programs built for them, the glTF layers
// (surface_layers.glsl) of opaque and translucent surfaces, and unlit surfaces, lines and
// points (UNLIT: their colour alone, then the aerial perspective and fog).
// Texture units: unit::kForwardProgram in engine/render/texture_units.h.
#include "environment.glsl"
#include "shadows.glsl"
#include "lights.glsl"
#include "ibl.glsl"
#include "fog.glsl"
#include "aerial.glsl"
#include "material.glsl"
#include "surface_layers.glsl"
#ifndef UNLIT
#define UNLIT 0
#endif

in vec3 vWorld;                // world space
in vec3 vNormal;               // world space
in vec3 vColor;
in vec2 vUV;
in vec4 vClip;
in vec4 vPrevClip;

uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform float uSunIntensity;
uniform float uNoiseOffset;

layout(location = 0) out vec4 oColor;
layout(location = 1) out vec2 oVelocity;   // UV units

// Light for the height fog along r: the sky, blurred, or the procedural horizon.
vec3 fogLight(vec3 r) {
    if (uSkyMode != 0) return textureLod(uPrefilter, vec3(r.x, max(r.y, 0.05), r.z), uPrefilterMips - 2.0).rgb;
    return mix(uSkyHorizon, 0.6 * uSkyHorizon + 0.5 * uSunColor, pow(max(dot(r, uSunDir), 0.0), 6.0));
}

// Slope of one wave of direction D, frequency f, amplitude a, speed s at p (xz).
vec2 waveSlope(vec2 p, vec2 D, float f, float a, float s) {
    return D * f * a * cos(dot(D, p) * f + uTime * s);
}

// Water: four fading Gerstner-like slope waves plus value-noise ripples, a Fresnel blend
// between the body colour and the reflected sky, and a sharp sun glint. N takes the waves'
// normal (the local lights shine on it as on any other surface).
vec3 shadeWater(vec3 albedo, vec3 V, float shadow, out vec3 N) {
    vec2 p = vWorld.xz;
    float d = distance(vWorld, uCamPos);
    float near1 = 1.0 / (1.0 + 0.004 * d);
    float near2 = 1.0 / (1.0 + 0.02 * d);
    float near3 = 1.0 / (1.0 + 0.06 * d);
    vec2 g = waveSlope(p, normalize(vec2(1.0, 0.35)), 0.35, 0.16, 1.1) * near1
           + waveSlope(p, normalize(vec2(-0.6, 1.0)), 0.7, 0.06, 1.7) * near2
           + waveSlope(p, normalize(vec2(0.2, -1.0)), 1.5, 0.03, 2.4) * near3
           + waveSlope(p, normalize(vec2(-1.0, -0.4)), 2.9, 0.014, 3.1) * near3 * near3;
    g += (vec2(noise2(0.08 * p + 0.05 * uTime), noise2(0.08 * p - 0.04 * uTime + 7.0)) - 0.5) * 0.12 * near1;
    N = normalize(vec3(-g.x, 1.0, -g.y));
    // Schlick's Fresnel with F0 = 0.02 (water).
    float fresnel = 0.02 + 0.98 * pow(1.0 - max(dot(N, V), 0.0), 5.0);
    // A wave can tip the reflected ray below the horizon, where the ray would meet the next
    // wave rather than the sky image's ground: mirror it back up (the atmosphere's sky
    // already answers below the horizon with the sky just above it).
    vec3 R = reflect(-V, N);
    if (uSkyMode != 2) R.y = abs(R.y);
    vec3 reflection = environmentColor(R, false, true);
    float scatter = 0.6 + 0.4 * max(dot(N, uSunDir), 0.0);
    vec3 body = albedo * (0.5 * uAmbient + max(uSunDir.y, 0.0) * uSunIntensity * shadow * 0.25) * scatter;
    vec3 color = mix(body, reflection, 0.9 * fresnel);
    vec3 H = normalize(V + uSunDir);
    color += uSunColor * uSunIntensity * pow(max(dot(N, H), 0.0), 380.0) * 6.0 * shadow;
    return color;
}

void main() {
    Surface s = readSurface(vWorld, vNormal, vColor, vUV, gl_FrontFacing);
    if (s.alpha < uAlphaCutoff) discard;
    vec3 V = normalize(uCamPos - vWorld);
#if UNLIT
    vec3 color = s.albedo + s.emissive;
#else
#if MESH_EXTRA
    vec2 uv1 = vExtra.xy;
#else
    vec2 uv1 = vUV;
#endif
#if SURFACE_SPECULAR
    readSpecularLayer(vUV, uv1);
#endif
#if SURFACE_SHEEN
    readSheenLayer(vUV, uv1);
#endif
#if SURFACE_ANISOTROPY
    readAnisotropyLayer(tangentFrame(s.N, vWorld, dFdx(vUV), dFdy(vUV)), vUV, uv1);
#endif
#if SURFACE_IRIDESCENCE
    readIridescenceLayer(mix(DIELECTRIC_F0, s.albedo, s.metallic), max(dot(s.N, V), 1e-4), vUV, uv1);
#endif
#if SURFACE_TRANSMISSION
    // What is let through is no longer scattered by the base: its diffuse share shrinks.
    float transmission = readTransmission(vUV, uv1) * (1.0 - s.metallic);
    vec3 baseColor = s.albedo;
    s.albedo *= 1.0 - transmission;
#endif
    float viewDepth = dot(vWorld - uCamPos, uCamForward);
    float noise = fract(interleavedGradientNoise(gl_FragCoord.xy) + uNoiseOffset);
    float shadow = sunShadow(vWorld, normalize(vNormal), viewDepth, noise);

    vec3 color;
    if (uWater == 1) {
        vec3 N;
        color = shadeWater(s.albedo, V, shadow, N);
        color += localLights(vWorld, N, V, s.albedo, s.metallic, s.roughness, viewDepth, gl_FragCoord.xy, noise);
    } else {
        color = evalSurface(s.N, V, uSunDir, s.albedo, s.metallic, s.roughness, uSunColor * uSunIntensity * shadow);
        color += localLights(vWorld, s.N, V, s.albedo, s.metallic, s.roughness, viewDepth, gl_FragCoord.xy, noise);
        color += skyLight(s.N, V, s.albedo, s.metallic, s.roughness, s.occlusion, shadow);
    }
#if SURFACE_SHEEN
    color += sheenSkyLight(texture(uIrradiance, s.N).rgb, max(dot(s.N, V), 1e-4)) * s.occlusion * uAmbient;
#endif
#if SURFACE_TRANSMISSION
    // The light through the surface, less what its dielectric reflects at this angle.
    float NoV = max(dot(s.N, V), 1e-4);
    vec3 reflected = DIELECTRIC_F0 + (vec3(1.0) - DIELECTRIC_F0) * pow(1.0 - NoV, 5.0);
    color += transmission * (vec3(1.0) - reflected) * transmittedLight(vWorld, s.N, V, baseColor, s.roughness, vUV, uv1);
#endif
    color += s.emissive;
#endif
    color = applyAerial(color, length(vWorld - uCamPos), gl_FragCoord.xy / uScreenSize);
    color = applyFog(color, vWorld, uCamPos, uSunDir, fogLight(-V));
    oColor = vec4(color, uWater == 1 ? 1.0 : s.alpha);
    oVelocity = motionVector(vClip, vPrevClip);
}
