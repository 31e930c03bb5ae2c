#pragma once
// Packaging the level for Linux in the editor (packaging.cpp): Platforms > Package Project >
// Linux asks for a folder, then about unsaved changes, and writes the package a file a frame
// with "Packaging: N of M files" in the status bar, then "Packaged NAME (size) in FOLDER" there
// for a few seconds and in the Output Log, whose line offers "Open folder"; the console's
// `package` and --package write it at once. The package holds the level as it is in the
// editor; the work is the engine's (engine/game/package.h), the program shipped velko-player.
//
// It holds the editor's reference, as UndoHistory does, and the editor reaches it through its
// named ways in: the frame's tick, the console's word, the popup, the question's answer, the
// status bar's line and the log line's menu.

#include "engine/game/package.h"
#include "engine/core/math.h"

#include <string>

namespace velko {

class Editor;
struct LogEntry;

// Seconds the finished package's line stays in the status bar.
inline constexpr double kPackagedLineSeconds = 6.0;

class EditorPackaging {
public:
    explicit EditorPackaging(Editor& editor) : mEditor(editor) {}
    EditorPackaging(const EditorPackaging&) = delete;
    EditorPackaging& operator=(const EditorPackaging&) = delete;

    // --- Ways in ---

    // The console's `package FOLDER` and --package: the level packaged at once into `folder`
    // (FOLDER/<level name>/ and its .tar.gz). Stops Play first; logs each file written and the
    // result, or why nothing was written. True when the package is in place.
    [[nodiscard]] bool consoleWord(const std::string& folder);
    // The frame's tick: the next file of a packaging under way.
    void tick();
    // The Package Project popup (the folder to write into); its Package asks the unsaved-changes
    // question first, keeping the folder until the answer.
    void drawPopup();
    // The question's answer: Save (once saved) or Don't Save start the packaging into the folder
    // that waited for it.
    void questionAnswered();
    // The Output Log's right click on `entry`: the finished package's line opens its menu
    // ("Open folder"), at `at`. True when the entry was one.
    bool logLineClicked(const LogEntry& entry, Vec2 at);
    // That menu, each frame.
    void drawLogLineMenu();

    // --- What the editor reads ---

    bool active() const { return mPackager.active(); }
    // The status bar's line: "Packaging: N of M files" while the package is written, then
    // "Packaged NAME (size) in FOLDER" for kPackagedLineSeconds; "" otherwise.
    std::string statusLine() const;
    // The line will change by time alone (the finished line's seconds are up).
    bool statusLineDue() const;
    // The level text a package holds: the level's file when it has one and nothing is unsaved,
    // else the level as the editor holds it.
    std::string levelText() const;

private:
    void start(const std::string& folder);
    void finished();
    // Stops Play and fills the request; false (logged) when velko-player is nowhere.
    bool plan(const std::string& folder, GamePackage& package);

    Editor& mEditor;
    std::string mFolderField = "packages";  // the popup's field, kept for the next time
    std::string mWaitingFolder;             // the folder the unsaved-changes question holds
    GamePackager mPackager;                 // the packaging under way from the popup
    std::string mPackagedLine;              // "Packaged NAME (size) in FOLDER" of the last one
    std::string mPackagedFolder;            // its folder, for "Open folder"
    double mPackagedAt = -1e9;              // engine clock when it finished
    double mPackagedLogTime = -1.0;         // its log line's time, which the log's menu knows it by
    std::string mMenuFolder;                // the folder the log line's menu opens
    Vec2 mMenuAt;
};

}  // namespace velko
