// The play-mode player on a small physics world: the mannequin meshes, spawning, walking and
// running, the walk cycle and its footsteps, respawn, the look limits and the third-person
// camera. The mannequin meshes are GPU meshes, so the tests share one headless GL context.

#include "engine/game/player.h"

#include "engine/platform/window.h"
#include "engine/world/view.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/physics.h"
#include "engine/world/scene.h"

#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace velko;

constexpr float kStep = 1.0f / 60.0f;
constexpr float kRad = 0.017453292f;

// Angle of a rotation about X (the limbs' swing), radians.
float swingAngle(const Quat& q) { return 2.0f * std::atan2(q.x, q.w); }

class PlayerGl : public GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        assets.addBuiltins();
    }

    // A static box collider of `size` centred at `at`.
    Entity block(const std::string& name, Vec3 size, Vec3 at) {
        Transform t;
        t.position = at;
        t.scale = size;
        const Entity e = scene.create(name, t);
        MeshRenderer r;
        r.mesh = assets.mesh("Cube");
        scene.world.pool<MeshRenderer>().add(e, r);
        return e;
    }
    // A 40 x 40 floor whose top is at y = 0.
    void floor() { block("Floor", {40, 1, 40}, {0, -0.5f, 0}); }

    void start(Vec3 at = {}, float yaw = 0.0f) {
        physics.start(scene);
        player.spawn(scene, physics, assets, at, yaw);
    }

    // One Play frame: the player, then the physics step; this frame's presses and mouse
    // motion end with it.
    void frame(bool mouseLook = false) {
        player.update(scene, physics, input, kStep, mouseLook);
        physics.step(scene, kStep);
        std::fill(std::begin(input.pressed), std::end(input.pressed), false);
        input.mouseDelta = {};
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void hold(std::initializer_list<Key> keys, bool down = true) {
        for (Key k : keys) input.down[static_cast<int>(k)] = down;
    }
    void releaseAll() { std::fill(std::begin(input.down), std::end(input.down), false); }

    Transform& transform(Entity e) { return *scene.world.get<Transform>(e); }

    Assets assets;
    Scene scene;
    Physics physics;
    Player player;
    Input input;
};

// --- Mannequin meshes ---

TEST_F(PlayerGl, MannequinMeshesAreFacetedGroupedAndBuiltOnlyOnce) {
    assets.buildMannequin();
    for (const char* name : {"Mannequin Torso", "Mannequin Leg", "Mannequin Arm"}) {
        SCOPED_TRACE(name);
        const MeshAsset* entry = assets.meshEntry(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->source, "Engine/Mannequin");
        EXPECT_TRUE(entry->hasMaterial);
        EXPECT_FLOAT_EQ(entry->material.metallic, 0.1f);
        EXPECT_FLOAT_EQ(entry->material.roughness, 0.45f);
        EXPECT_FLOAT_EQ(entry->material.baseColor.x, 1.0f);
        EXPECT_FLOAT_EQ(entry->material.opacity, 1.0f);
        EXPECT_EQ(entry->material.baseColorMap, nullptr);
        // Faceted: every triangle has vertices of its own.
        const Mesh& mesh = *entry->mesh;
        ASSERT_GT(mesh.indices.size(), 0u);
        EXPECT_EQ(std::set<uint32_t>(mesh.indices.begin(), mesh.indices.end()).size(), mesh.indices.size());
        EXPECT_EQ(mesh.positions.size(), mesh.indices.size());
    }
    // The leg hangs from the hip: its foot's sole 0.86 + 0.07 - 0.02 below, pushed forward by
    // a quarter of its depth; the torso starts at the hips.
    const Mesh& leg = *assets.mesh("Mannequin Leg");
    EXPECT_NEAR(leg.boundsMin.y, -0.91f, 1e-4f);
    EXPECT_NEAR(leg.boundsMax.z, 0.06f + 0.12f, 1e-4f);
    EXPECT_NEAR(assets.mesh("Mannequin Torso")->boundsMin.y, 0.94f, 1e-4f);
    const Mesh& arm = *assets.mesh("Mannequin Arm");
    EXPECT_NEAR(arm.boundsMin.y, -0.58f - 0.1f + 0.02f, 1e-4f);

    // A second build finds the torso and neither rebuilds nor uploads anything.
    MeshAsset* torso = assets.meshEntry("Mannequin Torso");
    torso->material.roughness = 0.9f;
    const uint64_t generations[3] = {torso->mesh->generation, leg.generation, arm.generation};
    const size_t meshCount = assets.meshes.size();
    assets.buildMannequin();
    EXPECT_FLOAT_EQ(torso->material.roughness, 0.9f);
    EXPECT_EQ(torso->mesh->generation, generations[0]);
    EXPECT_EQ(leg.generation, generations[1]);
    EXPECT_EQ(arm.generation, generations[2]);
    EXPECT_EQ(assets.meshes.size(), meshCount);
}

