#pragma once

// Surface parameters of a drawn mesh. A mesh asset carries one as its default, a
// MeshRenderer holds a copy, and the renderer copies it whole into each draw record,
// so the field order below is part of the renderer's contract.

#include "engine/core/math.h"

#include <cstdint>

namespace velko {

class Texture;  // GL texture owned by the asset registry (engine/world/texture.h)

// Transform of one map's texture coordinates: offset, rotation (radians), scale, in the
// order a level file's `uv` line lists them. Applied as translation * rotation * scale.
struct UvTransform {
    Vec2 offset{0.0f, 0.0f};
    float rotation = 0.0f;
    Vec2 scale{1.0f, 1.0f};
};

// True when all five numbers are the identity's (such a transform is not saved).
inline bool isIdentity(const UvTransform& t) {
    return t.offset.x == 0.0f && t.offset.y == 0.0f && t.rotation == 0.0f && t.scale.x == 1.0f &&
           t.scale.y == 1.0f;
}

// The maps of a material, as bits of MaterialExtensions::uvSets.
enum MaterialMapBit : uint16_t {
    kBaseMapBit = 1u << 0,
    kNormalMapBit = 1u << 1,
    kMetallicRoughnessMapBit = 1u << 2,
    kOcclusionMapBit = 1u << 3,
    kEmissiveMapBit = 1u << 4,
    kSpecularMapBit = 1u << 5,
    kSpecularColorMapBit = 1u << 6,
    kSheenColorMapBit = 1u << 7,
    kSheenRoughnessMapBit = 1u << 8,
    kTransmissionMapBit = 1u << 9,
    kThicknessMapBit = 1u << 10,
};

// What glTF materials add to the engine's surface model: unlit surfaces, maps on a second
// uv set, and the dielectric specular, sheen, transmission and volume of the ratified
// material extensions. A material without any of it has none (Material::extensions null),
// and its draws pay nothing for it. The asset registry owns every block
// (Assets::keepMaterialExtensions); colours here are linear.
struct MaterialExtensions {
    bool unlit = false;          // base colour (and emissive) only, no lighting
    uint16_t uvSets = 0;         // MaterialMapBit of each map that reads the second uv set
    float specular = 1.0f;       // strength of the dielectric reflection (and its Fresnel edge)
    Vec3 specularColor{1.0f, 1.0f, 1.0f};  // tint of the dielectric reflection at normal incidence
    float ior = 1.5f;            // index of refraction (reflectance at normal incidence, refraction)
    Vec3 sheenColor{0.0f, 0.0f, 0.0f};     // cloth sheen; black: none
    float sheenRoughness = 0.0f;
    float transmission = 0.0f;   // share of light passing through the surface, 0..1
    float thickness = 0.0f;      // of the volume below the surface, model units; 0: thin walled
    Vec3 attenuationColor{1.0f, 1.0f, 1.0f};  // colour white light takes after attenuationDistance
    float attenuationDistance = 0.0f;          // 0: no absorption
    Texture* specularMap = nullptr;       // strength in alpha
    Texture* specularColorMap = nullptr;  // sRGB
    Texture* sheenColorMap = nullptr;     // sRGB
    Texture* sheenRoughnessMap = nullptr; // alpha
    Texture* transmissionMap = nullptr;   // red
    Texture* thicknessMap = nullptr;      // green
    UvTransform specularUV;
    UvTransform specularColorUV;
    UvTransform sheenColorUV;
    UvTransform sheenRoughnessUV;
    UvTransform transmissionUV;
    UvTransform thicknessUV;

    // True when the surface needs the forward pass's full shading: a reflection other than
    // the engine's own (specular, ior), sheen or transmission. Unlit surfaces and second uv
    // sets go through the G-buffer.
    bool shadedForward() const {
        return specular != 1.0f || specularColor.x != 1.0f || specularColor.y != 1.0f || specularColor.z != 1.0f ||
               specularMap != nullptr || specularColorMap != nullptr || ior != 1.5f || sheenColor.x > 0.0f ||
               sheenColor.y > 0.0f || sheenColor.z > 0.0f || sheenColorMap != nullptr || transmission > 0.0f ||
               transmissionMap != nullptr;
    }
};

// Texture pointers are non-owning: the asset registry keeps every texture alive for its
// whole life. Colours are authored in sRGB except `emissive`, which is linear.
struct Material {
    Vec3 baseColor{1.0f, 1.0f, 1.0f};  // sRGB; multiplied with the vertex colour
    float metallic = 0.0f;              // 0..1
    float roughness = 0.75f;            // 0..1
    Vec3 emissive{0.0f, 0.0f, 0.0f};    // linear emitted colour
    float opacity = 1.0f;               // 0..1
    float alphaCutoff = 0.0f;           // alpha-test threshold, 0 = no alpha test
    float normalScale = 1.0f;           // strength of normalMap
    float occlusionStrength = 1.0f;     // strength of occlusionMap; no effect without one
    bool blend = false;                 // translucent, alpha blended (forward pass)
    bool twoSided = false;              // back faces not culled
    bool water = false;                 // animated water: never picked, never a ground or collider
    bool castShadows = true;
    float clearCoat = 0.0f;             // clear-coat layer strength, 0..1
    float subsurface = 0.0f;            // subsurface scattering amount, 0..1
    float heightScale = 0.04f;          // parallax depth of heightMap, uv units
    float detailScale = 8.0f;           // tiling of detailNormalMap
    float detailStrength = 1.0f;        // strength of detailNormalMap
    Texture* baseColorMap = nullptr;
    Texture* normalMap = nullptr;             // tangent space
    Texture* metallicRoughnessMap = nullptr;  // roughness in green, metallic in blue
    Texture* occlusionMap = nullptr;          // red channel
    Texture* emissiveMap = nullptr;
    Texture* heightMap = nullptr;             // white is high
    Texture* detailNormalMap = nullptr;
    UvTransform baseUV;
    UvTransform normalUV;
    UvTransform metallicRoughnessUV;
    UvTransform occlusionUV;
    UvTransform emissiveUV;
    const MaterialExtensions* extensions = nullptr;  // owned by the asset registry; null: none
};

}  // namespace velko
