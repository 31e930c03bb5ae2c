#pragma once
// The edited level as a document: where it lives on disk, the index of its actors' names
// (LevelDocument), and its undo and redo history (UndoHistory). level_document.cpp is the one
// file that changes either: Open, Save, New, Undo and Redo are editor functions there, and
// every other piece of the editor reaches the history by one of three ways in:
//
//   - a push before a one-step change: an operation that changes the level in one step calls
//     Editor::pushUndo (UndoHistory::push) before it changes anything;
//   - the frame's capture: an edit that runs over frames (a drag, a typed field, a rename) is
//     caught by the frame, which keeps the level's text of the last idle frame (the baseline,
//     UndoHistory::beginFrame) and pushes it once the interaction changed the level
//     (UndoHistory::endFrame);
//   - the document guard (UndoHistory::DocumentAction) around an action that replaces or
//     restores the whole level (Open, New, Save, Undo, Redo, a restored recovery).
//
// Undo and Redo restore a whole snapshot.

#include "editor/actor_names.h"
#include "editor/level_snapshot.h"
#include "engine/world/entity.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velko {

class Editor;
class Scene;

// Most undo snapshots kept.
inline constexpr size_t kMaxUndoSnapshots = 100;

// The level's file and the names its actors have.
class LevelDocument {
public:
    std::string file;  // the file the level was opened from or saved to; none for the starter
                       // island and after New
    bool untitled = false;  // made by New and never saved: Save asks its name (Save As)
    bool framesOpenedLevels = false;  // Open frames the level it opened (after start-up)

    // `base`, or `base` followed by 2, 3, ... when an actor has it already.
    std::string uniqueName(const Scene& scene, const std::string& base) const { return mActorNames.unique(scene, base); }
    // An actor was renamed: the names are read again on the next uniqueName.
    void actorRenamed() { mActorNames.forget(); }

private:
    mutable ActorNameIndex mActorNames;
};

// The undo and redo history of whole-level snapshots, and the frame's capture of widget edits.
// Its stacks and baseline change only here; the editor's undoStack, redoStack, undoBaseline
// and undoCaptured read them.
class UndoHistory {
public:
    explicit UndoHistory(Editor& editor) : mEditor(editor) {}
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Snapshots, oldest first; Undo takes the last. At most kMaxUndoSnapshots.
    const std::vector<LevelSnapshot>& undoStack() const { return mUndo; }
    // Snapshots Undo took, the most recently undone last.
    const std::vector<LevelSnapshot>& redoStack() const { return mRedo; }
    // The level's text of the last idle frame (empty during Play and Simulate).
    const std::string& baseline() const { return mBaseline; }
    // The interaction under way already pushed its step.
    const bool& captured() const { return mCaptured; }

    // --- A push before a one-step change ---

    // Pushes the level as it stands: at most kMaxUndoSnapshots kept, redo cleared, the level
    // marked unsaved. Nothing during Play and Simulate, which run on a copy.
    void push();
    // Tells the history that the operation which just pushed created this actor and nothing
    // else, so that the next push adds the actor's text to the one pushed.
    void notePlaced(Entity e);

    // --- The frame's capture of widget edits ---

    // The interface frame's start (after UiContext::beginFrame): keeps the baseline while
    // idle, written again only when the level's change stamp moved.
    void beginFrame();
    // The frame's end (after the shortcuts): pushes the baseline once when the interaction
    // under way changed the level; then the change stamp moves for the operations that
    // pushed a step this frame (they change the level after their push).
    void endFrame();

    // --- The document guard ---

    // Around Open, New, Save, Undo, Redo and a restored recovery: before, whatever the
    // interaction under way changed is pushed as its own step; after, the capture starts
    // again from the level as the action left it, so that the widget that started the action
    // never has the replaced level, or the step it took, pushed as its edit.
    class DocumentAction {
    public:
        explicit DocumentAction(UndoHistory& history) : mHistory(history) { mHistory.capture(); }
        ~DocumentAction() { mHistory.restartCapture(); }
        DocumentAction(const DocumentAction&) = delete;
        DocumentAction& operator=(const DocumentAction&) = delete;

    private:
        UndoHistory& mHistory;
    };

    // Undo and Redo (Ctrl+Z, Ctrl+Y, the Edit menu): the last snapshot becomes the level, the
    // level as it was goes on the other stack, the selection is found again. Nothing with an
    // empty stack or during Play and Simulate; a snapshot that does not read back is dropped
    // and logged, and nothing else changes.
    void undo();
    void redo();
    // Both stacks emptied: another level is open.
    void clear();

    // The whole level's text: the baseline while it is current, else written anew.
    std::string currentLevelText();

private:
    friend struct UndoHistoryTestAccess;  // tests/editor: plants snapshots a writer never makes

    // Pushes one snapshot by the shared rule: at most kMaxUndoSnapshots kept, redo cleared,
    // unsaved set.
    void pushSnapshot(LevelSnapshot snapshot);
    // The level text as it stands: the snapshot of the last push followed by the actor that
    // its operation created (notePlaced) when nothing else has changed since, else the whole
    // level written anew.
    LevelSnapshot levelText();
    // `from`'s last snapshot becomes the level, the level as it was goes on `to`. A snapshot
    // that does not read back is dropped and logged, and nothing else changes (`action` names
    // the step in the message); false then.
    [[nodiscard]] bool restoreSnapshot(std::vector<LevelSnapshot>& from, std::vector<LevelSnapshot>& to, const char* action);
    // Writes the level's text into the baseline, unless it holds it already (the level's
    // change stamp has not moved since it was written).
    void takeBaseline();
    // Pushes the baseline once an interaction changed the level.
    void capture();
    // The capture starts again from the level as it is now.
    void restartCapture();
    // Tells the level's change stamp that an operation changes the level now (in place,
    // where the World cannot see it) and again at the end of the frame, when it is done.
    void noteLevelEdit();

    Editor& mEditor;
    std::vector<LevelSnapshot> mUndo;
    std::vector<LevelSnapshot> mRedo;
    std::string mBaseline;
    bool mCaptured = false;

    // The last snapshot push took and the one actor its operation created, with what tells
    // that nothing else changed since (levelText).
    struct PushedLevel {
        bool valid = false;
        LevelSnapshot text;
        Entity actor = kNoEntity;
        uint64_t releaseStamp = 0;  // the World's, as pushed
        size_t names = 0;           // named actors, as pushed
        int uiFrame = 0;            // the interface frame, as pushed
    };
    PushedLevel mLastPush;

    // The frame's capture of widget edits.
    uint64_t mBaselineStamp = 0;  // the World's change stamp when the baseline was written
    uint64_t mComparedStamp = 0;  // the stamp the capture last compared the level at
    bool mInteraction = false;    // an interaction was under way as the frame began
    bool mLevelEdited = false;    // a step was pushed this frame: the level changes after it
};

}  // namespace velko
