// Leaving a level with unsaved changes, without a GL context: Open, Exit and the window's
// close ask Save / Don't Save / Cancel when a person is at the window, and carry on only
// after an answer that keeps or knowingly drops the work; runs no one watches go on at once
// and log what was dropped.

#include "editor/editor.h"

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/level.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/resource.h>

namespace {

using namespace velko;
namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;

class UnsavedChanges : public ::testing::Test {
protected:
    void SetUp() override {
        mOld = fs::current_path();
        fs::current_path(mDir.path());
        ASSERT_TRUE(e.ui.buildFonts());
        // Level A (saved, three actors) and level B (two actors).
        for (const char* name : {"Rock", "Tree"}) e.scene.create(name, Transform{});
        ASSERT_TRUE(e.saveLevel("B"));
        e.scene.create("Bush", Transform{});
        ASSERT_TRUE(e.saveLevel("A"));
        e.setUserAtWindow(true);
    }
    void TearDown() override { fs::current_path(mOld); }

    // The interface of a frame: the menus and level popups, the question, the shortcuts.
    void frame() {
        e.uiRenderer.begin(kWidth, kHeight);
        e.ui.beginFrame(e.uiRenderer, in, 1.0f / 60.0f);
        e.beginInterface();
        e.drawMainMenu();
        if (e.leavingState().pending.action != LeaveAction::None) e.drawUnsavedChanges();
        e.handleShortcuts(in);
        e.ui.endFrame();
        e.uiRenderer.end();
        in.beginFrame();
    }
    void click(Vec2 at) {
        in.mouse = at;
        in.mouseDown[0] = in.mousePressed[0] = true;
        frame();
        in.mouseDown[0] = false;
        frame();
    }
    void key(Key k) {
        in.pressed[static_cast<int>(k)] = true;
        frame();
    }
    // A change to the level: one more actor, not saved.
    void edit() {
        e.pushUndo();
        e.scene.create("Cone", Transform{});
        ASSERT_TRUE(e.unsaved);
    }
    // The centre of a button of the question box: 0 Save, 1 Don't Save, 2 Cancel (the row of
    // three at the box's bottom right: 90, 110 and 90 pixels wide, 8 apart).
    Vec2 button(int which) {
        frame();  // the box is laid out
        EXPECT_FALSE(e.ui.popupRects.empty());
        const UiRect box = e.ui.popupRects.empty() ? UiRect{} : e.ui.popupRects.back();
        const float right = box.x + box.w - 8.0f, y = box.y + box.h - 5.0f - 8.0f - 15.0f;
        const float centres[3] = {right - 90.0f - 8.0f - 110.0f - 8.0f - 45.0f, right - 90.0f - 8.0f - 55.0f,
                                  right - 45.0f};
        return {centres[which], y};
    }
    // Asks for level `name` from the Open Level list (its rows follow the heading in
    // alphabetical order: A, B).
    void openFromList(int row) {
        e.ui.openPopup("open-level");
        frame();
        click({100.0f, 28.0f + 5.0f + 22.0f + 26.0f * static_cast<float>(row) + 13.0f});
    }
    size_t actors() const { return static_cast<size_t>(e.scene.world.liveCount); }
    // Notes a point in the log (the history drops its oldest entries when full, so an index
    // would not do); loggedSince looks only at what came after it.
    void markLog() { log(LogLevel::Debug, "test mark %d", ++mMark); }
    bool loggedSince(const std::string& text) const {
        const std::string mark = "test mark " + std::to_string(mMark);
        const std::vector<LogEntry>& history = logHistory();
        for (size_t i = history.size(); i-- > 0 && history[i].text != mark;) {
            if (history[i].text == text) return true;
        }
        return false;
    }

