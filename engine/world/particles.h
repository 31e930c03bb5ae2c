#pragma once

// CPU particle simulation: each ParticleEmitter (engine/world/components.h) spawns, moves
// and drops its own particles in world space, drawing from its own xorshift generator so
// that a seed and a sequence of time steps always give the same particles.

#include "engine/world/components.h"
#include "engine/world/entity.h"
#include "engine/core/math.h"

#include <cstdint>

namespace velko {

class Scene;

// Most live particles one emitter keeps, whatever its `maxParticles` says: a level file
// with a huge `max` must not be able to take all memory (64 bytes of instance and 48 of
// particle each, so about 7 MB per emitter at this limit).
inline constexpr int32_t kParticleHardLimit = 65536;
// Most live particles of all emitters of one scene together (about 115 MB): a level of many
// emitters at their cap must not be able to take all memory either.
inline constexpr int64_t kSceneParticleLimit = int64_t(1) << 20;

// The settings that tell emitter presets apart; every other setting of an emitter made from
// one is 0 or false (burst, warm-up), the seed 1 and the running state at its start values.
struct ParticlePreset {
    ParticleEmitter::Shape shape;
    float rate, life;
    Vec3 velocity;
    float spread, radius, gravity, drag;
    Vec3 wind;
    float sizeStart, sizeEnd;
    Vec3 colorStart, colorEnd;
    float opacityStart, opacityEnd, spin;
    bool lit, additive;
    float emissive, soft;
    bool collide;
    int32_t maxParticles;
};

// A complete emitter from a preset (as ParticleEmitter::smoke, dust and sparks make theirs).
ParticleEmitter emitterFromPreset(const ParticlePreset& preset);

// One xorshift32 step (13, 17, 5); returns a uniform number in [0, 1) from the new state.
float nextRandom(uint32_t& state);

// Uniform point in the unit ball by rejection (three steps per try).
Vec3 randomInUnitBall(uint32_t& state);

// Advances one emitter of entity e by dt seconds: seeding and warm-up on the first call,
// then ageing, forces, ground bounce and compaction of the live particles, then spawning.
// The scene is only read (the emitter's world matrix and the ground probe). `room` is the
// most live particles the scene leaves this emitter (its share of kSceneParticleLimit).
void updateEmitter(const Scene& scene, Entity e, ParticleEmitter& emitter, float dt,
                   int64_t room = kSceneParticleLimit);

}  // namespace velko