TEST_F(PlayerGl, LimbMeshHangsFromItsJoint) {
    const MeshData limb = Player::buildLimbMesh(0.1f, 0.08f, 1.0f, {0.2f, 0.1f, 0.4f});
    Vec3 lo, hi;
    limb.bounds(lo, hi);
    EXPECT_NEAR(lo.y, -1.0f - 0.1f + 0.02f, 1e-5f);  // the end box under the limb
    EXPECT_NEAR(hi.z, 0.1f + 0.2f, 1e-5f);            // a quarter of its depth forward
    EXPECT_LE(hi.y, 0.115f + 1e-5f);                  // nothing above the joint sphere
    EXPECT_GT(hi.y, 0.09f);
    EXPECT_NEAR(lo.x, -0.115f, 0.02f);                // the joint is the widest part
}

// --- Spawning ---

TEST_F(PlayerGl, SpawnBuildsTheMannequinAndASecondSpawnReplacesIt) {
    floor();
    start({1, 0, 2}, 90.0f);
    const uint64_t live = scene.world.liveCount;
    ASSERT_TRUE(scene.world.alive(player.root));
    EXPECT_EQ(scene.find("Player"), player.root);
    // Heading 90 degrees: the body's +Z points along +X.
    const Mat4 body = scene.worldMatrix(player.root);
    const Vec3 facing = transformDirection(body, {0, 0, 1});
    EXPECT_NEAR(facing.x, 1.0f, 1e-5f);
    EXPECT_NEAR(facing.z, 0.0f, 1e-5f);

    const struct {
        Entity e;
        const char* name;
        const char* mesh;
        Vec3 at;
    } parts[] = {{player.torso, "Mannequin", "Mannequin Torso", {0, 0, 0}},
                 {player.leftLeg, "Left Leg", "Mannequin Leg", {-0.1f, 0.94f, 0}},
                 {player.rightLeg, "Right Leg", "Mannequin Leg", {0.1f, 0.94f, 0}},
                 {player.leftArm, "Left Arm", "Mannequin Arm", {-0.3f, 1.5f, 0}},
                 {player.rightArm, "Right Arm", "Mannequin Arm", {0.3f, 1.5f, 0}}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(scene.world.get<Name>(p.e)->value, p.name);
        const Transform& t = transform(p.e);
        EXPECT_EQ(t.parent, player.root);
        EXPECT_EQ(t.position, p.at);
        const MeshRenderer* r = scene.world.get<MeshRenderer>(p.e);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->mesh, assets.mesh(p.mesh));
        EXPECT_FLOAT_EQ(r->material.roughness, 0.45f);
        EXPECT_TRUE(r->visible);
        EXPECT_FALSE(r->collision);
    }
    // The soles end 0.03 above the character's feet.
    EXPECT_NEAR(transformPoint(scene.worldMatrix(player.leftLeg), {0, -0.91f, 0}).y, 0.03f, 1e-5f);
    EXPECT_TRUE(physics.hasCharacter());

    const Entity first = player.root;
    player.spawn(scene, physics, assets, {3, 0, 3}, 0.0f);
    EXPECT_FALSE(scene.world.alive(first));
    EXPECT_EQ(scene.world.liveCount, live);
    EXPECT_EQ(scene.find("Player"), player.root);
    EXPECT_EQ(transform(player.root).position, (Vec3{3, 0, 3}));
    EXPECT_NEAR(distance(physics.characterPosition(), {3, 0, 3}), 0.0f, 1e-5f);

    player.despawn(scene);
    EXPECT_EQ(player.root, kNoEntity);
    EXPECT_EQ(scene.find("Left Arm"), kNoEntity);
    // Without a mannequin, update and the camera change nothing.
    Camera camera;
    camera.position = {5, 5, 5};
    frame();
    player.updateCamera(scene, physics, camera);
    EXPECT_EQ(camera.position, (Vec3{5, 5, 5}));
}

