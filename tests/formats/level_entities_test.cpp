// Level entity statements: blocks, every component statement with its defaults, fields and
// messages.
#include "engine/formats/level.h"

#include "engine/formats/level_syntax.h"
#include "engine/world/components.h"
#include "engine/core/fields.h"
#include "engine/gpu/shapes.h"
#include "tests/formats/level_test_support.h"
#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::level;
using test::LevelDoc;
using test::WarnWatch;

// Feeds level text to LevelDoc::parse and checks either the message it returns or the components
// it left on a named entity. parse returns an empty string on success, so the tests assert on that
// before they read components. Later tests add doc.write and a second parse, and keep one Assets
// for both, because skins, meshes and textures are compared as pointers into that registry. The
// plain tests run without GL, while the LevelMeshGl ones share a fixture that fills the registry.
// Last come a compile-time count of record fields and a round trip that covers them.
TEST(LevelEntities, StatementMessages) {
    struct Case {
        std::string body;
        const char* error;
    };
    const Case cases[] = {
        {"entity\n", "line 2: entity needs a name"},
        {"entity a\n  parent 0\n", "line 3: parent must name an earlier entity"},
        {"entity a\nentity b\n  parent -1\n", "line 4: parent must name an earlier entity"},
        {"entity a\nentity b\n  parent 1\n", "line 4: parent must name an earlier entity"},
        {"entity a\nentity b\nentity c\n  parent\n", "line 5: expected a number"},
        {"entity a\n  parent\n", "line 3: parent must name an earlier entity"},
        {"entity a\n  transform 0 0 0  0 0 0 1  1 1\n", "line 3: expected a number"},
        {"entity a\n  mesh\n", "line 3: mesh needs a name"},
        {"entity a\n  mesh Cube  shine 1\n", "line 3: unknown mesh field 'shine'"},
        {"entity a\n  mesh Cube  color 1 1\n", "line 3: expected a number"},
        {"entity a\n  mesh Cube  uv\n", "line 3: uv needs a map: base, normal, mr, occlusion or emissive"},
        {"entity a\n  mesh Cube  uv albedo 0 0 0 1 1\n", "line 3: unknown uv map 'albedo'"},
        {"entity a\n  mesh Cube  uv base 0 0 0 1\n", "line 3: expected a number"},
        {"entity a\n  mesh Cube  height\n", "line 3: height and detail need a texture name"},
        {"entity a\n  mesh Cube  detail\n", "line 3: height and detail need a texture name"},
        {"entity a\n  mesh Cube  maps - - - -\n", "line 3: maps needs five names"},
        {"entity a\n  light 1 1\n", "line 3: expected a number"},
        {"entity a\n  rigidbody dynamic\n", "line 3: rigidbody needs a type and a shape"},
        {"entity a\n  rigidbody floppy box\n", "line 3: rigidbody: unknown type or shape"},
        {"entity a\n  rigidbody static cone\n", "line 3: rigidbody: unknown type or shape"},
        {"entity a\n  rigidbody static box  weight 3\n", "line 3: unknown rigidbody field 'weight'"},
        {"entity a\n  audio\n", "line 3: audio needs a sound name"},
        {"entity a\n  audio Wind  gain 1\n", "line 3: unknown audio field 'gain'"},
        {"entity a\n  animator Skin\n", "line 3: animator needs a skin and a clip"},
        {"entity a\n  animator Skin Walk  leg hip knee\n", "line 3: leg needs three joints"},
        {"entity a\n  animator Skin Walk  rate 1\n", "line 3: unknown animator field 'rate'"},
        {"entity a\n  animator Skin Walk  space 1 0 0\n", "line 3: expected a number"},
        {"entity a\n  givolume 1 2\n", "line 3: expected a number"},
        {"entity a\n  particles\n", "line 3: particles needs a shape"},
        {"entity a\n  particles fire\n", "line 3: unknown particle shape 'fire'"},
        {"entity a\n  particles smoke  colour 1 1 1\n", "line 3: unknown particles field 'colour'"},
        {"entity a\n  reflection 1 1\n", "line 3: expected a number"},
        {"entity a\n  playerstart yes\n", "line 3: expected a number"},
        {"entity a\n  spin 0 1\n", "line 3: expected a number"},
        {"entity a\n  bob 1 2\n", "line 3: expected a number"},
        {"entity a\nend\n  spin 0 1 0\n", "line 4: 'spin' outside an entity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A new registry and document for each case, so nothing a failed parse left behind reaches
        // the next one.
        Assets assets;
        LevelDoc doc;
        EXPECT_EQ(doc.parse(assets, level(c.body)), c.error);
    }
}

TEST(LevelEntities, BareStatementsGiveTheComponentDefaults) {
    Assets assets;
    LevelDoc doc;
    // Each statement gets only the values it cannot do without. The words after the entity name
    // and after end are accepted and ignored, and a sound name with a space in it needs quotes.
    ASSERT_EQ(doc.parse(assets, level("entity e extra words\n"
                                      "  light 1 0.5 0.25\n"
                                      "  rigidbody kinematic capsule\n"
                                      "  audio \"Sea Waves\"\n"
                                      "  givolume 8 4 2\n"
                                      "  particles sparks\n"
                                      "  reflection 3 2 1\n"
                                      "  playerstart\n"
                                      "  spin 0 1 0\n"
                                      "end trailing\n")),
              "");
    const Entity e = doc["e"];
    ASSERT_NE(e, kNoEntity);
    const World& w = doc.scene.world;

    // The text has no transform line, so this is the one an entity gets on creation: no parent, no
    // rotation, unit scale.
    const Transform* t = w.get<Transform>(e);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->parent, kNoEntity);
    EXPECT_EQ(t->rotation.w, 1.0f);
    EXPECT_EQ(t->scale.y, 1.0f);

    const Light* l = w.get<Light>(e);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->color.z, 0.25f);
    EXPECT_EQ(l->intensity, 10.0f);
    EXPECT_EQ(l->range, 10.0f);
    EXPECT_EQ(l->spotAngle, 0.0f);
    EXPECT_EQ(l->spotSoftness, 0.25f);
    EXPECT_EQ(l->direction.y, -1.0f);
    EXPECT_FALSE(l->castShadows);

    const RigidBody* b = w.get<RigidBody>(e);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, RigidBody::Type::Kinematic);
    EXPECT_EQ(b->shape, RigidBody::Shape::Capsule);
    EXPECT_EQ(b->mass, 0.0f);
    EXPECT_EQ(b->friction, 0.6f);
    EXPECT_EQ(b->bounce, 0.15f);
    EXPECT_EQ(b->linearDamping, 0.05f);
    EXPECT_EQ(b->angularDamping, 0.1f);
    EXPECT_TRUE(b->gravity);

    const AudioSource* a = w.get<AudioSource>(e);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sound, "Sea Waves");  // kept as text, not looked up
    EXPECT_EQ(a->minDistance, 4.0f);
    EXPECT_EQ(a->maxDistance, 120.0f);
    EXPECT_TRUE(a->loop && a->spatial && a->playOnStart);

    const GlobalIlluminationVolume* gi = w.get<GlobalIlluminationVolume>(e);
    ASSERT_NE(gi, nullptr);
    EXPECT_EQ(gi->extent.x, 8.0f);
    EXPECT_EQ(gi->spacing, 4.0f);
    EXPECT_EQ(gi->intensity, 1.0f);

    // The word sets only the shape; the sparks preset is not applied.
    const ParticleEmitter* pe = w.get<ParticleEmitter>(e);
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->shape, ParticleEmitter::Shape::Sparks);
    EXPECT_EQ(pe->rate, 10.0f);
    EXPECT_EQ(pe->life, 4.0f);
    EXPECT_EQ(pe->maxParticles, 256);
    EXPECT_EQ(pe->seed, 1u);
    // Reading the statement emits nothing, so the list is still empty.
    EXPECT_TRUE(pe->particles.empty());

    const ReflectionCapture* rc = w.get<ReflectionCapture>(e);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->extent.z, 1.0f);
    EXPECT_EQ(rc->blend, 1.0f);

    ASSERT_NE(w.get<PlayerStart>(e), nullptr);
    // The number after playerstart may be left out, which means third person; a word that is not a
    // number is still an error, as the table above shows.
    EXPECT_TRUE(w.get<PlayerStart>(e)->thirdPerson);
    ASSERT_NE(w.get<Spin>(e), nullptr);
    EXPECT_EQ(w.get<Spin>(e)->speed, 1.0f);
}

