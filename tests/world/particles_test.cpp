/*
 * Drives particle emitters one update at a time and compares the outcome with values worked out by
 * hand or by replaying the same random numbers. Most tests call updateEmitter directly, with
 * kNoEntity where no transform matters; the last one goes through the scene, whose emitters share
 * a limit. What lasts between updates sits in the emitter itself: its particles, the carried
 * fraction, the generator state, the warm-up and burst flags and the last ground probe. Runs from
 * one seed with equal steps therefore repeat, and several tests compare them exactly.
 */
#include "engine/world/particles.h"

#include "tests/world/world_sim_fixtures.h"

#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velko {
namespace {

using simtest::expectNear;
using simtest::groundQuad;

// An emitter that already ran its first update, with one hand-made particle: lets a test
// see exactly one step of the particle motion.
ParticleEmitter oneParticle(const Particle& p) {
    ParticleEmitter em;
    em.emitting = false;
    em.warmedUp = true;
    em.burstDone = true;
    em.rngState = 1;
    em.particles = {p};
    return em;
}

// Compared without tolerance, since equal seeds and equal steps must give equal floats. The size
// check is an ASSERT because the loop indexes b by the length of a; it ends this helper and not
// the calling test.
void expectSameParticles(const std::vector<Particle>& a, const std::vector<Particle>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].position, b[i].position);
        EXPECT_EQ(a[i].velocity, b[i].velocity);
        EXPECT_EQ(a[i].age, b[i].age);
        EXPECT_EQ(a[i].life, b[i].life);
        EXPECT_EQ(a[i].rotation, b[i].rotation);
        EXPECT_EQ(a[i].random, b[i].random);
    }
}

TEST(Particles, XorshiftStepsAndSeeding) {
    // One step from 1 by hand: 1 ^ 1<<13 = 0x2001; >>17 adds nothing; ^ 0x2001<<5 = 0x42021.
    uint32_t state = 1;
    // The number is the upper 24 bits of the state divided by 2 to the 24th: 0x42021 >> 8 = 0x420
    // = 1056, about 0.000063. A float holds 24 bits without rounding, so the result cannot reach
    // 1.
    EXPECT_EQ(nextRandom(state), static_cast<float>(0x420) / 16777216.0f);
    EXPECT_EQ(state, 0x42021u);

    struct Case { uint32_t seed; uint32_t state; };
    // The state is seed * 0x9E3779B1 with the lowest bit set. Seed 0 would otherwise give 0, where
    // xorshift stays for good; seed 2 wraps to 0x3C6EF362 and becomes 0x3C6EF363.
    const Case cases[] = {{1, 0x9E3779B1u}, {0, 1u}, {2, (2u * 0x9E3779B1u) | 1u}};
    Scene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        ParticleEmitter em;
        em.seed = c.seed;
        em.emitting = false;  // nothing drawn: the state after the update is the seeded one
        updateEmitter(scene, kNoEntity, em, 1.0f / 60.0f);
        EXPECT_EQ(em.rngState, c.state);
    }

    // The numbers stay in [0, 1) and the state never reaches 0.
    state = 0x9E3779B1u;
    for (int i = 0; i < 100000; ++i) {
        const float u = nextRandom(state);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        ASSERT_NE(state, 0u);
    }
}

TEST(Particles, UnitBallRejectsOutsidePointsInWholeTriples) {
    uint32_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        uint32_t replay = state;
        const Vec3 p = randomInUnitBall(state);
        ASSERT_LE(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f);
        // Replaying triples until one lies inside ends on the same state and point.
        Vec3 q;
        do {
            // Declared one after another, which fixes the order of the draws; as arguments of a
            // function call they could be evaluated in a different order.
            const float a = nextRandom(replay), b = nextRandom(replay), c = nextRandom(replay);
            q = {2 * a - 1, 2 * b - 1, 2 * c - 1};
        } while (q.x * q.x + q.y * q.y + q.z * q.z > 1.0f);
        // Equal states show that a rejected point costs three whole draws and that nothing is
        // drawn after the accepted one.
        ASSERT_EQ(replay, state);
        ASSERT_EQ(q, p);
    }
}

