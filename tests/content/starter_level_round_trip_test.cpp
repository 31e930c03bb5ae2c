// The starter level through a level file: written, read into a fresh scene, written again.
#include "engine/content/starter.h"

#include "engine/formats/level.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace velko {
namespace {

// Registered starter assets, so the level's meshes and sounds are written by name.
class StarterLevelRoundTrip : public GlFixture {
protected:
    static void SetUpTestSuite() {
        GlFixture::SetUpTestSuite();
        sAssets = new Assets;
        installStarterAssets(*sAssets);
    }
    static void TearDownTestSuite() {
        delete sAssets;  // while the context is current
        sAssets = nullptr;
        GlFixture::TearDownTestSuite();
    }
    static inline Assets* sAssets = nullptr;
};

TEST_F(StarterLevelRoundTrip, ParsedTextWritesBackIdentically) {
    ASSERT_NE(sAssets, nullptr);
    for (bool evening : {false, true}) {
        SCOPED_TRACE(evening ? "evening" : "day");
        Scene built;
        Sun builtSun;
        Environment builtEnv;
        buildStarterLevel(built, *sAssets, builtSun, builtEnv, evening);
        const std::string text = serializeLevel(built, *sAssets, builtSun, builtEnv);
        ASSERT_NE(text.find("Chimney Smoke 5"), std::string::npos) << text;

        Scene parsed;
        Sun parsedSun;
        Environment parsedEnv;
        std::string err;
        ASSERT_TRUE(parseLevel(parsed, *sAssets, text, parsedSun, parsedEnv, &err)) << err;
        EXPECT_EQ(parsed.world.findPool<Name>()->size(), built.world.findPool<Name>()->size());
        // Spot checks that the reader really filled the fresh objects, not only the text.
        EXPECT_EQ(parsedSun.intensity, builtSun.intensity);
        EXPECT_EQ(parsedEnv.exposure, builtEnv.exposure);
        const MeshRenderer* boat = parsed.world.get<MeshRenderer>(parsed.find("Boat"));
        ASSERT_NE(boat, nullptr);
        EXPECT_EQ(boat->mesh, sAssets->mesh("Boat"));

        EXPECT_EQ(serializeLevel(parsed, *sAssets, parsedSun, parsedEnv), text);
    }
}

}  // namespace
}  // namespace velko
