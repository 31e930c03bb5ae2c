// The viewport with Realtime off: when it renders (the rule, the inputs it watches) and, in a
// running editor, that frames with nothing changed render no viewport image while the
// interface still shows the last one, and that each change renders again.

#include "editor/editor.h"

#include "engine/render/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace velko;

TEST(ViewportRefresh, RendersOnAChangeUntilSettledThenOnlyForCapturesOrRealtime) {
    ViewportRefresh refresh;
    int rendered = 0;
    for (int i = 0; i < 100; ++i) rendered += refresh.due(false, 7, false) ? 1 : 0;
    EXPECT_EQ(rendered, 1 + kHistorySettleFrames);  // the first frame, then settling
    EXPECT_FALSE(refresh.settling(false));
    EXPECT_TRUE(refresh.settling(true));

    EXPECT_TRUE(refresh.due(false, 7, true));    // a capture pending
    EXPECT_FALSE(refresh.due(false, 7, false));
    EXPECT_TRUE(refresh.due(true, 7, false));    // Realtime
    EXPECT_FALSE(refresh.due(false, 7, false));

    EXPECT_TRUE(refresh.due(false, 8, false));   // new inputs: settles again
    EXPECT_TRUE(refresh.settling(false));
    for (int i = 0; i < kHistorySettleFrames; ++i) EXPECT_TRUE(refresh.due(false, 8, false));
    EXPECT_FALSE(refresh.due(false, 8, false));
    refresh.invalidate();                        // the shaders reloaded
    EXPECT_TRUE(refresh.due(false, 8, false));
}

TEST(ViewportRefresh, TheInputsHoldWhatThePictureIsMadeOfAndNothingElse) {
    Editor editor;
    const Entity cube = editor.scene.create("Cube", Transform{});
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool changesPicture;
    };
    const std::vector<Change> changes = {
        {"camera moved", [&] { editor.cameraPosition.x += 0.5f; }, true},
        {"camera turned", [&] { editor.cameraYaw += 1.0f; }, true},
        {"camera tilted", [&] { editor.cameraPitch -= 1.0f; }, true},
        {"an actor added", [&] { editor.scene.create("Rock", Transform{}); }, true},
        {"an actor edited in place", [&] { editor.scene.world.touch(); }, true},
        {"the sun turned", [&] { editor.sun.direction.x += 0.1f; }, true},
        {"the fog thickened", [&] { editor.environment.fogDensity += 0.01f; }, true},
        {"a selection", [&] { editor.select(cube); }, true},
        {"the viewport resized", [&] { editor.viewportRect.w += 100.0f; }, true},
        {"the view mode", [&] { editor.renderer.viewMode = static_cast<int>(ViewMode::Unlit); }, true},
        {"the grid", [&] { editor.showGrid = !editor.showGrid; }, true},
        {"the fog switch", [&] { editor.showFog = !editor.showFog; }, true},
        {"bloom", [&] { editor.bloom = !editor.bloom; }, true},
        {"Play", [&] { editor.playing = !editor.playing; }, true},
        // The interface draws these over the image itself.
        {"the gizmo hovered", [&] { editor.gizmoHoverAxis = 1; }, false},
        {"the gizmo's mode", [&] { editor.gizmoMode = GizmoMode::Rotate; }, false},
        {"a console line typed", [&] { editor.consoleLine = "quality"; }, false},
        {"a search typed", [&] { editor.outlinerSearch = "Ro"; }, false},
        {"a menu opened", [&] { editor.ui.openPopup("File"); }, false},
        {"the drawer opened", [&] { editor.drawer = DrawerTab::ContentBrowser; }, false},
        {"the stats hidden", [&] { editor.showStats = false; }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const uint64_t before = editor.viewportInputs();
        EXPECT_EQ(editor.viewportInputs(), before);  // reading changes nothing
        c.apply();
        EXPECT_EQ(editor.viewportInputs() != before, c.changesPicture);
    }
}

// A running editor (headless window, both renderers, the interface) on a new level with a cube.
class RealtimeOffGl : public ::testing::Test {
protected:
    void SetUp() override {
        editor.options.headless = true;
        editor.options.width = 640;
        editor.options.height = 360;
        ASSERT_TRUE(editor.startUp());
        editor.assets.addBuiltins();
        editor.createLevel();
        cube = editor.placeAsset("Cube", {0, 0, 0});
        editor.select(kNoEntity);
        editor.runCommand("quality low");
        editor.setRealtime(false);
        editor.viewportState.refresh.settleFrames = 2;  // fewer frames for the test
    }
    // Frames until the viewport stops rendering; how many rendered.
    uint64_t settle() {
        const uint64_t before = editor.viewportState.frames;
        for (int i = 0; i < 6; ++i) editor.frame(kFixedFrameStep);
        return editor.viewportState.frames - before;
    }

    Editor editor;
    Entity cube = kNoEntity;
};

TEST_F(RealtimeOffGl, NothingChangedRendersNothingAndEachChangeRendersAgain) {
    settle();
    // Idle frames: no viewport image, the interface over the last one. The window's picture
    // holds the viewport's image (the floor under the sky, not the interface's background).
    const uint64_t idle = editor.viewportState.frames;
    EXPECT_EQ(settle(), 0u);
    EXPECT_EQ(editor.viewportState.frames, idle);
    const std::vector<uint8_t> rgb = editor.screenTarget.readPixels();
    ASSERT_EQ(rgb.size(), 640u * 360u * 3u);
    // The viewport's middle row (74 + 258 / 2), which reads the same from the top or the bottom.
    const size_t vx = static_cast<size_t>(editor.viewportRect.w / 2), vy = 180;
    const uint8_t* p = &rgb[(vy * 640 + vx) * 3];
    EXPECT_FALSE(p[0] == 21 && p[1] == 21 && p[2] == 21) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);

    struct Trigger {
        const char* what;
        std::function<void()> apply;
    };
    const Trigger triggers[] = {
        {"camera", [&] { editor.cameraYaw += 2.0f; }},
        {"level",
         [&] {
             editor.scene.world.get<Transform>(cube)->position.x = 1.0f;
             editor.scene.world.touch();  // as the Details panel and the gizmo do
         }},
        {"console edit", [&] { editor.runCommand("fog 0.02"); }},
        {"selection", [&] { editor.select(cube); }},
        {"settings", [&] { editor.runCommand("quality medium"); }},
        {"view mode", [&] { editor.runCommand("viewmode unlit"); }},
        {"grid key", [&] { editor.window->input.pressKey(Key::G, 0); }},
        {"window size", [&] { editor.rightPanelWidth -= 20.0f; }},
        {"Realtime on", [&] { editor.setRealtime(true); }},
    };
    for (const Trigger& t : triggers) {
        SCOPED_TRACE(t.what);
        const uint64_t before = editor.viewportState.frames;
        t.apply();
        editor.frame(kFixedFrameStep);
        editor.window->input.beginFrame();
        editor.frame(kFixedFrameStep);  // a key acts in the frame that sees it, the change in the next
        EXPECT_GT(editor.viewportState.frames, before);
        if (editor.viewportState.realtime) {
            EXPECT_EQ(settle(), 6u);  // every frame
        } else {
            EXPECT_LE(settle(), 3u);
            EXPECT_EQ(settle(), 0u);
        }
    }
}

}  // namespace