TEST(Particles, RateSpawnsOnTheSixthFrameAndCarriesFractions) {
    Scene scene;
    ParticleEmitter em = ParticleEmitter::smoke();
    // Smoke spawns 10 a second, 1/6 of a particle per frame. After five frames 5/6 is carried
    // over, and the sixth brings the sum to 1.
    for (int frame = 1; frame <= 5; ++frame) {
        updateEmitter(scene, kNoEntity, em, 1.0f / 60.0f);
        EXPECT_TRUE(em.particles.empty()) << "frame " << frame;
    }
    EXPECT_NEAR(em.spawnCarry, 5.0f / 6.0f, 1e-5f);
    updateEmitter(scene, kNoEntity, em, 1.0f / 60.0f);
    ASSERT_EQ(em.particles.size(), 1u);
    EXPECT_NEAR(em.spawnCarry, 0.0f, 1e-5f);
    // Spawned with age = tau / life, tau within the step.
    EXPECT_GE(em.particles[0].age, 0.0f);
    // age counts in lifetimes, so age times life is the time lived in seconds, here at most one
    // step.
    EXPECT_LE(em.particles[0].age * em.particles[0].life, 1.0f / 60.0f + 1e-7f);

    // A given seed and time steps give the same particles every run.
    ParticleEmitter again = ParticleEmitter::smoke();
    for (int frame = 1; frame <= 6; ++frame) updateEmitter(scene, kNoEntity, again, 1.0f / 60.0f);
    expectSameParticles(em.particles, again.particles);
}

TEST(Particles, BurstIsCappedByMaxAndSpawnsOnce) {
    Scene scene;
    ParticleEmitter em;
    em.burst = 50;
    em.rate = 0.0f;
    em.maxParticles = 20;
    // Long enough to outlast the 101 updates of under 2 s, so no death changes the count.
    em.life = 100.0f;
    updateEmitter(scene, kNoEntity, em, 1.0f / 60.0f);
    EXPECT_EQ(em.particles.size(), 20u);
    for (int i = 0; i < 100; ++i) updateEmitter(scene, kNoEntity, em, 1.0f / 60.0f);
    EXPECT_EQ(em.particles.size(), 20u);

    // Max below the live count removes nothing and spawns nothing.
    em.maxParticles = 5;
    // Would bring about 16 particles in this step if the list were not already over the maximum.
    em.rate = 1000.0f;
    updateEmitter(scene, kNoEntity, em, 1.0f / 60.0f);
    EXPECT_EQ(em.particles.size(), 20u);
}

TEST(Particles, WarmupRunsThirtiethSecondStepsBeforeTheFirstUpdate) {
    struct Case { float warmup; int fullSteps; float remainderLo, remainderHi; };
    // Taking 1/30 from 0.1 twice leaves just under 1/30, so no third full step fits. 100 s is cut
    // to 60, which 1800 steps would use up exactly, but the rounding of so many float subtractions
    // leaves about 0.0005 s.
    const Case cases[] = {
        {0.1f, 2, 1.0f / 30.0f - 1e-6f, 1.0f / 30.0f},  // just below 1/30 in floats
        {100.0f, 1800, 0.0004f, 0.0007f},              // limited to 60 s
    };
    Scene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warmup);
        ParticleEmitter warmed = ParticleEmitter::smoke();
        warmed.burst = 3;
        warmed.warmup = c.warmup;
        updateEmitter(scene, kNoEntity, warmed, 1.0f / 60.0f);

        // The same steps by hand on an emitter without warm-up.
        ParticleEmitter manual = ParticleEmitter::smoke();
        manual.burst = 3;
        // Reduced step by step and not computed in one go, because the same chain of roundings is
        // needed for the same remainder, and the particles are compared exactly.
        float w = std::fmin(c.warmup, 60.0f);
        for (int i = 0; i < c.fullSteps; ++i) {
            updateEmitter(scene, kNoEntity, manual, 1.0f / 30.0f);
            w -= 1.0f / 30.0f;
        }
        EXPECT_GT(w, c.remainderLo);
        EXPECT_LT(w, c.remainderHi);
        // First the remainder of the warm-up, then the regular step of that first update; the
        // other order would change birth times and motion.
        updateEmitter(scene, kNoEntity, manual, w);
        updateEmitter(scene, kNoEntity, manual, 1.0f / 60.0f);
        EXPECT_TRUE(warmed.warmedUp);
        EXPECT_FALSE(warmed.particles.empty());
        expectSameParticles(warmed.particles, manual.particles);
    }
}

