/*
 * Runs whole scenes through the physics: which entities get a body and how it may move, how frame
 * time becomes fixed sub-steps, and how poses, rays, contacts, friction and sleep come out. The
 * usual path is to fill the fixture's scene, call start to build bodies from it, then call step or
 * the fixture's run, which move the bodies and write their poses into the Transforms that the
 * tests read back. Component changes are made before start, while velocities are set after it,
 * when the bodies exist. Expected values come from simple motion formulas, with tolerances wide
 * enough for the 1/60 s steps. ImpactList is also tested alone, without a world.
 */
#include "engine/world/physics.h"

#include "tests/physics/physics_fixture.h"
#include "engine/world/physics_impacts.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::PhysicsFixture;
using test::rigid;
using Type = RigidBody::Type;
using ShapeKind = RigidBody::Shape;

// Written out here instead of being read from the physics, so a changed default gravity makes the
// sub-step test fail.
constexpr float kG = 9.81f;

using test::expectNear;

// A weightless-free, undamped sphere far from everything: its speed counts the sub-steps.
Entity freeFaller(PhysicsFixture& f) {
    RigidBody rb = rigid(Type::Dynamic, ShapeKind::Sphere, {1, 1, 1});
    // With damping the speed would no longer be an exact multiple of g / 60.
    rb.linearDamping = 0.0f;
    return f.body("Faller", nullptr, {0, 1000, 0}, rb);
}

TEST(Physics, FrameTimesGiveFixedSubSteps) {
    struct Case { std::vector<float> frames; int subSteps; };
    // Time collects until it holds a full 1/60 s (0.0167). One frame of 0.01 is too short; two
    // make 0.02, which is one sub-step with 0.0033 kept. Three frames of 0.02 make 0.06, or 3.6
    // sub-steps, so three run.
    const Case cases[] = {
        {{1.0f}, 4},                // capped at four; the rest of the second is lost
        {{1.0f, 1.0f / 60.0f}, 5},  // nothing carried over from the long frame
        {{0.01f}, 0},
        {{0.01f, 0.01f}, 1},
        {{0.02f, 0.02f, 0.02f}, 3},
        {{0.0f, -1.0f}, 0},         // no time, or a clock going backwards, steps nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subSteps);
        PhysicsFixture f;
        const Entity e = freeFaller(f);
        f.physics.start(f.scene);
        for (float dt : c.frames) f.physics.step(f.scene, dt);
        // Each sub-step adds g / 60 = 0.1635 to the falling speed, so the tolerance is far too
        // tight to hide one step too many or too few.
        EXPECT_NEAR(f.physics.velocity(e).y, -kG * c.subSteps / 60.0f, 1e-4f);
    }
}

// Without a start there are no bodies, so each call must return an empty answer and leave the
// scene alone. A velocity set now is dropped, not kept for later.
TEST(Physics, OperationsBeforeStartAreEmpty) {
    PhysicsFixture f;
    const Entity e = freeFaller(f);
    EXPECT_FALSE(f.physics.running());
    EXPECT_EQ(f.physics.bodyCount(), 0u);
    f.physics.step(f.scene, 1.0f);
    f.physics.setVelocity(e, {1, 2, 3});
    expectNear(f.physics.velocity(e), {0, 0, 0}, 0.0f);
    EXPECT_TRUE(f.physics.takeImpacts().empty());
    // This ray runs straight down through the faller's place at y = 1000, so it would hit if a
    // body existed.
    const RayHit hit = f.physics.raycast({0, 2000, 0}, {0, -1, 0}, 5000);
    EXPECT_EQ(hit.entity, kNoEntity);
    EXPECT_EQ(hit.distance, 0.0f);
    EXPECT_EQ(f.transform(e).position.y, 1000.0f);
}

