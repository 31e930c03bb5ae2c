#include "engine/world/particles.h"

#include "engine/world/components.h"
#include "engine/world/scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Sections: Generator, Presets, Update.

namespace velko {

namespace {

constexpr float kWarmupStep = 1.0f / 30.0f;  // warm-up sub-step, seconds
constexpr float kWarmupLimit = 60.0f;        // longest warm-up used, seconds
constexpr float kGravity = 9.81f;            // m/s^2

// Whole particles owed by a = rate * dt + carry, truncated towards zero and clamped to
// the hard limit so that no float-to-int conversion can overflow; the carry keeps only
// the fraction (particles beyond the limit could never be live anyway). A non-finite
// amount owes nothing and resets the carry.
int64_t takeWhole(float a, float& carry) {
    if (!std::isfinite(a)) {
        carry = 0.0f;
        return 0;
    }
    const float whole = std::trunc(a);
    carry = a - whole;
    const float limit = static_cast<float>(kParticleHardLimit);
    return static_cast<int64_t>(std::clamp(whole, -limit, limit));
}

}  // namespace

// --- Generator ---------------------------------------------------------------------------

float nextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
}

Vec3 randomInUnitBall(uint32_t& state) {
    for (;;) {
        const float u1 = nextRandom(state);
        const float u2 = nextRandom(state);
        const float u3 = nextRandom(state);
        const Vec3 p{2.0f * u1 - 1.0f, 2.0f * u2 - 1.0f, 2.0f * u3 - 1.0f};
        if (p.x * p.x + p.y * p.y + p.z * p.z <= 1.0f) return p;
    }
}

// --- Presets -----------------------------------------------------------------------------

ParticleEmitter emitterFromPreset(const ParticlePreset& p) {
    ParticleEmitter e;
    e.shape = p.shape;
    e.emitting = true;
    e.rate = p.rate;
    e.burst = 0;
    e.warmup = 0.0f;
    e.life = p.life;
    e.velocity = p.velocity;
    e.spread = p.spread;
    e.radius = p.radius;
    e.gravity = p.gravity;
    e.drag = p.drag;
    e.wind = p.wind;
    e.sizeStart = p.sizeStart;
    e.sizeEnd = p.sizeEnd;
    e.colorStart = p.colorStart;
    e.colorEnd = p.colorEnd;
    e.opacityStart = p.opacityStart;
    e.opacityEnd = p.opacityEnd;
    e.spin = p.spin;
    e.lit = p.lit;
    e.additive = p.additive;
    e.emissive = p.emissive;
    e.soft = p.soft;
    e.collide = p.collide;
    e.bounce = 0.35f;
    e.maxParticles = p.maxParticles;
    e.seed = 1;
    return e;
}

namespace {

using Shape = ParticleEmitter::Shape;

constexpr ParticlePreset kSmoke{Shape::Smoke, 10.0f, 5.0f, {0.0f, 0.8f, 0.0f}, 0.25f, 0.2f, -0.02f, 0.6f,
                        {0.4f, 0.0f, 0.1f}, 0.25f, 1.4f, {0.35f, 0.35f, 0.36f}, {0.55f, 0.55f, 0.56f},
                        0.6f, 0.0f, 0.4f, true, false, 0.0f, 0.5f, false, 256};
constexpr ParticlePreset kDust{Shape::Dust, 30.0f, 8.0f, {0.0f, 0.02f, 0.0f}, 0.08f, 3.0f, 0.002f, 1.0f,
                       {0.05f, 0.0f, 0.02f}, 0.012f, 0.012f, {0.9f, 0.85f, 0.75f}, {0.9f, 0.85f, 0.75f},
                       0.5f, 0.0f, 0.0f, true, false, 0.0f, 0.1f, false, 400};
constexpr ParticlePreset kSparks{Shape::Sparks, 40.0f, 0.9f, {0.0f, 3.5f, 0.0f}, 2.2f, 0.05f, 1.0f, 0.3f,
                         {0.0f, 0.0f, 0.0f}, 0.012f, 0.006f, {1.0f, 0.65f, 0.25f}, {0.9f, 0.12f, 0.02f},
                         1.0f, 0.6f, 0.0f, false, true, 30.0f, 0.05f, true, 300};

}  // namespace

ParticleEmitter ParticleEmitter::smoke() { return emitterFromPreset(kSmoke); }
ParticleEmitter ParticleEmitter::dust() { return emitterFromPreset(kDust); }
ParticleEmitter ParticleEmitter::sparks() { return emitterFromPreset(kSparks); }

