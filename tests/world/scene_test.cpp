#include "engine/world/scene.h"

#include "engine/gpu/mesh.h"
#include "engine/gpu/shapes.h"
#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <cmath>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velko {
namespace {

Transform at(Vec3 position, Entity parent = kNoEntity) {
    Transform t;
    t.position = position;
    t.parent = parent;
    return t;
}

// --- Create, find, children ---

TEST(Scene, CreateStoresNameAndTransformUnchanged) {
    Scene s;
    Transform t = at({1, 2, 3});
    t.scale = {2, 2, 2};
    const Entity a = s.create("Crate", t);
    const Entity b = s.create("");
    const Entity c = s.create("Crate");
    EXPECT_EQ(s.world.liveCount, 3u);
    EXPECT_EQ(s.world.get<Name>(a)->value, "Crate");
    EXPECT_EQ(s.world.get<Name>(b)->value, "");
    EXPECT_EQ(s.world.get<Transform>(a)->position, (Vec3{1, 2, 3}));
    EXPECT_EQ(s.world.get<Transform>(a)->scale, (Vec3{2, 2, 2}));
    EXPECT_EQ(s.world.get<Transform>(c)->parent, kNoEntity);
    EXPECT_EQ(s.time, 0.0);
    EXPECT_TRUE(s.bobRests.empty());
}

TEST(Scene, FindReturnsFirstInNamePoolOrder) {
    Scene s;
    EXPECT_EQ(s.find("Rock"), kNoEntity);  // no Name pool yet
    const Entity x = s.create("Pebble");
    const Entity older = s.create("Rock");
    const Entity newer = s.create("Rock");
    EXPECT_EQ(s.find("Rock"), older);
    // Destroying the first entity moves the last name (the newer Rock) into its place.
    s.destroy(x);
    EXPECT_EQ(s.find("Rock"), newer);
    EXPECT_EQ(s.find("rock"), kNoEntity);   // byte for byte
    EXPECT_EQ(s.find("Rock "), kNoEntity);
    EXPECT_EQ(s.find("Pebble"), kNoEntity);
}

TEST(Scene, ChildrenInTransformOrderAndRootsForNoEntity) {
    Scene s;
    const Entity root = s.create("root");
    const Entity a = s.create("a", at({}, root));
    const Entity other = s.create("other");
    const Entity b = s.create("b", at({}, root));
    const Entity grand = s.create("grand", at({}, a));
    EXPECT_EQ(s.children(root), (std::vector<Entity>{a, b}));
    EXPECT_EQ(s.children(a), (std::vector<Entity>{grand}));
    EXPECT_EQ(s.children(kNoEntity), (std::vector<Entity>{root, other}));
    EXPECT_TRUE(s.children(grand).empty());
}

// --- World matrices and ancestors ---

TEST(Scene, WorldMatrixComposesAlongParentChain) {
    Scene s;
    Transform rootT = at({10, 0, 0});
    rootT.rotation = Quat::fromAxisAngle({0, 1, 0}, kPi / 2);  // +Z turns toward +X
    const Entity root = s.create("root", rootT);
    Transform childT = at({0, 0, 1}, root);
    childT.scale = {2, 2, 2};
    const Entity child = s.create("child", childT);
    const Entity leaf = s.create("leaf", at({0, 0, 1}, child));

    const Vec3 p = transformPoint(s.worldMatrix(leaf), {0, 0, 0});
    EXPECT_NEAR(p.x, 13.0f, 1e-5f);  // 10 + rotated (0, 0, 1 + 2 * 1)
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    const Vec3 c = transformPoint(s.worldMatrix(child), {0, 0, 0});
    EXPECT_NEAR(c.x, 11.0f, 1e-5f);
}

TEST(Scene, WorldMatrixEndsAtMissingOrStaleParents) {
    Scene s;
    EXPECT_EQ(s.worldMatrix(kNoEntity), Mat4::identity());

    const Entity gone = s.create("gone", at({100, 0, 0}));
    s.destroy(gone);
    const Entity orphan = s.create("orphan", at({1, 2, 3}, gone));  // stale parent id
    ASSERT_NE(orphan, gone);
    EXPECT_EQ(s.worldMatrix(orphan), Mat4::compose({1, 2, 3}, Quat{}, {1, 1, 1}));

    // A dead id gives the identity, even when its slot is reused.
    EXPECT_EQ(s.worldMatrix(gone), Mat4::identity());
}

TEST(Scene, HierarchyWalksStopAfter64Levels) {
    Scene s;
    std::vector<Entity> chain;
    Entity parent = kNoEntity;
    for (int i = 0; i < 70; ++i) {
        // (append, not "n" + string: GCC 12 warns falsely (-Wrestrict) on the latter)
        parent = s.create(std::string("n").append(std::to_string(i)), at({1, 0, 0}, parent));
        chain.push_back(parent);
    }
    // The deepest entity keeps only its own and its 63 nearest ancestors' translations.
    EXPECT_FLOAT_EQ(s.worldMatrix(chain[69])[12], 64.0f);
    EXPECT_FLOAT_EQ(s.worldMatrix(chain[63])[12], 64.0f);
    EXPECT_FLOAT_EQ(s.worldMatrix(chain[10])[12], 11.0f);

    struct Case {
        size_t ancestor, entity;
        bool expected;
    };
    const Case cases[] = {
        {0, 0, false},    // never its own ancestor
        {0, 1, true},     {0, 64, true},  // 64 steps up: still found
        {0, 65, false},   // 65 steps: beyond the walk
        {5, 4, false},    // descendants are not ancestors
        {68, 69, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ancestor << " of " << c.entity);
        EXPECT_EQ(s.isAncestor(chain[c.ancestor], chain[c.entity]), c.expected);
    }
    // Roots name kNoEntity as their parent, but it is nobody's ancestor; nor is a dead id.
    EXPECT_FALSE(s.isAncestor(kNoEntity, chain[3]));
    const Entity doomed = s.create("doomed");
    const Entity orphan = s.create("orphan", at({}, doomed));
    s.world.releaseSlot(doomed);  // slot only: the orphan keeps the stale parent id
    EXPECT_FALSE(s.isAncestor(doomed, orphan));
}

TEST(Scene, ParentCycleDoesNotHangTheWalks) {
    // Level files are hand-editable; a cycle must cost a bounded walk, not a hang.
    Scene s;
    const Entity a = s.create("a", at({1, 0, 0}));
    const Entity b = s.create("b", at({1, 0, 0}, a));
    s.world.get<Transform>(a)->parent = b;
    EXPECT_FLOAT_EQ(s.worldMatrix(a)[12], 64.0f);
    EXPECT_TRUE(s.isAncestor(b, a));
    const Entity outsider = s.create("outsider");
    EXPECT_FALSE(s.isAncestor(outsider, a));
}

// --- Destroy ---

TEST(Scene, DestroyRemovesDescendantsDeepestFirst) {
    Scene s;
    const Entity keep = s.create("keep");
    const Entity parent = s.create("parent");
    const Entity c1 = s.create("c1", at({}, parent));
    const Entity c2 = s.create("c2", at({}, parent));
    const Entity grand = s.create("grand", at({}, c1));
    s.world.pool<Light>().add(grand, Light{});

    s.destroy(parent);
    for (Entity e : {parent, c1, c2, grand}) EXPECT_FALSE(s.world.alive(e)) << e;
    EXPECT_TRUE(s.world.alive(keep));
    EXPECT_EQ(s.world.liveCount, 1u);
    EXPECT_EQ(s.world.pool<Light>().size(), 0u);
    EXPECT_EQ(s.world.pool<Name>().size(), 1u);
    EXPECT_EQ(s.world.freeIndices, (std::vector<uint32_t>{entityIndex(grand), entityIndex(c1),
                                                           entityIndex(c2), entityIndex(parent)}));
    for (Entity e : {parent, c1, c2, grand}) EXPECT_EQ(s.world.generations[entityIndex(e)], 1);
}

TEST(Scene, DestroyOfDeadIdsChangesNothing) {
    Scene s;
    const Entity r1 = s.create("r1");
    const Entity r2 = s.create("r2");
    const Entity stale = s.create("stale");
    s.destroy(stale);
    // An entity still naming the stale id as its parent (as a broken file could make).
    const Entity orphan = s.create("orphan", at({}, stale + 0));
    ASSERT_NE(orphan, stale);
    s.world.get<Transform>(orphan)->parent = stale;

    const auto generations = s.world.generations;
    const auto freeIndices = s.world.freeIndices;
    for (Entity dead : {kNoEntity, stale, makeEntity(999, 0)}) {
        SCOPED_TRACE(dead);
        s.destroy(dead);
        EXPECT_EQ(s.world.liveCount, 3u);
        EXPECT_EQ(s.world.generations, generations);
        EXPECT_EQ(s.world.freeIndices, freeIndices);
    }
    for (Entity e : {r1, r2, orphan}) EXPECT_TRUE(s.world.alive(e));
}

TEST(Scene, DestroyWalksAParentCycleOnce) {
    Scene s;
    const Entity a = s.create("a");
    const Entity b = s.create("b", at({}, a));
    const Entity c = s.create("c", at({}, b));
    const Entity bystander = s.create("bystander");
    s.world.get<Transform>(a)->parent = c;  // a -> c -> b -> a
    s.destroy(b);
    for (Entity e : {a, b, c}) EXPECT_FALSE(s.world.alive(e));
    EXPECT_TRUE(s.world.alive(bystander));
    EXPECT_EQ(s.world.liveCount, 1u);
    EXPECT_EQ(s.world.freeIndices.size(), 3u);
}

// The walk the design describes, written recursively, to hold the iterative one to the
// same visiting order (which decides the free list and every pool's dense order).
void destroyRecursive(Scene& s, Entity e) {
    for (Entity kid : s.children(e)) destroyRecursive(s, kid);
    s.world.releaseSlot(e);
}

void buildForest(Scene& s, uint32_t seed, std::vector<Entity>& out) {
    std::mt19937 rng(seed);
    for (int i = 0; i < 300; ++i) {
        Entity parent = kNoEntity;
        if (!out.empty() && rng() % 5 != 0) parent = out[rng() % out.size()];
        out.push_back(s.create(std::string("e").append(std::to_string(i)), at({}, parent)));
    }
}

TEST(Scene, DestroyOrderMatchesDepthFirstRecursion) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Scene iterative, reference;
        std::vector<Entity> a, b;
        buildForest(iterative, seed, a);
        buildForest(reference, seed, b);
        ASSERT_EQ(a, b);
        std::mt19937 pickRng(seed * 7);
        for (int round = 0; round < 5; ++round) {
            const Entity victim = a[pickRng() % a.size()];
            if (!iterative.world.alive(victim)) continue;
            iterative.destroy(victim);
            destroyRecursive(reference, victim);
        }
        EXPECT_EQ(iterative.world.freeIndices, reference.world.freeIndices);
        EXPECT_EQ(iterative.world.generations, reference.world.generations);
        EXPECT_EQ(iterative.world.pool<Name>().ids, reference.world.pool<Name>().ids);
        EXPECT_EQ(iterative.world.pool<Transform>().ids, reference.world.pool<Transform>().ids);
    }
}

