#pragma once

// The thirteen component types that entities carry in the World's pools. All are plain
// records with public fields; a new record holds the defaults below, which are also what
// the level reader keeps for a field that a line leaves out. Behaviour lives with the
// systems (scene update, particles, animation, audio, physics), never here.

#include "engine/world/entity.h"
#include "engine/world/material.h"
#include "engine/core/math.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velko {

class Mesh;   // GPU mesh owned by the asset registry (engine/gpu/mesh.h)
struct Skin;  // joint hierarchy and clips owned by the asset registry
struct UnresolvedNames;  // a level's asset names that did not resolve (engine/world/assets.h)

// --- Placement and naming ---

// Placement relative to the parent; local matrix = compose(position, rotation, scale).
struct Transform {
    Vec3 position{0.0f, 0.0f, 0.0f};
    Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};  // used as stored
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Entity parent = kNoEntity;              // kNoEntity for a root
};

// Display name; need not be unique.
struct Name {
    std::string value;
};

// --- Drawing and lighting ---

// A drawn mesh. `mesh` is not owned; null draws and picks nothing.
struct MeshRenderer {
    Mesh* mesh = nullptr;
    Material material;
    bool visible = true;    // drawn, pickable, particle ground, static-collider candidate
    bool collision = true;  // a visible non-water mesh becomes a static collider
    // Names a level gave that nothing was registered under when it was read (a model file
    // missing for a moment), kept by the asset registry; the level writer writes them back
    // where the pointers are still null. Null when every name resolved.
    const UnresolvedNames* unresolved = nullptr;
    // Morph weights of a morphed mesh, one per target, kept by the asset registry (an imported
    // model node's, or Assets::keepMorphWeights for a level's); null: the mesh's defaults. An
    // Animator on the entity whose clip sets weights overrides them while it plays.
    const std::vector<float>* morphWeights = nullptr;
    // The material variant of its model it draws (an index into its mesh asset's
    // variantNames), whose material `material` was set from; -1: the mesh's default.
    int variant = -1;
};

// Point or spot light. The renderer takes the same record per light with `position`
// turned into world space; `direction` is world space already and not rotated.
struct Light {
    Vec3 position{0.0f, 0.0f, 0.0f};   // entity space in the component
    Vec3 color{0.0f, 0.0f, 0.0f};      // sRGB; every creator sets it
    float intensity = 10.0f;
    float range = 10.0f;               // attenuation radius, metres
    Vec3 direction{0.0f, -1.0f, 0.0f}; // spot axis, world space
    float spotAngle = 0.0f;            // full cone angle in degrees; 0 = point light
    float spotSoftness = 0.25f;        // share of the half-angle faded from the edge inward
    bool castShadows = false;
};

// Box reflection probe centred on the entity.
struct ReflectionCapture {
    Vec3 extent{0.0f, 0.0f, 0.0f};  // half size per local axis; every creator sets it
    float blend = 1.0f;             // blend distance at the faces, metres
};

// Box in which diffuse GI probes are placed.
struct GlobalIlluminationVolume {
    Vec3 extent{0.0f, 0.0f, 0.0f};  // half size per local axis; every creator sets it
    float spacing = 4.0f;           // metres between probes
    float intensity = 1.0f;
};

// --- Motion ---

// Floating motion around the rest pose.
struct Bob {
    float amplitude = 0.0f;  // metres
    float speed = 0.0f;      // radians per second
    float roll = 0.0f;       // tilt amplitude, radians
};

// Constant rotation about a local axis (normalised at each use; zero stops it).
struct Spin {
    Vec3 axis{0.0f, 0.0f, 0.0f};  // every creator sets it
    float speed = 1.0f;           // radians per second, counter-clockwise about the axis
};

// Where play mode puts the walking player.
struct PlayerStart {
    bool thirdPerson = true;
};

// --- Particles ---

// One live particle, simulated in world space.
struct Particle {
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 velocity{0.0f, 0.0f, 0.0f};  // m/s
    float age = 0.0f;                 // fraction of the life spent; dies at 1
    float life = 1.0f;                // seconds
    float rotation = 0.0f;            // radians
    float spinRate = 0.0f;            // rad/s
    float sizeScale = 1.0f;
    float random = 0.0f;              // stable number in [0, 1) for the renderer
};

// Emitter settings followed by its running state (the state is never saved).
struct ParticleEmitter {
    enum class Shape : int32_t { Smoke = 0, Dust = 1, Sparks = 2 };