TEST(Particles, MotionAppliesGravityDragWindAndSpin) {
    Particle p;
    p.position = {0, 10, 0};
    p.velocity = {2, 0, 0};
    p.life = 10.0f;
    p.spinRate = 1.5f;
    Scene scene;

    ParticleEmitter em = oneParticle(p);
    em.gravity = 1.0f;
    em.drag = 0.5f;
    em.wind = {0, 0, 1};
    updateEmitter(scene, kNoEntity, em, 0.1f);
    ASSERT_EQ(em.particles.size(), 1u);
    // Drag pulls the velocity toward the wind by k = 1 - exp(-0.05), about 0.0488. Gravity is
    // added before that: y goes from 0 to -0.981 and back to about -0.933, x drops from 2 to
    // 1.902, and z rises to 0.0488.
    const float k = 1.0f - std::exp(-0.5f * 0.1f);
    const Vec3 v{2 + (0 - 2) * k, -0.981f + (0 + 0.981f) * k, k};
    expectNear(em.particles[0].velocity, v, 1e-6f);
    // The position moves with the new velocity, not with the one from before the step.
    expectNear(em.particles[0].position, Vec3{0, 10, 0} + v * 0.1f, 1e-6f);
    EXPECT_NEAR(em.particles[0].age, 0.01f, 1e-7f);
    EXPECT_NEAR(em.particles[0].rotation, 0.15f, 1e-7f);

    // Negative drag acts as none: only gravity changes the velocity.
    em = oneParticle(p);
    em.gravity = 1.0f;
    em.drag = -1.0f;
    // A strong wind that must have no effect, since it acts only through drag.
    em.wind = {5, 5, 5};
    updateEmitter(scene, kNoEntity, em, 0.1f);
    expectNear(em.particles[0].velocity, Vec3{2, -0.981f, 0}, 1e-6f);

    // A particle reaching age 1 is dropped.
    p.age = 0.995f;
    em = oneParticle(p);
    // The age becomes 0.995 + 0.1 / 10 = 1.005.
    updateEmitter(scene, kNoEntity, em, 0.1f);
    EXPECT_TRUE(em.particles.empty());
}

