#include "engine/world/physics.h"

#include "tests/physics/physics_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::PhysicsFixture;
using test::rigid;
using Type = RigidBody::Type;
using ShapeKind = RigidBody::Shape;

// A ramp of the given slope rising along +x from x = 0, 20 m wide, as a static mesh of two
// triangles, with a flat floor in front of it.
Entity ramp(PhysicsFixture& f, float degrees, float length) {
    const float h = length * std::tan(radians(degrees));
    Mesh* m = f.mesh({{0, 0, -10}, {0, 0, 10}, {length, h, 10}, {length, h, -10}}, {0, 1, 2, 0, 2, 3});
    return f.place("Ramp", m, {});
}

TEST(Character, NothingBeforeStart) {
    PhysicsFixture f;
    f.physics.createCharacter({1, 2, 3}, 1.8f, 0.3f);
    EXPECT_FALSE(f.physics.hasCharacter());
    const Vec3 p = f.physics.characterPosition();
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_FALSE(f.physics.characterOnGround());
}

TEST(Character, CapsuleStandsOnItsFeet) {
    // Heights 1.8 and 0.5 with radius 0.3: capsules 1.8 and 0.7 tall, bottoms at the position.
    struct Case { float height; float top; };
    for (const Case c : {Case{1.8f, 1.8f}, Case{0.5f, 0.7f}}) {
        SCOPED_TRACE(c.height);
        PhysicsFixture f;
        f.floor();
        f.physics.start(f.scene);
        f.physics.createCharacter({0, 0.02f, 0}, c.height, 0.3f);
        f.run(0.5f);
        ASSERT_TRUE(f.physics.hasCharacter());
        EXPECT_TRUE(f.physics.characterOnGround());
        EXPECT_NEAR(f.physics.characterPosition().y, 0.0f, 0.03f);
        // A ray down through the capsule's top meets only the floor: the character is no body.
        EXPECT_NEAR(f.physics.raycast({0, c.top + 1, 0}, {0, -1, 0}, 10).distance, c.top + 1, 1e-3f);
    }
}

TEST(Character, StandsStillOnFlatGround) {
    PhysicsFixture f;
    f.floor();
    f.physics.start(f.scene);
    f.physics.createCharacter({2, 0.02f, 3}, 1.8f, 0.3f);
    f.run(0.2f);
    const Vec3 start = f.physics.characterPosition();
    f.run(2.0f, [&] { f.physics.driveCharacter({0, 10, 0}, false, 5.5f); });  // desired y is ignored
    const Vec3 end = f.physics.characterPosition();
    EXPECT_NEAR(end.x, start.x, 1e-4f);
    EXPECT_NEAR(end.y, start.y, 1e-3f);
    EXPECT_NEAR(end.z, start.z, 1e-4f);
    EXPECT_TRUE(f.physics.characterOnGround());
    EXPECT_NEAR(length(f.physics.characterVelocity()), 0.0f, 1e-3f);
}

TEST(Character, JumpsOnlyFromTheGround) {
    PhysicsFixture f;
    f.floor();
    f.physics.start(f.scene);
    f.physics.createCharacter({0, 0.02f, 0}, 1.8f, 0.3f);
    f.run(0.3f);
    ASSERT_TRUE(f.physics.characterOnGround());
    f.physics.driveCharacter({}, true, 5.5f);
    f.physics.step(f.scene, 1.0f / 60.0f);
    EXPECT_NEAR(f.physics.characterVelocity().y, 5.5f - 9.81f / 60.0f, 1e-3f);  // 5.3365
    EXPECT_FALSE(f.physics.characterOnGround());

    // Asked again while rising: the jump is lost, gravity goes on.
    f.run(0.1f);
    const float before = f.physics.characterVelocity().y;
    f.physics.driveCharacter({}, true, 5.5f);
    f.physics.step(f.scene, 1.0f / 60.0f);
    EXPECT_NEAR(f.physics.characterVelocity().y, before - 9.81f / 60.0f, 1e-3f);

    // A jump waits for a sub-step: a frame too short for one keeps it for the next.
    f.run(2.0f);
    ASSERT_TRUE(f.physics.characterOnGround());
    f.physics.driveCharacter({}, true, 4.0f);
    f.physics.step(f.scene, 0.005f);
    f.physics.driveCharacter({}, false, 4.0f);
    f.physics.step(f.scene, 0.015f);
    EXPECT_NEAR(f.physics.characterVelocity().y, 4.0f - 9.81f / 60.0f, 1e-3f);
}

