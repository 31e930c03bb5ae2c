// What each reader does with files that are not plain files: a FIFO nobody writes, an
// endless device, a folder, and symbolic links out of the folder a name must stay in. Every
// reader refuses them at once, naming the file; none blocks or reads without end.
#include "engine/formats/gltf.h"

#include "engine/formats/level.h"
#include "engine/world/model.h"
#include "engine/render/shader_library.h"
#include "engine/world/assets.h"
#include "engine/world/sound.h"
#include "engine/world/texture.h"
#include "engine/core/log.h"
#include "tests/formats/gltf_fixture.h"
#include "tests/formats/level_test_support.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace velko {
namespace {

// Points the loaders for images, HDR skies, sounds, levels, glTF models and shaders at paths that
// would hang a plain read, and checks the refusal and, in many cases, its exact wording. SetUp
// leaves two such names, fifo and zero, in a temporary folder, and the model and shader tests
// build folders of their own beside them. Some loaders report through the log and others through
// an error string. For the first kind a test sets mark to the length of the log just before the
// call, so that logged and lastProblem see only what that call added.
class HostileFilesGl : public GlFixture {
protected:
    test::TempDir dir;
    // Index in logHistory() of the first line that belongs to the call under test.
    size_t mark = 0;

    void SetUp() override {
        GlFixture::SetUp();
        ASSERT_TRUE(dir.ok());
        // Opening a FIFO for reading waits until a writer appears, so a loader that opened this
        // one plainly would hang the test instead of failing it.
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
    }
    // True when a line since `mark` says exactly `text`.
    bool logged(const std::string& text) const {
        for (size_t i = mark; i < logHistory().size(); ++i)
            if (logHistory()[i].text == text) return true;
        return false;
    }
    // The text of the last log line since `mark`, at warn level or above.
    std::string lastProblem() const {
        // The index runs one past the line it looks at, so the unsigned counter can stop at mark
        // without wrapping below zero when mark is 0.
        for (size_t i = logHistory().size(); i > mark; --i)
            if (logHistory()[i - 1].level >= static_cast<int>(LogLevel::Warn)) return logHistory()[i - 1].text;
        return std::string();
    }
};

TEST_F(HostileFilesGl, ImagesSkiesSoundsAndLevelsReadOnlyRegularFiles) {
    for (const char* name : {"fifo", "zero"}) {
        const std::string file = dir / name;
        SCOPED_TRACE(file);
        Texture t;
        mark = logHistory().size();
        EXPECT_FALSE(t.load(file, true));
        EXPECT_EQ(lastProblem(), "Could not load image " + file + ": not a regular file");
        mark = logHistory().size();
        EXPECT_FALSE(t.loadHdr(file));
        EXPECT_EQ(lastProblem(), "Could not load HDR image " + file + ": not a regular file");
        Sound s;
        mark = logHistory().size();
        EXPECT_FALSE(loadSound(file, s));
        EXPECT_EQ(lastProblem(), "Could not open the sound " + file + ": not a regular file");
        Assets assets;
        test::LevelDoc doc;
        std::string error;
        EXPECT_FALSE(loadLevel(file, doc.scene, assets, doc.sun, doc.env, &error));
        EXPECT_EQ(error, "cannot read " + file + ": not a regular file");
    }
}

TEST_F(HostileFilesGl, ModelsTheirBuffersAndImagesReadOnlyRegularFilesInsideTheirFolder) {
    Assets assets;
    std::string error;
    for (const char* name : {"fifo", "zero"}) {
        EXPECT_EQ(importGltf(dir / name, assets, &error), nullptr);
        EXPECT_EQ(error, "cannot read " + (dir / name) + ": not a regular file");
    }
    // A model folder with a FIFO and links: to a device, to a file outside the folder, and
    // (allowed) to a file inside it.
    ASSERT_EQ(::mkdir((dir / "model").c_str(), 0700), 0);
    // The same valid image goes to both sides of the folder's edge, so only the place of the file
    // can decide whether it loads.
    const std::vector<uint8_t> png = testutil::encodePng(2, 2, testutil::gradientRgba(2, 2));
    test::writeBytes(dir / "secret.png", png);
    test::writeBytes(dir / "model/real.png", png);
    // A relative link resolves from the folder that holds it: ../secret.png seen from model is
    // secret.png in dir.
    ASSERT_EQ(::symlink("../secret.png", (dir / "model/out.png").c_str()), 0);
    ASSERT_EQ(::symlink("real.png", (dir / "model/in.png").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "model/zero.bin").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "model/fifo.bin").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "model/fifo.png").c_str(), 0600), 0);

    // Writes a small glTF with only the parts asked for, then marks the log and imports it. An
    // empty URI leaves that part out, so a case has one outside file to deal with. error is
    // captured by reference and holds the message for the caller.
    auto modelWith = [&](const std::string& file, const std::string& bufferUri, const std::string& imageUri) {
        std::string text = "{\"asset\":{\"version\":\"2.0\"}";
        if (!bufferUri.empty()) text += ",\"buffers\":[{\"byteLength\":4,\"uri\":\"" + bufferUri + "\"}]";
        // Chains node, mesh, material, texture and image by index 0, so the caller can walk from
        // the node to the base colour map. The accessor names no buffer view, which glTF reads as
        // zeros, so the mesh needs no buffer.
        if (!imageUri.empty())
            text += ",\"images\":[{\"uri\":\"" + imageUri + "\"}],\"textures\":[{\"source\":0}],\"materials\":"
                    "[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],\"meshes\":[{\"primitives\":"
                    "[{\"attributes\":{\"POSITION\":0},\"material\":0}]}],\"accessors\":[{\"componentType\":5126,"
                    "\"count\":3,\"type\":\"VEC3\"}],\"nodes\":[{\"mesh\":0}]";
        test::writeBytes(dir / ("model/" + file), text + "}");
        mark = logHistory().size();
        return importGltf(dir / ("model/" + file), assets, &error);
    };
    // A FIFO inside the folder fails the whole import, while a buffer that leads outside is
    // dropped with a log line and the model still comes back.
    EXPECT_EQ(modelWith("FifoBuffer.gltf", "fifo.bin", ""), nullptr);
    EXPECT_EQ(error, "cannot read " + (dir / "model/FifoBuffer.gltf") + ": not a regular file: " + (dir / "model/fifo.bin"));
    EXPECT_NE(modelWith("ZeroBuffer.gltf", "zero.bin", ""), nullptr);  // leads out of the folder: left out
    EXPECT_TRUE(logged("Import: " + (dir / "model/ZeroBuffer.gltf") +
                       ": buffers[0].uri \"zero.bin\" lies outside the model's folder and was left out"));

    struct ImageCase {
        const char* uri;
        bool loads;
        std::string says;  // a problem logged
    };
    // The order matters: the loop numbers the files Image0, Image1, Image2, and the expected
    // messages contain those names.
    const ImageCase images[] = {
        {"fifo.png", false, "Import: an image in " + (dir / "model/Image0.gltf") + " could not be loaded: images[0].uri: " +
                                (dir / "model/fifo.png") + ": not a regular file"},
        {"out.png", false, "Import: " + (dir / "model/Image1.gltf") +
                               ": images[0].uri \"out.png\" lies outside the model's folder and was left out"},
        {"in.png", true, ""},
    };
    int n = 0;
    for (const ImageCase& c : images) {
        SCOPED_TRACE(c.uri);
        const std::string file = "Image" + std::to_string(n++) + ".gltf";
        Model* m = modelWith(file, "", c.uri);
        ASSERT_NE(m, nullptr) << error;
        const Texture* map = m->nodes.at(0).meshes.empty() ? nullptr : m->nodes[0].meshes[0]->material.baseColorMap;
        EXPECT_EQ(map != nullptr, c.loads);
        EXPECT_TRUE(c.says.empty() || logged(c.says)) << c.says;
    }
}