    test::TempDir mDir;
    fs::path mOld;
    Editor e;
    Input in;
    int mMark = 0;
};

TEST_F(UnsavedChanges, OpenAsksAndCancelLeavesEverythingAsItWas) {
    edit();
    const std::string fileA = *readTextFile("levels/A.vlevel");
    openFromList(1);  // B
    ASSERT_TRUE(e.ui.modalOpen());
    EXPECT_EQ(e.levelName, "A");
    EXPECT_EQ(actors(), 4u);

    // Nothing behind the question reacts, neither keys nor the list.
    in.down[static_cast<int>(Key::Ctrl)] = true;
    key(Key::N);
    in.down[static_cast<int>(Key::Ctrl)] = false;
    EXPECT_EQ(e.levelName, "A");

    click(button(2));  // Cancel
    EXPECT_FALSE(e.ui.popupOpen("unsaved-changes"));
    EXPECT_EQ(e.leavingState().pending.action, LeaveAction::None);
    EXPECT_EQ(e.levelName, "A");
    EXPECT_EQ(actors(), 4u);
    EXPECT_TRUE(e.unsaved);
    EXPECT_EQ(e.undoStack.size(), 1u) << "the history stays";
    EXPECT_EQ(readTextFile("levels/A.vlevel"), fileA);

    // Escape cancels too; the keys of the frame that asked are not the answer.
    openFromList(1);
    ASSERT_TRUE(e.ui.modalOpen());
    key(Key::Escape);
    EXPECT_FALSE(e.ui.modalOpen());
    EXPECT_EQ(e.levelName, "A");
}

TEST_F(UnsavedChanges, SaveWritesTheLevelThenOpensAndDontSaveOpensWithoutWriting) {
    edit();
    openFromList(1);
    click(button(0));  // Save
    EXPECT_EQ(e.levelName, "B");
    EXPECT_EQ(actors(), 2u);
    EXPECT_FALSE(e.ui.modalOpen());
    std::string error;
    Scene saved;
    Sun sun;
    Environment environment;
    ASSERT_TRUE(loadLevel("levels/A.vlevel", saved, e.assets, sun, environment, &error)) << error;
    EXPECT_EQ(saved.world.liveCount, 4u) << "A was saved with its change";

    // Enter is Save; Don't Save leaves the file as it was.
    edit();
    const std::string fileB = *readTextFile("levels/B.vlevel");
    markLog();
    openFromList(0);  // A
    click(button(1));  // Don't Save
    EXPECT_EQ(e.levelName, "A");
    EXPECT_EQ(actors(), 4u);
    EXPECT_EQ(readTextFile("levels/B.vlevel"), fileB);
    EXPECT_TRUE(loggedSince("Unsaved changes to B dropped (opening A)"));
    edit();
    openFromList(1);
    key(Key::Enter);
    EXPECT_EQ(e.levelName, "B");
}

// New (Ctrl+N, the console's `new`) asks as Open does. Cancel keeps the level and its recovery
// file; Don't Save and Save start the new level and only then remove the recovery; the new
// level is a document of its own, so Undo brings none of A's actors into it.
TEST_F(UnsavedChanges, NewAsksAndEachAnswerDoesWhatItSays) {
    const std::string recovery = recoveryPathFor("levels/A.vlevel", "A");
    const std::string fileA = *readTextFile("levels/A.vlevel");
    const auto ctrlN = [&] {
        in.down[static_cast<int>(Key::Ctrl)] = true;
        key(Key::N);
        in.down[static_cast<int>(Key::Ctrl)] = false;
    };
    struct Case {
        const char* how;
        std::function<void()> ask;
        int answer;  // 0 Save, 1 Don't Save, 2 Cancel
    };
    const Case cases[] = {
        {"Ctrl+N, Cancel", ctrlN, 2},
        {"new, Don't Save", [&] { e.runCommand("new"); }, 1},
        {"Ctrl+N, Save", ctrlN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (e.levelName != "A") {
            ASSERT_TRUE(e.openLevel("A"));
        }
        edit();
        ASSERT_TRUE(e.autosave.writeNow());
        ASSERT_TRUE(fs::exists(recovery));
        c.ask();
        ASSERT_TRUE(e.ui.modalOpen());
        EXPECT_EQ(e.levelName, "A") << "nothing happens before the answer";
        EXPECT_TRUE(fs::exists(recovery));
        click(button(c.answer));
        EXPECT_FALSE(e.ui.modalOpen());
        if (c.answer == 2) {
            EXPECT_EQ(e.levelName, "A");
            EXPECT_EQ(actors(), 4u);
            EXPECT_TRUE(fs::exists(recovery)) << "Cancel keeps the autosave";
            EXPECT_EQ(readTextFile("levels/A.vlevel"), fileA);
            continue;
        }
        EXPECT_EQ(e.levelName, "Untitled");
        EXPECT_EQ(actors(), 1u);
        EXPECT_FALSE(fs::exists(recovery));
        Scene saved;
        Sun sun;
        Environment environment;
        std::string error;
        ASSERT_TRUE(loadLevel("levels/A.vlevel", saved, e.assets, sun, environment, &error)) << error;
        EXPECT_EQ(saved.world.liveCount, c.answer == 0 ? 4u : 3u) << "Save wrote A's changes, Don't Save did not";
        e.undo();
        EXPECT_EQ(e.levelName, "Untitled");
        EXPECT_EQ(actors(), 1u) << "no undo step of A comes into the new level";
    }
}

TEST_F(UnsavedChanges, SaveOnALevelWithoutAFileGoesThroughSaveAsThenCarriesOn) {
    e.createLevel();  // "Untitled", no file, unsaved
    e.scene.create("Cube", Transform{});
    ASSERT_FALSE(e.confirmLeave(LeaveAction::Exit));
    click(button(0));  // Save
    ASSERT_TRUE(e.ui.popupOpen("save-as"));
    EXPECT_EQ(e.saveAsName, "Untitled");
    EXPECT_FALSE(e.leavingState().quitRequested) << "the exit waits for the save";
    e.saveAsName = "Cove";
    key(Key::Enter);
    EXPECT_TRUE(fs::exists("levels/Cove.vlevel"));
    EXPECT_EQ(e.levelName, "Cove");
    EXPECT_TRUE(e.leavingState().quitRequested);

    // A Save As closed without saving cancels what waited.
    e.createLevel();
    ASSERT_FALSE(e.confirmLeave(LeaveAction::Close));
    click(button(0));
    ASSERT_TRUE(e.ui.popupOpen("save-as"));
    key(Key::Escape);  // closes the popups
    frame();
    EXPECT_EQ(e.leavingState().pending.action, LeaveAction::None);
    EXPECT_FALSE(e.leavingState().closeAccepted);
    EXPECT_TRUE(e.unsaved);
    EXPECT_EQ(e.levelName, "Untitled");
}

// A Save that fails (here past the file-size limit: "file too large") leaves the question up
// with the reason in it, in the log's error colour, and the same three answers: Save again
// once there is room, and the action goes on; nothing was lost meanwhile.
TEST_F(UnsavedChanges, AFailedSaveShowsItsReasonInTheBoxAndAsksAgain) {
    edit();
    const std::string fileA = *readTextFile("levels/A.vlevel");
    openFromList(1);  // B
    frame();
    ASSERT_FALSE(e.ui.popupRects.empty());
    const float asked = e.ui.popupRects.back().h;
    const auto errorText = [this] {
        const Vec4 red = logLineColor(static_cast<int>(LogLevel::Error));
        int quads = 0;
        const std::vector<UiVertex>& v = e.uiRenderer.recorded;
        for (size_t i = 0; i + 6 <= v.size(); i += 6)
            quads += v[i].extra.z == static_cast<float>(UiShape::Text) && v[i].color.x == red.x &&
                     v[i].color.y == red.y && v[i].color.z == red.z;
        return quads;
    };
    EXPECT_EQ(errorText(), 0);

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit capped = old;
    capped.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    click(button(0));  // Save
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(e.ui.modalOpen());
    EXPECT_EQ(e.leavingState().pending.action, LeaveAction::Open);
    EXPECT_EQ(e.leavingState().pending.saveFailed, "Could not save levels/A.vlevel: file too large");
    EXPECT_EQ(e.levelName, "A");
    EXPECT_TRUE(e.unsaved);
    EXPECT_EQ(readTextFile("levels/A.vlevel"), fileA);
    frame();
    EXPECT_EQ(e.ui.popupRects.back().h, asked + 24.0f) << "one more line for the reason";
    EXPECT_GT(errorText(), 20) << "the reason drawn in the error colour";

    click(button(0));  // Save again, with room
    EXPECT_FALSE(e.ui.modalOpen());
    EXPECT_EQ(e.levelName, "B");
    EXPECT_NE(readTextFile("levels/A.vlevel"), fileA);
}

TEST_F(UnsavedChanges, ExitAndCloseWaitForTheAnswerAndASavedLevelLeavesAtOnce) {
    EXPECT_TRUE(e.confirmLeave(LeaveAction::Exit)) << "nothing unsaved: no question";
    EXPECT_FALSE(e.ui.modalOpen());
    edit();

    // File > Exit, the last row of the File menu, asks; Cancel keeps the run.
    e.ui.openPopup("File");
    frame();
    click({100.0f, 28.0f + 5.0f + 22.0f + 4 * 26.0f + 7.0f + 13.0f});
    EXPECT_TRUE(e.ui.modalOpen());
    EXPECT_FALSE(e.leavingState().quitRequested);
    click(button(2));  // Cancel
    EXPECT_FALSE(e.ui.modalOpen());
    EXPECT_FALSE(e.leavingState().quitRequested);

    for (const LeaveAction action : {LeaveAction::Exit, LeaveAction::Close}) {
        ASSERT_FALSE(e.confirmLeave(action));
        EXPECT_FALSE(e.confirmLeave(action)) << "asked once";
        click(button(1));  // Don't Save
    }
    EXPECT_TRUE(e.leavingState().quitRequested);
    EXPECT_TRUE(e.leavingState().closeAccepted);
    EXPECT_TRUE(e.unsaved) << "the level itself is left as it is";
}

// Discard removes the recovery file; one that cannot be removed (here a folder with a file in
// it has taken its place) is said with the system's reason, never reported discarded. The
// message names the recovery's own level, not the one open (B here).
TEST_F(UnsavedChanges, ARecoveryFileThatCannotBeRemovedIsNotReportedDiscarded) {
    ASSERT_TRUE(e.openLevel("B"));
    const std::string recovery = recoveryPathFor("levels/A.vlevel", "A");
    fs::create_directories(fs::path(recovery).parent_path());
    const std::string text = withRecoveryMarker(*readTextFile("levels/A.vlevel"), "levels/A.vlevel");
    ASSERT_TRUE(writeFile(recovery, text.data(), text.size()));
    fs::last_write_time(recovery, fs::last_write_time("levels/A.vlevel") + std::chrono::seconds(10));
    for (const bool removable : {false, true}) {
        SCOPED_TRACE(removable ? "a file" : "a folder in its place");
        markLog();
        ASSERT_TRUE(e.autosave.offerAtStart(false));
        ASSERT_TRUE(e.ui.modalOpen());
        if (!removable) {
            fs::remove(recovery);
            fs::create_directories(recovery);
            std::ofstream(recovery + "/inside") << "x";
        }
        e.autosave.discard();
        EXPECT_EQ(loggedSince("Recovery: discarded " + recovery + "; A is as saved"), removable);
        EXPECT_EQ(loggedSince("Could not remove the recovery file " + recovery + ": Directory not empty"), !removable);
        if (!removable) {
            fs::remove_all(recovery);
            ASSERT_TRUE(writeFile(recovery, text.data(), text.size()));
            fs::last_write_time(recovery, fs::last_write_time("levels/A.vlevel") + std::chrono::seconds(10));
        }
    }
    EXPECT_FALSE(fs::exists(recovery));
}

TEST_F(UnsavedChanges, RunsNoOneWatchesGoOnAndLogWhatWasDropped) {
    struct Case {
        const char* what;
        bool atWindow;
        int scriptLines;
    };
    for (const Case c : {Case{"headless", false, 0}, Case{"a script's frame", true, 1}}) {
        SCOPED_TRACE(c.what);
        Editor run;  // a run of its own: quit ends it
        ASSERT_TRUE(run.openLevel("A"));
        run.setUserAtWindow(c.atWindow);
        run.noteScriptStep(c.scriptLines);
        run.pushUndo();
        run.scene.create("Cone", Transform{});
        markLog();
        run.runCommand("open B");
        EXPECT_FALSE(run.ui.modalOpen());
        EXPECT_EQ(run.levelName, "B");
        EXPECT_TRUE(loggedSince("Unsaved changes to A dropped (opening B)"));
        run.pushUndo();
        run.scene.create("Cone", Transform{});
        EXPECT_FALSE(run.leavingState().quitRequested);
        run.runCommand("quit");
        EXPECT_TRUE(run.leavingState().quitRequested);
        EXPECT_TRUE(loggedSince("Unsaved changes to B dropped (exiting)"));
    }
}

}  // namespace