// Covers who gets a body and with which motion. An entity without a RigidBody counts as level
// geometry if it has a visible, colliding mesh that is not water.
TEST(Physics, CandidatesAndMotionKinds) {
    PhysicsFixture f;
    Mesh* m = f.box({1, 1, 1});
    const Entity ground = f.place("Ground", m, {0, 0, 0});
    const Entity hidden = f.place("Hidden", m, {0, 5, 0});
    // The next few entities each break one condition only, so a failing row names the rule that
    // was lost.
    f.scene.world.get<MeshRenderer>(hidden)->visible = false;
    const Entity noCollision = f.place("NoCollision", m, {0, 10, 0});
    f.scene.world.get<MeshRenderer>(noCollision)->collision = false;
    const Entity water = f.place("Water", m, {0, 15, 0});
    f.scene.world.get<MeshRenderer>(water)->material.water = true;
    const Entity noMesh = f.place("NoMesh", nullptr, {0, 20, 0});
    f.scene.world.pool<MeshRenderer>().add(noMesh, MeshRenderer{});
    // Has a mesh and a valid RigidBody; the missing Transform alone keeps it out.
    const Entity noTransform = f.body("NoTransform", m, {0, 25, 0}, rigid(Type::Dynamic, ShapeKind::Box));
    f.scene.world.pool<Transform>().remove(noTransform);

    const Entity crate = f.body("Crate", m, {5, 0, 0}, rigid(Type::Dynamic, ShapeKind::Box));
    // Has no RigidBody of its own, so under a dynamic parent it gets no collider. The next entity
    // sits under the same crate but brings its own RigidBody, and so becomes a separate body.
    const Entity crateChild = f.place("CrateChild", m, {0, 1, 0});
    f.transform(crateChild).parent = crate;
    const Entity crateStatic = f.body("CrateStatic", m, {0, 2, 0}, rigid(Type::Static, ShapeKind::Box));
    f.transform(crateStatic).parent = crate;

    // Spin turns level geometry kinematic, and the child below it has to follow, because its world
    // pose changes with the parent.
    const Entity spinner = f.place("Spinner", m, {10, 0, 0});
    f.scene.world.pool<Spin>().add(spinner, Spin{{0, 1, 0}, 1.0f});
    const Entity spinnerChild = f.place("SpinnerChild", m, {0, 1, 0});
    f.transform(spinnerChild).parent = spinner;
    // Bob makes a Static body kinematic but leaves a Dynamic one dynamic, as the simulation
    // already moves that one.
    const Entity bobStatic = f.body("BobStatic", m, {15, 0, 0}, rigid(Type::Static, ShapeKind::Box));
    f.scene.world.pool<Bob>().add(bobStatic, Bob{0.2f, 1.0f, 0.0f});
    const Entity bobDynamic = f.body("BobDynamic", m, {20, 0, 0}, rigid(Type::Dynamic, ShapeKind::Sphere));
    f.scene.world.pool<Bob>().add(bobDynamic, Bob{0.2f, 1.0f, 0.0f});

    f.physics.start(f.scene);

    // The motion column is not compared in rows whose shape is None.
    struct Case { Entity e; const char* name; BodyInfo::Shape shape; Type motion; };
    const Case cases[] = {
        {ground, "ground", BodyInfo::Shape::Mesh, Type::Static},
        {hidden, "hidden", BodyInfo::Shape::None, Type::Static},
        {noCollision, "no collision", BodyInfo::Shape::None, Type::Static},
        {water, "water", BodyInfo::Shape::None, Type::Static},
        {noMesh, "no mesh", BodyInfo::Shape::None, Type::Static},
        {noTransform, "no transform", BodyInfo::Shape::None, Type::Static},
        {crate, "crate", BodyInfo::Shape::Box, Type::Dynamic},
        {crateChild, "part of a moving body", BodyInfo::Shape::None, Type::Static},
        {crateStatic, "own static body under it", BodyInfo::Shape::Box, Type::Static},
        {spinner, "spinner", BodyInfo::Shape::Mesh, Type::Kinematic},
        {spinnerChild, "under a spinner", BodyInfo::Shape::Mesh, Type::Kinematic},
        {bobStatic, "static that bobs", BodyInfo::Shape::Box, Type::Kinematic},
        {bobDynamic, "dynamic that bobs", BodyInfo::Shape::Sphere, Type::Dynamic},
    };
    // Counts the rows that have a shape, seven here, to compare with the world's total. That also
    // catches a body made for an entity that should have none.
    size_t bodies = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BodyInfo info = f.physics.bodyInfo(c.e);
        EXPECT_EQ(info.shape, c.shape);
        if (c.shape == BodyInfo::Shape::None) continue;
        ++bodies;
        EXPECT_EQ(info.motion, c.motion);
        // Mass is above zero for dynamic bodies and for no others.
        EXPECT_EQ(info.mass > 0.0f, c.motion == Type::Dynamic);
    }
    EXPECT_EQ(f.physics.bodyCount(), bodies);
}

