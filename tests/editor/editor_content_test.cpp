// The editor's content list, import by extension, thumbnail framing and the actor operations
// that place, name and reselect actors. They need meshes and textures (a GL context) but no
// renderer: thumbnails are left out, except their framing, which is a pure function.

#include "editor/editor.h"

#include "engine/content/starter.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/gltf.h"
#include "engine/formats/level.h"
#include "engine/formats/level_files.h"
#include "engine/game/game_level.h"
#include "engine/gpu/shapes.h"
#include "engine/render/settings.h"
#include "engine/world/sound.h"

#include "tests/formats/gltf_fixture.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace velko;
namespace fs = std::filesystem;

// Runs each test in a fresh working folder (the content folders are looked up from it).
class EditorContentGl : public GlFixture {
protected:
    void SetUp() override {
        mOld = fs::current_path();
        fs::current_path(mDir.path());
        editor.assets.addBuiltins();
    }
    void TearDown() override { fs::current_path(mOld); }

    static std::string source(const std::string& relative) { return std::string(VELKO_SOURCE_DIR) + "/" + relative; }
    // The repository's sample model and sky copied into this folder's content folders.
    void copySamples() {
        fs::create_directories("content/models");
        fs::create_directories("content/hdri");
        fs::copy_file(source("content/models/Fox.glb"), "content/models/Fox.glb");
        fs::copy_file(source("content/hdri/studio_small_09_1k.hdr"), "content/hdri/Studio.HDR");
    }
    static std::vector<const ContentItem*> ofKind(const std::vector<ContentItem>& items, ContentKind kind) {
        std::vector<const ContentItem*> found;
        for (const ContentItem& item : items) {
            if (item.kind == kind) found.push_back(&item);
        }
        return found;
    }
    size_t lastLogCount() const { return logHistory().size(); }

    test::TempDir mDir;
    fs::path mOld;
    Editor editor;
};

TEST_F(EditorContentGl, TheIslandListsMeshesThenTexturesThenSounds) {
    installStarterAssets(editor.assets);
    const std::vector<ContentItem> items = editor.buildContentItems();
    const Assets& a = editor.assets;
    ASSERT_EQ(items.size(), a.meshes.size() + a.textures.size() + a.sounds.size());
    size_t i = 0;
    for (const auto& mesh : a.meshes) {
        const ContentItem& item = items[i++];
        EXPECT_EQ(item.kind, ContentKind::StaticMesh);
        EXPECT_EQ(item.key, mesh->name);
        EXPECT_EQ(item.name, mesh->name);
        EXPECT_EQ(item.folder, mesh->source);
    }
    EXPECT_EQ(items[0].folder, "Engine/BasicShapes");
    for (; i < items.size() && items[i].kind == ContentKind::Texture; ++i) {
    }
    const std::vector<const ContentItem*> sounds = ofKind(items, ContentKind::SoundWave);
    ASSERT_EQ(sounds.size(), 6u);
    EXPECT_EQ(sounds.front(), &items[i]);  // the sounds come last, after any textures
    EXPECT_EQ(sounds.front()->key, "sound:" + sounds.front()->name);
    EXPECT_TRUE(ofKind(items, ContentKind::Model).empty());
    EXPECT_TRUE(ofKind(items, ContentKind::ModelFile).empty());
    EXPECT_TRUE(ofKind(items, ContentKind::HdrSky).empty());
}

TEST_F(EditorContentGl, AModelFileBecomesAModelOnlyWhenImportedFromItsListedPath) {
    copySamples();
    std::vector<ContentItem> items = editor.buildContentItems();
    std::vector<const ContentItem*> files = ofKind(items, ContentKind::ModelFile);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->name, "Fox");
    EXPECT_EQ(files[0]->folder, "Content/Models");
    EXPECT_EQ(files[0]->key, "file:content/models/Fox.glb");
    std::vector<const ContentItem*> skies = ofKind(items, ContentKind::HdrSky);
    ASSERT_EQ(skies.size(), 1u);  // the extension in any case
    EXPECT_EQ(skies[0]->name, "Studio");
    EXPECT_EQ(skies[0]->key, "file:content/hdri/Studio.HDR");

    // Imported by another path string for the same file: the file item stays.
    ASSERT_NE(importGltf((fs::current_path() / "content/models/Fox.glb").string(), editor.assets), nullptr);
    items = editor.buildContentItems();
    EXPECT_EQ(ofKind(items, ContentKind::ModelFile).size(), 1u);
    ASSERT_EQ(ofKind(items, ContentKind::Model).size(), 1u);

    // Imported by the listed path: a Model item takes the file item's place.
    const Model* model = importGltf("content/models/Fox.glb", editor.assets);
    ASSERT_NE(model, nullptr);
    items = editor.buildContentItems();
    EXPECT_TRUE(ofKind(items, ContentKind::ModelFile).empty());
    const std::vector<const ContentItem*> models = ofKind(items, ContentKind::Model);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[1]->key, "model:" + model->name);
    EXPECT_EQ(models[1]->folder, "Models/" + model->name);
    // The model's meshes are listed as static meshes in its group.
    bool meshInGroup = false;
    for (const ContentItem* mesh : ofKind(items, ContentKind::StaticMesh)) meshInGroup |= mesh->folder == model->group;
    EXPECT_TRUE(meshInGroup);
}

