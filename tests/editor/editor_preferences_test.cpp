// The editor's preferences file (where it lives, what it keeps, what it refuses) and the one
// choice kept there so far, the viewport's Realtime switch. Every file lives in a temporary
// folder: no test reads or writes the real home's.

#include "editor/editor.h"
#include "editor/preferences.h"

#include "engine/core/files.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace velko;

std::string readAll(const std::string& path) {
    const std::optional<std::string> text = readTextFile(path);
    return text ? *text : std::string();
}

// Sets an environment variable for the test's lifetime, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (mOld) {
            setenv(mName, mOld->c_str(), 1);
        } else {
            unsetenv(mName);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* mName;
    std::optional<std::string> mOld;
};

TEST(EditorPreferences, TheFileLivesUnderTheConfigFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* path;
    };
    const Case cases[] = {
        {"/tmp/cfg", "/home/u", "/tmp/cfg/velko/editor.prefs"},
        {nullptr, "/home/u", "/home/u/.config/velko/editor.prefs"},
        {"", "/home/u", "/home/u/.config/velko/editor.prefs"},
        {"relative/cfg", "/home/u", "/home/u/.config/velko/editor.prefs"},  // not a folder to trust
        {nullptr, nullptr, ""},                                           // nowhere: nothing kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Preferences::defaultPath(), c.path);
    }
    // A game keeps its settings in a folder of its own name; a name that is no single plain
    // folder name keeps none.
    const ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(Preferences::pathIn("Cove Game", "settings.prefs"), "/tmp/cfg/Cove Game/settings.prefs");
    for (const char* name : {"", ".", "..", "a/b", "/abs", "bad\nline", "x\x7f"})
        EXPECT_EQ(Preferences::pathIn(name, "settings.prefs"), "") << name;
}