TEST(Particles, BounceOnTheGroundBelowTheEmitter) {
    Scene scene;
    std::unique_ptr<Mesh> floor = groundQuad(-10, 10, -10, 10, 0.0f);
    scene.world.pool<MeshRenderer>().add(scene.create("floor"), simtest::meshRenderer(floor.get()));
    Transform at;
    at.position = {0, 3, 0};
    const Entity emitter = scene.create("sparks", at);

    Particle p;
    p.position = {0, 0.01f, 0};
    // One step of 0.1 s takes y from 0.01 to -0.19, below the floor at 0. The particle is put back
    // on the floor, the fall of 2 turns into a rise of 2 * 0.35 = 0.7, and x and z keep 0.6 of
    // their speed.
    p.velocity = {1, -2, 0.5f};
    p.life = 10.0f;
    ParticleEmitter em = oneParticle(p);
    em.collide = true;
    em.bounce = 0.35f;
    em.drag = 0.0f;
    updateEmitter(scene, emitter, em, 0.1f);
    EXPECT_EQ(em.groundHeight, 0.0f);
    expectNear(em.probePosition, Vec3{0, 3, 0}, 0.0f);
    ASSERT_EQ(em.particles.size(), 1u);
    EXPECT_EQ(em.particles[0].position.y, 0.0f);
    expectNear(em.particles[0].velocity, Vec3{0.6f, 0.7f, 0.3f}, 1e-6f);
    EXPECT_NEAR(em.particles[0].position.x, 0.1f, 1e-6f);  // moved before the bounce

    // The ground is not probed again until the emitter has moved more than 0.5 m.
    scene.world.get<Transform>(emitter)->position = {0, 3.4f, 0};
    // A planted height that the floor could not give, so it survives only if nothing is probed.
    // The emitter is 0.4 m from the last probe point, and the step of 0 s keeps the particle
    // still.
    em.groundHeight = 7.0f;
    updateEmitter(scene, emitter, em, 0.0f);
    EXPECT_EQ(em.groundHeight, 7.0f);
    scene.world.get<Transform>(emitter)->position = {20, 3, 0};  // off the floor
    updateEmitter(scene, emitter, em, 0.0f);
    EXPECT_EQ(em.groundHeight, -1e30f);

    // Animated entities are no ground; with no ground nothing bounces.
    Scene bare;
    scene.world.get<Transform>(emitter)->position = {0, 3, 0};
    const Entity dancer = bare.create("dancer");
    bare.world.pool<MeshRenderer>().add(dancer, simtest::meshRenderer(floor.get()));
    // The same mesh was ground in the first scene, so the animator is what rules it out here, and
    // the particle falls on to -0.19.
    bare.world.pool<Animator>().add(dancer, Animator{});
    em = oneParticle(p);
    em.collide = true;
    em.drag = 0.0f;
    updateEmitter(bare, kNoEntity, em, 0.1f);
    EXPECT_EQ(em.groundHeight, -1e30f);
    EXPECT_NEAR(em.particles[0].position.y, -0.19f, 1e-6f);
}

TEST(Particles, BaseVelocityTurnsWithTheEntityButIgnoresItsScale) {
    struct Case { Transform t; Vec3 expected; };
    Transform turned;
    turned.rotation = Quat::fromAxisAngle({0, 0, 1}, kPi / 2);
    Transform scaled;
    scaled.scale = {10, 10, 10};
    // A quarter turn about z takes up to minus x, so the smoke's 0.8 ends on x. A scale of 10
    // would show as 8 if it reached the velocity.
    const Case cases[] = {{turned, {-0.8f, 0, 0}}, {scaled, {0, 0.8f, 0}}};
    for (const Case& c : cases) {
        Scene scene;
        const Entity e = scene.create("smoke", c.t);
        ParticleEmitter em = ParticleEmitter::smoke();
        // Without the random part the velocity is the base value alone, and the step of 0 s keeps
        // gravity and drag out of it.
        em.spread = 0.0f;
        em.burst = 1;
        updateEmitter(scene, e, em, 0.0f);
        ASSERT_EQ(em.particles.size(), 1u);
        expectNear(em.particles[0].velocity, c.expected, 1e-6f);
    }
}

TEST(Particles, ShortLifeCanSpawnPastTheEndAndDiesNextUpdate) {
    Scene scene;
    ParticleEmitter em;
    em.life = 0.0f;  // clamped to 0.001 s per particle
    em.burst = 200;
    em.rate = 0.0f;
    // Birth falls somewhere in the 0.1 s step, a hundred lifetimes long, so nearly each particle
    // starts with an age above 1. The update that spawns a particle does not drop it.
    updateEmitter(scene, kNoEntity, em, 0.1f);
    ASSERT_EQ(em.particles.size(), 200u);
    bool pastEnd = false;
    for (const Particle& p : em.particles) {
        EXPECT_EQ(p.life, 0.001f);
        pastEnd = pastEnd || p.age > 1.0f;
    }
    EXPECT_TRUE(pastEnd);
    updateEmitter(scene, kNoEntity, em, 0.1f);
    EXPECT_TRUE(em.particles.empty());
}

