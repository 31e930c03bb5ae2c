#pragma once

// The scene's hand-over to the renderer, written once for any sink that has the
// renderer's five frame-input calls (submit with its morph weights, addLight, setGIVolume, submitParticles,
// addReflectionCapture). Scene::submit(renderer, selected) instantiates it for
// velko::Renderer; tests instantiate it with a recorder to see every call exactly as the
// renderer would. The world knows nothing of the renderer: this is where the two meet.

#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/render/renderer.h"
#include "engine/core/math.h"

#include <cstdint>
#include <vector>

namespace velko {

// Length of basis column k of an affine matrix: the scale along that axis.
inline float axisScale(const Mat4& m, int k) {
    return length(Vec3{m[4 * k], m[4 * k + 1], m[4 * k + 2]});
}

// W * (p, 1) divided by its w.
inline Vec3 applyPoint(const Mat4& m, const Vec3& p) {
    const Vec4 h = m * Vec4{p.x, p.y, p.z, 1.0f};
    return Vec3{h.x, h.y, h.z} / h.w;
}

// The renderer instance of one particle of emitter `em`: size eased out over the life,
// colour and opacity linear, with a fade-in over the first 6 % of the life.
inline ParticleInstance particleInstance(const ParticleEmitter& em, const Particle& p) {
    float t = p.age, e = 0.0f, f = 0.0f;
    if (p.age < 0.0f) {
        t = 0.0f;
    } else if (p.age > 1.0f) {
        t = 1.0f;
        e = 1.0f;
        f = 1.0f / 0.06f;
    } else {
        e = 1.0f - (1.0f - p.age) * (1.0f - p.age);
        f = p.age / 0.06f;
    }
    const float size = (em.sizeStart + (em.sizeEnd - em.sizeStart) * e) * p.sizeScale;
    const Vec3 color = em.colorStart + (em.colorEnd - em.colorStart) * t;
    float alpha = em.opacityStart + (em.opacityEnd - em.opacityStart) * t;
    if (f < 1.0f) alpha *= f;
    ParticleInstance out;
    out.centerSize = toVec4(p.position, size);
    out.color = toVec4(color, alpha);
    out.velocitySpin = toVec4(p.velocity, p.rotation);
    out.seedAge = Vec4{p.random, t, 0.0f, 0.0f};
    return out;
}

// A GI volume or reflection capture box (`center`, `extents`) in world space, from its half
// extent in the entity's space: scale stretches it, rotation does not (it stays a
// world-axis box).
template <class Box>
Box worldBox(const Scene& scene, Entity e, const Vec3& extent) {
    const Mat4 w = scene.worldMatrix(e);
    Box out;
    out.center = applyPoint(w, Vec3{});
    out.extents = Vec3{axisScale(w, 0) * extent.x, axisScale(w, 1) * extent.y, axisScale(w, 2) * extent.z};
    return out;
}

// Scene::submit's five passes, each over one pool in dense order: meshes, lights, GI volumes, particles,
// reflection captures. `scratch` holds one emitter's instances at a time.
template <class Sink>
void submitScene(const Scene& scene, Sink& sink, Entity selected, std::vector<ParticleInstance>& scratch) {
    const World& world = scene.world;

    const World::Pool<Animator>* animators = world.findPool<Animator>();
    world.each<MeshRenderer>([&](Entity e, const MeshRenderer& r) {
        const bool highlight = selected != kNoEntity && (e == selected || scene.isAncestor(selected, e));
        if (!r.visible || r.mesh == nullptr) return;
        const Animator* animator = animators != nullptr ? animators->get(e) : nullptr;
        const std::vector<Mat4>* skin =
            animator != nullptr && !animator->skinning.empty() ? &animator->skinning : nullptr;
        // Morph weights: the playing clip's, else the renderer's own (null: the mesh's).
        const std::vector<float>* weights =
            animator != nullptr && !animator->weights.empty() ? &animator->weights : r.morphWeights;
        // Ids are e + 1 so that none is 0, the renderer's "no motion history".
        sink.submit(r.mesh, scene.worldMatrix(e), r.material, highlight, static_cast<uint64_t>(e) + 1u, skin, weights);
    });

    world.each<Light>([&](Entity e, const Light& light) {
        Light copy = light;
        copy.position = applyPoint(scene.worldMatrix(e), light.position);  // direction stays as written
        sink.addLight(copy);
    });

    world.each<GlobalIlluminationVolume>([&](Entity e, const GlobalIlluminationVolume& v) {
        GIVolume out = worldBox<GIVolume>(scene, e, v.extent);
        out.spacing = v.spacing;
        out.intensity = v.intensity;
        sink.setGIVolume(out);
    });

    world.each<ParticleEmitter>([&](Entity, const ParticleEmitter& em) {
        if (em.particles.empty()) return;
        scratch.clear();
        for (const Particle& p : em.particles) scratch.push_back(particleInstance(em, p));
        ParticleBatch batch;
        batch.shape = static_cast<int32_t>(em.shape);
        batch.lit = em.lit;
        batch.additive = em.additive;
        batch.emissive = em.emissive;
        batch.softness = em.soft;
        sink.submitParticles(batch, scratch.data(), static_cast<uint64_t>(scratch.size()));
    });

    world.each<ReflectionCapture>([&](Entity e, const ReflectionCapture& c) {
        ReflectionProbe out = worldBox<ReflectionProbe>(scene, e, c.extent);
        out.blendDistance = c.blend;
        sink.addReflectionCapture(out);
    });
}

}  // namespace velko
