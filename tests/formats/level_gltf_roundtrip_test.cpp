// A level holding imported glTF models (a skinned one with its animator, and a plain one
// under a parent created after it) writes, reads and writes back identically, and reading
// it imports nothing twice. Needs the real importer and the shared glTF test corpus.
#include "engine/formats/level.h"

#include "engine/formats/gltf.h"
#include "engine/formats/level_syntax.h"
#include "engine/world/components.h"
#include "tests/formats/level_test_support.h"
#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velko {
namespace {

using test::LevelDoc;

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

}  // namespace
}  // namespace velko