TEST(Scene, DestroyOfDeepChainFitsASmallStack) {
    // 8000 nested entities destroyed on a thread with a 128 KiB stack: a recursive walk
    // would need several times that.
    struct Job {
        Scene scene;
        Entity root = kNoEntity;
    } job;
    Entity parent = kNoEntity;
    for (int i = 0; i < 8000; ++i) {
        parent = job.scene.create("", at({}, parent));
        if (i == 0) job.root = parent;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        Job* j = static_cast<Job*>(p);
        j->scene.destroy(j->root);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.scene.world.liveCount, 0u);
    EXPECT_EQ(job.scene.world.freeIndices.size(), 8000u);
    EXPECT_EQ(job.scene.world.freeIndices.back(), entityIndex(job.root));
}

}  // namespace
}  // namespace velko

// --- Picking (needs GL for Mesh::upload) ---

namespace velko {
namespace {

class ScenePick : public GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        mBox.upload(makeBox({1, 1, 1}, {1, 1, 1}), false);  // unit cube around the origin
    }

    Entity addBox(Scene& s, Vec3 position, Entity parent = kNoEntity, Vec3 scale = {1, 1, 1}) {
        Transform t = at(position, parent);
        t.scale = scale;
        const Entity e = s.create("box", t);
        MeshRenderer r;
        r.mesh = &mBox;
        s.world.pool<MeshRenderer>().add(e, r);
        return e;
    }