// The files of every actor's meshes and skins, as a level opened in `e` resolved them; each
// actor's mesh and skin must resolve.
std::set<std::string> resolvedModelFiles(Editor& e) {
    std::set<std::string> files;
    e.scene.world.each<MeshRenderer>([&](Entity, const MeshRenderer& mr) {
        EXPECT_NE(mr.mesh, nullptr);
        if (const MeshAsset* entry = e.assets.meshEntryOf(mr.mesh)) files.insert(entry->modelFile);
    });
    e.scene.world.each<Animator>([&](Entity, const Animator& a) { EXPECT_NE(a.skin, nullptr); });
    return files;
}

// Two files of one stem: the second import is named "Fox 2", and the level keeps that name,
// so that every actor finds its own mesh, texture and skin again in a fresh editor, whichever
// file that editor held first. A level that names an asset no import gives is refused by
// checkGameLevel with the name.
TEST_F(EditorContentGl, TwoModelsOfOneStemKeepTheirAssetsThroughASaveAndAReopen) {
    copySamples();
    fs::create_directories("other");
    fs::copy_file(source("content/models/Fox.glb"), "other/Fox.glb");
    editor.importFile("other/Fox.glb");
    ASSERT_NE(editor.placeAsset("model:Fox", {0.0f, 0.0f, 0.0f}), kNoEntity);
    ASSERT_NE(editor.placeAsset("file:content/models/Fox.glb", {5.0f, 0.0f, 0.0f}), kNoEntity);
    ASSERT_NE(editor.assets.model("Fox 2"), nullptr);
    ASSERT_TRUE(editor.saveLevel("Foxes"));
    const std::string text = readTextFile("levels/Foxes.vlevel").value_or("");
    EXPECT_NE(text.find("import \"content/models/Fox.glb\" as \"Fox 2\""), std::string::npos) << text;
    EXPECT_EQ(unimportedAssetName(text), "");
    GameLevel game;
    std::string why;
    EXPECT_TRUE(checkGameLevel("levels/Foxes.vlevel", game, &why)) << why;

    const std::set<std::string> both{"other/Fox.glb", "content/models/Fox.glb"};
    for (const bool projectFoxFirst : {false, true}) {
        SCOPED_TRACE(projectFoxFirst ? "the project's Fox imported first" : "a fresh registry");
        Editor reopened;
        reopened.assets.addBuiltins();
        if (projectFoxFirst) {
            ASSERT_NE(importGltf("content/models/Fox.glb", reopened.assets), nullptr);
        }
        const size_t logged = lastLogCount();
        ASSERT_TRUE(reopened.openLevel("Foxes"));
        EXPECT_EQ(resolvedModelFiles(reopened), both);
        for (size_t i = logged; i < logHistory().size(); ++i)
            EXPECT_EQ(logHistory()[i].text.find("Level: no "), std::string::npos) << logHistory()[i].text;
    }

    // As the level of an editor before names were kept: the other file's import gone, the
    // project's Fox without its name, its actor still naming "Fox 2/...".
    std::string broken = text;
    broken.erase(broken.find(" as \"Fox 2\""), 11);
    const std::string otherImport = "import \"other/Fox.glb\"\n";
    broken.erase(broken.find(otherImport), otherImport.size());
    ASSERT_TRUE(writeFile("levels/Broken.vlevel", broken.data(), broken.size()));
    EXPECT_FALSE(checkGameLevel("levels/Broken.vlevel", game, &why));
    EXPECT_NE(why.find("the level names the asset \"Fox 2/"), std::string::npos) << why;
    EXPECT_NE(why.find("which no import gives"), std::string::npos) << why;
}