TEST(Physics, StartLogsBodyCountAndRestartsCleanly) {
    PhysicsFixture f;
    f.floor();
    f.body("Crate", f.box({1, 1, 1}), {0, 3, 0}, rigid(Type::Dynamic, ShapeKind::Box));
    f.physics.start(f.scene);
    // Calling back() on an empty history is undefined, so the test stops here if nothing was
    // logged.
    ASSERT_FALSE(logHistory().empty());
    EXPECT_EQ(logHistory().back().text, "Physics: 2 bodies");
    EXPECT_EQ(logHistory().back().level, static_cast<int>(LogLevel::Info));

    f.physics.start(f.scene);  // no clear in between: rebuilt once, nothing doubled
    EXPECT_EQ(f.physics.bodyCount(), 2u);
    EXPECT_EQ(logHistory().back().text, "Physics: 2 bodies");

    f.physics.clear();
    EXPECT_FALSE(f.physics.running());
    EXPECT_EQ(f.physics.bodyCount(), 0u);
}

TEST(Physics, GravityPersistsAndWeightlessBodiesFloat) {
    PhysicsFixture f;
    RigidBody floating = rigid(Type::Dynamic, ShapeKind::Sphere, {1, 1, 1});
    floating.gravity = false;
    const Entity ball = f.body("Ball", nullptr, {0, 100, 0}, floating);
    const Entity faller = freeFaller(f);
    // Set before start and still in force after it, and after the clear below: gravity belongs to
    // the physics object, not to the built world.
    f.physics.setGravity({0, -2, 0});
    f.physics.start(f.scene);
    f.physics.step(f.scene, 1.0f);
    // A one-second frame is cut to four sub-steps, so the speed is 2 * 4 / 60 = 0.133.
    EXPECT_NEAR(f.physics.velocity(faller).y, -2.0f * 4 / 60.0f, 1e-3f);
    // Compared exactly, because a body without gravity has no force on it at all and must not
    // drift even by rounding.
    EXPECT_EQ(f.physics.velocity(ball).y, 0.0f);
    EXPECT_EQ(f.transform(ball).position.y, 100.0f);
    f.physics.clear();
    EXPECT_EQ(f.physics.gravity.y, -2.0f);
}

TEST(Physics, WriteBackUnderAParentGivesALocalPose) {
    PhysicsFixture f;
    // Turn, scale and shift together, so that a write-back which forgets to undo any one of them
    // misses the expected pose. The child's local (1, 0, 0) is doubled and turned to world (10, 0,
    // -2).
    const Entity parent = f.place("Parent", nullptr, {10, 0, 0}, Quat::fromAxisAngle({0, 1, 0}, kPi / 2), {2, 2, 2});
    RigidBody rb = rigid(Type::Dynamic, ShapeKind::Box, {1, 1, 1});
    rb.gravity = false;
    rb.linearDamping = 0.0f;
    const Entity child = f.body("Child", nullptr, {1, 0, 0}, rb);
    f.transform(child).parent = parent;
    // Times the parent's 2 this gives a world scale of 1, so the box stays 1 m wide.
    f.transform(child).scale = {0.5f, 0.5f, 0.5f};

    f.physics.start(f.scene);
    const Vec3 before = f.scene.worldMatrix(child).translationPart();
    // The velocity is in world space: 3 m/s for 0.5 s moves the child 1.5 m along world z. The
    // parent's scale of 2 makes that 0.75 in local units.
    f.physics.setVelocity(child, {0, 0, 3});
    f.run(0.5f);

    const Transform& t = f.transform(child);
    expectNear(t.scale, {0.5f, 0.5f, 0.5f}, 0.0f);  // the Transform keeps its own scale
    const Vec3 after = f.scene.worldMatrix(child).translationPart();
    expectNear(after, before + Vec3{0, 0, 1.5f}, 1e-3f);
    // World +z is the parent's local -x (a quarter turn about +y), at half the distance.
    EXPECT_NEAR(t.position.x, 1.0f - 0.75f, 1e-3f);
    // The vector part of a unit quaternion is zero when there is no rotation. The body's world
    // rotation includes the parent's quarter turn, which must be taken out again before it is
    // written.
    EXPECT_NEAR(length(Vec3{t.rotation.x, t.rotation.y, t.rotation.z}), 0.0f, 1e-4f);
}