TEST(LevelEntities, FieldsLandInTheirMembers) {
    Assets assets;
    LevelDoc doc;
    // The values differ from the defaults checked in the test above (intensity 14 against 10, mass
    // 5 against 0), so a field that is read but not stored shows. Fields with two numbers get two
    // different ones, such as damping 0.3 0.4, so a swap shows as well.
    ASSERT_EQ(doc.parse(assets, level(
        "entity e\n"
        "  light 1 1 1  intensity 14  range 6  at 1 2 3  spot 40 0.5  dir 0 0 -1  shadows 1\n"
        "  rigidbody static hull  gravity 0  size 1 2 3  mass 5  friction 0.2  bounce 0.9  damping 0.3 0.4\n"
        "  audio Bell  volume 0.5  pitch 1.5  loop 0  spatial 0  distance 2 50  autoplay 0  volume 0.25\n"
        "  givolume 1 1 1  spacing 2  intensity 0.5\n"
        "  particles dust  emitting 0  rate 3  burst 2.7  warmup 1  life 2  velocity 1 2 3  spread 0.1  "
        "radius 0.2  gravity 0.3  drag 0.4  wind 4 5 6  size 0.5 0.6  color 0.1 0.2 0.3  to 0.4 0.5 0.6  "
        "opacity 0.7 0.8  spin 0.9  lit 0  additive 1  emissive 2  soft 0.3  collide 1 0.6  max -5  seed 77\n"
        "  reflection 1 1 1  blend 0.5\n"
        "  playerstart 0\n"
        "  spin 1 0 0  speed 2\n"
        "  bob 0.1 0.2 0.3\n"
        "end\n")),
              "");
    const World& w = doc.scene.world;
    const Entity e = doc["e"];

    const Light& l = *w.get<Light>(e);
    EXPECT_EQ(l.intensity, 14.0f);
    EXPECT_EQ(l.range, 6.0f);
    // The word at sets a position stored in the light itself, apart from the entity's transform.
    EXPECT_EQ(l.position.y, 2.0f);
    EXPECT_EQ(l.spotAngle, 40.0f);
    EXPECT_EQ(l.spotSoftness, 0.5f);
    EXPECT_EQ(l.direction.z, -1.0f);
    EXPECT_TRUE(l.castShadows);

    const RigidBody& b = *w.get<RigidBody>(e);
    EXPECT_EQ(b.type, RigidBody::Type::Static);
    EXPECT_EQ(b.shape, RigidBody::Shape::Hull);
    EXPECT_FALSE(b.gravity);
    EXPECT_EQ(b.size.y, 2.0f);
    EXPECT_EQ(b.mass, 5.0f);
    EXPECT_EQ(b.friction, 0.2f);
    EXPECT_EQ(b.bounce, 0.9f);
    EXPECT_EQ(b.linearDamping, 0.3f);
    EXPECT_EQ(b.angularDamping, 0.4f);

    const AudioSource& a = *w.get<AudioSource>(e);
    EXPECT_EQ(a.volume, 0.25f);  // the last one wins
    EXPECT_EQ(a.pitch, 1.5f);
    EXPECT_FALSE(a.loop || a.spatial || a.playOnStart);
    EXPECT_EQ(a.minDistance, 2.0f);
    EXPECT_EQ(a.maxDistance, 50.0f);

    const GlobalIlluminationVolume& gi = *w.get<GlobalIlluminationVolume>(e);
    EXPECT_EQ(gi.spacing, 2.0f);
    EXPECT_EQ(gi.intensity, 0.5f);

    const ParticleEmitter& p = *w.get<ParticleEmitter>(e);
    EXPECT_EQ(p.shape, ParticleEmitter::Shape::Dust);
    EXPECT_FALSE(p.emitting);
    EXPECT_EQ(p.rate, 3.0f);
    // A whole-number field drops the fraction: 2.7 becomes 2, not 3.
    EXPECT_EQ(p.burst, 2);
    EXPECT_EQ(p.warmup, 1.0f);
    EXPECT_EQ(p.life, 2.0f);
    EXPECT_EQ(p.velocity.z, 3.0f);
    EXPECT_EQ(p.spread, 0.1f);
    EXPECT_EQ(p.radius, 0.2f);
    EXPECT_EQ(p.gravity, 0.3f);
    EXPECT_EQ(p.drag, 0.4f);
    EXPECT_EQ(p.wind.x, 4.0f);
    EXPECT_EQ(p.sizeStart, 0.5f);
    EXPECT_EQ(p.sizeEnd, 0.6f);
    EXPECT_EQ(p.colorStart.y, 0.2f);
    EXPECT_EQ(p.colorEnd.z, 0.6f);
    EXPECT_EQ(p.opacityStart, 0.7f);
    EXPECT_EQ(p.opacityEnd, 0.8f);
    // Inside the particles line spin is a field of the emitter; on a line of its own it makes a
    // Spin component, checked below. gravity and size are shared in the same way with rigidbody,
    // and each statement reads its own.
    EXPECT_EQ(p.spin, 0.9f);
    EXPECT_FALSE(p.lit);
    EXPECT_TRUE(p.additive);
    EXPECT_EQ(p.emissive, 2.0f);
    EXPECT_EQ(p.soft, 0.3f);
    EXPECT_TRUE(p.collide);
    EXPECT_EQ(p.bounce, 0.6f);
    EXPECT_EQ(p.maxParticles, 0);  // a negative maximum reads as 0
    EXPECT_EQ(p.seed, 77u);

    EXPECT_EQ(w.get<ReflectionCapture>(e)->blend, 0.5f);
    EXPECT_FALSE(w.get<PlayerStart>(e)->thirdPerson);
    EXPECT_EQ(w.get<Spin>(e)->axis.x, 1.0f);
    EXPECT_EQ(w.get<Spin>(e)->speed, 2.0f);
    EXPECT_EQ(w.get<Bob>(e)->amplitude, 0.1f);
    EXPECT_EQ(w.get<Bob>(e)->speed, 0.2f);
    EXPECT_EQ(w.get<Bob>(e)->roll, 0.3f);
}