// A model imported from outside the project is copied into its content/models and named
// there, so the saved level moves with its content folder to another folder and opens with
// every model; a different file of the same name is never written over unasked; a level
// naming a file outside the project is refused by Save, and an old level that does opens and
// says so. The import's scale is kept on the import line.
TEST_F(EditorContentGl, AModelFromOutsideTheProjectIsCopiedInAndTheLevelTravels) {
    test::TempDir outside;
    fs::copy_file(source("content/models/Fox.glb"), outside / "Fox.glb");
    editor.importFile(outside / "Fox.glb", 0.02f);
    EXPECT_TRUE(fs::exists("content/models/Fox.glb"));
    ASSERT_NE(editor.assets.modelBySource("content/models/Fox.glb"), nullptr);
    ASSERT_NE(editor.placeAsset("model:Fox", {0.0f, 0.0f, 0.0f}), kNoEntity);
    ASSERT_TRUE(editor.saveLevel("Yard"));
    const std::string text = readTextFile("levels/Yard.vlevel").value_or("");
    EXPECT_NE(text.find("import \"content/models/Fox.glb\" scale 0.02\n"), std::string::npos) << text;

    // Another file of that name from outside: nothing replaced (no one can answer here).
    test::TempDir elsewhere;
    fs::copy_file(source("fuzz/seeds/gltf_import/skinned.glb"), elsewhere / "Fox.glb");
    editor.importFile(elsewhere / "Fox.glb");
    EXPECT_EQ(readFile("content/models/Fox.glb"), readFile(source("content/models/Fox.glb")));

    // The level and its content moved to another folder open there with the model.
    test::TempDir moved;
    fs::copy(fs::current_path() / "levels", moved / "levels", fs::copy_options::recursive);
    fs::copy(fs::current_path() / "content", moved / "content", fs::copy_options::recursive);
    fs::current_path(moved.path());
    {
        Editor there;
        there.assets.addBuiltins();
        ASSERT_TRUE(there.openLevel("Yard"));
        EXPECT_EQ(resolvedModelFiles(there), std::set<std::string>{"content/models/Fox.glb"});
        const Model* fox = there.assets.modelBySource("content/models/Fox.glb");
        ASSERT_NE(fox, nullptr);
        EXPECT_FLOAT_EQ(fox->importScale, 0.02f);
    }

    // A model named by a path outside the project: Save refuses and writes nothing; a level
    // holding such a path opens and names it.
    ASSERT_NE(importGltf(elsewhere / "Fox.glb", editor.assets), nullptr);
    ASSERT_NE(editor.placeAsset("model:" + editor.assets.modelBySource(elsewhere / "Fox.glb")->name, {3.0f, 0.0f, 0.0f}),
              kNoEntity);
    std::string failure;
    EXPECT_FALSE(editor.saveLevel("Far", &failure));
    EXPECT_NE(failure.find("the model " + (elsewhere / "Fox.glb") + " lies outside the project"), std::string::npos)
        << failure;
    EXPECT_FALSE(fs::exists("levels/Far.vlevel"));
    const std::string old = "velko-level 1\nimport \"" + (elsewhere / "Fox.glb") + "\"\n";
    ASSERT_TRUE(writeFile("levels/Old.vlevel", old.data(), old.size()));
    const size_t logged = lastLogCount();
    ASSERT_TRUE(editor.openLevel("Old"));
    bool said = false;
    for (size_t i = logged; i < logHistory().size(); ++i)
        said |= logHistory()[i].text.find("(line 2) by an absolute path, which will not travel") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST_F(EditorContentGl, ImportGoesByExtension) {
    copySamples();
    fs::copy_file(source("fuzz/seeds/image/baseline_16x8.jpg"), "photo.JPG");
    editor.importFile("photo.JPG");
    const Texture* photo = editor.assets.texture("Imported/photo");
    ASSERT_NE(photo, nullptr);
    std::vector<ContentItem> items = editor.buildContentItems();
    const std::vector<const ContentItem*> textures = ofKind(items, ContentKind::Texture);
    ASSERT_FALSE(textures.empty());
    EXPECT_EQ(textures.back()->name, "photo");
    EXPECT_EQ(textures.back()->key, "texture:Imported/photo");
    EXPECT_EQ(textures.back()->folder, "Imported/Textures");

    // A sky is registered but listed only from the sky folder.
    const size_t before = items.size();
    editor.importFile("content/hdri/Studio.HDR");
    EXPECT_NE(editor.assets.texture("Sky/Studio"), nullptr);
    EXPECT_EQ(editor.buildContentItems().size(), before);

    // A sound file is registered under its path: an audio source that picks it names the file.
    Sound chime;
    chime.samples.assign(480, 0.5f);
    ASSERT_TRUE(writeWavFile("Chime.WAV", chime));
    editor.importFile("Chime.WAV");
    const Sound* imported = editor.assets.sound("Chime.WAV");
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->samples.size(), chime.samples.size());

    // Anything else, and files that are no regular files, change nothing and never hang.
    ASSERT_EQ(::mkfifo("pipe.png", 0600), 0);
    fs::create_directories("folder.glb");
    const size_t textureCount = editor.assets.textures.size(), modelCount = editor.assets.models.size();
    const size_t logged = lastLogCount();
    for (const char* path : {"notes.txt", "noextension", "missing.png", "pipe.png", "folder.glb", "/dev/null.bmp"}) {
        editor.importFile(path);
    }
    EXPECT_EQ(editor.assets.textures.size(), textureCount);
    EXPECT_EQ(editor.assets.models.size(), modelCount);
    const std::vector<LogEntry>& log = logHistory();
    ASSERT_EQ(log.size(), logged + 6);  // one message each
    EXPECT_EQ(log[logged].text, "Import: Velko Engine reads .glb, .gltf, .hdr, .png, .jpg, .tga, .bmp, .wav, .ogg and .flac files");
    EXPECT_EQ(log[logged + 3].text, "Import: pipe.png: not a regular file");
    EXPECT_EQ(log[logged + 4].text, "Import: folder.glb: a folder, not a file");
}