TEST(Physics, OffCentreCollidersKeepTheirEntityOrigin) {
    // Fitted box on bounds (0,0,0)-(2,1,4) and a hull of points off the origin: both have
    // their centre of mass away from the entity origin, which must stay where it was.
    PhysicsFixture f;
    // Lists the eight corners of the bounds with just one triangle, as both colliders need the
    // bounds or the points and not a closed surface.
    Mesh* offset = f.mesh({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 4}, {2, 1, 4}, {2, 1, 0}, {0, 1, 4}, {2, 0, 4}},
                          {0, 1, 2});
    RigidBody box = rigid(Type::Dynamic, ShapeKind::Box);
    box.gravity = false;
    RigidBody hull = rigid(Type::Dynamic, ShapeKind::Hull);
    hull.gravity = false;
    hull.linearDamping = box.linearDamping = 0.0f;
    const Entity a = f.body("Box", offset, {0, 50, 0}, box);
    const Entity b = f.body("Hull", offset, {20, 50, 0}, hull);
    f.physics.start(f.scene);
    EXPECT_EQ(f.physics.bodyInfo(b).shape, BodyInfo::Shape::Hull);
    expectNear(f.physics.bodyInfo(b).offset, {1, 0.5f, 2}, 1e-3f);
    // Nothing pushes either body, so both must stay put. Writing the centre of mass as the entity
    // position would shift them by (1, 0.5, 2) at once.
    f.run(0.5f);
    expectNear(f.transform(a).position, {0, 50, 0}, 1e-4f);
    expectNear(f.transform(b).position, {20, 50, 0}, 1e-4f);
    // Repeats the check in motion: 1 m/s for one second, undamped, moves the origin by 1 m.
    f.physics.setVelocity(a, {1, 0, 0});
    f.run(1.0f);
    expectNear(f.transform(a).position, {1, 50, 0}, 1e-3f);
}

TEST(Physics, RayCasts) {
    PhysicsFixture f;
    const Entity floor = f.floor();
    const Entity crate = f.body("Crate", f.box({2, 2, 2}), {5, 1, 0}, rigid(Type::Static, ShapeKind::Box));
    // A single up-facing triangle, hit from below.
    const Entity sheet = f.place("Sheet", f.mesh({{-1, 0, -1}, {0, 0, 1}, {1, 0, -1}}, {0, 1, 2}), {-5, 3, 0});
    f.physics.start(f.scene);

    struct Case { const char* name; Vec3 origin, dir; float max; Entity entity; float distance; Vec3 normal; };
    // Distance is in metres whatever the length of dir: the first row uses length 2 and still gets
    // 10. The crate spans x 4 to 6 and y 0 to 2, hence 4 and 8. A ray that starts inside a solid
    // reports distance 0 with an up normal. A triangle is hit from both sides and its normal
    // points up each time, so the normal is not turned towards the ray. A miss leaves distance and
    // normal at zero.
    const Case cases[] = {
        {"down onto the floor", {0, 10, 0}, {0, -2, 0}, 100, floor, 10, {0, 1, 0}},
        {"nearest of two", {5, 10, 0}, {0, -1, 0}, 100, crate, 8, {0, 1, 0}},
        {"side of the crate", {0, 1, 0}, {1, 0, 0}, 100, crate, 4, {-1, 0, 0}},
        {"from inside the crate", {5, 1.5f, 0.2f}, {1, 0, 0}, 100, crate, 0, {0, 1, 0}},
        {"back of a triangle", {-5, 1, 0}, {0, 1, 0}, 100, sheet, 2, {0, 1, 0}},
        {"front of a triangle", {-5, 5, 0}, {0, -1, 0}, 100, sheet, 2, {0, 1, 0}},
        {"too short", {0, 10, 0}, {0, -1, 0}, 5, kNoEntity, 0, {0, 0, 0}},
        {"into the sky", {0, 10, 0}, {0, 1, 0}, 100, kNoEntity, 0, {0, 0, 0}},
        {"no direction", {0, 10, 0}, {0, 0, 0}, 100, kNoEntity, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RayHit hit = f.physics.raycast(c.origin, c.dir, c.max);
        EXPECT_EQ(hit.entity, c.entity);
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
        expectNear(hit.normal, c.normal, 1e-3f);
        // The hit point lies along the normalised direction. On a miss it is not compared.
        if (c.entity != kNoEntity) expectNear(hit.point, c.origin + normalize(c.dir) * c.distance, 1e-3f);
    }
}

// The speed is that of the first velocity relative to the second, measured along the normal.
// Anything under 1 is dropped, so 0.99 leaves nothing while exactly 1 is kept.
TEST(ImpactList, KeepsFastContactsUpToTheCap) {
    ImpactList list;
    list.record({0, -0.99f, 0}, {}, {0, 1, 0}, {1, 2, 3});
    EXPECT_TRUE(list.take().empty());
    // The sign along the normal does not matter: the relative speed is +1 here and negative in the
    // other calls, yet all are measured by size.
    list.record({0, 0, 0}, {0, 1.0f, 0}, {0, -1, 0}, {1, 2, 3});  // closing from the other body
    std::vector<Impact> got = list.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].speed, 1.0f);
    expectNear(got[0].point, {1, 2, 3}, 0.0f);
    EXPECT_TRUE(list.take().empty());  // taken means gone

    // Speeds grow from 2 to 71, so the six records that are dropped are the fastest. The cap goes
    // by arrival and not by strength.
    for (int i = 0; i < 70; ++i) list.record({0, -2.0f - i, 0}, {}, {0, 1, 0}, {float(i), 0, 0});
    got = list.take();
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got.front().point.x, 0.0f);
    EXPECT_EQ(got.back().point.x, 63.0f);  // the first 64 are kept
    list.record({0, -2, 0}, {}, {0, 1, 0}, {});
    EXPECT_EQ(list.take().size(), 1u);  // room again after a take
}

