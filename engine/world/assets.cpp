// The asset registry: lookups, additions, loaders and the built-in shapes.
#include "engine/world/assets.h"

#include "engine/gpu/mesh_data.h"
#include "engine/gpu/shapes.h"
#include "engine/core/files.h"

#include <utility>

namespace velko {

namespace {

// First entry of `list` whose `name` equals `name` byte for byte, or null.
template <typename Entry>
Entry* findByName(const std::vector<std::unique_ptr<Entry>>& list, std::string_view name) {
    for (const auto& e : list)
        if (e->name.size() == name.size() && e->name == name) return e.get();
    return nullptr;
}

}  // namespace

Assets::Assets() = default;
Assets::~Assets() = default;

// --- Lookups ---

Mesh* Assets::mesh(std::string_view name) const {
    MeshAsset* e = findByName(meshes, name);
    return e != nullptr ? e->mesh.get() : nullptr;
}

MeshAsset* Assets::meshEntry(std::string_view name) const { return findByName(meshes, name); }

MeshAsset* Assets::meshEntryOf(const Mesh* m) const {
    if (m == nullptr) return nullptr;
    for (const auto& e : meshes)
        if (e->mesh.get() == m) return e.get();
    return nullptr;
}

const std::vector<float>* Assets::keepMorphWeights(const std::vector<float>& weights) {
    for (const auto& kept : morphWeights)
        if (*kept == weights) return kept.get();
    return morphWeights.emplace_back(std::make_unique<std::vector<float>>(weights)).get();
}

const MaterialExtensions* Assets::keepMaterialExtensions(const MaterialExtensions& extensions) {
    return materialExtensions.emplace_back(std::make_unique<MaterialExtensions>(extensions)).get();
}

const UnresolvedNames* Assets::keepUnresolved(const UnresolvedNames& names) {
    for (const auto& kept : unresolvedNames)
        if (*kept == names) return kept.get();
    unresolvedNames.push_back(std::make_unique<UnresolvedNames>(names));
    return unresolvedNames.back().get();
}

std::string Assets::meshName(const Mesh* m) const {
    const MeshAsset* e = meshEntryOf(m);
    return e != nullptr ? e->name : std::string();
}

Texture* Assets::texture(std::string_view name) const {
    TextureAsset* e = findByName(textures, name);
    return e != nullptr ? e->texture.get() : nullptr;
}

std::string Assets::textureName(const Texture* t) const {
    if (t == nullptr) return std::string();
    for (const auto& e : textures)
        if (e->texture.get() == t) return e->name;
    return std::string();
}

Sound* Assets::sound(std::string_view name) const {
    SoundAsset* e = findByName(sounds, name);
    return e != nullptr ? e->sound.get() : nullptr;
}

Skin* Assets::skin(std::string_view name) const { return findByName(skins, name); }

Model* Assets::model(std::string_view name) const { return findByName(models, name); }

Model* Assets::modelBySource(std::string_view path) const {
    for (const auto& m : models)
        if (m->source.size() == path.size() && m->source == path) return m.get();
    return nullptr;
}

// --- Additions ---

MeshAsset* Assets::addMeshEntry(const std::string& name, PreparedMesh&& prepared, std::size_t triangles,
                                const std::string& source) {
    if (MeshAsset* e = findByName(meshes, name)) {
        e->mesh->upload(std::move(prepared));
        e->triangles = triangles;
        return e;
    }
    auto e = std::make_unique<MeshAsset>();
    e->name = name;
    e->source = source;
    e->mesh = std::make_unique<Mesh>();
    e->mesh->upload(std::move(prepared));
    e->triangles = triangles;
    meshes.push_back(std::move(e));
    return meshes.back().get();
}

Mesh* Assets::addMesh(const std::string& name, MeshData data, const std::string& source) {
    const std::size_t triangles = data.indices.size() / 3;
    return addMeshEntry(name, Mesh::prepare(std::move(data), true), triangles, source)->mesh.get();
}

Mesh* Assets::addMesh(const std::string& name, PreparedMesh&& prepared, std::size_t triangles,
                      const std::string& source) {
    return addMeshEntry(name, std::move(prepared), triangles, source)->mesh.get();
}

MeshAsset* Assets::addMeshWithMaterial(const std::string& name, MeshData data,
                                       const Material& material, const std::string& source) {
    const std::size_t triangles = data.indices.size() / 3;
    return addMeshWithMaterial(name, Mesh::prepare(std::move(data), true), triangles, material, source);
}

MeshAsset* Assets::addMeshWithMaterial(const std::string& name, PreparedMesh&& prepared, std::size_t triangles,
                                       const Material& material, const std::string& source) {
    MeshAsset* e = addMeshEntry(name, std::move(prepared), triangles, source);
    e->material = material;
    e->hasMaterial = true;
    return e;
}

Texture* Assets::addTexture(const std::string& name, Texture&& texture, const std::string& source,
                            const std::string& file) {
    if (TextureAsset* e = findByName(textures, name)) {
        // Same object, new content: pointers held by materials and skies follow the name.
        // Handing the entry its own texture changes nothing, so its file stays too.
        if (e->texture.get() == &texture) return e->texture.get();
        *e->texture = std::move(texture);
        // The file is the reuse key of the loaders, so it must name what the entry now holds.
        e->file = file;
        return e->texture.get();
    }
    auto e = std::make_unique<TextureAsset>();
    e->name = name;
    e->source = source;
    e->file = file;
    e->texture = std::make_unique<Texture>(std::move(texture));
    textures.push_back(std::move(e));
    return textures.back()->texture.get();
}

Sound* Assets::addSound(const std::string& name, Sound&& sound, const std::string& source,
                        const std::string& file) {
    if (SoundAsset* e = findByName(sounds, name)) {
        Sound& s = *e->sound;
        // Handing the entry its own sound keeps its samples and its file (the loaders' reuse
        // key, which must keep naming what the entry holds).
        if (&s != &sound) {
            s.samples = std::move(sound.samples);
            s.channels = sound.channels;
            s.sampleRate = sound.sampleRate;
            e->file = file;
        }
        ++s.generation;  // lets a mixer holding a copy or cache see that the content changed
        return &s;
    }
    auto e = std::make_unique<SoundAsset>();
    e->name = name;
    e->source = source;
    e->file = file;
    e->sound = std::make_unique<Sound>(std::move(sound));
    e->sound->generation = 0;
    sounds.push_back(std::move(e));
    return sounds.back()->sound.get();
}

// --- Loaders ---
//
// The reuse key is the caller's path text. Entries made from memory carry an empty file, so
// an empty path never reuses anything (it then fails to load).

Texture* Assets::loadTexture(const std::string& path, const std::string& name,
                             const std::string& source, bool srgb) {
    for (const auto& e : textures)
        if (!path.empty() && e->file == path && !e->texture->hdr && e->texture->srgb == srgb) return e->texture.get();
    Texture t;
    if (!t.load(resolvePath(path), srgb)) return nullptr;
    return addTexture(name, std::move(t), source, path);
}

Texture* Assets::loadSky(const std::string& path, const std::string& name, const std::string& source) {
    for (const auto& e : textures)
        if (!path.empty() && e->file == path && e->texture->hdr) return e->texture.get();
    Texture t;
    if (!t.loadHdr(resolvePath(path))) return nullptr;
    return addTexture(name, std::move(t), source, path);
}

Sound* Assets::loadSound(const std::string& path, const std::string& name, const std::string& source) {
    for (const auto& e : sounds)
        if (!path.empty() && e->file == path) return e->sound.get();
    Sound s;
    if (!velko::loadSound(path, s)) return nullptr;
    return addSound(name, std::move(s), source, path);
}

// --- Built-in shapes ---

void Assets::addBuiltins() {
    const Vec3 grey{0.85f, 0.85f, 0.85f};
    const std::string group = "Engine/BasicShapes";
    // Cylinder and cone stand on y = 0; the built-ins are centred on the origin.
    const Mat4 down = Mat4::translation(Vec3{0.0f, -0.5f, 0.0f});
    MeshData cylinder;
    cylinder.append(makeCylinder(0.5f, 0.5f, 1.0f, 32, grey), down);
    MeshData cone;
    cone.append(makeCylinder(0.5f, 0.0f, 1.0f, 32, grey), down);

    addMesh("Cube", makeBox(Vec3{1.0f, 1.0f, 1.0f}, grey), group);
    addMesh("Sphere", makeSphere(0.5f, 32, 16, grey), group);
    addMesh("Cylinder", cylinder, group);
    addMesh("Cone", cone, group);
    addMesh("Plane", makePlane(1.0f, 1.0f, 1, 1, grey), group);
}

}  // namespace velko