TEST(EditorThumbnails, APointIsFramedAsASmallBox) {
    const ThumbnailView v = thumbnailView({1, 2, 3}, {1, 2, 3});
    EXPECT_FLOAT_EQ(v.camera.nearPlane, 0.0125f);
    EXPECT_FLOAT_EQ(v.camera.farPlane, 12.5f);
    EXPECT_NEAR(distance(v.camera.position, {1, 2, 3}), 0.575f, 1e-5f);
    EXPECT_FLOAT_EQ(v.sun.shadowDistance, 1.5f);
    EXPECT_EQ(v.sun.cascades, 1);
    EXPECT_TRUE(v.camera.position.x > 1 && v.camera.position.y > 2 && v.camera.position.z > 3);  // above, right, front

    const ThumbnailView box = thumbnailView({-1, -1, -1}, {1, 1, 1});  // r = sqrt(3)
    EXPECT_NEAR(distance(box.camera.position, {0, 0, 0}), 2.3f * std::sqrt(3.0f), 1e-4f);
    EXPECT_FLOAT_EQ(box.environment.fogDensity, 0.0f);
    EXPECT_EQ(box.environment.hdri, nullptr);
}

TEST_F(EditorContentGl, PlacedMeshesStandOnThePointUnderUniqueNames) {
    const Entity a = editor.placeAsset("Cube", {1, 2, 3});
    const Entity b = editor.placeAsset("Cube", {0, 0, 0});
    const Entity c = editor.placeAsset("Cube", {0, 0, 0});
    const auto nameOf = [&](Entity e) { return editor.scene.world.get<Name>(e)->value; };
    EXPECT_EQ(nameOf(a), "Cube");
    EXPECT_EQ(nameOf(b), "Cube2");
    EXPECT_EQ(nameOf(c), "Cube3");
    // The unit cube's bottom is at -0.5: the actor is lifted onto the point, and a little
    // above it (0.5 % of its radius) so that its bottom never shares a floor's plane.
    const float gap = 0.005f * 0.5f * std::sqrt(3.0f);
    const Vec3 at = editor.scene.world.get<Transform>(a)->position;
    EXPECT_EQ(at.x, 1.0f);
    EXPECT_NEAR(at.y, 2.5f + gap, 1e-6f);
    EXPECT_EQ(at.z, 3.0f);
    // The log says where the actor stands, not the point asked for.
    EXPECT_EQ(logHistory().back().text, "Placed Cube3 at 0.0, 0.5, 0.0");
    EXPECT_EQ(editor.selected, c);
    EXPECT_EQ(editor.undoStack.size(), 3u);

    // The rule appends digits: Cube3 taken gives Cube32.
    EXPECT_EQ(editor.uniqueName("Cube3"), "Cube32");
    editor.scene.create("", Transform{});
    EXPECT_EQ(editor.uniqueName(""), "2");
    const std::string digits(40, '9');
    editor.scene.create(digits, Transform{});
    EXPECT_EQ(editor.uniqueName(digits), digits + "2");

    // A physics prop sits 0.05 higher and falls.
    const Entity prop = editor.placePhysicsProp("Sphere", {0, 1, 0}, RigidBody::Shape::Sphere, 0.0f);
    ASSERT_NE(prop, kNoEntity);
    EXPECT_NEAR(editor.scene.world.get<Transform>(prop)->position.y, 1.55f + gap, 1e-5f);
    const RigidBody* body = editor.scene.world.get<RigidBody>(prop);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->type, RigidBody::Type::Dynamic);
    EXPECT_EQ(editor.actorTypeName(prop), "PhysicsActor");

    // Unknown names place nothing and push nothing.
    const size_t undo = editor.undoStack.size();
    EXPECT_EQ(editor.placeAsset("NoSuchMesh", {0, 0, 0}), kNoEntity);
    EXPECT_EQ(editor.placeAsset("model:", {0, 0, 0}), kNoEntity);
    EXPECT_EQ(editor.placeAsset("sound:", {0, 0, 0}), kNoEntity);
    EXPECT_EQ(editor.undoStack.size(), undo);
}