TEST(Physics, DroppedBodyRecordsItsImpactSpeed) {
    PhysicsFixture f;
    f.floor();
    const Entity ball = f.body("Ball", nullptr, {0, 3.0f, 0}, rigid(Type::Dynamic, ShapeKind::Sphere, {1, 1, 1}));
    f.physics.start(f.scene);
    // Bottom 2.5 m above the floor: about sqrt(2 g 2.5) = 7 m/s on arrival.
    std::vector<Impact> all;
    // Empties the list while the run goes on, since it has a cap and taking clears it. The first
    // entry collected is then the first landing.
    f.run(1.5f, [&] {
        for (const Impact& i : f.physics.takeImpacts()) all.push_back(i);
    });
    ASSERT_FALSE(all.empty());
    // The tolerance leaves room for the fixed steps, as the speed changes by 0.16 per sub-step.
    EXPECT_NEAR(all[0].speed, 7.0f, 0.3f);
    EXPECT_NEAR(all[0].point.y, 0.0f, 0.1f);
    EXPECT_NEAR(all[0].point.x, 0.0f, 0.1f);
    // Later, weaker contacts may be recorded too, but none below the 1 m/s threshold.
    for (const Impact& i : all) EXPECT_GE(i.speed, 1.0f);
    (void)ball;
}

TEST(Physics, StaticAndKinematicBodiesNeverMeet) {
    // A spinning prop sunk into the static ground: no contact, so no impact.
    PhysicsFixture f;
    f.floor();
    // A 2 m box centred at floor height, so its lower half stays inside the floor for the whole
    // run.
    const Entity prop = f.place("Windmill", f.box({2, 2, 2}), {0, 0, 0});
    // The Spin is what makes start treat the prop as kinematic instead of static.
    f.scene.world.pool<Spin>().add(prop, Spin{{0, 1, 0}, 3.0f});
    f.physics.start(f.scene);
    // The test turns the prop by hand in the callback, so it really moves while it overlaps the
    // floor. Normalising keeps rounding from stretching the quaternion over many products.
    f.run(1.0f, [&] { f.transform(prop).rotation = normalize(f.transform(prop).rotation * Quat::fromAxisAngle({0, 1, 0}, 0.1f)); });
    EXPECT_TRUE(f.physics.takeImpacts().empty());
}