TEST(LevelEntities, TransformNormalisesAndParentsNameEarlierEntities) {
    Assets assets;
    LevelDoc doc;
    ASSERT_EQ(doc.parse(assets, level("entity a\n  transform 1 2 3  0 0 0 2  4 5 6\nend\n"
                                      "entity b\n  transform 0 0 0  0 0 0 0  1 1 1\nend\n"
                                      "entity c\n  parent 1.9\n  transform 0 0 0  3 0 4 0  1 1 1\nend\n"
                                      "entity d\n  transform 0 0 0  1e30 1e30 0 0  1 1 1\nend\n")),
              "");
    const Transform& a = *doc.get<Transform>("a");
    EXPECT_EQ(a.position.z, 3.0f);
    // The reader divides by the length: 0 0 0 2 has length 2, so w becomes 1.
    EXPECT_EQ(a.rotation.w, 1.0f);
    EXPECT_EQ(a.scale.x, 4.0f);

    // A zero rotation has no direction: it reads as the identity, not NaN.
    const Transform& b = *doc.get<Transform>("b");
    EXPECT_EQ(b.rotation.x, 0.0f);
    EXPECT_EQ(b.rotation.w, 1.0f);

    // 1.9 truncates to the second entity; a later transform keeps the parent.
    const Transform& c = *doc.get<Transform>("c");
    EXPECT_EQ(c.parent, doc["b"]);
    // 3 0 4 0 has length 5, which gives 3/5, 0 and 4/5 here.
    EXPECT_FLOAT_EQ(c.rotation.x, 0.6f);
    EXPECT_FLOAT_EQ(c.rotation.y, 0.0f);
    EXPECT_FLOAT_EQ(c.rotation.z, 0.8f);

    // Components too large to square in float still normalise.
    const Transform& d = *doc.get<Transform>("d");
    // The square of 1e30 is 1e60, far above the largest float of about 3.4e38, so a length taken
    // in float would be infinite and the result zero. Two equal components must each come out as 1
    // over the square root of 2.
    EXPECT_FLOAT_EQ(d.rotation.x, 0.70710678f);
    EXPECT_FLOAT_EQ(d.rotation.y, 0.70710678f);
}

