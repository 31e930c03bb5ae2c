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

// SURFACE_ANISOTROPY (KHR_materials_anisotropy): the specular lobe stretched along a
// direction of the tangent plane; SURFACE_IRIDESCENCE (KHR_materials_iridescence): a thin
// film's interference colours the reflection. Their values too come from surface_layers.glsl.
#ifndef SURFACE_ANISOTROPY
#define SURFACE_ANISOTROPY 0
#endif
#ifndef SURFACE_IRIDESCENCE
#define SURFACE_IRIDESCENCE 0
#endif
#if SURFACE_ANISOTROPY
vec3 gAnisotropyT = vec3(1.0, 0.0, 0.0);  // the stretch's direction, world space, unit
vec3 gAnisotropyB = vec3(0.0, 0.0, 1.0);  // across it, in the tangent plane
float gAnisotropy = 0.0;                   // strength, 0..1

// The roughness (alpha) along the stretch and across it for a surface of alpha a: full
// strength stretches the lobe to a roughness of 1 along the direction.
vec2 anisotropicAlpha(float a) { return vec2(mix(a, 1.0, gAnisotropy * gAnisotropy), clamp(a, 0.001, 1.0)); }

// The anisotropic GGX distribution and its height-correlated Smith visibility (Heitz 2014,
// as KHR_materials_anisotropy takes them); t and b: the directions' dot products with the
// stretch and across it.
float distributionGGXAnisotropic(float NoH, float ToH, float BoH, vec2 alpha) {
    float a2 = alpha.x * alpha.y;
    vec3 f = vec3(alpha.y * ToH, alpha.x * BoH, a2 * NoH);
    float w2 = a2 / max(dot(f, f), 1e-12);
    return a2 * w2 * w2 / PI;
}
float visibilitySmithAnisotropic(float NoV, float NoL, vec3 V, vec3 L, vec2 alpha) {
    float lambdaV = NoL * length(vec3(alpha.x * dot(gAnisotropyT, V), alpha.y * dot(gAnisotropyB, V), NoV));
    float lambdaL = NoV * length(vec3(alpha.x * dot(gAnisotropyT, L), alpha.y * dot(gAnisotropyB, L), NoL));
    return 0.5 / max(lambdaV + lambdaL, 1e-5);
}

// The normal the sky's glossy reflection is read about: bent from N towards the plane across
// the stretch, the more the stronger and smoother the surface.
vec3 anisotropicSkyNormal(vec3 N, vec3 V, float roughness) {
    vec3 across = cross(gAnisotropyB, V);
    vec3 bent = cross(across, gAnisotropyB);
    float keep = 1.0 - gAnisotropy * (1.0 - roughness);
    keep *= keep;
    keep *= keep;
    return dot(bent, bent) > 1e-8 ? normalize(mix(bent, N, keep)) : N;
}
#endif
#if SURFACE_IRIDESCENCE
vec3 gIridescenceFresnel = vec3(0.0);  // the film's reflectance at the view's angle
float gIridescence = 0.0;              // its strength, 0..1

// Reflectance at normal incidence between media of indices n1 and n2, and its inverse.
vec3 reflectanceOfIor(vec3 n2, float n1) {
    vec3 r = (n2 - vec3(n1)) / (n2 + vec3(n1));
    return r * r;
}
vec3 iorOfReflectance(vec3 f0) {
    vec3 s = sqrt(clamp(f0, vec3(0.0), vec3(0.9999)));
    return (vec3(1.0) + s) / (vec3(1.0) - s);
}

