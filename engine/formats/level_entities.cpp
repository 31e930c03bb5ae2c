// Level entity statements: reading and writing the component lines of an entity block
// (transform, parent, mesh, light, rigidbody, audio, animator, givolume, particles,
// reflection, playerstart, spin, bob).
//
// Sections: Words for enums, Reading, Writing, Dispatch.
#include "engine/formats/level_internal.h"

#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/core/log.h"

#include <cmath>

namespace velko {

namespace {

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

// The uv transform of map `map` (an index into kUvMaps).
UvTransform& uvOf(Material& m, int map) {
    UvTransform* const maps[] = {&m.baseUV, &m.normalUV, &m.metallicRoughnessUV, &m.occlusionUV,
                                 &m.emissiveUV};
    return *maps[map];
}
const UvTransform& uvOf(const Material& m, int map) { return uvOf(const_cast<Material&>(m), map); }

// --- Reading ---

Texture* lookUpTexture(const Assets& assets, const std::string& name) {
    Texture* t = assets.texture(name);
    if (t == nullptr) log(LogLevel::Warn, "Level: no texture named \"%s\"", name.c_str());
    return t;
}

void readTransform(LevelParse& p, LevelReader& r) {
    Transform* t = p.scene.world.get<Transform>(p.current);
    const Vec3 position = r.vec3();
    Quat q;
    q.x = r.number();
    q.y = r.number();
    q.z = r.number();
    q.w = r.number();
    const Vec3 scale = r.vec3();
    // In double, so that large components cannot overflow the sum of squares. A rotation
    // without a usable length (all zero, infinite or NaN) is the identity.
    const double len = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z +
                                 double(q.w) * q.w);
    if (len > 0.0 && std::isfinite(len)) {
        q = Quat{float(q.x / len), float(q.y / len), float(q.z / len), float(q.w / len)};
    } else {
        q = Quat{};
    }
    Transform next = t != nullptr ? *t : Transform{};
    next.position = position;
    next.rotation = q;
    next.scale = scale;
    p.scene.world.pool<Transform>().add(p.current, next);
}

bool readParent(LevelParse& p, LevelReader& r, std::string& message) {
    const int32_t i = r.integer();
    // The current entity is always the last one opened.
    const int32_t own = static_cast<int32_t>(p.entities.size()) - 1;
    if (i < 0 || i >= own) {
        message = "parent must name an earlier entity";
        return false;
    }
    Transform* t = p.scene.world.get<Transform>(p.current);
    Transform next = t != nullptr ? *t : Transform{};
    next.parent = p.entities[static_cast<size_t>(i)];
    p.scene.world.pool<Transform>().add(p.current, next);
    return true;
}

bool readMesh(LevelParse& p, LevelReader& r, std::string& message) {
    if (r.done()) {
        message = "mesh needs a name";
        return false;
    }
    const std::string& name = r.word();
    MeshRenderer mr;
    if (const MeshAsset* entry = p.assets.meshEntry(name)) {
        mr.mesh = entry->mesh.get();
        if (entry->hasMaterial) mr.material = entry->material;
    } else {
        log(LogLevel::Warn, "Level: no mesh asset named \"%s\"", name.c_str());
    }
    Material& m = mr.material;
    while (!r.done() && r.ok) {
        const std::string& w = r.word();
        if (w == "color") {
            m.baseColor = r.vec3();
        } else if (w == "metallic") {
            m.metallic = r.number();
        } else if (w == "roughness") {
            m.roughness = r.number();
        } else if (w == "emissive") {
            m.emissive = r.vec3();
        } else if (w == "water") {
            m.water = r.flag();
        } else if (w == "shadows") {
            m.castShadows = r.flag();
        } else if (w == "visible") {
            mr.visible = r.flag();
        } else if (w == "opacity") {
            m.opacity = r.number();
        } else if (w == "cutoff") {
            m.alphaCutoff = r.number();
        } else if (w == "blend") {
            m.blend = r.flag();
        } else if (w == "twosided") {
            m.twoSided = r.flag();
        } else if (w == "normalscale") {
            m.normalScale = r.number();
        } else if (w == "occlusion") {
            m.occlusionStrength = r.number();
        } else if (w == "collision") {
            mr.collision = r.flag();
        } else if (w == "coat") {
            m.clearCoat = r.number();
        } else if (w == "subsurface") {
            m.subsurface = r.number();
        } else if (w == "uv") {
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
            UvTransform& uv = uvOf(m, k);
            uv.offset.x = r.number();
            uv.offset.y = r.number();
            uv.rotation = r.number();
            uv.scale.x = r.number();
            uv.scale.y = r.number();
        } else if (w == "height" || w == "detail") {
            if (r.done()) {
                message = "height and detail need a texture name";
                return false;
            }
            Texture* t = lookUpTexture(p.assets, r.word());
            if (w == "height") {
                m.heightMap = t;
                m.heightScale = r.number();
            } else {
                m.detailNormalMap = t;
                m.detailScale = r.number();
                m.detailStrength = r.number();
            }
        } else if (w == "maps") {
            if (r.left() < 5) {
                message = "maps needs five names";
                return false;
            }
            Texture** const maps[] = {&m.baseColorMap, &m.normalMap, &m.metallicRoughnessMap,
                                      &m.occlusionMap, &m.emissiveMap};
            for (Texture** slot : maps) {
                const std::string& n = r.word();
                *slot = n == "-" ? nullptr : lookUpTexture(p.assets, n);
            }
        } else {
            message = "unknown mesh field '" + w + "'";
            return false;
        }
    }
    p.scene.world.pool<MeshRenderer>().add(p.current, std::move(mr));
    return true;
}

void readLight(LevelParse& p, LevelReader& r) {
    Light l;
    l.color = r.vec3();
    if (r.match("intensity")) l.intensity = r.number();
    if (r.match("range")) l.range = r.number();
    if (r.match("at")) l.position = r.vec3();
    if (r.match("spot")) {
        l.spotAngle = r.number();
        l.spotSoftness = r.number();
    }
    if (r.match("dir")) l.direction = r.vec3();
    if (r.match("shadows")) l.castShadows = r.flag();
    p.scene.world.pool<Light>().add(p.current, l);
}

bool readRigidBody(LevelParse& p, LevelReader& r, std::string& message) {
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
    RigidBody b;
    b.type = static_cast<RigidBody::Type>(type);
    b.shape = static_cast<RigidBody::Shape>(shape);
    while (!r.done() && r.ok) {
        const std::string& w = r.word();
        if (w == "size") {
            b.size = r.vec3();
        } else if (w == "mass") {
            b.mass = r.number();
        } else if (w == "friction") {
            b.friction = r.number();
        } else if (w == "bounce") {
            b.bounce = r.number();
        } else if (w == "damping") {
            b.linearDamping = r.number();
            b.angularDamping = r.number();
        } else if (w == "gravity") {
            b.gravity = r.flag();
        } else {
            message = "unknown rigidbody field '" + w + "'";
            return false;
        }
    }
    p.scene.world.pool<RigidBody>().add(p.current, b);
    return true;
}

bool readAudio(LevelParse& p, LevelReader& r, std::string& message) {
    if (r.done()) {
        message = "audio needs a sound name";
        return false;
    }
    AudioSource a;
    a.sound = r.word();
    while (!r.done() && r.ok) {
        const std::string& w = r.word();
        if (w == "volume") {
            a.volume = r.number();
        } else if (w == "pitch") {
            a.pitch = r.number();
        } else if (w == "loop") {
            a.loop = r.flag();
        } else if (w == "spatial") {
            a.spatial = r.flag();
        } else if (w == "distance") {
            a.minDistance = r.number();
            a.maxDistance = r.number();
        } else if (w == "autoplay") {
            a.playOnStart = r.flag();
        } else {
            message = "unknown audio field '" + w + "'";
            return false;
        }
    }
    p.scene.world.pool<AudioSource>().add(p.current, std::move(a));
    return true;
}

bool readAnimator(LevelParse& p, LevelReader& r, std::string& message) {
    if (r.left() < 2) {
        message = "animator needs a skin and a clip";
        return false;
    }
    Animator a;
    const std::string& skin = r.word();
    a.skin = p.assets.skin(skin);
    if (a.skin == nullptr) log(LogLevel::Warn, "Level: no skin named \"%s\"", skin.c_str());
    a.clip = r.word();
    while (!r.done() && r.ok) {
        const std::string& w = r.word();
        if (w == "speed") {
            a.speed = r.number();
        } else if (w == "loop") {
            a.loop = r.flag();
        } else if (w == "playing") {
            a.playing = r.flag();
        } else if (w == "ik") {
            a.ik = r.flag();
        } else if (w == "space") {
            for (float& v : a.space.m) v = r.number();
        } else if (w == "leg") {
            if (r.left() < 3) {
                message = "leg needs three joints";
                return false;
            }
            Animator::Leg leg;
            leg.hip = r.word();
            leg.knee = r.word();
            leg.foot = r.word();
            a.legs.push_back(std::move(leg));
        } else {
            message = "unknown animator field '" + w + "'";
            return false;
        }
    }
    p.scene.world.pool<Animator>().add(p.current, std::move(a));
    return true;
}

void readGiVolume(LevelParse& p, LevelReader& r) {
    GlobalIlluminationVolume v;
    v.extent = r.vec3();
    if (r.match("spacing")) v.spacing = r.number();
    if (r.match("intensity")) v.intensity = r.number();
    p.scene.world.pool<GlobalIlluminationVolume>().add(p.current, v);
}

bool readParticles(LevelParse& p, LevelReader& r, std::string& message) {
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
    ParticleEmitter e;
    e.shape = static_cast<ParticleEmitter::Shape>(s);
    while (!r.done() && r.ok) {
        const std::string& w = r.word();
        if (w == "emitting") {
            e.emitting = r.flag();
        } else if (w == "rate") {
            e.rate = r.number();
        } else if (w == "burst") {
            e.burst = r.integer();
        } else if (w == "warmup") {
            e.warmup = r.number();
        } else if (w == "life") {
            e.life = r.number();
        } else if (w == "velocity") {
            e.velocity = r.vec3();
        } else if (w == "spread") {
            e.spread = r.number();
        } else if (w == "radius") {
            e.radius = r.number();
        } else if (w == "gravity") {
            e.gravity = r.number();
        } else if (w == "drag") {
            e.drag = r.number();
        } else if (w == "wind") {
            e.wind = r.vec3();
        } else if (w == "size") {
            e.sizeStart = r.number();
            e.sizeEnd = r.number();
        } else if (w == "color") {
            e.colorStart = r.vec3();
        } else if (w == "to") {
            e.colorEnd = r.vec3();
        } else if (w == "opacity") {
            e.opacityStart = r.number();
            e.opacityEnd = r.number();
        } else if (w == "spin") {
            e.spin = r.number();
        } else if (w == "lit") {
            e.lit = r.flag();
        } else if (w == "additive") {
            e.additive = r.flag();
        } else if (w == "emissive") {
            e.emissive = r.number();
        } else if (w == "soft") {
            e.soft = r.number();
        } else if (w == "collide") {
            e.collide = r.flag();
            e.bounce = r.number();
        } else if (w == "max") {
            const int32_t n = r.integer();
            e.maxParticles = n < 0 ? 0 : n;
        } else if (w == "seed") {
            e.seed = r.unsignedInteger();
        } else {
            message = "unknown particles field '" + w + "'";
            return false;
        }
    }
    p.scene.world.pool<ParticleEmitter>().add(p.current, std::move(e));
    return true;
}

void readReflection(LevelParse& p, LevelReader& r) {
    ReflectionCapture c;
    c.extent = r.vec3();
    if (r.match("blend")) c.blend = r.number();
    p.scene.world.pool<ReflectionCapture>().add(p.current, c);
}

void readPlayerStart(LevelParse& p, LevelReader& r) {
    PlayerStart s;
    s.thirdPerson = r.done() ? true : r.flag();
    p.scene.world.pool<PlayerStart>().add(p.current, s);
}

void readSpin(LevelParse& p, LevelReader& r) {
    Spin s;
    s.axis = r.vec3();
    if (r.match("speed")) s.speed = r.number();
    p.scene.world.pool<Spin>().add(p.current, s);
}

void readBob(LevelParse& p, LevelReader& r) {
    Bob b;
    b.amplitude = r.number();
    b.speed = r.number();
    b.roll = r.number();
    p.scene.world.pool<Bob>().add(p.current, b);
}

// --- Writing ---

void writeMesh(std::string& out, const Assets& assets, const MeshRenderer& mr) {
    const Material& m = mr.material;
    out += "  mesh ";
    out += quoteString(assets.meshName(mr.mesh));
    field(out, "color");
    putVec3(out, m.baseColor);
    field(out, "metallic");
    putFloat(out, m.metallic);
    field(out, "roughness");
    putFloat(out, m.roughness);
    field(out, "emissive");
    putVec3(out, m.emissive);
    field(out, "water");
    putFlag(out, m.water);
    field(out, "shadows");
    putFlag(out, m.castShadows);
    field(out, "visible");
    putFlag(out, mr.visible);
    if (m.opacity != 1.0f) {
        field(out, "opacity");
        putFloat(out, m.opacity);
    }
    if (m.alphaCutoff > 0.0f) {
        field(out, "cutoff");
        putFloat(out, m.alphaCutoff);
    }
    if (m.blend) out += "  blend 1";
    if (m.twoSided) out += "  twosided 1";
    if (m.normalScale != 1.0f) {
        field(out, "normalscale");
        putFloat(out, m.normalScale);
    }
    if (m.occlusionStrength != 1.0f) {
        field(out, "occlusion");
        putFloat(out, m.occlusionStrength);
    }
    if (!mr.collision) out += "  collision 0";
    if (m.clearCoat > 0.0f) {
        field(out, "coat");
        putFloat(out, m.clearCoat);
    }
    if (m.subsurface > 0.0f) {
        field(out, "subsurface");
        putFloat(out, m.subsurface);
    }
    for (int k = 0; k < 5; ++k) {
        const UvTransform& uv = uvOf(m, k);
        if (isIdentity(uv)) continue;
        field(out, "uv");
        out += kUvMaps[k];
        for (const float v : {uv.offset.x, uv.offset.y, uv.rotation, uv.scale.x, uv.scale.y}) {
            out += ' ';
            putFloat(out, v);
        }
    }
    if (m.heightMap != nullptr) {
        field(out, "height");
        out += quoteString(assets.textureName(m.heightMap));
        out += ' ';
        putFloat(out, m.heightScale);
    }
    if (m.detailNormalMap != nullptr) {
        field(out, "detail");
        out += quoteString(assets.textureName(m.detailNormalMap));
        out += ' ';
        putFloat(out, m.detailScale);
        out += ' ';
        putFloat(out, m.detailStrength);
    }
    const Texture* const maps[] = {m.baseColorMap, m.normalMap, m.metallicRoughnessMap,
                                   m.occlusionMap, m.emissiveMap};
    if (maps[0] || maps[1] || maps[2] || maps[3] || maps[4]) {
        out += "  maps";
        for (const Texture* t : maps) {
            out += ' ';
            out += quoteString(t != nullptr ? assets.textureName(t) : std::string("-"));
        }
    }
    out += '\n';
}

void writeLight(std::string& out, const Light& l) {
    out += "  light ";
    putVec3(out, l.color);
    field(out, "intensity");
    putFloat(out, l.intensity);
    field(out, "range");
    putFloat(out, l.range);
    field(out, "at");
    putVec3(out, l.position);
    if (l.spotAngle > 0.0f) {
        field(out, "spot");
        putFloat(out, l.spotAngle);
        out += ' ';
        putFloat(out, l.spotSoftness);
        field(out, "dir");
        putVec3(out, l.direction);
    }
    if (l.castShadows) out += "  shadows 1";
    out += '\n';
}

void writeRigidBody(std::string& out, const RigidBody& b) {
    out += "  rigidbody ";
    out += wordOf(kBodyTypes, static_cast<int>(b.type));
    out += ' ';
    out += wordOf(kBodyShapes, static_cast<int>(b.shape));
    field(out, "size");
    putVec3(out, b.size);
    field(out, "mass");
    putFloat(out, b.mass);
    field(out, "friction");
    putFloat(out, b.friction);
    field(out, "bounce");
    putFloat(out, b.bounce);
    field(out, "damping");
    putFloat(out, b.linearDamping);
    out += ' ';
    putFloat(out, b.angularDamping);
    field(out, "gravity");
    putFlag(out, b.gravity);
    out += '\n';
}

void writeAnimator(std::string& out, const Animator& a) {
    out += "  animator ";
    out += quoteString(a.skin->name);
    out += ' ';
    out += quoteString(a.clip);
    field(out, "speed");
    putFloat(out, a.speed);
    field(out, "loop");
    putFlag(out, a.loop);
    field(out, "playing");
    putFlag(out, a.playing);
    field(out, "ik");
    putFlag(out, a.ik);
    out += "  space";
    for (const float v : a.space.m) {
        out += ' ';
        putFloat(out, v);
    }
    for (const Animator::Leg& leg : a.legs) {
        field(out, "leg");
        out += quoteString(leg.hip);
        out += ' ';
        out += quoteString(leg.knee);
        out += ' ';
        out += quoteString(leg.foot);
    }
    out += '\n';
}

void writeParticles(std::string& out, const ParticleEmitter& e) {
    out += "  particles ";
    out += wordOf(kParticleShapes, static_cast<int>(e.shape));
    field(out, "emitting");
    putFlag(out, e.emitting);
    field(out, "rate");
    putFloat(out, e.rate);
    field(out, "burst");
    out += std::to_string(e.burst);
    field(out, "warmup");
    putFloat(out, e.warmup);
    field(out, "life");
    putFloat(out, e.life);
    field(out, "velocity");
    putVec3(out, e.velocity);
    field(out, "spread");
    putFloat(out, e.spread);
    field(out, "radius");
    putFloat(out, e.radius);
    field(out, "gravity");
    putFloat(out, e.gravity);
    field(out, "drag");
    putFloat(out, e.drag);
    field(out, "wind");
    putVec3(out, e.wind);
    field(out, "size");
    putFloat(out, e.sizeStart);
    out += ' ';
    putFloat(out, e.sizeEnd);
    field(out, "color");
    putVec3(out, e.colorStart);
    field(out, "to");
    putVec3(out, e.colorEnd);
    field(out, "opacity");
    putFloat(out, e.opacityStart);
    out += ' ';
    putFloat(out, e.opacityEnd);
    field(out, "spin");
    putFloat(out, e.spin);
    field(out, "lit");
    putFlag(out, e.lit);
    field(out, "additive");
    putFlag(out, e.additive);
    field(out, "emissive");
    putFloat(out, e.emissive);
    field(out, "soft");
    putFloat(out, e.soft);
    field(out, "collide");
    putFlag(out, e.collide);
    out += ' ';
    putFloat(out, e.bounce);
    field(out, "max");
    out += std::to_string(e.maxParticles);
    field(out, "seed");
    out += std::to_string(e.seed);
    out += '\n';
}

void writeAudio(std::string& out, const AudioSource& a) {
    out += "  audio ";
    out += quoteString(a.sound);
    field(out, "volume");
    putFloat(out, a.volume);
    field(out, "pitch");
    putFloat(out, a.pitch);
    field(out, "loop");
    putFlag(out, a.loop);
    field(out, "spatial");
    putFlag(out, a.spatial);
    field(out, "distance");
    putFloat(out, a.minDistance);
    out += ' ';
    putFloat(out, a.maxDistance);
    field(out, "autoplay");
    putFlag(out, a.playOnStart);
    out += '\n';
}

}  // namespace

