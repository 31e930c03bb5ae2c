// surface_layers.glsl: the glTF material layers the forward pass shades in full, each in the
// programs built for it: SURFACE_SPECULAR (KHR_materials_specular and _ior: the dielectric
// reflection's colour and strength), SURFACE_SHEEN (KHR_materials_sheen) and
// SURFACE_TRANSMISSION (KHR_materials_transmission and _volume: the opaque scene behind seen
// through the surface, bent by its index of refraction over its thickness and absorbed on the
// way), SURFACE_ANISOTROPY (KHR_materials_anisotropy) and SURFACE_IRIDESCENCE
// (KHR_materials_iridescence). Their factors times their maps are read once per pixel into
// brdf.glsl's globals.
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

#if SURFACE_ANISOTROPY
uniform float uAnisotropy;            // strength; times the map's blue
uniform vec2 uAnisotropyDirection;    // (cos, sin) of the direction's angle from the tangent
uniform sampler2D uAnisotropyMap;     // kAnisotropyMap: direction in red and green, strength in blue
uniform float uAnisotropyMapped;      // 1 with a map; 0: the tangent at full strength (the unit holds white)
uniform vec3 uAnisotropyUV[2];

// The stretch's direction in world space from the tangent frame (t, b, N) of the pixel.
void readAnisotropyLayer(mat3 frame, vec2 uv, vec2 uv1) {
    vec3 m = mix(vec3(1.0, 0.5, 1.0), texture(uAnisotropyMap, layerUV(2048, uAnisotropyUV, uv, uv1)).rgb,
                 uAnisotropyMapped);
    vec2 d = m.rg * 2.0 - 1.0;
    d = dot(d, d) > 1e-8 ? normalize(d) : vec2(1.0, 0.0);
    vec2 c = uAnisotropyDirection;
    d = vec2(c.x * d.x - c.y * d.y, c.y * d.x + c.x * d.y);
    gAnisotropyT = normalize(frame * vec3(d, 0.0));
    gAnisotropyB = normalize(cross(frame[2], gAnisotropyT));
    gAnisotropy = clamp(uAnisotropy * m.b, 0.0, 1.0);
}
#endif

#if SURFACE_IRIDESCENCE
uniform float uIridescence;                 // strength; times the map's red
uniform float uIridescenceIor;              // the film's index of refraction
uniform vec2 uIridescenceThickness;         // the film's thickness in nanometres: minimum, maximum
uniform sampler2D uIridescenceMap;          // kIridescenceMap: strength in red (white when none)
uniform sampler2D uIridescenceThicknessMap; // kIridescenceThicknessMap: green from minimum to
                                            // maximum (white when none: the maximum)
uniform vec3 uIridescenceUV[2];
uniform vec3 uIridescenceThicknessUV[2];

// The film's strength and its reflectance over a base of reflectance f0 at the view's angle
// (NoV), once per pixel: every light and the sky take the same.
void readIridescenceLayer(vec3 f0, float NoV, vec2 uv, vec2 uv1) {
    gIridescence = clamp(uIridescence * texture(uIridescenceMap, layerUV(4096, uIridescenceUV, uv, uv1)).r, 0.0, 1.0);
    float t = texture(uIridescenceThicknessMap, layerUV(8192, uIridescenceThicknessUV, uv, uv1)).g;
    gIridescenceFresnel = thinFilmFresnel(uIridescenceIor, NoV, mix(uIridescenceThickness.x, uIridescenceThickness.y, t), f0);
}
#endif