// The box an actor's mesh covers in the world, or its origin alone without one.
struct WorldBox {
    Vec3 lo, hi;
};
WorldBox worldBox(Editor& editor, Entity e) {
    const Mat4 m = editor.scene.worldMatrix(e);
    const MeshRenderer* mr = editor.scene.world.get<MeshRenderer>(e);
    if (mr == nullptr || mr->mesh == nullptr) {
        const Vec3 o = transformPoint(m, {0, 0, 0});
        return {o, o};
    }
    WorldBox box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (int i = 0; i < 8; ++i) {
        const Vec3 lo = mr->mesh->boundsMin, hi = mr->mesh->boundsMax;
        const Vec3 corner = transformPoint(m, {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
        box.lo = min(box.lo, corner);
        box.hi = max(box.hi, corner);
    }
    return box;
}

TEST_F(EditorContentGl, PlacementsFromTheMenusStandSideBySideAndEachIsLogged) {
    installStarterAssets(editor.assets);  // the lights' lantern, the toolbar's props
    // Over open ground that no ray hits: every placement point is 20 ahead.
    editor.cameraPosition = {0, 5, -10};
    editor.cameraYaw = 30.0f;
    editor.cameraPitch = -10.0f;
    const auto run = [&](const std::vector<MenuRow>& rows, const std::string& label) {
        for (const MenuRow& row : rows) {
            if (row.label == label && row.action) {
                const size_t logged = logHistory().size();
                row.action();
                return logHistory().size() > logged ? logHistory().back().text : std::string();
            }
        }
        ADD_FAILURE() << "no row " << label;
        return std::string();
    };
    const std::vector<MenuRow> actor = editor.mainMenuRows("Actor"), add = editor.toolbarPopupRows("toolbar-add");
    struct Step {
        const std::vector<MenuRow>* rows;
        const char* label;
        const char* logged;  // the beginning of its log line
    };
    const Step steps[] = {{&actor, "Cube", "Placed Cube at"},
                          {&actor, "Cube", "Placed Cube2 at"},
                          {&add, "Pine Tree", "Placed Pine Tree at"},
                          {&add, "Point Light", "Placed PointLight at"},
                          {&actor, "Spot Light", "Placed SpotLight at"},
                          {&add, "Crate", "Placed Crate at"},
                          {&actor, "Player Start", "Placed Player Start at"},
                          {&actor, "Empty Actor", "Placed Actor at"}};
    std::vector<Entity> placed;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        const std::string line = run(*step.rows, step.label);
        EXPECT_EQ(line.rfind(step.logged, 0), 0u) << line;
        placed.push_back(editor.selected);
    }
    // No two boxes meet (the lights' lanterns and the crate included).
    for (size_t i = 0; i < placed.size(); ++i) {
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const WorldBox a = worldBox(editor, placed[i]), b = worldBox(editor, placed[j]);
            const bool meet = a.lo.x <= b.hi.x && b.lo.x <= a.hi.x && a.lo.y <= b.hi.y && b.lo.y <= a.hi.y &&
                              a.lo.z <= b.hi.z && b.lo.z <= a.hi.z;
            EXPECT_FALSE(meet) << i << " and " << j;
        }
    }
    // A view of its own starts a row of its own at the point ahead, and so does an undo (the
    // level no longer holds what the row put down). A sound played from the browser places
    // nothing and leaves the row as it is.
    editor.cameraYaw = -60.0f;
    const Vec3 turned = editor.placementPoint();
    EXPECT_EQ(editor.placementPointFor("Cube"), turned);
    EXPECT_NE(editor.placementPointFor("Cube"), turned);
    editor.undo();
    EXPECT_EQ(editor.placementPointFor("Cube"), turned);
    EXPECT_EQ(editor.placementPointFor("sound:Wind"), turned);
    EXPECT_NE(editor.placementPointFor("Cube"), turned);
}

// A plane of its own placed on the floor of a new level, as a model's own ground stands on it:
// every pixel of the plane shows, as many red pixels as with the floor hidden.
TEST_F(EditorContentGl, APlacedPlaneShowsWholeOnTheFloor) {
    Material red;
    red.baseColor = {1, 0, 0};
    editor.assets.addMeshWithMaterial("Probe Plane", makePlane(1, 1, 1, 1, {1, 1, 1}), red, "Test");
    editor.createLevel();
    ASSERT_NE(editor.placeAsset("Probe Plane", {0, 0, 0}), kNoEntity);
    ASSERT_TRUE(editor.renderer.init(96, 96));
    // Without anti-aliasing the plane's edge pixels do not blend with what lies behind it.
    RendererSettings settings = RendererSettings::forQuality(Quality::Low);
    settings.taa = false;
    editor.renderer.applySettings(settings);
    editor.renderer.viewMode = static_cast<int>(ViewMode::Unlit);
    editor.cameraPosition = {0.4f, 1.6f, 1.5f};
    aimAngles(editor.cameraPosition, {0, 0, 0}, editor.cameraYaw, editor.cameraPitch);
    const auto redPixels = [&] {
        for (int i = 0; i < 3; ++i) {
            editor.renderer.begin(editor.frameCamera(), editor.sun, editor.environment);
            editor.scene.submit(editor.renderer, kNoEntity);
            editor.renderer.end(1.0f / 60.0f);
        }
        const std::vector<uint8_t> rgb = editor.renderer.readPixels();
        int n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] > 150 && rgb[i + 1] < 60 && rgb[i + 2] < 60 ? 1 : 0;
        return n;
    };
    const int onTheFloor = redPixels();
    MeshRenderer* floor = editor.scene.world.get<MeshRenderer>(editor.scene.find("Floor"));
    ASSERT_NE(floor, nullptr);
    floor->visible = false;
    const int alone = redPixels();
    EXPECT_GT(alone, 1000);
    EXPECT_EQ(onTheFloor, alone);
}

