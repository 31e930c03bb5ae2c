// The play-mode player: spawning the mannequin, control, respawn, the procedural walk cycle
// and the third-person camera.

#include "engine/game/player.h"

#include "engine/platform/window.h"
#include "engine/world/view.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/physics.h"
#include "engine/world/scene.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;  // the editor's factor
constexpr float kFullTurn = 6.28318531f;

constexpr float kCharacterHeight = 1.8f;
constexpr float kCharacterRadius = 0.3f;

// Head height and the shoulder the camera looks over.
constexpr float kPivotHeight = 1.6f;
constexpr float kPivotSide = 0.45f;
// The camera keeps this far from what it would otherwise pass through, and from the pivot.
constexpr float kCameraClearance = 0.3f;

// The arms hang splayed 0.12 rad outward: rotations about Z by -0.12 and +0.12.
constexpr Quat kLeftArmSplay{0.0f, 0.0f, -0.059964005f, 0.99820054f};
constexpr Quat kRightArmSplay{0.0f, 0.0f, 0.059964005f, 0.99820054f};

Quat rotationAboutX(float angle) { return Quat::fromAxisAngle({1.0f, 0.0f, 0.0f}, angle); }
Quat rotationAboutY(float angle) { return Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, angle); }

bool eitherHeld(const Input& input, Key a, Key b) {
    return input.down[static_cast<int>(a)] || input.down[static_cast<int>(b)];
}

bool finitePosition(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void setPartRotation(Scene& scene, Entity part, const Quat& rotation) {
    if (Transform* t = scene.world.get<Transform>(part)) t->rotation = rotation;
}

}  // namespace

void Player::spawn(Scene& scene, Physics& physics, Assets& assets, Vec3 at, float yawDegrees) {
    if (root != kNoEntity && scene.world.alive(root)) scene.destroy(root);  // the parts go with it
    root = kNoEntity;
    torso = kNoEntity;
    assets.buildMannequin();

    spawnYaw = yawDegrees;
    spawnPosition = at;
    yaw = yawDegrees;
    pitch = -12.0f;
    bodyYaw = yawDegrees * kDegreesToRadians;

    Transform t;
    t.position = at;
    t.rotation = rotationAboutY(bodyYaw);
    root = scene.create("Player", t);
    torso = addPart(scene, assets, "Mannequin", "Mannequin Torso", {0.0f, 0.0f, 0.0f});
    leftLeg = addPart(scene, assets, "Left Leg", "Mannequin Leg", {-0.1f, 0.94f, 0.0f});
    rightLeg = addPart(scene, assets, "Right Leg", "Mannequin Leg", {0.1f, 0.94f, 0.0f});
    leftArm = addPart(scene, assets, "Left Arm", "Mannequin Arm", {-0.3f, 1.5f, 0.0f});
    rightArm = addPart(scene, assets, "Right Arm", "Mannequin Arm", {0.3f, 1.5f, 0.0f});

    physics.createCharacter(at, kCharacterHeight, kCharacterRadius);
}

Entity Player::addPart(Scene& scene, Assets& assets, const std::string& name, const std::string& mesh, Vec3 at) const {
    Transform t;
    t.position = at;
    t.parent = root;
    const Entity e = scene.create(name, t);
    MeshRenderer renderer;
    if (const MeshAsset* asset = assets.meshEntry(mesh)) {
        renderer.mesh = asset->mesh.get();
        renderer.material = asset->material;
    }
    renderer.visible = true;
    renderer.collision = false;
    scene.world.pool<MeshRenderer>().add(e, renderer);
    return e;
}

void Player::despawn(Scene& scene) {
    if (root != kNoEntity && scene.world.alive(root)) scene.destroy(root);
    root = kNoEntity;
}

