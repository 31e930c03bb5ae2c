// The Atelier's asset build: textures, meshes, the model search and its warnings, the fox
// and the guard against a second build.

#include "apps/showcase/atelier.h"
#include "apps/showcase/atelier_textures.h"

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/texture.h"

#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace velko {
namespace {

class AtelierAssetsGl : public GlFixture {};

// Runs the rest of a scope with another working directory.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : mOld(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(mOld, ec);
    }

private:
    std::filesystem::path mOld;
};

std::vector<std::string> logSince(size_t mark, LogLevel level) {
    std::vector<std::string> out;
    const std::vector<LogEntry>& history = logHistory();
    for (size_t k = mark; k < history.size(); ++k)
        if (history[k].level == static_cast<int>(level)) out.push_back(history[k].text);
    return out;
}

TEST_F(AtelierAssetsGl, BuildsEverythingOnceAndWarnsForEachMissingModel) {
    // A project folder: the fox, a BoomBox in content/models that must not be reached, and in
    // the showcase folder a SheenChair (the fox's file under that name) and a broken BoomBox.
    test::TempDir root;
    ASSERT_TRUE(root.ok());
    const std::string fox = std::string(VELKO_SOURCE_DIR) + "/content/models/Fox.glb";
    std::filesystem::create_directories(root / "content/models");
    std::filesystem::create_directories(root / "content/showcase");
    std::filesystem::copy_file(fox, root / "content/models/Fox.glb");
    std::filesystem::copy_file(fox, root / "content/models/BoomBox.glb");
    std::filesystem::copy_file(fox, root / "content/showcase/SheenChair.glb");
    std::ofstream(root / "content/showcase/BoomBox.glb", std::ios::binary) << "glTF\x02\x00\x00\x00 broken";

    Assets assets;
    const size_t mark = logHistory().size();
    std::vector<std::string> expected;  // a warning per missing model, naming where it was looked for
    {
        WorkingDirectory cd(root.path());
        buildAtelierAssets(assets, "content/showcase");
        for (const std::string name : {"ABeautifulGame", "ScatteringSkull", "Lantern", "WaterBottle"}) {
            const std::string note =
                contentLookupNote({"content/showcase/" + name + ".glb", "content/models/" + name + ".glb"});
            EXPECT_EQ(note.rfind("tried content/showcase/" + name + ".glb, ", 0), 0u) << note;
            expected.push_back("Atelier: no " + name + ".glb in content/showcase (" + note +
                               "); run tools/fetch_showcase_assets.sh");
        }
        // BoomBox is there but broken: not "not found" anywhere.
        expected.push_back("Atelier: no BoomBox.glb in content/showcase; run tools/fetch_showcase_assets.sh");
    }

    // Six texture sets and pairs, in order, in one group, in their colour spaces.
    struct Tex {
        const char* name;
        int size;
        bool srgb;
    };
    const Tex textures[] = {
        {"Oak Color", 1024, true},        {"Oak Roughness", 1024, false},       {"Oak Normal", 1024, false},
        {"Oak Height", 1024, false},      {"Oak Grain Color", 1024, true},      {"Oak Grain Roughness", 1024, false},
        {"Oak Grain Normal", 1024, false}, {"Oak Grain Height", 1024, false},   {"Plaster Color", 512, true},
        {"Plaster Roughness", 512, false}, {"Plaster Normal", 512, false},      {"Plaster Height", 512, false},
        {"Stone Color", 512, true},       {"Stone Roughness", 512, false},      {"Stone Normal", 512, false},
        {"Stone Height", 512, false},     {"Rug Color", 1024, true},            {"Rug Roughness", 1024, false},
        {"Embers Color", 256, true},      {"Embers Glow", 256, true},
    };
    std::vector<const TextureAsset*> atelierTextures;
    for (const auto& t : assets.textures)
        if (t->source == "Atelier/Textures") atelierTextures.push_back(t.get());
    ASSERT_EQ(atelierTextures.size(), std::size(textures));
    for (size_t k = 0; k < std::size(textures); ++k) {
        const TextureAsset& t = *atelierTextures[k];
        EXPECT_EQ(t.name, textures[k].name);
        EXPECT_TRUE(t.file.empty());
        ASSERT_NE(t.texture, nullptr);
        EXPECT_NE(t.texture->id, 0u) << t.name;
        EXPECT_EQ(t.texture->width, textures[k].size) << t.name;
        EXPECT_EQ(t.texture->srgb, textures[k].srgb) << t.name;
    }

    for (const char* name : {"Atelier Floor", "Atelier Walls", "Hearth", "Embers", "Vase", "Courtyard Tree"})
        EXPECT_NE(assets.mesh(name), nullptr) << name;
    EXPECT_EQ(assets.meshEntry("Rug")->source, "Atelier/Props");

    // Found in the showcase folder; the broken BoomBox is not looked for further; the fox.
    ASSERT_NE(assets.model("SheenChair"), nullptr);
    EXPECT_EQ(assets.model("SheenChair")->source, "content/showcase/SheenChair.glb");
    EXPECT_EQ(assets.model("BoomBox"), nullptr);
    ASSERT_NE(assets.model("Fox"), nullptr);
    EXPECT_EQ(assets.model("Fox")->source, "content/models/Fox.glb");

    std::vector<std::string> atelierWarnings;
    for (const std::string& w : logSince(mark, LogLevel::Warn))
        if (w.rfind("Atelier:", 0) == 0) atelierWarnings.push_back(w);
    EXPECT_EQ(atelierWarnings, expected);

    // A second build finds "Atelier Floor" and changes nothing.
    const size_t textureCount = assets.textures.size(), meshCount = assets.meshes.size();
    const size_t modelCount = assets.models.size();
    const Texture* oak = assets.texture("Oak Color");
    const uint32_t oakId = oak->id;
    const size_t again = logHistory().size();
    buildAtelierAssets(assets, "content/showcase");
    EXPECT_EQ(assets.textures.size(), textureCount);
    EXPECT_EQ(assets.meshes.size(), meshCount);
    EXPECT_EQ(assets.models.size(), modelCount);
    EXPECT_EQ(oak->id, oakId);
    EXPECT_EQ(logHistory().size(), again);
}

TEST_F(AtelierAssetsGl, RegisteredSetsTakeOverTexturesOfTheSameName) {
    Assets assets;
    TextureSet small(2);
    registerTextureSet(assets, "Tiny", small);
    Texture* color = assets.texture("Tiny Color");
    ASSERT_NE(color, nullptr);
    EXPECT_TRUE(color->srgb);
    EXPECT_FALSE(assets.texture("Tiny Normal")->srgb);
    TextureSet larger(4);
    registerTextureSet(assets, "Tiny", larger);
    EXPECT_EQ(assets.texture("Tiny Color"), color);  // the same entry, new content
    EXPECT_EQ(color->width, 4);
    EXPECT_EQ(assets.textures.size(), 4u);
}

}  // namespace
}  // namespace velko
