// The Atelier's world: sun, environment, entities, lights, emitters, probes, models and fox.
#include "apps/showcase/atelier.h"

#include "apps/showcase/atelier_textures.h"
#include "engine/formats/gltf.h"
#include "engine/world/model.h"
#include "engine/gpu/mesh.h"
#include "engine/world/view.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/particles.h"
#include "engine/world/scene.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace velko {

namespace {

// Fills the scene with the whole Atelier. buildAtelierWorld empties the scene, sets the light and
// sky, then creates entities whose meshes, textures and models are looked up in Assets by name, so
// those must be registered before it runs. The small helpers each create an entity and put one
// component in the matching pool, and children are placed relative to the parent named in their
// Transform. Sample models are optional: placeAtelierModel sizes and seats one by its measured
// bounds, or yields kNoEntity when it isn't loaded.
Quat yawRotation(float yaw) { return Quat{0.0f, std::sin(yaw / 2.0f), 0.0f, std::cos(yaw / 2.0f)}; }

// Rotation and scale keep their defaults. With a parent, the position is relative to that parent,
// which is how flames follow their candle and glows their sconce.
Transform at(const Vec3& position, Entity parent = kNoEntity) {
    Transform t;
    t.position = position;
    t.parent = parent;
    return t;
}

// The environment is replaced as a whole, but the sun is written field by field, so a Sun member
// not named here keeps its earlier value.
void setSunAndEnvironment(Sun& sun, Environment& env) {
    // A direction of length 1, pointing the way the light travels: y of -0.32 puts the sun about
    // 18.6 degrees above the horizon, and positive x carries its light from the courtyard side
    // into the room.
    sun.direction = Vec3{0.898922f, -0.3196167f, -0.2996407f};  // low, in through the windows
    sun.color = Vec3{1.0f, 1.0f, 1.0f};
    sun.intensity = 7.0f;
    sun.shadowDistance = 40.0f;
    sun.angle = 0.54f;

    // Starting from a default Environment clears whatever a previous world or shot left in members
    // that the lines below don't set.
    env = Environment{};
    env.zenith = {0.16f, 0.36f, 0.78f};
    env.horizon = {0.7f, 0.82f, 0.95f};
    env.ground = {0.3f, 0.27f, 0.22f};
    env.ambient = 1.0f;
    env.fogDensity = 0.03f;
    env.fogFalloff = 0.0f;
    env.volumetricFog = true;
    env.fogAlbedo = {1.0f, 0.96f, 0.9f};
    env.fogAnisotropy = 0.7f;
    env.fogVolumeDistance = 32.0f;
    env.clouds = 0.3f;
    env.exposure = 0.85f;
    env.time = 0.0f;
    env.atmosphere = true;
    env.rayleigh = 1.0f;
    env.mie = 1.0f;
    env.mieG = 0.8f;
    env.ozone = 1.0f;
    env.groundAlbedo = {0.3f, 0.3f, 0.3f};
    env.aerial = 4.0f;
    env.sunDisk = 1.0f;
    // These lens values only hold until a shot is chosen: Showcase::applyShot overwrites dof,
    // focusDistance and aperture.
    env.dof = false;
    env.focusDistance = 10.0f;
    env.aperture = 2.8f;
    env.sensorWidth = 36.0f;
    env.motionBlur = 0.5f;
    env.vignette = 0.35f;
    env.aberration = 0.0f;
    env.grain = 0.06f;
    env.whiteTemperature = 5600.0f;
    env.whiteTint = 0.0f;
    env.contrast = 1.08f;
    env.saturation = 0.98f;
    env.lift = {0.0f, 0.0f, 0.0f};
    env.gamma = {1.0f, 1.0f, 1.0f};
    env.gain = {1.0f, 1.0f, 1.0f};
    env.hdri = nullptr;
    env.hdriRotation = 0.0f;
    env.hdriIntensity = 1.0f;
    env.ao = true;
    env.aoRadius = 0.6f;
    env.aoIntensity = 1.0f;
    env.autoExposure = true;
    env.exposureMin = 0.4f;
    env.exposureMax = 6.0f;
    env.adaptSpeed = 1.5f;
}

// A spotAngle of 0 marks a light that shines all round. Direction and softness are filled in
// regardless, and a caller that wants a cone, such as the sconces, changes all three. The zero
// position is an offset from the entity that will carry the light.
Light pointLight(const Vec3& color, float intensity, float range, bool shadows) {
    Light l;
    l.position = Vec3{0.0f, 0.0f, 0.0f};
    l.color = color;
    l.intensity = intensity;
    l.range = range;
    l.direction = Vec3{0.0f, -1.0f, 0.0f};
    l.spotAngle = 0.0f;
    l.spotSoftness = 0.25f;
    l.castShadows = shadows;
    return l;
}

// Makes an entity that carries nothing but the light. Where a light belongs to something visible,
// as with the candle flames, it is added to the mesh's own entity instead.
Entity addLight(Scene& scene, const std::string& name, const Transform& transform, const Light& light) {
    const Entity e = scene.create(name, transform);
    scene.world.pool<Light>().add(e, light);
    return e;
}

// The fire's and the room's particle emitters: the settings of a preset, then the warm-up
// and seed. Every value of the shape's own preset is replaced, so starting from it or from
// this table gives the same emitter.
struct EmitterValues {
    ParticlePreset look;
    float warmup;
    uint32_t seed;
};

// Warm-up and seed are set after the preset because they come from the table beside it, not from
// its look.
ParticleEmitter makeEmitter(const EmitterValues& v) {
    ParticleEmitter e = emitterFromPreset(v.look);
    e.warmup = v.warmup;
    e.seed = v.seed;
    return e;
}

using Shape = ParticleEmitter::Shape;
// The inner braces fill the preset by position, and the last two numbers are warmup and seed, here
// 1 and 7. A change in the order of ParticlePreset's members would shift these values to other
// settings. Each of the four tables has its own seed, so the emitters don't share one random
// sequence.
const EmitterValues kFlames{{Shape::Smoke, 45, 0.55f, {0, 0.9f, 0}, 0.12f, 0.22f, -0.08f, 0.2f, {0, 0, 0}, 0.11f,
                             0.04f, {1, 0.48f, 0.12f}, {0.7f, 0.12f, 0.02f}, 0.9f, 0, 2, false, true, 5, 0.08f, false,
                             64},
                            1, 7};
const EmitterValues kSparks{{Shape::Sparks, 14, 1.4f, {0, 1.6f, 0.35f}, 0.9f, 0.05f, 0.25f, 0.9f, {0, 0.7f, 0.2f},
                             0.012f, 0.006f, {1, 0.65f, 0.25f}, {0.9f, 0.12f, 0.02f}, 1, 0.6f, 0, false, true, 24,
                             0.05f, true, 300},
                            2, 11};
const EmitterValues kSmoke{{Shape::Smoke, 8, 2.6f, {0, 0.7f, 0}, 0.25f, 0.2f, -0.02f, 0.6f, {0, 0.5f, -0.1f}, 0.14f,
                            0.55f, {0.22f, 0.21f, 0.2f}, {0.35f, 0.35f, 0.35f}, 0.35f, 0, 0.4f, true, false, 0, 0.25f,
                            false, 256},
                           3, 13};
const EmitterValues kDust{{Shape::Dust, 45, 10, {0, 0.02f, 0}, 0.08f, 3.4f, 0.002f, 1, {0.05f, 0, 0.02f}, 0.007f,
                           0.007f, {1, 0.96f, 0.88f}, {1, 0.96f, 0.88f}, 0.8f, 0, 0, true, false, 0, 0.1f, false, 600},
                          10, 17};

Entity addEmitter(Scene& scene, const std::string& name, const Transform& transform, const EmitterValues& values) {
    const Entity e = scene.create(name, transform);
    scene.world.pool<ParticleEmitter>().add(e, makeEmitter(values));
    return e;
}

// Calls visit(entity, renderer) for every MeshRenderer at or below root.
template <typename Visit>
void forEachRendererUnder(Scene& scene, Entity root, Visit visit) {
    // Walks every renderer in the scene and keeps those under root, so the cost grows with the
    // whole scene and not with the size of the model. Root is compared by itself because a model's
    // root may carry a mesh too.
    scene.world.each<MeshRenderer>([&](Entity e, MeshRenderer& mr) {
        if (e == root || scene.isAncestor(root, e)) visit(e, mr);
    });
}

// World-space bounds of the meshes at or below root; false when there are none.
bool modelBounds(Scene& scene, Entity root, Vec3& lo, Vec3& hi) {
    // The box starts inside out so that the first corner replaces both ends. When the function
    // returns false, lo and hi still hold these values, so callers have to test the result before
    // using them.
    lo = Vec3{1e30f, 1e30f, 1e30f};
    hi = Vec3{-1e30f, -1e30f, -1e30f};
    bool any = false;
    forEachRendererUnder(scene, root, [&](Entity e, MeshRenderer& mr) {
        // A renderer without a mesh has no extent, and doesn't count towards the result either.
        if (mr.mesh == nullptr) return;
        any = true;
        const Mat4 world = scene.worldMatrix(e);
        const Vec3 a = mr.mesh->boundsMin, b = mr.mesh->boundsMax;
        // The three bits of c choose the low or high end per axis: c = 5 (binary 101) takes b.x,
        // a.y and b.z. All eight corners are needed, since under a rotation a different corner can
        // become the lowest or highest on each axis.
        for (int c = 0; c < 8; ++c) {
            const Vec4 corner{(c & 1) != 0 ? b.x : a.x, (c & 2) != 0 ? b.y : a.y, (c & 4) != 0 ? b.z : a.z, 1.0f};
            const Vec4 p = world * corner;
            const Vec3 q = Vec3{p.x, p.y, p.z} * (1.0f / p.w);
            lo = Vec3{std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = Vec3{std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    });
    return any;
}

}  // namespace

// The renderer gets its own Material, so one description can serve several entities and later
// edits to one of them leave the others alone. The returned entity lets the caller attach children
// or further components.
Entity addMeshEntity(Scene& scene, Assets& assets, const std::string& name, const char* meshName,
                     const Transform& transform, const Material& material) {
    const Entity e = scene.create(name, transform);
    MeshRenderer mr;
    mr.mesh = assets.mesh(meshName);
    mr.material = material;
    mr.visible = true;
    mr.collision = true;
    scene.world.pool<MeshRenderer>().add(e, mr);
    return e;
}

// Works in two measurements. The model is created at the origin with its yaw applied, measured and
// scaled so that its height, or else its wider horizontal side, equals size; then it is measured
// again and moved so that the centre of its underside lands on position. A model with no meshes
// can't be measured and stays at the origin, unscaled. As the yaw comes first, with byHeight false
// a different yaw can also change the scale.
Entity placeAtelierModel(Scene& scene, Assets& assets, const char* modelName, const Vec3& position, float size,
                         bool byHeight, float yaw, const char* displayName) {
    const Model* model = assets.model(modelName);
    if (model == nullptr) return kNoEntity;
    Transform t;
    t.rotation = yawRotation(yaw);
    const Entity root = instantiateModel(scene, *model, t, displayName);
    Vec3 lo, hi;
    if (!modelBounds(scene, root, lo, hi)) return root;
    const float extent = byHeight ? hi.y - lo.y : std::max(hi.x - lo.x, hi.z - lo.z);
    // For a size of 0.62 and a measured extent of 0.5 the factor is 1.24. The lower limit keeps a
    // completely flat model from dividing by zero.
    const float factor = size / std::max(extent, 0.0001f);
    Transform* rt = scene.world.get<Transform>(root);
    rt->scale = Vec3{factor, factor, factor};
    // Scaling works about the root's origin, so a model that isn't centred there has moved its
    // box. The root still sits at the origin, which makes the new box's bottom centre exactly the
    // offset to subtract from position.
    modelBounds(scene, root, lo, hi);
    rt->position = position - Vec3{(lo.x + hi.x) * 0.5f, lo.y, (lo.z + hi.z) * 0.5f};
    return root;
}

// Handles the Animator on root and those below it, and leaves the rest of the scene alone. A clip
// already set to "Walk" keeps its time, so calling this again doesn't restart the walk.
void setupFoxWalk(Scene& scene, Entity root) {
    scene.world.each<Animator>([&](Entity e, Animator& a) {
        if (e != root && !scene.isAncestor(root, e)) return;
        if (a.clip != "Walk") {
            // The cross-fade record of a clip change; its weight goes to 1 at once below, so
            // the walk starts without blending (`fade` is the fade's duration and stays).
            a.previousClip = a.clip;
            a.previousTime = a.time;
            a.blend = 0.0f;
            a.clip = "Walk";
            a.time = 0.0f;
        }
        a.blend = 1.0f;
        // Two chains of three joint names, each running down to the foot. The names belong to this
        // fox's skeleton, so a different model would need its own.
        a.legs = {{"b_LeftLeg01_015", "b_LeftLeg02_016", "b_LeftFoot01_017"},
                  {"b_RightLeg01_019", "b_RightLeg02_020", "b_RightFoot01_021"}};
        a.ik = true;
    });
}

// Entities created earlier are gone after the reset, so handles to them must not be kept across
// this call. It also overwrites the depth of field a shot has set, which is why Showcase::init
// applies the shot afterwards.
void buildAtelierWorld(Scene& scene, Assets& assets, Sun& sun, Environment& environment) {
    scene.reset();
    setSunAndEnvironment(sun, environment);

    const Transform origin;
    // A parallax depth above 0 brings in the set's height map, here 1 cm deep; the sets asked for
    // with 0 get only colour, roughness and normal maps.
    Material oak = materialFromTextureSet(assets, "Oak", 0.01f);
    oak.clearCoat = 0.4f;
    addMeshEntity(scene, assets, "Floor", "Atelier Floor", origin, oak);

    Material plaster = materialFromTextureSet(assets, "Plaster", 0.0f);
    plaster.normalScale = 0.6f;
    addMeshEntity(scene, assets, "Walls", "Atelier Walls", origin, plaster);

    // Plain wood with its grain turned a quarter (the woodwork runs along x and z alike).
    Material woodwork = materialFromTextureSet(assets, "Oak Grain", 0.0f);
    woodwork.baseColor = {0.55f, 0.48f, 0.42f};
    // The three maps turn together; if one kept its old angle, its grain would no longer line up
    // with the others.
    woodwork.baseUV.rotation = woodwork.normalUV.rotation = woodwork.metallicRoughnessUV.rotation = 1.5707964f;
    addMeshEntity(scene, assets, "Woodwork", "Atelier Woodwork", origin, woodwork);

    addMeshEntity(scene, assets, "Hearth", "Hearth", origin, materialFromTextureSet(assets, "Stone", 0.03f));
    // Copied after the turn above, so the mantel keeps the same grain direction and tint and
    // differs only in its coat.
    Material mantel = woodwork;
    mantel.clearCoat = 0.4f;
    addMeshEntity(scene, assets, "Mantel", "Mantel", origin, mantel);

    Material logs = materialFromTextureSet(assets, "Oak Grain", 0.0f);
    logs.baseColor = {0.18f, 0.15f, 0.13f};
    addMeshEntity(scene, assets, "Logs", "Logs", origin, logs);

    Material embers;
    embers.roughness = 0.9f;
    embers.emissive = {14.0f, 9.0f, 7.0f};
    embers.baseColorMap = assets.texture("Embers Color");
    embers.emissiveMap = assets.texture("Embers Glow");
    embers.castShadows = false;
    addMeshEntity(scene, assets, "Embers", "Embers", origin, embers);

    Material table = materialFromTextureSet(assets, "Oak Grain", 0.0f);
    table.baseColor = {0.78f, 0.68f, 0.6f};
    table.clearCoat = 0.85f;
    // The candles and chess set on this table are placed in world coordinates at y = 0.81, not as
    // its children, and the rug repeats its x and z. Moving the table means moving them as well.
    addMeshEntity(scene, assets, "Table", "Table", at({0.6f, 0.0f, 0.3f}), table);
    addMeshEntity(scene, assets, "Shelves", "Shelves", origin, woodwork);

    Material rug;
    rug.baseColorMap = assets.texture("Rug Color");
    rug.metallicRoughnessMap = assets.texture("Rug Roughness");
    rug.roughness = 1.0f;
    // Lifted 4 mm so that the rug's surface doesn't coincide with the floor and flicker against
    // it. The rotation is a quarter turn about y.
    Transform rugAt = at({0.6f, 0.004f, 0.3f});
    rugAt.rotation = Quat{0.0f, 0.7071068f, 0.0f, 0.7071068f};
    addMeshEntity(scene, assets, "Rug", "Rug", rugAt, rug);

    const Material stone = materialFromTextureSet(assets, "Stone", 0.0f);
    // The plinths stand at mirrored z, and each carries a ball at the same x and z with y = 1.22:
    // chrome just below, paint near the end of this function.
    addMeshEntity(scene, assets, "Plinth (Paint)", "Plinth", at({3.6f, 0.0f, -3.9f}), stone);
    addMeshEntity(scene, assets, "Plinth (Chrome)", "Plinth", at({3.6f, 0.0f, 3.9f}), stone);
    Material chrome;
    chrome.baseColor = {0.95f, 0.95f, 0.95f};
    chrome.metallic = 1.0f;
    chrome.roughness = 0.06f;
    addMeshEntity(scene, assets, "Chrome Ball", "Ball", at({3.6f, 1.22f, 3.9f}), chrome);

    Material grass;
    grass.baseColor = {0.36f, 0.48f, 0.24f};
    grass.roughness = 0.95f;
    addMeshEntity(scene, assets, "Courtyard", "Courtyard", origin, grass);

    for (int32_t i = 0; i < 4; ++i) {
        // Odd and even trees go to opposite sides, each pair 5 m further out: i = 0, 1, 2, 3 gives
        // z = -10, 11, -15, 16.
        const float z = (i & 1) != 0 ? 11.0f + 5.0f * static_cast<float>(i / 2) : -10.0f - 5.0f * static_cast<float>(i / 2);
        // latticeRandom depends only on its arguments, so the same trees grow on every run. Its
        // second argument differs for distance, yaw and size (1, 3, 4), which keeps the three
        // values from being copies of each other.
        Transform t = at({-12.0f - 5.0f * latticeRandom(i, 1, 61), 0.0f, z});
        t.rotation = yawRotation(6.0f * latticeRandom(i, 3, 61));
        const float s = 0.9f + 0.4f * latticeRandom(i, 4, 61);
        t.scale = Vec3{s, s, s};
        addMeshEntity(scene, assets, "Tree " + std::to_string(i + 1), "Courtyard Tree", t, Material{});
    }

    const Vec3 vaseColors[3] = {{0.12f, 0.3f, 0.42f}, {0.62f, 0.22f, 0.12f}, {0.85f, 0.8f, 0.7f}};
    for (int j = 0; j < 3; ++j) {
        // The vases stand at z = -1.6, -1.05 and -0.5, with scales 0.9, 1.1 and 1.3.
        Transform t = at({4.8f, 1.19f, -1.6f + 0.55f * static_cast<float>(j)});
        const float s = 0.9f + 0.2f * static_cast<float>(j);
        t.scale = Vec3{s, s, s};
        Material m;
        m.baseColor = vaseColors[j];
        m.roughness = 0.5f;
        m.clearCoat = 1.0f;
        addMeshEntity(scene, assets, "Vase " + std::to_string(j + 1), "Vase", t, m);
    }

    // Two candles on the table, two on the mantel shelf in front of the chimney breast (whose
    // face is at z = -5.5; the shelf's front edge is at -5.22), clear of it by their radius
    // (0.035) and a little more.
    const Vec3 candles[4] = {{1.35f, 0.81f, 0.05f}, {1.45f, 0.81f, 0.18f}, {-0.9f, 1.7f, -5.45f}, {0.95f, 1.7f, -5.45f}};
    Material wax;
    wax.baseColor = {0.96f, 0.92f, 0.84f};
    wax.roughness = 0.45f;
    wax.subsurface = 1.0f;
    Material flameLook;
    flameLook.emissive = {40.0f, 20.0f, 6.0f};
    flameLook.castShadows = false;
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k + 1);
        const Entity candle = addMeshEntity(scene, assets, "Candle " + n, "Candle", at(candles[k]), wax);
        // Measured from the candle's base: on the table the flame sits at 0.81 + 0.235 = 1.045.
        // The stretch in y is on the child, so the candle keeps its shape.
        Transform t = at({0.0f, 0.235f, 0.0f}, candle);
        t.scale = Vec3{1.0f, 1.8f, 1.0f};
        const Entity flame = addMeshEntity(scene, assets, "Candle Flame " + n, "Flame", t, flameLook);
        // The light shares the flame's entity, so moving the candle moves wax, flame and light
        // together.
        scene.world.pool<Light>().add(flame, pointLight({1.0f, 0.62f, 0.3f}, 1.6f, 3.0f, false));
    }

    Light fireLight = pointLight({1.0f, 0.55f, 0.22f}, 22.0f, 9.0f, true);
    // Shifts only the light, to (0, 0.45, -5.3) in the world, in front of the chimney breast's
    // face at z = -5.5. The emitters below hang on the entity and are unaffected: the flames start
    // from y = 0.3 - 0.12 = 0.18.
    fireLight.position = {0.0f, 0.15f, 0.3f};
    const Entity fire = addLight(scene, "Fire", at({0.0f, 0.3f, -5.6f}), fireLight);
    addEmitter(scene, "Flames", at({0.0f, -0.12f, 0.0f}, fire), kFlames);
    addEmitter(scene, "Sparks", at({0.0f, -0.05f, 0.0f}, fire), kSparks);
    addEmitter(scene, "Smoke", at({0.0f, 0.25f, -0.05f}, fire), kSmoke);
    // Has no parent, as this dust floats in the room and not over the fire.
    addEmitter(scene, "Dust", at({-1.8f, 1.9f, -0.4f}), kDust);

    // Two wall sconces throwing their light up and away from the wall; each glow is a
    // child of the sconce made here (both are named "Sconce Glow").
    Light sconce = pointLight({1.0f, 0.74f, 0.46f}, 9.0f, 5.0f, true);
    // A unit vector leaning about 19 degrees from straight up towards +z, into the room. The
    // non-zero angle on the next line turns the point light into a spot.
    sconce.direction = {0.0f, 0.9438583f, 0.3303504f};
    sconce.spotAngle = 100.0f;
    sconce.spotSoftness = 0.6f;
    Material glow;
    glow.emissive = {9.0f, 6.0f, 3.5f};
    glow.castShadows = false;
    // Both pairs deduce to const char* and float; the braced list needs one common type.
    for (const auto& [name, x] : {std::pair{"Sconce West", -2.4f}, std::pair{"Sconce East", 2.4f}}) {
        const Entity s = addLight(scene, name, at({x, 2.3f, -5.85f}), sconce);
        addMeshEntity(scene, assets, "Sconce Glow", "Candle", at({0.0f, 0.0f, 0.05f}, s), glow);
    }

    const Entity lighting = scene.create("Atelier Lighting", at({0.0f, 2.25f, 0.0f}));
    GlobalIlluminationVolume gi;
    // Taken as half sizes about the entity, this spans y from 0 to 4.5, and the capture below
    // reaches the same top: 1.6 + 2.9 = 4.5.
    gi.extent = {5.0f, 2.25f, 6.0f};
    gi.spacing = 1.25f;
    gi.intensity = 1.0f;
    scene.world.pool<GlobalIlluminationVolume>().add(lighting, gi);
    const Entity reflections = scene.create("Atelier Reflections", at({0.0f, 1.6f, 0.0f}));
    ReflectionCapture capture;
    capture.extent = {5.0f, 2.9f, 6.0f};
    capture.blend = 0.4f;
    scene.world.pool<ReflectionCapture>().add(reflections, capture);

    placeAtelierModel(scene, assets, "ABeautifulGame", {0.35f, 0.81f, 0.3f}, 0.62f, false, 0.3f, "Chess Set");
    placeAtelierModel(scene, assets, "SheenChair", {1.95f, 0.0f, 1.15f}, 0.82f, false, -2.2f, "Velvet Chair");
    // The skull stands in the middle of the mantel shelf's free strip; one too deep for it
    // still reaching back into the chimney breast is moved out to clear the breast's face.
    const Entity skull =
        placeAtelierModel(scene, assets, "ScatteringSkull", {0.35f, 1.7f, -5.36f}, 0.19f, true, 0.45f, "Skull");
    if (skull != kNoEntity) {
        constexpr float kClearOfBreast = -5.5f + 0.01f;
        Vec3 lo, hi;
        // Measured after placement, because the depth depends on the model's proportions. A back
        // at z = -5.52 moves forward by 0.03 to -5.49, 1 cm clear of the breast; a skull already
        // clear stays where it is.
        if (modelBounds(scene, skull, lo, hi) && lo.z < kClearOfBreast)
            scene.world.get<Transform>(skull)->position.z += kClearOfBreast - lo.z;
        forEachRendererUnder(scene, skull, [](Entity, MeshRenderer& mr) {
            mr.material.baseColor = {0.93f, 0.88f, 0.78f};
            mr.material.subsurface = 0.7f;
        });
    }
    placeAtelierModel(scene, assets, "Lantern", {-8.4f, 0.0f, 1.4f}, 3.4f, true, 1.5707964f, "Courtyard Lantern");
    placeAtelierModel(scene, assets, "WaterBottle", {4.8f, 1.79f, -1.2f}, 0.26f, true, 0.6f, "Bottle");
    placeAtelierModel(scene, assets, "BoomBox", {4.82f, 1.79f, 0.3f}, 0.42f, false, -1.5707964f, "Radio");

    Material paint;
    paint.baseColor = {0.55f, 0.04f, 0.06f};
    paint.metallic = 0.6f;
    paint.roughness = 0.45f;
    paint.clearCoat = 1.0f;
    addMeshEntity(scene, assets, "Paint Sample", "Ball", at({3.6f, 1.22f, -3.9f}), paint);

    // Without the lantern model there would be a glow with no source. The light isn't its child,
    // so its position, 0.8 m nearer the house than the lantern's, has to be changed along with it.
    if (assets.model("Lantern") != nullptr)
        addLight(scene, "Lantern Light", at({-7.6f, 2.6f, 1.4f}), pointLight({1.0f, 0.7f, 0.4f}, 6.0f, 7.0f, false));

    if (const Model* fox = assets.model("Fox")) {
        Transform t = at({3.0f, 0.0f, 0.3f});
        // The fox takes a fixed hundredth of its model size and isn't measured like the other
        // models.
        t.scale = Vec3{0.01f, 0.01f, 0.01f};
        setupFoxWalk(scene, instantiateModel(scene, *fox, t, "Fox"));
    }
}

}  // namespace velko
