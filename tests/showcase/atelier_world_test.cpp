// The Atelier's world, its shots and its per-frame animation.

#include "apps/showcase/atelier.h"
#include "apps/showcase/atelier_meshes.h"

#include "engine/formats/gltf.h"
#include "engine/world/model.h"
#include "engine/gpu/mesh.h"
#include "engine/world/view.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/texture.h"

#include "tests/support/coplanar_faces.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace velko {
namespace {

std::vector<std::string> namesInOrder(const Scene& scene) {
    std::vector<std::string> names;
    scene.world.each<Name>([&](Entity, const Name& n) { names.push_back(n.value); });
    return names;
}

void expectVec(const Vec3& v, const Vec3& expected, const char* what) {
    EXPECT_FLOAT_EQ(v.x, expected.x) << what;
    EXPECT_FLOAT_EQ(v.y, expected.y) << what;
    EXPECT_FLOAT_EQ(v.z, expected.z) << what;
}

TEST(AtelierWorld, WithoutModelsHas41EntitiesInOrder) {
    Assets assets;  // nothing registered: meshes stay null, maps empty, no model, no fox
    Scene scene;
    // Whatever the scene held before is gone.
    const Entity old = scene.create("Old Level");
    scene.world.pool<Light>().add(old, Light{});
    scene.time = 12.0;
    scene.unresolvedImports = {"models/Gone.glb"};  // the last level's: never the Atelier's to save
    scene.particleLimitReported = true;
    scene.bobRests.push_back({old, {1.0f, 2.0f, 3.0f}, Quat{}});
    scene.bobRestIndex[old] = 0;
    Sun sun;
    sun.cascades = 3;
    Environment environment;
    Texture sky;  // no GL texture: only its address is kept
    environment.hdri = &sky;
    buildAtelierWorld(scene, assets, sun, environment);

    const std::vector<std::string> expected = {
        "Floor", "Walls", "Woodwork", "Hearth", "Mantel", "Logs", "Embers", "Table", "Shelves", "Rug",
        "Plinth (Paint)", "Plinth (Chrome)", "Chrome Ball", "Courtyard", "Tree 1", "Tree 2", "Tree 3", "Tree 4",
        "Vase 1", "Vase 2", "Vase 3", "Candle 1", "Candle Flame 1", "Candle 2", "Candle Flame 2", "Candle 3",
        "Candle Flame 3", "Candle 4", "Candle Flame 4", "Fire", "Flames", "Sparks", "Smoke", "Dust", "Sconce West",
        "Sconce Glow", "Sconce East", "Sconce Glow", "Atelier Lighting", "Atelier Reflections", "Paint Sample"};
    EXPECT_EQ(namesInOrder(scene), expected);
    EXPECT_EQ(scene.world.liveCount, 41u);
    EXPECT_EQ(scene.time, 0.0);
    EXPECT_EQ(scene.find("Old Level"), kNoEntity);
    EXPECT_TRUE(scene.unresolvedImports.empty());
    EXPECT_FALSE(scene.particleLimitReported);
    EXPECT_TRUE(scene.bobRests.empty());
    EXPECT_TRUE(scene.bobRestIndex.empty());

    // Sun: the given values; the cascade count is left alone.
    expectVec(sun.direction, {0.898922f, -0.3196167f, -0.2996407f}, "sun direction");
    EXPECT_EQ(sun.intensity, 7.0f);
    EXPECT_EQ(sun.shadowDistance, 40.0f);
    EXPECT_EQ(sun.angle, 0.54f);
    EXPECT_EQ(sun.cascades, 3);
    // Environment: every field set, including the ones a level may have changed.
    EXPECT_EQ(environment.hdri, nullptr);
    EXPECT_TRUE(environment.volumetricFog);
    EXPECT_EQ(environment.fogVolumeDistance, 32.0f);
    EXPECT_EQ(environment.fogFalloff, 0.0f);
    EXPECT_EQ(environment.aerial, 4.0f);
    EXPECT_EQ(environment.whiteTemperature, 5600.0f);
    EXPECT_EQ(environment.exposureMax, 6.0f);
    EXPECT_TRUE(environment.autoExposure);
    EXPECT_FALSE(environment.dof);

    // A missing mesh still gets its renderer, without a mesh; materials keep their values.
    const MeshRenderer* floor = scene.world.get<MeshRenderer>(scene.find("Floor"));
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->mesh, nullptr);
    EXPECT_EQ(floor->material.clearCoat, 0.4f);
    EXPECT_EQ(floor->material.heightScale, 0.01f);
    EXPECT_EQ(floor->material.roughness, 1.0f);
    const MeshRenderer* woodwork = scene.world.get<MeshRenderer>(scene.find("Woodwork"));
    EXPECT_EQ(woodwork->material.normalUV.rotation, 1.5707964f);
    EXPECT_EQ(woodwork->material.occlusionUV.rotation, 0.0f);
    EXPECT_EQ(scene.world.get<MeshRenderer>(scene.find("Mantel"))->material.clearCoat, 0.4f);