TEST(LevelEntities, IntegerFieldsClampAndSeedsKeepTheUnsignedRange) {
    Assets assets;
    LevelDoc doc;
    ASSERT_EQ(doc.parse(assets, level("entity e\n  particles smoke  burst 1e12  max 1e12  seed 3000000000\n"
                                      "entity f\n  particles smoke  burst -1e12  seed 16777217\n"
                                      "entity g\n  parent 1e12\n")),
              "line 7: parent must name an earlier entity");
    ASSERT_EQ(doc.parse(assets, level("entity e\n  particles smoke  burst 1e12  max 1e12  seed 3000000000\n"
                                      "entity f\n  particles smoke  burst -1e12  seed 16777217\n")),
              "");
    const ParticleEmitter& e = *doc.get<ParticleEmitter>("e");
    // Converting a float that is out of range to an int is undefined in C++, so the value has to
    // be clamped first: 1e12 stops at 2147483647.
    EXPECT_EQ(e.burst, INT32_MAX);
    EXPECT_EQ(e.maxParticles, INT32_MAX);
    // This is above INT32_MAX, so the seed cannot share the signed clamp. It survives the float
    // exactly because floats of this size step by 256 and 3000000000 is a multiple of 256.
    EXPECT_EQ(e.seed, 3000000000u);
    const ParticleEmitter& f = *doc.get<ParticleEmitter>("f");
    // A negative burst is kept down to the lowest int, unlike a negative max, which becomes 0.
    EXPECT_EQ(f.burst, INT32_MIN);
    // A float has 24 significant bits, so 16777217, one above 2 to the 24th, rounds to 16777216.
    EXPECT_EQ(f.seed, 16777216u);  // integers pass through a float

    // The seed is written unsigned and reads back the same.
    const std::string text = doc.write(assets);
    EXPECT_NE(text.find("  seed 3000000000\n"), std::string::npos);
    LevelDoc again;
    ASSERT_EQ(again.parse(assets, text), "");
    EXPECT_EQ(again.get<ParticleEmitter>("e")->seed, 3000000000u);
    // Writing what was read gives the same text, so repeated saves do not drift.
    EXPECT_EQ(again.write(assets), text);
}

// An unknown skin is warned about; the animator keeps its name and is written back with it
// (the model may be missing only for a moment).
TEST(LevelEntities, UnknownSkinsAreWarnedAndWrittenBack) {
    Assets assets;
    auto skin = std::make_unique<Skin>();
    skin->name = "Models/Fox/Skin 0";
    // The address is taken before the move; the skin stays where it is on the heap while the
    // registry takes ownership, so the pointer can be compared later.
    Skin* registered = skin.get();
    assets.skins.push_back(std::move(skin));

    LevelDoc doc;
    WarnWatch watch;
    ASSERT_EQ(doc.parse(assets, level("entity known\n"
                                      "  animator \"Models/Fox/Skin 0\" Run  speed 2  loop 0  playing 0  ik 1  "
                                      "space 2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1  leg Hip.L Knee.L Foot.L  "
                                      "leg \"Hip R\" \"Knee R\" \"Foot R\"\n"
                                      "entity lost\n  animator Nobody Idle\n")),
              "");
    // The whole list is compared, so the skin that was found must give no warning and the lost one
    // only one.
    EXPECT_EQ(watch.warnings(), std::vector<std::string>{"Level: no skin named \"Nobody\""});

    const Animator& a = *doc.get<Animator>("known");
    EXPECT_EQ(a.skin, registered);
    EXPECT_EQ(a.clip, "Run");
    EXPECT_EQ(a.speed, 2.0f);
    EXPECT_FALSE(a.loop);
    EXPECT_FALSE(a.playing);
    EXPECT_TRUE(a.ik);
    EXPECT_EQ(a.space.m[0], 2.0f);
    // The sixteen numbers fill m in the order written: m[12] to m[15] come from the last four, 1 2
    // 3 1, so m[13] is 2.
    EXPECT_EQ(a.space.m[13], 2.0f);
    // Each leg field adds a leg, whereas a repeated single-value field such as volume keeps its
    // last value.
    ASSERT_EQ(a.legs.size(), 2u);
    EXPECT_EQ(a.legs[1].knee, "Knee R");

    const Animator* lost = doc.get<Animator>("lost");
    ASSERT_NE(lost, nullptr);
    // No skin was found, so the pointer is null, but the component and its clip survive. The name
    // must be held apart from the pointer for the writer to put Nobody back below.
    EXPECT_EQ(lost->skin, nullptr);
    EXPECT_EQ(lost->clip, "Idle");

    const std::string text = doc.write(assets);
    // The writer quotes names even where the input had no quotes, so Run comes back as "Run" and
    // Hip.L as "Hip.L".
    EXPECT_NE(text.find("  animator \"Models/Fox/Skin 0\" \"Run\"  speed 2  loop 0  playing 0  ik 1  "
                        "space 2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1  leg \"Hip.L\" \"Knee.L\" \"Foot.L\"  "
                        "leg \"Hip R\" \"Knee R\" \"Foot R\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  animator \"Nobody\" \"Idle\""), std::string::npos) << text;
}

// --- Meshes (registry meshes are uploaded, so a GL context is needed) ---

class LevelMeshGl : public GlFixture {
protected:
    // The base class goes first, because the meshes added below need its GL context.
    void SetUp() override {
        GlFixture::SetUp();
        assets.addBuiltins();
        // Glass carries a material of its own that differs from the defaults, so a test can tell
        // whether the reader started from the asset or from a plain Material.
        Material glass;
        glass.opacity = 0.5f;
        glass.baseColor = Vec3{0.2f, 0.4f, 0.6f};
        glass.roughness = 0.1f;
        assets.addMeshWithMaterial("Glass", makeBox(Vec3{1.0f, 1.0f, 1.0f}, Vec3{1.0f, 1.0f, 1.0f}),
                                   glass, "Test");
        // Empty textures are enough: the tests compare names and pointers, not pixels.
        wood = assets.addTexture("Wood", Texture{}, "Test");
        bumps = assets.addTexture("Bumps", Texture{}, "Test");
    }
    Assets assets;
    Texture* wood = nullptr;
    Texture* bumps = nullptr;
};