// A rig as Sketchfab exports it: a quad in centimetres (100 wide, 100 high, 66 above its
// origin), skinned to a joint under a node scaled 0.01. Stored, it is a 100 m giant; posed, a
// 1 m quad 0.66 m above the model's origin. In edit mode
// the viewport draws it posed (1 m wide in a front view 2 m high, its bottom on the floor
// line), `place` stands its posed feet on the floor, and a pick hits it where it is drawn, not
// where its mesh is stored.
TEST_F(EditorContentGl, AScaledRigIsDrawnPlacedAndPickedAsPosed) {
    test::GltfFixture f;
    const int pos = f.floats({-50, 66, 0, 50, 66, 0, 50, 166, 0, -50, 166, 0}, 3, "VEC3");
    const int joints = f.accessor(f.view(std::vector<uint8_t>(16, 0)), 5121, 4, "VEC4");
    const int weights = f.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 4, "VEC4");
    const int idx = f.accessor(f.view(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), 5123, 6, "SCALAR");
    fs::create_directories("content/models");
    test::writeBytes("content/models/Rig.gltf",
                     f.gltf("\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1]},\"doubleSided\":true}],"
                            "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                            ",\"JOINTS_0\":" + std::to_string(joints) + ",\"WEIGHTS_0\":" + std::to_string(weights) +
                            "},\"indices\":" + std::to_string(idx) + ",\"material\":0}]}],\"skins\":[{\"joints\":[2]}],"
                            "\"nodes\":[{\"name\":\"Body\",\"mesh\":0,\"skin\":0},{\"name\":\"Armature\","
                            "\"scale\":[0.01,0.01,0.01],\"children\":[2]},{\"name\":\"Bone\"}],"
                            "\"scenes\":[{\"nodes\":[0,1]}]"));
    editor.createLevel();
    const Entity root = editor.placeAsset("file:content/models/Rig.gltf", {0, 0, 0});
    ASSERT_NE(root, kNoEntity);
    const Model* rig = editor.assets.model("Rig");
    ASSERT_NE(rig, nullptr);
    EXPECT_FLOAT_EQ(rig->boundsMax.x - rig->boundsMin.x, 100.0f);  // as stored
    Vec3 lo, hi;
    ASSERT_TRUE(editor.scene.posedBounds(root, lo, hi));
    EXPECT_NEAR(hi.x - lo.x, 1.0f, 1e-4f);
    EXPECT_NEAR(hi.y - lo.y, 1.0f, 1e-4f);
    EXPECT_GE(lo.y, 0.0f);    // on the floor, a hair above it (kFloorGap)
    EXPECT_LT(lo.y, 0.01f);

    // The viewport's render, from animators that no one posed yet (as after a level is read).
    editor.scene.world.each<Animator>([](Entity, Animator& a) { a.skinning.clear(); });
    ASSERT_TRUE(editor.renderer.init(96, 96));
    RendererSettings settings = RendererSettings::forQuality(Quality::Low);
    settings.taa = false;
    editor.renderer.applySettings(settings);
    editor.renderer.viewMode = static_cast<int>(ViewMode::Unlit);
    editor.orthoView.projection = ViewProjection::Front;
    editor.orthoView.centre = {0, 0.5f, 0};
    editor.orthoView.height = 2.0f;  // 48 pixels a metre
    for (int i = 0; i < 3; ++i) editor.drawLevel(editor.frameCamera(), editor.environment, 0.0f);
    const std::vector<uint8_t> rgb = editor.renderer.readPixels();
    int left = 96, right = -1, top = 96, bottom = -1;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * 96 + static_cast<size_t>(x)) * 3];
            if (!(p[0] > 150 && p[1] < 60 && p[2] < 60)) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // Rows count from the top in readPixels' order or the bottom: the quad spans 48 rows either way.
    EXPECT_NEAR(right - left + 1, 48, 2);
    EXPECT_NEAR(bottom - top + 1, 48, 2);
    EXPECT_TRUE(std::abs(bottom - 71) <= 1 || std::abs(top - 24) <= 1) << top << " " << bottom;

    // A pick through its middle hits the drawn quad; one through where the stored giant stands
    // finds nothing.
    const Entity body = editor.scene.find("Body");
    EXPECT_EQ(editor.scene.pick({0, 0.5f, 10}, {0, 0, -1}, false).entity, body);
    EXPECT_EQ(editor.scene.pick({30, 40, 10}, {0, 0, -1}, false).entity, kNoEntity);
}