// --- Update ------------------------------------------------------------------------------

void updateEmitter(const Scene& scene, Entity e, ParticleEmitter& em, float dt, int64_t room) {
    // Seeding: the OR 1 keeps the xorshift state away from its fixed point 0.
    if (em.rngState == 0) em.rngState = (em.seed * 0x9E3779B1u) | 1u;

    // Warm-up, once: nested updates of at most 1/30 s (burst included) before this step.
    if (!em.warmedUp) {
        em.warmedUp = true;
        float w = std::min(em.warmup, kWarmupLimit);
        if (w > 0.0001f) {
            for (;;) {
                if (w <= kWarmupStep) {
                    updateEmitter(scene, e, em, w, room);
                    break;
                }
                updateEmitter(scene, e, em, kWarmupStep, room);
                w -= kWarmupStep;
                if (!(w > 0.0001f)) break;
            }
        }
    }

    const Mat4 world = scene.worldMatrix(e);
    const Vec4 h = world * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    const Vec3 origin = Vec3{h.x, h.y, h.z} / h.w;

    // The ground is probed again only after the emitter moved more than half a metre.
    if (em.collide && length(origin - em.probePosition) > 0.5f) {
        PickHit hit;
        hit.distance = 1e30f;
        scene.raycastMeshes(origin + Vec3{0.0f, 0.05f, 0.0f}, Vec3{0.0f, -1.0f, 0.0f}, true, hit);
        em.groundHeight = hit.entity != kNoEntity ? hit.point.y : -1e30f;
        em.probePosition = origin;
    }

    // Existing particles: age, forces, bounce, spin; survivors packed to the front.
    const float k = 1.0f - std::exp(-std::max(em.drag, 0.0f) * dt);
    const float fall = kGravity * em.gravity * dt;
    size_t live = 0;
    for (size_t i = 0; i < em.particles.size(); ++i) {
        Particle p = em.particles[i];
        p.age += dt / p.life;
        if (p.age >= 1.0f) continue;
        p.velocity.y -= fall;
        p.velocity += (em.wind - p.velocity) * k;
        p.position += p.velocity * dt;
        if (em.collide && p.position.y < em.groundHeight && p.velocity.y < 0.0f) {
            p.position.y = em.groundHeight;
            p.velocity.x *= 0.6f;
            p.velocity.z *= 0.6f;
            p.velocity.y = -p.velocity.y * em.bounce;
        }
        p.rotation += p.spinRate * dt;
        em.particles[live++] = p;
    }
    em.particles.resize(live);

    // Spawn count. 64-bit sums: burst and the rate's share are each bounded by the hard
    // limit, so a hostile burst, rate or dt cannot overflow or allocate without bound.
    int64_t n = 0;
    if (!em.burstDone) {
        em.burstDone = true;
        n = std::clamp<int64_t>(em.burst, -kParticleHardLimit, kParticleHardLimit);
    }
    if (em.emitting && em.rate > 0.0f) n += takeWhole(em.rate * dt + em.spawnCarry, em.spawnCarry);
    const int64_t cap = std::min<int64_t>({em.maxParticles, kParticleHardLimit, room});
    n = std::min(n, cap - static_cast<int64_t>(em.particles.size()));
    if (n <= 0) return;

    // Base velocity: turned by the entity, its speed not scaled.
    const Vec3 v = transformDirection(world, em.velocity);
    const float vLen = length(v);
    const Vec3 base = vLen > 1e-6f ? v * (length(em.velocity) / vLen) : Vec3{};

    // No reserve of exactly what this step adds: that reallocates on every spawning update,
    // while push_back's geometric growth reallocates a logarithmic number of times.
    uint32_t& rng = em.rngState;
    for (int64_t i = 0; i < n; ++i) {
        Particle p;
        p.life = std::max(0.001f, (0.75f + 0.5f * nextRandom(rng)) * em.life);
        p.velocity = base + randomInUnitBall(rng) * em.spread;
        const float tau = dt * nextRandom(rng);  // born tau seconds before the step's end
        p.position = origin + randomInUnitBall(rng) * em.radius + p.velocity * tau;
        p.age = tau / p.life;
        p.rotation = 6.2831855f * nextRandom(rng);
        p.spinRate = (2.0f * nextRandom(rng) - 1.0f) * em.spin;
        p.sizeScale = 0.8f + 0.4f * nextRandom(rng);
        p.random = nextRandom(rng);
        em.particles.push_back(p);
    }
}

}  // namespace velko