    // Lights: the fire, a candle flame, the sconces.
    const Light* fire = scene.world.get<Light>(scene.find("Fire"));
    ASSERT_NE(fire, nullptr);
    expectVec(fire->position, {0.0f, 0.15f, 0.3f}, "fire offset");
    EXPECT_EQ(fire->intensity, 22.0f);
    EXPECT_EQ(fire->range, 9.0f);
    EXPECT_TRUE(fire->castShadows);
    const Entity flame = scene.find("Candle Flame 3");
    EXPECT_EQ(scene.world.get<Transform>(flame)->parent, scene.find("Candle 3"));
    EXPECT_EQ(scene.world.get<Light>(flame)->intensity, 1.6f);
    EXPECT_FALSE(scene.world.get<Light>(flame)->castShadows);
    const Light* sconce = scene.world.get<Light>(scene.find("Sconce East"));
    EXPECT_EQ(sconce->spotAngle, 100.0f);
    EXPECT_EQ(sconce->spotSoftness, 0.6f);

    // The two glows hang below their own sconces; a search by name finds the west one.
    std::vector<Entity> glows;
    scene.world.each<Name>([&](Entity e, const Name& n) {
        if (n.value == "Sconce Glow") glows.push_back(e);
    });
    ASSERT_EQ(glows.size(), 2u);
    EXPECT_EQ(scene.world.get<Transform>(glows[0])->parent, scene.find("Sconce West"));
    EXPECT_EQ(scene.world.get<Transform>(glows[1])->parent, scene.find("Sconce East"));
    EXPECT_EQ(scene.find("Sconce Glow"), glows[0]);

    const GlobalIlluminationVolume* gi = scene.world.get<GlobalIlluminationVolume>(scene.find("Atelier Lighting"));
    ASSERT_NE(gi, nullptr);
    EXPECT_EQ(gi->spacing, 1.25f);
    const ReflectionCapture* rc = scene.world.get<ReflectionCapture>(scene.find("Atelier Reflections"));
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->blend, 0.4f);
    expectVec(rc->extent, {5.0f, 2.9f, 6.0f}, "capture extent");

    // Trees stand on the courtyard at their lattice-random places.
    const Transform* tree3 = scene.world.get<Transform>(scene.find("Tree 3"));
    EXPECT_FLOAT_EQ(tree3->position.x, -12.0f - 5.0f * latticeRandom(2, 1, 61));
    EXPECT_EQ(tree3->position.z, -15.0f);
    EXPECT_EQ(scene.world.get<Transform>(scene.find("Tree 4"))->position.z, 16.0f);
}

