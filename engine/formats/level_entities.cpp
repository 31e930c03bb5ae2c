// Level entity statements: reading and writing the component lines of an entity block
// (transform, parent, mesh, light, rigidbody, audio, animator, givolume, particles,
// reflection, playerstart, spin, bob).
//
// Each statement is one head (the words right after the keyword) and a table of fields
// (level_fields.h). The statement table at the end lists the statements in the order the
// writer puts them on an entity.
//
// Sections: Transform and parent, one section per component, Statement table.
#include "engine/formats/level_fields.h"
#include "engine/formats/level_internal.h"

#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/sound.h"
#include "engine/core/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace velko {

namespace {

// Every component statement: a component of defaults, the head, the fields, stored on the
// current entity (also when a number failed: the caller reports that from r.ok).
template <class C, const Format<C>& F>
bool readStatement(LevelParse& p, LevelReader& r, std::string& message) {
    C c{};
    if (!readFields(F, p, r, c, message)) return false;
    p.scene.world.pool<C>().add(p.current, std::move(c));
    return true;
}

// What the writer needs besides the entity.
struct WriteContext {
    Scene& scene;
    const Assets& assets;
    const std::map<Entity, uint32_t>& index;
};

template <class C, const Format<C>& F>
void writeStatement(std::string& out, const WriteContext& w, Entity e) {
    const C* c = w.scene.world.get<C>(e);
    if (c == nullptr || (F.written != nullptr && !F.written(*c))) return;
    out += "  ";
    out += F.keyword;
    out += ' ';
    F.writeHead(out, w.assets, *c);
    writeFields(F, out, w.assets, *c);
    out += '\n';
}

// --- Words for enums ---

const char* const kBodyTypes[] = {"static", "dynamic", "kinematic"};
const char* const kBodyShapes[] = {"box", "sphere", "capsule", "hull", "mesh"};
const char* const kParticleShapes[] = {"smoke", "dust", "sparks"};
const char* const kUvMaps[] = {"base", "normal", "mr", "occlusion", "emissive"};

// Index of `word` in `list`, or -1.
template <size_t N>
int findWord(const char* const (&list)[N], const std::string& word) {
    for (size_t i = 0; i < N; ++i)
        if (word == list[i]) return static_cast<int>(i);
    return -1;
}

// The word for an enum value; the first word for a value outside the list.
template <size_t N>
const char* wordOf(const char* const (&list)[N], int value) {
    return value >= 0 && static_cast<size_t>(value) < N ? list[value] : list[0];
}

// --- Transform and parent ---
// Both change the entity's existing Transform rather than replacing it.

Transform currentTransform(LevelParse& p) {
    const Transform* t = p.scene.world.get<Transform>(p.current);
    return t != nullptr ? *t : Transform{};
}

bool readTransform(LevelParse& p, LevelReader& r, std::string&) {
    Transform next = currentTransform(p);
    next.position = r.vec3();
    Quat q;
    q.x = r.number();
    q.y = r.number();
    q.z = r.number();
    q.w = r.number();
    next.scale = r.vec3();
    // In double, so that large components cannot overflow the sum of squares. A rotation
    // without a usable length (all zero, infinite or NaN) is the identity.
    const double len = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z +
                                 double(q.w) * q.w);
    if (len > 0.0 && std::isfinite(len)) {
        next.rotation = Quat{float(q.x / len), float(q.y / len), float(q.z / len), float(q.w / len)};
    } else {
        next.rotation = Quat{};
    }
    p.scene.world.pool<Transform>().add(p.current, next);
    return true;
}

void writeTransform(std::string& out, const WriteContext& w, Entity e) {
    const Transform* t = w.scene.world.get<Transform>(e);
    if (t == nullptr) return;
    out += "  transform ";
    putVec3(out, t->position);
    out += "  ";
    putValues(out, t->rotation.x, t->rotation.y, t->rotation.z, t->rotation.w);
    out += "  ";
    putVec3(out, t->scale);
    out += '\n';
}

