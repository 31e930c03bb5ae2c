// Actor operations: where new actors go, their names, type labels and icons, selection,
// placing content, physics props, duplicates, deletion, lights and player starts.

#include "editor/editor.h"

#include "engine/core/disk_cache.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/gltf.h"
#include "engine/formats/level.h"
#include "engine/world/sound.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace velko {

std::string actorCountText(uint64_t count) {
    return count == 1 ? std::string("1 actor") : std::to_string(count) + " actors";
}

void Editor::select(Entity e) {
    if (e != kNoEntity && !scene.world.alive(e)) e = kNoEntity;
    selected = e;
    nameEditEntity = kNoEntity;  // the Details panel reloads its name field
    if (e == kNoEntity) return;
    // Open the outliner down to the actor. Parents come from level files, which name only
    // earlier actors, but a hand-made cycle must not hang the walk.
    const Transform* t = scene.world.get<Transform>(e);
    for (int depth = 0; t != nullptr && t->parent != kNoEntity && depth < kMaxHierarchyDepth; ++depth) {
        bool& open = outlinerExpanded[t->parent];
        if (!open) outliner.invalidate();  // its rows come into the list
        open = true;
        t = scene.world.get<Transform>(t->parent);
    }
}

void Editor::deleteSelected() {
    pushUndo();
    const Name* name = scene.world.get<Name>(selected);
    log(LogLevel::Info, "Deleted %s", name != nullptr ? name->value.c_str() : "");
    scene.destroy(selected);
    selected = kNoEntity;
}

void Editor::deleteSelectedIfAny() {
    if (selected != kNoEntity) deleteSelected();
}

Editor::SelectionMark Editor::markSelection() {
    SelectionMark mark;
    if (selected == kNoEntity || !scene.world.alive(selected)) return mark;
    const Name* name = scene.world.get<Name>(selected);
    mark.name = name != nullptr ? name->value : std::string();
    const std::vector<Entity> order = levelEntityOrder(scene);
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == selected) mark.index = i;
    }
    return mark;
}

void Editor::reselect(const SelectionMark& mark) {
    // The same actor where it is still there (two actors may share a name), else by name.
    const std::vector<Entity> order = levelEntityOrder(scene);
    if (mark.index < order.size()) {
        const Name* name = scene.world.get<Name>(order[mark.index]);
        if (name != nullptr && name->value == mark.name) {
            select(order[mark.index]);
            return;
        }
    }
    select(mark.name.empty() ? kNoEntity : scene.find(mark.name));
}

namespace {

constexpr float kDegToRadians = 0.017453292f;

// An actor name from a text that came from a file or the console: control characters
// become blanks, as the importer does with the names inside a file.
std::string cleanActorName(const std::string& text) {
    std::string name = text;
    for (char& c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) c = ' ';
    }
    return name;
}

bool startsWith(const std::string& text, const char* prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && text.compare(0, n, prefix) == 0;
}

}  // namespace

Vec3 Editor::placementPoint() const {
    if (orthographic()) {
        // What the view's centre shows, else the centre itself.
        const Vec3 forward = projectionForward(orthoView.projection);
        const PickHit hit = scene.pick(orthoView.centre - forward * kOrthoEyeDistance, forward, false, true);
        return hit.entity != kNoEntity ? hit.point : orthoView.centre;
    }
    const Vec3 forward = forwardFromAngles(cameraYaw, cameraPitch);
    const PickHit hit = scene.pick(cameraPosition, forward, false, true);
    if (hit.entity != kNoEntity && hit.distance < kPlacementReach) return hit.point;
    return cameraPosition + forward * kPlacementAhead;
}

Vec3 Editor::dropPoint(Vec3 origin, Vec3 direction) const {
    // What is dropped lands on the surface under the pointer, a water surface too (over the
    // sea, not on the bed below it).
    const PickHit hit = scene.pick(origin, direction, false, true);
    if (orthographic()) {
        // The ray starts far back: what it hits, the ground seen from above, else the point
        // in the plane of the view's centre.
        if (hit.entity != kNoEntity) return hit.point;
        if (origin.y > 0.0f && direction.y < -0.5f) return origin + direction * (-origin.y / direction.y);
        return origin + direction * dot(orthoView.centre - origin, direction);
    }
    if (hit.entity != kNoEntity && hit.distance < kPlacementReach) return hit.point;
    if (origin.y > 0.0f && direction.y < -0.01f) {
        const float t = -origin.y / direction.y;  // the ground plane y = 0
        if (t < kPlacementReach) return origin + direction * t;
    }
    // Sky, or ground so far off that the actor would be lost in the distance (near the
    // horizon the plane is kilometres away): along the ray, where the user can see it.
    return origin + direction * kPlacementAhead;
}

