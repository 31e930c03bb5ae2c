// Level writer: exact layout, entity order, imports, and write -> read -> write identity of a
// scene holding every component type; saving through an atomic replace.
#include "engine/formats/level.h"

#include "engine/formats/level_syntax.h"
#include "engine/world/components.h"
#include "engine/gpu/shapes.h"
#include "engine/core/files.h"
#include "tests/formats/level_test_support.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::level;
using test::LevelDoc;

// The exact text a default Sun and Environment are written as: three lines, each ending in a
// newline, with two spaces between groups of values. The first two tests compare whole files
// against it, so a changed default, field order or number format must be matched here.
const char kDefaultSettings[] =
    "sun -0.512147 -0.768221 -0.384111  color 1 0.95 0.85  intensity 3  shadows 250  cascades 4  "
    "angle 0.5357\n"
    "environment zenith 0.16 0.36 0.78  horizon 0.7 0.82 0.95  ground 0.3 0.27 0.22  ambient 0.6  "
    "fog 0.004 0.05  clouds 0.5  exposure 1  ao 1 1.2 1  autoexposure 0 0.3 4 1.5\n"
    "post dof 0 10 2.8 36  motionblur 0.5  white 6500 0  grade 1 1  lift 0 0 0  gamma 1 1 1  "
    "gain 1 1 1  vignette 0.4  aberration 0  grain 0\n";