bool readParent(LevelParse& p, LevelReader& r, std::string& message) {
    const int32_t i = r.integer();
    // The current entity is always the last one opened.
    const int32_t own = static_cast<int32_t>(p.entities.size()) - 1;
    if (i < 0 || i >= own) {
        message = "parent must name an earlier entity";
        return false;
    }
    Transform next = currentTransform(p);
    next.parent = p.entities[static_cast<size_t>(i)];
    p.scene.world.pool<Transform>().add(p.current, next);
    return true;
}

void writeParent(std::string& out, const WriteContext& w, Entity e) {
    const Transform* t = w.scene.world.get<Transform>(e);
    if (t == nullptr || t->parent == kNoEntity || !w.scene.world.alive(t->parent)) return;
    // Only a parent written before this entity can be named: the reader accepts earlier
    // entities only. Parents always come first unless the scene holds a parent cycle.
    const auto parent = w.index.find(t->parent);
    const auto self = w.index.find(e);
    if (parent == w.index.end() || self == w.index.end() || parent->second >= self->second) return;
    out += "  parent ";
    out += std::to_string(parent->second);
    out += '\n';
}

// --- mesh ---

// Names of MeshRenderer::unresolved by slot: the mesh, the five maps from kMapSlot on,
// height, detail.
constexpr size_t kMeshSlot = 0, kMapSlot = 1, kHeightSlot = 6, kDetailSlot = 7;

template <class Names>  // UnresolvedNames, const or not
auto& nameIn(Names& n, size_t slot) {
    if (slot == kMeshSlot) return n.mesh;
    if (slot == kHeightSlot) return n.height;
    if (slot == kDetailSlot) return n.detail;
    return n.maps[slot - kMapSlot];
}
const std::string& unresolvedName(const MeshRenderer& mr, size_t slot) {
    static const std::string kNone;
    return mr.unresolved != nullptr ? nameIn(*mr.unresolved, slot) : kNone;
}

// Keeps a name that did not resolve, to be written back (a model missing for a moment).
void keepUnresolved(Assets& assets, MeshRenderer& mr, size_t slot, const std::string& name) {
    UnresolvedNames names = mr.unresolved != nullptr ? *mr.unresolved : UnresolvedNames{};
    nameIn(names, slot) = name;
    mr.unresolved = assets.keepUnresolved(names);
}

// The named texture, or null with a warning; an unknown name is kept in `slot`.
Texture* lookUpTexture(const LevelParse& p, const std::string& name, MeshRenderer& mr, size_t slot) {
    Assets& assets = p.assets;
    const bool warn = p.readsFiles;
    Texture* t = assets.texture(registryAssetName(p, name));
    if (t == nullptr) {
        if (warn) log(LogLevel::Warn, "Level: no texture named \"%s\"", name.c_str());
        keepUnresolved(assets, mr, slot, name);
    }
    return t;
}

// The texture's name, or the unresolved name kept in `slot`, or `none`.
std::string textureName(const Assets& assets, const Texture* t, const MeshRenderer& mr, size_t slot,
                        const char* none) {
    if (t != nullptr) return assets.textureName(t);
    const std::string& kept = unresolvedName(mr, slot);
    return kept.empty() ? std::string(none) : kept;
}

// The material's own texture views (kTextureViews' first kMaterialViewCount), which the
// `maps` and `uv` fields list in the views' order.
static_assert(std::size(kUvMaps) == kMaterialViewCount, "a uv word for each of the material's own maps");
constexpr bool ownViewsFirst() {
    for (size_t k = 0; k < kMaterialViewCount; ++k)
        if (kTextureViews[k].extension()) return false;
    return true;
}
static_assert(ownViewsFirst(), "the material's own maps come first in kTextureViews");

// The uv transform of map `map` (an index into kUvMaps).
UvTransform& uvOf(Material& m, int map) { return m.*kTextureViews[map].uv; }
const UvTransform& uvOf(const Material& m, int map) { return m.*kTextureViews[map].uv; }