    Mesh mBox;
};

TEST_F(ScenePick, NearestHitWinsAndMissesReportNothing) {
    Scene s;
    EXPECT_EQ(s.pick({0, 0, 0}, {1, 0, 0}, false).entity, kNoEntity);  // no MeshRenderer pool
    const Entity far = addBox(s, {10, 0, 0});
    const Entity near = addBox(s, {5, 0, 0});
    addBox(s, {0, 5, 0});  // off the ray

    const PickHit hit = s.pick({0, 0, 0}, {1, 0, 0}, false);
    EXPECT_EQ(hit.entity, near);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
    EXPECT_NEAR(hit.point.x, 4.5f, 1e-4f);

    const PickHit back = s.pick({20, 0, 0}, {-1, 0, 0}, false);
    EXPECT_EQ(back.entity, far);
    EXPECT_NEAR(back.distance, 9.5f, 1e-4f);

    const PickHit miss = s.pick({0, 0, 0}, {0, 0, 1}, false);
    EXPECT_EQ(miss.entity, kNoEntity);
    EXPECT_EQ(miss.distance, 0.0f);
}

TEST_F(ScenePick, SkipsWaterInvisibleMeshlessAndOptionallyAnimated) {
    Scene s;
    const Entity water = addBox(s, {2, 0, 0});
    s.world.get<MeshRenderer>(water)->material.water = true;
    const Entity hidden = addBox(s, {4, 0, 0});
    s.world.get<MeshRenderer>(hidden)->visible = false;
    const Entity empty = addBox(s, {6, 0, 0});
    s.world.get<MeshRenderer>(empty)->mesh = nullptr;
    const Entity animated = addBox(s, {8, 0, 0});
    s.world.pool<Animator>().add(animated, Animator{});
    const Entity solid = addBox(s, {10, 0, 0});

    EXPECT_EQ(s.pick({0, 0, 0}, {1, 0, 0}, false).entity, animated);
    EXPECT_EQ(s.pick({0, 0, 0}, {1, 0, 0}, true).entity, solid);

    // Only skipped meshes on the ray: a miss.
    s.destroy(animated);
    s.destroy(solid);
    const PickHit miss = s.pick({0, 0, 0}, {1, 0, 0}, false);
    EXPECT_EQ(miss.entity, kNoEntity);
    EXPECT_EQ(miss.distance, 0.0f);
}

