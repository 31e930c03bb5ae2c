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
    vec3 f0 = mix(vec3(0.04), albedo, metallic);
    vec3 F = fresnelSchlick(f0, VoH);
    vec3 specular = distributionGGX(NoH, a) * visibilitySmith(NoV, NoL, a) * F;
    vec3 diffuse = (vec3(1.0) - F) * (1.0 - metallic) * albedo / PI;
    result += (diffuse + specular) * E * NoL;
    if (gClearCoat > 0.0) {
        const float ca = 0.0064;  // fixed roughness 0.08
        float Fc = (0.04 + 0.96 * pow(1.0 - VoH, 5.0)) * gClearCoat;
        result = result * (1.0 - Fc) + distributionGGX(NoH, ca) * visibilitySmith(NoV, NoL, ca) * Fc * E * NoL;
    }
    return result;
}
