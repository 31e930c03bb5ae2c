// brdf.glsl: the metallic-roughness BRDF: GGX distribution (Walter et al. 2007),
// height-correlated Smith visibility (Heitz 2014), Schlick Fresnel and Lambert diffuse, with
// the clear-coat and subsurface shading models. World space; radiance in linear units.
#include "common.glsl"

// Shading-model parameters of the current pixel; 0 outside the lighting pass.
float gClearCoat = 0.0;
float gSubsurface = 0.0;
// A program that knows no pixel it draws has the model sets its switch to 0 (the parameter
// then stays 0 and its code drops out).
#ifndef SHADING_CLEAR_COAT
#define SHADING_CLEAR_COAT 1
#endif
#ifndef SHADING_SUBSURFACE
#define SHADING_SUBSURFACE 1
#endif

// The glTF layers a forward program is built for (surface_layers.glsl sets their values per
// pixel): SURFACE_SPECULAR, the dielectric reflection's colour at normal incidence and its
// strength (KHR_materials_specular, KHR_materials_ior); SURFACE_SHEEN, a sheen lobe over the
// base (KHR_materials_sheen). Elsewhere both are 0 and the code below is the engine's own.
#ifndef SURFACE_SPECULAR
#define SURFACE_SPECULAR 0
#endif
#ifndef SURFACE_SHEEN
#define SURFACE_SHEEN 0
#endif
#if SURFACE_SPECULAR
vec3 gDielectricF0 = vec3(0.04);   // dielectric reflectance at normal incidence
float gSpecularWeight = 1.0;       // strength of the dielectric reflection, at grazing angles too
#define DIELECTRIC_F0 gDielectricF0
// Schlick with the dielectric's grazing reflectance lowered to its strength (metals keep 1).
#define SURFACE_FRESNEL(f0, c, metallic) (f0 + (vec3(mix(gSpecularWeight, 1.0, metallic)) - f0) * pow(1.0 - c, 5.0))
#else
#define DIELECTRIC_F0 vec3(0.04)
#define SURFACE_FRESNEL(f0, c, metallic) fresnelSchlick(f0, c)
#endif
#if SURFACE_SHEEN
vec3 gSheenColor = vec3(0.0);      // linear
float gSheenRoughness = 0.0;
// The "Charlie" sheen distribution and Neubelt's visibility (Estevez and Kulla, "Production
// Friendly Microfacet Sheen BRDF", 2017), as KHR_materials_sheen takes them.
float sheenDistribution(float NoH, float roughness) {
    float invAlpha = 1.0 / max(roughness * roughness, 1e-4);
    float sin2h = max(1.0 - NoH * NoH, 1e-4);
    return (2.0 + invAlpha) * pow(sin2h, invAlpha * 0.5) / (2.0 * PI);
}
float sheenVisibility(float NoV, float NoL) { return 1.0 / max(4.0 * (NoL + NoV - NoL * NoV), 1e-4); }
// How much of the light the sheen leaves the base: KHR_materials_sheen's scaling by the
// sheen's directional albedo, here its usual approximation of 0.157 times the brightest channel.
float sheenBaseScale() { return 1.0 - 0.157 * max(max(gSheenColor.r, gSheenColor.g), gSheenColor.b); }
#endif

float distributionGGX(float NoH, float a) {
    float a2 = a * a;
    float d = NoH * NoH * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}

float visibilitySmith(float NoV, float NoL, float a) {
    float a2 = a * a;
    return 0.5 / max(NoL * sqrt(NoV * NoV * (1.0 - a2) + a2) + NoV * sqrt(NoL * NoL * (1.0 - a2) + a2), 1e-5);
}

vec3 fresnelSchlick(vec3 f0, float VoH) {
    return f0 + (vec3(1.0) - f0) * pow(1.0 - VoH, 5.0);
}

// Light reflected towards V for light arriving along L with radiance E.
vec3 evalSurface(vec3 N, vec3 V, vec3 L, vec3 albedo, float metallic, float roughness, vec3 E) {
    float NoLRaw = dot(N, L);
    vec3 result = vec3(0.0);
    if (gSubsurface > 0.0) {
        float w = 0.5 * gSubsurface;
        float wrap = max((NoLRaw + w) / ((1.0 + w) * (1.0 + w)), 0.0) - max(NoLRaw, 0.0);
        float through = (pow(saturate(dot(V, -L)), 4.0) * 0.6 + saturate(-NoLRaw) * 0.4) * gSubsurface;
        result += albedo / PI * E * (max(wrap, 0.0) + through) * (1.0 - metallic);
    }
    if (NoLRaw <= 0.0) return result;
    float NoL = NoLRaw;
    vec3 H = normalize(V + L);
    float NoV = max(dot(N, V), 1e-4);
    float NoH = saturate(dot(N, H));
    float VoH = saturate(dot(V, H));
    float a = roughness * roughness;
    vec3 f0 = mix(DIELECTRIC_F0, albedo, metallic);
    vec3 F = SURFACE_FRESNEL(f0, VoH, metallic);
    vec3 specular = distributionGGX(NoH, a) * visibilitySmith(NoV, NoL, a) * F;
    vec3 diffuse = (vec3(1.0) - F) * (1.0 - metallic) * albedo / PI;
    result += (diffuse + specular) * E * NoL;
#if SURFACE_SHEEN
    result = result * sheenBaseScale() +
             gSheenColor * sheenDistribution(NoH, gSheenRoughness) * sheenVisibility(NoV, NoL) * E * NoL;
#endif
    if (gClearCoat > 0.0) {
        const float ca = 0.0064;  // fixed roughness 0.08
        float Fc = (0.04 + 0.96 * pow(1.0 - VoH, 5.0)) * gClearCoat;
        result = result * (1.0 - Fc) + distributionGGX(NoH, ca) * visibilitySmith(NoV, NoL, ca) * Fc * E * NoL;
    }
    return result;
}
