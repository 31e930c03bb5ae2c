// The starter level: the island with its windmill, village, pier and boat, physics props and
// ambient sounds, under a day or evening sky.
//
// Sections: Spawning, Sun and sky, Level.
#include "engine/content/starter.h"

#include "engine/content/island.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"

#include <cmath>
#include <string>

namespace velko {

namespace {

// --- Spawning -----------------------------------------------------------------------------

// Creates the level's entities in one scene, finding meshes by name in the registry.
class Spawner {
public:
    Spawner(Scene& scene, const Assets& assets) : mScene(scene), mAssets(assets) {}

    // Named entity with the transform and a visible, colliding MeshRenderer drawing the mesh
    // (null when the registry has none of that name) with a copy of `material`.
    Entity spawnMesh(const std::string& name, const std::string& mesh, const Transform& transform,
                     const Material& material) {
        const Entity e = mScene.create(name, transform);
        MeshRenderer r;
        r.mesh = mAssets.mesh(mesh);
        r.material = material;
        r.visible = true;
        r.collision = true;
        mScene.world.pool<MeshRenderer>().add(e, r);
        return e;
    }

    // Root entity at `position` turned by `yaw` about +Y, with the default material and a
    // copy of `body`.
    Entity spawnProp(const std::string& name, const std::string& mesh, Vec3 position, const RigidBody& body,
                     float yaw) {
        Transform t;
        t.position = position;
        t.rotation = yawRotation(yaw);
        const Entity e = spawnMesh(name, mesh, t, Material{});
        mScene.world.pool<RigidBody>().add(e, body);
        return e;
    }

    // A looping ambient source that plays when the world's audio starts.
    void addAudioSource(Entity e, const std::string& sound, float volume, bool spatial, float minDistance,
                        float maxDistance) {
        AudioSource a;
        a.sound = sound;
        a.volume = volume;
        a.pitch = 1.0f;
        a.loop = true;
        a.spatial = spatial;
        a.minDistance = minDistance;
        a.maxDistance = maxDistance;
        a.playOnStart = true;
        mScene.world.pool<AudioSource>().add(e, a);
    }

