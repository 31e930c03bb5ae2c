// The starter level: its entities in order, sun and sky, placements, materials and
// components; physics bodies and world-audio start offsets on the built level.
#include "engine/content/starter.h"

#include "engine/content/island.h"
#include "engine/world/assets.h"
#include "engine/world/audio.h"
#include "engine/world/audio_sources.h"
#include "engine/world/components.h"
#include "engine/world/physics.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "engine/core/log.h"
#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace velko {
namespace {

// These tests build the starter level into a scene and compare ids, transforms, materials and
// component values with pinned numbers, then run physics and audio on the result. The names here
// are in creation order, and the first test ties each one to its slot index, so an entity inserted
// in the middle shifts the ones after it. StarterLevel works with a registry that holds no meshes.
// StarterLevelGl shares one filled registry across its suite, so that meshes resolve by name and
// physics can make colliders from them.
const char* const kEntityNames[36] = {
    "Island", "Sea", "Forest", "Rocks", "Windmill", "Blades",
    "House 1", "Lantern 1", "Chimney Smoke 1", "House 2", "Lantern 2", "House 3", "Lantern 3",
    "Chimney Smoke 3", "House 4", "Lantern 4", "House 5", "Lantern 5", "Chimney Smoke 5", "House 6",
    "Lantern 6", "Pier", "Boat", "Village Lighting", "Player Start",
    "Crate 1", "Crate 2", "Crate 3", "Crate 4", "Crate 5", "Crate 6",
    "Barrel 1", "Barrel 2", "Barrel 3", "Barrel 4", "Beach Ball"};

// A tolerance of 0 demands equal values, since EXPECT_NEAR passes while the difference is no
// larger than the tolerance. The tests pass 0 for numbers the level sets directly and a small
// tolerance where the expected number is rounded or reached by another calculation.
void expectVec(Vec3 v, Vec3 want, float tol) {
    EXPECT_NEAR(v.x, want.x, tol);
    EXPECT_NEAR(v.y, want.y, tol);
    EXPECT_NEAR(v.z, want.z, tol);
}

// Every component field the level sets, entity by entity, as text: two equal texts mean two
// equal levels.
std::string describe(const Scene& scene, const Assets& assets) {
    std::string out;
    char line[512];
    // Entities are listed in the order of the Name pool, so the same content created in another
    // order gives a different text. Nothing is checked for null here: the scene must already have
    // a Name pool, and each named entity needs a Transform.
    auto pool = scene.world.findPool<Name>();
    for (std::size_t k = 0; k < pool->size(); ++k) {
        const Entity e = pool->ids[k];
        const Transform& t = *scene.world.get<Transform>(e);
        // Nine significant digits tell any two different finite floats apart, so even a change in
        // the last bit shows in the text. The entity and parent ids are printed too, which means a
        // rebuilt level must hand out the same ids to compare equal. A line too long for the
        // buffer is cut, not written past its end.
        std::snprintf(line, sizeof line, "%u %s p %.9g %.9g %.9g r %.9g %.9g %.9g %.9g s %.9g %.9g %.9g parent %u\n", e,
                      pool->components[k].value.c_str(), t.position.x, t.position.y, t.position.z, t.rotation.x,
                      t.rotation.y, t.rotation.z, t.rotation.w, t.scale.x, t.scale.y, t.scale.z, t.parent);
        out += line;
        // A component adds its line just where the entity has one, so a missing or extra component
        // changes the text as surely as a changed value does.
        if (const MeshRenderer* r = scene.world.get<MeshRenderer>(e)) {
            const Material& m = r->material;
            std::snprintf(line, sizeof line, " mesh '%s' %d %d base %.9g %.9g %.9g rough %.9g emit %.9g %.9g %.9g %d %d\n",
                          assets.meshName(r->mesh).c_str(), r->visible, r->collision, m.baseColor.x, m.baseColor.y,
                          m.baseColor.z, m.roughness, m.emissive.x, m.emissive.y, m.emissive.z, m.water, m.castShadows);
            out += line;
        }
        if (const AudioSource* a = scene.world.get<AudioSource>(e)) {
            std::snprintf(line, sizeof line, " audio %s %.9g %d %.9g %.9g\n", a->sound.c_str(), a->volume, a->spatial,
                          a->minDistance, a->maxDistance);
            out += line;
        }
        if (const RigidBody* b = scene.world.get<RigidBody>(e)) {
            std::snprintf(line, sizeof line, " body %d %d %.9g %.9g %.9g %.9g\n", static_cast<int>(b->type),
                          static_cast<int>(b->shape), b->mass, b->friction, b->bounce, b->angularDamping);
            out += line;
        }
        if (const ParticleEmitter* p = scene.world.get<ParticleEmitter>(e)) {
            std::snprintf(line, sizeof line, " smoke %u %.9g %.9g %.9g\n", p->seed, p->rate, p->warmup, p->life);
            out += line;
        }
        // These five leave a marker for their presence, without their values. The light, spin,
        // bob, player start and volume numbers are compared in the tests further down.
        if (scene.world.get<Light>(e) != nullptr) out += " light\n";
        if (scene.world.get<Spin>(e) != nullptr) out += " spin\n";
        if (scene.world.get<Bob>(e) != nullptr) out += " bob\n";
        if (scene.world.get<PlayerStart>(e) != nullptr) out += " start\n";
        if (scene.world.get<GlobalIlluminationVolume>(e) != nullptr) out += " gi\n";
    }
    return out;
}

// googletest makes a new fixture object for each test, so scene, sun and environment start from
// their defaults and nothing built in one test reaches the next.
class StarterLevel : public ::testing::Test {
protected:
    // No meshes registered: every MeshRenderer points at nothing, which the level allows.
    Assets mAssets;
    Scene mScene;
    Sun mSun;
    Environment mEnv;