TEST(AtelierWorld, CandlesStandOnTheirSurfacesClearOfTheMasonry) {
    Assets assets;
    Scene scene;
    Sun sun;
    Environment environment;
    buildAtelierWorld(scene, assets, sun, environment);
    // The tops candles stand on (the table's, placed at (0.6, 0, 0.3); the mantel shelf's) and
    // the masonry they must keep out of (the hearth's boxes above the floor), in world metres.
    struct Box { Vec3 min, max; };
    const Box tops[] = {{{-0.4f, 0.81f, -0.25f}, {1.6f, 0.81f, 0.85f}}, {{-1.45f, 1.7f, -6.0f}, {1.45f, 1.7f, -5.22f}}};
    const Box masonry[] = {
        {{-1.0f, 1.7f, -6.0f}, {1.0f, 4.5f, -5.5f}},   // chimney breast
        {{-1.2f, 1.0f, -6.0f}, {1.2f, 1.6f, -5.4f}},   // lintel
        {{-1.45f, 1.6f, -6.0f}, {1.45f, 1.7f, -5.22f}},  // mantel
    };
    constexpr float kRadius = 0.035f, kHeight = 0.22f;
    for (int k = 1; k <= 4; ++k) {
        const std::string name = "Candle " + std::to_string(k);
        SCOPED_TRACE(name);
        const Entity candle = scene.find(name);
        ASSERT_NE(candle, kNoEntity);
        const Vec3 p = scene.world.get<Transform>(candle)->position;
        // It stands on one of the tops, wholly on it.
        bool standing = false;
        for (const Box& top : tops)
            standing |= p.y == top.min.y && p.x - kRadius >= top.min.x && p.x + kRadius <= top.max.x &&
                        p.z - kRadius >= top.min.z && p.z + kRadius <= top.max.z;
        EXPECT_TRUE(standing) << p.x << " " << p.y << " " << p.z;
        // Neither its wax nor its flame's light lies inside the masonry.
        const Vec3 light = transformPoint(scene.worldMatrix(scene.find("Candle Flame " + std::to_string(k))), {});
        for (const Box& b : masonry) {
            const bool waxInside = p.x + kRadius > b.min.x && p.x - kRadius < b.max.x && p.z + kRadius > b.min.z &&
                                   p.z - kRadius < b.max.z && p.y + kHeight > b.min.y && p.y < b.max.y;
            EXPECT_FALSE(waxInside) << "box from " << b.min.x << " " << b.min.y << " " << b.min.z;
            const bool lightInside = light.x > b.min.x && light.x < b.max.x && light.y > b.min.y &&
                                     light.y < b.max.y && light.z > b.min.z && light.z < b.max.z;
            EXPECT_FALSE(lightInside) << "box from " << b.min.x << " " << b.min.y << " " << b.min.z;
        }
    }
}