    // (0, sin(a/2), 0, cos(a/2)).
    static Quat yawRotation(float a) { return {0.0f, std::sin(a / 2.0f), 0.0f, std::cos(a / 2.0f)}; }

private:
    Scene& mScene;
    const Assets& mAssets;
};

Transform placed(Vec3 position, Quat rotation = {}, Entity parent = kNoEntity) {
    Transform t;
    t.position = position;
    t.rotation = rotation;
    t.parent = parent;
    return t;
}

// --- Sun and sky --------------------------------------------------------------------------

void setSky(Sun& sun, Environment& env, bool evening) {
    sun.direction = {-0.618763745f, -0.359282196f, 0.698604226f};
    sun.color = {1.0f, 0.86f, 0.66f};
    sun.intensity = 3.6f;
    sun.shadowDistance = 320.0f;
    env.zenith = {0.22f, 0.42f, 0.78f};
    env.horizon = {0.96f, 0.8f, 0.62f};
    env.ground = {0.4f, 0.34f, 0.26f};
    env.ambient = 0.7f;
    env.fogDensity = 0.0018f;
    env.fogFalloff = 0.035f;
    env.clouds = 0.55f;
    env.exposure = 1.15f;
    if (!evening) return;
    sun.direction = {-0.701968312f, -0.120337419f, 0.701968312f};  // low in the west
    sun.color = {1.0f, 0.62f, 0.38f};
    sun.intensity = 2.6f;
    env.zenith = {0.12f, 0.16f, 0.38f};
    env.horizon = {0.98f, 0.56f, 0.36f};
    env.ground = {0.22f, 0.16f, 0.14f};
    env.ambient = 0.45f;
    env.clouds = 0.65f;
    env.exposure = 1.35f;
}

// --- Level --------------------------------------------------------------------------------

struct HouseSite {
    float x, z;
};
// Around the village centre (-22, 26), each door turned towards it.
constexpr HouseSite kHouses[6] = {{-34.0f, 20.0f}, {-22.0f, 12.0f}, {-10.0f, 22.0f},
                                  {-30.0f, 36.0f}, {-14.0f, 38.0f}, {-40.0f, 28.0f}};

void buildVillage(Scene& scene, Spawner& spawn) {
    Material lantern;
    lantern.emissive = {9.0f, 5.5f, 2.2f};
    lantern.castShadows = false;
    for (int i = 0; i < 6; ++i) {
        const std::string number = std::to_string(i + 1);
        const uint32_t seed = 5 + 13 * static_cast<uint32_t>(i);
        const float x = kHouses[i].x, z = kHouses[i].z;
        const float yaw = std::atan2(-22.0f - x, 26.0f - z);  // +Z (the door) faces the centre
        const Entity house = spawn.spawnMesh("House " + number, "House " + number,
                                             placed({x, islandHeight(x, z) - 0.2f, z}, Spawner::yawRotation(yaw)),
                                             Material{});

        const Entity lamp = spawn.spawnMesh("Lantern " + number, "Lantern", placed({2.6f, 2.4f, 3.0f}, {}, house),
                                            lantern);
        Light light;
        light.position = {0.0f, 0.0f, 0.0f};
        light.color = {1.0f, 0.7f, 0.4f};
        light.intensity = 14.0f;
        light.range = 12.0f;
        light.direction = {0.0f, -1.0f, 0.0f};
        light.spotAngle = 0.0f;
        light.spotSoftness = 0.25f;
        light.castShadows = true;
        scene.world.pool<Light>().add(lamp, light);

        if ((i + 1) % 2 == 1) {
            // 0.1 m above the top of the house's chimney.
            const HouseSize size = houseSize(seed);
            const Entity smoke = scene.create(
                "Chimney Smoke " + number,
                placed({0.28f * size.width, size.height + 2.3f, -0.15f * size.depth}, {}, house));
            ParticleEmitter emitter = ParticleEmitter::smoke();
            emitter.rate = 6.0f;
            emitter.warmup = 8.0f;
            emitter.life = 7.0f;
            emitter.wind = {0.9f, 0.05f, -0.5f};
            emitter.sizeEnd = 2.2f;
            emitter.colorStart = {0.42f, 0.41f, 0.4f};
            emitter.colorEnd = {0.62f, 0.62f, 0.63f};
            emitter.opacityStart = 0.65f;
            emitter.seed = seed;
            scene.world.pool<ParticleEmitter>().add(smoke, emitter);
        }
    }
}

// The pier runs from the village towards the sea; the boat bobs beyond its end.
void buildShore(Scene& scene, Spawner& spawn) {
    const float dx = -0.4103647f, dz = 0.9119215f;  // (-0.45, 1) normalised
    float sx = 0.0f, sz = 0.0f;
    for (int k = 0; k < 280; ++k) {
        const float t = 0.5f * static_cast<float>(k);
        sx = -22.0f + t * dx;
        sz = 26.0f + t * dz;
        if (islandHeight(sx, sz) < 0.5f) break;  // the shore; else the last sample
    }
    const float pierYaw = -0.4228539f;  // atan2(dx, dz): the pier's +Z runs along d
    spawn.spawnMesh("Pier", "Pier", placed({sx - 3.0f * dx, 0.0f, sz - 3.0f * dz}, Spawner::yawRotation(pierYaw)),
                    Material{});
    // 10 m beyond the shore, 4.2 m to the side, 0.25 m below the water line.
    const Entity boat = spawn.spawnMesh(
        "Boat", "Boat",
        placed({(sx + 10.0f * dx) + 4.2f * dz, -0.25f, (sz + 10.0f * dz) + 4.2f * -dx},
               Spawner::yawRotation(pierYaw + 0.25f)),
        Material{});
    Bob bob;
    bob.amplitude = 0.15f;
    bob.speed = 1.3f;
    bob.roll = 0.05f;
    scene.world.pool<Bob>().add(boat, bob);
}

void buildProps(Scene& scene, Spawner& spawn) {
    RigidBody crate;
    crate.type = RigidBody::Type::Dynamic;
    crate.shape = RigidBody::Shape::Box;
    crate.mass = 25.0f;
    // A pyramid of 3, 2 and 1 crates.
    const float h0 = islandHeight(-15.0f, 31.0f);
    int number = 1;
    for (int r = 0; r < 3; ++r) {
        const int n = 3 - r;
        for (int j = 0; j < n; ++j) {
            const float x = -15.0f + 1.02f * (static_cast<float>(j) - static_cast<float>(n - 1) / 2.0f);
            spawn.spawnProp("Crate " + std::to_string(number++), "Crate", {x, h0 + static_cast<float>(r) + 0.5f, 31.0f},
                            crate, 0.3f);
        }
    }

    RigidBody barrel;
    barrel.type = RigidBody::Type::Dynamic;
    barrel.shape = RigidBody::Shape::Hull;
    barrel.mass = 30.0f;
    for (int i = 0; i < 4; ++i) {
        const float x = -21.0f + (0.95f * static_cast<float>(i % 2) - 5.0f);
        const float z = 27.0f + (0.95f * static_cast<float>(i / 2) + 6.0f);
        spawn.spawnProp("Barrel " + std::to_string(i + 1), "Barrel", {x, islandHeight(x, z) + 0.5f, z}, barrel, 0.0f);
    }

    RigidBody ball;
    ball.type = RigidBody::Type::Dynamic;
    ball.shape = RigidBody::Shape::Sphere;
    ball.mass = 1.5f;
    ball.friction = 0.4f;
    ball.bounce = 0.7f;
    ball.angularDamping = 0.3f;
    const Entity e = spawn.spawnProp("Beach Ball", "Beach Ball", {-18.5f, islandHeight(-18.5f, 24.0f) + 0.6f, 24.0f},
                                     ball, 0.0f);
    Material shiny;
    shiny.roughness = 0.35f;
    scene.world.get<MeshRenderer>(e)->material = shiny;
}

}  // namespace

void buildStarterLevel(Scene& scene, const Assets& assets, Sun& sun, Environment& environment, bool evening) {
    scene.reset();
    setSky(sun, environment, evening);

    Spawner spawn(scene, assets);
    spawn.spawnMesh("Island", "Island Terrain", Transform{}, Material{});
    Material sea;
    sea.baseColor = {0.08f, 0.42f, 0.5f};
    sea.water = true;
    sea.castShadows = false;
    spawn.spawnMesh("Sea", "Sea", Transform{}, sea);
    const Entity forest = spawn.spawnMesh("Forest", "Forest", Transform{}, Material{});
    Material rocks;
    rocks.roughness = 0.9f;
    spawn.spawnMesh("Rocks", "Rocks", Transform{}, rocks);

    const Entity windmill = spawn.spawnMesh(
        "Windmill", "Windmill Tower",
        placed({26.0f, islandHeight(26.0f, -18.0f) - 0.5f, -18.0f},
               Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, -2.6179938f)),
        Material{});
    const Entity blades =
        spawn.spawnMesh("Blades", "Windmill Blades", placed({0.0f, 10.3f, 3.2f}, {}, windmill), Material{});
    Spin spin;
    spin.axis = {0.0f, 0.0f, 1.0f};
    spin.speed = 0.55f;
    scene.world.pool<Spin>().add(blades, spin);