    Entity find(const char* name) const { return mScene.find(name); }
    // The position is relative to the parent where there is one: for the blades and the lanterns
    // it is an offset, not a place in the world. The name must belong to an entity that has a
    // Transform.
    const Transform& transform(const char* name) const { return *mScene.world.get<Transform>(find(name)); }
    Vec3 worldPosition(const char* name) const { return mScene.worldMatrix(find(name)).translationPart(); }
};

TEST_F(StarterLevel, EmptiesTheSceneAndCreatesTheEntitiesInOrder) {
    // Leftovers of an earlier level: entities, a freed slot, a rest pose, time.
    const Entity old = mScene.create("Old");
    mScene.create("Older");
    // Leaves a freed slot behind. A build that went on from the old slots instead of starting over
    // would hand out other indices or a later generation, and the id check below would fail.
    mScene.destroy(old);
    mScene.bobRests.push_back({old, {}, {}});
    mScene.time = 12.5;

    buildStarterLevel(mScene, mAssets, mSun, mEnv, false);
    EXPECT_EQ(mScene.world.liveCount, 36u);
    EXPECT_TRUE(mScene.bobRests.empty());
    EXPECT_EQ(mScene.time, 0.0);
    const auto& names = mScene.world.pool<Name>();
    ASSERT_EQ(names.size(), 36u);
    for (uint32_t i = 0; i < 36; ++i) {
        EXPECT_EQ(names.ids[i], makeEntity(i, 0)) << i;  // index i, generation 0
        EXPECT_EQ(names.components[i].value, kEntityNames[i]) << i;
    }
    // Mesh-less entities: the GI volume, the player start and the chimney smoke.
    for (const char* name : {"Village Lighting", "Player Start", "Chimney Smoke 1", "Chimney Smoke 3", "Chimney Smoke 5"})
        EXPECT_EQ(mScene.world.get<MeshRenderer>(find(name)), nullptr) << name;
    const auto& renderers = mScene.world.pool<MeshRenderer>();
    // The 36 entities less the five without a mesh.
    EXPECT_EQ(renderers.size(), 31u);
    for (const MeshRenderer& r : renderers.components) {
        EXPECT_TRUE(r.visible && r.collision);
        EXPECT_EQ(r.mesh, nullptr);  // no such mesh in this registry
    }

    // A second call builds the identical level.
    const std::string first = describe(mScene, mAssets);
    // This build runs on top of a complete level, so nothing may accumulate or depend on what was
    // there before: ids, parents and values must give the same text.
    buildStarterLevel(mScene, mAssets, mSun, mEnv, false);
    EXPECT_EQ(describe(mScene, mAssets), first);
}

TEST_F(StarterLevel, SunAndSkyForDayAndEvening) {
    // The planted values fall into two groups. The level sets fogDensity, so 0.5 must give way to
    // 0.0018, while cascades, angle, volumetricFog, autoExposure and vignette must come through
    // both builds unchanged.
    mSun.cascades = 2;
    mSun.angle = 1.25f;
    mEnv.volumetricFog = true;
    mEnv.autoExposure = true;
    mEnv.vignette = 0.11f;
    mEnv.fogDensity = 0.5f;

    buildStarterLevel(mScene, mAssets, mSun, mEnv, false);
    // Equal to (-0.62, -0.36, 0.7) divided by its length, about 1.002. The evening direction is
    // (-0.7, -0.12, 0.7) scaled to length 1 in the same way, so it lies closer to the horizontal.
    expectVec(mSun.direction, {-0.618763745f, -0.359282196f, 0.698604226f}, 0.0f);
    expectVec(mSun.color, {1.0f, 0.86f, 0.66f}, 0.0f);
    EXPECT_EQ(mSun.intensity, 3.6f);
    EXPECT_EQ(mSun.shadowDistance, 320.0f);
    expectVec(mEnv.zenith, {0.22f, 0.42f, 0.78f}, 0.0f);
    expectVec(mEnv.horizon, {0.96f, 0.8f, 0.62f}, 0.0f);
    expectVec(mEnv.ground, {0.4f, 0.34f, 0.26f}, 0.0f);
    EXPECT_EQ(mEnv.ambient, 0.7f);
    EXPECT_EQ(mEnv.fogDensity, 0.0018f);
    EXPECT_EQ(mEnv.fogFalloff, 0.035f);
    EXPECT_EQ(mEnv.clouds, 0.55f);
    EXPECT_EQ(mEnv.exposure, 1.15f);

    // Built over the day's result, so a value the evening forgot to write would still show the
    // day's number, such as an intensity of 3.6 instead of 2.6.
    buildStarterLevel(mScene, mAssets, mSun, mEnv, true);
    expectVec(mSun.direction, {-0.701968312f, -0.120337419f, 0.701968312f}, 0.0f);
    expectVec(mSun.color, {1.0f, 0.62f, 0.38f}, 0.0f);
    EXPECT_EQ(mSun.intensity, 2.6f);
    EXPECT_EQ(mSun.shadowDistance, 320.0f);
    expectVec(mEnv.zenith, {0.12f, 0.16f, 0.38f}, 0.0f);
    expectVec(mEnv.horizon, {0.98f, 0.56f, 0.36f}, 0.0f);
    expectVec(mEnv.ground, {0.22f, 0.16f, 0.14f}, 0.0f);
    EXPECT_EQ(mEnv.ambient, 0.45f);
    EXPECT_EQ(mEnv.fogDensity, 0.0018f);
    EXPECT_EQ(mEnv.fogFalloff, 0.035f);
    EXPECT_EQ(mEnv.clouds, 0.65f);
    EXPECT_EQ(mEnv.exposure, 1.35f);

    // What the level does not name stays the caller's.
    EXPECT_EQ(mSun.cascades, 2);
    EXPECT_EQ(mSun.angle, 1.25f);
    EXPECT_TRUE(mEnv.volumetricFog);
    EXPECT_TRUE(mEnv.autoExposure);
    EXPECT_EQ(mEnv.vignette, 0.11f);
}

TEST_F(StarterLevel, WindmillVillageAndPlayerStart) {
    buildStarterLevel(mScene, mAssets, mSun, mEnv, false);
    const Transform& mill = transform("Windmill");
    expectVec(mill.position, {26.0f, islandHeight(26.0f, -18.0f) - 0.5f, -18.0f}, 0.0f);
    // A turn about the Y axis has y = sin(yaw / 2) in its quaternion. The yaw here is -150
    // degrees, so y is sin(-75 degrees), about -0.966.
    EXPECT_NEAR(mill.rotation.y, std::sin(-2.6179938f / 2.0f), 1e-6f);
    const Transform& blades = transform("Blades");
    EXPECT_EQ(blades.parent, find("Windmill"));
    // Relative to the tower: 10.3 up and 3.2 along the tower's own +Z, so the blades follow when
    // the tower is moved or turned. They spin about that same local Z.
    expectVec(blades.position, {0.0f, 10.3f, 3.2f}, 0.0f);
    const Spin& spin = *mScene.world.get<Spin>(find("Blades"));
    expectVec(spin.axis, {0.0f, 0.0f, 1.0f}, 0.0f);
    EXPECT_EQ(spin.speed, 0.55f);

    // Houses face the village centre with their doors (+Z).
    const float yaws[6] = {1.1071f, 0.0f, -1.2490f, 2.4669f, -2.5536f, 1.6815f};
    // With a yaw alone the door points along (sin yaw, 0, cos yaw), so each expected angle is
    // atan2(x, z) of the vector from the house to the centre at (-22, 26). The 1.1071 of house 1
    // is atan2(2, 1): the centre is twice as far away in x as in z.
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i + 1);
        SCOPED_TRACE(n);
        const Transform& house = transform(("House " + n).c_str());
        // Here y = sin(yaw / 2) and w = cos(yaw / 2), so twice their atan2 gives the yaw back with
        // its sign.
        EXPECT_NEAR(2.0f * std::atan2(house.rotation.y, house.rotation.w), yaws[i], 1e-4f);
        EXPECT_FLOAT_EQ(house.position.y, islandHeight(house.position.x, house.position.z) - 0.2f);
        const Vec3 door = rotate(house.rotation, {0.0f, 0.0f, 1.0f});
        const Vec3 toCentre = normalize(Vec3{-22.0f - house.position.x, 0.0f, 26.0f - house.position.z});
        // Checks the facing without the table of angles. For unit vectors a dot product of 0.9999
        // allows an error of about 0.8 degrees.
        EXPECT_GT(dot(door, toCentre), 0.9999f);