// The five texture maps of the `maps` field, in its order.
template <class M>
auto mapSlots(M& m) {
    std::array<decltype(&m.baseColorMap), kMaterialViewCount> slots{};
    for (size_t k = 0; k < kMaterialViewCount; ++k) slots[k] = &(m.*kTextureViews[k].map);
    return slots;
}

// A field of the renderer's material: the members M... of Material.
template <auto M0, auto... M>
constexpr FieldRow<MeshRenderer> materialRow(const char* keyword,
                                             bool (*written)(const MeshRenderer&) = nullptr) {
    return {keyword,
            [](LevelParse&, LevelReader& r, MeshRenderer& c, std::string&) {
                readValue(r, c.material.*M0);
                (readValue(r, c.material.*M), ...);
                return true;
            },
            [](std::string& out, const char* key, const Assets&, const MeshRenderer& c) {
                field(out, key);
                putValues(out, c.material.*M0, c.material.*M...);
            },
            written};
}

bool readMeshHead(LevelParse& p, LevelReader& r, MeshRenderer& mr, std::string& message) {
    if (r.done()) {
        message = "mesh needs a name";
        return false;
    }
    const std::string& name = r.word();
    if (const MeshAsset* entry = p.assets.meshEntry(registryAssetName(p, name))) {
        mr.mesh = entry->mesh.get();
        if (entry->hasMaterial) mr.material = entry->material;
    } else {
        if (p.readsFiles) log(LogLevel::Warn, "Level: no mesh asset named \"%s\"", name.c_str());
        keepUnresolved(p.assets, mr, kMeshSlot, name);
    }
    return true;
}

void writeMeshHead(std::string& out, const Assets& assets, const MeshRenderer& mr) {
    out += quoteString(mr.mesh != nullptr ? assets.meshName(mr.mesh) : unresolvedName(mr, kMeshSlot));
}

bool readUv(LevelParse&, LevelReader& r, MeshRenderer& mr, std::string& message) {
    if (r.done()) {
        message = "uv needs a map: base, normal, mr, occlusion or emissive";
        return false;
    }
    const std::string& map = r.word();
    const int k = findWord(kUvMaps, map);
    if (k < 0) {
        message = "unknown uv map '" + map + "'";
        return false;
    }
    UvTransform& uv = uvOf(mr.material, k);
    uv.offset.x = r.number();
    uv.offset.y = r.number();
    uv.rotation = r.number();
    uv.scale.x = r.number();
    uv.scale.y = r.number();
    return true;
}

// One uv field per map that is not the identity, in the maps' order.
void writeUv(std::string& out, const char* key, const Assets&, const MeshRenderer& mr) {
    for (int k = 0; k < 5; ++k) {
        const UvTransform& uv = uvOf(mr.material, k);
        if (isIdentity(uv)) continue;
        field(out, key);
        out += kUvMaps[k];
        out += ' ';
        putValues(out, uv.offset.x, uv.offset.y, uv.rotation, uv.scale.x, uv.scale.y);
    }
}

bool readTextureName(LevelParse& p, LevelReader& r, MeshRenderer& mr, Texture*& t, size_t slot,
                     std::string& message) {
    if (r.done()) {
        message = "height and detail need a texture name";
        return false;
    }
    t = lookUpTexture(p, r.word(), mr, slot);
    return true;
}

bool readHeight(LevelParse& p, LevelReader& r, MeshRenderer& mr, std::string& message) {
    if (!readTextureName(p, r, mr, mr.material.heightMap, kHeightSlot, message)) return false;
    mr.material.heightScale = r.number();
    return true;
}

void writeHeight(std::string& out, const char* key, const Assets& assets, const MeshRenderer& mr) {
    field(out, key);
    out += quoteString(textureName(assets, mr.material.heightMap, mr, kHeightSlot, ""));
    out += ' ';
    putValues(out, mr.material.heightScale);
}