// --- Dispatch ---

bool isComponentKeyword(const std::string& keyword) {
    static const char* const kKeywords[] = {"transform", "parent", "mesh", "light", "rigidbody",
                                            "audio", "animator", "givolume", "particles",
                                            "reflection", "playerstart", "spin", "bob"};
    return findWord(kKeywords, keyword) >= 0;
}

bool readComponent(LevelParse& p, const std::string& keyword, LevelReader& r,
                   std::string& message) {
    if (keyword == "transform") {
        readTransform(p, r);
    } else if (keyword == "parent") {
        return readParent(p, r, message);
    } else if (keyword == "mesh") {
        return readMesh(p, r, message);
    } else if (keyword == "light") {
        readLight(p, r);
    } else if (keyword == "rigidbody") {
        return readRigidBody(p, r, message);
    } else if (keyword == "audio") {
        return readAudio(p, r, message);
    } else if (keyword == "animator") {
        return readAnimator(p, r, message);
    } else if (keyword == "givolume") {
        readGiVolume(p, r);
    } else if (keyword == "particles") {
        return readParticles(p, r, message);
    } else if (keyword == "reflection") {
        readReflection(p, r);
    } else if (keyword == "playerstart") {
        readPlayerStart(p, r);
    } else if (keyword == "spin") {
        readSpin(p, r);
    } else if (keyword == "bob") {
        readBob(p, r);
    }
    return true;
}