// --- Walking ---

TEST_F(PlayerGl, WalkingFollowsTheLookHeadingAndDiagonalsAreNoFaster) {
    floor();
    const float yaw = 30.0f;
    const Vec3 ahead{std::sin(yaw * kRad), 0, std::cos(yaw * kRad)};
    const Vec3 right{-std::cos(yaw * kRad), 0, std::sin(yaw * kRad)};
    const struct {
        const char* label;
        std::vector<Key> keys;
        Vec3 direction;
        float speed;
    } cases[] = {
        {"W", {Key::W}, ahead, 3.6f},
        {"W+Up", {Key::W, Key::Up}, ahead, 3.6f},  // a key pair counts once
        {"Down", {Key::Down}, -1.0f * ahead, 3.6f},
        {"W+D", {Key::W, Key::D}, normalize(ahead + right), 3.6f},
        {"A+S", {Key::A, Key::S}, normalize(-1.0f * ahead - right), 3.6f},
        {"Left", {Key::Left}, -1.0f * right, 3.6f},
        {"Shift+W", {Key::Shift, Key::W}, ahead, 7.0f},
        {"W+S", {Key::W, Key::S}, {}, 0.0f},  // opposite keys cancel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        start({0, 0, 0}, yaw);
        frames(10);  // settle on the floor
        const Vec3 from = physics.characterPosition();
        for (Key k : c.keys) hold({k});
        frames(60);
        releaseAll();
        EXPECT_NEAR(player.speed, c.speed, 0.05f);
        const Vec3 moved = physics.characterPosition() - from;
        if (c.speed > 0.0f) {
            EXPECT_GT(dot(normalize(Vec3{moved.x, 0, moved.z}), c.direction), 0.999f);
            // The body faces the motion: the heading of the direction, the shorter way round.
            const float facing = std::atan2(c.direction.x, c.direction.z);
            EXPECT_NEAR(std::remainder(player.bodyYaw - facing, 6.2831853f), 0.0f, 1e-3f);
        } else {
            EXPECT_LT(length(moved), 0.01f);
            EXPECT_NEAR(player.bodyYaw, yaw * kRad, 1e-5f);
        }
        EXPECT_NEAR(player.yaw, yaw, 1e-6f);  // walking never turns the view
    }
}

TEST_F(PlayerGl, RunningCycleAdvancesFasterAndTheSwingUsesTheCappedRatio) {
    floor();
    start();
    frames(10);
    hold({Key::Shift, Key::W});
    frames(60);
    float largest = 0.0f;
    for (int i = 0; i < 30; ++i) {
        const float before = player.stridePhase;
        frame();
        EXPECT_NEAR(player.stridePhase - before, (2.1f * 7.0f + 2.0f) * kStep, 2e-3f);
        const float left = swingAngle(transform(player.leftLeg).rotation);
        const float right = swingAngle(transform(player.rightLeg).rotation);
        EXPECT_NEAR(left, -right, 1e-5f);  // on ground the legs swing opposite each other
        largest = std::max(largest, std::fabs(left));
    }
    // 0.55 * min(1.6, 1) * (0.2 * 1.6 + 0.8) = 0.616 rad at the top of the sine.
    EXPECT_GT(largest, 0.60f);
    EXPECT_LT(largest, 0.6161f);
    // The torso bobs at most 0.035 m.
    EXPECT_LE(transform(player.torso).position.y, 0.035f + 1e-6f);
}

