#pragma once

// Surface parameters of a drawn mesh. A mesh asset carries one as its default, a
// MeshRenderer holds a copy, and the renderer copies it whole into each draw record,
// so the field order below is part of the renderer's contract.

#include "engine/core/math.h"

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
};

}  // namespace velko