void writeComponents(std::string& out, Scene& scene, const Assets& assets, Entity e,
                     const std::map<Entity, uint32_t>& index) {
    World& w = scene.world;
    if (const Transform* t = w.get<Transform>(e)) {
        out += "  transform ";
        putVec3(out, t->position);
        out += "  ";
        putFloat(out, t->rotation.x);
        out += ' ';
        putFloat(out, t->rotation.y);
        out += ' ';
        putFloat(out, t->rotation.z);
        out += ' ';
        putFloat(out, t->rotation.w);
        out += "  ";
        putVec3(out, t->scale);
        out += '\n';
        // Only a parent written before this entity can be named: the reader accepts earlier
        // entities only. Parents always come first unless the scene holds a parent cycle.
        const auto parent = index.find(t->parent);
        const auto self = index.find(e);
        if (t->parent != kNoEntity && w.alive(t->parent) && parent != index.end() &&
            self != index.end() && parent->second < self->second) {
            out += "  parent ";
            out += std::to_string(parent->second);
            out += '\n';
        }
    }
    if (const MeshRenderer* mr = w.get<MeshRenderer>(e)) writeMesh(out, assets, *mr);
    if (const Light* l = w.get<Light>(e)) writeLight(out, *l);
    if (const RigidBody* b = w.get<RigidBody>(e)) writeRigidBody(out, *b);
    if (const PlayerStart* s = w.get<PlayerStart>(e)) {
        out += "  playerstart ";
        putFlag(out, s->thirdPerson);
        out += '\n';
    }
    if (const Animator* a = w.get<Animator>(e); a != nullptr && a->skin != nullptr)
        writeAnimator(out, *a);
    if (const GlobalIlluminationVolume* v = w.get<GlobalIlluminationVolume>(e)) {
        out += "  givolume ";
        putVec3(out, v->extent);
        field(out, "spacing");
        putFloat(out, v->spacing);
        field(out, "intensity");
        putFloat(out, v->intensity);
        out += '\n';
    }
    if (const ParticleEmitter* pe = w.get<ParticleEmitter>(e)) writeParticles(out, *pe);
    if (const ReflectionCapture* c = w.get<ReflectionCapture>(e)) {
        out += "  reflection ";
        putVec3(out, c->extent);
        field(out, "blend");
        putFloat(out, c->blend);
        out += '\n';
    }
    if (const AudioSource* a = w.get<AudioSource>(e)) writeAudio(out, *a);
    if (const Spin* s = w.get<Spin>(e)) {
        out += "  spin ";
        putVec3(out, s->axis);
        field(out, "speed");
        putFloat(out, s->speed);
        out += '\n';
    }
    if (const Bob* b = w.get<Bob>(e)) {
        out += "  bob ";
        putFloat(out, b->amplitude);
        out += ' ';
        putFloat(out, b->speed);
        out += ' ';
        putFloat(out, b->roll);
        out += '\n';
    }
}

}  // namespace velko