TEST_F(LevelMeshGl, MeshStartsFromTheAssetAndReadsEveryField) {
    LevelDoc doc;
    WarnWatch watch;
    // Five entities for five cases: an asset without a material, one with a material and a field
    // on top, a line with many fields, a repeated line, and names that resolve to nothing.
    ASSERT_EQ(doc.parse(assets, level(
        "entity plain\n  mesh Cube\n"
        "entity glass\n  mesh Glass  metallic 0.5\n"
        "entity full\n  mesh Cube  color 0.1 0.2 0.3  metallic 0.4  roughness 0.5  emissive 1 2 3  "
        "water 1  shadows 0  visible 0  opacity 0.6  cutoff 0.3  blend 1  twosided 1  normalscale 2  "
        "occlusion 0.7  collision 0  coat 0.8  subsurface 0.9  uv base 0.1 0.2 0.3 4 5  "
        "uv emissive 1 1 1 2 2  height Bumps 0.08  detail Wood 16 0.5  maps - Bumps - - Wood\n"
        "entity twice\n  mesh Cube  opacity 0.5  cutoff 0.5\n  mesh Sphere  metallic 1\n"
        "entity missing\n  mesh \"Not There\"  maps Gone - - - -\n")),
              "");
    // The order follows the line, mesh name first and then map name, and the other four entities
    // must add nothing.
    EXPECT_EQ(watch.warnings(), (std::vector<std::string>{"Level: no mesh asset named \"Not There\"",
                                                          "Level: no texture named \"Gone\""}));

    const MeshRenderer& plain = *doc.get<MeshRenderer>("plain");
    EXPECT_EQ(plain.mesh, assets.mesh("Cube"));
    EXPECT_EQ(plain.material.roughness, 0.75f);  // no material of its own: the defaults
    EXPECT_TRUE(plain.visible && plain.collision);

    const MeshRenderer& glass = *doc.get<MeshRenderer>("glass");
    // Opacity and roughness come from the Glass asset; only metallic was on the line.
    EXPECT_EQ(glass.material.opacity, 0.5f);
    EXPECT_EQ(glass.material.roughness, 0.1f);
    EXPECT_EQ(glass.material.metallic, 0.5f);

    const MeshRenderer& full = *doc.get<MeshRenderer>("full");
    const Material& m = full.material;
    EXPECT_EQ(m.baseColor.z, 0.3f);
    EXPECT_EQ(m.metallic, 0.4f);
    EXPECT_EQ(m.roughness, 0.5f);
    EXPECT_EQ(m.emissive.y, 2.0f);
    EXPECT_TRUE(m.water);
    EXPECT_FALSE(m.castShadows);
    // visible and collision belong to the renderer, so they are not found in the material with the
    // rest.
    EXPECT_FALSE(full.visible);
    EXPECT_FALSE(full.collision);
    EXPECT_EQ(m.opacity, 0.6f);
    EXPECT_EQ(m.alphaCutoff, 0.3f);
    EXPECT_TRUE(m.blend && m.twoSided);
    EXPECT_EQ(m.normalScale, 2.0f);
    EXPECT_EQ(m.occlusionStrength, 0.7f);
    EXPECT_EQ(m.clearCoat, 0.8f);
    EXPECT_EQ(m.subsurface, 0.9f);
    EXPECT_EQ(m.baseUV.offset.y, 0.2f);
    EXPECT_EQ(m.baseUV.rotation, 0.3f);
    EXPECT_EQ(m.baseUV.scale.x, 4.0f);
    EXPECT_EQ(m.emissiveUV.scale.y, 2.0f);
    // A map with no uv field keeps the transform that changes nothing.
    EXPECT_TRUE(isIdentity(m.normalUV));
    EXPECT_EQ(m.heightMap, bumps);
    EXPECT_EQ(m.heightScale, 0.08f);
    EXPECT_EQ(m.detailNormalMap, wood);
    EXPECT_EQ(m.detailScale, 16.0f);
    EXPECT_EQ(m.detailStrength, 0.5f);
    // maps takes its five names by position, the second being the normal map and the fifth the
    // emissive one, and a dash leaves the slot empty. The height and detail maps have fields of
    // their own and are not touched by it.
    EXPECT_EQ(m.baseColorMap, nullptr);
    EXPECT_EQ(m.normalMap, bumps);
    EXPECT_EQ(m.metallicRoughnessMap, nullptr);
    EXPECT_EQ(m.occlusionMap, nullptr);
    EXPECT_EQ(m.emissiveMap, wood);

    // A second mesh line replaces the whole component.
    const MeshRenderer& twice = *doc.get<MeshRenderer>("twice");
    EXPECT_EQ(twice.mesh, assets.mesh("Sphere"));
    // Opacity 0.5 and cutoff 0.5 from the first line are back at 1 and 0, so the second line
    // starts afresh instead of adding to the first.
    EXPECT_EQ(twice.material.opacity, 1.0f);
    EXPECT_EQ(twice.material.alphaCutoff, 0.0f);
    EXPECT_EQ(twice.material.metallic, 1.0f);

    // An unknown mesh keeps a component without a mesh; the names that did not resolve are
    // written back as they were (a model missing for a moment must not be lost at a save).
    const MeshRenderer* missing = doc.get<MeshRenderer>("missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->mesh, nullptr);
    EXPECT_EQ(missing->material.baseColorMap, nullptr);
    const std::string text = doc.write(assets);
    EXPECT_NE(text.find("entity \"missing\"\n  transform 0 0 0  0 0 0 1  1 1 1\n  mesh \"Not There\"  color 1 1 1"),
              std::string::npos)
        << text;
    // Empty slots are written as quoted dashes, so the unresolved name keeps its place as the
    // first of five.
    EXPECT_NE(text.find("  maps \"Gone\" \"-\" \"-\" \"-\" \"-\"\n"), std::string::npos) << text;

    // The full line is written with every field in its place.
    EXPECT_NE(text.find("  mesh \"Cube\"  color 0.1 0.2 0.3  metallic 0.4  roughness 0.5  emissive 1 2 3  "
                        "water 1  shadows 0  visible 0  opacity 0.6  cutoff 0.3  blend 1  twosided 1  "
                        "normalscale 2  occlusion 0.7  collision 0  coat 0.8  subsurface 0.9  "
                        "uv base 0.1 0.2 0.3 4 5  uv emissive 1 1 1 2 2  height \"Bumps\" 0.08  "
                        "detail \"Wood\" 16 0.5  maps \"-\" \"Bumps\" \"-\" \"-\" \"Wood\"\n"),
              std::string::npos)
        << text;
}

TEST_F(LevelMeshGl, WriterComparesWithFixedDefaultsAndReaderStartsFromTheAsset) {
    // A glass pane set back to full opacity loses that on a round trip: opacity 1 is not
    // written, and the reader starts from the asset's 0.5.
    LevelDoc doc;
    const Entity pane = doc.scene.create("pane");
    MeshRenderer mr;
    mr.mesh = assets.mesh("Glass");
    mr.material = assets.meshEntry("Glass")->material;
    mr.material.opacity = 1.0f;
    doc.scene.world.pool<MeshRenderer>().add(pane, mr);
    const std::string text = doc.write(assets);
    // The pane is the only entity, so a search of the whole text is enough to show the field was
    // left out.
    EXPECT_EQ(text.find("opacity"), std::string::npos);
    LevelDoc back;
    ASSERT_EQ(back.parse(assets, text), "");
    EXPECT_EQ(back.get<MeshRenderer>("pane")->material.opacity, 0.5f);
}

// --- Every field of every component, away from its default, through write and read ---

// Equality of the members the round trip compares.
template <class V>
bool same(const V& a, const V& b) {
    // Equality without tolerance: a float must come back as the same value, so the writer has to
    // print enough digits. The overloads below win over this template for their own types. For
    // texture, mesh and skin pointers it compares addresses.
    return a == b;
}
// Weights are compared by content, because the component read back points at another vector. Two
// nulls are equal, and one null against a list is not.
bool same(const std::vector<float>* a, const std::vector<float>* b) {
    return a == b || (a != nullptr && b != nullptr && *a == *b);
}
bool same(const UvTransform& a, const UvTransform& b) {
    return a.offset == b.offset && a.rotation == b.rotation && a.scale == b.scale;
}
bool same(const std::vector<Animator::Leg>& a, const std::vector<Animator::Leg>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].hip != b[i].hip || a[i].knee != b[i].knee || a[i].foot != b[i].foot) return false;
    return true;
}

