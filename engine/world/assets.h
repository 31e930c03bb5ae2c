#pragma once
// The asset registry: every named mesh, texture, model, skin and sound a program loads or
// builds. Names are unique per kind; adding an existing name updates that entry in place and
// nothing is ever removed, so every pointer handed out (entry, Mesh, Texture, Sound, Skin,
// Model, a clip inside a skin) stays valid, and shows the name's current content, until the
// registry is destroyed. Destroy it after every scene, component and voice that points
// into it, and while the OpenGL context is still current (meshes and textures delete their
// GL objects).
//
// Main thread only; no locks.

#include "engine/world/model.h"
#include "engine/world/material.h"
#include "engine/world/skin.h"
#include "engine/world/sound.h"
#include "engine/world/texture.h"
#include "engine/gpu/mesh.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velko {

// A registered GPU mesh with its default material.
struct MeshAsset {
    std::string name;    // unique among meshes
    std::string source;  // group: "Engine/BasicShapes", "Models/<model>", starter groups
    std::unique_ptr<Mesh> mesh;  // the same object for the entry's whole life
    size_t triangles = 0;        // index count of the last upload / 3
    Material material;           // default material for new MeshRenderers when hasMaterial
    bool hasMaterial = false;
    std::string modelFile;       // glTF file the mesh came from, as the importer's caller gave it
    // KHR_materials_variants: the names of its model's material variants (the model's list;
    // null for a mesh of a model without variants), and the material it takes in each variant
    // that gives it one of its own, by index into those names; in the others it keeps
    // `material`.
    const std::vector<std::string>* variantNames = nullptr;
    std::vector<std::pair<int, Material>> variantMaterials;

    // The material of variant `variant` (-1, or a variant that gives it none: `material`).
    const Material& materialOf(int variant) const {
        for (const auto& [v, m] : variantMaterials)
            if (v == variant) return m;
        return material;
    }
};

struct TextureAsset {
    std::string name;
    std::string source;  // "Imported/Textures", "Sky", "<model group>/Textures", ...
    std::string file;    // the path as the loader's caller gave it (unresolved); empty from memory
    std::unique_ptr<Texture> texture;
};

struct SoundAsset {
    std::string name;
    std::string source;
    std::string file;    // as for textures
    std::unique_ptr<Sound> sound;
};

// Asset names a level gave a MeshRenderer that nothing was registered under when it was read
// (a model file missing for a moment). Kept so that writing the level back loses nothing;
// "" where the name resolved.
struct UnresolvedNames {
    std::string mesh;
    std::string maps[5];  // base, normal, metallic-roughness, occlusion, emissive
    std::string height;
    std::string detail;
    bool operator==(const UnresolvedNames&) const = default;
};

class Assets {
public:
    Assets();
    ~Assets();
    Assets(const Assets&) = delete;
    Assets& operator=(const Assets&) = delete;

    // --- Lookups: whole-name, byte-exact, first match in insertion order; null or "" ---
    Mesh* mesh(std::string_view name) const;
    MeshAsset* meshEntry(std::string_view name) const;
    MeshAsset* meshEntryOf(const Mesh* mesh) const;
    std::string meshName(const Mesh* mesh) const;
    Texture* texture(std::string_view name) const;
    std::string textureName(const Texture* texture) const;
    Sound* sound(std::string_view name) const;
    Skin* skin(std::string_view name) const;
    Model* model(std::string_view name) const;           // compares Model::name
    Model* modelBySource(std::string_view path) const;   // compares Model::source

    // --- Additions: a new entry, or the existing one of that name updated in place ---

