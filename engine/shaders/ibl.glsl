// ibl.glsl: image-based sky light: irradiance cube for diffuse, prefiltered cube with the
// split-sum table for glossy light, and specular occlusion (Lagarde and de Rousiers,
// "Moving Frostbite to PBR", 2014). World space, linear colours.
// Texture units: the lit set (unit::kIrradiance, kPrefilter, kBrdfLut) in engine/render/texture_units.h.
#include "common.glsl"

uniform samplerCube uIrradiance;
uniform samplerCube uPrefilter;
uniform sampler2D uBrdfLut;
uniform float uPrefilterMips;      // 6
uniform float uAmbient;
uniform float uShadowedSkyLight;   // sky light left in sun shadow (stylised skies)
#ifndef uSkySpecular  // a compile-time constant in specialised programs
uniform float uSkySpecular;
#endif

// The glossy sky's reflectance of a surface with reflectance f0 (split-sum table entry ab):
// with SURFACE_SPECULAR (brdf.glsl) the dielectric's grazing edge takes its strength.
#ifndef DIELECTRIC_F0
#define DIELECTRIC_F0 vec3(0.04)
#endif
#ifndef SURFACE_SPECULAR
#define SURFACE_SPECULAR 0
#endif
#if SURFACE_SPECULAR
#define SKY_REFLECTANCE(f0, ab, metallic) (f0 * ab.x + mix(gSpecularWeight, 1.0, metallic) * ab.y)
#else
#define SKY_REFLECTANCE(f0, ab, metallic) (f0 * ab.x + ab.y)
#endif

// The share of the sky light a surface keeps for its sun visibility (0..1).
float skyShare(float sunVisibility) { return mix(uShadowedSkyLight, 1.0, sunVisibility); }

vec3 skyLight(vec3 N, vec3 V, vec3 albedo, float metallic, float roughness, float ao, float sunVisibility) {
    float NoV = max(dot(N, V), 1e-4);
    vec3 f0 = mix(DIELECTRIC_F0, albedo, metallic);
#if defined(SURFACE_IRIDESCENCE) && SURFACE_IRIDESCENCE  // the film's reflectance (brdf.glsl)
    f0 = mix(f0, gIridescenceFresnel, gIridescence);
#endif
    vec3 F = f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(1.0 - NoV, 5.0);
    vec3 kd = (vec3(1.0) - F) * (1.0 - metallic);
    vec3 diffuse = texture(uIrradiance, N).rgb * albedo * kd;
#ifdef uSkySpecular
    // A build without the glossy sky (the reflections pass adds it) leaves out its reads: the
    // term it would add is an exact 0.
    if (uSkySpecular == 0.0) return diffuse * ao * skyShare(sunVisibility) * uAmbient;
#endif
#if defined(SURFACE_ANISOTROPY) && SURFACE_ANISOTROPY  // read about the bent normal (brdf.glsl)
    vec3 R = reflect(-V, anisotropicSkyNormal(N, V, roughness));
#else
    vec3 R = reflect(-V, N);
#endif
    R = mix(R, N, roughness * roughness);
    vec3 prefiltered = textureLod(uPrefilter, R, roughness * (uPrefilterMips - 1.0)).rgb;
    vec2 ab = texture(uBrdfLut, vec2(NoV, roughness)).rg;
    vec3 specular = prefiltered * SKY_REFLECTANCE(f0, ab, metallic);
    float specOcclusion = saturate(pow(NoV + ao, exp2(-16.0 * roughness - 1.0)) - 1.0 + ao);
    return (diffuse * ao + specular * specOcclusion * uSkySpecular) * skyShare(sunVisibility) * uAmbient;
}