// Groups that are off leave no trace: the default text mentions neither volumetric fog nor the
// atmosphere. Once switched on, the fog extends the environment line, while the atmosphere gets a
// line of its own after post.
TEST(LevelWriter, AnEmptySceneIsTheHeaderAndTheSettingsLines) {
    Assets assets;
    LevelDoc doc;
    // Equality, not a search, so a stray import, entity or blank line after the settings would
    // fail too.
    EXPECT_EQ(doc.write(assets), std::string("# Velko Engine level\nvelko-level 1\n") + kDefaultSettings);

    doc.env.atmosphere = true;
    doc.env.volumetricFog = true;
    const std::string text = doc.write(assets);
    // The searched text runs across the line break into "post ", which pins the fog values to the
    // very end of the environment line.
    EXPECT_NE(text.find("autoexposure 0 0.3 4 1.5  volumetric 1 0.6 120  fogalbedo 1 1 1\npost "),
              std::string::npos)
        << text;
    // Starting at the last value of the post line proves that the atmosphere line comes directly
    // after it.
    EXPECT_NE(text.find("grain 0\natmosphere rayleigh 1  mie 1 0.8  ozone 1  ground 0.3 0.3 0.3  "
                        "aerial 1  sundisk 1\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '\n');
}

// A parent is named by its place in the written order, so it has to be written first for the
// number to refer to an entity already read. Creation order here is the reverse of that for the
// chain, which forces the writer to reorder.
TEST(LevelWriter, ParentsAreWrittenBeforeTheirChildren) {
    Assets assets;
    LevelDoc doc;
    Scene& s = doc.scene;
    const Entity grandchild = s.create("grandchild");
    const Entity child = s.create("child");
    const Entity loose = s.create("loose");
    const Entity root = s.create("root");
    const Entity gone = s.create("gone");
    // Links are set straight on the transforms, giving grandchild -> child -> root, and loose ->
    // gone.
    s.world.get<Transform>(grandchild)->parent = child;
    s.world.get<Transform>(child)->parent = root;
    s.world.get<Transform>(loose)->parent = gone;
    // Released without the scene's descendant walk: `loose` keeps a dead parent id.
    s.world.releaseSlot(gone);

    // Visiting grandchild first pulls its ancestors ahead of it: root is 0, child is 1 and names
    // parent 0, grandchild is 2 and names parent 1. Then loose follows as 3, without a parent line
    // because its parent no longer lives.
    const std::string body =
        "\nentity \"root\"\n  transform 0 0 0  0 0 0 1  1 1 1\nend\n"
        "\nentity \"child\"\n  transform 0 0 0  0 0 0 1  1 1 1\n  parent 0\nend\n"
        "\nentity \"grandchild\"\n  transform 0 0 0  0 0 0 1  1 1 1\n  parent 1\nend\n"
        "\nentity \"loose\"\n  transform 0 0 0  0 0 0 1  1 1 1\nend\n";
    const std::string text = doc.write(assets);
    EXPECT_EQ(text, std::string("# Velko Engine level\nvelko-level 1\n") + kDefaultSettings + body);

    LevelDoc back;
    ASSERT_EQ(back.parse(assets, text), "");
    EXPECT_EQ(back.get<Transform>("grandchild")->parent, back["child"]);
    EXPECT_EQ(back.get<Transform>("child")->parent, back["root"]);
    // The dead id was dropped on writing, so it comes back as no parent rather than as some other
    // entity.
    EXPECT_EQ(back.get<Transform>("loose")->parent, kNoEntity);
    EXPECT_EQ(back.write(assets), text);
}

TEST(LevelWriter, DeepChainsAndParentCyclesStillWriteReadableText) {
    Assets assets;
    LevelDoc doc;
    // Created leaf first, so the first entity visited has the whole chain above it.
    constexpr int kDepth = 60000;
    // Kept in creation order, so that chain[i] is the entity named "n" plus i.
    std::vector<Entity> chain;
    for (int i = 0; i < kDepth; ++i) {
        std::string name = "n";  // appended, not "n" + ...: GCC 12 -O3 warns falsely on that
        name += std::to_string(i);
        chain.push_back(doc.scene.create(name));
    }
    // Each entity hangs under the next one created; the bound i + 1 < kDepth leaves the last,
    // n59999, as the root. Visiting n0 therefore means climbing 59,999 links, deep enough to
    // endanger the stack of a writer that made one call per ancestor.
    for (int i = 0; i + 1 < kDepth; ++i) doc.scene.world.get<Transform>(chain[i])->parent = chain[i + 1];
    const std::string text = doc.write(assets);
    LevelDoc back;
    ASSERT_EQ(back.parse(assets, text), "");
    // The count shows that no entity of the chain was lost or written twice.
    EXPECT_EQ(back.scene.world.liveCount, static_cast<uint64_t>(kDepth));
    EXPECT_EQ(back.get<Transform>("n0")->parent, back["n1"]);
    EXPECT_EQ(back.write(assets), text);

    // The scene never makes a cycle, but a broken one must not hang the writer: each entity
    // is written once, and only parents written earlier are named.
    LevelDoc loop;
    const Entity a = loop.scene.create("a");
    const Entity b = loop.scene.create("b");
    // The two links close a loop: a is under b, and b is under a.
    loop.scene.world.get<Transform>(a)->parent = b;
    loop.scene.world.get<Transform>(b)->parent = a;
    const std::string cyc = loop.write(assets);
    // Starting from a, the climb reaches b and must stop there, since b's parent is a again. So b
    // is written first as entity 0 with its link dropped, and a follows with parent 0.
    EXPECT_NE(cyc.find("entity \"b\"\n  transform 0 0 0  0 0 0 1  1 1 1\nend\n\nentity \"a\"\n"
                       "  transform 0 0 0  0 0 0 1  1 1 1\n  parent 0\nend\n"),
              std::string::npos)
        << cyc;
    // Only readability is checked: one link of the loop is lost on writing, so the scene read back
    // differs from the one written.
    LevelDoc cycBack;
    EXPECT_EQ(cycBack.parse(assets, cyc), "");
}

// Forces a save to fail halfway and checks that the earlier file is still whole, then saves
// normally and reads the result back.
TEST(LevelWriter, SaveReplacesTheFileAtomically) {
    testutil::ScratchDir dir;
    Assets assets;
    LevelDoc doc;
    // The transform lines alone take 34 bytes each, so 200 entities need at least 6,800 bytes, far
    // beyond the 1,024 byte cap set below.
    for (int i = 0; i < 200; ++i) doc.scene.create("crate " + std::to_string(i));
    const std::string path = dir.file("cove.vlevel");
    const std::string old = level("entity old\nend\n");
    ASSERT_TRUE(writeFile(path, old.data(), old.size()));

    // Cap the size of files this process may write so the save cannot complete.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. While it is
    // ignored, the write fails with an error instead, which saveLevel can report.
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = saved;
    // Only the soft limit is lowered; with the hard limit left alone, the process may raise it
    // again without privileges.
    capped.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    // The result is kept and checked only after the limit and the handler are restored, so that
    // the checks and their output do not run under the cap.
    const bool savedOk = saveLevel(path, doc.scene, assets, doc.sun, doc.env);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(savedOk);
    // The old content must be there in full: neither a truncated file nor a missing one compares
    // equal.
    EXPECT_EQ(readTextFile(path), old);

    ASSERT_TRUE(saveLevel(path, doc.scene, assets, doc.sun, doc.env));
    EXPECT_EQ(readTextFile(path), doc.write(assets));
    LevelDoc back;
    std::string err;
    ASSERT_TRUE(loadLevel(path, back.scene, assets, back.sun, back.env, &err)) << err;
    EXPECT_EQ(back.scene.world.liveCount, 200u);

    // A missing folder is reported as a failure; saving does not create it.
    EXPECT_FALSE(saveLevel(dir.file("no such folder/cove.vlevel"), doc.scene, assets, doc.sun, doc.env));
}

// --- Scenes with registry meshes (uploaded, so a GL context is needed) ---

class LevelWriterGl : public GlFixture {
protected:
    // The base class goes first because the built-in meshes are uploaded and need its GL context.
    void SetUp() override {
        GlFixture::SetUp();
        assets.addBuiltins();
    }
    // A renderer for a registered mesh, with every other field left at its default.
    MeshRenderer renderer(const char* mesh) {
        MeshRenderer mr;
        mr.mesh = assets.mesh(mesh);
        return mr;
    }
    Assets assets;
};

// Paths are chosen so that order of use differs from alphabetical order: b.gltf is used first and
// must come first.
TEST_F(LevelWriterGl, ImportsListEachModelFileOnceInOrderOfUse) {
    // As the importer registers them: meshes remember the glTF file they came from.
    assets.meshEntry("Sphere")->modelFile = "content/models/b.gltf";
    assets.meshEntry("Cone")->modelFile = "content/models/a.gltf";
    assets.meshEntry("Plane")->modelFile = "content/models/b.gltf";

    LevelDoc doc;
    const char* meshes[] = {"Cube", "Sphere", "Cone", "Plane", "Sphere"};
    // Cube has no model file and adds no import. Sphere brings in b.gltf and Cone a.gltf; Plane
    // and the second Sphere name b.gltf again and add nothing.
    for (const char* m : meshes) doc.scene.world.pool<MeshRenderer>().add(doc.scene.create(m), renderer(m));
    const std::string text = doc.write(assets);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The closing "sun " rules out a third import.
    EXPECT_EQ(text.rfind("# Velko Engine level\nvelko-level 1\n"
                         "import \"content/models/b.gltf\"\nimport \"content/models/a.gltf\"\nsun ",
                         0),
              0u)
        << text;
}

TEST_F(LevelWriterGl, EveryComponentSurvivesWriteReadWrite) {
    testutil::ScratchDir dir;
    const std::string skyFile = dir.file("evening.hdr");
    ASSERT_TRUE(testutil::writeHdr(skyFile, 4, 2, std::vector<float>(4 * 2 * 3, 1.0f)));
    Texture* sky = assets.loadSky(skyFile, "Sky/evening", "Sky");
    ASSERT_NE(sky, nullptr);
    // The quotes in the name make the texture reference need escapes, as the cart's name does for
    // entities.
    Texture* bark = assets.addTexture("Bark \"dark\"", Texture{}, "Test");
    Texture* moss = assets.addTexture("Moss", Texture{}, "Test");
    Material stone;
    stone.roughness = 0.9f;
    stone.opacity = 0.8f;
    assets.addMeshWithMaterial("Stone", makeBox(Vec3{1.0f, 1.0f, 1.0f}, Vec3{0.5f, 0.5f, 0.5f}),
                               stone, "Test");
    auto skinOwner = std::make_unique<Skin>();
    skinOwner->name = "Models/Walker/Skin 0";
    // The raw pointer is taken before ownership moves into the assets; the skin itself stays where
    // it is, so the pointer remains valid for the animator and the later comparison.
    Skin* skin = skinOwner.get();
    assets.skins.push_back(std::move(skinOwner));

    LevelDoc doc;
    doc.sun.direction = Vec3{0.1f, -0.9f, 0.2f};
    doc.sun.cascades = 3;
    doc.env.hdri = sky;
    doc.env.hdriRotation = 30.0f;
    doc.env.volumetricFog = true;
    doc.env.fogAlbedo = Vec3{0.9f, 0.85f, 0.8f};
    doc.env.atmosphere = true;
    doc.env.mieG = 0.75f;
    doc.env.dof = true;
    doc.env.grain = 0.2f;
    doc.env.autoExposure = true;

    Scene& s = doc.scene;
    World& w = s.world;
    // A chain made leaf first: wheel -> cart -> yard, plus a name that needs escapes.
    const Entity wheel = s.create("wheel");
    const Entity cart = s.create("cart\nline two \"quoted\" back\\slash");
    const Entity yard = s.create("yard");
    w.get<Transform>(wheel)->parent = cart;
    w.get<Transform>(cart)->parent = yard;
    *w.get<Transform>(yard) = Transform{Vec3{1.5f, 0.0f, -2.0f}, Quat{0.0f, 0.6f, 0.0f, 0.8f},
                                        Vec3{2.0f, 2.0f, 2.0f}, kNoEntity};

    MeshRenderer mr = renderer("Stone");
    // Starts from the material registered with the mesh instead of a default one; the lines below
    // then change further fields.
    mr.material = assets.meshEntry("Stone")->material;
    mr.material.baseColor = Vec3{0.3f, 0.2f, 0.1f};
    mr.material.blend = true;
    mr.material.twoSided = true;
    mr.material.alphaCutoff = 0.4f;
    mr.material.normalScale = 0.5f;
    mr.material.occlusionStrength = 0.25f;
    mr.material.clearCoat = 0.3f;
    mr.material.subsurface = 0.2f;
    mr.material.normalUV = UvTransform{Vec2{0.5f, 0.25f}, 1.0f, Vec2{2.0f, 3.0f}};
    // One texture fills two slots, height and metallic-roughness, while the quoted one fills a
    // third.
    mr.material.heightMap = moss;
    mr.material.detailNormalMap = bark;
    mr.material.metallicRoughnessMap = moss;
    mr.collision = false;
    w.pool<MeshRenderer>().add(cart, mr);
    w.pool<MeshRenderer>().add(wheel, renderer("Cylinder"));

    Light spot;
    spot.color = Vec3{1.0f, 0.7f, 0.4f};
    spot.intensity = 14.0f;
    spot.spotAngle = 35.0f;
    spot.direction = Vec3{0.0f, -0.8f, 0.6f};
    spot.castShadows = true;
    w.pool<Light>().add(wheel, spot);
    RigidBody body;
    body.type = RigidBody::Type::Kinematic;
    body.shape = RigidBody::Shape::Mesh;
    body.size = Vec3{1.0f, 2.0f, 3.0f};
    body.gravity = false;
    w.pool<RigidBody>().add(cart, body);
    w.pool<PlayerStart>().add(yard, PlayerStart{false});
    Animator anim;
    anim.skin = skin;
    anim.clip = "Walk";
    anim.ik = true;
    anim.legs.push_back(Animator::Leg{"hip", "knee", "foot"});
    anim.space.m[12] = 4.0f;
    anim.time = 3.0f;  // playback state is not saved
    w.pool<Animator>().add(wheel, anim);
    w.pool<GlobalIlluminationVolume>().add(yard, GlobalIlluminationVolume{Vec3{10.0f, 4.0f, 10.0f}, 2.0f, 0.8f});
    ParticleEmitter smoke;
    smoke.shape = ParticleEmitter::Shape::Dust;
    smoke.burst = 12;
    // Above 2,147,483,647, the largest signed 32-bit value, so reading or writing the seed as a
    // signed int would spoil it.
    smoke.seed = 4000000000u;
    smoke.collide = true;
    smoke.particles.resize(3);  // live state is not saved
    w.pool<ParticleEmitter>().add(cart, smoke);
    w.pool<ReflectionCapture>().add(yard, ReflectionCapture{Vec3{5.0f, 3.0f, 5.0f}, 0.5f});
    AudioSource creak;
    creak.sound = "Creak";
    creak.pitch = 0.9f;
    creak.spatial = false;
    w.pool<AudioSource>().add(wheel, creak);
    w.pool<Spin>().add(wheel, Spin{Vec3{1.0f, 0.0f, 0.0f}, 2.5f});
    w.pool<Bob>().add(yard, Bob{0.1f, 1.2f, 0.05f});

    const std::string first = doc.write(assets);
    EXPECT_EQ(doc.write(assets), first);  // deterministic, and the scene is unchanged

    LevelDoc back;
    // Reads with the same assets, so texture, mesh and skin names can resolve to the very objects
    // used above, which the pointer comparisons below rely on.
    ASSERT_EQ(back.parse(assets, first), "");
    const std::string second = back.write(assets);
    // Identical texts show that reading loses nothing that was written. They cannot show that the
    // writer left something out, since both texts would then lack it; the spot checks cover part
    // of that.
    EXPECT_EQ(second, first);

    // Spot checks that the text carried what the scene held.
    const std::string cartName = "cart\nline two \"quoted\" back\\slash";
    // Stops the test here if the escaped name did not survive, because the lookups by that name
    // below are dereferenced.
    ASSERT_NE(back[cartName], kNoEntity);
    EXPECT_EQ(back.get<Transform>("wheel")->parent, back[cartName]);
    EXPECT_EQ(back.get<Transform>(cartName)->parent, back["yard"]);
    EXPECT_EQ(back.env.hdri, sky);
    EXPECT_EQ(back.get<MeshRenderer>(cartName)->material.detailNormalMap, bark);
    EXPECT_EQ(back.get<Animator>("wheel")->skin, skin);
    EXPECT_EQ(back.get<ParticleEmitter>(cartName)->seed, 4000000000u);
    EXPECT_TRUE(back.get<ParticleEmitter>(cartName)->particles.empty());
    EXPECT_EQ(back.scene.world.liveCount, 3u);
    // Fields not set above, such as the light's range 10 or the sound's distance 4 120, appear
    // with their defaults. In the cart's name the line break becomes \x0a, quotes gain a backslash
    // and the backslash is doubled, which keeps the entity header on one line.
    for (const char* line : {"\nentity \"yard\"\n", "  playerstart 0\n", "  givolume 10 4 10  spacing 2  intensity 0.8\n",
                             "  reflection 5 3 5  blend 0.5\n", "  bob 0.1 1.2 0.05\n", "  spin 1 0 0  speed 2.5\n",
                             "  light 1 0.7 0.4  intensity 14  range 10  at 0 0 0  spot 35 0.25  dir 0 -0.8 0.6  shadows 1\n",
                             "  rigidbody kinematic mesh  size 1 2 3  mass 0  friction 0.6  bounce 0.15  damping 0.05 0.1  gravity 0\n",
                             "  audio \"Creak\"  volume 1  pitch 0.9  loop 1  spatial 0  distance 4 120  autoplay 1\n",
                             "entity \"cart\\x0aline two \\\"quoted\\\" back\\\\slash\"\n"}) {
        EXPECT_NE(first.find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace velko
