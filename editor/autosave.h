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
// file whole. A save or a clean exit removes the file (but not restored changes never saved). At start-up a recovery file newer than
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

class Editor;

// Autosave and recovery for one editor, reached the ways undo is: the frame's tick, the
// console's word, the level's save and leaving, the start-up's offer, the question's answer
// and the run's end. A recovery restored in this run is removed only by a save or a Discard:
// a run that ends (or leaves the level) without saving it keeps the file and says so.
class Autosave {
public:
    explicit Autosave(Editor& editor) : mEditor(editor) {}
    Autosave(const Autosave&) = delete;
    Autosave& operator=(const Autosave&) = delete;

    float minutes = 5.0f;  // of unsaved changes between autosaves; 0: off (the preferences panel)

    // --- The frame ---

    // After a frame: takes the result of a write under way, and starts one once the level's
    // changes have waited `minutes` unsaved.
    void tick();
    // Whether an autosave is due, or a write under way has ended (an idle editor wakes for
    // either: the log line of a timer's autosave comes as it ends, not at the next input).
    bool wantsFrame() const;
    // Whether a write runs on its thread (the idle loop then wakes soon to take its result).
    bool writing() const { return mWrite.valid(); }

    // --- The console's word ---

    // Writes the level's current text to its recovery file at once (logged). False when it
    // could not be written.
    [[nodiscard]] bool writeNow();

    // --- The level's document ---

    // The level was saved: its file holds it all, so the recovery file goes.
    void levelSaved();
    // The level is being left (Open, New): its recovery file goes, unless it holds restored
    // changes no save has written, which stay (said in the log).
    void levelLeft();
    // The unsaved-changes question was not asked (no one can answer): false when the changes
    // are not lost for all that (restored changes whose file stays), so nothing is said dropped.
    bool dropsUnasked() const { return mRestored.empty(); }

    // --- Start-up: the recovery offered ---

    // Looks for a recovery file of the level (or of a level never saved) newer than the level.
    // A person is asked Restore or Discard; otherwise it is logged, and restored when
    // `restore` (--restore). Files in the folder that are no recovery files are reported once
    // and left alone. False when `restore` asked for a recovery that could not be read (the
    // reason logged): an unattended run then ends with status 1.
    [[nodiscard]] bool offerAtStart(bool restore);
    // Whether the last offerAtStart restored a recovery.
    bool restored() const { return !mRestored.empty(); }
    // The question's answers (Restore, Discard); restore is false when the file could not be
    // read, the level then as it was.
    [[nodiscard]] bool restore();
    void discard();
    // The Restore / Discard question while it is offered (the frame, over every panel).
    void drawQuestion();

    // --- The run's end ---

    // A clean exit removes this run's recovery file, except one that holds restored changes
    // never saved (kept, and said); a lost display keeps it too.
    void runEnds(bool displayLost);
    // Waits for a write under way and logs how it went (the benchmark waits here as well).
    void finishWrite(bool wait);

    // Test and benchmark seam: the changes have waited long enough for the next tick to write.
    void makeDue();

private:
    bool due() const;
    // Starts (or, with `wait`, makes) the write of the level's text. False when it could not.
    [[nodiscard]] bool write(bool wait);
    // Removes this run's recovery file (a file that stays is logged).
    void remove();
    // Keeps restored changes that no save wrote: the file stays for the next start.
    void keepRestored(const char* when);

    Editor& mEditor;
    double mDirtySince = -1.0;        // engine clock since which changes wait unsaved; -1 none
    uint64_t mWrittenStamp = 0;       // the level's change stamp the last autosave wrote
    bool mWritten = false;            // mWrittenStamp holds one
    std::string mFile;                // the recovery file this run wrote last (removed on save)
    std::future<std::string> mWrite;  // the write under way: its error, empty on success
    std::string mWriting;             // the file it writes
    std::string mWritingLevel;        // the level it writes
    // The recovery offered at start-up (Restore / Discard): its file, and the level's.
    std::string mOffered;
    std::string mOfferedLevel;
    std::string mRestored;  // restored in this run, not saved yet: a clean exit keeps it
    // A file in the recovery's place that is not written over: an earlier run's changes no one
    // restored or discarded, or a file that is no recovery file; mKeptWhy says which.
    std::string mKept;
    std::string mKeptWhy;
};

}  // namespace velko