        const Entity lantern = find(("Lantern " + n).c_str());
        EXPECT_EQ(mScene.world.get<Transform>(lantern)->parent, find(("House " + n).c_str()));
        // One offset fits the six houses because it is measured in the house's own frame; the 3.0
        // in z puts the lantern on the door side whichever way the house is turned.
        expectVec(mScene.world.get<Transform>(lantern)->position, {2.6f, 2.4f, 3.0f}, 0.0f);
        const Light& light = *mScene.world.get<Light>(lantern);
        expectVec(light.color, {1.0f, 0.7f, 0.4f}, 0.0f);
        EXPECT_EQ(light.intensity, 14.0f);
        EXPECT_EQ(light.range, 12.0f);
        EXPECT_EQ(light.spotAngle, 0.0f);
        EXPECT_TRUE(light.castShadows);
        const Material& glass = mScene.world.get<MeshRenderer>(lantern)->material;
        expectVec(glass.emissive, {9.0f, 5.5f, 2.2f}, 0.0f);
        // Light and glass sit on one entity and the light casts shadows, so a lantern mesh that
        // cast them as well could block its own light.
        EXPECT_FALSE(glass.castShadows);
    }
    EXPECT_EQ(mScene.world.pool<Light>().size(), 6u);

    // Chimney smoke only on the odd houses, 0.1 m above each chimney.
    struct Smoke { const char* name; uint32_t seed; Vec3 local; };
    // The seeds rise by 26 from one odd house to the next, which is 13 per house number. The
    // positions are rounded to three decimals, hence the tolerance of 0.0005.
    const Smoke smokes[] = {{"Chimney Smoke 1", 5, {1.466f, 6.180f, -0.657f}},
                            {"Chimney Smoke 3", 31, {1.779f, 6.171f, -0.671f}},
                            {"Chimney Smoke 5", 57, {1.944f, 5.977f, -0.633f}}};
    EXPECT_EQ(mScene.world.pool<ParticleEmitter>().size(), 3u);
    for (const Smoke& s : smokes) {
        SCOPED_TRACE(s.name);
        const Entity e = find(s.name);
        expectVec(mScene.world.get<Transform>(e)->position, s.local, 0.0005f);
        // The emitter's seed also gives the size of its house, so the chimney top can be worked
        // out again. For house 1 the height is about 3.88, and 3.88 + 1.4 + 0.8 + 0.1 makes the
        // 6.18 in the table.
        const HouseSize size = houseSize(s.seed);
        EXPECT_NEAR(mScene.world.get<Transform>(e)->position.y, size.height + 1.4f + 0.8f + 0.1f, 1e-5f);
        const ParticleEmitter& p = *mScene.world.get<ParticleEmitter>(e);
        EXPECT_EQ(p.seed, s.seed);
        EXPECT_EQ(p.shape, ParticleEmitter::Shape::Smoke);
        EXPECT_EQ(p.rate, 6.0f);
        EXPECT_EQ(p.warmup, 8.0f);
        EXPECT_EQ(p.life, 7.0f);
        expectVec(p.wind, {0.9f, 0.05f, -0.5f}, 0.0f);
        EXPECT_EQ(p.sizeEnd, 2.2f);
        EXPECT_EQ(p.opacityStart, 0.65f);
        // The rest is the smoke preset's.
        expectVec(p.velocity, {0.0f, 0.8f, 0.0f}, 0.0f);
        EXPECT_EQ(p.gravity, -0.02f);
        EXPECT_EQ(p.sizeStart, 0.25f);
        EXPECT_EQ(p.maxParticles, 256);
        // Building just sets the parameters; the warm-up has not been simulated at this point.
        EXPECT_TRUE(p.particles.empty());
    }

    const Transform& start = transform("Player Start");
    expectVec(start.position, {-21.0f, islandHeight(-21.0f, 27.0f) + 0.1f, 27.0f}, 0.0f);
    // (47, -45) is the vector from the start at (-21, 27) to the windmill at (26, -18), so the
    // start's +Z points at the windmill, a yaw of about 2.33 rad. Moving either of the two changes
    // the expected angle.
    EXPECT_NEAR(2.0f * std::atan2(start.rotation.y, start.rotation.w), std::atan2(47.0f, -45.0f), 1e-5f);
    EXPECT_TRUE(mScene.world.get<PlayerStart>(find("Player Start"))->thirdPerson);
    const GlobalIlluminationVolume& gi = *mScene.world.get<GlobalIlluminationVolume>(find("Village Lighting"));
    expectVec(gi.extent, {20.0f, 6.0f, 17.0f}, 0.0f);
    EXPECT_EQ(gi.spacing, 5.0f);
    expectVec(transform("Village Lighting").position, {-25.0f, 6.0f, 25.0f}, 0.0f);
}

