/*
 * Fills a Scene with entities and components, hands it to a recording sink through submitScene,
 * and compares what arrived with values worked out by hand. The fixture owns the scene and one
 * shared mesh; each test adds what it needs and then calls record(), which returns a fresh
 * Recorder. Some records point back into the scene, so they are read while it is alive and
 * unchanged. The light and volume test also sends the same scene through a real Renderer and looks
 * at its frame lists.
 */
#include "engine/render/scene_submit.h"

#include "tests/world/world_sim_fixtures.h"

#include "engine/render/renderer_test_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace velko {
namespace {

using simtest::expectNear;
using simtest::groundQuad;
using simtest::meshRenderer;

// Records every call of the hand-over exactly as it was made.
struct Recorder {
    // Matrix and material are copies, but mesh, skin and weights stay the pointers that were
    // passed, so a test can check which object they refer to and not just its contents.
    struct Draw {
        const Mesh* mesh;
        Mat4 model;
        Material material;
        bool highlight;
        uint64_t id;
        const std::vector<Mat4>* skin;
        const std::vector<float>* weights;
    };
    struct Batch {
        ParticleBatch batch;
        std::vector<ParticleInstance> instances;
    };
    std::vector<Draw> draws;
    std::vector<Light> lights;
    std::vector<GIVolume> volumes;
    std::vector<Batch> batches;
    std::vector<ReflectionProbe> probes;

    void submit(const Mesh* mesh, const Mat4& model, const Material& material, bool highlight, uint64_t id,
                const std::vector<Mat4>* skin, const std::vector<float>* weights) {
        draws.push_back({mesh, model, material, highlight, id, skin, weights});
    }
    void addLight(const Light& l) { lights.push_back(l); }
    // Appends where a single slot would do, so a test sees how many volumes were handed over and
    // in what order.
    void setGIVolume(const GIVolume& v) { volumes.push_back(v); }
    // The instances are copied out of p during the call, because the scratch vector that record()
    // lends to submitScene is destroyed when record() returns.
    void submitParticles(const ParticleBatch& b, const ParticleInstance* p, uint64_t n) {
        batches.push_back({b, std::vector<ParticleInstance>(p, p + n)});
    }
    void addReflectionCapture(const ReflectionProbe& p) { probes.push_back(p); }
};

Recorder record(const Scene& scene, Entity selected) {
    Recorder r;
    std::vector<ParticleInstance> scratch;
    submitScene(scene, r, selected, scratch);
    return r;
}

class SceneHandOver : public ::testing::Test {
protected:
    // Declared before mScene so that it is destroyed after it: the MeshRenderer components hold
    // this mesh as a raw pointer.
    std::unique_ptr<Mesh> mMesh = groundQuad(-1, 1, -1, 1, 0);
    Scene mScene;

