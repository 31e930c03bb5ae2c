// A level read while one of its model files is missing keeps what it could not resolve (the
// import line, mesh names, texture maps, the animator's skin) and writes it back unchanged, so
// that saving it does not destroy the user's level when the file was gone only for a moment.
#include "engine/formats/level.h"

#include "engine/formats/gltf.h"
#include "engine/formats/level_syntax.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "tests/formats/level_test_support.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velko {
namespace {

using test::LevelDoc;

class LevelMissingModelGl : public GlFixture {};

TEST_F(LevelMissingModelGl, WhatDidNotResolveIsWrittenBackAndResolvesOnceTheFileIsBack) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    namespace fs = std::filesystem;
    const fs::path corpus = fs::path(VELKO_SOURCE_DIR) / ".." / "shared" / "testdata" / "gltf";
    fs::create_directories(dir / "models");
    fs::copy_file(corpus / "BoxTextured.gltf", dir / "models/BoxTextured.gltf");
    fs::copy_file(corpus / "RiggedSimple.gltf", dir / "models/RiggedSimple.gltf");
    const std::string box = dir / "models/BoxTextured.gltf";
    const std::string rigged = dir / "models/RiggedSimple.gltf";

    // The original level: a textured crate with height and detail maps from its model, a
    // skinned walker with its animator, and a plain cube.
    std::string original;
    {
        Assets assets;
        assets.addBuiltins();
        const Model* crateModel = importGltf(box, assets);
        const Model* walkerModel = importGltf(rigged, assets);
        ASSERT_NE(crateModel, nullptr);
        ASSERT_NE(walkerModel, nullptr);
        LevelDoc doc;
        instantiateModel(doc.scene, *crateModel, Transform{}, "Crate");
        instantiateModel(doc.scene, *walkerModel, Transform{}, "Walker");
        MeshRenderer* crateMesh = nullptr;
        doc.scene.world.each<MeshRenderer>([&](Entity, MeshRenderer& mr) {
            if (mr.material.baseColorMap != nullptr) crateMesh = &mr;
        });
        ASSERT_NE(crateMesh, nullptr);
        crateMesh->material.heightMap = crateMesh->material.baseColorMap;
        crateMesh->material.detailNormalMap = crateMesh->material.baseColorMap;
        const Entity cube = doc.scene.create("Cube");
        MeshRenderer plain;
        plain.mesh = assets.mesh("Cube");
        doc.scene.world.pool<MeshRenderer>().add(cube, plain);
        original = doc.write(assets);
    }
    ASSERT_NE(original.find("import " + quoteString(box)), std::string::npos) << original;
    ASSERT_NE(original.find("  animator "), std::string::npos) << original;
    ASSERT_NE(original.find("  height "), std::string::npos) << original;

    // Both model files gone for a moment (a renamed folder): the level reads with warnings,
    // and what it writes is the original text.
    fs::rename(dir / "models", dir / "moved");
    std::string saved;
    {
        Assets assets;
        assets.addBuiltins();
        LevelDoc doc;
        test::WarnWatch watch;
        ASSERT_EQ(doc.parse(assets, original), "");
        EXPECT_FALSE(watch.warnings().empty());
        int unresolved = 0;
        doc.scene.world.each<MeshRenderer>([&](Entity, const MeshRenderer& mr) { unresolved += mr.mesh == nullptr; });
        EXPECT_EQ(unresolved, 2);  // the crate and the walker; the cube is a built-in
        saved = doc.write(assets);
        // An undo snapshot or a second save of the same scene is unchanged too.
        LevelDoc again;
        ASSERT_EQ(again.parse(assets, saved), "");
        EXPECT_EQ(again.write(assets), original);
    }
    EXPECT_EQ(saved, original);

    // The folder is back: the saved level resolves everything, as the original did.
    fs::rename(dir / "moved", dir / "models");
    Assets assets;
    assets.addBuiltins();
    LevelDoc doc;
    ASSERT_EQ(doc.parse(assets, saved), "");
    int drawn = 0, heightMaps = 0;
    doc.scene.world.each<MeshRenderer>([&](Entity, const MeshRenderer& mr) {
        drawn += mr.mesh != nullptr;
        heightMaps += mr.material.heightMap != nullptr;
    });
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(heightMaps, 1);
    const Animator* walker = nullptr;
    doc.scene.world.each<Animator>([&](Entity, const Animator& a) { walker = &a; });
    ASSERT_NE(walker, nullptr);
    EXPECT_NE(walker->skin, nullptr);
    EXPECT_EQ(doc.write(assets), original);
}

}  // namespace
}  // namespace velko
