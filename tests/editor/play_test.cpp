// Play in editor and Simulate on the editor object (no window, no renderer: the frame is not
// run): where the player spawns, what starting twice and stopping do, the selection kept
// across a play, and that nothing done to the playing copy enters the level's history.

#include "editor/editor.h"

#include "engine/core/log.h"
#include "engine/formats/level.h"

#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velko;

constexpr const char* kPlayStarted =
    "Play in editor: started (Esc to stop); WASD to move, Shift to run, Space to jump, Shift+F1 frees the mouse";
constexpr const char* kStopped = "Play in editor: stopped after 0.0 s of play (";
constexpr const char* kSimulateStopped = "Simulate stopped after 0.0 s of play (";

// An editor (its registry needs the GL context for the mannequin) on a small level: a floor,
// two crates of the same name and whatever the test adds.
class PlayGl : public GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        mStart = seconds();
        editor.options.headless = true;
        editor.assets.addBuiltins();
        Transform floor;
        floor.position = {0, -0.5f, 0};
        floor.scale = {40, 1, 40};
        MeshRenderer r;
        r.mesh = editor.assets.mesh("Cube");
        editor.scene.world.pool<MeshRenderer>().add(editor.scene.create("Floor", floor), r);
        crateA = actor("Crate", {3, 0.5f, 0});
        crateB = actor("Crate", {-3, 0.5f, 0});
    }

    Entity actor(const std::string& name, Vec3 at, Quat rotation = {}, Entity parent = kNoEntity) {
        Transform t;
        t.position = at;
        t.rotation = rotation;
        t.parent = parent;
        return editor.scene.create(name, t);
    }
    Entity playerStart(const std::string& name, Vec3 at, Quat rotation = {}, Entity parent = kNoEntity) {
        const Entity e = actor(name, at, rotation, parent);
        editor.scene.world.pool<PlayerStart>().add(e, PlayerStart{});
        return e;
    }
    std::string level() { return serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment); }
    // Log lines of exactly this text since the test began.
    size_t logged(const std::string& text) const {
        size_t n = 0;
        for (const LogEntry& e : logHistory()) n += e.time >= mStart && e.text.rfind(text, 0) == 0 ? 1 : 0;
        return n;
    }

    Editor editor;
    Entity crateA = kNoEntity, crateB = kNoEntity;
    double mStart = 0.0;
};

TEST_F(PlayGl, PlaySpawnsAtTheFirstPlayerStartOfThePoolFacingItsZAxis) {
    // The later actor's start joined the pool first; it sits under a moved parent and its
    // +Z axis points along +X.
    const Entity holder = actor("Holder", {10, 0, 0});
    const Entity later = actor("Start A", {5, 0, 5});
    const Entity first = playerStart("Start B", {0, 0, 2}, Quat::fromAxisAngle({0, 1, 0}, 1.5707964f), holder);
    editor.scene.world.pool<PlayerStart>().add(later, PlayerStart{});
    (void)first;
    editor.select(crateA);
    const uint64_t actors = editor.scene.world.liveCount;

    editor.startPlay(false);
    EXPECT_TRUE(editor.playing);
    EXPECT_FALSE(editor.simulating);
    EXPECT_TRUE(editor.session.walking());
    EXPECT_FALSE(editor.mouseCaptured);  // headless: the mouse stays free
    EXPECT_EQ(editor.selected, kNoEntity);
    EXPECT_NEAR(distance(editor.session.player.spawnPosition, {10, 0, 2}), 0.0f, 1e-5f);
    EXPECT_NEAR(editor.session.player.spawnYaw, 90.0f, 1e-3f);
    EXPECT_TRUE(editor.physics.running());
    EXPECT_TRUE(editor.physics.hasCharacter());
    EXPECT_EQ(editor.scene.world.liveCount, actors + 6);
    EXPECT_EQ(logged(kPlayStarted), 1u);

    // Starting again changes nothing and says nothing.
    editor.startPlay(true);
    EXPECT_FALSE(editor.simulating);
    EXPECT_EQ(editor.scene.world.liveCount, actors + 6);
    EXPECT_EQ(logged(kPlayStarted), 1u);
    EXPECT_EQ(logged("Simulate: started (Esc to stop)"), 0u);

    editor.stopPlay();
    EXPECT_FALSE(editor.playing);
    EXPECT_FALSE(editor.session.walking());
    EXPECT_FALSE(editor.physics.running());
    EXPECT_EQ(editor.scene.world.liveCount, actors);
    EXPECT_EQ(editor.scene.find("Player"), kNoEntity);
    EXPECT_EQ(editor.session.player.root, kNoEntity);  // the player is fresh for the next Play
    EXPECT_FLOAT_EQ(editor.session.player.pitch, -12.0f);
    EXPECT_EQ(logged(kStopped), 1u);
    // Stopping again (console or Esc with nothing running) does nothing.
    editor.runCommand("stop");
    EXPECT_EQ(logged(kStopped), 1u);
}

