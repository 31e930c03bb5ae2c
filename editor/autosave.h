#pragma once
// Autosave and recovery: while a level has unsaved changes, the editor writes it every few
// minutes (a preference; 0 turns it off) to a recovery file beside the level's folder, never
// over the level itself:
//
//     levels/Cove.vlevel     the level as saved
//     autosave/Cove.vlevel   its unsaved changes, as of the last autosave
//
// The text is taken on the main thread (the undo baseline, when it is the level's current
// text, costs nothing) and written on a thread of its own through an atomic replace, so the
// interface never waits for the disk and a crash during the write leaves the last recovery
// file whole. A save or a clean exit removes the file. At start-up a recovery file newer than
// its level (or of a level that was never saved) offers Restore or Discard; runs that no one
// watches log what they found, and --restore answers Restore.

#include <cstdint>
#include <future>
#include <string>

namespace velko {

// The first lines of a recovery file: the level header, then which level it recovers.
inline constexpr const char* kRecoveryMarker = "# recovery of ";

// The recovery file of a level saved at `levelFile` (empty: never saved) under `name`: in the
// folder "autosave" beside the folder that holds the level file ("levels" for a level that
// has none), named after the level.
std::string recoveryPathFor(const std::string& levelFile, const std::string& name);

// The level file a recovery text names (empty for a level never saved), from its marker line;
// false when the text has no marker.
[[nodiscard]] bool recoveredLevelFile(const std::string& text, std::string& levelFile);

// Inserts the marker line after the level text's first line.
std::string withRecoveryMarker(const std::string& levelText, const std::string& levelFile);

// What the editor keeps for autosave between frames.
struct AutosaveState {
    float minutes = 5.0f;            // of unsaved changes between autosaves; 0: off (a preference)
    double dirtySince = -1.0;        // engine clock since which changes wait unsaved; -1 none
    uint64_t writtenStamp = 0;       // the level's change stamp the last autosave wrote
    bool written = false;            // writtenStamp holds one
    std::string file;                // the recovery file this run wrote last (removed on save)
    std::future<std::string> write;  // the write under way: its error, empty on success
    std::string writing;             // the file it writes
    // The recovery offered at start-up (Restore / Discard): its file, and the level's.
    std::string offered;
    std::string offeredLevel;
    std::string kept;  // a recovery file found and neither restored nor discarded: never written over
};

}  // namespace velko