namespace {

// The key of what a placement puts down: a content key, or the mesh an operation shows.
// Sounds and skies put down no actor.
bool placesActor(const std::string& key) {
    if (startsWith(key, "sound:")) return false;
    return !(startsWith(key, "file:") && extension(key) == "hdr");
}

}  // namespace

Editor::Footprint Editor::footprint(Vec3 lo, Vec3 hi, Vec3 right) {
    if (!(lo.x <= hi.x && lo.z <= hi.z)) return {};  // an empty mesh
    const Vec3 c = (lo + hi) * 0.5f, e = (hi - lo) * 0.5f;
    return {c.x * right.x + c.z * right.z, std::fabs(right.x) * e.x + std::fabs(right.z) * e.z};
}

void Editor::placedBox(const std::string& key, Vec3& lo, Vec3& hi) const {
    lo = {-0.5f, 0.0f, -0.5f}, hi = {0.5f, 1.0f, 0.5f};
    const Model* model = startsWith(key, "model:") ? assets.model(key.substr(6))
                         : startsWith(key, "file:") ? assets.modelBySource(key.substr(5))
                                                    : nullptr;
    if (model != nullptr) {
        drawnBounds(*model, lo, hi);
    } else if (const MeshAsset* asset = assets.meshEntry(key); asset != nullptr && asset->mesh != nullptr) {
        lo = asset->mesh->boundsMin, hi = asset->mesh->boundsMax;
    }
}

void Editor::drawnBounds(const Model& model, Vec3& lo, Vec3& hi) const {
    lo = model.boundsMin * model.importScale;
    hi = model.boundsMax * model.importScale;
    const bool posed = !model.skins.empty() || std::any_of(model.nodes.begin(), model.nodes.end(), [](const Model::Node& n) {
        return n.animation != nullptr ||
               std::any_of(n.meshes.begin(), n.meshes.end(), [](const MeshAsset* m) { return m->mesh && m->mesh->morphed(); });
    });
    if (!posed) return;
    // Placed alone in a scene of its own (at its import scale) and posed as the viewport poses it.
    Scene alone;
    const Entity root = instantiateModel(alone, model, Transform{}, "");
    alone.poseAnimations();
    Vec3 posedLo, posedHi;
    if (alone.posedBounds(root, posedLo, posedHi)) framedBounds(lo, hi, posedLo, posedHi, lo, hi);
}

Vec3 Editor::placementPointFor(const std::string& key) {
    const Vec3 base = placementPoint();
    if (!placesActor(key)) return base;
    // Each placement from the same view while the level only grew goes into the next cell of
    // a grid around the first: the ray that found the first spot would now hit what was put
    // there, or, on the sky, give the same point again. Rows run across the view; the next
    // row lies further away along the ground, so the grid stays in front of the camera.
    const CameraAxes axes = orthographic() ? projectionAxes(orthoView.projection) : cameraAxes(cameraYaw, cameraPitch);
    const Vec3 right = axes.right;
    Vec3 away{axes.forward.x, 0.0f, axes.forward.z};
    away = length(away) > 1e-3f ? normalize(away) : normalize(Vec3{axes.up.x, 0.0f, axes.up.z});
    // Sizes about the placement point, whatever the box's offset from it. The box is found
    // once: a posed model's is a scene of its own, posed.
    Vec3 lo, hi;
    placedBox(key, lo, hi);
    const Footprint across = footprint(lo, hi, right), along = footprint(lo, hi, away);
    const float width = 2.0f * (std::fabs(across.centre) + across.halfWidth) + kPlacementGap;
    const float depth = 2.0f * (std::fabs(along.centre) + along.halfWidth) + kPlacementGap;
    CacheHash view;
    const float camera[9] = {cameraPosition.x, cameraPosition.y, cameraPosition.z, cameraYaw, cameraPitch,
                             orthoView.centre.x,    orthoView.centre.y,    orthoView.centre.z,    orthoView.height};
    view.add(camera, sizeof camera);
    view.addWord(static_cast<uint64_t>(orthoView.projection));
    const uint64_t viewKey = view.finish().lo;
    PlacementRow& row = placementRow;
    if (!(row.valid && row.view == viewKey && row.releaseStamp == scene.world.releaseStamp)) {
        row = {true, base, viewKey, 0, 0, 0.0f, 0.0f};
    }
    // The pitch only grows, so a cell never comes nearer to one filled before it.
    row.cell = std::max(row.cell, width);
    row.cellDepth = std::max(row.cellDepth, depth);
    constexpr int kColumns = 5;
    const int k = row.count++;
    const int column = k % kColumns, rank = k / kColumns;
    const float across0 = static_cast<float>((column + 1) / 2) * (column % 2 == 1 ? 1.0f : -1.0f);
    row.releaseStamp = scene.world.releaseStamp;
    return row.base + right * (across0 * row.cell) + away * (static_cast<float>(rank) * row.cellDepth);
}