TEST(AtelierWorld, EmittersCarryTheirTableValues) {
    Assets assets;
    Scene scene;
    Sun sun;
    Environment environment;
    buildAtelierWorld(scene, assets, sun, environment);
    struct Row {
        const char* name;
        ParticleEmitter::Shape shape;
        float rate, warmup, life, sizeStart, sizeEnd, emissive;
        bool additive, collide;
        int32_t maxParticles;
        uint32_t seed;
        Vec3 velocity, wind;
    };
    using S = ParticleEmitter::Shape;
    const Row rows[] = {
        {"Flames", S::Smoke, 45, 1, 0.55f, 0.11f, 0.04f, 5, true, false, 64, 7, {0, 0.9f, 0}, {0, 0, 0}},
        {"Sparks", S::Sparks, 14, 2, 1.4f, 0.012f, 0.006f, 24, true, true, 300, 11, {0, 1.6f, 0.35f}, {0, 0.7f, 0.2f}},
        {"Smoke", S::Smoke, 8, 3, 2.6f, 0.14f, 0.55f, 0, false, false, 256, 13, {0, 0.7f, 0}, {0, 0.5f, -0.1f}},
        {"Dust", S::Dust, 45, 10, 10, 0.007f, 0.007f, 0, false, false, 600, 17, {0, 0.02f, 0}, {0.05f, 0, 0.02f}},
    };
    for (const Row& r : rows) {
        const Entity e = scene.find(r.name);
        const ParticleEmitter* p = scene.world.get<ParticleEmitter>(e);
        ASSERT_NE(p, nullptr) << r.name;
        EXPECT_EQ(p->shape, r.shape) << r.name;
        EXPECT_TRUE(p->emitting) << r.name;
        EXPECT_EQ(p->burst, 0) << r.name;
        EXPECT_EQ(p->rate, r.rate) << r.name;
        EXPECT_EQ(p->warmup, r.warmup) << r.name;
        EXPECT_EQ(p->life, r.life) << r.name;
        EXPECT_EQ(p->sizeStart, r.sizeStart) << r.name;
        EXPECT_EQ(p->sizeEnd, r.sizeEnd) << r.name;
        EXPECT_EQ(p->emissive, r.emissive) << r.name;
        EXPECT_EQ(p->additive, r.additive) << r.name;
        EXPECT_EQ(p->collide, r.collide) << r.name;
        EXPECT_EQ(p->bounce, 0.35f) << r.name;
        EXPECT_EQ(p->maxParticles, r.maxParticles) << r.name;
        EXPECT_EQ(p->seed, r.seed) << r.name;
        expectVec(p->velocity, r.velocity, r.name);
        expectVec(p->wind, r.wind, r.name);
    }
    // The fire's three emitters hang below it; the dust floats on its own.
    const Entity fire = scene.find("Fire");
    for (const char* child : {"Flames", "Sparks", "Smoke"})
        EXPECT_EQ(scene.world.get<Transform>(scene.find(child))->parent, fire) << child;
    EXPECT_EQ(scene.world.get<Transform>(scene.find("Dust"))->parent, kNoEntity);
}

TEST(AtelierAnimation, FoxWalksItsEllipseAndTheFireFlickers) {
    Assets assets;
    Scene scene;
    Sun sun;
    Environment environment;
    buildAtelierWorld(scene, assets, sun, environment);
    // No fox without its model: the update skips it. Stand one in by name.
    const Entity fox = scene.create("Fox");
    scene.world.get<Transform>(fox)->scale = Vec3{0.01f, 0.01f, 0.01f};

    updateAtelier(scene, 0.0f);
    const Transform* t = scene.world.get<Transform>(fox);
    expectVec(t->position, {2.9f, 0.0f, 0.3f}, "fox at 0");
    EXPECT_FLOAT_EQ(t->rotation.y, 0.0f);
    EXPECT_FLOAT_EQ(t->rotation.w, 1.0f);

    updateAtelier(scene, 0.5f);
    EXPECT_NEAR(t->position.x, 2.86685f, 1e-5f);
    EXPECT_NEAR(t->position.z, 0.790629f, 1e-5f);
    EXPECT_EQ(t->position.y, 0.0f);
    EXPECT_NEAR(2.0f * std::atan2(t->rotation.y, t->rotation.w), -0.13531f, 1e-5f);
    EXPECT_FLOAT_EQ(t->scale.x, 0.01f);  // scale and parent stay
    const Light* fire = scene.world.get<Light>(scene.find("Fire"));
    EXPECT_NEAR(fire->position.x, 0.0179542f, 1e-6f);
    EXPECT_NEAR(fire->position.y, 0.134864f, 1e-6f);
    EXPECT_EQ(fire->position.z, 0.3f);
    EXPECT_EQ(fire->range, 9.0f);  // the other fields stay

    // No state: any time, in any order, gives the same pose; the flicker stays in its band.
    float lo = 1e9f, hi = -1e9f;
    for (int k = 0; k < 4000; ++k) {
        updateAtelier(scene, 0.0137f * static_cast<float>(k) - 7.0f);
        lo = std::min(lo, fire->intensity);
        hi = std::max(hi, fire->intensity);
    }
    EXPECT_GE(lo, 14.52f);
    EXPECT_LE(hi, 22.66f);
    EXPECT_LT(lo, 17.0f);  // and it does move
    EXPECT_GT(hi, 20.0f);
    updateAtelier(scene, 0.5f);
    EXPECT_NEAR(t->position.x, 2.86685f, 1e-5f);

    // Missing entities, or a fire without a light, are skipped.
    Scene empty;
    updateAtelier(empty, 1.0f);
    const Entity bare = empty.create("Fire");
    updateAtelier(empty, 1.0f);
    EXPECT_EQ(empty.world.get<Light>(bare), nullptr);
}