bool readDetail(LevelParse& p, LevelReader& r, MeshRenderer& mr, std::string& message) {
    if (!readTextureName(p, r, mr, mr.material.detailNormalMap, kDetailSlot, message)) return false;
    mr.material.detailScale = r.number();
    mr.material.detailStrength = r.number();
    return true;
}

void writeDetail(std::string& out, const char* key, const Assets& assets, const MeshRenderer& mr) {
    field(out, key);
    out += quoteString(textureName(assets, mr.material.detailNormalMap, mr, kDetailSlot, ""));
    out += ' ';
    putValues(out, mr.material.detailScale, mr.material.detailStrength);
}

bool readMaps(LevelParse& p, LevelReader& r, MeshRenderer& mr, std::string& message) {
    if (r.left() < 5) {
        message = "maps needs five names";
        return false;
    }
    size_t k = kMapSlot;
    for (Texture** slot : mapSlots(mr.material)) {
        const std::string& n = r.word();
        *slot = n == "-" ? nullptr : lookUpTexture(p, n, mr, k);
        ++k;
    }
    return true;
}

void writeMaps(std::string& out, const char* key, const Assets& assets, const MeshRenderer& mr) {
    out += "  ";
    out += key;
    size_t k = kMapSlot;
    for (const Texture* const* slot : mapSlots(mr.material)) {
        out += ' ';
        out += quoteString(textureName(assets, *slot, mr, k++, "-"));
    }
}

// A morphed mesh's weights: every number left on the line, one per morph target.
bool readWeights(LevelParse& p, LevelReader& r, MeshRenderer& mr, std::string&) {
    std::vector<float> weights;
    while (!r.done()) weights.push_back(r.number());
    mr.morphWeights = p.assets.keepMorphWeights(weights);
    return true;
}

void writeWeights(std::string& out, const char* key, const Assets&, const MeshRenderer& mr) {
    field(out, key);
    for (size_t i = 0; i < mr.morphWeights->size(); ++i) {
        if (i > 0) out += ' ';
        putFloat(out, (*mr.morphWeights)[i]);
    }
}

// The material variant of the mesh's model it draws, by name: the variant's material (glTF
// extensions and all) becomes the mesh's, and the fields after it set what they set. Its row
// comes first so that the writer's fields land on top of it. A name the model does not have
// (it changed since the level was saved) leaves the default, with a warning.
bool readVariant(LevelParse& p, LevelReader& r, MeshRenderer& mr, std::string& message) {
    if (r.done()) {
        message = "variant needs a name";
        return false;
    }
    const std::string& name = r.word();
    const MeshAsset* asset = mr.mesh != nullptr ? p.assets.meshEntryOf(mr.mesh) : nullptr;
    const std::vector<std::string>* names = asset != nullptr ? asset->variantNames : nullptr;
    const size_t index = names != nullptr ? static_cast<size_t>(std::find(names->begin(), names->end(), name) - names->begin()) : 0;
    if (names == nullptr || index == names->size()) {
        if (p.readsFiles) log(LogLevel::Warn, "Level: the mesh's model has no variant named \"%s\"", printableText(name).c_str());
        return true;
    }
    mr.variant = static_cast<int>(index);
    mr.material = asset->materialOf(mr.variant);
    return true;
}

// The variant's name, when the mesh's model still has it.
const std::string* variantName(const Assets& assets, const MeshRenderer& mr) {
    const MeshAsset* asset = mr.variant >= 0 && mr.mesh != nullptr ? assets.meshEntryOf(mr.mesh) : nullptr;
    if (asset == nullptr || asset->variantNames == nullptr || static_cast<size_t>(mr.variant) >= asset->variantNames->size())
        return nullptr;
    return &(*asset->variantNames)[static_cast<size_t>(mr.variant)];
}

void writeVariant(std::string& out, const char* key, const Assets& assets, const MeshRenderer& mr) {
    if (const std::string* name = variantName(assets, mr)) {
        field(out, key);
        out += quoteString(*name);
    }
}