TEST(Physics, CrateStackSettlesOnAStaticBox) {
    PhysicsFixture f;
    // The top is at y = 1, so the lowest crate rests with its centre at 1 + 0.4 = 1.4 and each
    // further one 0.8 higher, up to 3.8.
    f.place("Table", f.box({3, 1, 3}), {0, 0.5f, 0});
    Mesh* crate = f.box({0.8f, 0.8f, 0.8f});
    std::vector<Entity> stack;
    // The 0.01 * i leaves a 1 cm gap below each crate but the first, so the crates start apart and
    // have to land on each other.
    for (int i = 0; i < 4; ++i)
        stack.push_back(f.body("Crate", crate, {0, 1.4f + 0.8f * i + 0.01f * i, 0}, rigid(Type::Dynamic, ShapeKind::Box)));
    f.physics.start(f.scene);
    f.run(6.0f);
    for (size_t i = 0; i < stack.size(); ++i) {
        SCOPED_TRACE(i);
        const Transform& t = f.transform(stack[i]);
        // The heights expected here have the gaps closed. A crate that slid off, sank in or
        // jittered fails one of the four checks.
        EXPECT_NEAR(t.position.y, 1.4f + 0.8f * i, 0.05f);
        EXPECT_NEAR(t.position.x, 0.0f, 0.05f);
        EXPECT_NEAR(t.position.z, 0.0f, 0.05f);
        EXPECT_LT(length(f.physics.velocity(stack[i])), 0.05f);
    }
}

TEST(Physics, FrictionAndRestitutionCombine) {
    // Friction combines as sqrt(f1 f2): a crate of friction 0.04 sliding on ground of 0.7
    // feels 0.167 and stops after v^2 / (2 0.167 g) = 2.74 m from 3 m/s (a product of the
    // two, 0.028, would let it slide 16 m).
    {
        PhysicsFixture f;
        f.floor();
        RigidBody rb = rigid(Type::Dynamic, ShapeKind::Box, {1, 0.5f, 1});
        rb.friction = 0.04f;
        rb.linearDamping = 0.0f;
        const Entity crate = f.body("Crate", nullptr, {0, 0.25f, 0}, rb);
        f.physics.start(f.scene);
        // Lets the crate come to rest on the floor before it is pushed, so that friction acts from
        // the start of the slide.
        f.run(0.2f);
        f.physics.setVelocity(crate, {3, 0, 0});
        // Stopping from 3 m/s at 0.167 g takes about 1.8 s, so the crate is at rest well before
        // this ends.
        f.run(3.0f);
        EXPECT_NEAR(f.transform(crate).position.x, 2.74f, 0.3f);
    }
    // Restitution is the larger of the two, and only above 1 m/s: a bouncy ball dropped
    // 3 cm (0.77 m/s) stays down, dropped 1 m comes back up.
    struct Case { float drop; bool bounces; };
    // The ball's radius is 0.25, so drop is the clear height below it. From 1 m it lands at 4.4
    // m/s and leaves at up to 0.9 of that, far above the 0.5 limit. From 3 cm it lands at 0.77,
    // under the bounce threshold.
    for (const Case c : {Case{0.03f, false}, Case{1.0f, true}}) {
        SCOPED_TRACE(c.drop);
        PhysicsFixture f;
        f.floor();
        RigidBody rb = rigid(Type::Dynamic, ShapeKind::Sphere, {0.5f, 0.5f, 0.5f});
        rb.bounce = 0.9f;
        const Entity ball = f.body("Ball", nullptr, {0, 0.25f + c.drop, 0}, rb);
        f.physics.start(f.scene);
        float rise = -1.0f;
        // Keeps the highest upward speed of the run, because a reading at the end could catch the
        // ball resting or falling again.
        f.run(1.0f, [&] { rise = std::fmax(rise, f.physics.velocity(ball).y); });
        EXPECT_EQ(rise > 0.5f, c.bounces) << rise;
    }
}

TEST(Physics, SleepingBodiesAreNotWrittenBack) {
    PhysicsFixture f;
    f.floor();
    const Entity crate = f.body("Crate", f.box({1, 1, 1}), {0, 0.5f, 0}, rigid(Type::Dynamic, ShapeKind::Box));
    f.physics.start(f.scene);
    // Long enough for the resting crate to fall asleep, which the next part depends on.
    f.run(3.0f);
    EXPECT_NEAR(f.transform(crate).position.y, 0.5f, 0.01f);
    // Asleep, it leaves its Transform to the editor; an awake body would snap it back.
    f.transform(crate).position.y = 7.0f;
    f.run(0.5f);
    // Compared exactly: the value must not have been written at all, not merely be close.
    EXPECT_EQ(f.transform(crate).position.y, 7.0f);
    // Woken by a velocity, it writes its own pose again.
    f.physics.setVelocity(crate, {0, 2, 0});
    f.physics.step(f.scene, 1.0f / 60.0f);
    // The body itself never left the floor, so one step puts the Transform back near 0.5 + 2 / 60
    // = 0.53, away from the 7 typed in above.
    EXPECT_LT(f.transform(crate).position.y, 1.0f);
}

