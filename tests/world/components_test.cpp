/*
 * Pins the values that default-constructed scene records hold and the memory layout of two of
 * them. Numeric fields go through checkTable, which sets each beside its expected value and
 * reports a mismatch by record and field; vectors, pointers, strings and enums are compared
 * directly. The last test looks at offsets and trivial copyability, which depend on how the
 * structs are declared and not on a value.
 */
#include "engine/world/components.h"

#include "engine/world/material.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

namespace velko {
namespace {

// A value a record holds by default next to the value the design gives it.
struct Expect {
    // Takes the value as a type of its own, so float, int and bool fields fit one table: a flag
    // that is true arrives as 1.0 and is written as 1 in the expected column.
    template <class A>
    Expect(const char* f, A a, double e) : field(f), actual(static_cast<double>(a)), expected(e) {}
    const char* field;
    double actual;
    double expected;
};

// Compares at float precision. The 0.04 in a row is a double while the field holds the nearest
// float, so a comparison as doubles would fail on the rounding alone. EXPECT lets the loop go on,
// so one run lists each wrong row.
void checkTable(const char* record, std::initializer_list<Expect> rows) {
    for (const Expect& r : rows)
        EXPECT_FLOAT_EQ(static_cast<float>(r.actual), static_cast<float>(r.expected))
            << record << "." << r.field;
}

TEST(ComponentDefaults, MaterialAndUvTransform) {
    const Material m;
    checkTable("Material", {
        {"baseColor.x", m.baseColor.x, 1}, {"baseColor.y", m.baseColor.y, 1},
        {"baseColor.z", m.baseColor.z, 1}, {"metallic", m.metallic, 0},
        {"roughness", m.roughness, 0.75}, {"emissive.x", m.emissive.x, 0},
        {"emissive.y", m.emissive.y, 0}, {"emissive.z", m.emissive.z, 0},
        {"opacity", m.opacity, 1}, {"alphaCutoff", m.alphaCutoff, 0},
        {"normalScale", m.normalScale, 1}, {"occlusionStrength", m.occlusionStrength, 1},
        {"blend", m.blend, 0}, {"twoSided", m.twoSided, 0}, {"water", m.water, 0},
        {"castShadows", m.castShadows, 1}, {"clearCoat", m.clearCoat, 0},
        {"subsurface", m.subsurface, 0}, {"heightScale", m.heightScale, 0.04},
        {"detailScale", m.detailScale, 8}, {"detailStrength", m.detailStrength, 1},
    });
    // A texture pointer added to Material is covered only once it is listed here.
    for (const Texture* map : {m.baseColorMap, m.normalMap, m.metallicRoughnessMap, m.occlusionMap,
                               m.emissiveMap, m.heightMap, m.detailNormalMap})
        EXPECT_EQ(map, nullptr);
    // Identity needs a scale of 1: a zero-filled transform would draw the texture coordinates
    // together into one point.
    for (const UvTransform* uv : {&m.baseUV, &m.normalUV, &m.metallicRoughnessUV, &m.occlusionUV,
                                  &m.emissiveUV}) {
        EXPECT_EQ(uv->offset, (Vec2{0, 0}));
        EXPECT_EQ(uv->rotation, 0.0f);
        EXPECT_EQ(uv->scale, (Vec2{1, 1}));
        EXPECT_TRUE(isIdentity(*uv));
    }
    // Offset and scale stay at their defaults, so a small rotation alone has to be enough to lose
    // the identity.
    UvTransform turned;
    turned.rotation = 0.1f;
    EXPECT_FALSE(isIdentity(turned));
}

TEST(ComponentDefaults, SceneRecords) {
    const Transform t;
    EXPECT_EQ(t.position, (Vec3{0, 0, 0}));
    EXPECT_EQ(t.rotation, (Quat{0, 0, 0, 1}));
    EXPECT_EQ(t.scale, (Vec3{1, 1, 1}));
    EXPECT_EQ(t.parent, kNoEntity);
    EXPECT_EQ(kNoEntity, 0xFFFFFFFFu);
    EXPECT_TRUE(Name{}.value.empty());

    const MeshRenderer r;
    EXPECT_EQ(r.mesh, nullptr);
    EXPECT_TRUE(r.visible);
    EXPECT_TRUE(r.collision);
    // Compared with a fresh Material and not with a number, so 0.75 is written down once, in the
    // table above.
    EXPECT_EQ(r.material.roughness, Material{}.roughness);

    const Light l;
    EXPECT_EQ(l.position, (Vec3{0, 0, 0}));
    EXPECT_EQ(l.direction, (Vec3{0, -1, 0}));
    checkTable("Light", {{"intensity", l.intensity, 10}, {"range", l.range, 10},
                         {"spotAngle", l.spotAngle, 0}, {"spotSoftness", l.spotSoftness, 0.25},
                         {"castShadows", l.castShadows, 0}});

    checkTable("ReflectionCapture", {{"blend", ReflectionCapture{}.blend, 1}});
    checkTable("GlobalIlluminationVolume", {{"spacing", GlobalIlluminationVolume{}.spacing, 4},
                                            {"intensity", GlobalIlluminationVolume{}.intensity, 1}});
    checkTable("Spin", {{"speed", Spin{}.speed, 1}});
    EXPECT_TRUE(PlayerStart{}.thirdPerson);
}

TEST(ComponentDefaults, SystemRecords) {
    const ParticleEmitter e;
    EXPECT_EQ(e.shape, ParticleEmitter::Shape::Smoke);
    EXPECT_EQ(e.velocity, (Vec3{0, 0.7f, 0}));
    EXPECT_EQ(e.colorStart, (Vec3{0.45f, 0.45f, 0.45f}));
    EXPECT_EQ(e.colorEnd, (Vec3{0.6f, 0.6f, 0.6f}));
    // Far outside a usual scene. The ground is probed again once the emitter is more than 0.5 m
    // from this point, so the huge start value brings about the first probe.
    EXPECT_EQ(e.probePosition, (Vec3{1e30f, 0, 0}));
    EXPECT_TRUE(e.particles.empty());
    // The last rows are running state, not settings. A groundHeight of -1e30 stands for no ground,
    // and rngState 0 is a value the generator does not reach once it is seeded.
    checkTable("ParticleEmitter", {
        {"emitting", e.emitting, 1}, {"rate", e.rate, 10}, {"burst", e.burst, 0},
        {"warmup", e.warmup, 0}, {"life", e.life, 4}, {"spread", e.spread, 0.2},
        {"radius", e.radius, 0.15}, {"gravity", e.gravity, 0}, {"drag", e.drag, 0.5},
        {"sizeStart", e.sizeStart, 0.2}, {"sizeEnd", e.sizeEnd, 1},
        {"opacityStart", e.opacityStart, 0.55}, {"opacityEnd", e.opacityEnd, 0},
        {"spin", e.spin, 0.4}, {"lit", e.lit, 1}, {"additive", e.additive, 0},
        {"emissive", e.emissive, 0}, {"soft", e.soft, 0.5}, {"collide", e.collide, 0},
        {"bounce", e.bounce, 0.35}, {"maxParticles", e.maxParticles, 256}, {"seed", e.seed, 1},
        {"spawnCarry", e.spawnCarry, 0}, {"burstDone", e.burstDone, 0},
        {"warmedUp", e.warmedUp, 0}, {"rngState", e.rngState, 0},
        {"groundHeight", e.groundHeight, -1e30},
    });
    const Particle p;
    checkTable("Particle", {{"age", p.age, 0}, {"life", p.life, 1}, {"sizeScale", p.sizeScale, 1},
                            {"random", p.random, 0}});

    const Animator a;
    EXPECT_EQ(a.skin, nullptr);
    // One check for four members: a failure says that one of them is filled, but not which.
    EXPECT_TRUE(a.clip.empty() && a.previousClip.empty() && a.legs.empty() && a.skinning.empty());
    EXPECT_EQ(a.space, Mat4::identity());
    checkTable("Animator", {{"time", a.time, 0}, {"speed", a.speed, 1}, {"loop", a.loop, 1},
                            {"playing", a.playing, 1}, {"fade", a.fade, 0.25}, {"ik", a.ik, 0},
                            {"previousTime", a.previousTime, 0}, {"blend", a.blend, 1}});

    const AudioSource s;
    EXPECT_TRUE(s.sound.empty());
    checkTable("AudioSource", {{"volume", s.volume, 1}, {"pitch", s.pitch, 1}, {"loop", s.loop, 1},
                               {"spatial", s.spatial, 1}, {"minDistance", s.minDistance, 4},
                               {"maxDistance", s.maxDistance, 120},
                               {"playOnStart", s.playOnStart, 1}});

    const RigidBody b;
    EXPECT_EQ(b.type, RigidBody::Type::Dynamic);
    EXPECT_EQ(b.shape, RigidBody::Shape::Box);
    EXPECT_EQ(b.size, (Vec3{0, 0, 0}));
    checkTable("RigidBody", {{"mass", b.mass, 0}, {"friction", b.friction, 0.6},
                             {"bounce", b.bounce, 0.15}, {"linearDamping", b.linearDamping, 0.05},
                             {"angularDamping", b.angularDamping, 0.1}, {"gravity", b.gravity, 1}});
}

TEST(ComponentLayout, RendererRecordsKeepTheirFieldOrder) {
    // The renderer copies Material and Light whole and reads them in this order.
    const size_t material[] = {
        offsetof(Material, baseColor), offsetof(Material, metallic),
        offsetof(Material, roughness), offsetof(Material, emissive),
        offsetof(Material, opacity), offsetof(Material, alphaCutoff),
        offsetof(Material, normalScale), offsetof(Material, occlusionStrength),
        offsetof(Material, blend), offsetof(Material, twoSided),
        offsetof(Material, water), offsetof(Material, castShadows),
        offsetof(Material, clearCoat), offsetof(Material, subsurface),
        offsetof(Material, heightScale), offsetof(Material, detailScale),
        offsetof(Material, detailStrength), offsetof(Material, baseColorMap),
        offsetof(Material, normalMap), offsetof(Material, metallicRoughnessMap),
        offsetof(Material, occlusionMap), offsetof(Material, emissiveMap),
        offsetof(Material, heightMap), offsetof(Material, detailNormalMap),
        offsetof(Material, baseUV), offsetof(Material, normalUV),
        offsetof(Material, metallicRoughnessUV), offsetof(Material, occlusionUV),
        offsetof(Material, emissiveUV)};
    // Strictly rising offsets prove the order of the listed fields. Swapping two of them fails,
    // with the index of the later one printed. A new field placed between two of them passes, so
    // it has to be added to the list to be covered.
    for (size_t i = 1; i < std::size(material); ++i) EXPECT_LT(material[i - 1], material[i]) << i;
    // The four flags are bytes side by side.
    EXPECT_EQ(offsetof(Material, castShadows) - offsetof(Material, blend), 3u);

    const size_t light[] = {offsetof(Light, position), offsetof(Light, color),
                            offsetof(Light, intensity), offsetof(Light, range),
                            offsetof(Light, direction), offsetof(Light, spotAngle),
                            offsetof(Light, spotSoftness), offsetof(Light, castShadows)};
    // An index of 4 in a failure means that direction does not come after range.
    for (size_t i = 1; i < std::size(light); ++i) EXPECT_LT(light[i - 1], light[i]) << i;

    // Records other than these four are copied byte for byte.
    static_assert(std::is_trivially_copyable_v<Transform>);
    // Settled by the compiler, so a std::string or std::vector member added to one of these
    // records stops the build. MeshRenderer also depends on Material passing, because it has a
    // material member.
    static_assert(std::is_trivially_copyable_v<MeshRenderer>);
    static_assert(std::is_trivially_copyable_v<Light>);
    static_assert(std::is_trivially_copyable_v<RigidBody>);
    static_assert(std::is_trivially_copyable_v<Material>);
}

}  // namespace
}  // namespace velko