TEST_F(PlayerGl, FootstepsFallOnEveryHalfCycleAndOneOnLanding) {
    floor();
    start();
    frames(30);
    ASSERT_TRUE(player.grounded);

    // Standing still: no steps, no swing, the phase runs on at 2 rad/s.
    for (int i = 0; i < 60; ++i) {
        const float before = player.stridePhase;
        frame();
        EXPECT_FALSE(player.footstep);
        EXPECT_NEAR(player.stridePhase - before, 2.0f * kStep, 1e-5f);
        EXPECT_EQ(transform(player.leftLeg).rotation, (Quat{0, 0, 0, 1}));
    }

    // Walking at 3.6 m/s the phase runs at 2.1 * 3.6 + 2 = 9.56 rad/s: a step every
    // pi / 9.56 = 0.33 s, about 20 frames.
    hold({Key::W});
    frames(20);
    std::vector<int> steps;
    for (int i = 0; i < 120; ++i) {
        frame();
        if (player.footstep) {
            steps.push_back(i);
            EXPECT_NEAR(distance(player.position, transform(player.root).position), 0.0f, 1e-6f);
        }
    }
    ASSERT_GE(steps.size(), 5u);
    ASSERT_LE(steps.size(), 7u);
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_GE(steps[i] - steps[i - 1], 19);
        EXPECT_LE(steps[i] - steps[i - 1], 21);
    }
    releaseAll();
    frames(30);

    // A jump from standing: in the air the legs and arms take the jump pose; the landing is
    // exactly one step.
    input.pressed[static_cast<int>(Key::Space)] = true;
    int landings = 0, airborne = 0;
    for (int i = 0; i < 90; ++i) {
        frame();
        if (!player.grounded) {
            ++airborne;
            EXPECT_FALSE(player.footstep);
            EXPECT_NEAR(swingAngle(transform(player.leftLeg).rotation), -0.5f, 1e-5f);
            EXPECT_NEAR(swingAngle(transform(player.rightLeg).rotation), 0.2f, 1e-5f);
            EXPECT_EQ(transform(player.torso).position.y, 0.0f);
        }
        if (player.footstep) ++landings;
    }
    EXPECT_GT(airborne, 30);  // 5.2 m/s up: about a second in the air
    EXPECT_EQ(landings, 1);
}

TEST_F(PlayerGl, FallingOffTheWorldRespawnsAtTheSpawnPointStandingStill) {
    block("Ledge", {4, 1, 4}, {0, -0.5f, 0});
    start({0, 0, 0}, 45.0f);
    frames(5);
    // Look elsewhere, then walk off the ledge.
    input.mouseDelta = {100, 20};
    frame(true);
    EXPECT_NEAR(player.yaw, 30.0f, 1e-4f);
    EXPECT_NEAR(player.pitch, -15.0f, 1e-4f);
    hold({Key::W});
    frames(45);
    releaseAll();

    float lowest = 0.0f;
    bool respawned = false;
    for (int i = 0; i < 180 && !respawned; ++i) {
        const float y = physics.characterPosition().y;
        lowest = std::min(lowest, y);
        player.update(scene, physics, input, kStep, false);
        if (y < -2.5f) {
            respawned = true;
            EXPECT_NEAR(distance(physics.characterPosition(), {0, 0, 0}), 0.0f, 1e-5f);
            EXPECT_EQ(physics.characterVelocity(), (Vec3{}));
            EXPECT_NEAR(distance(transform(player.root).position, {0, 0, 0}), 0.0f, 1e-5f);
            EXPECT_FLOAT_EQ(player.yaw, 45.0f);
            EXPECT_FLOAT_EQ(player.bodyYaw, 45.0f * kRad);
            EXPECT_FLOAT_EQ(player.pitch, -15.0f);  // the pitch stays
        } else {
            EXPECT_GT(physics.characterPosition().y, -2.5f - 1e-6f);
        }
        physics.step(scene, kStep);
    }
    EXPECT_TRUE(respawned);
    EXPECT_GT(lowest, -2.7f);  // caught on the first frame below the limit
    frames(30);
    EXPECT_TRUE(physics.characterOnGround());  // back on the ledge
}

