#pragma once
// The walking mannequin a level is played with (Play in the editor, velko-player, a game on
// the engine): five mesh parts under one "Player" root at the level's player start, driven through the physics character by mouse and keyboard (look,
// walk, run, jump), turned towards its motion and animated procedurally (leg and arm swing,
// torso bob). It reports footsteps, puts the character back at the spawn point when it falls
// off the world, and gives the third-person camera of the play view. engine/game/play.h
// runs it with the rest of a level in play.
//
//     player.spawn(scene, physics, assets, start, startYaw);   // Play begins
//     each frame: player.update(scene, physics, input, dt, mouseCaptured);
//                 physics.step(scene, dt);
//                 if (player.footstep) playFootstepAt(player.position);
//                 player.updateCamera(scene, physics, camera);
//     player = Player();                                       // Play ends
//
// Angles follow the editor camera (forwardFromAngles): heading 0 faces +Z, forward = (sin y cos p, sin p,
// cos y cos p). A plain value type; main thread only.

#include "engine/core/math.h"
#include "engine/gpu/mesh_data.h"
#include "engine/world/entity.h"

#include <string>

namespace velko {

class Assets;
class Physics;
class Scene;
struct Camera;
struct Input;

class Player {
public:
    float walkSpeed = 3.6f;         // m/s without Shift
    float runSpeed = 7.0f;          // m/s with Shift
    float jumpSpeed = 5.2f;         // m/s upward
    float cameraDistance = 4.4f;    // m behind the look pivot
    float lookSensitivity = 0.15f;  // degrees per pixel of mouse motion
    float respawnHeight = -2.5f;    // feet below this: back to the spawn point

    Entity root = kNoEntity;      // "Player": the body transform, at the character's feet
    Entity torso = kNoEntity;     // "Mannequin"
    Entity leftLeg = kNoEntity;   // "Left Leg"
    Entity rightLeg = kNoEntity;  // "Right Leg"
    Entity leftArm = kNoEntity;   // "Left Arm"
    Entity rightArm = kNoEntity;  // "Right Arm"

    float yaw = 0.0f;            // look heading, degrees
    float pitch = -12.0f;        // look elevation, degrees, within [-70, 40]
    float bodyYaw = 0.0f;        // body heading, radians; follows the motion
    float stridePhase = 0.0f;    // walk-cycle phase, radians; grows without bound
    float speed = 0.0f;          // horizontal speed after the last physics step, m/s
    Vec3 spawnPosition;          // feet at spawn
    Vec3 position;               // body position of the last update (footstep sounds)
    float spawnYaw = 0.0f;       // heading at spawn, degrees
    bool footstep = false;       // a foot touched the ground in the last update
    bool grounded = true;        // on ground at the last update

    // Builds the mannequin at `at` facing `yawDegrees` and the physics character (1.8 m tall,
    // radius 0.3) with its feet there. A mannequin of an earlier spawn is destroyed first.
    void spawn(Scene& scene, Physics& physics, Assets& assets, Vec3 at, float yawDegrees);
    // One frame of look, movement, respawn, turning and walk cycle; before the physics step.
    // The look follows the mouse only with mouseLook.
    void update(Scene& scene, Physics& physics, const Input& input, float dt, bool mouseLook);
    // The third-person camera behind the head, pulled in front of anything in between:
    // position, target and up; the lens is left as the caller set it.
    void updateCamera(Scene& scene, const Physics& physics, Camera& camera) const;
    // Destroys the mannequin; root becomes none (the part ids keep their values).
    void despawn(Scene& scene);
    // One part: a child of root at `at` drawing the mesh asset `mesh` with its material,
    // visible and without collision.
    Entity addPart(Scene& scene, Assets& assets, const std::string& name, const std::string& mesh, Vec3 at) const;

    // A limb hanging down from its origin (hip or shoulder): joint, upper segment of radius
    // `upperRadius` narrowing to `lowerRadius`, middle joint, lower segment, and an end box
    // (foot or hand) of `endSize` under it.
    static MeshData buildLimbMesh(float upperRadius, float lowerRadius, float length, Vec3 endSize);
};

}  // namespace velko
