#pragma once
// The edited level as a document: where it lives on disk, the index of its actors' names, and
// what the undo history keeps beside its stacks (the editor's undoStack, redoStack,
// undoBaseline and undoCaptured). Every change to any of it goes through level_document.cpp:
// Open, Save, New, the pushes of one-step operations (pushUndo), the frame's capture of
// widget edits (beginInterface, captureUndo, endUndoCapture), the guard around document
// actions, Undo and Redo. No other file writes the history.
//
// The history in brief: an operation that changes the level in one step calls pushUndo before
// it changes anything; an edit that runs over frames (a drag, a typed field, a rename) is
// caught by the frame, which keeps the level's text of the last idle frame (the baseline) and
// pushes it once the interaction changed the level. Undo and Redo restore a whole snapshot.

#include "editor/actor_names.h"
#include "editor/level_snapshot.h"
#include "engine/world/entity.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velko {

struct LevelDocument {
    std::string file;  // the file the level was opened from or saved to; none for the starter
                       // island and after New
    bool untitled = false;  // made by New and never saved: Save asks its name (Save As)
    bool framesOpenedLevels = false;  // Open frames the level it opened (after start-up)
    mutable ActorNameIndex actorNames;  // uniqueName's lookup; forget() after a rename

    // The last snapshot pushUndo took and the one actor its operation created, with what
    // tells that nothing else changed since (Editor::levelText).
    struct PushedLevel {
        bool valid = false;
        LevelSnapshot text;
        Entity actor = kNoEntity;
        uint64_t releaseStamp = 0;  // the World's, as pushed
        size_t names = 0;           // named actors, as pushed
        int uiFrame = 0;            // the interface frame, as pushed
    };
    PushedLevel lastPush;

    // The frame's capture of widget edits.
    uint64_t baselineStamp = 0;  // the World's change stamp when the undo baseline was written
    uint64_t comparedStamp = 0;  // the stamp the capture last compared the level at
    bool interaction = false;    // an interaction was under way as the frame began
    bool levelEdited = false;    // an undo step was pushed this frame: the level changes after it
};

}  // namespace velko