TEST_F(PlayerGl, ACharacterTheSimulationDroppedIsMadeAgainAtTheSpawnPoint) {
    floor();
    start({2, 0, 0}, 0.0f);
    hold({Key::W});
    frames(30);
    // The physics restarted without the character (as when its pose stopped being a number).
    physics.start(scene);
    ASSERT_FALSE(physics.hasCharacter());
    frame();
    EXPECT_TRUE(physics.hasCharacter());
    EXPECT_LT(distance(physics.characterPosition(), {2, 0, 0}), 0.1f);
    EXPECT_TRUE(std::isfinite(transform(player.root).position.x));
}

TEST_F(PlayerGl, LookNeedsTheMouseAndThePitchStopsAtItsLimits) {
    floor();
    start();
    const struct {
        Vec2 motion;
        bool look;
        float yaw, pitch;
    } cases[] = {
        {{0, -1000}, true, 0.0f, 40.0f},
        {{0, 1000}, true, 0.0f, -70.0f},
        {{-20, 40}, true, 3.0f, -70.0f},  // moving right turns left: yaw -= x * 0.15
        {{500, 500}, false, 3.0f, -70.0f},
    };
    for (const auto& c : cases) {
        input.mouseDelta = c.motion;
        frame(c.look);
        EXPECT_NEAR(player.yaw, c.yaw, 1e-4f);
        EXPECT_NEAR(player.pitch, c.pitch, 1e-4f);
    }
    // Without the mouse, walking still follows the current heading.
    const Vec3 from = physics.characterPosition();
    hold({Key::W});
    frames(30);
    const Vec3 moved = physics.characterPosition() - from;
    EXPECT_GT(dot(normalize(moved), {std::sin(3.0f * kRad), 0, std::cos(3.0f * kRad)}), 0.999f);
}

TEST_F(PlayerGl, CameraLooksOverTheShoulderAndStopsBeforeWalls) {
    // Heading 0, level look: the pivot is at (-0.45, 1.6, 0) (right is -X), the camera
    // 4.4 m behind it unless a wall is nearer.
    const struct {
        float wallFront;  // z of the wall's face towards the player; 0 = no wall
        float cameraZ;
    } cases[] = {{0.0f, -4.4f}, {-2.0f, -1.7f}, {-0.45f, -0.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wallFront);
        player = Player();
        scene = Scene();
        floor();
        if (c.wallFront != 0.0f) block("Wall", {6, 4, 1}, {0, 2, c.wallFront - 0.5f});
        start();
        player.pitch = 0.0f;
        Camera camera;
        camera.fovY = 0.5f;
        camera.nearPlane = 0.25f;
        player.updateCamera(scene, physics, camera);
        EXPECT_NEAR(camera.position.x, -0.45f, 1e-4f);
        EXPECT_NEAR(camera.position.y, 1.6f, 1e-4f);
        EXPECT_NEAR(camera.position.z, c.cameraZ, 1e-3f);
        EXPECT_NEAR(distance(camera.target, camera.position + Vec3{0, 0, 1}), 0.0f, 1e-5f);
        EXPECT_EQ(camera.up, (Vec3{0, 1, 0}));
        EXPECT_FLOAT_EQ(camera.fovY, 0.5f);  // the lens is the caller's
        EXPECT_FLOAT_EQ(camera.nearPlane, 0.25f);
    }
}

}  // namespace