    // Uploads data (with levels of detail). On an existing name the same Mesh is re-uploaded;
    // its entry's source, material, hasMaterial and modelFile stay. Data handed over with
    // std::move is uploaded without a copy.
    Mesh* addMesh(const std::string& name, MeshData data, const std::string& source);
    // The same for a mesh prepared off the GL thread (Mesh::prepare with levels of detail)
    // from data of `triangles` triangles.
    Mesh* addMesh(const std::string& name, PreparedMesh&& prepared, std::size_t triangles, const std::string& source);
    // addMesh, then stores material as the entry's default and sets hasMaterial.
    MeshAsset* addMeshWithMaterial(const std::string& name, MeshData data,
                                   const Material& material, const std::string& source);
    // The same for a mesh prepared off the GL thread (Mesh::prepare with levels of detail)
    // from data of `triangles` triangles.
    MeshAsset* addMeshWithMaterial(const std::string& name, PreparedMesh&& prepared, std::size_t triangles,
                                   const Material& material, const std::string& source);
    // On an existing name the entry's Texture is move-assigned (same address; its old GL
    // texture is deleted) and the entry's file becomes `file`; its source stays.
    Texture* addTexture(const std::string& name, Texture&& texture, const std::string& source,
                        const std::string& file = std::string());
    // On an existing name the entry's Sound takes the samples, channels and rate (same
    // address), its generation grows by one and the entry's file becomes `file`. A sound
    // must not be replaced while a voice reads its samples in place.
    Sound* addSound(const std::string& name, Sound&& sound, const std::string& source,
                    const std::string& file = std::string());

    // --- Loaders: reuse by the caller's path text, else decode and add under `name` ---

    // Reuses the first 8-bit texture loaded from exactly `path` in the same colour space;
    // else loads resolvePath(path) with mipmaps. Null on failure (the texture logs why).
    [[nodiscard]] Texture* loadTexture(const std::string& path, const std::string& name,
                         const std::string& source, bool srgb);
    // The same for Radiance HDR skies (reuses only HDR textures).
    [[nodiscard]] Texture* loadSky(const std::string& path, const std::string& name, const std::string& source);
    // Reuses the first sound loaded from exactly `path`; else decodes it with loadSound.
    [[nodiscard]] Sound* loadSound(const std::string& path, const std::string& name, const std::string& source);

    // Registers "Cube", "Sphere", "Cylinder", "Cone" and "Plane" (unit size, centred on the
    // origin, group "Engine/BasicShapes"); again re-uploads them in place.
    void addBuiltins();
    // Registers the play-mode mannequin ("Mannequin Torso", "Mannequin Leg", "Mannequin Arm",
    // group "Engine/Mannequin") unless "Mannequin Torso" exists. Defined with the player in
    // the game-play module (engine/game/mannequin.cpp).
    void buildMannequin();

    // An equal list kept before, or a copy of `weights`, kept until the registry is destroyed,
    // for mesh renderers to point at (MeshRenderer::morphWeights).
    const std::vector<float>* keepMorphWeights(const std::vector<float>& weights);
    // A copy of `extensions` the registry keeps until it is destroyed, for materials to point
    // at (Material::extensions).
    const MaterialExtensions* keepMaterialExtensions(const MaterialExtensions& extensions);

    // An equal record kept before, or a copy of `names`: every distinct record is kept once,
    // and the pointer stays valid until the registry is destroyed (like the meshes a
    // MeshRenderer points at).
    const UnresolvedNames* keepUnresolved(const UnresolvedNames& names);

    // Owned entries, in order of first addition. Public: the content browser, the level
    // writer and the importer walk them, and the importer appends models and skins itself.
    // Declaration order fixes destruction order: skins, sounds, models, textures, meshes.
    std::vector<std::unique_ptr<MeshAsset>> meshes;
    std::vector<std::unique_ptr<TextureAsset>> textures;
    std::vector<std::unique_ptr<Model>> models;
    std::vector<std::unique_ptr<SoundAsset>> sounds;
    std::vector<std::unique_ptr<UnresolvedNames>> unresolvedNames;  // see keepUnresolved
    std::vector<std::unique_ptr<MaterialExtensions>> materialExtensions;  // see keepMaterialExtensions
    std::vector<std::unique_ptr<std::vector<float>>> morphWeights;        // see keepMorphWeights
    std::vector<std::unique_ptr<Skin>> skins;

private:
    MeshAsset* addMeshEntry(const std::string& name, PreparedMesh&& prepared, std::size_t triangles,
                            const std::string& source);
};

}  // namespace velko