TEST_F(StarterLevel, ShorePierBoatAndProps) {
    buildStarterLevel(mScene, mAssets, mSun, mEnv, false);
    // The shore: the first sample of the search from the village below 0.5 m.
    const float dx = -0.4103647f, dz = 0.9119215f;
    // Repeats the search in float steps of 0.5, because the expected pier and boat positions
    // depend on the exact t at which it stops. The direction is (-0.45, 1) scaled to length 1.
    float t = 0.0f;
    while (islandHeight(-22.0f + t * dx, 26.0f + t * dz) >= 0.5f) t += 0.5f;
    const Vec3 shore{-22.0f + t * dx, 0.0f, 26.0f + t * dz};
    // Catches a search that ends at once: t stays 0 if the ground at the village centre is already
    // below 0.5.
    EXPECT_GT(t, 10.0f);
    const Transform& pier = transform("Pier");
    // The offset is -3 times (dx, dz), so the pier begins 3 m inland of the shore sample: 3 x
    // 0.4103647 = 1.231094 in x.
    expectVec(pier.position, {shore.x + 1.231094f, 0.0f, shore.z - 2.735765f}, 1e-4f);
    // This is atan2(dx, dz), the yaw that turns local +Z onto the search direction.
    EXPECT_NEAR(2.0f * std::atan2(pier.rotation.y, pier.rotation.w), -0.4228539f, 1e-6f);
    const Vec3 pierAxis = rotate(pier.rotation, {0.0f, 0.0f, 1.0f});  // runs out to sea
    EXPECT_NEAR(pierAxis.x, dx, 1e-5f);
    EXPECT_NEAR(pierAxis.z, dz, 1e-5f);
    const Transform& boat = transform("Boat");
    // Two moves from the shore sample: 10 m further along (dx, dz), then 4.2 m sideways along (dz,
    // -dx), which is the (3.83007, 1.723531) added last.
    expectVec(boat.position, {(shore.x - 4.103647f) + 3.83007f, -0.25f, (shore.z + 9.119215f) + 1.723531f}, 1e-4f);
    // The pier's yaw plus 0.25, so the boat lies slightly askew to the pier.
    EXPECT_NEAR(2.0f * std::atan2(boat.rotation.y, boat.rotation.w), -0.1728539f, 1e-6f);
    const Bob& bob = *mScene.world.get<Bob>(find("Boat"));
    EXPECT_EQ(bob.amplitude, 0.15f);
    EXPECT_EQ(bob.speed, 1.3f);
    EXPECT_EQ(bob.roll, 0.05f);

    // Crates: a pyramid of 3, 2, 1 at z 31.
    const float h0 = islandHeight(-15.0f, 31.0f);
    // Crates in a row are 1.02 apart, and each higher row starts half of that, 0.51, further in
    // and sits 1 higher. A single ground height, taken at the middle of the stack, serves the six;
    // a height sampled under each crate would break the rows on uneven ground.
    const Vec3 crates[6] = {{-16.02f, h0 + 0.5f, 31}, {-15.0f, h0 + 0.5f, 31}, {-13.98f, h0 + 0.5f, 31},
                            {-15.51f, h0 + 1.5f, 31}, {-14.49f, h0 + 1.5f, 31}, {-15.0f, h0 + 2.5f, 31}};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "Crate " + std::to_string(i + 1);
        SCOPED_TRACE(name);
        const Transform& c = transform(name.c_str());
        expectVec(c.position, crates[i], 1e-5f);
        // A yaw of 0.3 rad, halved for the quaternion.
        EXPECT_NEAR(c.rotation.y, std::sin(0.15f), 1e-7f);
        const RigidBody& b = *mScene.world.get<RigidBody>(find(name.c_str()));
        EXPECT_EQ(b.type, RigidBody::Type::Dynamic);
        EXPECT_EQ(b.shape, RigidBody::Shape::Box);
        EXPECT_EQ(b.mass, 25.0f);
        EXPECT_EQ(b.friction, 0.6f);
        EXPECT_EQ(b.size.x, 0.0f);  // fits the mesh
    }
    // The zeros for y are not compared. The barrels stand side by side in a square, so each one's
    // height is checked against the terrain under its own x and z.
    const Vec3 barrels[4] = {{-26.0f, 0, 33.0f}, {-25.05f, 0, 33.0f}, {-26.0f, 0, 33.95f}, {-25.05f, 0, 33.95f}};
    for (int i = 0; i < 4; ++i) {
        const std::string name = "Barrel " + std::to_string(i + 1);
        const Transform& b = transform(name.c_str());
        EXPECT_NEAR(b.position.x, barrels[i].x, 1e-5f) << name;
        EXPECT_NEAR(b.position.z, barrels[i].z, 1e-5f) << name;
        EXPECT_FLOAT_EQ(b.position.y, islandHeight(b.position.x, b.position.z) + 0.5f) << name;
        EXPECT_EQ(mScene.world.get<RigidBody>(find(name.c_str()))->shape, RigidBody::Shape::Hull);
        EXPECT_EQ(mScene.world.get<RigidBody>(find(name.c_str()))->mass, 30.0f);
    }
    const RigidBody& ball = *mScene.world.get<RigidBody>(find("Beach Ball"));
    EXPECT_EQ(ball.shape, RigidBody::Shape::Sphere);
    EXPECT_EQ(ball.mass, 1.5f);
    EXPECT_EQ(ball.friction, 0.4f);
    EXPECT_EQ(ball.bounce, 0.7f);
    EXPECT_EQ(ball.angularDamping, 0.3f);
    EXPECT_EQ(ball.linearDamping, 0.05f);
    EXPECT_FLOAT_EQ(transform("Beach Ball").position.y, islandHeight(-18.5f, 24.0f) + 0.6f);
    EXPECT_EQ(mScene.world.get<MeshRenderer>(find("Beach Ball"))->material.roughness, 0.35f);
    EXPECT_EQ(mScene.world.get<MeshRenderer>(find("Crate 1"))->material.roughness, 0.75f);
    // Six crates, four barrels and the ball. The count also shows that the buildings, pier, boat
    // and blades carry no RigidBody.
    EXPECT_EQ(mScene.world.pool<RigidBody>().size(), 11u);

    const Material& sea = mScene.world.get<MeshRenderer>(find("Sea"))->material;
    expectVec(sea.baseColor, {0.08f, 0.42f, 0.5f}, 0.0f);
    EXPECT_TRUE(sea.water);
    EXPECT_FALSE(sea.castShadows);
    EXPECT_EQ(mScene.world.get<MeshRenderer>(find("Rocks"))->material.roughness, 0.9f);
}