    // Each entity sits one unit along x from its parent, so in a chain of these the world x equals
    // the depth, counting the root as 1.
    Entity drawn(const char* name, Entity parent = kNoEntity) {
        Transform t;
        t.parent = parent;
        t.position = {1, 0, 0};
        const Entity e = mScene.create(name, t);
        mScene.world.pool<MeshRenderer>().add(e, meshRenderer(mMesh.get()));
        return e;
    }
};

TEST_F(SceneHandOver, MeshesCarryWorldMatrixIdAndHighlight) {
    const Entity root = drawn("root");
    Entity deepest = root;
    for (int i = 1; i < 64; ++i) deepest = drawn("child", deepest);  // 64 levels in all
    const Entity other = drawn("other");
    const Entity hidden = drawn("hidden", root);
    mScene.world.get<MeshRenderer>(hidden)->visible = false;
    const Entity empty = drawn("empty");
    mScene.world.get<MeshRenderer>(empty)->mesh = nullptr;
    const Entity water = drawn("water");
    mScene.world.get<MeshRenderer>(water)->material.water = true;
    mScene.world.get<MeshRenderer>(water)->material.baseColor = {0, 0, 1};

    const Recorder none = record(mScene, kNoEntity);
    ASSERT_EQ(none.draws.size(), 66u);  // 64 in the chain, other, water
    for (const Recorder::Draw& d : none.draws) EXPECT_FALSE(d.highlight);

    // Selecting the root must highlight its whole subtree, while other and water, which have no
    // parent, stay plain.
    const Recorder picked = record(mScene, root);
    ASSERT_EQ(picked.draws.size(), 66u);
    const World::Pool<MeshRenderer>& pool = *mScene.world.findPool<MeshRenderer>();
    size_t k = 0;
    // Draws are expected in pool order, so k walks the pool beside them and steps over the two
    // entities that give no draw. The last pool entry, water, is drawn, which keeps the inner loop
    // from running off the end.
    for (const Recorder::Draw& d : picked.draws) {
        while (pool.ids[k] == hidden || pool.ids[k] == empty) ++k;  // skipped, in pool order
        const Entity e = pool.ids[k++];
        SCOPED_TRACE(e);
        // Ids are shifted by one, so entity 0 arrives as 1.
        EXPECT_EQ(d.id, static_cast<uint64_t>(e) + 1u);
        EXPECT_EQ(d.model, mScene.worldMatrix(e));
        EXPECT_EQ(d.highlight, e != other && e != water);
        EXPECT_EQ(d.skin, nullptr);
    }
    // The chain was added first, so draw 63 is its deepest entity: 64 offsets of one unit add up
    // to x = 64.
    expectNear(picked.draws[63].model.translationPart(), Vec3{64, 0, 0}, 1e-4f);
    EXPECT_EQ(picked.draws.back().material.baseColor, (Vec3{0, 0, 1}));  // water drawn like any mesh
    (void)deepest;
}

TEST_F(SceneHandOver, SkinningListOnlyWhenTheAnimatorHasOne) {
    const Entity bare = drawn("bare");
    const Entity skinned = drawn("skinned");
    mScene.world.pool<Animator>().add(bare, Animator{});  // empty skinning: drawn unskinned
    Animator a;
    a.skinning = {Mat4{}, Mat4{}};
    mScene.world.pool<Animator>().add(skinned, a);
    const Recorder r = record(mScene, kNoEntity);
    ASSERT_EQ(r.draws.size(), 2u);
    EXPECT_EQ(r.draws[0].skin, nullptr);
    // Compared by address: the draw must refer to the skinning list of the component in the world,
    // not to a copy or to the local a.
    EXPECT_EQ(r.draws[1].skin, &mScene.world.get<Animator>(skinned)->skinning);
}

TEST_F(SceneHandOver, LightsVolumesAndCapturesInWorldSpace) {
    Transform t;
    t.position = {5, 0, 0};
    t.rotation = Quat::fromAxisAngle({0, 0, 1}, kPi / 2);
    t.scale = {2, 1, 1};
    const Entity e = mScene.create("turned", t);
    Light light;
    // With the entity at x = 5, the quarter turn about z takes this offset to (-1, 0, 0), which
    // puts the light at (4, 0, 0).
    light.position = {0, 1, 0};
    light.direction = {0, 0, -1};
    light.color = {1, 0.5f, 0.25f};
    light.spotAngle = 30.0f;
    mScene.world.pool<Light>().add(e, light);
    mScene.world.pool<ReflectionCapture>().add(e, ReflectionCapture{{1, 2, 3}, 0.75f});
    mScene.world.pool<GlobalIlluminationVolume>().add(e, GlobalIlluminationVolume{{4, 5, 6}, 2.0f, 0.5f});
    Transform far;
    far.position = {0, 100, 0};
    mScene.world.pool<GlobalIlluminationVolume>().add(mScene.create("second", far),
                                                      GlobalIlluminationVolume{{1, 1, 1}, 1.0f, 1.0f});

    const Recorder r = record(mScene, kNoEntity);
    ASSERT_EQ(r.lights.size(), 1u);
    // The offset turns (and scales) with the entity; the direction stays as written.
    // Scale (2, 1, 1) stretches local x, which the quarter turn maps to world y: the
    // offset (0, 1, 0) is along local y, so it is not stretched.
    expectNear(r.lights[0].position, Vec3{4, 0, 0}, 1e-6f);
    EXPECT_EQ(r.lights[0].direction, (Vec3{0, 0, -1}));
    EXPECT_EQ(r.lights[0].color, light.color);
    EXPECT_EQ(r.lights[0].spotAngle, 30.0f);

    ASSERT_EQ(r.probes.size(), 1u);
    expectNear(r.probes[0].center, Vec3{5, 0, 0}, 1e-6f);
    expectNear(r.probes[0].extents, Vec3{2, 2, 3}, 1e-6f);  // x doubled, not turned
    EXPECT_EQ(r.probes[0].blendDistance, 0.75f);

    ASSERT_EQ(r.volumes.size(), 2u);  // every volume; the renderer keeps the first
    expectNear(r.volumes[0].center, Vec3{5, 0, 0}, 1e-6f);
    // Scale doubles x from 4 to 8. Had the box turned with the entity, x and y would have traded
    // places, giving (5, 8, 6).
    expectNear(r.volumes[0].extents, Vec3{8, 5, 6}, 1e-6f);
    EXPECT_EQ(r.volumes[0].spacing, 2.0f);
    EXPECT_EQ(r.volumes[0].intensity, 0.5f);
    expectNear(r.volumes[1].center, Vec3{0, 100, 0}, 0.0f);

    // Through the real renderer's frame lists (these calls need no GL).
    Renderer renderer;
    renderer.begin(Camera{}, Sun{}, Environment{});
    mScene.submit(renderer, kNoEntity);
    ASSERT_TRUE(renderer.core().giVolumeSet);
    // Both volumes are submitted; if the later one replaced the first, the center would be (0,
    // 100, 0).
    expectNear(renderer.core().giVolume.center, Vec3{5, 0, 0}, 1e-6f);
    EXPECT_EQ(renderer.core().lights.size(), 1u);
    EXPECT_EQ(renderer.core().reflectionCaptures.size(), 1u);
}

TEST_F(SceneHandOver, ParticlesFadeInGrowAndClampTheirAge) {
    ParticleEmitter em;
    em.shape = ParticleEmitter::Shape::Sparks;
    em.lit = false;
    em.additive = true;
    em.emissive = 30.0f;
    em.soft = 0.05f;
    em.sizeStart = 0.2f;
    em.sizeEnd = 1.0f;
    em.colorStart = {1, 0, 0};
    em.colorEnd = {0, 0, 1};
    em.opacityStart = 0.8f;
    em.opacityEnd = 0.0f;
    // Here t is the age clamped to 0..1. Expected size eases out as 0.2 + 0.8 * (1 - (1 - t)^2),
    // so t = 0.5 gives 0.8. Expected alpha is 0.8 * (1 - t) times a fade-in factor, which is one
    // half at t = 0.03 and full by t = 0.5, giving 0.4 there.
    struct Case { float age; float size; float alpha; float t; };
    const Case cases[] = {
        {0.0f, 0.2f, 0.0f, 0.0f},                        // born this frame: invisible
        {0.03f, 0.2f + 0.8f * (1 - 0.97f * 0.97f), 0.8f * 0.97f * 0.5f, 0.03f},  // half the fade-in
        {0.5f, 0.2f + 0.8f * 0.75f, 0.4f, 0.5f},
        {1.0f, 1.0f, 0.0f, 1.0f},
        {1.7f, 1.0f, 0.0f, 1.0f},                        // spawned past its end: clamped
        {-0.2f, 0.2f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Particle p;
        p.age = c.age;
        p.sizeScale = 1.5f;
        p.position = {1, 2, 3};
        p.velocity = {0, 1, 0};
        p.rotation = 0.25f;
        p.random = 0.625f;
        em.particles.push_back(p);
    }
    mScene.world.pool<ParticleEmitter>().add(mScene.create("sparks"), em);
    mScene.world.pool<ParticleEmitter>().add(mScene.create("idle"), ParticleEmitter{});  // no batch

    const Recorder r = record(mScene, kNoEntity);
    ASSERT_EQ(r.batches.size(), 1u);
    const ParticleBatch& b = r.batches[0].batch;
    EXPECT_EQ(b.shape, 2);
    EXPECT_FALSE(b.lit);
    EXPECT_TRUE(b.additive);
    EXPECT_EQ(b.emissive, 30.0f);
    EXPECT_EQ(b.softness, 0.05f);
    ASSERT_EQ(r.batches[0].instances.size(), std::size(cases));
    // Instances keep the order of the emitter's particles, so index i pairs each with its case.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const ParticleInstance& in = r.batches[0].instances[i];
        SCOPED_TRACE(c.age);
        EXPECT_EQ(xyz(in.centerSize), (Vec3{1, 2, 3}));
        // The particle's own sizeScale multiplies the eased size: 0.8 becomes 1.2 at half age.
        EXPECT_NEAR(in.centerSize.w, c.size * 1.5f, 1e-6f);
        // Color blends linearly with the clamped age, unlike size: red to blue gives (0.5, 0, 0.5)
        // at the midpoint.
        expectNear(xyz(in.color), Vec3{1 - c.t, 0, c.t}, 1e-6f);
        EXPECT_NEAR(in.color.w, c.alpha, 1e-6f);
        EXPECT_EQ(in.velocitySpin, (Vec4{0, 1, 0, 0.25f}));
        // The clamped age is packed beside the random value, so 1.7 arrives as 1 and -0.2 as 0.
        EXPECT_EQ(in.seedAge, (Vec4{0.625f, c.t, 0, 0}));
    }
}

}  // namespace
}  // namespace velko
