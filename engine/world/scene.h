#pragma once

// The level that a program edits, plays and draws: a World plus the state the scene's
// systems keep beside the components, and the operations on entities (create, destroy
// with descendants, find by name, hierarchy, world matrices, picking).

#include "engine/world/components.h"
#include "engine/world/entity.h"
#include "engine/world/world.h"
#include "engine/core/math.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace velko {

class Renderer;

// Placement a bobbing entity had when the scene update first saw it.
struct BobRest {
    Entity entity = kNoEntity;
    Vec3 position{0.0f, 0.0f, 0.0f};
    Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

// Result of a ray cast against the scene's meshes.
struct PickHit {
    Entity entity = kNoEntity;         // nearest hit mesh's entity; kNoEntity for a miss
    float distance = 0.0f;             // world-space distance from the ray origin
    Vec3 point{0.0f, 0.0f, 0.0f};      // world-space hit point
};

// Parent links form a forest; the world-matrix and ancestor walks stop after this many
// levels so that a broken file with a parent cycle cannot hang them.
inline constexpr int kMaxHierarchyDepth = 64;

// The bounds a model is framed by: its own (its meshes as uploaded, at their nodes,
// `modelMin` to `modelMax`), or, for a model drawn otherwise (a rig that scales or moves its
// mesh, morph targets that reshape it), those of the model as drawn (`posedMin` to `posedMax`,
// from Scene::posedBounds) when the two differ in size by more than a quarter or their centres
// lie more than a quarter of the larger size apart: a pose that moves a limb, or bounds that
// are only tighter than a mesh's corners, leave the framing as it was.
void framedBounds(Vec3 modelMin, Vec3 modelMax, Vec3 posedMin, Vec3 posedMax, Vec3& outMin, Vec3& outMax);

class Scene {
public:
    World world;                   // entities and components
    std::vector<BobRest> bobRests; // rest poses of bobbing entities
    double time = 0.0;             // scene time in seconds
    bool particleLimitReported = false;  // the scene-wide particle limit was reached and logged
    // The level's import lines whose model could not be imported when it was read; the level
    // writer writes them back, so a model missing for a moment is not lost at the next save.
    std::vector<std::string> unresolvedImports;

    // New entity with a Name (stored unchanged; empty and duplicate names are fine) and
    // the given Transform. Returns kNoEntity only when every slot is taken.
    Entity create(const std::string& name, const Transform& transform = Transform{});

    // Destroys e's descendants, deepest first, then e. Ids that are not alive (kNoEntity,
    // stale ids) change nothing; a parent cycle is walked once.
    void destroy(Entity e);

    // First entity in the Name pool's dense order whose name equals `name` byte for byte.
    Entity find(const std::string& name) const;

    // Product root * ... * parent * entity of the local matrices, at most 64 levels; an
    // entity without a Transform (or not alive) ends the chain. kNoEntity gives identity.
    Mat4 worldMatrix(Entity e) const;

    // True when `ancestor` is e's parent, grandparent, ... (at most 64 steps); never e itself,
    // and never an id that is not alive (kNoEntity included).
    bool isAncestor(Entity ancestor, Entity e) const;

    // Entities whose Transform's parent is e, in the Transform pool's dense order;
    // kNoEntity gives every root.
    std::vector<Entity> children(Entity e) const;

    // World-space bounds of the visible meshes of `root` and its descendants as they are drawn
    // now: skinned meshes in their animators' last pose, morphed ones with their weights, every
    // vertex placed (what a camera should frame). False (and the bounds untouched) when there is
    // no such mesh.
    bool posedBounds(Entity root, Vec3& min, Vec3& max) const;

    // Nearest visible, non-water mesh along the ray (world space; the direction need not be
    // unit length); with `water`, water surfaces count too (what lands on a surface: a
    // placement). skipAnimated passes over entities with an Animator. A miss gives entity
    // kNoEntity and distance 0.
    PickHit pick(const Vec3& origin, const Vec3& direction, bool skipAnimated, bool water = false) const;

    // Updates `best` with every strictly nearer hit; equal distances keep the earlier hit.
    void raycastMeshes(const Vec3& origin, const Vec3& direction, bool skipAnimated,
                       PickHit& best, bool water = false) const;

    // Empties the scene whole, as a default-constructed one: no entities, no rest poses,
    // time 0, the particle limit not reported, no unresolved imports. Whatever builds or
    // reads a level into a scene starts with it, so that nothing of the scene before stays.
    void reset();

    // --- Per frame (scene_update.cpp; submit is defined with the renderer, in
    // engine/render/scene_submit.cpp) ---

    // Advances one frame of dt seconds: time, spin, bob, animators, particle emitters.
    void update(float dt);
    // Poses what the animators draw without advancing or moving anything: every skinned
    // mesh's joints at its animator's time (the rest pose with its clip there, as the first
    // frame of a run shows them) and every clip's morph weights. Node animations, which move
    // their entities, keep the entities where they are. What the editor draws outside Play.
    void poseAnimations();
    // Puts the scene's clock at `seconds`, as though it had run from 0: its time (which bobbing
    // follows) and each animator's clip time at the animator's speed (a fading clip's too).
    // Nothing moves before the next update samples the clips at their new times.
    void setTime(double seconds);
    // Steps only the particle emitters (the editor's edit mode); time stays put.
    void updateParticles(float dt);
    // Hands meshes, lights, GI volumes, particles and reflection captures to the renderer,
    // between its begin and end; `selected` and its descendants are drawn highlighted. The
    // scene is only read. The world only names the renderer here: the code lives beside it.
    void submit(Renderer& renderer, Entity selected) const;
    // Index of each bobbing entity's entry in bobRests, so the bob step finds a rest pose
    // without scanning the list. Rebuilt from bobRests whenever the two disagree.
    std::unordered_map<Entity, size_t> bobRestIndex;
};

}  // namespace velko