TEST(AtelierShots, FiveNamedShotsOnlyChessFocuses) {
    const std::vector<ShowcaseShot>& shots = atelierShots();
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_EQ(&shots, &atelierShots());
    const char* names[] = {"hall", "windows", "hearth", "chess", "floor"};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_STREQ(shots[k].name, names[k]);
        EXPECT_EQ(shots[k].focus > 0.0f, k == 3) << names[k];
        // Every shot looks from inside the room.
        EXPECT_GT(shots[k].position.x, -5.0f);
        EXPECT_LT(shots[k].position.x, 5.0f);
        EXPECT_LT(std::fabs(shots[k].position.z), 6.0f);
    }
    EXPECT_EQ(shots[3].focus, 0.88f);
    EXPECT_EQ(shots[3].fovDeg, 40.0f);
}

class AtelierWorldGl : public GlFixture {};

// Bounds of the positions of every mesh at or below root, through the entities' world matrices.
void placedBounds(const Scene& scene, Entity root, Vec3& lo, Vec3& hi) {
    lo = Vec3{1e30f, 1e30f, 1e30f};
    hi = Vec3{-1e30f, -1e30f, -1e30f};
    scene.world.each<MeshRenderer>([&](Entity e, const MeshRenderer& mr) {
        if ((e != root && !scene.isAncestor(root, e)) || mr.mesh == nullptr) return;
        const Mat4 m = scene.worldMatrix(e);
        for (const Vec3& p : mr.mesh->positions) {
            const Vec3 q = transformPoint(m, p);
            lo = Vec3{std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = Vec3{std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    });
}

TEST_F(AtelierWorldGl, ModelsArePlacedOnTheirSpotsAndTheFoxWalks) {
    // The three models this machine has, stood in for by the fox's small file under their
    // names (what matters is their names and geometry, not their looks), and the fox.
    test::TempDir dir;
    const std::string fox = std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb";
    Assets assets;
    for (const char* name : {"SheenChair", "WaterBottle", "BoomBox", "ScatteringSkull", "Fox"}) {
        std::filesystem::copy_file(fox, dir / (std::string(name) + ".glb"));
        ASSERT_NE(importGltf(dir / (std::string(name) + ".glb"), assets), nullptr) << name;
    }
    Scene probe;
    instantiateModel(probe, *assets.model("Fox"), Transform{}, "");
    const uint64_t perModel = probe.world.liveCount;

    Scene scene;
    Sun sun;
    Environment environment;
    buildAtelierWorld(scene, assets, sun, environment);
    EXPECT_EQ(scene.world.liveCount, 41u + 5u * perModel);
    for (const char* missing : {"Chess Set", "Courtyard Lantern", "Lantern Light"})
        EXPECT_EQ(scene.find(missing), kNoEntity) << missing;

    // Measured by height: the bottle stands 0.26 m tall on the upper shelf (yaw about y
    // leaves heights alone, so the vertices show it exactly).
    Vec3 lo, hi;
    placedBounds(scene, scene.find("Bottle"), lo, hi);
    EXPECT_NEAR(lo.y, 1.79f, 1e-4f);
    EXPECT_NEAR(hi.y - lo.y, 0.26f, 1e-4f);
    // Measured across: the radio, turned a quarter, is 0.42 m across, centred on its spot.
    placedBounds(scene, scene.find("Radio"), lo, hi);
    EXPECT_NEAR(std::max(hi.x - lo.x, hi.z - lo.z), 0.42f, 1e-3f);
    EXPECT_NEAR((lo.x + hi.x) * 0.5f, 4.82f, 1e-3f);
    EXPECT_NEAR((lo.z + hi.z) * 0.5f, 0.3f, 1e-3f);
    EXPECT_NEAR(lo.y, 1.79f, 1e-4f);
    // The chair: on the floor.
    placedBounds(scene, scene.find("Velvet Chair"), lo, hi);
    EXPECT_NEAR(lo.y, 0.0f, 1e-4f);
    // The skull (here the fox, longer than a skull is deep): 0.19 m tall on the mantel shelf,
    // in front of the chimney breast's face at z = -5.5, not inside it.
    placedBounds(scene, scene.find("Skull"), lo, hi);
    EXPECT_NEAR(lo.y, 1.7f, 1e-4f);
    EXPECT_NEAR(hi.y - lo.y, 0.19f, 1e-4f);
    EXPECT_GE(lo.z, -5.5f);

    // The fox: at its start, a hundredth of its size, every animator walking at once with
    // IK on its two legs; the cross-fade's duration is not touched.
    const Entity root = scene.find("Fox");
    ASSERT_NE(root, kNoEntity);
    expectVec(scene.world.get<Transform>(root)->position, {3.0f, 0.0f, 0.3f}, "fox");
    EXPECT_EQ(scene.world.get<Transform>(root)->scale.x, 0.01f);
    int animators = 0;
    scene.world.each<Animator>([&](Entity e, const Animator& a) {
        if (e != root && !scene.isAncestor(root, e)) return;
        ++animators;
        EXPECT_EQ(a.clip, "Walk");
        EXPECT_EQ(a.time, 0.0f);
        EXPECT_EQ(a.blend, 1.0f);
        EXPECT_EQ(a.fade, Animator{}.fade);
        EXPECT_TRUE(a.ik);
        ASSERT_EQ(a.legs.size(), 2u);
        EXPECT_EQ(a.legs[0].hip, "b_LeftLeg01_015");
        EXPECT_EQ(a.legs[1].foot, "b_RightFoot01_021");
    });
    EXPECT_GE(animators, 1);
    // The stand-in models' animators are theirs: only the fox walks.
    scene.world.each<Animator>([&](Entity e, const Animator& a) {
        if (scene.isAncestor(scene.find("Radio"), e)) {
            EXPECT_FALSE(a.ik);
        }
    });
    // The walk runs: a few frames of the scene update move the fox's feet but keep it whole.
    for (int f = 0; f < 10; ++f) {
        updateAtelier(scene, static_cast<float>(f) / 60.0f);
        scene.update(1.0f / 60.0f);
    }
    scene.world.each<Animator>([&](Entity e, const Animator& a) {
        if (e == root || scene.isAncestor(root, e)) {
            EXPECT_GT(a.time, 0.1f);
            EXPECT_FALSE(a.skinning.empty());
        }
    });
}

// No two faces of the room and its props lie in one plane facing the same way: the window
// heads' undersides and the sills' tops shared the planes y = 3.7 and y = 0.9 with faces of
// the walls, so which of the two showed was down to the order they were drawn in.
TEST_F(AtelierWorldGl, NoTwoFacesShareAPlane) {
    Assets assets;
    buildAtelierMeshes(assets);
    Scene scene;
    Sun sun;
    Environment environment;
    buildAtelierWorld(scene, assets, sun, environment);
    for (const test::CoplanarPair& pair : test::coplanarFaces(scene)) ADD_FAILURE() << pair.text;
}

}  // namespace
}  // namespace velko
