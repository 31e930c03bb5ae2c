// A level holding imported glTF models (a skinned one with its animator, and a plain one
// under a parent created after it) writes, reads and writes back identically, and reading
// it imports nothing twice. Needs the real importer and the shared glTF test corpus.
#include "engine/formats/level.h"

#include "engine/formats/gltf.h"
#include "engine/formats/level_syntax.h"
#include "engine/world/components.h"
#include "engine/world/model.h"
#include "tests/formats/gltf_fixture.h"
#include "tests/formats/level_test_support.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::LevelDoc;
using test::WarnWatch;

// The shared corpus beside the repository, as a clean absolute path.
std::string corpusFile(const char* name) {
    const std::filesystem::path p =
        std::filesystem::path(VELKO_SOURCE_DIR) / ".." / "shared" / "testdata" / "gltf" / name;
    return p.lexically_normal().string();
}

class LevelGltfGl : public GlFixture {};

TEST_F(LevelGltfGl, ImportedModelsSurviveWriteReadWrite) {
    const std::string rigged = corpusFile("RiggedSimple.gltf");
    const std::string box = corpusFile("BoxTextured.gltf");
    ASSERT_TRUE(std::filesystem::exists(rigged)) << rigged;
    ASSERT_TRUE(std::filesystem::exists(box)) << box;

    Assets assets;
    assets.addBuiltins();
    std::string err;
    const Model* riggedModel = importGltf(rigged, assets, &err);
    ASSERT_NE(riggedModel, nullptr) << "needs the glTF importer: " << err;
    const Model* boxModel = importGltf(box, assets, &err);
    ASSERT_NE(boxModel, nullptr) << err;

    LevelDoc doc;
    Scene& s = doc.scene;
    // The crate is placed before the cart it sits on, and parented afterwards.
    Transform placed;
    placed.position = Vec3{0.0f, 1.0f, 0.0f};
    const Entity crate = instantiateModel(s, *boxModel, placed, "Crate");
    const Entity walker = instantiateModel(s, *riggedModel, Transform{}, "Walker");
    const Entity cart = s.create("Cart");
    s.world.get<Transform>(crate)->parent = cart;
    MeshRenderer cube;
    cube.mesh = assets.mesh("Cube");
    s.world.pool<MeshRenderer>().add(cart, cube);
    Light lamp;
    lamp.color = Vec3{1.0f, 0.8f, 0.6f};
    s.world.pool<Light>().add(walker, lamp);
    ASSERT_NE(s.world.findPool<Animator>(), nullptr);
    ASSERT_GT(s.world.findPool<Animator>()->size(), 0u) << "the rigged model should bring an animator";

    const std::string first = doc.write(assets);
    EXPECT_NE(first.find("import " + quoteString(rigged) + "\n"), std::string::npos) << first;
    EXPECT_NE(first.find("import " + quoteString(box) + "\n"), std::string::npos) << first;
    EXPECT_NE(first.find("  animator "), std::string::npos);

    const size_t models = assets.models.size();
    const size_t meshes = assets.meshes.size();
    LevelDoc back;
    ASSERT_EQ(back.parse(assets, first), "");
    EXPECT_EQ(assets.models.size(), models);  // the same sources are not imported again
    EXPECT_EQ(assets.meshes.size(), meshes);
    EXPECT_EQ(back.scene.world.liveCount, s.world.liveCount);
    EXPECT_EQ(back.get<Transform>("Crate")->parent, back["Cart"]);

    const std::string second = back.write(assets);
    EXPECT_EQ(second, first);
    LevelDoc third;
    ASSERT_EQ(third.parse(assets, second), "");
    EXPECT_EQ(third.write(assets), second);
}

// A placed model's material variant is the level's: written with each mesh that draws it,
// read back with the variant's material (its glTF block too), and a name the model no longer
// has leaves the default with a warning.
TEST_F(LevelGltfGl, AModelsMaterialVariantSurvivesWriteAndRead) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    test::GltfFixture f;
    const int pos = f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
    const std::string prim = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                             "},\"material\":0,\"extensions\":{\"KHR_materials_variants\":{\"mappings\":"
                             "[{\"material\":1,\"variants\":[1]}]}}}";
    test::writeBytes(dir / "Shoe.gltf",
                     f.gltf("\"extensions\":{\"KHR_materials_variants\":{\"variants\":[{\"name\":\"Red\"},"
                            "{\"name\":\"Velvet blue\"}]}},\"materials\":[{},{\"pbrMetallicRoughness\":"
                            "{\"baseColorFactor\":[0,0,1,1]},\"extensions\":{\"KHR_materials_sheen\":"
                            "{\"sheenColorFactor\":[1,1,1]}}}],\"meshes\":[{\"primitives\":[" + prim + "," + prim +
                            "]}],\"nodes\":[{\"mesh\":0}]"));
    Assets assets;
    assets.addBuiltins();
    const Model* shoe = importGltf(dir / "Shoe.gltf", assets);
    ASSERT_NE(shoe, nullptr);
    LevelDoc doc;
    const Entity placed = instantiateModel(doc.scene, *shoe, Transform{}, "Shoe");
    ASSERT_EQ(useModelVariant(doc.scene, placed, assets, "Velvet blue"), 2);

    const std::string text = doc.write(assets);
    size_t lines = 0;
    for (size_t at = text.find(" variant \"Velvet blue\""); at != std::string::npos; at = text.find(" variant \"Velvet blue\"", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << text;
    LevelDoc back;
    ASSERT_EQ(back.parse(assets, text), "");
    EXPECT_EQ(modelVariant(back.scene, back["Shoe"], assets), "Velvet blue");
    back.scene.world.each<MeshRenderer>([&](Entity, const MeshRenderer& mr) {
        EXPECT_EQ(mr.material.baseColor, (Vec3{0, 0, 1}));
        ASSERT_NE(mr.material.extensions, nullptr);  // the sheen, which no level field carries
        EXPECT_EQ(mr.material.extensions->sheenColor, (Vec3{1, 1, 1}));
    });
    EXPECT_EQ(back.write(assets), text);

    std::string gone = text;
    for (size_t at = gone.find("Velvet blue"); at != std::string::npos; at = gone.find("Velvet blue")) gone.replace(at, 11, "Gold");
    const WarnWatch watch;
    LevelDoc old;
    ASSERT_EQ(old.parse(assets, gone), "");
    EXPECT_EQ(modelVariant(old.scene, old["Shoe"], assets), "");
    EXPECT_EQ(watch.warnings(), (std::vector<std::string>(2, "Level: the mesh's model has no variant named \"Gold\"")));
}

}  // namespace
}  // namespace velko