std::string Editor::actorTypeName(Entity e) const {
    const World& w = scene.world;
    const MeshRenderer* mesh = w.get<MeshRenderer>(e);
    if (w.get<PlayerStart>(e) != nullptr) return "PlayerStart";
    if (w.get<AudioSource>(e) != nullptr && mesh == nullptr) return "AmbientSound";
    if (const Light* light = w.get<Light>(e)) return light->spotAngle > 0.0f ? "SpotLight" : "PointLight";
    if (const RigidBody* body = w.get<RigidBody>(e)) {
        return body->type == RigidBody::Type::Dynamic ? "PhysicsActor" : "StaticMeshActor";
    }
    if (mesh != nullptr) return mesh->material.water ? "WaterBody" : "StaticMeshActor";
    return "Actor";
}

int Editor::actorIcon(Entity e) const {
    const World& w = scene.world;
    if (w.get<PlayerStart>(e) != nullptr) return 16;
    if (w.get<Light>(e) != nullptr) return 9;
    if (w.get<RigidBody>(e) != nullptr) return 7;
    const MeshRenderer* mesh = w.get<MeshRenderer>(e);
    if (mesh == nullptr) return 32;
    if (mesh->material.water) return 26;
    const std::string name = assets.meshName(mesh->mesh);
    if (name.find("Terrain") != std::string::npos) return 25;
    if (name.find("Forest") != std::string::npos || name.find("Tree") != std::string::npos) return 27;
    if (name.find("Windmill") != std::string::npos) return 28;
    if (name == "Sphere") return 7;
    if (name == "Cylinder") return 8;
    return 6;
}

std::string Editor::uniqueName(const std::string& name) const { return document.uniqueName(scene, name); }