TEST(Physics, BeachBallBouncesOnTerrain) {
    PhysicsFixture f;
    f.place("Terrain", f.terrain(40, 16, [](float x, float z) { return 0.05f * std::sin(x * 0.3f) * std::cos(z * 0.3f); }), {});
    RigidBody ball = rigid(Type::Dynamic, ShapeKind::Sphere, {0.6f, 0.6f, 0.6f});
    ball.bounce = 0.7f;
    ball.mass = 0.5f;
    // The radius is 0.3, so the ball's bottom starts 3 m above zero, over ground that varies by at
    // most 5 cm.
    const Entity e = f.body("Beach Ball", nullptr, {0.3f, 3.3f, 0.2f}, ball);
    f.physics.start(f.scene);
    bool landed = false;
    float apex = 0.0f;
    f.run(2.5f, [&] {
        const float v = f.physics.velocity(e).y;
        // An upward speed above 1 can only come after a bounce. Taking the apex only from then on
        // keeps the 3.3 m starting height out of it.
        if (v > 1.0f) landed = true;
        if (landed) apex = std::fmax(apex, f.transform(e).position.y);
    });
    EXPECT_TRUE(landed);
    // Without damping the ball rises by 0.7 * 0.7 * 3 = 1.47 m; the limit of 1 m leaves room for
    // losses. The 0.3 is the radius, as positions refer to the centre.
    EXPECT_GT(apex, 0.3f + 1.0f);  // a 3 m drop at restitution 0.7 comes back well above 1 m
}

TEST(Physics, OverflowingLevelValuesMakeNoBody) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; Vec3 position, scale, size; float mass; bool body; };
    // A float ends near 3.4e38. A side of 1e30 fits, but the volume of 1e90 does not, and a scale
    // of 1e30 times a size of 1e10 overflows before any volume is worked out. Such values must
    // give no body, while a mass that is not a number falls back to density: 600 * 1 = 600.
    const Case cases[] = {
        {"sane", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, 0, true},
        {"volume overflows", {0, 0, 0}, {1, 1, 1}, {1e30f, 1e30f, 1e30f}, 0, false},
        {"scale overflows the size", {0, 0, 0}, {1e30f, 1, 1}, {1e10f, 1, 1}, 0, false},
        {"position not a number", {nan, 0, 0}, {1, 1, 1}, {1, 1, 1}, 0, false},
        {"mass not a number", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, nan, true},  // density decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsFixture f;
        const Entity e = f.body("Crate", nullptr, c.position, rigid(Type::Dynamic, ShapeKind::Box, c.size, c.mass));
        f.transform(e).scale = c.scale;
        f.physics.start(f.scene);
        EXPECT_EQ(f.physics.bodyCount(), c.body ? 1u : 0u);
        // Must also run without trouble when the refused body has left the world empty.
        f.physics.step(f.scene, 0.1f);
        if (c.body) {
            EXPECT_NEAR(f.physics.bodyInfo(e).mass, 600.0f, 0.1f);
        }
    }
}

TEST(Physics, BodyCountIsCapped) {
    // A hostile level cannot make the physics grow without bound.
    PhysicsFixture f;
    auto& transforms = f.scene.world.pool<Transform>();
    auto& bodies = f.scene.world.pool<RigidBody>();
    const RigidBody rb = rigid(Type::Static, ShapeKind::Sphere, {1, 1, 1});
    // Eight more than the limit. The grid is 256 wide with 2 m spacing, and i / 256 is integer
    // division giving the row, so spheres of diameter 1 do not touch each other.
    for (int i = 0; i < 65536 + 8; ++i) {
        const Entity e = f.scene.world.createSlot();
        transforms.add(e, Transform{{float(i % 256) * 2, 0, float(i / 256) * 2}});
        bodies.add(e, rb);
    }
    f.physics.start(f.scene);
    // The extra eight are left out while the others still get their bodies; the start does not
    // fail as a whole.
    EXPECT_EQ(f.physics.bodyCount(), 65536u);
}

}  // namespace
}  // namespace velko
