// The asset registry: built-in shapes, replace-by-name keeping pointers, lookups and the
// loaders' reuse rules.
#include "engine/world/assets.h"

#include "engine/core/log.h"
#include "engine/gpu/mesh_data.h"
#include "engine/gpu/shapes.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace velko {
namespace {

using testutil::ScratchDir;

// Collects the names in the order of `a.meshes`, so comparing the result with a literal list
// checks count, spelling and order at once.
std::vector<std::string> meshNames(const Assets& a) {
    std::vector<std::string> out;
    for (const auto& e : a.meshes) out.push_back(e->name);
    return out;
}

// `pcm` holds interleaved samples, and libsndfile counts frames, one sample per channel: four
// values in two channels are written as two frames. The function returns void because ASSERT_NE
// needs that. A failed assertion leaves only this helper, so the calling test runs on without the
// file.
void writeWav(const std::string& file, int channels, const std::vector<short>& pcm) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()) / channels);
    sf_close(f);
}

using test::makeSound;

// Adds nothing to GlFixture. It gives these tests their own suite name, and they need the fixture
// because they create GL textures and look up GL functions.
class AssetsGl : public GlFixture {};

// --- Built-in shapes and meshes ---

TEST_F(AssetsGl, BuiltinsAreFiveUnitShapesInOrder) {
    Assets assets;
    assets.addBuiltins();
    ASSERT_EQ(meshNames(assets), (std::vector<std::string>{"Cube", "Sphere", "Cylinder", "Cone", "Plane"}));

    // Extents are one unit centred on the origin. The plane is the exception: it is flat, so its
    // min and max y are both 0.
    struct Case { const char* name; Vec3 min, max; };
    const Case cases[] = {
        {"Cube", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"Sphere", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"Cylinder", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"Cone", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"Plane", {-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshAsset* e = assets.meshEntry(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->source, "Engine/BasicShapes");
        EXPECT_FALSE(e->hasMaterial);
        EXPECT_TRUE(e->modelFile.empty());
        // The index list holds three indices per triangle, so the stored count has to equal a
        // third of it. The next check rules out an empty mesh, for which 0 == 0 would pass.
        EXPECT_EQ(e->triangles, e->mesh->indices.size() / 3);
        EXPECT_GT(e->triangles, 0u);
        const float eps = 1e-5f;
        EXPECT_NEAR(e->mesh->boundsMin.x, c.min.x, eps);
        EXPECT_NEAR(e->mesh->boundsMin.y, c.min.y, eps);
        EXPECT_NEAR(e->mesh->boundsMin.z, c.min.z, eps);
        EXPECT_NEAR(e->mesh->boundsMax.x, c.max.x, eps);
        EXPECT_NEAR(e->mesh->boundsMax.y, c.max.y, eps);
        EXPECT_NEAR(e->mesh->boundsMax.z, c.max.z, eps);
    }
    // The cone narrows to its apex at the top: no vertex above y = 0.4 lies off the axis.
    for (const Vec3& p : assets.mesh("Cone")->positions) {
        if (p.y > 0.4f) {
            // With radius 0.5 at y -0.5 and the apex at y 0.5, the radius at y 0.4 is 0.05, so |x|
            // + |z| stays under about 0.071. The limit of 0.2 leaves room for rounding, while a
            // cone standing on its tip would have its rim up here and fail with a sum of at least
            // 0.5.
            EXPECT_LT(std::fabs(p.x) + std::fabs(p.z), 0.2f);
        }
    }

    // Registering again re-uploads in place: same entries, same Mesh objects.
    std::vector<Mesh*> before;
    // The registry keeps ownership; these are bare addresses to compare against. Anything holding
    // a Mesh pointer depends on them staying the same.
    for (const auto& e : assets.meshes) before.push_back(e->mesh.get());
    assets.addBuiltins();
    // Fatal, because the loop below indexes five entries. Ten entries would mean that the shapes
    // were appended again instead of matched by name.
    ASSERT_EQ(assets.meshes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(assets.meshes[i]->mesh.get(), before[i]);
}

TEST_F(AssetsGl, ReaddingAMeshUpdatesItInPlace) {
    Assets assets;
    Material red;
    red.baseColor = {1, 0, 0};
    MeshAsset* entry = assets.addMeshWithMaterial("Rock", makeBox({1, 1, 1}, {1, 1, 1}), red, "Starter/Rocks");
    Mesh* mesh = entry->mesh.get();
    EXPECT_EQ(assets.mesh("Rock"), mesh);
    EXPECT_TRUE(entry->hasMaterial);
    // Set by hand so that the checks below can tell whether a later addMesh clears it.
    entry->modelFile = "rock.gltf";

    // addMesh: new geometry, same object; source, material and flags stay.
    const MeshData bigger = makeSphere(2.0f, 8, 4, {1, 1, 1});
    // The name decides between adding and replacing. "Rock" exists, so the source "Other" is
    // ignored and the old Mesh object comes back.
    EXPECT_EQ(assets.addMesh("Rock", bigger, "Other"), mesh);
    EXPECT_EQ(entry->triangles, bigger.indices.size() / 3);
    // The sphere has radius 2, so its top is at y 2. This shows that the bounds follow the new
    // geometry and do not keep those of the box.
    EXPECT_NEAR(mesh->boundsMax.y, 2.0f, 1e-5f);
    EXPECT_EQ(entry->source, "Starter/Rocks");
    EXPECT_TRUE(entry->hasMaterial);
    EXPECT_EQ(entry->material.baseColor, (Vec3{1, 0, 0}));
    EXPECT_EQ(entry->modelFile, "rock.gltf");

    // addMeshWithMaterial on an existing name: old source, new material.
    Material blue;
    blue.baseColor = {0, 0, 1};
    // This call returns the entry, whereas addMesh returns the Mesh inside it. Both must be the
    // objects from the first registration.
    EXPECT_EQ(assets.addMeshWithMaterial("Rock", bigger, blue, "Again"), entry);
    EXPECT_EQ(entry->source, "Starter/Rocks");
    EXPECT_EQ(entry->material.baseColor, (Vec3{0, 0, 1}));
    EXPECT_EQ(assets.meshes.size(), 1u);

    // A mesh added plainly has the default material and no flag.
    assets.addMesh("Plain", makeBox({1, 1, 1}, {1, 1, 1}), "G");
    EXPECT_FALSE(assets.meshEntry("Plain")->hasMaterial);
}

TEST_F(AssetsGl, LookupsMatchWholeNamesExactly) {
    Assets assets;
    assets.addBuiltins();
    Mesh* cube = assets.mesh("Cube");
    ASSERT_NE(cube, nullptr);
    // One near miss per kind of loose matching: other case, a prefix, a trailing space, the empty
    // name and a longer name. The test has registered only meshes so far, so the texture, sound,
    // skin and model lookups are also tried before it adds anything to those lists.
    for (const char* wrong : {"cube", "Cub", "Cube ", "", "CubeX"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(assets.mesh(wrong), nullptr);
        EXPECT_EQ(assets.meshEntry(wrong), nullptr);
        EXPECT_EQ(assets.texture(wrong), nullptr);
        EXPECT_EQ(assets.sound(wrong), nullptr);
        EXPECT_EQ(assets.skin(wrong), nullptr);
        EXPECT_EQ(assets.model(wrong), nullptr);
    }
    // The reverse lookups go by address. A mesh that was never registered, or null, gives an empty
    // name or a null entry, so callers need no check of their own before asking.
    EXPECT_EQ(assets.meshEntryOf(cube), assets.meshEntry("Cube"));
    EXPECT_EQ(assets.meshName(cube), "Cube");
    Mesh stranger;
    EXPECT_EQ(assets.meshName(&stranger), "");
    EXPECT_EQ(assets.meshName(nullptr), "");
    EXPECT_EQ(assets.meshEntryOf(nullptr), nullptr);

    Texture t;
    // The texture is moved in, so `t` is not the registered object. The returned pointer is the
    // one to keep and to look names up with.
    Texture* registered = assets.addTexture("Grass", std::move(t), "Imported/Textures", "");
    EXPECT_EQ(assets.texture("Grass"), registered);
    EXPECT_EQ(assets.textureName(registered), "Grass");
    Texture loose;
    EXPECT_EQ(assets.textureName(&loose), "");
    EXPECT_EQ(assets.textureName(nullptr), "");

    // Models and skins are appended by the importer; lookups by name and by source path.
    auto model = std::make_unique<Model>();
    model->name = "Duck";
    model->source = "content/models/Duck.gltf";
    // Taken before the move, because the unique_ptr is null once the registry owns the model. The
    // skin below is handled the same way.
    Model* duck = model.get();
    assets.models.push_back(std::move(model));
    auto skin = std::make_unique<Skin>();
    skin->name = "Armature";
    Skin* armature = skin.get();
    assets.skins.push_back(std::move(skin));
    EXPECT_EQ(assets.model("Duck"), duck);
    // The source is compared as plain text: neither a leading ./ nor the bare model name finds the
    // entry.
    EXPECT_EQ(assets.modelBySource("content/models/Duck.gltf"), duck);
    EXPECT_EQ(assets.modelBySource("./content/models/Duck.gltf"), nullptr);
    EXPECT_EQ(assets.modelBySource("Duck"), nullptr);
    EXPECT_EQ(assets.skin("Armature"), armature);
}

// --- Textures ---

TEST_F(AssetsGl, ReplacedTextureKeepsItsAddressAndFreesTheOldImage) {
    Assets assets;
    const std::vector<uint8_t> px = testutil::gradientRgba(4, 2);
    Texture first;
    ASSERT_TRUE(first.create(4, 2, px.data(), true, true));
    // The GL name is read before `first` is moved away, since it is needed later to ask whether
    // that image was freed.
    const GLuint oldName = first.id;
    Texture* ptr = assets.addTexture("Wall", std::move(first), "Imported/Textures", "");
    Material m;
    // A material refers to its texture by raw pointer. Replacing must therefore change the Texture
    // object in place, or this pointer would dangle.
    m.baseColorMap = ptr;

    Texture second;
    // A 2 x 2 image needs fewer pixels than the 4 x 2 buffer holds, so `px` can serve again.
    ASSERT_TRUE(second.create(2, 2, px.data(), false, false));
    const GLuint newName = second.id;
    EXPECT_EQ(assets.addTexture("Wall", std::move(second), "Elsewhere", "wall.png"), ptr);
    EXPECT_EQ(assets.textures.size(), 1u);
    EXPECT_EQ(assets.textures[0]->source, "Imported/Textures");
    // The material's pointer now shows the new content.
    EXPECT_EQ(m.baseColorMap->id, newName);
    EXPECT_EQ(m.baseColorMap->width, 2);
    EXPECT_FALSE(m.baseColorMap->srgb);
    auto isTexture = reinterpret_cast<PFNGLISTEXTUREPROC>(getGlProc("glIsTexture"));
    // GL may hand out a freed name again. If both names were equal, the old one would rightly be a
    // live texture, and this check would contradict the one below.
    if (newName != oldName) {
        EXPECT_EQ(isTexture(oldName), GL_FALSE) << "replaced GL texture leaked";
    }
    EXPECT_EQ(isTexture(newName), GL_TRUE);

    // Handing the registry its own texture back changes nothing, its file included.
    EXPECT_EQ(assets.addTexture("Wall", std::move(*ptr), "", ""), ptr);
    EXPECT_EQ(ptr->id, newName);
    EXPECT_EQ(assets.textures[0]->file, "wall.png");
}

TEST_F(AssetsGl, LoadTextureReusesByPathTextAndColourSpace) {
    ScratchDir dir;
    const std::string file = dir.file("bricks.png");
    ASSERT_TRUE(testutil::writePng(file, 4, 2, testutil::gradientRgba(4, 2)));
    Assets assets;

    Texture* srgb = assets.loadTexture(file, "Imported/bricks", "Imported/Textures", true);
    ASSERT_NE(srgb, nullptr);
    EXPECT_TRUE(srgb->srgb);
    EXPECT_EQ(assets.textures[0]->file, file);
    EXPECT_EQ(assets.textures[0]->source, "Imported/Textures");

    // Same path, same space: the same texture, and the file is not read again.
    std::filesystem::rename(file, file + ".moved");
    const size_t mark = logHistory().size();
    // On a reuse the requested name and source are ignored; the entry keeps those of its first
    // load.
    EXPECT_EQ(assets.loadTexture(file, "Other name", "X", true), srgb);
    EXPECT_EQ(logHistory().size(), mark);
    EXPECT_EQ(assets.textures.size(), 1u);
    // Put back because the loads below do read it.
    std::filesystem::rename(file + ".moved", file);

    // Same path as linear data: passed over; a new name adds a second texture.
    Texture* linear = assets.loadTexture(file, "Imported/bricks linear", "Imported/Textures", false);
    ASSERT_NE(linear, nullptr);
    EXPECT_NE(linear, srgb);
    EXPECT_FALSE(linear->srgb);
    EXPECT_EQ(assets.textures.size(), 2u);

    // The same file named with a leading ./ is another path text: loaded again.
    const std::string dotted = dir.path().string() + "/./bricks.png";
    // The file system resolves both paths to one file, but the strings differ and the registry
    // does not normalise them.
    Texture* again = assets.loadTexture(dotted, "Imported/bricks dotted", "Imported/Textures", true);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, srgb);
    EXPECT_EQ(assets.textures.size(), 3u);

    // Under the same name, the other colour space replaces the entry in place.
    Assets one;
    Texture* p = one.loadTexture(file, "Imported/bricks", "Imported/Textures", true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(one.loadTexture(file, "Imported/bricks", "Imported/Textures", false), p);
    EXPECT_FALSE(p->srgb);
    EXPECT_EQ(one.textures.size(), 1u);
}

TEST_F(AssetsGl, LoaderReplacingByNameUpdatesTheReuseKey) {
    // Two folders with a file of the same stem give the same registry name. After the second
    // replaced the first in place, the first path must not be answered with the second image.
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    const std::string a = dir.file("a/sky.png"), b = dir.file("b/sky.png");
    // The sizes differ, 4 x 4 and 2 x 2, so the width alone tells which image a texture holds.
    ASSERT_TRUE(testutil::writePng(a, 4, 4, testutil::gradientRgba(4, 4)));
    ASSERT_TRUE(testutil::writePng(b, 2, 2, testutil::gradientRgba(2, 2)));
    Assets assets;
    Texture* t = assets.loadTexture(a, "Imported/sky", "Imported/Textures", true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(assets.loadTexture(b, "Imported/sky", "Imported/Textures", true), t);
    EXPECT_EQ(t->width, 2);
    // The stored path is what later loads are matched against, so it has to change together with
    // the image.
    EXPECT_EQ(assets.textures[0]->file, b);

    // A new name keeps this load from replacing `t`. If the entry still carried path a, the call
    // would return `t` with its width of 2 instead of a second texture of width 4.
    Texture* backToA = assets.loadTexture(a, "Imported/sky A", "Imported/Textures", true);
    ASSERT_NE(backToA, nullptr);
    EXPECT_NE(backToA, t);
    EXPECT_EQ(backToA->width, 4);
}

TEST_F(AssetsGl, SkiesAndImagesDoNotReuseEachOther) {
    ScratchDir dir;
    const std::string hdr = dir.file("dusk.hdr");
    // Six floats for 2 x 1 pixels: one white and one black RGB value.
    ASSERT_TRUE(testutil::writeHdr(hdr, 2, 1, {1, 1, 1, 0, 0, 0}));
    const std::string png = dir.file("dusk.png");
    ASSERT_TRUE(testutil::writePng(png, 2, 2, testutil::gradientRgba(2, 2)));
    Assets assets;

    // Radiance HDR is decoded only for skies, and a sky never stands in for an image.
    Texture* sky = assets.loadSky(hdr, "Sky/dusk", "Sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_TRUE(sky->hdr);
    EXPECT_EQ(assets.loadTexture(hdr, "Imported/dusk", "Imported/Textures", false), nullptr);
    // Skies are reused by path as well: the second name is ignored and the first sky comes back.
    EXPECT_EQ(assets.loadSky(hdr, "Sky/other", "Sky"), sky);

    // An 8-bit image is never reused as a sky (and is no sky image either).
    Texture* ldr = assets.loadTexture(png, "Imported/dusk", "Imported/Textures", false);
    ASSERT_NE(ldr, nullptr);
    EXPECT_FALSE(ldr->hdr);
    // The path is already registered at this point, so a match on path alone would wrongly return
    // `ldr`.
    EXPECT_EQ(assets.loadSky(png, "Sky/png", "Sky"), nullptr);
    // One sky and one image: neither the refused loads nor the reused sky added an entry.
    EXPECT_EQ(assets.textures.size(), 2u);
}

TEST_F(AssetsGl, FailedLoadsChangeNothing) {
    ScratchDir dir;
    const std::string bad = dir.file("bad.png");
    testutil::writeBytes(bad, "not an image");
    Assets assets;
    Texture keep;
    const std::vector<uint8_t> px = testutil::gradientRgba(2, 2);
    ASSERT_TRUE(keep.create(2, 2, px.data(), true, true));
    // Registered under the name that the failing load asks for, so a load that touched the entry
    // before decoding succeeded would show in its id or file.
    Texture* existing = assets.addTexture("Imported/bad", std::move(keep), "Imported/Textures", "old.png");
    const GLuint id = existing->id;

    EXPECT_EQ(assets.loadTexture(bad, "Imported/bad", "Imported/Textures", true), nullptr);
    EXPECT_EQ(assets.loadTexture(dir.file("missing.png"), "Imported/missing", "Imported/Textures", true), nullptr);
    EXPECT_EQ(assets.loadSky(bad, "Sky/bad", "Sky"), nullptr);
    EXPECT_EQ(assets.loadSound(dir.file("missing.wav"), "Missing", "Sounds"), nullptr);
    // Reads the newest log entry, so it must directly follow the failed sound load; another
    // logging call in between would hide the message.
    EXPECT_EQ(logHistory().back().text, "Could not open the sound " + dir.file("missing.wav") + ": no such file");
    ASSERT_EQ(assets.textures.size(), 1u);
    EXPECT_EQ(existing->id, id);
    EXPECT_EQ(assets.textures[0]->file, "old.png");
    EXPECT_TRUE(assets.sounds.empty());

    // Memory-made entries have no file; an empty path must not be answered with one of them.
    Texture fromMemory;
    ASSERT_TRUE(fromMemory.create(1, 1, px.data(), false, true));
    Texture* memoryTex = assets.addTexture("Generated", std::move(fromMemory), "Generated", "");
    assets.addSound("Synth", makeSound({0.5f}), "Synth", "");
    // The two entries above store an empty path. A plain comparison of paths would match them, so
    // the loaders have to treat an empty path as a failed load.
    EXPECT_EQ(assets.loadTexture("", "Empty", "X", false), nullptr);
    EXPECT_EQ(assets.loadSound("", "Empty", "X"), nullptr);
    // The two are "Imported/bad" and "Generated".
    EXPECT_EQ(assets.textures.size(), 2u);
    EXPECT_EQ(assets.sounds.size(), 1u);
    EXPECT_EQ(assets.texture("Generated"), memoryTex);
}

// --- Sounds ---

TEST_F(AssetsGl, ReplacedSoundKeepsItsAddressAndCountsGenerations) {
    Assets assets;
    Sound* s = assets.addSound("Impact", makeSound({0.1f, 0.2f}), "Synth", "");
    // The count starts at 0 and goes up by one with each replacement. The address stays the same,
    // so this number is what shows that the samples changed.
    EXPECT_EQ(s->generation, 0u);
    EXPECT_EQ(assets.sound("Impact"), s);

    EXPECT_EQ(assets.addSound("Impact", makeSound({0.5f, -0.5f, 0.25f, 0.0f}, 2, 44100), "Other", "x.wav"), s);
    EXPECT_EQ(s->samples, (std::vector<float>{0.5f, -0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->sampleRate, 44100);
    EXPECT_EQ(s->generation, 1u);
    EXPECT_EQ(assets.sounds.size(), 1u);
    EXPECT_EQ(assets.sounds[0]->source, "Synth");

    // Handing the registry its own sound keeps the samples and the file it came from.
    EXPECT_EQ(assets.addSound("Impact", std::move(*s), "", ""), s);
    // Moving a vector onto itself may leave it empty, so the registry must not do that with its
    // own sound. The generation still rises, from 1 to 2, even though the samples are the same.
    EXPECT_EQ(s->samples.size(), 4u);
    EXPECT_EQ(s->generation, 2u);
    EXPECT_EQ(assets.sounds[0]->file, "x.wav");
}

TEST_F(AssetsGl, LoadSoundReusesByPath) {
    ScratchDir dir;
    const std::string file = dir.file("step.wav");
    writeWav(file, 2, {100, -100, 200, -200});
    Assets assets;
    Sound* s = assets.loadSound(file, "Footstep", "Sounds");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channels, 2);
    // Counts single values, not frames: two stereo frames give four samples.
    EXPECT_EQ(s->samples.size(), 4u);
    EXPECT_EQ(assets.sounds[0]->file, file);
    // With the file gone, only a match on the stored path can still return the sound.
    std::filesystem::remove(file);
    EXPECT_EQ(assets.loadSound(file, "Another", "Sounds"), s);
    EXPECT_EQ(assets.sounds.size(), 1u);
}

}  // namespace
}  // namespace velko