// Each member M of `a` and `b` must be equal; a failure names the member's place in the list.
template <class T, auto... M>
void expectMembers(const T& a, const T& b, const char* what) {
    // Counts along with the fold below, which runs its calls from left to right, so the number
    // matches the position in the caller's list, starting at 0.
    int i = 0;
    const auto check = [&](const auto& x, const auto& y) {
        // An EXPECT and not an ASSERT, so one wrong member does not hide the ones after it.
        EXPECT_TRUE(same(x, y)) << what << " member #" << i;
        ++i;
    };
    (check(a.*M, b.*M), ...);
}

// A record that grows a field fails here, whatever the field's size (a bool often fits the
// padding and leaves sizeof as it was): add the field to its level statement (or say why it is
// not saved) and to the round trip below. Not saved: Material::extensions (a glTF material's
// own, which the mesh asset's default material, or the variant's, brings back when the level
// is read) and
// Animator::weights (an output, like `skinning`).
static_assert(fieldCount<Transform>() == 4 && fieldCount<Light>() == 8 && fieldCount<RigidBody>() == 9 &&
                  fieldCount<PlayerStart>() == 1 && fieldCount<GlobalIlluminationVolume>() == 3 &&
                  fieldCount<ReflectionCapture>() == 2 && fieldCount<Spin>() == 2 && fieldCount<Bob>() == 3 &&
                  fieldCount<Material>() == 30 && fieldCount<MeshRenderer>() == 7 && fieldCount<AudioSource>() == 8 &&
                  fieldCount<Animator>() == 16 && fieldCount<ParticleEmitter>() == 34,
              "a component record changed: check its level statement and this test");