TEST_F(ScenePick, EqualDistancesKeepTheEarlierMeshRenderer) {
    Scene s;
    const Entity first = s.create("first", at({3, 0, 0}));
    const Entity second = s.create("second", at({3, 0, 0}));
    MeshRenderer r;
    r.mesh = &mBox;
    // Pool order, not id order, decides the tie.
    s.world.pool<MeshRenderer>().add(second, r);
    s.world.pool<MeshRenderer>().add(first, r);
    EXPECT_EQ(s.pick({0, 0, 0}, {1, 0, 0}, false).entity, second);

    // raycastMeshes only takes hits strictly nearer than the caller's starting one (the
    // near face is 2.5 m away).
    struct Case {
        float start;
        bool taken;
    };
    for (const Case c : {Case{3.0f, true}, Case{2.5f, false}, Case{2.0f, false}}) {
        SCOPED_TRACE(c.start);
        PickHit best;
        best.distance = c.start;
        s.raycastMeshes({0, 0, 0}, {1, 0, 0}, false, best);
        EXPECT_EQ(best.entity, c.taken ? second : kNoEntity);
        EXPECT_EQ(best.distance, c.taken ? 2.5f : c.start);
    }
}

TEST_F(ScenePick, DistanceIsWorldSpaceThroughScaleAndParents) {
    Scene s;
    // Inside a box scaled by 2: the far face is 1 m away although the local parameter is 0.5.
    const Entity big = addBox(s, {0, 0, 0}, kNoEntity, {2, 2, 2});
    PickHit hit = s.pick({0, 0, 0}, {1, 0, 0}, false);
    EXPECT_EQ(hit.entity, big);
    EXPECT_NEAR(hit.distance, 1.0f, 1e-4f);

    // A direction that is not unit length changes nothing.
    hit = s.pick({0, 0, 0}, {0, 0, 5}, false);
    EXPECT_NEAR(hit.distance, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 1.0f, 1e-4f);
    s.destroy(big);

    // A child box hangs off a moved, turned parent: it is hit where it is drawn.
    Transform pt = at({0, 0, 10});
    pt.rotation = Quat::fromAxisAngle({0, 1, 0}, kPi / 2);
    const Entity parent = s.create("parent", pt);
    const Entity child = addBox(s, {0, 0, 3}, parent);  // world (3, 0, 10)
    hit = s.pick({3, 10, 10}, {0, -1, 0}, false);
    EXPECT_EQ(hit.entity, child);
    EXPECT_NEAR(hit.distance, 9.5f, 1e-4f);
    EXPECT_NEAR(hit.point.x, 3.0f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 10.0f, 1e-4f);
}