TEST_F(StarterLevel, AmbientSourcesInPoolOrder) {
    buildStarterLevel(mScene, mAssets, mSun, mEnv, false);
    struct Case { const char* entity; const char* sound; float volume; bool spatial; float lo, hi; };
    // Pool order is not entity order: Island is created before Sea, yet Sea comes first here. The
    // audio test below depends on this, since the source at index n starts 1.7 x n seconds into
    // its sound.
    const Case cases[] = {{"Sea", "Ocean", 0.5f, false, 4, 120},
                          {"Island", "Wind", 0.22f, false, 4, 120},
                          {"Forest", "Birds", 0.3f, false, 4, 120},
                          {"Blades", "Windmill Creak", 0.9f, true, 3, 70}};
    const auto& pool = mScene.world.pool<AudioSource>();
    ASSERT_EQ(pool.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.sound);
        EXPECT_EQ(pool.ids[i], find(c.entity));
        const AudioSource& a = pool.components[i];
        EXPECT_EQ(a.sound, c.sound);
        EXPECT_EQ(a.volume, c.volume);
        EXPECT_EQ(a.spatial, c.spatial);
        EXPECT_EQ(a.minDistance, c.lo);
        EXPECT_EQ(a.maxDistance, c.hi);
        EXPECT_EQ(a.pitch, 1.0f);
        EXPECT_TRUE(a.loop && a.playOnStart);
    }
}