void Player::update(Scene& scene, Physics& physics, const Input& input, float dt, bool mouseLook) {
    if (root == kNoEntity || !scene.world.alive(root)) return;

    if (mouseLook) {
        yaw -= input.mouseDelta.x * lookSensitivity;
        pitch = std::clamp(pitch - input.mouseDelta.y * lookSensitivity, -70.0f, 40.0f);
    }

    // Walking along the ground directions of the look heading; diagonals are no faster.
    const float heading = yaw * kDegreesToRadians;
    const Vec3 ahead{std::sin(heading), 0.0f, std::cos(heading)};
    const Vec3 side = normalize(cross(ahead, {0.0f, 1.0f, 0.0f}));
    Vec3 move{};
    if (eitherHeld(input, Key::W, Key::Up)) move += ahead;
    if (eitherHeld(input, Key::S, Key::Down)) move -= ahead;
    if (eitherHeld(input, Key::D, Key::Right)) move += side;
    if (eitherHeld(input, Key::A, Key::Left)) move -= side;
    const bool running = input.down[static_cast<int>(Key::Shift)];
    const Vec3 velocity = normalize(move) * (running ? runSpeed : walkSpeed);
    physics.driveCharacter(velocity, input.pressed[static_cast<int>(Key::Space)], jumpSpeed);

    // Off the world: back to the spawn point, standing still, facing the spawn heading. A
    // character the physics dropped (its position was no longer a number) is made again there.
    const Vec3 feet = physics.characterPosition();
    if (!physics.hasCharacter() && physics.running()) {
        physics.createCharacter(spawnPosition, kCharacterHeight, kCharacterRadius);
        yaw = spawnYaw;
        bodyYaw = spawnYaw * kDegreesToRadians;
    } else if (!finitePosition(feet) || !(feet.y >= respawnHeight)) {
        physics.teleportCharacter(spawnPosition);
        yaw = spawnYaw;
        bodyYaw = spawnYaw * kDegreesToRadians;
    }

    // The body turns towards its motion, the shorter way round, closing 12 * dt of the angle
    // left each frame and never overshooting.
    if (length(velocity) > 0.1f) {
        const float target = std::atan2(velocity.x, velocity.z);
        const float delta = std::remainder(target - bodyYaw, kFullTurn);
        const float k = 12.0f * dt;
        bodyYaw += k < 1.0f ? delta * k : delta;
    }

    const Vec3 v = physics.characterVelocity();
    speed = std::sqrt(v.x * v.x + v.z * v.z);
    const bool onGround = physics.characterOnGround();

    Transform* body = scene.world.get<Transform>(root);
    body->position = physics.characterPosition();
    body->rotation = rotationAboutY(bodyYaw);

    // Walk cycle: the phase runs faster with speed and also while standing (2 rad/s); a step
    // falls on every sign change of its sine, and a landing is one step.
    const float ratio = std::min(speed / walkSpeed, 1.6f);
    const float before = stridePhase;
    stridePhase += (2.1f * speed + 2.0f) * dt;
    float swing = 0.0f, lift = 0.0f, bob = 0.0f;
    if (onGround) {
        const float s = std::sin(stridePhase);
        const bool stepped = speed > 0.8f && (std::sin(before) < 0.0f) != (s < 0.0f);
        footstep = stepped || !grounded;
        grounded = true;
        swing = 0.55f * s * std::min(ratio, 1.0f) * (0.2f * ratio + 0.8f);
        bob = std::fabs(std::cos(stridePhase)) * 0.035f * std::min(ratio, 1.0f);
    } else {
        footstep = false;
        grounded = false;
        lift = 0.5f;
    }
    position = body->position;

    // Limbs hang along -Y: a negative angle about X swings one forward.
    setPartRotation(scene, leftLeg, rotationAboutX(swing - lift));
    setPartRotation(scene, rightLeg, rotationAboutX(0.4f * lift - swing));
    setPartRotation(scene, leftArm, rotationAboutX(-0.8f * swing - lift) * kLeftArmSplay);
    setPartRotation(scene, rightArm, rotationAboutX(0.8f * swing - lift) * kRightArmSplay);
    if (Transform* t = scene.world.get<Transform>(torso)) t->position = {0.0f, bob, 0.0f};
}

void Player::updateCamera(Scene& scene, const Physics& physics, Camera& camera) const {
    if (root == kNoEntity) return;
    const Transform* body = scene.world.get<Transform>(root);
    const Vec3 base = body != nullptr ? body->position : physics.characterPosition();

    const Vec3 f = forwardFromAngles(yaw, pitch);
    const Vec3 right = normalize(cross(f, {0.0f, 1.0f, 0.0f}));
    const Vec3 pivot = base + Vec3{0.0f, kPivotHeight, 0.0f} + right * kPivotSide;
    const Vec3 desired = pivot - f * cameraDistance;
    const Vec3 offset = desired - pivot;
    const RayHit hit = physics.raycast(pivot, offset, kCameraClearance + length(offset));
    const Vec3 at = hit.entity != kNoEntity
                        ? pivot + normalize(offset) * std::max(kCameraClearance, hit.distance - kCameraClearance)
                        : desired;
    camera.position = at;
    camera.target = at + f;
    camera.up = {0.0f, 1.0f, 0.0f};
}

}  // namespace velko
