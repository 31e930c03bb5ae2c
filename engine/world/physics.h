#pragma once

// Rigid-body physics for one Scene, with one optional walking character.
//
// Physics holds only its gravity until start() turns the scene's entities into bodies:
// every entity with a RigidBody, and every visible, colliding, non-water mesh as a static
// (or, under a spinning or bobbing ancestor, kinematic) collider. step() advances the
// simulation in fixed 1/60 s sub-steps, drives kinematic bodies after their entities, moves
// the character and writes dynamic bodies' poses back into their Transforms; contacts that
// close at 1 m/s or more are kept as impacts until takeImpacts(). clear() throws it all away.
//
//     velko::Physics physics;
//     physics.start(scene);
//     physics.createCharacter(spawn, 1.8f, 0.3f);
//     each frame: physics.driveCharacter(walk, jumpPressed, 5.5f);
//                 physics.step(scene, dt);
//                 for (const velko::Impact& i : physics.takeImpacts()) playImpact(i);
//     physics.clear();
//
// Main thread only. The physics library stays behind this header: only engine types cross it.

#include "engine/world/components.h"
#include "engine/world/entity.h"
#include "engine/core/math.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace velko {

class Scene;
struct PhysicsState;  // the running system (engine/world/physics_internal.h)

// A contact that closed fast enough to be heard.
struct Impact {
    Vec3 point{0.0f, 0.0f, 0.0f};  // world-space contact point on the first body
    float speed = 0.0f;            // closing speed along the contact normal, m/s, at least 1
};

// Result of Physics::raycast.
struct RayHit {
    Entity entity = kNoEntity;      // kNoEntity when nothing was hit
    float distance = 0.0f;          // metres from the origin
    Vec3 point{0.0f, 0.0f, 0.0f};   // world space
    Vec3 normal{0.0f, 0.0f, 0.0f};  // world-space unit surface normal
};

// What an entity's body became, in the entity's own frame (world scale applied). For tests
// and debug views; read back from the physics library's objects.
struct BodyInfo {
    enum class Shape : int32_t { None = 0, Box, Sphere, Capsule, Hull, Mesh };
    Shape shape = Shape::None;                      // None: the entity has no body
    RigidBody::Type motion = RigidBody::Type::Static;
    Vec3 halfExtents{0.0f, 0.0f, 0.0f};  // Box: outer half extents
    float convexRadius = 0.0f;           // Box: rounding inside the extents; Hull: margin
    float radius = 0.0f;                 // Sphere, Capsule
    float halfHeight = 0.0f;             // Capsule: half height of the cylinder part
    Vec3 offset{0.0f, 0.0f, 0.0f};       // shape centre (Hull: centre of mass) from the origin
    Vec3 meshScale{1.0f, 1.0f, 1.0f};    // Mesh: scale of the shared triangle shape
    int pointCount = 0;                  // Hull: input points; Mesh: welded vertices
    int triangleCount = 0;               // Mesh: triangles kept
    float mass = 0.0f;                   // kg; 0 for static and kinematic bodies
    Vec3 inertia{0.0f, 0.0f, 0.0f};      // kg m^2 about the principal axes; 0 when not dynamic
    const void* sharedShape = nullptr;   // Mesh: identity of the cached triangle shape
};

class Physics {
public:
    std::unique_ptr<PhysicsState> state;  // null when not running
    Vec3 gravity{0.0f, -9.81f, 0.0f};     // m/s^2; survives start() and clear()

    Physics();
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    bool running() const;
    // Bodies made by the last start(); 0 when not running.
    size_t bodyCount() const;
    // Stores the gravity; when running, bodies feel it from the next sub-step.
    void setGravity(Vec3 g);

    // Clears, then builds the bodies of the scene as it is now and logs "Physics: %zu bodies".
    void start(Scene& scene);
    // Adds frameTime (seconds) to the accumulator, runs up to four 1/60 s sub-steps and
    // writes the poses of awake dynamic bodies back into their Transforms.
    void step(Scene& scene, float frameTime);
    // Closest body along the ray (direction need not be unit length). A ray that starts inside
    // a convex body hits it at distance 0.
    RayHit raycast(Vec3 origin, Vec3 direction, float maxDistance) const;
    // Linear velocity (m/s) of every dynamic body of the entity.
    void setVelocity(Entity e, Vec3 velocity);
    // Linear velocity of the entity's first body, whatever its kind; zero without one.
    Vec3 velocity(Entity e) const;
    // Moves the recorded impacts out (at most 64 between two calls).
    std::vector<Impact> takeImpacts();
    // Destroys the character, the bodies and the system; gravity stays.
    void clear();

    // The entity's first body; shape None without one.
    BodyInfo bodyInfo(Entity e) const;

    // --- Character ---
    // A capsule of the given height and radius standing with its bottom at `position`,
    // replacing any earlier one. Nothing when not running.
    void createCharacter(Vec3 position, float height, float radius);
    bool hasCharacter() const;
    // Desired horizontal velocity (its y is ignored); a jump waits for the next sub-step.
    void driveCharacter(Vec3 velocity, bool jump, float jumpSpeed);
    Vec3 characterPosition() const;  // bottom of the capsule
    Vec3 characterVelocity() const;
    bool characterOnGround() const;  // standing on ground that is not too steep
    void teleportCharacter(Vec3 position);

private:
    // The character's part of one sub-step (engine/world/physics_character.cpp).
    void updateCharacter();
};

}  // namespace velko