TEST(Character, TeleportStopsIt) {
    PhysicsFixture f;
    f.floor();
    f.physics.start(f.scene);
    f.physics.createCharacter({0, 5, 0}, 1.8f, 0.3f);
    f.run(0.3f);
    ASSERT_LT(f.physics.characterVelocity().y, -1.0f);
    f.physics.teleportCharacter({3, 4, 5});
    const Vec3 p = f.physics.characterPosition(), v = f.physics.characterVelocity();
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 4.0f);
    EXPECT_EQ(p.z, 5.0f);
    EXPECT_EQ(length(v), 0.0f);
    // A position that is not a number is refused rather than stranding the character.
    f.physics.teleportCharacter({std::nanf(""), 0, 0});
    EXPECT_EQ(f.physics.characterPosition().x, 3.0f);
}

TEST(Character, ClimbsLowStepsOnly) {
    struct Case { float height; bool climbs; };
    for (const Case c : {Case{0.3f, true}, Case{0.6f, false}}) {
        SCOPED_TRACE(c.height);
        PhysicsFixture f;
        f.floor();
        f.place("Step", f.box({10, c.height, 20}), {6, c.height * 0.5f, 0});  // front face at x = 1
        f.physics.start(f.scene);
        f.physics.createCharacter({0, 0.02f, 0}, 1.8f, 0.3f);
        f.run(2.0f, [&] { f.physics.driveCharacter({2, 0, 0}, false, 5.5f); });
        const Vec3 p = f.physics.characterPosition();
        if (c.climbs) {
            EXPECT_GT(p.x, 2.5f);
            EXPECT_NEAR(p.y, c.height, 0.03f);
            EXPECT_TRUE(f.physics.characterOnGround());
        } else {
            EXPECT_LT(p.x, 1.0f);
            EXPECT_NEAR(p.y, 0.0f, 0.03f);
        }
    }
}

// Walks the character at `speed` for 2 s towards a step of `height` whose front face is at
// x = 1: climbed, it stands on the step beyond x = `beyond`; refused, it stays on the floor.
void expectStep(float height, float speed, bool climbs, float beyond) {
    PhysicsFixture f;
    f.floor();
    f.place("Step", f.box({10, height, 20}), {6, height * 0.5f, 0});
    f.physics.start(f.scene);
    f.physics.createCharacter({0, 0.02f, 0}, 1.8f, 0.3f);
    f.run(2.0f, [&] { f.physics.driveCharacter({speed, 0, 0}, false, 5.5f); });
    const Vec3 p = f.physics.characterPosition();
    if (climbs) {
        EXPECT_GT(p.x, beyond);
        EXPECT_NEAR(p.y, height, 0.03f);
        EXPECT_TRUE(f.physics.characterOnGround());
    } else {
        EXPECT_LT(p.x, 1.0f);
        EXPECT_NEAR(p.y, 0.0f, 0.03f);
    }
}

TEST(Character, StepUpReachesItsSettingAndNoHigher) {
    // The step-up is 0.45 m: a step of 0.45 is climbed and one of 0.46 is not, at a slow
    // walk, a run and a sprint.
    struct Case { float height; bool climbs; };
    for (const Case c : {Case{0.45f, true}, Case{0.46f, false}}) {
        for (const float speed : {1.0f, 2.0f, 5.0f}) {
            SCOPED_TRACE(testing::Message() << "step " << c.height << " m at " << speed << " m/s");
            expectStep(c.height, speed, c.climbs, 1.3f);
        }
    }
}

TEST(Character, WalksUpGentleSlopesOnly) {
    struct Case { float degrees; bool walks; };
    for (const Case c : {Case{40.0f, true}, Case{60.0f, false}}) {
        SCOPED_TRACE(c.degrees);
        PhysicsFixture f;
        f.floor();
        ramp(f, c.degrees, 8.0f);
        f.physics.start(f.scene);
        f.physics.createCharacter({-1, 0.02f, 0}, 1.8f, 0.3f);
        f.run(3.0f, [&] { f.physics.driveCharacter({2, 0, 0}, false, 5.5f); });
        const float y = f.physics.characterPosition().y;
        if (c.walks) {
            EXPECT_GT(y, 2.0f);
            EXPECT_TRUE(f.physics.characterOnGround());
        } else {
            EXPECT_LT(y, 0.3f);
        }
    }
}