TEST_F(ScenePick, ShearedBoxesAreHitAtTheirFarCorners) {
    // A parent stretched 4x along x with a child turned 45 degrees about z shears the unit
    // box into a rhombus reaching x = 2.83, farther than 0.87 times its longest basis column
    // (2.92) allows. Rays near that far corner must still hit it.
    Scene s;
    Transform pt;
    pt.scale = {4, 1, 1};
    const Entity parent = s.create("stretched", pt);
    const Entity child = addBox(s, {0, 0, 0}, parent);
    s.world.get<Transform>(child)->rotation = Quat::fromAxisAngle({0, 0, 1}, kPi / 4);

    struct Case {
        Vec3 origin, direction;
        float distance;
    };
    // Rhombus edge from (2.828, 0) to (0, 0.707): y = 0.707 * (1 - x / 2.828).
    const Case cases[] = {
        {{2.7f, 10, 0}, {0, -1, 0}, 10.0f - 0.70710678f * (1.0f - 2.7f / 2.8284271f)},
        {{2.7f, -10, 0.4f}, {0, 1, 0}, 10.0f - 0.70710678f * (1.0f - 2.7f / 2.8284271f)},
        {{10, 0, 0.45f}, {-1, 0, 0}, 10.0f - 2.8284271f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin.x << " " << c.origin.y << " " << c.origin.z);
        const PickHit hit = s.pick(c.origin, c.direction, false);
        EXPECT_EQ(hit.entity, child);
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    }
    EXPECT_EQ(s.pick({2.9f, 10, 0}, {0, -1, 0}, false).entity, kNoEntity);  // just beyond
}

TEST_F(ScenePick, FlattenedEntitiesAreHitWhereTheyAreDrawn) {
    // A scale of 0 leaves no inverse matrix. A box flattened on y is still drawn as a
    // square and must be hit there; a box collapsed to a point must not be hit at all
    // (testing the unscaled mesh instead would report hits where nothing is drawn).
    Scene s;
    addBox(s, {0, 0, 0}, kNoEntity, {0, 0, 0});
    const Entity flat = addBox(s, {0, 0, 5}, kNoEntity, {1, 0, 1});
    EXPECT_EQ(s.pick({0, 0, -10}, {0, 0, 1}, false).entity, kNoEntity);
    EXPECT_EQ(s.pick({0.3f, 0, -10}, {0, 0, 1}, false).entity, kNoEntity);

    PickHit hit = s.pick({0.2f, 10, 5.1f}, {0, -2, 0}, false);
    EXPECT_EQ(hit.entity, flat);
    EXPECT_NEAR(hit.distance, 10.0f, 1e-4f);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-5f);
    EXPECT_EQ(s.pick({0.2f, 10, 6.0f}, {0, -1, 0}, false).entity, kNoEntity);  // beside it
}

// Nearest hit of a ray against every pickable mesh, with the world-space triangles of
// the drawn matrices and the ray test done in double precision: what picking must agree
// with. Returns the entity and distance, and the nearest distance of any other entity.
struct ReferenceHit {
    Entity entity = kNoEntity;
    double distance = 1e300;
    double runnerUp = 1e300;
};