TEST_F(PlayGl, WithAWindowPlayCapturesTheMouse) {
    playerStart("Player Start", {0, 0, 0});
    editor.options.headless = false;  // no window here: only the flag is set
    editor.startPlay(false);
    EXPECT_TRUE(editor.mouseCaptured);
    editor.stopPlay();
    EXPECT_FALSE(editor.mouseCaptured);
}

TEST_F(PlayGl, SimulateKeepsTheSelectionAndRunsNoPlayer) {
    editor.select(crateB);
    editor.runCommand("simulate");
    EXPECT_TRUE(editor.playing);
    EXPECT_TRUE(editor.simulating);
    EXPECT_FALSE(editor.session.walking());
    EXPECT_FALSE(editor.mouseCaptured);
    EXPECT_EQ(editor.selected, crateB);
    EXPECT_TRUE(editor.physics.running());
    EXPECT_EQ(editor.scene.find("Player"), kNoEntity);
    EXPECT_EQ(logged("Simulate: started (Esc to stop)"), 1u);
    editor.runCommand("stop");
    EXPECT_FALSE(editor.playing);
    EXPECT_EQ(logged(kSimulateStopped), 1u);
}

// Without a player start the mannequin starts where the view's centre meets the level (the
// floor ahead), or, with the view on the sky, on the ground under the camera, facing the way
// the view looks; the log says so.
TEST_F(PlayGl, PlayWithoutAStartStartsTheMannequinAtTheViewsGroundPoint) {
    const struct {
        const char* what;
        Vec3 camera;
        float yaw, pitch;
        Vec3 spawn;
        const char* said;
    } cases[] = {
        {"the floor ahead", {0, 5, -10}, 0.0f, -26.565051f, {0, 0, 0}, "the view's ground point (0.0, 0.0, 0.0)"},
        {"the sky", {4, 3, 2}, 90.0f, 20.0f, {4, 0, 2}, "the view's ground point (4.0, 0.0, 2.0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor.cameraPosition = c.camera;
        editor.cameraYaw = c.yaw;
        editor.cameraPitch = c.pitch;
        editor.select(crateB);
        editor.startPlay(false);
        EXPECT_TRUE(editor.session.walking());
        EXPECT_EQ(editor.selected, kNoEntity);
        EXPECT_NE(editor.scene.find("Player"), kNoEntity);
        EXPECT_NEAR(distance(editor.session.player.spawnPosition, c.spawn), 0.0f, 1e-3f);
        EXPECT_NEAR(editor.session.player.spawnYaw, c.yaw, 1e-3f);
        EXPECT_TRUE(editor.physics.hasCharacter());
        EXPECT_EQ(logged(std::string("Play in editor: started (Esc to stop); no Player Start: the mannequin starts at ") +
                         c.said + "; WASD to move"),
                  1u);
        editor.stopPlay();
        EXPECT_EQ(editor.scene.find("Player"), kNoEntity);
    }
}

TEST_F(PlayGl, StopRestoresTheLevelAndReselectsTheSameActorAmongNamesakes) {
    editor.select(crateB);  // the second of two actors named "Crate"
    const std::string before = level();
    editor.startPlay(true);
    // The playing copy changes: one crate goes, the other moves, a new actor appears.
    editor.scene.destroy(crateA);
    editor.scene.world.get<Transform>(crateB)->position = {7, 7, 7};
    actor("Stray", {1, 1, 1});
    editor.stopPlay();
    EXPECT_EQ(level(), before);
    ASSERT_NE(editor.selected, kNoEntity);
    const Transform* t = editor.scene.world.get<Transform>(editor.selected);
    EXPECT_EQ(editor.scene.world.get<Name>(editor.selected)->value, "Crate");
    EXPECT_EQ(t->position, (Vec3{-3, 0.5f, 0}));  // crate B, not the first "Crate"
}

// A level taken at the start that does not read back (no writer makes one) is said in the log
// with the reader's reason; Stop still ends play, and the level stays as play left it.
TEST_F(PlayGl, StopSaysWhenTheLevelFromBeforePlayDoesNotReadBack) {
    editor.startPlay(true);
    actor("Stray", {1, 1, 1});
    const std::string played = level();
    editor.playSnapshot = "velko-level 1\nno-such-statement 1\n";
    editor.stopPlay();
    EXPECT_FALSE(editor.playing);
    EXPECT_EQ(level(), played);
    EXPECT_EQ(logged("Stop: the level from before play does not read back (line 2: "), 1u);
    EXPECT_EQ(logged("Simulate stopped after 0.0 s of play (0.0 s on the clock); the level is as it was"), 0u);
}

TEST_F(PlayGl, NothingDoneToThePlayingCopyEntersTheHistory) {
    playerStart("Player Start", {0, 0, 0});
    const std::string original = level();
    editor.pushUndo();
    actor("Before", {0, 2, 0});
    const std::string withBefore = level();
    ASSERT_EQ(editor.undoStack.size(), 1u);

    editor.startPlay(false);
    ASSERT_NE(editor.scene.find("Player"), kNoEntity);
    // Console edits and deletions on the copy, an undo that must not act, and a widget
    // interaction caught by the frame's capture.
    editor.runCommand("fog 0.01");
    editor.runCommand("select Before");
    editor.runCommand("delete");
    editor.undo();
    editor.history.beginFrame();
    EXPECT_TRUE(editor.undoBaseline.empty());
    editor.ui.active = 42;
    editor.environment.exposure = 3.0f;
    editor.history.endFrame();
    editor.ui.active = 0;
    EXPECT_EQ(editor.undoStack.size(), 1u);
    EXPECT_TRUE(editor.redoStack.empty());

    editor.stopPlay();
    EXPECT_EQ(level(), withBefore);
    EXPECT_EQ(editor.undoStack.size(), 1u);
    editor.undo();  // back to before "Before": never a mid-play state or the mannequin
    EXPECT_EQ(level(), original);
    EXPECT_EQ(editor.scene.find("Player"), kNoEntity);
}

// New during Play stops it first; the new level is a document of its own, so Undo brings
// neither the level nor the mannequin into it.
TEST_F(PlayGl, NewDuringPlayStopsFirstAndLeavesNoStepOfThePlayedLevel) {
    playerStart("Player Start", {0, 0, 0});
    editor.startPlay(false);
    editor.createLevel();
    EXPECT_FALSE(editor.playing);
    EXPECT_EQ(logged(kStopped), 1u);
    EXPECT_EQ(editor.scene.world.liveCount, 1u);  // the new level's floor
    const std::string created = level();
    editor.undo();
    EXPECT_EQ(level(), created);
    EXPECT_EQ(editor.scene.find("Mannequin"), kNoEntity);
}

}  // namespace