TEST_F(HostileFilesGl, ShaderFilesMayNotLeadOutOfTheirFolder) {
    ASSERT_EQ(::mkdir((dir / "shaders").c_str(), 0700), 0);
    test::writeBytes(dir / "outside.glsl", std::string("// outside\n"));
    test::writeBytes(dir / "shaders/inside.glsl", std::string("// inside\n"));
    ASSERT_EQ(::symlink("/dev/zero", (dir / "shaders/zero.glsl").c_str()), 0);
    ASSERT_EQ(::symlink("../outside.glsl", (dir / "shaders/out.glsl").c_str()), 0);
    ASSERT_EQ(::symlink("inside.glsl", (dir / "shaders/alias.glsl").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "shaders/fifo.glsl").c_str(), 0600), 0);
    // The only entry is null, so no built-in text is supplied that could answer for the names
    // below.
    const EmbeddedShader none[] = {{nullptr, nullptr}};
    ShaderLibrary library(dir / "shaders", none);
    EXPECT_EQ(library.source("zero.glsl"), "");
    EXPECT_EQ(library.source("fifo.glsl"), "");
    mark = logHistory().size();
    EXPECT_EQ(library.source("out.glsl"), "");
    EXPECT_EQ(lastProblem(), "Shaders: out.glsl leads outside the shader folder and is not read");
    EXPECT_EQ(library.source("alias.glsl"), "// inside\n");
    // Includes are resolved by load, so the folder rule is checked on that path too. The word
    // outside stands only in the text of the linked file, not in either include line, so finding
    // it would mean the link was followed.
    test::writeBytes(dir / "shaders/main.glsl", std::string("#include \"out.glsl\"\n#include \"zero.glsl\"\n"));
    EXPECT_EQ(library.load("main.glsl").find("outside"), std::string::npos);
}

}  // namespace
}  // namespace velko
