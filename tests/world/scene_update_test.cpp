#include "engine/world/scene.h"

#include "tests/world/world_sim_fixtures.h"

#include "engine/world/particles.h"
#include "engine/world/skin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velko {
namespace {

using simtest::expectNear;

TEST(SceneUpdate, SpinTurnsAboutTheLocalAxisAndStaysUnit) {
    Scene scene;
    Transform tilted;
    tilted.rotation = Quat::fromAxisAngle({1, 0, 0}, kPi / 2);
    const Entity e = scene.create("wheel");
    const Entity local = scene.create("tilted", tilted);
    scene.world.pool<Spin>().add(e, Spin{{0, 2, 0}, kPi / 2});
    scene.world.pool<Spin>().add(local, Spin{{0, 2, 0}, kPi / 2});
    scene.update(1.0f);
    const float h = std::sin(kPi / 4);
    expectNear(scene.world.get<Transform>(e)->rotation, Quat{0, h, 0, std::cos(kPi / 4)}, 1e-6f);
    // rotation * q: the turn is about the entity's own (already tilted) y axis.
    expectNear(scene.world.get<Transform>(local)->rotation, tilted.rotation * Quat{0, h, 0, h}, 1e-6f);
    for (int i = 0; i < 3; ++i) scene.update(1.0f);
    const Quat q = scene.world.get<Transform>(e)->rotation;
    expectNear(q, Quat{0, 0, 0, -1}, 1e-5f);
    EXPECT_NEAR(length(q), 1.0f, 1e-6f);
    EXPECT_DOUBLE_EQ(scene.time, 4.0);

    // A zero axis only renormalises; a rotation with no length becomes the identity.
    struct Case { Quat start; Quat expected; };
    const Case cases[] = {{{0, 0, 0, 2}, {0, 0, 0, 1}}, {{0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}}, {{0, 0, 0, 0}, {}}};
    for (const Case& c : cases) {
        Scene still;
        Transform t;
        t.rotation = c.start;
        const Entity s = still.create("still", t);
        still.world.pool<Spin>().add(s, Spin{{0, 0, 0}, 5.0f});
        still.update(0.5f);
        expectNear(still.world.get<Transform>(s)->rotation, c.expected, 1e-6f);
    }
}

TEST(SceneUpdate, BobFloatsAroundTheFirstSeenRestPose) {
    Scene scene;
    Transform t;
    t.position = {1, 2, 3};
    const Entity e = scene.create("buoy", t);
    scene.world.pool<Bob>().add(e, Bob{0.15f, 1.3f, 0.05f});

    // dt 0 on a new scene: at rest, turned by 0 about z and 0.03 sin(1) about x.
    scene.update(0.0f);
    expectNear(scene.world.get<Transform>(e)->position, Vec3{1, 2, 3}, 0.0f);
    expectNear(scene.world.get<Transform>(e)->rotation, Quat::fromAxisAngle({1, 0, 0}, 0.03f * std::sin(1.0f)),
               1e-7f);

    for (int i = 1; i <= 30; ++i) {
        scene.update(0.1f);
        // Moving it by hand changes nothing: the rest pose stays the one first seen.
        scene.world.get<Transform>(e)->position = {50, 50, 50};
        scene.world.get<Transform>(e)->rotation = Quat::fromAxisAngle({0, 1, 0}, 1.0f);
    }
    scene.update(0.0f);
    const float g = static_cast<float>(scene.time) * 1.3f;
    const Transform& now = *scene.world.get<Transform>(e);
    expectNear(now.position, Vec3{1, 2 + 0.15f * std::sin(g), 3}, 1e-6f);
    expectNear(now.rotation, Quat::fromAxisAngle({0, 0, 1}, 0.05f * std::sin(0.85f * g)) *
                                 Quat::fromAxisAngle({1, 0, 0}, 0.03f * std::sin(0.7f * g + 1.0f)),
               1e-6f);
    ASSERT_EQ(scene.bobRests.size(), 1u);

    // Spin and Bob together: the bob step overwrites the spin. The rest pose is taken
    // after the first update's spin, and from then on the spin no longer accumulates.
    const Entity both = scene.create("both");
    scene.world.pool<Spin>().add(both, Spin{{0, 1, 0}, 3.0f});
    scene.world.pool<Bob>().add(both, Bob{0.0f, 1.0f, 0.0f});
    scene.update(0.5f);
    const Quat first = scene.world.get<Transform>(both)->rotation;
    expectNear(first, Quat::fromAxisAngle({0, 1, 0}, 1.5f), 1e-6f);
    scene.update(0.5f);
    scene.update(0.5f);
    EXPECT_EQ(scene.world.get<Transform>(both)->rotation, first);
}

TEST(SceneUpdate, RestPosesFollowIdsAndDirectEditsOfTheList) {
    Scene scene;
    Transform t;
    t.position = {0, 1, 0};
    const Entity old = scene.create("old", t);
    scene.world.pool<Bob>().add(old, Bob{});
    scene.update(0.0f);

    // The slot's generation wraps after 256 reuses: the new entity has the old id and
    // floats around the old rest pose.
    scene.destroy(old);
    for (int i = 0; i < 255; ++i) scene.destroy(scene.create("churn"));
    Transform elsewhere;
    elsewhere.position = {9, 9, 9};
    const Entity reused = scene.create("reused", elsewhere);
    ASSERT_EQ(reused, old);
    scene.world.pool<Bob>().add(reused, Bob{});
    scene.update(0.0f);
    expectNear(scene.world.get<Transform>(reused)->position, Vec3{0, 1, 0}, 0.0f);

    // Code that rewrites bobRests directly is obeyed: a cleared list remembers anew, and
    // of two entries for one entity the last wins.
    scene.bobRests.clear();
    scene.update(0.0f);
    expectNear(scene.world.get<Transform>(reused)->position, Vec3{0, 1, 0}, 0.0f);
    scene.bobRests.clear();
    scene.bobRests.push_back(BobRest{reused, {5, 5, 5}, {}});
    scene.bobRests.push_back(BobRest{reused, {7, 7, 7}, {}});
    scene.update(0.0f);
    expectNear(scene.world.get<Transform>(reused)->position, Vec3{7, 7, 7}, 0.0f);
    EXPECT_EQ(scene.bobRests.size(), 2u);
}

TEST(SceneUpdate, UpdateParticlesStepsOnlyTheEmitters) {
    // Two identical scenes; one runs the whole update, the other only the particles.
    Skin skin;
    skin.skeleton.joints = {"j"};
    skin.skeleton.parents = {-1};
    skin.skeleton.rest.translations = {{0, 0, 0}};
    skin.skeleton.rest.scales = {{1, 1, 1}};
    skin.skeleton.rest.rotations = {Quat{}};
    skin.skeleton.inverseBind = {Mat4{}};
    auto build = [&](Scene& s) {
        const Entity smoke = s.create("smoke");
        s.world.pool<ParticleEmitter>().add(smoke, ParticleEmitter::smoke());
        const Entity spinner = s.create("spinner");
        s.world.pool<Spin>().add(spinner, Spin{{0, 1, 0}, 1.0f});
        s.world.pool<Bob>().add(s.create("bob"), Bob{1.0f, 1.0f, 0.0f});
        Animator a;
        a.skin = &skin;
        s.world.pool<Animator>().add(s.create("animated"), a);
    };
    Scene full, particlesOnly;
    build(full);
    build(particlesOnly);
    for (int i = 0; i < 4; ++i) {
        full.update(0.5f);
        particlesOnly.updateParticles(0.5f);
    }
    const ParticleEmitter& a = full.world.pool<ParticleEmitter>().components[0];
    const ParticleEmitter& b = particlesOnly.world.pool<ParticleEmitter>().components[0];
    ASSERT_EQ(a.particles.size(), b.particles.size());
    ASSERT_FALSE(a.particles.empty());
    for (size_t i = 0; i < a.particles.size(); ++i) EXPECT_EQ(a.particles[i].position, b.particles[i].position);

    EXPECT_EQ(particlesOnly.time, 0.0);
    EXPECT_EQ(particlesOnly.world.get<Transform>(particlesOnly.find("spinner"))->rotation, Quat{});
    EXPECT_TRUE(particlesOnly.bobRests.empty());
    EXPECT_EQ(particlesOnly.world.pool<Animator>().components[0].time, 0.0f);
    EXPECT_EQ(full.world.pool<Animator>().components[0].time, 2.0f);
    EXPECT_EQ(full.world.pool<Animator>().components[0].skinning.size(), 1u);
}

TEST(SceneUpdate, EmptySceneOnlyAdvancesTimeAndMakesNoPools) {
    Scene scene;
    scene.create("plain");
    const size_t pools = scene.world.pools.size();
    scene.update(0.25f);
    scene.update(0.25f);
    EXPECT_DOUBLE_EQ(scene.time, 0.5);
    EXPECT_EQ(scene.world.findPool<Spin>(), nullptr);
    EXPECT_EQ(scene.world.findPool<Bob>(), nullptr);
    EXPECT_EQ(scene.world.findPool<Animator>(), nullptr);
    EXPECT_EQ(scene.world.findPool<ParticleEmitter>(), nullptr);
    EXPECT_EQ(scene.world.pools.size(), pools);
}

}  // namespace
}  // namespace velko