    Shape shape = Shape::Smoke;
    bool emitting = true;
    float rate = 10.0f;                      // particles per second
    int32_t burst = 0;                       // spawned once, on the first update
    float warmup = 0.0f;                     // seconds pre-run, at most 60 used
    float life = 4.0f;                       // mean lifetime, seconds
    Vec3 velocity{0.0f, 0.7f, 0.0f};         // entity space, m/s
    float spread = 0.2f;                     // random velocity radius, m/s
    float radius = 0.15f;                    // start ball radius, m
    float gravity = 0.0f;                    // multiples of 9.81 m/s^2 downwards
    float drag = 0.5f;                       // per second, towards `wind`
    Vec3 wind{0.0f, 0.0f, 0.0f};             // world space, m/s
    float sizeStart = 0.2f;
    float sizeEnd = 1.0f;
    Vec3 colorStart{0.45f, 0.45f, 0.45f};
    Vec3 colorEnd{0.6f, 0.6f, 0.6f};
    float opacityStart = 0.55f;
    float opacityEnd = 0.0f;
    float spin = 0.4f;                       // largest spin rate, rad/s
    bool lit = true;
    bool additive = false;
    float emissive = 0.0f;
    float soft = 0.5f;                       // soft-fade distance against scene depth
    bool collide = false;                    // bounce on the ground below the emitter
    float bounce = 0.35f;                    // share of downward speed kept by a bounce
    int32_t maxParticles = 256;
    uint32_t seed = 1;

    std::vector<Particle> particles;         // live particles
    float spawnCarry = 0.0f;                 // fraction of a particle owed by the rate
    bool burstDone = false;
    bool warmedUp = false;
    uint32_t rngState = 0;                   // xorshift state; 0 = not seeded yet
    float groundHeight = -1e30f;             // world height of the bounce plane
    Vec3 probePosition{1e30f, 0.0f, 0.0f};   // emitter position at the last ground probe

    // The editor's presets (engine/world/particles.cpp).
    static ParticleEmitter smoke();
    static ParticleEmitter dust();
    static ParticleEmitter sparks();
};

// --- Animation ---

// Plays one clip of a skin with cross-fade and optional foot IK; leaves one skinning
// matrix per joint in `skinning`.
struct Animator {
    // Joint names of one leg chain for foot IK.
    struct Leg {
        std::string hip;
        std::string knee;
        std::string foot;
    };

    Skin* skin = nullptr;          // not owned; null makes the animator do nothing
    std::string unresolvedSkin;    // the level's skin name when no such skin was registered
    std::string clip;              // current clip name
    float time = 0.0f;             // playback time, seconds; wrapped at sampling
    float speed = 1.0f;
    bool loop = true;
    bool playing = true;
    float fade = 0.25f;            // cross-fade duration, seconds
    std::vector<Leg> legs;
    bool ik = false;
    Mat4 space = Mat4::identity(); // applied in front of every skinning matrix
    std::vector<Mat4> skinning;    // output, one per joint
    std::string previousClip;      // clip being faded out
    float previousTime = 0.0f;
    float blend = 1.0f;            // weight of the current clip; 1 = no cross-fade
    std::vector<float> weights;    // output: the clip's morph weights; empty when it sets none
};

// --- Audio ---

// A registry sound played at the entity when the world's audio playback starts.
struct AudioSource {
    std::string sound;  // registry name, resolved when playback starts
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = true;
    bool spatial = true;
    float minDistance = 4.0f;
    float maxDistance = 120.0f;
    bool playOnStart = true;
};

// --- Physics ---

// Asks for a physics body when physics starts.
struct RigidBody {
    enum class Type : int32_t { Static = 0, Dynamic = 1, Kinematic = 2 };
    enum class Shape : int32_t { Box = 0, Sphere = 1, Capsule = 2, Hull = 3, Mesh = 4 };

    Type type = Type::Dynamic;
    Shape shape = Shape::Box;
    Vec3 size{0.0f, 0.0f, 0.0f};  // full extents before world scale; x <= 0 fits the mesh bounds
    float mass = 0.0f;            // kg; 0 lets the shape's density decide
    float friction = 0.6f;
    float bounce = 0.15f;         // restitution
    float linearDamping = 0.05f;
    float angularDamping = 0.1f;
    bool gravity = true;
};

}  // namespace velko
