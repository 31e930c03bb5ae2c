// A body or the character whose pose stops being a number leaves the simulation with a
// warning; its entity keeps its last good pose and the rest of the world runs on.

#include "engine/world/physics.h"

#include "tests/physics/physics_fixture.h"
#include "engine/world/physics_internal.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velko {
namespace {

using test::PhysicsFixture;
using test::rigid;

bool finiteVec(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Warnings of exactly this text logged at or after `since` (engine seconds).
size_t countWarnings(const std::string& text, double since) {
    size_t n = 0;
    for (const LogEntry& e : logHistory())
        n += e.time >= since && e.level == static_cast<int>(LogLevel::Warn) && e.text == text ? 1 : 0;
    return n;
}

TEST(PhysicsNonFinite, ABodyThatStopsBeingANumberIsRemovedAndKeepsItsLastPose) {
    // A NaN velocity makes the pose NaN; an infinite one makes the physics library stop
    // simulating the body on its own, silently. Both are reported and taken out.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Vec3 velocity : {Vec3{nan, 0, 0}, Vec3{inf, 0, 0}}) {
        SCOPED_TRACE(velocity.x);
        PhysicsFixture f;
        f.floor();
        const RigidBody box = rigid(RigidBody::Type::Dynamic, RigidBody::Shape::Box);
        const Entity broken = f.body("Broken Crate", f.box({1, 1, 1}), {0, 0.5f, 0}, box);
        const Entity falling = f.body("Faller", f.box({1, 1, 1}), {5, 3, 0}, box);
        f.physics.start(f.scene);
        f.run(0.1f);
        const Vec3 last = f.transform(broken).position;
        const double since = seconds();

        f.physics.setVelocity(broken, velocity);
        f.run(1.0f);
        const char* warning = "Physics: Broken Crate has a position that is not finite; removed from the simulation";
        EXPECT_EQ(countWarnings(warning, since), 1u);
        test::expectNear(f.transform(broken).position, last, 1e-5f);
        // Later velocity changes reach nothing; the other body still falls and lands.
        f.physics.setVelocity(broken, {1, 0, 0});
        f.run(1.0f);
        test::expectNear(f.transform(broken).position, last, 1e-5f);
        EXPECT_NEAR(f.transform(falling).position.y, 0.5f, 0.05f);
        for (const Impact& i : f.physics.takeImpacts()) EXPECT_TRUE(finiteVec(i.point) && std::isfinite(i.speed));
        f.physics.clear();  // a removed body is not removed again
        EXPECT_FALSE(f.physics.running());
    }
}

TEST(PhysicsNonFinite, ACharacterThatStopsBeingANumberIsRemoved) {
    PhysicsFixture f;
    f.floor();
    f.physics.start(f.scene);
    f.physics.createCharacter({0, 0, 0}, 1.8f, 0.3f);
    f.run(0.1f);
    ASSERT_TRUE(f.physics.hasCharacter());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    f.physics.state->character->position = btVector3(nan, 0, nan);
    const char* warning = "Physics: the character's position is not finite; removed from the simulation";
    const double since = seconds();
    f.run(1.0f / 60.0f);
    EXPECT_EQ(countWarnings(warning, since), 1u);
    EXPECT_FALSE(f.physics.hasCharacter());
    EXPECT_TRUE(finiteVec(f.physics.characterPosition()));
    // A new one can be made at once.
    f.physics.createCharacter({1, 0, 1}, 1.8f, 0.3f);
    f.run(0.2f);
    EXPECT_TRUE(f.physics.characterOnGround());
}

}  // namespace
}  // namespace velko