ReferenceHit referencePick(const Scene& s, Vec3 origin, Vec3 direction) {
    using D3 = std::array<double, 3>;
    auto sub = [](D3 a, D3 b) { return D3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto dotd = [](D3 a, D3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto crossd = [](D3 a, D3 b) {
        return D3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const D3 o{origin.x, origin.y, origin.z};
    D3 d{direction.x, direction.y, direction.z};
    const double dl = std::sqrt(dotd(d, d));
    d = {d[0] / dl, d[1] / dl, d[2] / dl};
    ReferenceHit best;
    const World::Pool<MeshRenderer>* pool = s.world.findPool<MeshRenderer>();
    for (size_t k = 0; k < pool->size(); ++k) {
        const Mesh& mesh = *pool->components[k].mesh;
        const Mat4 w = s.worldMatrix(pool->ids[k]);
        auto world = [&](Vec3 p) {
            D3 r;
            for (int i = 0; i < 3; ++i)
                r[size_t(i)] = double(w[i]) * p.x + double(w[4 + i]) * p.y + double(w[8 + i]) * p.z + double(w[12 + i]);
            return r;
        };
        double nearest = 1e300;
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const D3 a = world(mesh.positions[mesh.indices[i]]);
            const D3 e1 = sub(world(mesh.positions[mesh.indices[i + 1]]), a);
            const D3 e2 = sub(world(mesh.positions[mesh.indices[i + 2]]), a);
            const D3 p = crossd(d, e2);
            const double det = dotd(e1, p);
            if (std::fabs(det) < 1e-18) continue;
            const D3 tv = sub(o, a);
            const double u = dotd(tv, p) / det;
            const D3 q = crossd(tv, e1);
            const double v = dotd(d, q) / det;
            const double t = dotd(e2, q) / det;
            if (u >= 0 && v >= 0 && u + v <= 1 && t > 1e-5 && t < nearest) nearest = t;
        }
        if (nearest < best.distance) {
            best.runnerUp = best.distance;
            best.distance = nearest;
            best.entity = pool->ids[k];
        } else if (nearest < best.runnerUp) {
            best.runnerUp = nearest;
        }
    }
    return best;
}

TEST_F(ScenePick, FlattenedAndTurnedHierarchiesAgreeWithWorldSpaceTriangles) {
    // Parents flattened on one axis (scale 0) or squashed, under turned, scaled children:
    // the world matrices have a singular or near-singular basis whose determinant is
    // rounding noise, and picking must still report what is drawn.
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto rotation = [&] { return Quat::fromAxisAngle({unit(rng), unit(rng), unit(rng) + 0.01f}, unit(rng) * 3.1f); };
    int rays = 0, hits = 0, flattened = 0;
    for (int scene = 0; scene < 30; ++scene) {
        Scene s;
        std::vector<Entity> boxes;
        for (int k = 0; k < 5; ++k) {
            Transform p = at({unit(rng) * 6, unit(rng) * 6, unit(rng) * 6});
            p.rotation = rotation();
            p.scale = {1.0f + unit(rng) * 0.5f, 1.0f + unit(rng) * 0.5f, 1.0f + unit(rng) * 0.5f};
            const int squash = int(rng() % 4);  // 0-2: one axis flattened or squashed
            if (squash < 3) {
                (squash == 0 ? p.scale.x : squash == 1 ? p.scale.y : p.scale.z) = (rng() % 2) ? 0.0f : 1e-4f;
                ++flattened;
            }
            const Entity parent = s.create("parent", p);
            const Entity child = addBox(s, {unit(rng), unit(rng), unit(rng)}, parent,
                                        {1.0f + unit(rng) * 0.8f, 1.0f + unit(rng) * 0.8f, 1.0f + unit(rng) * 0.8f});
            s.world.get<Transform>(child)->rotation = rotation();
            boxes.push_back(child);
        }
        for (int r = 0; r < 80; ++r) {
            const Mat4 w = s.worldMatrix(boxes[size_t(r) % boxes.size()]);
            const Vec3 target = Vec3{w[12], w[13], w[14]} + Vec3{unit(rng), unit(rng), unit(rng)} * 0.4f;
            const Vec3 origin = Vec3{unit(rng), unit(rng), unit(rng)} * 25.0f;
            const Vec3 dir = (target - origin) * (0.5f + (unit(rng) + 1.0f));
            const ReferenceHit ref = referencePick(s, origin, dir);
            const PickHit hit = s.pick(origin, dir, false);
            ++rays;
            SCOPED_TRACE(testing::Message() << "scene " << scene << " ray " << r);
            if (ref.entity == kNoEntity) {
                EXPECT_EQ(hit.entity, kNoEntity);
                continue;
            }
            ++hits;
            if (ref.runnerUp - ref.distance > 1e-3 * (1.0 + ref.distance)) {
                EXPECT_EQ(hit.entity, ref.entity);
            }
            EXPECT_NEAR(hit.distance, ref.distance, 1e-3 * (1.0 + ref.distance));
        }
    }
    EXPECT_EQ(rays, 2400);
    EXPECT_GT(hits, 1000);      // the rays do meet the boxes
    EXPECT_GT(flattened, 80);   // and most scenes are singular
}

}  // namespace
}  // namespace velko
