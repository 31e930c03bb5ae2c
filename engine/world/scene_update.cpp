// Scene::update and Scene::updateParticles: one frame of scene time, spin, bob,
// animators and particle emitters.

#include "engine/world/scene.h"

#include "engine/world/animation.h"
#include "engine/world/particles.h"
#include "engine/world/skin.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velko {

namespace {

// Rest pose of e, remembered the first time it is asked for. `bobRestIndex` mirrors
// bobRests, the last entry per entity winning. It is rebuilt whenever it points at an
// entry that no longer names e or holds a different number of entries than the list, so
// code that fills or edits bobRests directly (a level load, a test) never leaves it
// stale, while the usual lookup (one entry per entity) costs O(1).
const BobRest& bobRestOf(Scene& scene, Entity e, const Transform& t) {
    std::vector<BobRest>& rests = scene.bobRests;
    std::unordered_map<Entity, size_t>& index = scene.bobRestIndex;
    auto it = index.find(e);
    const bool stale = it != index.end() && (it->second >= rests.size() || rests[it->second].entity != e);
    if (stale || index.size() != rests.size()) {
        index.clear();
        for (size_t i = 0; i < rests.size(); ++i) index[rests[i].entity] = i;
        it = index.find(e);
    }
    if (it != index.end()) return rests[it->second];
    rests.push_back(BobRest{e, t.position, t.rotation});
    index[e] = rests.size() - 1;
    return rests.back();
}

// Spin and bob, joined with the Transform pool.
void moveSpinAndBob(Scene& scene, World::Pool<Transform>& transforms, float dt) {
    World& world = scene.world;
    world.each<Spin>([&](Entity e, Spin& s) {
        Transform* t = transforms.get(e);
        if (t == nullptr) return;
        const Quat q = Quat::fromAxisAngle(s.axis, s.speed * dt);  // about the entity's own axis
        const Quat r = t->rotation * q;
        // A rotation with no length (a broken file) stays identity instead of turning NaN.
        t->rotation = normalize(r);
    });

    const float seconds = static_cast<float>(scene.time);
    world.each<Bob>([&](Entity e, Bob& b) {
        Transform* t = transforms.get(e);
        if (t == nullptr) return;
        const BobRest rest = bobRestOf(scene, e, *t);
        const float g = seconds * b.speed;
        t->position = Vec3{rest.position.x, rest.position.y + b.amplitude * std::sin(g), rest.position.z};
        t->rotation = rest.rotation * Quat::fromAxisAngle(Vec3{0.0f, 0.0f, 1.0f}, b.roll * std::sin(0.85f * g)) *
                      Quat::fromAxisAngle(Vec3{1.0f, 0.0f, 0.0f}, 0.6f * b.roll * std::sin(0.7f * g + 1.0f));
    });
}

}  // namespace

void Scene::update(float dt) {
    time += static_cast<double>(dt);

    // The Transform pool is looked up once for both joins (pools never move once made).
    // Without one, nothing spins or bobs.
    World::Pool<Transform>* transforms = world.findPool<Transform>();
    if (transforms != nullptr) moveSpinAndBob(*this, *transforms, dt);
    world.each<Animator>([&](Entity e, Animator& a) {
        if (a.skin != nullptr && a.skin->node)
            updateNodeAnimator(*this, e, a, dt);
        else
            updateAnimator(*this, e, a, dt);
    });
    updateParticles(dt);
}

void Scene::poseAnimations() {
    world.each<Animator>([&](Entity e, Animator& a) {
        if (a.skin == nullptr) return;
        if (a.skin->node)
            sampleNodeAnimatorWeights(a);
        else
            updateAnimator(*this, e, a, 0.0f);
    });
}

void Scene::setTime(double seconds) {
    time = seconds;
    world.each<Animator>([&](Entity, Animator& a) {
        a.time = static_cast<float>(static_cast<double>(a.speed) * seconds);
        a.previousTime = a.time;
    });
}

void Scene::updateParticles(float dt) {
    // All emitters share kSceneParticleLimit: each may hold what the others leave.
    const World::Pool<ParticleEmitter>* pool = world.findPool<ParticleEmitter>();
    if (pool == nullptr) return;
    int64_t live = 0;
    for (const ParticleEmitter& em : pool->components) live += static_cast<int64_t>(em.particles.size());
    bool limited = false;
    world.each<ParticleEmitter>([&](Entity e, ParticleEmitter& em) {
        live -= static_cast<int64_t>(em.particles.size());
        const int64_t room = std::max<int64_t>(kSceneParticleLimit - live, 0);
        updateEmitter(*this, e, em, dt, room);
        live += static_cast<int64_t>(em.particles.size());
        if (static_cast<int64_t>(em.particles.size()) >= room && room < std::min<int64_t>(em.maxParticles, kParticleHardLimit))
            limited = true;
    });
    if (limited && !particleLimitReported) {
        log(LogLevel::Warn, "Particles: the scene holds %lld live particles, its limit; emitters spawn again as they die",
            static_cast<long long>(live));
        particleLimitReported = true;
    }
}

}  // namespace velko