// Level files are untrusted: no setting may overflow a conversion (UBSan watches) or grow
// the particle list without bound.
TEST(Particles, ANewParticleDrawsItsNumbersInTheGivenOrder) {
    // Life, velocity ball, birth offset, position ball, rotation, spin, size, random: a
    // replay of the generator in that order must give every field of the particle.
    Scene scene;
    ParticleEmitter em;
    em.burst = 1;
    em.rate = 0.0f;
    em.seed = 77;
    em.life = 3.0f;
    em.velocity = Vec3{0.0f, 2.0f, 0.0f};
    em.spread = 0.5f;
    em.radius = 0.25f;
    em.spin = 1.5f;
    const float dt = 0.1f;
    updateEmitter(scene, kNoEntity, em, dt);
    ASSERT_EQ(em.particles.size(), 1u);
    const Particle& p = em.particles[0];

    // Seeded as in the seeding test. From here each line must draw just as often as the emitter
    // does, or the lines after it get shifted numbers.
    uint32_t rng = (77u * 0x9E3779B1u) | 1u;
    // Life varies by a quarter either way, 2.25 to 3.75 s here. The lower bound keeps the division
    // by life defined when the setting is 0.
    const float life = std::max(0.001f, (0.75f + 0.5f * nextRandom(rng)) * em.life);
    const Vec3 velocity = em.velocity + randomInUnitBall(rng) * em.spread;
    // The particle is born tau seconds before the end of the step, so it has already travelled
    // velocity * tau from its starting point.
    const float tau = dt * nextRandom(rng);
    const Vec3 position = randomInUnitBall(rng) * em.radius + velocity * tau;
    const float rotation = 6.2831855f * nextRandom(rng);
    const float spinRate = (2.0f * nextRandom(rng) - 1.0f) * em.spin;
    const float sizeScale = 0.8f + 0.4f * nextRandom(rng);
    const float random = nextRandom(rng);

    EXPECT_EQ(p.life, life);
    expectNear(p.velocity, velocity, 1e-6f);
    expectNear(p.position, position, 1e-6f);
    EXPECT_FLOAT_EQ(p.age, tau / life);
    EXPECT_EQ(p.rotation, rotation);
    EXPECT_EQ(p.spinRate, spinRate);
    EXPECT_EQ(p.sizeScale, sizeScale);
    EXPECT_EQ(p.random, random);
    // The same final state shows that the spawn drew nothing beyond these numbers.
    EXPECT_EQ(em.rngState, rng);
}

TEST(Particles, AFillingEmitterReallocatesItsListOnlyLogarithmicallyOften) {
    // Ten new particles an update: growing by exactly what each update adds would move
    // the whole list every time.
    Scene scene;
    ParticleEmitter em;
    // 600 a second is 10 per frame, so 400 frames reach the maximum of 4000, and the long life
    // keeps deaths out of the count.
    em.rate = 600.0f;
    em.life = 1e6f;
    em.maxParticles = 4000;
    int reallocations = 0;
    size_t capacity = em.particles.capacity();
    for (int frame = 0; frame < 400; ++frame) {
        updateEmitter(scene, kNoEntity, em, 1.0f / 60.0f);
        if (em.particles.capacity() != capacity) ++reallocations;
        capacity = em.particles.capacity();
    }
    EXPECT_EQ(em.particles.size(), 4000u);
    // Doubling from 10 reaches 5120 with ten allocations, so 12 leaves some room for another start
    // or growth. Growing by exactly ten would take 400.
    EXPECT_LE(reallocations, 12);
}