// The world's audio starts the four loops 0, 1.7, 3.4 and 5.1 s into their sounds. Each
// sound is an 8 s ramp, so the frame a voice plays tells where it started; the ratio of two
// readings 1000 frames apart cancels the voice's gain (volume, distance, pan).
TEST_F(StarterLevel, WorldAudioStartsTheLoopsStaggered) {
    // Eight seconds outlast the latest reading. An offset of 5.1 s is frame 244800, and the 2025
    // frames mixed after it end at 246825, short of 384000, so no ramp wraps during a measurement.
    constexpr std::size_t kRamp = 8 * 48000;
    for (const char* name : {"Ocean", "Wind", "Birds", "Windmill Creak"}) {
        Sound ramp;
        for (std::size_t i = 0; i < kRamp; ++i) ramp.samples.push_back(static_cast<float>(i) / static_cast<float>(kRamp));
        mAssets.addSound(name, std::move(ramp), "Test");
    }
    buildStarterLevel(mScene, mAssets, mSun, mEnv, false);
    Audio audio;
    ASSERT_TRUE(audio.init(false));
    WorldAudio world;
    Camera camera;
    // Two units in front of the blades, nearer than the creak's minDistance of 3, so the one
    // spatial source is heard at close range.
    camera.position = mScene.worldMatrix(find("Blades")).translationPart() + Vec3{0.0f, 0.0f, 2.0f};
    camera.target = camera.position + Vec3{0.0f, 0.0f, -1.0f};

    const char* order[4] = {"Sea", "Island", "Forest", "Blades"};
    const float seconds[4] = {0.0f, 1.7f, 3.4f, 5.1f};
    auto& pool = mScene.world.pool<AudioSource>();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(order[i]);
        std::vector<float> volumes;
        for (auto& a : pool.components) volumes.push_back(a.volume);
        // Mutes the other three so that a single ramp is left in the mix. They stay in the pool,
        // because removing a source would shift the index that decides the start offset.
        for (std::size_t k = 0; k < pool.size(); ++k)
            if (pool.ids[k] != find(order[i])) pool.components[k].volume = 0.0f;
        world.start(mScene, mAssets, audio);
        world.update(mScene, audio, camera);
        // Put back before the next pass, which would otherwise save the zeros as the volumes to
        // restore.
        for (std::size_t k = 0; k < pool.size(); ++k) pool.components[k].volume = volumes[k];
        ASSERT_EQ(world.started().size(), 4u);
        EXPECT_EQ(world.started()[static_cast<std::size_t>(i)].entity, find(order[i]));

        std::vector<float> out(2 * 2048);
        audio.mix(out.data(), 1024);                    // let the gains settle
        // 1001 frames, so that frames 0 and 1000 both exist. The samples are interleaved stereo,
        // and both readings come from the first channel.
        audio.mix(out.data(), 1001);
        const float first = out[0], last = out[2 * 1000];
        ASSERT_GT(last - first, 0.0f);
        // With gain g and ramp length K the readings are g f / K and g (f + 1000) / K, so the
        // quotient is f whatever g is. For Wind f should be 1.7 x 48000 + 1024 = 82624, the 1024
        // being the frames mixed to settle. The assertion above excludes the zero divisor a silent
        // voice would give.
        const double frame = 1000.0 * first / (last - first);  // frames into the ramp at `first`
        EXPECT_NEAR(frame, 48000.0 * seconds[i] + 1024.0, 4.0);
    }
    world.stop(audio);
}