TEST_F(LevelMeshGl, EveryFieldOfEveryComponentSurvivesWriteAndRead) {
    Skin* skin = assets.skins.emplace_back(std::make_unique<Skin>()).get();
    skin->name = "Models/Walker/Skin 0";
    Texture* moss = assets.addTexture("Moss", Texture{}, "Test");
    Texture* bark = assets.addTexture("Bark", Texture{}, "Test");
    Texture* sand = assets.addTexture("Sand", Texture{}, "Test");

    LevelDoc doc;
    Scene& s = doc.scene;
    World& w = s.world;
    // root is created before its child, since a parent must be an earlier entity when the text is
    // read.
    const Entity root = s.create("root");
    // The quotes and the line break in the name test the escaping: written raw, they would end the
    // string or the line too soon.
    const Entity e = s.create("every \"component\"\n");
    *w.get<Transform>(e) = Transform{Vec3{1.5f, -2.25f, 3.0f}, Quat{0.5f, -0.5f, 0.5f, 0.5f},
                                     Vec3{2.0f, 0.5f, 4.0f}, root};

    // The cube as a mesh of a model with material variants: the chosen one brings its glTF
    // block (which no field of the statement carries), the fields after it the rest.
    MeshAsset* cube = assets.meshEntry("Cube");
    // variantNames and gilded are only pointed to from here on, so they must live until the last
    // comparison of the test.
    const std::vector<std::string> variantNames = {"Plain", "Gilded \"old\""};
    MaterialExtensions gilded;
    gilded.specular = 0.25f;
    Material gold;
    gold.extensions = &gilded;
    cube->variantNames = &variantNames;
    // Index 1 ties the gold material to the second name, and mr.variant below picks it.
    cube->variantMaterials = {{1, gold}};
    MeshRenderer mr;
    mr.mesh = cube->mesh.get();
    mr.variant = 1;
    Material& m = mr.material;
    m.extensions = &gilded;
    m.baseColor = Vec3{0.1f, 0.2f, 0.3f};
    m.metallic = 0.4f;
    m.roughness = 0.35f;
    m.emissive = Vec3{4.0f, 5.0f, 6.0f};
    m.opacity = 0.6f;
    m.alphaCutoff = 0.3f;
    m.normalScale = 0.7f;
    m.occlusionStrength = 0.8f;
    m.blend = true;
    m.twoSided = true;
    m.water = true;
    m.castShadows = false;
    m.clearCoat = 0.9f;
    m.subsurface = 0.15f;
    m.heightScale = 0.08f;
    m.detailScale = 16.0f;
    m.detailStrength = 0.5f;
    m.baseColorMap = moss;
    m.normalMap = bark;
    m.metallicRoughnessMap = sand;
    m.occlusionMap = bark;
    m.emissiveMap = moss;
    m.heightMap = sand;
    m.detailNormalMap = bark;
    // Gives each map its own transform so that a mix-up shows. The first gets offset 0.25 -0.5,
    // rotation 0.125 and scale 2 3; the fifth gets 1.25 -0.5, 0.625 and 2 7.
    UvTransform* uvs[] = {&m.baseUV, &m.normalUV, &m.metallicRoughnessUV, &m.occlusionUV, &m.emissiveUV};
    for (int i = 0; i < 5; ++i)
        *uvs[i] = UvTransform{Vec2{0.25f * float(i + 1), -0.5f}, 0.125f * float(i + 1), Vec2{2.0f, 3.0f + float(i)}};
    mr.visible = false;
    mr.collision = false;
    // The renderer keeps only a pointer to these weights, so the vector must outlive both the
    // write and the comparison.
    const std::vector<float> weights = {0.25f, -1.5f, 0.0f};
    mr.morphWeights = &weights;
    w.pool<MeshRenderer>().add(e, mr);

    // Filled by position, so the values follow the order in which the struct declares its fields;
    // the same holds for the body, the audio source and the others built with braces.
    const Light light{Vec3{1.0f, 2.0f, 3.0f}, Vec3{0.9f, 0.8f, 0.7f}, 14.0f, 22.5f,
                      Vec3{0.0f, -0.6f, 0.8f}, 35.0f, 0.4f, true};
    w.pool<Light>().add(e, light);
    const RigidBody body{RigidBody::Type::Kinematic, RigidBody::Shape::Hull, Vec3{1.0f, 2.0f, 3.0f},
                         12.5f, 0.3f, 0.45f, 0.2f, 0.7f, false};
    w.pool<RigidBody>().add(e, body);
    w.pool<PlayerStart>().add(e, PlayerStart{false});

    Animator anim;
    anim.skin = skin;
    anim.clip = "Walk \"fast\"";
    anim.speed = 1.75f;
    anim.loop = false;
    anim.playing = false;
    anim.ik = true;
    // Sixteen different values, from -2 in steps of 0.5 up to 5.5, so that swapped rows and
    // columns would show.
    for (int i = 0; i < 16; ++i) anim.space.m[i] = 0.5f * float(i) - 2.0f;
    anim.legs = {Animator::Leg{"hip.L", "knee.L", "foot.L"}, Animator::Leg{"hip R", "knee R", "foot R"}};
    w.pool<Animator>().add(e, anim);

    w.pool<GlobalIlluminationVolume>().add(e, GlobalIlluminationVolume{Vec3{10.0f, 4.0f, 8.0f}, 2.5f, 0.75f});

    ParticleEmitter pe;
    pe.shape = ParticleEmitter::Shape::Sparks;
    pe.emitting = false;
    pe.rate = 42.0f;
    pe.burst = 17;
    pe.warmup = 1.5f;
    pe.life = 2.25f;
    pe.velocity = Vec3{0.5f, 1.5f, -0.5f};
    pe.spread = 0.75f;
    pe.radius = 0.3f;
    pe.gravity = -0.25f;
    pe.drag = 1.25f;
    pe.wind = Vec3{0.1f, 0.2f, 0.3f};
    pe.sizeStart = 0.05f;
    pe.sizeEnd = 0.5f;
    pe.colorStart = Vec3{0.9f, 0.1f, 0.2f};
    pe.colorEnd = Vec3{0.3f, 0.4f, 0.5f};
    pe.opacityStart = 0.9f;
    pe.opacityEnd = 0.1f;
    pe.spin = 2.5f;
    pe.lit = false;
    pe.additive = true;
    pe.emissive = 12.0f;
    pe.soft = 0.05f;
    pe.collide = true;
    pe.bounce = 0.6f;
    pe.maxParticles = 900;
    // Below 2 to the 24th, so the seed passes through the reader's float unchanged.
    pe.seed = 123457u;
    w.pool<ParticleEmitter>().add(e, pe);

    w.pool<ReflectionCapture>().add(e, ReflectionCapture{Vec3{5.0f, 3.0f, 6.0f}, 0.25f});
    // The name holds a backslash, which the writer must escape as well or the reader would take it
    // for the start of an escape.
    const AudioSource audio{"Creak \\ door", 0.5f, 0.9f, false, false, 2.0f, 60.0f, false};
    w.pool<AudioSource>().add(e, audio);
    w.pool<Spin>().add(e, Spin{Vec3{0.0f, 1.0f, 0.5f}, 2.5f});
    w.pool<Bob>().add(e, Bob{0.15f, 1.3f, 0.05f});

    const std::string text = doc.write(assets);
    // A second document, so nothing of the first can stand in for a value that was not written.
    // assets is the same, so pointers to its meshes, textures and skins can be compared.
    LevelDoc back;
    ASSERT_EQ(back.parse(assets, text), "") << text;
    const Entity b = back["every \"component\"\n"];
    ASSERT_NE(b, kNoEntity) << text;
    const World& bw = back.scene.world;

    const Transform* t = bw.get<Transform>(b);
    ASSERT_NE(t, nullptr);
    // The rotation has length 1 (four times 0.25 under the root), so the reader's normalising
    // leaves it exactly as it was.
    expectMembers<Transform, &Transform::position, &Transform::rotation, &Transform::scale>(
        *w.get<Transform>(e), *t, "transform");
    // The parent is checked by name in the new document, as an entity value from the first one
    // means nothing there.
    EXPECT_EQ(t->parent, back["root"]);

    const MeshRenderer* bmr = bw.get<MeshRenderer>(b);
    ASSERT_NE(bmr, nullptr) << text;
    expectMembers<MeshRenderer, &MeshRenderer::mesh, &MeshRenderer::visible, &MeshRenderer::collision,
                  &MeshRenderer::morphWeights, &MeshRenderer::variant>(mr, *bmr, "mesh");
    EXPECT_EQ(bmr->material.extensions, &gilded);  // the variant's
    // Every field of the material through its walk but the glTF block (not saved).
    size_t field = 0;
    forEachMaterialField(m, [&](const auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        // The walk visits one material only. The byte offset of the field inside m, added to the
        // start of the material read back, finds the same field there, which works because both
        // are the same type.
        const auto offset = reinterpret_cast<const char*>(&x) - reinterpret_cast<const char*>(&m);
        const T& y = *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&bmr->material) + offset);
        // The glTF block was checked by address above, so it is left out here; the counter still
        // moves on past it and the numbers follow the walk.
        if constexpr (!std::is_same_v<T, const MaterialExtensions*>) {
            EXPECT_TRUE(same(x, y)) << "material field #" << field;
        }
        ++field;
    });

    const Light* bl = bw.get<Light>(b);
    ASSERT_NE(bl, nullptr) << text;
    expectMembers<Light, &Light::position, &Light::color, &Light::intensity, &Light::range,
                  &Light::direction, &Light::spotAngle, &Light::spotSoftness, &Light::castShadows>(
        light, *bl, "light");

    const RigidBody* bb = bw.get<RigidBody>(b);
    ASSERT_NE(bb, nullptr) << text;
    expectMembers<RigidBody, &RigidBody::type, &RigidBody::shape, &RigidBody::size, &RigidBody::mass,
                  &RigidBody::friction, &RigidBody::bounce, &RigidBody::linearDamping,
                  &RigidBody::angularDamping, &RigidBody::gravity>(body, *bb, "rigidbody");

    ASSERT_NE(bw.get<PlayerStart>(b), nullptr) << text;
    EXPECT_FALSE(bw.get<PlayerStart>(b)->thirdPerson);

    const Animator* ba = bw.get<Animator>(b);
    ASSERT_NE(ba, nullptr) << text;
    expectMembers<Animator, &Animator::skin, &Animator::clip, &Animator::speed, &Animator::loop,
                  &Animator::playing, &Animator::ik, &Animator::space, &Animator::legs>(anim, *ba,
                                                                                     "animator");

    const GlobalIlluminationVolume* bg = bw.get<GlobalIlluminationVolume>(b);
    ASSERT_NE(bg, nullptr) << text;
    expectMembers<GlobalIlluminationVolume, &GlobalIlluminationVolume::extent,
                  &GlobalIlluminationVolume::spacing, &GlobalIlluminationVolume::intensity>(
        *w.get<GlobalIlluminationVolume>(e), *bg, "givolume");

    const ParticleEmitter* bp = bw.get<ParticleEmitter>(b);
    ASSERT_NE(bp, nullptr) << text;
    using PE = ParticleEmitter;
    expectMembers<PE, &PE::shape, &PE::emitting, &PE::rate, &PE::burst, &PE::warmup, &PE::life,
                  &PE::velocity, &PE::spread, &PE::radius, &PE::gravity, &PE::drag, &PE::wind,
                  &PE::sizeStart, &PE::sizeEnd, &PE::colorStart, &PE::colorEnd, &PE::opacityStart,
                  &PE::opacityEnd, &PE::spin, &PE::lit, &PE::additive, &PE::emissive, &PE::soft,
                  &PE::collide, &PE::bounce, &PE::maxParticles, &PE::seed>(pe, *bp, "particles");

    const ReflectionCapture* bc = bw.get<ReflectionCapture>(b);
    ASSERT_NE(bc, nullptr) << text;
    expectMembers<ReflectionCapture, &ReflectionCapture::extent, &ReflectionCapture::blend>(
        *w.get<ReflectionCapture>(e), *bc, "reflection");

    const AudioSource* bs = bw.get<AudioSource>(b);
    ASSERT_NE(bs, nullptr) << text;
    expectMembers<AudioSource, &AudioSource::sound, &AudioSource::volume, &AudioSource::pitch,
                  &AudioSource::loop, &AudioSource::spatial, &AudioSource::minDistance,
                  &AudioSource::maxDistance, &AudioSource::playOnStart>(audio, *bs, "audio");

    ASSERT_NE(bw.get<Spin>(b), nullptr) << text;
    expectMembers<Spin, &Spin::axis, &Spin::speed>(*w.get<Spin>(e), *bw.get<Spin>(b), "spin");
    ASSERT_NE(bw.get<Bob>(b), nullptr) << text;
    // The three numbers 0.15, 1.3 and 0.05 are all different, so values stored in the wrong order
    // fail here.
    expectMembers<Bob, &Bob::amplitude, &Bob::speed, &Bob::roll>(*w.get<Bob>(e), *bw.get<Bob>(b), "bob");
}

}  // namespace
}  // namespace velko