    // Ambient sounds, in the order the world's audio staggers their start offsets.
    spawn.addAudioSource(scene.find("Sea"), "Ocean", 0.5f, false, 4.0f, 120.0f);
    spawn.addAudioSource(scene.find("Island"), "Wind", 0.22f, false, 4.0f, 120.0f);
    spawn.addAudioSource(forest, "Birds", 0.3f, false, 4.0f, 120.0f);
    spawn.addAudioSource(blades, "Windmill Creak", 0.9f, true, 3.0f, 70.0f);

    buildVillage(scene, spawn);
    buildShore(scene, spawn);

    const Entity lighting = scene.create("Village Lighting", placed({-25.0f, 6.0f, 25.0f}));
    GlobalIlluminationVolume gi;
    gi.extent = {20.0f, 6.0f, 17.0f};
    gi.spacing = 5.0f;
    gi.intensity = 1.0f;
    scene.world.pool<GlobalIlluminationVolume>().add(lighting, gi);

    // Facing the windmill's base: atan2(47, -45).
    const Entity start = scene.create("Player Start", placed({-21.0f, islandHeight(-21.0f, 27.0f) + 0.1f, 27.0f},
                                                             Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, 2.334459f)));
    PlayerStart ps;
    ps.thirdPerson = true;
    scene.world.pool<PlayerStart>().add(start, ps);

    buildProps(scene, spawn);
}

}  // namespace velko