// F on a model of 125 instances (a 5 x 5 x 5 grid 10 m apart) frames the whole cloud from
// outside it; it used to frame the model's origin, from inside the cloud.
TEST_F(EditorContentGl, FocusFramesEveryInstanceOfAModel) {
    test::GltfFixture f;
    std::vector<float> places;
    for (int i = 0; i < 125; ++i)
        places.insert(places.end(), {10.0f * float(i % 5), 10.0f * float(i / 5 % 5), 10.0f * float(i / 25)});
    const int tri = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
    const int at = f.floats(places, 3, "VEC3");
    fs::create_directories("content/models");
    test::writeBytes("content/models/Cloud.gltf",
                     f.gltf("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(tri) +
                            "}}]}],\"nodes\":[{\"mesh\":0,\"extensions\":{\"EXT_mesh_gpu_instancing\":{\"attributes\":"
                            "{\"TRANSLATION\":" + std::to_string(at) + "}}}}]"));
    editor.createLevel();
    const Entity root = editor.placeAsset("file:content/models/Cloud.gltf", {0, 0, 0});
    ASSERT_NE(root, kNoEntity);
    ASSERT_EQ(editor.selected, root);
    editor.focusSelection();
    Vec3 lo, hi;
    ASSERT_TRUE(editor.scene.posedBounds(root, lo, hi));
    EXPECT_NEAR(hi.x - lo.x, 41.0f, 1e-3f);
    const Vec3 eye = editor.cameraPosition;
    EXPECT_FALSE(eye.x >= lo.x && eye.x <= hi.x && eye.y >= lo.y && eye.y <= hi.y && eye.z >= lo.z && eye.z <= hi.z);
    EXPECT_GT(distance(eye, (lo + hi) * 0.5f), distance(lo, hi) * 0.5f);
}

TEST_F(EditorContentGl, UniqueNamesTakeTheLowestFreeNumberAfterDeletesUndoAndNew) {
    const auto nameOf = [&](Entity e) { return editor.scene.world.get<Name>(e)->value; };
    std::vector<Entity> cubes;
    for (int i = 0; i < 4; ++i) cubes.push_back(editor.placeAsset("Cube", {0, 0, 0}));
    EXPECT_EQ(nameOf(cubes[3]), "Cube4");
    // A deleted name is free again, the lowest first.
    editor.select(cubes[1]);
    editor.deleteSelected();
    EXPECT_EQ(nameOf(editor.placeAsset("Cube", {0, 0, 0})), "Cube2");
    EXPECT_EQ(nameOf(editor.placeAsset("Cube", {0, 0, 0})), "Cube5");
    // An actor made elsewhere is seen; undo brings back a level without Cube5.
    editor.scene.create("Cube6", Transform{});
    EXPECT_EQ(editor.uniqueName("Cube"), "Cube7");
    editor.undo();
    EXPECT_EQ(editor.uniqueName("Cube"), "Cube5");
    editor.createLevel();
    EXPECT_EQ(editor.uniqueName("Cube"), "Cube");
    EXPECT_EQ(editor.uniqueName("Floor"), "Floor2");
}

TEST_F(EditorContentGl, EachStepOfARunOfPlacesUndoesToTheLevelBeforeIt) {
    copySamples();
    const Model* fox = importGltf("content/models/Fox.glb", editor.assets);
    ASSERT_NE(fox, nullptr);
    ASSERT_FALSE(fox->nodes.empty());
    const MeshAsset* foxMesh = nullptr;
    for (const auto& mesh : editor.assets.meshes) {
        if (!mesh->modelFile.empty()) foxMesh = mesh.get();
    }
    ASSERT_NE(foxMesh, nullptr);
    editor.placeAsset("Cube", {0, 0, 0});

    // Each operation beside the level text written whole just before it. Between them: an
    // actor changed by an interface frame, a physics prop (its body comes after the place),
    // a model's mesh (the level gains an import line), a child's duplicate (not at the end).
    const auto level = [&] { return serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment); };
    std::vector<std::string> before;
    const size_t first = editor.undoStack.size();
    const auto step = [&](auto&& operation) {
        before.push_back(level());
        operation();
    };
    step([&] { editor.placeAsset("Cube", {2, 0, 0}); });
    step([&] { editor.placeAsset("Sphere", {4, 0, 0}); });
    step([&] { editor.addLight({0, 0, 0}, true); });
    step([&] { editor.addPlayerStart({1, 0, 1}); });
    editor.ui.frame += 1;  // an interface frame: the first cube moved by the gizmo
    editor.scene.world.get<Transform>(editor.scene.find("Cube"))->position.y = 7.0f;
    step([&] { editor.placePhysicsProp("Cube", {6, 0, 0}, RigidBody::Shape::Box, 25.0f); });
    editor.scene.world.get<RigidBody>(editor.selected)->bounce = 0.7f;  // as the toolbar's ball does
    step([&] { editor.placeAsset(foxMesh->name, {8, 0, 0}); });
    step([&] { editor.placeAsset("Cube", {10, 0, 0}); });
    step([&] { editor.duplicateSelected(); });
    const Entity parent = editor.placeAsset("Cube", {12, 0, 0});
    Transform child;
    child.parent = parent;
    editor.select(editor.scene.create("Child", child));
    step([&] { editor.duplicateSelected(); });
    step([&] { editor.placeAsset("Cube", {14, 0, 0}); });

    ASSERT_EQ(editor.undoStack.size(), first + before.size() + 1);  // + the parent's place
    for (size_t i = 0, k = first; i < before.size(); ++i, ++k) {
        if (i == 8) ++k;  // the parent's own step
        EXPECT_EQ(editor.undoStack[k], before[i]) << "step " << i;
    }
    EXPECT_NE(before[6].find("import "), std::string::npos);
    // Places in a row share one text: none copies the level.
    EXPECT_EQ(editor.undoStack[first].view().data(), editor.undoStack[first + 1].view().data());

    // Undo walks back through the same texts.
    const std::string last = level();
    for (size_t i = before.size(); i-- > 0;) {
        if (i == 7) editor.undo();  // the parent's place
        editor.undo();
        EXPECT_EQ(level(), before[i]) << "undo to step " << i;
    }
    while (!editor.redoStack.empty()) editor.redo();
    EXPECT_EQ(level(), last);
}