// A map field is written when its texture is there or its name was kept.
bool hasMap(const MeshRenderer& mr, const Texture* t, size_t slot) {
    return t != nullptr || !unresolvedName(mr, slot).empty();
}

// The writer compares with the fixed defaults, not with the asset's material.
const FieldRow<MeshRenderer> kMeshFields[] = {
    {"variant", readVariant, writeVariant, [](const MeshRenderer& c) { return c.variant >= 0; }},
    materialRow<&Material::baseColor>("color"),
    materialRow<&Material::metallic>("metallic"),
    materialRow<&Material::roughness>("roughness"),
    materialRow<&Material::emissive>("emissive"),
    materialRow<&Material::water>("water"),
    materialRow<&Material::castShadows>("shadows"),
    row<&MeshRenderer::visible>("visible"),
    materialRow<&Material::opacity>("opacity", [](const MeshRenderer& c) { return c.material.opacity != 1.0f; }),
    materialRow<&Material::alphaCutoff>("cutoff", [](const MeshRenderer& c) { return c.material.alphaCutoff > 0.0f; }),
    materialRow<&Material::blend>("blend", [](const MeshRenderer& c) { return c.material.blend; }),
    materialRow<&Material::twoSided>("twosided", [](const MeshRenderer& c) { return c.material.twoSided; }),
    materialRow<&Material::normalScale>("normalscale", [](const MeshRenderer& c) { return c.material.normalScale != 1.0f; }),
    materialRow<&Material::occlusionStrength>("occlusion", [](const MeshRenderer& c) { return c.material.occlusionStrength != 1.0f; }),
    row<&MeshRenderer::collision>("collision", [](const MeshRenderer& c) { return !c.collision; }),
    materialRow<&Material::clearCoat>("coat", [](const MeshRenderer& c) { return c.material.clearCoat > 0.0f; }),
    materialRow<&Material::subsurface>("subsurface", [](const MeshRenderer& c) { return c.material.subsurface > 0.0f; }),
    {"uv", readUv, writeUv},
    {"height", readHeight, writeHeight, [](const MeshRenderer& c) { return hasMap(c, c.material.heightMap, kHeightSlot); }},
    {"detail", readDetail, writeDetail,
     [](const MeshRenderer& c) { return hasMap(c, c.material.detailNormalMap, kDetailSlot); }},
    {"maps", readMaps, writeMaps,
     [](const MeshRenderer& c) {
         size_t k = kMapSlot;
         for (const Texture* const* slot : mapSlots(c.material))
             if (hasMap(c, *slot, k++)) return true;
         return false;
     }},
    {"weights", readWeights, writeWeights, [](const MeshRenderer& c) { return c.morphWeights != nullptr; }},
};
constexpr Format<MeshRenderer> kMesh = format("mesh", readMeshHead, writeMeshHead, kMeshFields, true);

// --- light ---

bool readLightHead(LevelParse&, LevelReader& r, Light& l, std::string&) {
    l.color = r.vec3();
    return true;
}

void writeLightHead(std::string& out, const Assets&, const Light& l) { putVec3(out, l.color); }

bool isSpot(const Light& l) { return l.spotAngle > 0.0f; }

const FieldRow<Light> kLightFields[] = {
    row<&Light::intensity>("intensity"),
    row<&Light::range>("range"),
    row<&Light::position>("at"),
    row<&Light::spotAngle, &Light::spotSoftness>("spot", isSpot),
    row<&Light::direction>("dir", isSpot),
    row<&Light::castShadows>("shadows", [](const Light& l) { return l.castShadows; }),
};
constexpr Format<Light> kLight = format("light", readLightHead, writeLightHead, kLightFields, false);

// --- rigidbody ---

bool readBodyHead(LevelParse&, LevelReader& r, RigidBody& b, std::string& message) {
    if (r.left() < 2) {
        message = "rigidbody needs a type and a shape";
        return false;
    }
    const int type = findWord(kBodyTypes, r.word());
    const int shape = findWord(kBodyShapes, r.word());
    if (type < 0 || shape < 0) {
        message = "rigidbody: unknown type or shape";
        return false;
    }
    b.type = static_cast<RigidBody::Type>(type);
    b.shape = static_cast<RigidBody::Shape>(shape);
    return true;
}

