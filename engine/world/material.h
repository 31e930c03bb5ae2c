#pragma once

// Surface parameters of a drawn mesh. A mesh asset carries one as its default, a
// MeshRenderer holds a copy, and the renderer copies it whole into each draw record,
// so the field order below is part of the renderer's contract.

#include "engine/core/fields.h"
#include "engine/core/math.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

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
    kAnisotropyMapBit = 1u << 11,
    kIridescenceMapBit = 1u << 12,
    kIridescenceThicknessMapBit = 1u << 13,
};

// What glTF materials add to the engine's surface model: unlit surfaces, maps on a second
// uv set, and the dielectric specular, sheen, transmission, volume, anisotropy and
// iridescence of the ratified material extensions. A material without any of it has none (Material::extensions null),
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
    // Anisotropy: the specular lobe stretched along a direction of the tangent plane. Its
    // strength (0..1) times the map's blue; the direction at `anisotropyRotation` radians from
    // the tangent, turned by the map's red and green (-1..1, the tangent when none).
    float anisotropy = 0.0f;
    float anisotropyRotation = 0.0f;
    Texture* anisotropyMap = nullptr;     // direction in red and green, strength in blue
    UvTransform anisotropyUV;
    // Iridescence: a thin film over the surface whose interference colours its reflection.
    // Its strength (0..1) times the map's red; the film's index of refraction; its thickness
    // in nanometres, from the minimum to the maximum by the thickness map's green (the maximum
    // without one).
    float iridescence = 0.0f;
    float iridescenceIor = 1.3f;
    float iridescenceThicknessMin = 100.0f;
    float iridescenceThicknessMax = 400.0f;
    Texture* iridescenceMap = nullptr;           // strength in red
    Texture* iridescenceThicknessMap = nullptr;  // thickness in green
    UvTransform iridescenceUV;
    UvTransform iridescenceThicknessUV;

    // The layers the forward pass shades, each when its values differ from a plain surface's:
    // a reflection other than the engine's own (specular, ior), sheen, transmission,
    // anisotropy, iridescence.
    bool specularLayer() const {
        return specular != 1.0f || specularColor.x != 1.0f || specularColor.y != 1.0f || specularColor.z != 1.0f ||
               specularMap != nullptr || specularColorMap != nullptr || ior != 1.5f;
    }
    bool sheenLayer() const {
        return sheenColor.x > 0.0f || sheenColor.y > 0.0f || sheenColor.z > 0.0f || sheenColorMap != nullptr;
    }
    bool transmissionLayer() const { return transmission > 0.0f || transmissionMap != nullptr; }
    bool anisotropyLayer() const { return anisotropy > 0.0f; }
    bool iridescenceLayer() const { return iridescence > 0.0f; }

    // True when the surface needs the forward pass's full shading (any layer above). Unlit
    // surfaces and second uv sets go through the G-buffer.
    bool shadedForward() const {
        return specularLayer() || sheenLayer() || transmissionLayer() || anisotropyLayer() || iridescenceLayer();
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

// --- Walks over a material ----------------------------------------------------------------

// Calls visit(field) for every field of a material, in declaration order. What must see
// every field walks this list: the G-buffer's batch key (materialKey), the editor's thumbnail
// key and the level writer's test. A field added to Material belongs here too, which the
// field count below checks; `extensions` is visited as the pointer, its block has a walk of
// its own.
template <class M, class Visit>
void forEachMaterialField(M& m, Visit&& visit) {
    visit(m.baseColor), visit(m.metallic), visit(m.roughness), visit(m.emissive), visit(m.opacity);
    visit(m.alphaCutoff), visit(m.normalScale), visit(m.occlusionStrength), visit(m.blend), visit(m.twoSided);
    visit(m.water), visit(m.castShadows), visit(m.clearCoat), visit(m.subsurface), visit(m.heightScale);
    visit(m.detailScale), visit(m.detailStrength), visit(m.baseColorMap), visit(m.normalMap);
    visit(m.metallicRoughnessMap), visit(m.occlusionMap), visit(m.emissiveMap), visit(m.heightMap);
    visit(m.detailNormalMap), visit(m.baseUV), visit(m.normalUV), visit(m.metallicRoughnessUV);
    visit(m.occlusionUV), visit(m.emissiveUV), visit(m.extensions);
}

// The same walk over the glTF block.
template <class E, class Visit>
void forEachMaterialExtension(E& e, Visit&& visit) {
    visit(e.unlit), visit(e.uvSets), visit(e.specular), visit(e.specularColor), visit(e.ior), visit(e.sheenColor);
    visit(e.sheenRoughness), visit(e.transmission), visit(e.thickness), visit(e.attenuationColor);
    visit(e.attenuationDistance), visit(e.specularMap), visit(e.specularColorMap), visit(e.sheenColorMap);
    visit(e.sheenRoughnessMap), visit(e.transmissionMap), visit(e.thicknessMap), visit(e.specularUV);
    visit(e.specularColorUV), visit(e.sheenColorUV), visit(e.sheenRoughnessUV), visit(e.transmissionUV);
    visit(e.thicknessUV), visit(e.anisotropy), visit(e.anisotropyRotation), visit(e.anisotropyMap);
    visit(e.anisotropyUV), visit(e.iridescence), visit(e.iridescenceIor), visit(e.iridescenceThicknessMin);
    visit(e.iridescenceThicknessMax), visit(e.iridescenceMap), visit(e.iridescenceThicknessMap);
    visit(e.iridescenceUV), visit(e.iridescenceThicknessUV);
}

// A field added to either record and not to its walk fails here.
static_assert(fieldCount<Material>() == 30, "a new material field belongs in forEachMaterialField");
static_assert(fieldCount<MaterialExtensions>() == 35, "a new field belongs in forEachMaterialExtension");

// --- Texture views ----------------------------------------------------------------------

// One texture view of a material: where its map and uv transform live (in Material, or in
// its MaterialExtensions block), its bit in MaterialExtensions::uvSets (the same number the
// shaders test), the sampler and uv-rows uniforms the shaders read it by, whether its texels
// are sRGB colour, and what a program reads where the material has no map. Everything that
// goes over a material's maps iterates kTextureViews: the importer's image plan, its second-uv
// scan and its materials, the batch key, the passes' bindings (each view's unit is
// unit::kTextureViewUnits, engine/render/texture_units.h, in the same order) and the level
// file's maps.
struct TextureView {
    const char* name;     // in messages and tests
    MaterialMapBit bit;
    const char* sampler;  // its sampler uniform
    const char* uvRows;   // its uv transform's two rows
    bool srgb;
    bool flatNormal;      // without a map it reads the flat normal (else white)
    Texture* Material::*map;
    UvTransform Material::*uv;
    Texture* MaterialExtensions::*extensionMap;
    UvTransform MaterialExtensions::*extensionUV;

    // Whether it lives in the glTF block (the forward pass's layers) rather than the material.
    constexpr bool extension() const { return extensionMap != nullptr; }
};

inline constexpr TextureView kTextureViews[] = {
    {"base", kBaseMapBit, "uBaseMap", "uBaseUV", true, false, &Material::baseColorMap, &Material::baseUV, nullptr,
     nullptr},
    {"normal", kNormalMapBit, "uNormalMap", "uNormalUV", false, true, &Material::normalMap, &Material::normalUV,
     nullptr, nullptr},
    {"metallic-roughness", kMetallicRoughnessMapBit, "uMRMap", "uMRUV", false, false, &Material::metallicRoughnessMap,
     &Material::metallicRoughnessUV, nullptr, nullptr},
    {"occlusion", kOcclusionMapBit, "uOcclusionMap", "uOcclusionUV", false, false, &Material::occlusionMap,
     &Material::occlusionUV, nullptr, nullptr},
    {"emissive", kEmissiveMapBit, "uEmissiveMap", "uEmissiveUV", true, false, &Material::emissiveMap,
     &Material::emissiveUV, nullptr, nullptr},
    {"specular", kSpecularMapBit, "uSpecularMap", "uSpecularUV", false, false, nullptr, nullptr,
     &MaterialExtensions::specularMap, &MaterialExtensions::specularUV},
    {"specular colour", kSpecularColorMapBit, "uSpecularColorMap", "uSpecularColorUV", true, false, nullptr, nullptr,
     &MaterialExtensions::specularColorMap, &MaterialExtensions::specularColorUV},
    {"sheen colour", kSheenColorMapBit, "uSheenColorMap", "uSheenColorUV", true, false, nullptr, nullptr,
     &MaterialExtensions::sheenColorMap, &MaterialExtensions::sheenColorUV},
    {"sheen roughness", kSheenRoughnessMapBit, "uSheenRoughnessMap", "uSheenRoughnessUV", false, false, nullptr,
     nullptr, &MaterialExtensions::sheenRoughnessMap, &MaterialExtensions::sheenRoughnessUV},
    {"transmission", kTransmissionMapBit, "uTransmissionMap", "uTransmissionUV", false, false, nullptr, nullptr,
     &MaterialExtensions::transmissionMap, &MaterialExtensions::transmissionUV},
    {"thickness", kThicknessMapBit, "uThicknessMap", "uThicknessUV", false, false, nullptr, nullptr,
     &MaterialExtensions::thicknessMap, &MaterialExtensions::thicknessUV},
    {"anisotropy", kAnisotropyMapBit, "uAnisotropyMap", "uAnisotropyUV", false, false, nullptr, nullptr,
     &MaterialExtensions::anisotropyMap, &MaterialExtensions::anisotropyUV},
    {"iridescence", kIridescenceMapBit, "uIridescenceMap", "uIridescenceUV", false, false, nullptr, nullptr,
     &MaterialExtensions::iridescenceMap, &MaterialExtensions::iridescenceUV},
    {"iridescence thickness", kIridescenceThicknessMapBit, "uIridescenceThicknessMap", "uIridescenceThicknessUV",
     false, false, nullptr, nullptr, &MaterialExtensions::iridescenceThicknessMap,
     &MaterialExtensions::iridescenceThicknessUV},
};
inline constexpr std::size_t kTextureViewCount = std::size(kTextureViews);
// The views of Material itself come first, in its order: the level file's `maps` and `uv`
// lines number them so.
inline constexpr std::size_t kMaterialViewCount = 5;

// The view's map and uv transform of `m` (null and the identity where its block is missing).
inline const Texture* mapOf(const Material& m, const TextureView& v) {
    if (!v.extension()) return m.*v.map;
    return m.extensions != nullptr ? m.extensions->*v.extensionMap : nullptr;
}
inline UvTransform uvOf(const Material& m, const TextureView& v) {
    if (!v.extension()) return m.*v.uv;
    return m.extensions != nullptr ? m.extensions->*v.extensionUV : UvTransform{};
}
// Where a view's map and uv transform are written: in `m`, or in `e` for the glTF block's.
inline Texture*& mapSlot(Material& m, MaterialExtensions& e, const TextureView& v) {
    return v.extension() ? e.*v.extensionMap : m.*v.map;
}
inline UvTransform& uvSlot(Material& m, MaterialExtensions& e, const TextureView& v) {
    return v.extension() ? e.*v.extensionUV : m.*v.uv;
}

}  // namespace velko