TEST(EditorPreferences, ValuesRoundTripAndUnknownKeysAreKept) {
    test::TempDir dir;
    const std::string path = dir / "velko/editor.prefs";  // the folder is made on saving
    Preferences prefs;
    std::string error;
    EXPECT_TRUE(prefs.load(path, &error)) << error;  // no file yet: the defaults
    EXPECT_TRUE(prefs.getBool("viewport.realtime", true));
    EXPECT_FALSE(prefs.getBool("viewport.realtime", false));

    prefs.setBool("viewport.realtime", false);
    prefs.setBool("panel odd key", true);  // one word in the file
    ASSERT_TRUE(prefs.save(path, &error)) << error;

    // A newer editor's key, a comment, blank lines and CRLF line ends are read past.
    std::ofstream(path, std::ios::app) << "\r\n# a note\r\nfuture.option   12 34\r\n";
    Preferences again;
    ASSERT_TRUE(again.load(path, &error)) << error;
    EXPECT_FALSE(again.getBool("viewport.realtime", true));
    EXPECT_TRUE(again.getBool("panel_odd_key", false));
    again.setBool("viewport.realtime", true);
    ASSERT_TRUE(again.save(path, &error)) << error;
    const std::string text = readAll(path);
    EXPECT_NE(text.find("viewport.realtime true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("future.option 12 34\n"), std::string::npos) << text;
    EXPECT_LT(text.find("viewport.realtime"), text.find("future.option"));  // in their place

    // Words as they stand (a line break set in one is a blank), and an entry removed is left out.
    again.setText("quality", "high\nlow");
    again.erase("panel_odd_key");
    again.erase("no.such.key");
    ASSERT_TRUE(again.save(path, &error)) << error;
    Preferences third("game settings");
    ASSERT_TRUE(third.load(path, &error)) << error;
    EXPECT_EQ(third.getText("quality", "none"), "high low");
    EXPECT_EQ(third.getText("panel_odd_key", "none"), "none");
    EXPECT_EQ(third.getText("future.option", ""), "12 34");
    third.setText("quality", "low");
    ASSERT_TRUE(third.save(path, &error)) << error;
    EXPECT_EQ(readAll(path), "# game settings\nviewport.realtime true\nfuture.option 12 34\nquality low\n");
}

TEST(EditorPreferences, BadLinesAndValuesAreReportedAndLeaveTheDefaults) {
    test::TempDir dir;
    const std::string path = dir / "editor.prefs";
    std::ofstream(path) << "viewport.realtime maybe\nlonely\nother.switch off\n";
    Preferences prefs;
    std::string error;
    EXPECT_FALSE(prefs.load(path, &error));
    EXPECT_NE(error.find("editor.prefs line 2: lonely needs a value"), std::string::npos) << error;
    EXPECT_TRUE(prefs.getBool("viewport.realtime", true));  // "maybe" is no switch
    EXPECT_FALSE(prefs.getBool("other.switch", true));      // the good lines are kept

    // A folder where the file should be cannot be read, nor written over.
    const std::string folder = dir / "folder.prefs";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(prefs.load(folder, &error));
    EXPECT_NE(error.find("folder.prefs"), std::string::npos) << error;
    EXPECT_FALSE(prefs.save(folder, &error));
    EXPECT_NE(error.find("could not write"), std::string::npos) << error;
}

// A file of 40,000 short lines (a junk generator, or a file that gained a line at every save)
// is read in one pass: a key given again is one entry whose last value wins, the new keys
// past the cap are counted in one line, and a save writes each kept entry once.
TEST(EditorPreferences, ManyLinesAreCappedAndAKeyGivenAgainIsOneEntry) {
    test::TempDir dir;
    const std::string path = dir / "editor.prefs";
    {
        std::ofstream out(path);
        out << "viewport.realtime false\n";
        for (int i = 0; i < 20000; ++i) out << "future " << i << "\n";
        for (int i = 0; i < 20000; ++i) out << "j" << i << " 1\n";
    }
    Preferences prefs;
    std::string error;
    EXPECT_FALSE(prefs.load(path, &error));
    EXPECT_EQ(error, path + ": 19002 entries past the first 1000 ignored");
    ASSERT_EQ(prefs.entries().size(), kMaxPreferenceEntries);
    EXPECT_EQ(prefs.entries()[1], (std::pair<std::string, std::string>{"future", "19999"}));
    EXPECT_EQ(prefs.entries().back().first, "j997");
    EXPECT_FALSE(prefs.getBool("viewport.realtime", true));

    // A key the file already has still changes past the cap; the save holds each entry once.
    prefs.setBool("viewport.realtime", true);
    ASSERT_TRUE(prefs.save(path, &error)) << error;
    Preferences again;
    EXPECT_TRUE(again.load(path, &error)) << error;
    EXPECT_EQ(again.entries(), prefs.entries());
    const std::string text = readAll(path);
    EXPECT_EQ(text.find("future "), text.rfind("future "));
    EXPECT_TRUE(again.getBool("viewport.realtime", false));

    // A key this run adds to a full file is read by the next run: the last entry it never set
    // makes room.
    again.setBool("panel.new", true);
    ASSERT_TRUE(again.save(path, &error)) << error;
    Preferences third;
    EXPECT_TRUE(third.load(path, &error)) << error;
    ASSERT_EQ(third.entries().size(), kMaxPreferenceEntries);
    EXPECT_TRUE(third.getBool("panel.new", false));
    EXPECT_EQ(third.entries()[third.entries().size() - 2].first, "j996");

    // A bad line and the cap are said in the same line, and a line's bytes of another
    // encoding come out escaped.
    std::ofstream(path, std::ios::app) << "caf\xE9\n" << "one.more 1\n";
    EXPECT_FALSE(again.load(path, &error));
    EXPECT_EQ(error, path + " line 1002: caf\\xE9 needs a value; 1 entry past the first 1000 ignored");
}

// A preferences file that cannot be written says where and why, in the system's words.
TEST(EditorPreferences, AFailedWriteSaysTheSystemsReason) {
    test::TempDir dir;
    Preferences prefs;
    prefs.setBool("viewport.realtime", false);
    std::ofstream(dir / "file") << "x";
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"/dev/full", "could not write /dev/full: no space left on device"},
        {dir / "file/velko/editor.prefs", "could not make the folder " + (dir / "file/velko") + ": not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(prefs.save(c.path, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(EditorPreferences, RealtimeIsOnByDefaultAndCtrlRKeepsTheChoice) {
    test::TempDir dir;
    const std::string path = dir / "velko/editor.prefs";
    Editor editor;
    editor.loadPreferences(path);
    EXPECT_TRUE(editor.viewportState.realtime);

    Input ctrlR;
    ctrlR.pressKey(Key::Ctrl, 0);
    ctrlR.pressKey(Key::R, kModCtrl);
    editor.handleShortcuts(ctrlR);
    EXPECT_FALSE(editor.viewportState.realtime);
    EXPECT_EQ(editor.gizmoMode, GizmoMode::Move);  // R with Ctrl is no gizmo key

    Editor next;  // the next run
    next.loadPreferences(path);
    EXPECT_FALSE(next.viewportState.realtime);
    next.handleShortcuts(ctrlR);
    EXPECT_TRUE(next.viewportState.realtime);
    Preferences stored;
    std::string error;
    ASSERT_TRUE(stored.load(path, &error)) << error;
    EXPECT_TRUE(stored.getBool("viewport.realtime", false));

    // Without a file (a headless run) the switch works and nothing is written.
    Editor headless;
    headless.loadPreferences("");
    headless.setRealtime(false);
    EXPECT_FALSE(headless.viewportState.realtime);
    Preferences after;
    ASSERT_TRUE(after.load(path, &error)) << error;
    EXPECT_TRUE(after.getBool("viewport.realtime", false)) << "the file stays as the last run with one left it";
}

// The Editor Preferences panel's values: read from the file at start-up (a value out of its
// range or no number keeps the default), and written back, every key, as the panel keeps them.
TEST(EditorPreferences, ThePanelsValuesAreReadInRangeAndKeptForTheNextRun) {
    test::TempDir dir;
    const std::string path = dir / "velko/editor.prefs";
    std::filesystem::create_directories(dir / "velko");
    std::ofstream(path) << "viewport.dynamic_resolution off\nviewport.frame_target_ms 80\n"
                           "viewport.screen_percentage 5\nautosave.minutes 0\ngrid.snap no\n"
                           "grid.step 0.5\nrotation.step ninety\n";
    Editor editor;
    editor.loadPreferences(path);
    EXPECT_FALSE(editor.viewportState.dynamicResolution);
    EXPECT_EQ(editor.viewportState.frameTargetMs, 80.0f);
    EXPECT_EQ(editor.viewportState.screenPercentage, 100.0f);  // 5 is below 25: the default
    EXPECT_EQ(editor.autosave.minutes, 0.0f);                   // 0: autosave off
    EXPECT_FALSE(editor.gridSnap);
    EXPECT_EQ(editor.gridSnapSize, 0.5f);
    EXPECT_EQ(editor.rotationSnapStep, 15.0f);  // no number: the default

    editor.rotationSnapStep = 45.0f;
    editor.showGrid = false;
    editor.keepEditorPreferences();
    Editor next;
    next.loadPreferences(path);
    EXPECT_EQ(next.rotationSnapStep, 45.0f);
    EXPECT_FALSE(next.showGrid);
    EXPECT_EQ(next.viewportState.frameTargetMs, 80.0f);
    EXPECT_EQ(next.autosave.minutes, 0.0f);
}

}  // namespace