// The colour of an optical path difference (nanometres) with phase shift `shift`: the
// spectral sensitivity's Fourier transform fitted by Gaussians in CIE XYZ, taken to linear
// sRGB (Belcour and Barla, "A Practical Extension to Microfacet Theory for the Modeling of
// Varying Iridescence", 2017).
vec3 thinFilmSensitivity(float opd, vec3 shift) {
    float phase = 2.0 * PI * opd * 1.0e-9;
    vec3 val = vec3(5.4856e-13, 4.4201e-13, 5.2481e-13);
    vec3 pos = vec3(1.6810e+06, 1.7953e+06, 2.2084e+06);
    vec3 var = vec3(4.3278e+09, 9.3046e+09, 6.6121e+09);
    vec3 xyz = val * sqrt(2.0 * PI * var) * cos(pos * phase + shift) * exp(-phase * phase * var);
    xyz.x += 9.7470e-14 * sqrt(2.0 * PI * 4.5282e+09) * cos(2.2399e+06 * phase + shift.x) *
             exp(-4.5282e+09 * phase * phase);
    xyz /= 1.0685e-7;
    const mat3 toRgb = mat3(3.2404542, -0.9692660, 0.0556434, -1.5371385, 1.8760108, -0.2040259, -0.4985314,
                            0.0415560, 1.0572252);
    return toRgb * xyz;
}

// The reflectance of a film of index `filmIor` and `thickness` nanometres in air over a base
// of reflectance f0, seen at cosTheta: the Airy sum over the two first orders of the
// interference (Belcour and Barla 2017).
vec3 thinFilmFresnel(float filmIor, float cosTheta, float thickness, vec3 f0) {
    // A film of no thickness is none (it fades out over its last hundredths of a nanometre).
    float eta = mix(1.0, filmIor, smoothstep(0.0, 0.03, thickness));
    float sin2 = (1.0 - cosTheta * cosTheta) / (eta * eta);
    float cos2Sq = 1.0 - sin2;
    if (cos2Sq <= 0.0) return vec3(1.0);  // total internal reflection
    float cosTheta2 = sqrt(cos2Sq);
    // Air to film.
    float r0 = (eta - 1.0) / (eta + 1.0);
    float R12 = r0 * r0 + (1.0 - r0 * r0) * pow(1.0 - cosTheta, 5.0);
    float T121 = 1.0 - R12;
    float phi12 = eta < 1.0 ? PI : 0.0;
    float phi21 = PI - phi12;
    // Film to base.
    vec3 baseIor = iorOfReflectance(f0);
    vec3 R1 = reflectanceOfIor(baseIor, eta);
    vec3 R23 = R1 + (vec3(1.0) - R1) * pow(1.0 - cosTheta2, 5.0);
    vec3 phi23 = vec3(baseIor.x < eta ? PI : 0.0, baseIor.y < eta ? PI : 0.0, baseIor.z < eta ? PI : 0.0);
    float opd = 2.0 * eta * thickness * cosTheta2;
    vec3 phi = vec3(phi21) + phi23;
    vec3 R123 = clamp(R12 * R23, vec3(1e-5), vec3(0.9999));
    vec3 r123 = sqrt(R123);
    vec3 Rs = T121 * T121 * R23 / (vec3(1.0) - R123);
    vec3 result = R12 + Rs;
    vec3 Cm = Rs - T121;
    Cm *= r123;
    result += Cm * 2.0 * thinFilmSensitivity(opd, phi);
    Cm *= r123;
    result += Cm * 2.0 * thinFilmSensitivity(2.0 * opd, 2.0 * phi);
    return max(result, vec3(0.0));
}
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
#if SURFACE_IRIDESCENCE
    F = mix(F, gIridescenceFresnel, gIridescence);
#endif
#if SURFACE_ANISOTROPY
    vec2 alpha = anisotropicAlpha(a);
    vec3 specular = distributionGGXAnisotropic(NoH, dot(gAnisotropyT, H), dot(gAnisotropyB, H), alpha) *
                    visibilitySmithAnisotropic(NoV, NoL, V, L, alpha) * F;
#else
    vec3 specular = distributionGGX(NoH, a) * visibilitySmith(NoV, NoL, a) * F;
#endif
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