TEST(Particles, PresetsHoldTheirSettings) {
    using Shape = ParticleEmitter::Shape;
    // Rows are filled by position and most floats stand in one long declaration, so a row follows
    // the order of these names: smoke's 10, 5 and 0.8 are rate, life and velocityY.
    struct Case {
        ParticleEmitter em;
        Shape shape;
        float rate, life, velocityY, spread, radius, gravity, drag, sizeStart, sizeEnd, opacityStart,
            opacityEnd, spin, emissive, soft;
        Vec3 wind, colorStart, colorEnd;
        bool lit, additive, collide;
        int32_t max;
    };
    const Case cases[] = {
        {ParticleEmitter::smoke(), Shape::Smoke, 10, 5, 0.8f, 0.25f, 0.2f, -0.02f, 0.6f, 0.25f, 1.4f, 0.6f, 0,
         0.4f, 0, 0.5f, {0.4f, 0, 0.1f}, {0.35f, 0.35f, 0.36f}, {0.55f, 0.55f, 0.56f}, true, false, false, 256},
        {ParticleEmitter::dust(), Shape::Dust, 30, 8, 0.02f, 0.08f, 3, 0.002f, 1, 0.012f, 0.012f, 0.5f, 0, 0,
         0, 0.1f, {0.05f, 0, 0.02f}, {0.9f, 0.85f, 0.75f}, {0.9f, 0.85f, 0.75f}, true, false, false, 400},
        {ParticleEmitter::sparks(), Shape::Sparks, 40, 0.9f, 3.5f, 2.2f, 0.05f, 1, 0.3f, 0.012f, 0.006f, 1,
         0.6f, 0, 30, 0.05f, {0, 0, 0}, {1, 0.65f, 0.25f}, {0.9f, 0.12f, 0.02f}, false, true, true, 300},
    };
    for (const Case& c : cases) {
        const ParticleEmitter& e = c.em;
        SCOPED_TRACE(static_cast<int>(c.shape));
        EXPECT_EQ(e.shape, c.shape);
        EXPECT_TRUE(e.emitting);
        EXPECT_EQ(e.burst, 0);
        EXPECT_EQ(e.warmup, 0.0f);
        EXPECT_EQ(e.rate, c.rate);
        EXPECT_EQ(e.life, c.life);
        EXPECT_EQ(e.velocity, (Vec3{0, c.velocityY, 0}));
        EXPECT_EQ(e.spread, c.spread);
        EXPECT_EQ(e.radius, c.radius);
        EXPECT_EQ(e.gravity, c.gravity);
        EXPECT_EQ(e.drag, c.drag);
        EXPECT_EQ(e.wind, c.wind);
        EXPECT_EQ(e.sizeStart, c.sizeStart);
        EXPECT_EQ(e.sizeEnd, c.sizeEnd);
        EXPECT_EQ(e.colorStart, c.colorStart);
        EXPECT_EQ(e.colorEnd, c.colorEnd);
        EXPECT_EQ(e.opacityStart, c.opacityStart);
        EXPECT_EQ(e.opacityEnd, c.opacityEnd);
        EXPECT_EQ(e.spin, c.spin);
        EXPECT_EQ(e.lit, c.lit);
        EXPECT_EQ(e.additive, c.additive);
        EXPECT_EQ(e.emissive, c.emissive);
        EXPECT_EQ(e.soft, c.soft);
        EXPECT_EQ(e.collide, c.collide);
        EXPECT_EQ(e.bounce, 0.35f);
        EXPECT_EQ(e.maxParticles, c.max);
        EXPECT_EQ(e.seed, 1u);
        // A preset carries no running state, so its first update still has seeding, warm-up and
        // burst ahead of it.
        EXPECT_TRUE(e.particles.empty());
        EXPECT_EQ(e.rngState, 0u);
        EXPECT_FALSE(e.warmedUp || e.burstDone);
    }
}