void writeBodyHead(std::string& out, const Assets&, const RigidBody& b) {
    out += wordOf(kBodyTypes, static_cast<int>(b.type));
    out += ' ';
    out += wordOf(kBodyShapes, static_cast<int>(b.shape));
}

const FieldRow<RigidBody> kBodyFields[] = {
    row<&RigidBody::size>("size"),
    row<&RigidBody::mass>("mass"),
    row<&RigidBody::friction>("friction"),
    row<&RigidBody::bounce>("bounce"),
    row<&RigidBody::linearDamping, &RigidBody::angularDamping>("damping"),
    row<&RigidBody::gravity>("gravity"),
};
constexpr Format<RigidBody> kBody = format("rigidbody", readBodyHead, writeBodyHead, kBodyFields, true);

// --- playerstart ---

bool readPlayerStartHead(LevelParse&, LevelReader& r, PlayerStart& s, std::string&) {
    s.thirdPerson = r.done() ? true : r.flag();
    return true;
}

void writePlayerStartHead(std::string& out, const Assets&, const PlayerStart& s) {
    putFlag(out, s.thirdPerson);
}

constexpr Format<PlayerStart> kPlayerStart = {"playerstart", readPlayerStartHead,
                                              writePlayerStartHead, nullptr, 0, false};

// --- animator ---

bool readAnimatorHead(LevelParse& p, LevelReader& r, Animator& a, std::string& message) {
    if (r.left() < 2) {
        message = "animator needs a skin and a clip";
        return false;
    }
    const std::string& skin = r.word();
    a.skin = p.assets.skin(registryAssetName(p, skin));
    if (a.skin == nullptr) {
        if (p.readsFiles) log(LogLevel::Warn, "Level: no skin named \"%s\"", skin.c_str());
        a.unresolvedSkin = skin;  // written back: the model may be missing only for a moment
    }
    a.clip = r.word();
    return true;
}

void writeAnimatorHead(std::string& out, const Assets&, const Animator& a) {
    out += quoteString(a.skin != nullptr ? a.skin->name : a.unresolvedSkin);
    out += ' ';
    out += quoteString(a.clip);
}

bool readSpace(LevelParse&, LevelReader& r, Animator& a, std::string&) {
    for (float& v : a.space.m) v = r.number();
    return true;
}

void writeSpace(std::string& out, const char* key, const Assets&, const Animator& a) {
    out += "  ";
    out += key;
    for (const float v : a.space.m) {
        out += ' ';
        putFloat(out, v);
    }
}

bool readLeg(LevelParse&, LevelReader& r, Animator& a, std::string& message) {
    if (r.left() < 3) {
        message = "leg needs three joints";
        return false;
    }
    Animator::Leg leg;
    leg.hip = r.word();
    leg.knee = r.word();
    leg.foot = r.word();
    a.legs.push_back(std::move(leg));
    return true;
}

// One leg field per leg, in order.
void writeLegs(std::string& out, const char* key, const Assets&, const Animator& a) {
    for (const Animator::Leg& leg : a.legs) {
        field(out, key);
        out += quoteString(leg.hip);
        out += ' ';
        out += quoteString(leg.knee);
        out += ' ';
        out += quoteString(leg.foot);
    }
}

const FieldRow<Animator> kAnimatorFields[] = {
    row<&Animator::speed>("speed"),
    row<&Animator::loop>("loop"),
    row<&Animator::playing>("playing"),
    row<&Animator::ik>("ik"),
    {"space", readSpace, writeSpace},
    {"leg", readLeg, writeLegs},
};
// Without a skin there is nothing to play: the line is dropped, unless the level named a
// skin that was missing when it was read.
constexpr Format<Animator> kAnimator = format("animator", readAnimatorHead, writeAnimatorHead,
                                              kAnimatorFields, true, [](const Animator& a) {
                                                  return a.skin != nullptr || !a.unresolvedSkin.empty();
                                              });