TEST(Character, SticksToTheFloorWalkingDownARamp) {
    PhysicsFixture f;
    // 20 degrees down along +x from a plateau 3 m high.
    Mesh* m = f.mesh({{-4, 3, -10}, {-4, 3, 10}, {0, 3, 10}, {0, 3, -10},
                      {8, 3 - 8 * std::tan(radians(20.0f)), 10}, {8, 3 - 8 * std::tan(radians(20.0f)), -10}},
                     {0, 1, 2, 0, 2, 3, 3, 2, 4, 3, 4, 5});
    f.place("Hill", m, {});
    f.physics.start(f.scene);
    f.physics.createCharacter({-2, 3.02f, 0}, 1.8f, 0.3f);
    f.run(0.3f);
    int airborne = 0;
    f.run(2.5f, [&] {
        f.physics.driveCharacter({2.5f, 0, 0}, false, 5.5f);
        if (!f.physics.characterOnGround()) ++airborne;
    });
    const Vec3 p = f.physics.characterPosition();
    EXPECT_GT(p.x, 3.0f);
    EXPECT_NEAR(p.y, 3 - p.x * std::tan(radians(20.0f)), 0.05f);
    EXPECT_EQ(airborne, 0);
}

TEST(Character, FollowsBumpyTerrain) {
    // Rolling ground up to about 25 degrees, as a triangle mesh with 1 m cells: the
    // character keeps its feet on it without bumping on the triangle seams.
    PhysicsFixture f;
    auto h = [](float x, float z) { return 0.8f * std::sin(x * 0.4f) * std::cos(z * 0.3f) + 0.2f * std::sin(x * 1.3f + z); };
    f.place("Terrain", f.terrain(60, 60, h), {});
    f.physics.start(f.scene);
    f.physics.createCharacter({-20, h(-20, 0.5f) + 0.05f, 0.5f}, 1.8f, 0.3f);
    f.run(0.5f);
    int airborne = 0, frames = 0;
    float worst = 0.0f;
    f.run(10.0f, [&] {
        f.physics.driveCharacter({3, 0, 0.5f}, false, 5.5f);
        const Vec3 p = f.physics.characterPosition();
        worst = std::fmax(worst, std::fabs(p.y - h(p.x, p.z)));
        airborne += f.physics.characterOnGround() ? 0 : 1;
        ++frames;
    });
    EXPECT_GT(f.physics.characterPosition().x, 9.0f);
    EXPECT_LT(worst, 0.15f);
    EXPECT_LT(airborne, frames / 20);
}

TEST(Character, RidesAMovingPlatform) {
    PhysicsFixture f;
    f.floor();
    const Entity platform = f.body("Platform", f.box({3, 0.4f, 3}), {0, 1, 0}, rigid(Type::Kinematic, ShapeKind::Box));
    f.physics.start(f.scene);
    f.physics.createCharacter({0, 1.22f, 0}, 1.8f, 0.3f);
    f.run(0.3f);
    ASSERT_TRUE(f.physics.characterOnGround());
    // The platform moves 1 m/s along +x and 0.5 m/s up for two seconds.
    f.run(2.0f, [&] { f.transform(platform).position += Vec3{1.0f / 60, 0.5f / 60, 0}; });
    const Vec3 p = f.physics.characterPosition();
    EXPECT_NEAR(p.x, 2.0f, 0.1f);
    EXPECT_NEAR(p.y, 1.2f + 1.0f, 0.05f);
    EXPECT_TRUE(f.physics.characterOnGround());
}

TEST(Character, PushesACrate) {
    PhysicsFixture f;
    f.floor();
    const Entity crate = f.body("Crate", f.box({0.6f, 0.6f, 0.6f}), {2, 0.3f, 0}, rigid(Type::Dynamic, ShapeKind::Box, {}, 20.0f));
    f.physics.start(f.scene);
    f.physics.createCharacter({0, 0.02f, 0}, 1.8f, 0.3f);
    f.run(2.5f, [&] { f.physics.driveCharacter({1.5f, 0, 0}, false, 5.5f); });
    EXPECT_GT(f.transform(crate).position.x, 3.5f);
    EXPECT_LT(f.physics.characterPosition().x, f.transform(crate).position.x - 0.5f);
}

TEST(Character, ReplacedAndClearedWithThePhysics) {
    PhysicsFixture f;
    f.floor();
    f.physics.start(f.scene);
    f.physics.createCharacter({0, 0.02f, 0}, 1.8f, 0.3f);
    f.physics.createCharacter({5, 0.02f, 0}, 1.8f, 0.3f);
    EXPECT_EQ(f.physics.characterPosition().x, 5.0f);
    f.physics.start(f.scene);
    EXPECT_FALSE(f.physics.hasCharacter());
}

}  // namespace
}  // namespace velko