TEST(Particles, HostileSettingsStayBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* what; float rate; int32_t burst; int32_t max; float dt; float warmup; };
    // The values aim at the way from settings to a spawn count: floats beyond the int range,
    // infinity and NaN, and a sum such as 3e9 + 2147483647 that does not fit 32 bits.
    const Case cases[] = {
        {"huge rate", 1e30f, 0, INT32_MAX, 1.0f / 60.0f, 0.0f},
        {"infinite rate", inf, 0, INT32_MAX, 1.0f / 60.0f, 0.0f},
        {"NaN rate", nan, 0, 256, 1.0f / 60.0f, 0.0f},
        {"huge burst", 10.0f, INT32_MAX, INT32_MAX, 1.0f / 60.0f, 0.0f},
        {"burst and rate both huge", 3e9f, INT32_MAX, INT32_MAX, 1.0f, 0.0f},
        {"negative burst", 10.0f, INT32_MIN, 256, 1.0f / 60.0f, 0.0f},
        {"negative max", 1000.0f, 10, -5, 1.0f, 0.0f},
        {"infinite warm-up", 100.0f, 0, 256, 1.0f / 60.0f, inf},
        {"NaN warm-up", 100.0f, 0, 256, 1.0f / 60.0f, nan},
    };
    Scene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleEmitter em;
        em.rate = c.rate;
        em.burst = c.burst;
        em.maxParticles = c.max;
        em.warmup = c.warmup;
        for (int i = 0; i < 3; ++i) updateEmitter(scene, kNoEntity, em, c.dt);
        EXPECT_LE(em.particles.size(), static_cast<size_t>(kParticleHardLimit));
        EXPECT_LE(em.particles.size(), static_cast<size_t>(c.max < 0 ? 0 : c.max));
        // An infinite or NaN carry would stay in the sum and spoil each later update.
        EXPECT_TRUE(std::isfinite(em.spawnCarry));
    }
    // The bounds above would also hold for an emitter that spawns nothing, so this one has to fill
    // up to the limit exactly, in a single update.
    ParticleEmitter flood;
    flood.rate = 1e30f;
    flood.maxParticles = INT32_MAX;
    flood.life = 1e6f;
    updateEmitter(scene, kNoEntity, flood, 1.0f);
    EXPECT_EQ(flood.particles.size(), static_cast<size_t>(kParticleHardLimit));
}

// A level of many emitters at their cap (1,000 took 3.3 GB before): all emitters of a scene
// together keep at most kSceneParticleLimit live particles, and reaching it is said once.
TEST(Particles, AllEmittersOfASceneShareOneLimit) {
    Scene scene;
    // The scene's limit of 1048576 is 16 * 65536, so there is room for sixteen full emitters out
    // of the twenty.
    constexpr int kEmitters = 20;  // 20 x 65,536 is more than the scene keeps
    for (int i = 0; i < kEmitters; ++i) {
        const Entity e = scene.create("Flood " + std::to_string(i));
        ParticleEmitter em;
        em.rate = 1e30f;
        em.maxParticles = INT32_MAX;
        em.life = 1e6f;
        scene.world.pool<ParticleEmitter>().add(e, em);
    }
    // The log may already hold entries from earlier tests, so only those added after this point
    // are looked at.
    const size_t mark = logHistory().size();
    auto live = [&] {
        int64_t n = 0;
        for (const ParticleEmitter& em : scene.world.pool<ParticleEmitter>().components)
            n += static_cast<int64_t>(em.particles.size());
        return n;
    };
    scene.updateParticles(1.0f / 60.0f);
    EXPECT_EQ(live(), kSceneParticleLimit);
    // The second update finds the scene full: the count must not rise, and the warning must not be
    // written again.
    scene.updateParticles(1.0f / 60.0f);
    EXPECT_EQ(live(), kSceneParticleLimit);
    // The first emitters filled to their own cap; the one that met the limit got the rest.
    EXPECT_EQ(scene.world.pool<ParticleEmitter>().components[0].particles.size(),
              static_cast<size_t>(kParticleHardLimit));
    std::vector<std::string> warnings;
    for (size_t i = mark; i < logHistory().size(); ++i) warnings.push_back(logHistory()[i].text);
    EXPECT_EQ(warnings, std::vector<std::string>{"Particles: the scene holds 1048576 live particles, its limit; "
                                                 "emitters spawn again as they die"});
}

}  // namespace
}  // namespace velko