// With the assets registered: the meshes by name, and the bodies physics makes at start.
class StarterLevelGl : public GlFixture {
protected:
    // The context must exist before the registry is filled, and teardown goes in the reverse
    // order. The registry is shared by the suite, so a test must not change it; scene, sun and
    // environment are new for each test.
    static void SetUpTestSuite() {
        GlFixture::SetUpTestSuite();
        sAssets = new Assets;
        installStarterAssets(*sAssets);
    }
    static void TearDownTestSuite() {
        delete sAssets;  // while the context is current
        sAssets = nullptr;
        GlFixture::TearDownTestSuite();
    }
    static inline Assets* sAssets = nullptr;
    Scene mScene;
    Sun mSun;
    Environment mEnv;
};

TEST_F(StarterLevelGl, EntitiesDrawTheirNamedMeshes) {
    ASSERT_NE(sAssets, nullptr);
    buildStarterLevel(mScene, *sAssets, mSun, mEnv, false);
    struct Case { const char* entity; const char* mesh; };
    const Case cases[] = {{"Island", "Island Terrain"}, {"Sea", "Sea"}, {"Forest", "Forest"}, {"Rocks", "Rocks"},
                          {"Windmill", "Windmill Tower"}, {"Blades", "Windmill Blades"}, {"Pier", "Pier"},
                          {"Boat", "Boat"}, {"Crate 4", "Crate"}, {"Barrel 2", "Barrel"}, {"Beach Ball", "Beach Ball"}};
    for (const Case& c : cases) {
        const MeshRenderer* r = mScene.world.get<MeshRenderer>(mScene.find(c.entity));
        ASSERT_NE(r, nullptr) << c.entity;
        EXPECT_EQ(r->mesh, sAssets->mesh(c.mesh)) << c.entity;
        // Needed beside the comparison above, where two null pointers for an unregistered name
        // would count as equal.
        EXPECT_NE(r->mesh, nullptr) << c.entity;
    }
    for (int n = 1; n <= 6; ++n) {
        const std::string house = "House " + std::to_string(n);
        // Each house looks up a mesh under its own entity name, while the six lanterns share one.
        EXPECT_EQ(mScene.world.get<MeshRenderer>(mScene.find(house))->mesh, sAssets->mesh(house));
        EXPECT_EQ(mScene.world.get<MeshRenderer>(mScene.find("Lantern " + std::to_string(n)))->mesh, sAssets->mesh("Lantern"));
    }
}

