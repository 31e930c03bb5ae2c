/*
 * Checks which collider a RigidBody and its mesh turn into: the shape kind and dimensions, the
 * mass and inertia, and which inputs give no body. Each test fills a PhysicsFixture scene, calls
 * physics.start to build the bodies, then reads them back through bodyInfo, bodyCount, raycast or
 * the log; time is never stepped. Scene edits such as a new scale have to come before start. The
 * table tests make a fresh fixture per case, so bodies of one case cannot affect the next, while
 * the log history is shared and is compared before and after.
 */
#include "engine/world/physics.h"

#include "tests/physics/physics_fixture.h"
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

using test::expectNear;

// Matches the whole text, not a part of it. The history also holds lines from earlier tests, so
// callers compare a count taken before with one taken after.
size_t countLog(const std::string& text) {
    size_t n = 0;
    for (const LogEntry& e : logHistory()) n += e.text == text ? 1 : 0;
    return n;
}

TEST(PhysicsShapes, PrimitiveDimensionsReadBack) {
    struct Case {
        const char* name;
        ShapeKind shape;
        Vec3 size;
        Vec3 scale;
        BodyInfo::Shape kind;
        Vec3 halfExtents;
        float convexRadius, radius, halfHeight;
        Vec3 offset;
    };
    // A size of zero fits the shape to the mesh bounds and moves it to their centre; a given size
    // is centred on the entity origin, so its offset is 0. Scale counts by absolute value: 2 *
    // |-3| / 2 = 3. A sphere takes the largest axis: diameter 1 at scale 3 has radius 1.5. A
    // capsule's size is diameter and full height: 3 / 2 - 0.5 = 1 for the half cylinder, with 0.01
    // left when the height is below the diameter. The tiny box comes back at 0.06, not 0.025.
    const Case cases[] = {
        {"box fitted to the bounds", ShapeKind::Box, {0, 0, 0}, {1, 1, 1}, BodyInfo::Shape::Box, {1, 0.5f, 2}, 0.05f, 0, 0, {1, 0.5f, 2}},
        {"box of the same size", ShapeKind::Box, {2, 1, 4}, {1, 1, 1}, BodyInfo::Shape::Box, {1, 0.5f, 2}, 0.05f, 0, 0, {0, 0, 0}},
        {"tiny box", ShapeKind::Box, {0.05f, 0.05f, 0.05f}, {1, 1, 1}, BodyInfo::Shape::Box, {0.06f, 0.06f, 0.06f}, 0.03f, 0, 0, {0, 0, 0}},
        {"scaled box", ShapeKind::Box, {2, 2, 2}, {1, -3, 0.5f}, BodyInfo::Shape::Box, {1, 3, 0.5f}, 0.05f, 0, 0, {0, 0, 0}},
        {"sphere on a scaled entity", ShapeKind::Sphere, {1, 0, 0}, {1, 2, 3}, BodyInfo::Shape::Sphere, {}, 0, 1.5f, 0, {0, 0, 0}},
        {"fitted sphere", ShapeKind::Sphere, {0, 0, 0}, {1, 1, 1}, BodyInfo::Shape::Sphere, {}, 0, 2.0f, 0, {1, 0.5f, 2}},
        {"capsule", ShapeKind::Capsule, {1, 3, 0}, {1, 1, 1}, BodyInfo::Shape::Capsule, {}, 0, 0.5f, 1.0f, {0, 0, 0}},
        {"short capsule", ShapeKind::Capsule, {1, 0.5f, 0}, {1, 1, 1}, BodyInfo::Shape::Capsule, {}, 0, 0.5f, 0.01f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsFixture f;
        Mesh* m = f.box({2, 1, 4});
        // Moves the mesh off its origin, so that a fitted shape must report an offset and a shape
        // of given size must not.
        for (Vec3& p : m->positions) p = p + Vec3{1, 0.5f, 2};  // bounds (0,0,0)-(2,1,4)
        // The stored bounds do not follow the edited positions, so they are set by hand to match.
        m->boundsMin = {0, 0, 0};
        m->boundsMax = {2, 1, 4};
        const Entity e = f.body("Body", m, {0, 0, 0}, rigid(Type::Static, c.shape, c.size));
        // Must happen before start, which reads the scale when it builds the shape.
        f.transform(e).scale = c.scale;
        f.physics.start(f.scene);
        const BodyInfo info = f.physics.bodyInfo(e);
        ASSERT_EQ(info.shape, c.kind);
        expectNear(info.halfExtents, c.halfExtents, 1e-5f);
        EXPECT_NEAR(info.convexRadius, c.convexRadius, 1e-5f);
        EXPECT_NEAR(info.radius, c.radius, 1e-5f);
        EXPECT_NEAR(info.halfHeight, c.halfHeight, 1e-5f);
        expectNear(info.offset, c.offset, 1e-5f);
    }
}

// A mass of 0 means volume times density 600; any other mass here is taken as given. The 2 x 1 x 4
// box has volume 8, so 4800. The sphere's size is its diameter, so radius 1 gives about 2513. The
// capsule of radius 0.5 adds a cylinder of length 2 (1.571) and two half balls (0.524), about 1257
// in all.
TEST(PhysicsShapes, MassFromDensityOrOverride) {
    struct Case { const char* name; ShapeKind shape; Vec3 size; float mass; float expected; };
    const Case cases[] = {
        {"box", ShapeKind::Box, {2, 1, 4}, 0, 600.0f * 8},
        {"sphere", ShapeKind::Sphere, {2, 0, 0}, 0, 600.0f * 4.0f / 3.0f * kPi},
        {"capsule", ShapeKind::Capsule, {1, 3, 0}, 0, 600.0f * (kPi * 0.25f * 2 + 4.0f / 3.0f * kPi * 0.125f)},
        {"hull of a unit cube", ShapeKind::Hull, {}, 0, 600.0f},
        {"given mass", ShapeKind::Box, {2, 1, 4}, 12.5f, 12.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsFixture f;
        const Entity e = f.body("Body", f.box({1, 1, 1}), {0, 0, 0}, rigid(Type::Dynamic, c.shape, c.size, c.mass));
        f.physics.start(f.scene);
        // The tolerance is relative, 0.1 percent, because the expected masses run from 12.5 to
        // 4800.
        EXPECT_NEAR(f.physics.bodyInfo(e).mass, c.expected, c.expected * 1e-3f);
    }
}

TEST(PhysicsShapes, HullInertiaMatchesTheSolid) {
    // A hull of a 2 x 1 x 4 box has the box's mass and inertia about its own centre.
    PhysicsFixture f;
    Mesh* m = f.box({2, 1, 4});
    const Entity box = f.body("Box", m, {0, 0, 0}, rigid(Type::Dynamic, ShapeKind::Box));
    const Entity hull = f.body("Hull", m, {10, 0, 0}, rigid(Type::Dynamic, ShapeKind::Hull));
    const Entity light = f.body("Light", m, {20, 0, 0}, rigid(Type::Dynamic, ShapeKind::Hull, {}, 80.0f));
    f.physics.start(f.scene);
    const float mass = 600.0f * 8;
    // Solid box: each axis gets m / 12 times the sum of the squares of the other two sides. With m
    // = 4800 that is 400 * (17, 20, 5) = (6800, 8000, 2000). The three unequal values also reveal
    // swapped axes.
    const Vec3 expected = Vec3{1 + 16, 4 + 16, 4 + 1} * (mass / 12.0f);
    const BodyInfo b = f.physics.bodyInfo(box), h = f.physics.bodyInfo(hull), l = f.physics.bodyInfo(light);
    EXPECT_NEAR(b.mass, mass, 1.0f);
    EXPECT_NEAR(h.mass, mass, 1.0f);
    for (const Vec3& inertia : {b.inertia, h.inertia}) {
        EXPECT_NEAR(inertia.x, expected.x, expected.x * 1e-3f);
        EXPECT_NEAR(inertia.y, expected.y, expected.y * 1e-3f);
        EXPECT_NEAR(inertia.z, expected.z, expected.z * 1e-3f);
    }
    // A given mass scales the inertia with it.
    EXPECT_NEAR(l.inertia.y, expected.y * 80.0f / mass, expected.y * 80.0f / mass * 1e-3f);
}

TEST(PhysicsShapes, DynamicMeshBecomesAHullOfTheMeshPoints) {
    PhysicsFixture f;
    // 10000 positions on a sphere: every fifth one goes into the hull.
    std::vector<Vec3> pts;
    // Spreads the points over the whole unit sphere: y falls evenly from 0.9999 to -0.9999 while
    // the angle keeps turning. The added 0.5 keeps y off the poles, so r stays above zero and no
    // two points coincide there.
    for (int i = 0; i < 10000; ++i) {
        const float t = float(i) * 2.399963f, y = 1.0f - 2.0f * (float(i) + 0.5f) / 10000.0f;
        const float r = std::sqrt(1.0f - y * y);
        pts.push_back({r * std::cos(t), y, r * std::sin(t)});
    }
    // The index list names just one triangle, so a count of 2000 shows that the hull is built from
    // the positions and not from the triangles' corners.
    const Entity big = f.body("Big", f.mesh(pts, {0, 1, 2}), {0, 0, 0}, rigid(Type::Dynamic, ShapeKind::Mesh));
    const Entity cube = f.body("Cube", f.box({1, 1, 1}), {5, 0, 0}, rigid(Type::Dynamic, ShapeKind::Mesh));
    f.physics.start(f.scene);
    EXPECT_EQ(f.physics.bodyInfo(big).shape, BodyInfo::Shape::Hull);
    EXPECT_EQ(f.physics.bodyInfo(big).pointCount, 2000);
    const BodyInfo c = f.physics.bodyInfo(cube);
    EXPECT_EQ(c.shape, BodyInfo::Shape::Hull);
    EXPECT_NEAR(c.convexRadius, 0.05f, 1e-4f);
    // The margin lies outside Bullet's hull, so the hull was shrunk: a ray still meets the
    // cube's own face, not one 5 cm out.
    const RayHit hit = f.physics.raycast({5, 3, 0.1f}, {0, -1, 0}, 10);
    EXPECT_EQ(hit.entity, cube);
    EXPECT_NEAR(hit.distance, 2.5f, 0.01f);
}

TEST(PhysicsShapes, HullRefusesTooFewOrFlatPoints) {
    struct Case { const char* name; std::vector<Vec3> points; };
    // None of these encloses a volume. The coplanar case has a fifth point 0.5 mm off the plane
    // and the line case a point 0.1 mm off the line, so nearly flat input must be refused too, not
    // just exactly flat input.
    const Case cases[] = {
        {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"coplanar", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0.5f, 0.0005f, 0.5f}}},
        {"on a line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0.0001f, 0}}},
        {"one point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {"no positions", {}},
        {"not a number", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, std::numeric_limits<float>::quiet_NaN()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsFixture f;
        // The indices are the same in each case, so with no positions they point past the end of
        // the list.
        const Entity e = f.body("Hull", f.mesh(c.points, {0, 1, 2}), {0, 0, 0}, rigid(Type::Dynamic, ShapeKind::Hull));
        f.physics.start(f.scene);
        EXPECT_EQ(f.physics.bodyInfo(e).shape, BodyInfo::Shape::None);
        // A refused hull leaves no body at all, not a body without a shape.
        EXPECT_EQ(f.physics.bodyCount(), 0u);
    }
}

TEST(PhysicsShapes, MeshShapesAreSharedAcrossScales) {
    PhysicsFixture f;
    Mesh* rock = f.box({1, 1, 1});
    const Entity a = f.place("Rock 1", rock, {0, 0, 0});
    const Entity b = f.place("Rock 2", rock, {5, 0, 0}, {}, {2, 2, 2});
    f.physics.start(f.scene);
    const BodyInfo ia = f.physics.bodyInfo(a), ib = f.physics.bodyInfo(b);
    ASSERT_EQ(ia.shape, BodyInfo::Shape::Mesh);
    ASSERT_EQ(ib.shape, BodyInfo::Shape::Mesh);
    // Both bodies use one built mesh shape and differ only in the scale wrapped around it. Baking
    // the scale into the triangles would need a shape per size.
    EXPECT_EQ(ia.sharedShape, ib.sharedShape);
    expectNear(ia.meshScale, {1, 1, 1}, 0.0f);
    expectNear(ib.meshScale, {2, 2, 2}, 0.0f);
    // The ray below checks that the wrapped scale counts in queries as well: the doubled cube's
    // top is at y = 1, so the distance from y = 5 is 4, against 4.5 for an unscaled one.
    EXPECT_EQ(ia.pointCount, 8);  // the box's 24 corners weld into 8
    EXPECT_EQ(ia.triangleCount, 12);
    // The scaled copy is hit at its scaled top.
    EXPECT_NEAR(f.physics.raycast({5, 5, 0.1f}, {0, -1, 0}, 10).distance, 4.0f, 1e-3f);
}

TEST(PhysicsShapes, WeldingOnAMillimetreGrid) {
    struct Case { float x; bool body; };
    // Corners snap to the nearest millimetre. At x = 0.0004 the second corner lands on the first
    // and the triangle collapses; 0.0005 reaches the next cell and survives. The negative case
    // catches rounding down, which would put -0.0004 in cell -1 and keep the sliver.
    const Case cases[] = {{0.0004f, false}, {-0.0004f, false}, {0.0005f, true}, {0.01f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        PhysicsFixture f;
        const size_t logged = logHistory().size();
        const Entity e = f.place("Sliver", f.mesh({{0, 0, 0}, {c.x, 0, 0}, {0, 0, 1}}, {0, 1, 2}), {});
        f.physics.start(f.scene);
        EXPECT_EQ(f.physics.bodyInfo(e).shape != BodyInfo::Shape::None, c.body);
        // A collapsed mesh is dropped quietly: the only new line is the body count.
        EXPECT_EQ(logHistory().size(), logged + 1);
    }
}

TEST(PhysicsShapes, MeshColliderFailureIsLoggedOncePerStart) {
    const std::string message = "Physics: mesh collider failed: Need triangles to create a mesh shape!";
    PhysicsFixture f;
    // Distinct corners, but all on one line: no triangle has any area.
    Mesh* line = f.mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 1, 2, 1, 2, 3});
    const Entity a = f.place("Line 1", line, {});
    f.place("Line 2", line, {0, 1, 0});
    // Taken before the first start, since earlier tests may have logged the same message.
    const size_t before = countLog(message);
    f.physics.start(f.scene);
    // Two entities use the broken mesh but it is reported once, so the failure is remembered per
    // mesh within a start.
    EXPECT_EQ(countLog(message), before + 1);
    // The warning is the last line but one, because start ends by logging the body count.
    EXPECT_EQ(logHistory()[logHistory().size() - 2].level, static_cast<int>(LogLevel::Warn));
    EXPECT_EQ(f.physics.bodyInfo(a).shape, BodyInfo::Shape::None);
    EXPECT_EQ(f.physics.bodyCount(), 0u);
    // The failure is forgotten between starts, so a second start tries the mesh again and warns
    // again.
    f.physics.start(f.scene);
    EXPECT_EQ(countLog(message), before + 2);
}

TEST(PhysicsShapes, BrokenMeshesGiveNoColliderAndNoCrash) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* name; std::vector<Vec3> pos; std::vector<uint32_t> idx; int triangles; };
    // The last number is how many triangles must survive; 0 means no collider. Bad triangles are
    // dropped one by one: {0, 1, 7} goes while {0, 1, 2} stays. The three duplicates are rotations
    // of one triangle and count once. At 3e9 m a millimetre grid needs cell 3e12, beyond a 32-bit
    // integer, and the corners must still stay distinct.
    const Case cases[] = {
        {"two indices", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1}, 0},
        {"indices past the vertices", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 7, 0, 1, 2}, 1},
        {"a trailing partial triangle", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2, 0, 1}, 1},
        {"duplicate triangles", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2, 1, 2, 0, 2, 0, 1}, 1},
        {"infinite corner", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {inf, 0, 0}}, {0, 1, 2, 0, 1, 3}, 1},
        {"far beyond the weld grid", {{0, 0, 0}, {3e9f, 0, 0}, {0, 0, 3e9f}}, {0, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsFixture f;
        const Entity e = f.place("Broken", f.mesh(c.pos, c.idx), {});
        f.physics.start(f.scene);
        const BodyInfo info = f.physics.bodyInfo(e);
        if (c.triangles == 0) {
            EXPECT_EQ(info.shape, BodyInfo::Shape::None);
        } else {
            // Stops this test on a missing mesh, since the triangle count means nothing without
            // one.
            ASSERT_EQ(info.shape, BodyInfo::Shape::Mesh);
            EXPECT_EQ(info.triangleCount, c.triangles);
        }
    }
}

}  // namespace
}  // namespace velko