Entity Editor::placeAsset(const std::string& key, Vec3 p) {
    if (startsWith(key, "sound:")) {
        const std::string name = key.substr(6);
        const Sound* sound = assets.sound(name);
        if (sound == nullptr) return kNoEntity;
        previewSound(*sound, 1.0f, 1.0f);
        const double perSecond = static_cast<double>(sound->channels) * static_cast<double>(sound->sampleRate);
        const double seconds = perSecond > 0.0 ? static_cast<double>(sound->samples.size()) / perSecond : 0.0;
        log(LogLevel::Info, "Playing %s (%.1f s)", name.c_str(), seconds);
        return kNoEntity;
    }
    if (startsWith(key, "file:")) {
        const std::string path = key.substr(5);
        const std::string ext = extension(path);
        const bool sky = ext == "hdr";
        if (!sky && ext != "glb" && ext != "gltf") {
            log(LogLevel::Warn, "Place: %s is neither a model (.glb, .gltf) nor a sky (.hdr)", path.c_str());
            return kNoEntity;
        }
        if (const std::string problem = contentFileProblem(path); !problem.empty()) {
            log(LogLevel::Warn, "%s: %s: %s", sky ? "Sky" : "Import", path.c_str(), problem.c_str());
            return kNoEntity;
        }
        if (sky) {
            pushUndo();
            environment.hdri = assets.loadSky(path, "Sky/" + stem(path), "Sky");
            log(LogLevel::Info, "Sky: %s", path.c_str());
            return kNoEntity;
        }
        std::string error;
        Model* model = importGltf(path, assets, &error);  // logs why it failed
        if (model == nullptr) return kNoEntity;
        addModelContent(*model);
        return placeAsset("model:" + model->name, p);
    }
    if (startsWith(key, "model:")) {
        const Model* model = assets.model(key.substr(6));
        if (model == nullptr) return kNoEntity;
        pushUndo();
        // Stands on the point, a little above it: a model's own ground must not share the
        // plane of the floor it is put on.
        Transform t;
        Vec3 lo, hi;
        drawnBounds(*model, lo, hi);
        t.position = {p.x, p.y - lo.y + floorGap(lo, hi), p.z};
        const Entity root = instantiateModel(scene, *model, t, uniqueName(cleanActorName(model->name)));
        scene.poseAnimations();  // drawn, picked and framed posed from the start
        select(root);
        log(LogLevel::Info, "Placed %s at %s (%zu triangles)", model->name.c_str(), positionText(root, t.position).c_str(),
            model->triangles);
        return root;
    }
    const MeshAsset* asset = assets.meshEntry(key);
    if (asset == nullptr) {
        log(LogLevel::Warn, "No asset named %s", key.c_str());
        return kNoEntity;
    }
    pushUndo();
    const size_t slash = key.rfind('/');
    const std::string actorName = uniqueName(cleanActorName(slash == std::string::npos ? key : key.substr(slash + 1)));
    Transform t;
    const float lowest = asset->mesh != nullptr ? asset->mesh->boundsMin.y : 0.0f;
    const float gap = asset->mesh != nullptr ? floorGap(asset->mesh->boundsMin, asset->mesh->boundsMax) : 0.0f;
    t.position = {p.x, p.y - lowest + gap, p.z};  // as a model stands
    const Entity e = scene.create(actorName, t);
    MeshRenderer renderer;
    renderer.mesh = asset->mesh.get();
    renderer.material = asset->hasMaterial ? asset->material : Material();
    renderer.visible = true;
    renderer.collision = true;
    scene.world.pool<MeshRenderer>().add(e, renderer);
    history.notePlaced(e);
    select(e);
    logPlaced(e, p);
    return e;
}

void Editor::logPlaced(Entity e, Vec3 p) const {
    const Name* name = scene.world.get<Name>(e);
    log(LogLevel::Info, "Placed %s at %s", name != nullptr ? name->value.c_str() : "", positionText(e, p).c_str());
}

std::string Editor::positionText(Entity e, Vec3 p) const {
    // Where the actor stands (a mesh is lifted onto the point, a light above it), not the
    // point asked for; no "-0.0".
    if (scene.world.alive(e) && scene.world.get<Transform>(e) != nullptr) {
        const Vec4 o = scene.worldMatrix(e) * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        if (o.w != 0.0f) p = xyz(o) / o.w;
    }
    return UiContext::formatNumber(p.x, 1) + ", " + UiContext::formatNumber(p.y, 1) + ", " +
           UiContext::formatNumber(p.z, 1);
}

Entity Editor::addEmptyActor(Vec3 p) {
    pushUndo();
    Transform t;
    t.position = p;
    const Entity e = scene.create("Actor", t);
    history.notePlaced(e);
    select(e);
    logPlaced(e, p);
    return e;
}

Entity Editor::placePhysicsProp(const std::string& key, Vec3 p, RigidBody::Shape shape, float mass) {
    const Entity e = placeAsset(key, {p.x, p.y + 0.05f, p.z});
    if (e == kNoEntity) return kNoEntity;
    RigidBody body;
    body.type = RigidBody::Type::Dynamic;
    body.shape = shape;
    body.size = {0.0f, 0.0f, 0.0f};  // fitted to the mesh
    body.mass = mass;
    body.friction = 0.6f;
    body.bounce = 0.15f;
    body.linearDamping = 0.05f;
    body.angularDamping = 0.1f;
    body.gravity = true;
    scene.world.pool<RigidBody>().add(e, body);
    return e;
}