// Every visible, colliding, non-water mesh is a collider and every prop a body: the
// terrain, forest, rocks, windmill, blades (kinematic), six houses, six lanterns, pier,
// boat (kinematic) and eleven props; the sea is water.
TEST_F(StarterLevelGl, PhysicsStartsWithThirtyBodiesAndTheyFallOntoTheIsland) {
    buildStarterLevel(mScene, *sAssets, mSun, mEnv, false);
    Physics physics;
    // The history may already hold messages from earlier work, so the search starts at its present
    // length and an older line cannot satisfy it.
    const std::size_t mark = logHistory().size();
    physics.start(mScene);
    // The 31 mesh renderers less the sea.
    EXPECT_EQ(physics.bodyCount(), 30u);
    bool logged = false;
    for (std::size_t i = mark; i < logHistory().size(); ++i) logged = logged || logHistory()[i].text == "Physics: 30 bodies";
    EXPECT_TRUE(logged);
    // Neither the blades nor the boat has a RigidBody; what sets them apart from the other scenery
    // is that one carries Spin and the other Bob.
    EXPECT_EQ(physics.bodyInfo(mScene.find("Blades")).motion, RigidBody::Type::Kinematic);
    EXPECT_EQ(physics.bodyInfo(mScene.find("Boat")).motion, RigidBody::Type::Kinematic);
    EXPECT_EQ(physics.bodyInfo(mScene.find("Sea")).shape, BodyInfo::Shape::None);
    EXPECT_EQ(physics.bodyInfo(mScene.find("Beach Ball")).shape, BodyInfo::Shape::Sphere);

    // Two seconds: the props settle on the ground instead of falling through it.
    for (int f = 0; f < 120; ++f) physics.step(mScene, 1.0f / 60.0f);
    for (const char* name : {"Crate 1", "Barrel 3", "Beach Ball"}) {
        const Vec3 p = mScene.world.get<Transform>(mScene.find(name))->position;
        // The ground is sampled where the prop ended up, since it may have slid or rolled. The
        // lower bound leaves 0.2 of slack, and the upper one catches a prop flung into the air.
        EXPECT_GT(p.y, islandHeight(p.x, p.z) - 0.2f) << name;
        EXPECT_LT(p.y, islandHeight(p.x, p.z) + 3.0f) << name;
    }
    physics.clear();
}

}  // namespace
}  // namespace velko