TEST_F(EditorContentGl, ControlCharactersNeverReachAnActorName) {
    editor.assets.addMesh("Props/Odd\x01Name\n", makeBox({1, 1, 1}, {1, 1, 1}), "Props");
    const Entity e = editor.placeAsset("Props/Odd\x01Name\n", {0, 0, 0});
    ASSERT_NE(e, kNoEntity);
    EXPECT_EQ(editor.scene.world.get<Name>(e)->value, "Odd Name ");
}

TEST_F(EditorContentGl, UndoRedoAndStopReselectTheSameActorWhenTwoShareAName) {
    const Entity first = editor.placeAsset("Cube", {0, 0, 0});
    const Entity second = editor.placeAsset("Cube", {5, 0, 0});
    editor.scene.world.get<Name>(second)->value = "Cube";  // renamed: two actors named Cube
    ASSERT_NE(first, second);
    editor.select(second);
    editor.pushUndo();
    editor.scene.world.get<Transform>(second)->position.x = 9.0f;

    const auto selectedX = [&] { return editor.scene.world.get<Transform>(editor.selected)->position.x; };
    editor.undo();
    ASSERT_NE(editor.selected, kNoEntity);
    EXPECT_FLOAT_EQ(selectedX(), 5.0f);  // the second Cube, not the first one find() returns
    editor.redo();
    EXPECT_FLOAT_EQ(selectedX(), 9.0f);

    // Stop restores the level from before play and the actor selected then.
    editor.startPlay(true);
    editor.select(kNoEntity);
    editor.stopPlay();
    ASSERT_NE(editor.selected, kNoEntity);
    EXPECT_FLOAT_EQ(selectedX(), 9.0f);

    // When the actor is gone, the name decides.
    editor.pushUndo();
    editor.deleteSelected();
    editor.select(editor.scene.find("Cube"));
    editor.undo();
    EXPECT_EQ(editor.selected, editor.scene.find("Cube"));
}

TEST_F(EditorContentGl, DuplicatesLightsAndPlayerStarts) {
    // The light's lantern mesh, as the starter content registers it (the rest of the island
    // plays no part here).
    editor.assets.addMesh("Lantern", makeIcosphere(0.32f, 1, {1, 1, 1}), "Island/Props");
    const Entity light = editor.addLight({1, 0, 1}, true);
    EXPECT_EQ(editor.actorTypeName(light), "SpotLight");
    EXPECT_EQ(editor.actorIcon(light), 9);
    EXPECT_EQ(editor.scene.world.get<Transform>(light)->position, (Vec3{1, 4, 1}));
    editor.scene.world.pool<RigidBody>().add(light, RigidBody{});
    editor.select(light);
    editor.duplicateSelected();
    const Entity copy = editor.selected;
    EXPECT_EQ(editor.scene.world.get<Name>(copy)->value, "SpotLight2");
    EXPECT_EQ(editor.scene.world.get<Transform>(copy)->position, (Vec3{3, 4, 3}));
    EXPECT_NE(editor.scene.world.get<Light>(copy), nullptr);
    EXPECT_EQ(editor.scene.world.get<RigidBody>(copy), nullptr);  // bodies are not copied

    editor.addPlayerStart({0, 0, 0});
    editor.addPlayerStart({0, 0, 0});
    const Entity third = editor.addPlayerStart({0, 0, 0});
    EXPECT_EQ(editor.scene.world.get<Name>(third)->value, "Player Start 2");
    EXPECT_EQ(editor.actorTypeName(third), "PlayerStart");
    EXPECT_EQ(editor.actorIcon(third), 16);
}

}  // namespace
