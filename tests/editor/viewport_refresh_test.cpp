// The viewport with Realtime off: when it renders (the rule, the inputs it watches) and, in a
// running editor, that frames with nothing changed render no viewport image while the
// interface still shows the last one, and that each change renders again.

#include "editor/editor.h"

#include "engine/render/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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
        for (int i = 0; i < 6; ++i) editor.frame(kPlayFrameStep);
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
    // The overlay and the status bar say the viewport's last render time and that it rests,
    // not the interface's frame rate.
    ASSERT_GT(editor.viewportState.lastRenderMs, 0.0);
    char said[64];
    std::snprintf(said, sizeof said, "Viewport %.1f ms   idle", editor.viewportState.lastRenderMs);
    EXPECT_EQ(editor.viewportIdleText(), said);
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
        editor.frame(kPlayFrameStep);
        editor.window->input.beginFrame();
        editor.frame(kPlayFrameStep);  // a key acts in the frame that sees it, the change in the next
        EXPECT_GT(editor.viewportState.frames, before);
        if (editor.viewportState.realtime) {
            EXPECT_EQ(settle(), 6u);  // every frame
        } else {
            EXPECT_LE(settle(), 3u);
            EXPECT_EQ(settle(), 0u);
        }
    }
}

// The headless window as a person's: visible and with the keyboard focus, so that the editor
// decides when to sleep as it does in a real window (a headless run never sleeps).
class PersonsWindow final : public Window {
public:
    explicit PersonsWindow(std::unique_ptr<Window> inner) : mInner(std::move(inner)) {}
    bool pollEvents() override {
        input.beginFrame();
        return true;
    }
    bool waitEvents(double) override { return false; }
    bool focused() const override { return true; }
    void swapBuffers() override {}
    int width() const override { return mInner->width(); }
    int height() const override { return mInner->height(); }
    bool headless() const override { return false; }
    void setTitle(const std::string&) override {}
    void setMouseCaptured(bool) override {}
    void present(unsigned, int, int, const std::vector<PixelRect>&) override {}

private:
    std::unique_ptr<Window> mInner;  // keeps the GL context
};

// With Realtime off, an editor left alone may sleep wherever the pointer rests from its first
// frame (on each panel), once the few frames time alone asks for (a tooltip's delay) are done,
// and with a text field that has the keyboard (the console line after a command), waking only
// for its caret: each such frame redraws the caret and no viewport image.
TEST_F(RealtimeOffGl, AnEditorLeftAloneMaySleepWhereverThePointerRestsOrWhateverHasTheKeyboard) {
    editor.window = std::make_unique<PersonsWindow>(std::move(editor.window));
    editor.options.headless = false;  // the wall clock, as in a window
    settle();
    Input& in = editor.window->input;
    const uint64_t images = editor.viewportState.frames;
    // One frame as the run loop makes it: the frame, the input's quiet noted, the next poll.
    const auto step = [&](float dt) {
        editor.frame(dt);
        editor.noteInputQuiet(in);
        in.beginFrame();
    };
    // Frames until the editor may sleep, then those time alone asks for while it sleeps: false
    // when it never may, or time keeps asking.
    const auto fallsAsleep = [&] {
        int frames = 0;
        while (!editor.mayWaitForEvents() && frames < 12) {
            step(kPlayFrameStep);
            ++frames;
        }
        for (int wake = 0; wake < 30 && editor.mayWaitForEvents(); ++wake) {
            if (!editor.timeWantsFrame()) return true;
            step(0.1f);  // a tooltip's wait
        }
        return false;
    };
    struct Spot {
        const char* panel;
        Vec2 at;
    };
    const Spot spots[] = {
        {"menu bar title", {227, 15}}, {"toolbar button", {120, 52}},  {"viewport", {128, 200}},
        {"outliner row", {450, 200}},  {"details field", {500, 320}}, {"console field", {400, 346}},
        {"window's corner", {0, 0}},
    };
    for (const Spot& s : spots) {
        SCOPED_TRACE(s.panel);
        in.mouseDelta = s.at - in.mouse;
        in.mouse = s.at;
        EXPECT_TRUE(fallsAsleep());
        EXPECT_GE(editor.eventWaitSeconds(), 0.9) << "no wakes but the shader files' check";
    }

    // The console line after a command keeps the keyboard: the editor sleeps until the caret
    // changes, then draws the caret's place alone.
    in.mouse = {400, 346};
    in.pressButton(0, 10.0);
    step(kPlayFrameStep);
    in.releaseButton(0);
    in.typeText("help");
    in.pressKey(Key::Enter, 0);
    step(kPlayFrameStep);
    in.releaseKey(Key::Enter);
    ASSERT_EQ(editor.ui.focused, editor.ui.id("console"));
    EXPECT_TRUE(fallsAsleep());  // once the field's tooltip wait is over
    for (int blink = 0; blink < 2; ++blink) {
        const double wait = editor.eventWaitSeconds();
        EXPECT_GT(wait, 0.0);
        EXPECT_LE(wait, kUiCaretBlinkSeconds + 0.01);
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        ASSERT_TRUE(editor.timeWantsFrame()) << "the caret is due";
        editor.waitForUser();  // the run loop's wait ends at once, as the caret is due
        step(static_cast<float>(wait));
        EXPECT_TRUE(editor.mayWaitForEvents());
        EXPECT_FALSE(editor.uiRenderer.damage().empty());
        for (const PixelRect& r : editor.uiRenderer.damage()) EXPECT_GE(r.y, 320) << "the status bar's row alone";
    }
    EXPECT_EQ(editor.viewportState.frames, images);
}