// --- givolume and reflection: a box given by its half extent ---

template <class Box>
bool readExtent(LevelParse&, LevelReader& r, Box& b, std::string&) {
    b.extent = r.vec3();
    return true;
}

template <class Box>
void writeExtent(std::string& out, const Assets&, const Box& b) {
    putVec3(out, b.extent);
}

const FieldRow<GlobalIlluminationVolume> kGiFields[] = {
    row<&GlobalIlluminationVolume::spacing>("spacing"),
    row<&GlobalIlluminationVolume::intensity>("intensity"),
};
constexpr Format<GlobalIlluminationVolume> kGiVolume =
    format("givolume", readExtent<GlobalIlluminationVolume>, writeExtent<GlobalIlluminationVolume>,
           kGiFields, false);

const FieldRow<ReflectionCapture> kReflectionFields[] = {
    row<&ReflectionCapture::blend>("blend"),
};
constexpr Format<ReflectionCapture> kReflection =
    format("reflection", readExtent<ReflectionCapture>, writeExtent<ReflectionCapture>,
           kReflectionFields, false);

// --- particles ---

bool readParticlesHead(LevelParse&, LevelReader& r, ParticleEmitter& e, std::string& message) {
    if (r.done()) {
        message = "particles needs a shape";
        return false;
    }
    const std::string& shape = r.word();
    const int s = findWord(kParticleShapes, shape);
    if (s < 0) {
        message = "unknown particle shape '" + shape + "'";
        return false;
    }
    // Every shape starts from the same defaults: the file holds all settings.
    e.shape = static_cast<ParticleEmitter::Shape>(s);
    return true;
}

void writeParticlesHead(std::string& out, const Assets&, const ParticleEmitter& e) {
    out += wordOf(kParticleShapes, static_cast<int>(e.shape));
}

// A negative maximum reads as 0.
bool readMax(LevelParse&, LevelReader& r, ParticleEmitter& e, std::string&) {
    const int32_t n = r.integer();
    e.maxParticles = n < 0 ? 0 : n;
    return true;
}

using PE = ParticleEmitter;
const FieldRow<PE> kParticleFields[] = {
    row<&PE::emitting>("emitting"),
    row<&PE::rate>("rate"),
    row<&PE::burst>("burst"),
    row<&PE::warmup>("warmup"),
    row<&PE::life>("life"),
    row<&PE::velocity>("velocity"),
    row<&PE::spread>("spread"),
    row<&PE::radius>("radius"),
    row<&PE::gravity>("gravity"),
    row<&PE::drag>("drag"),
    row<&PE::wind>("wind"),
    row<&PE::sizeStart, &PE::sizeEnd>("size"),
    row<&PE::colorStart>("color"),
    row<&PE::colorEnd>("to"),
    row<&PE::opacityStart, &PE::opacityEnd>("opacity"),
    row<&PE::spin>("spin"),
    row<&PE::lit>("lit"),
    row<&PE::additive>("additive"),
    row<&PE::emissive>("emissive"),
    row<&PE::soft>("soft"),
    row<&PE::collide, &PE::bounce>("collide"),
    {"max", readMax, row<&PE::maxParticles>("max").write},
    row<&PE::seed>("seed"),
};
constexpr Format<PE> kParticles =
    format("particles", readParticlesHead, writeParticlesHead, kParticleFields, true);

// --- audio ---