void Editor::duplicateSelected() {
    if (selected == kNoEntity || !scene.world.alive(selected)) return;
    pushUndo();
    const Name* name = scene.world.get<Name>(selected);
    Transform t = scene.world.get<Transform>(selected) != nullptr ? *scene.world.get<Transform>(selected) : Transform();
    t.position += Vec3{2.0f, 0.0f, 2.0f};
    const Entity source = selected;
    const Entity e = scene.create(uniqueName(name != nullptr ? name->value : std::string()), t);
    World& w = scene.world;
    if (const MeshRenderer* c = w.get<MeshRenderer>(source)) w.pool<MeshRenderer>().add(e, MeshRenderer(*c));
    if (const Light* c = w.get<Light>(source)) w.pool<Light>().add(e, Light(*c));
    if (const Spin* c = w.get<Spin>(source)) w.pool<Spin>().add(e, Spin(*c));
    if (const Bob* c = w.get<Bob>(source)) w.pool<Bob>().add(e, Bob(*c));
    history.notePlaced(e);
    select(e);
    log(LogLevel::Info, "Duplicated 1 actor: %s at %s", printableText(scene.world.get<Name>(e)->value).c_str(),
        positionText(e, t.position).c_str());
}

Entity Editor::addPlayerStart(Vec3 p) {
    pushUndo();
    const float yaw = cameraYaw * kDegToRadians;
    const float a = std::atan2(std::sin(yaw), std::cos(yaw));
    Transform t;
    t.position = p;
    t.rotation = {0.0f, std::sin(a / 2.0f), 0.0f, std::cos(a / 2.0f)};
    const Entity e = scene.create(scene.find("Player Start") == kNoEntity ? "Player Start" : "Player Start 2", t);
    PlayerStart start;
    start.thirdPerson = true;
    scene.world.pool<PlayerStart>().add(e, start);
    history.notePlaced(e);
    select(e);
    logPlaced(e, p);
    return e;
}

AudioSource newAudioSource(const std::string& sound) {
    return AudioSource{.sound = sound,
                       .volume = 1.0f,
                       .pitch = 1.0f,
                       .loop = true,
                       .spatial = true,
                       .minDistance = 4.0f,
                       .maxDistance = 120.0f,
                       .playOnStart = true};
}

Entity Editor::addAudioSource(Vec3 p, const std::string& sound) {
    if (isSoundFile(sound)) {
        if (const std::string problem = contentFileProblem(sound); !problem.empty()) {
            log(LogLevel::Warn, "place: Audio Source: %s: %s; nothing placed", printableText(sound).c_str(), problem.c_str());
            return kNoEntity;
        }
        if (assets.loadSound(sound, sound, "Imported/Sounds") == nullptr) {
            log(LogLevel::Warn, "place: Audio Source: %s does not read as a sound; nothing placed", printableText(sound).c_str());
            return kNoEntity;
        }
    } else if (assets.sound(sound) == nullptr) {
        log(LogLevel::Warn, "place: Audio Source: no sound named %s (a .wav, .ogg or .flac file, or a sound's name); nothing placed",
            printableText(sound).c_str());
        return kNoEntity;
    }
    pushUndo();
    Transform t;
    t.position = p;
    const Entity e = scene.create(uniqueName("Audio Source"), t);
    scene.world.pool<AudioSource>().add(e, newAudioSource(sound));
    history.notePlaced(e);
    select(e);
    logPlaced(e, p);
    return e;
}

Entity Editor::addLight(Vec3 p, bool spot) {
    pushUndo();
    Transform t;
    t.position = {p.x, p.y + (spot ? 4.0f : 2.0f), p.z};
    const Entity e = scene.create(uniqueName(spot ? "SpotLight" : "PointLight"), t);
    Light light;
    light.position = {0.0f, 0.0f, 0.0f};
    light.color = {1.0f, 0.85f, 0.6f};
    light.intensity = spot ? 60.0f : 20.0f;
    light.range = spot ? 20.0f : 15.0f;
    light.direction = {0.0f, -1.0f, 0.0f};
    light.spotAngle = spot ? 50.0f : 0.0f;
    light.spotSoftness = 0.25f;
    light.castShadows = false;
    scene.world.pool<Light>().add(e, light);
    MeshRenderer lantern;
    lantern.mesh = assets.mesh("Lantern");  // none without the starter content
    lantern.material.emissive = {6.0f, 5.0f, 3.5f};
    lantern.material.castShadows = false;
    lantern.visible = true;
    lantern.collision = true;
    scene.world.pool<MeshRenderer>().add(e, lantern);
    history.notePlaced(e);
    select(e);
    logPlaced(e, p);
    return e;
}

}  // namespace velko