// The console line with the keyboard: frames in which nothing else changes render no viewport
// image and draw only where the caret shows or hides (a headless run blinks it by frames).
TEST_F(RealtimeOffGl, ABlinkingCaretRedrawsItsOwnPlaceAndNeverTheViewport) {
    settle();
    Input& in = editor.window->input;
    const int console = editor.layoutIndex("console");
    ASSERT_GE(console, 0);
    const UiRect field = editor.layoutRecord()[static_cast<size_t>(console)].rect;
    in.mouse = {field.x + 20.0f, field.y + field.h / 2.0f};
    in.pressButton(0, 1.0);
    editor.frame(kPlayFrameStep);
    in.beginFrame();
    in.releaseButton(0);
    editor.frame(kPlayFrameStep);
    in.beginFrame();
    ASSERT_EQ(editor.ui.focused, editor.ui.id("console"));
    for (int i = 0; i < 3; ++i) {  // the press's own changes (the field's outline) drawn
        editor.frame(kPlayFrameStep);
        in.beginFrame();
    }

    const uint64_t images = editor.viewportState.frames;
    // The damage is tile aligned: the field's rows of tiles, at most.
    const int tile = UiDamage::kTileSize;
    const int left = static_cast<int>(field.x) / tile * tile, top = static_cast<int>(field.y) / tile * tile;
    const int right = static_cast<int>(field.x + field.w) / tile * tile + tile;
    const int bottom = static_cast<int>(field.y + field.h) / tile * tile + tile;
    int drawn = 0;
    for (int i = 0; i < 62; ++i) {
        editor.frame(kPlayFrameStep);
        in.beginFrame();
        for (const PixelRect& r : editor.uiRenderer.damage()) {
            ++drawn;
            EXPECT_GE(r.x, left);
            EXPECT_GE(r.y, top);
            EXPECT_LE(r.x + r.w, right);
            EXPECT_LE(r.y + r.h, bottom);
            EXPECT_LE(r.w * r.h, 2 * tile * tile) << "the caret's tiles, not the field's";
        }
    }
    EXPECT_GE(drawn, 2) << "the caret hid and showed again";
    EXPECT_LE(drawn, 4);
    EXPECT_EQ(editor.viewportState.frames, images);
}

}  // namespace