bool readAudioHead(LevelParse& p, LevelReader& r, AudioSource& a, std::string& message) {
    if (r.done()) {
        message = "audio needs a sound name";
        return false;
    }
    // Kept as text: the world's audio sources resolve it when they start. A sound file's
    // name is the registry name it is loaded under, so that look-up finds it.
    a.sound = r.word();
    if (!p.readsFiles || !isSoundFile(a.sound) || p.assets.sound(a.sound) != nullptr) return true;
    if (a.sound.find('\0') != std::string::npos || !staysInsideFolder(a.sound)) {
        log(LogLevel::Warn, "Level: the sound file \"%s\" is not read: it %s", printableText(a.sound).c_str(),
            a.sound.find('\0') != std::string::npos ? "holds a NUL byte" : "reaches outside its folder through '..'");
        return true;
    }
    (void)p.assets.loadSound(a.sound, a.sound, "Level Sounds");  // a failure is logged with the file's name
    return true;
}

void writeAudioHead(std::string& out, const Assets&, const AudioSource& a) {
    out += quoteString(a.sound);
}

const FieldRow<AudioSource> kAudioFields[] = {
    row<&AudioSource::volume>("volume"),
    row<&AudioSource::pitch>("pitch"),
    row<&AudioSource::loop>("loop"),
    row<&AudioSource::spatial>("spatial"),
    row<&AudioSource::minDistance, &AudioSource::maxDistance>("distance"),
    row<&AudioSource::playOnStart>("autoplay"),
};
constexpr Format<AudioSource> kAudio = format("audio", readAudioHead, writeAudioHead, kAudioFields, true);

// --- spin ---

bool readSpinHead(LevelParse&, LevelReader& r, Spin& s, std::string&) {
    s.axis = r.vec3();
    return true;
}

void writeSpinHead(std::string& out, const Assets&, const Spin& s) { putVec3(out, s.axis); }

const FieldRow<Spin> kSpinFields[] = {
    row<&Spin::speed>("speed"),
};
constexpr Format<Spin> kSpin = format("spin", readSpinHead, writeSpinHead, kSpinFields, false);

// --- bob ---

bool readBobHead(LevelParse&, LevelReader& r, Bob& b, std::string&) {
    b.amplitude = r.number();
    b.speed = r.number();
    b.roll = r.number();
    return true;
}

void writeBobHead(std::string& out, const Assets&, const Bob& b) {
    putValues(out, b.amplitude, b.speed, b.roll);
}

constexpr Format<Bob> kBob = {"bob", readBobHead, writeBobHead, nullptr, 0, false};

// --- Statement table ---

struct Statement {
    const char* keyword;
    bool (*read)(LevelParse& p, LevelReader& r, std::string& message);
    void (*write)(std::string& out, const WriteContext& w, Entity e);
};

template <class C, const Format<C>& F>
constexpr Statement statement() {
    return {F.keyword, readStatement<C, F>, writeStatement<C, F>};
}

// In the order the writer puts them on an entity.
constexpr Statement kStatements[] = {
    {"transform", readTransform, writeTransform},
    {"parent", readParent, writeParent},
    statement<MeshRenderer, kMesh>(),
    statement<Light, kLight>(),
    statement<RigidBody, kBody>(),
    statement<PlayerStart, kPlayerStart>(),
    statement<Animator, kAnimator>(),
    statement<GlobalIlluminationVolume, kGiVolume>(),
    statement<ParticleEmitter, kParticles>(),
    statement<ReflectionCapture, kReflection>(),
    statement<AudioSource, kAudio>(),
    statement<Spin, kSpin>(),
    statement<Bob, kBob>(),
};

const Statement* findStatement(const std::string& keyword) {
    for (const Statement& s : kStatements)
        if (keyword == s.keyword) return &s;
    return nullptr;
}

}  // namespace

bool isComponentKeyword(const std::string& keyword) { return findStatement(keyword) != nullptr; }

bool readComponent(LevelParse& p, const std::string& keyword, LevelReader& r,
                   std::string& message) {
    const Statement* s = findStatement(keyword);
    return s == nullptr || s->read(p, r, message);
}

void writeComponents(std::string& out, Scene& scene, const Assets& assets, Entity e,
                     const std::map<Entity, uint32_t>& index) {
    const WriteContext w{scene, assets, index};
    for (const Statement& s : kStatements) s.write(out, w, e);
}

}  // namespace velko
