// surface_layers.glsl: the glTF material layers the forward pass shades in full, each in the
// programs built for it: SURFACE_SPECULAR (KHR_materials_specular and _ior: the dielectric
// reflection's colour and strength), SURFACE_SHEEN (KHR_materials_sheen) and
// SURFACE_TRANSMISSION (KHR_materials_transmission and _volume: the opaque scene behind seen
// through the surface, bent by its index of refraction over its thickness and absorbed on the
// way). Their factors times their maps are read once per pixel into brdf.glsl's globals.
// World space, linear colours; thickness and attenuation distance in the model's units.
// Texture units: unit::kSpecularMap .. kSceneBehind in engine/render/texture_units.h.
#include "common.glsl"

#ifndef SURFACE_TRANSMISSION
#define SURFACE_TRANSMISSION 0
#endif

// A map's uv: its transform rows over the first uv set, or over the second (uv1) when its
// MaterialMapBit is in uUVSets (MESH_EXTRA programs only).
vec2 layerUV(int bit, vec3 rows[2], vec2 uv, vec2 uv1) {
#if MESH_EXTRA
    if ((uUVSets & bit) != 0) uv = uv1;
#endif
    vec3 p = vec3(uv, 1.0);
    return vec2(dot(rows[0], p), dot(rows[1], p));
}

#if SURFACE_SPECULAR || SURFACE_TRANSMISSION
uniform float uIor;                   // index of refraction (0: a mirror)
#endif

#if SURFACE_SPECULAR
uniform float uSpecularFactor;        // strength; times the specular map's alpha
uniform vec3 uSpecularColor;          // tint of the reflectance at normal incidence
uniform sampler2D uSpecularMap;       // kSpecularMap: strength in alpha (white when none)
uniform sampler2D uSpecularColorMap;  // kSpecularColorMap: sRGB tint (white when none)
uniform vec3 uSpecularUV[2];
uniform vec3 uSpecularColorUV[2];

// The dielectric's reflectance at normal incidence and its strength: ((ior - 1) / (ior + 1))^2
// tinted and capped at 1, both times the strength.
void readSpecularLayer(vec2 uv, vec2 uv1) {
    float weight = uSpecularFactor * texture(uSpecularMap, layerUV(32, uSpecularUV, uv, uv1)).a;
    vec3 tint = uSpecularColor * texture(uSpecularColorMap, layerUV(64, uSpecularColorUV, uv, uv1)).rgb;
    float r = (uIor - 1.0) / (uIor + 1.0);
    gDielectricF0 = min(vec3(r * r) * tint, vec3(1.0)) * weight;
    gSpecularWeight = weight;
}
#endif

#if SURFACE_SHEEN
uniform vec3 uSheenColor;             // linear
uniform float uSheenRoughness;
uniform sampler2D uSheenColorMap;     // kSheenColorMap: sRGB colour (white when none)
uniform sampler2D uSheenRoughnessMap; // kSheenRoughnessMap: roughness in alpha (white when none)
uniform vec3 uSheenColorUV[2];
uniform vec3 uSheenRoughnessUV[2];

void readSheenLayer(vec2 uv, vec2 uv1) {
    gSheenColor = uSheenColor * texture(uSheenColorMap, layerUV(128, uSheenColorUV, uv, uv1)).rgb;
    gSheenRoughness = clamp(uSheenRoughness * texture(uSheenRoughnessMap, layerUV(256, uSheenRoughnessUV, uv, uv1)).a,
                            0.0, 1.0);
}

// The sky's light on the sheen: the irradiance times the sheen colour and an estimate of the
// lobe's directional albedo, which grows with roughness and towards grazing views.
vec3 sheenSkyLight(vec3 irradiance, float NoV) {
    float albedo = mix(0.1, 0.45, gSheenRoughness) * (0.6 + 0.4 * pow(1.0 - NoV, 3.0));
    return gSheenColor * irradiance * albedo;
}
#endif

#if SURFACE_TRANSMISSION
uniform float uTransmission;          // share of the light let through
uniform sampler2D uTransmissionMap;   // kTransmissionMap: share in red (white when none)
uniform vec3 uTransmissionUV[2];
uniform float uThickness;             // of the volume under the surface, model units; 0: thin
uniform sampler2D uThicknessMap;      // kThicknessMap: thickness in green (white when none)
uniform vec3 uThicknessUV[2];
uniform vec3 uAttenuationColor;       // what white light becomes after uAttenuationDistance
uniform float uAttenuationDistance;   // model units; 0: nothing absorbed
uniform float uModelScale;            // world units per model unit
uniform mat4 uSceneViewProj;          // the view-projection the scene behind was drawn with
uniform sampler2D uSceneBehind;       // kSceneBehind: the lit opaque scene, mipmapped
uniform vec2 uSceneBehindUV;          // the scene's share of that texture, per axis
uniform float uSceneBehindMips;       // its mip levels

float readTransmission(vec2 uv, vec2 uv1) {
    return clamp(uTransmission * texture(uTransmissionMap, layerUV(512, uTransmissionUV, uv, uv1)).r, 0.0, 1.0);
}

// The light reaching the eye through the surface at P: the scene behind, where the ray bent
// by the index of refraction leaves a volume of the surface's thickness (straight through a
// thin one), blurred by roughness, absorbed over the thickness (Beer-Lambert with the
// attenuation colour), tinted by the base colour.
vec3 transmittedLight(vec3 P, vec3 N, vec3 V, vec3 baseColor, float roughness, vec2 uv, vec2 uv1) {
    float thickness = uThickness * texture(uThicknessMap, layerUV(1024, uThicknessUV, uv, uv1)).g;
    vec3 dir = refract(-V, N, 1.0 / max(uIor, 1.0));
    if (dot(dir, dir) == 0.0) dir = -V;
    vec4 clip = uSceneViewProj * vec4(P + normalize(dir) * thickness * uModelScale, 1.0);
    vec2 at = clamp(clip.xy / max(clip.w, 1e-6) * 0.5 + 0.5, vec2(0.0), vec2(1.0));
    float lod = (uSceneBehindMips - 1.0) * roughness * saturate(uIor * 2.0 - 2.0);
    vec3 behind = textureLod(uSceneBehind, at * uSceneBehindUV, lod).rgb;
    vec3 absorbed = uAttenuationDistance > 0.0
                        ? pow(max(uAttenuationColor, vec3(1e-4)), vec3(thickness / uAttenuationDistance))
                        : vec3(1.0);
    return behind * absorbed * baseColor;
}
#endif
