// Autosave and recovery (autosave.h): the timer of unsaved changes, the recovery file's
// write on a thread of its own, and the Restore / Discard question at start-up.

#include "editor/editor.h"

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/level.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace velko {

namespace {

constexpr const char* kRecoveryPopup = "recovery";
constexpr const char* kRecoveryFolderName = "autosave";
constexpr const char* kRecoveryNeverSaved = "(never saved)";

constexpr float kRecoveryButtonRow = 30.0f;  // the question box's row of buttons

// The first two lines of a file (a recovery file's header and marker), without reading the
// rest of a level that may be megabytes; false, with the system's reason, when it cannot be
// opened.
bool recoveryHead(const std::string& path, std::string& head, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = openFailureReason(path);
        return false;
    }
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    head = first + "\n" + second + "\n";
    return true;
}

// The name a recovery's level goes by: its file's name, or for a level never saved the
// recovery file's.
std::string recoveredLevelName(const std::string& recovery, const std::string& levelFile) {
    return printableText(stem(levelFile.empty() ? recovery : levelFile));
}

// Whether file a was written after file b.
bool writtenAfter(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    const auto ta = std::filesystem::last_write_time(a, ea), tb = std::filesystem::last_write_time(b, eb);
    return !ea && !eb && ta > tb;
}

// Removes a recovery file; true when it is gone (or was never there). A file that stays is
// logged with the system's reason: the next start offers it again.
[[nodiscard]] bool removeRecoveryFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (!ec) return true;
    log(LogLevel::Warn, "Could not remove the recovery file %s: %s", printableText(path).c_str(), ec.message().c_str());
    return false;
}

}  // namespace

std::string recoveryPathFor(const std::string& levelFile, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path folder = levelFile.empty() ? fs::path("levels") : fs::path(levelFile).parent_path();
    // A name never holds a separator (the level-name rule); a file's stem never does.
    std::string file = name;
    std::replace(file.begin(), file.end(), '/', '_');
    return (folder.parent_path() / kRecoveryFolderName / (file + ".vlevel")).generic_string();
}

bool recoveredLevelFile(const std::string& text, std::string& levelFile) {
    const size_t line = text.find('\n');
    if (line == std::string::npos) return false;
    const size_t end = text.find('\n', line + 1);
    std::string marker = text.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
    if (!marker.empty() && marker.back() == '\r') marker.pop_back();
    const std::string prefix = kRecoveryMarker;
    if (marker.rfind(prefix, 0) != 0) return false;
    levelFile = marker.substr(prefix.size());
    if (levelFile == kRecoveryNeverSaved) levelFile.clear();
    return true;
}

std::string withRecoveryMarker(const std::string& levelText, const std::string& levelFile) {
    const size_t line = levelText.find('\n');
    const std::string marker = std::string(kRecoveryMarker) + (levelFile.empty() ? kRecoveryNeverSaved : levelFile) + "\n";
    if (line == std::string::npos) return levelText + "\n" + marker;
    std::string text;
    text.reserve(levelText.size() + marker.size());
    text.append(levelText, 0, line + 1);
    text += marker;
    text.append(levelText, line + 1, std::string::npos);
    return text;
}

// --- The timer and the write ---

bool Autosave::due() const {
    const Editor& e = mEditor;
    if (!e.unsaved || e.playing || !(minutes > 0.0f) || mDirtySince < 0.0) return false;
    if (mWrite.valid()) return false;  // one write at a time
    if (mWritten && mWrittenStamp == e.scene.world.changeStamp) return false;
    return seconds() - mDirtySince >= static_cast<double>(minutes) * 60.0;
}

void Autosave::makeDue() { mDirtySince = seconds() - 1e9; }

bool Autosave::wantsFrame() const {
    return due() || (mWrite.valid() && mWrite.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
}

void Autosave::tick() {
    const Editor& e = mEditor;
    finishWrite(false);
    if (!e.unsaved || !(minutes > 0.0f)) {
        mDirtySince = -1.0;
        return;
    }
    if (mDirtySince < 0.0) mDirtySince = seconds();
    if (!due()) return;
    (void)write(false);      // a failure is logged; the next try comes as many minutes later
    mDirtySince = seconds();  // the next one after as many minutes more
}

bool Autosave::writeNow() { return write(true); }

bool Autosave::write(bool wait) {
    Editor& e = mEditor;
    finishWrite(true);
    // The level as it stands (during Play, as it was when Play started: the rest is a copy).
    // The undo baseline is that text whenever it is current, so taking it costs a copy.
    std::string text = e.playing ? e.playSnapshot : e.history.currentLevelText();
    const std::string path = recoveryPathFor(e.document.file, e.levelName);
    if (path == mKept) {
        log(LogLevel::Warn, "Could not autosave %s: %s %s", printableText(e.levelName).c_str(),
            printableText(path).c_str(), mKeptWhy.c_str());
        return false;
    }
    // Renamed since: the old file goes (one that stays is logged).
    if (!mFile.empty() && mFile != path) remove();
    mFile = path;
    mWrittenStamp = e.scene.world.changeStamp;
    mWritten = true;
    if (std::string why; !createDirectories(parentPath(path), &why)) {
        log(LogLevel::Warn, "Could not autosave %s: cannot make the folder %s: %s", printableText(e.levelName).c_str(),
            printableText(parentPath(path)).c_str(), why.empty() ? "the system gave no reason" : why.c_str());
        mWritten = false;
        return false;
    }
    mWriting = path;
    mWritingLevel = e.levelName;
    // The marker line is put in on the writing thread: the frame only copies the text.
    const auto task = [path, level = e.document.file, body = std::move(text)] {
        const std::string file = withRecoveryMarker(body, level);
        std::string why;
        if (writeFile(path, file.data(), file.size(), &why)) return std::string();
        return why.empty() ? std::string("the write failed") : why;
    };
    if (wait) {
        std::promise<std::string> done;
        done.set_value(task());
        mWrite = done.get_future();
        finishWrite(true);
        return mWritten;
    }
    // The disk's time is not the interface's: a thread of its own writes the snapshot.
    mWrite = std::async(std::launch::async, task);
    return true;
}

void Autosave::finishWrite(bool wait) {
    if (!mWrite.valid()) return;
    if (!wait && mWrite.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    const std::string why = mWrite.get();
    if (why.empty()) {
        log(LogLevel::Info, "Autosaved %s to %s", printableText(mWritingLevel).c_str(), printableText(mWriting).c_str());
    } else {
        log(LogLevel::Warn, "Could not autosave %s to %s: %s", printableText(mWritingLevel).c_str(),
            printableText(mWriting).c_str(), why.c_str());
        mWritten = false;
    }
}

void Autosave::remove() {
    finishWrite(true);
    if (!mFile.empty() && fileExists(mFile) && removeRecoveryFile(mFile)) {
        log(LogLevel::Debug, "Removed the recovery file %s", printableText(mFile).c_str());
    }
    mFile.clear();
    mWritten = false;
    mDirtySince = -1.0;
}

void Autosave::keepRestored(const char* when) {
    finishWrite(true);
    log(LogLevel::Warn, "%s: the restored changes are not saved; %s stays", when, printableText(mRestored).c_str());
    // Not written over for the rest of the run: the next start offers it again.
    mKept = std::exchange(mRestored, {});
    mKeptWhy = "holds restored changes that were not saved (--restore restores them)";
    if (mFile == mKept) mFile.clear();
    mWritten = false;
    mDirtySince = -1.0;
}

void Autosave::levelSaved() {
    mRestored.clear();  // the level file holds them now
    remove();
}

void Autosave::levelLeft() {
    if (!mRestored.empty()) {
        keepRestored("Leaving the level");
        return;
    }
    remove();
}

void Autosave::runEnds(bool displayLost) {
    // A lost display is no clean exit: the file stays for the next start.
    if (displayLost) {
        finishWrite(true);
    } else if (!mRestored.empty() && mEditor.unsaved) {
        keepRestored("Exit");
    } else {
        remove();
    }
}

// --- Recovery at start-up ---

bool Autosave::offerAtStart(bool restoreIt) {
    Editor& e = mEditor;
    const std::string own = recoveryPathFor(e.document.file, e.levelName);
    // The level's own recovery file first, then the newest one of a level never saved or
    // saved before its recovery was written.
    std::vector<std::string> candidates{own};
    for (const std::string& path : listDirectory(parentPath(own), {"vlevel"})) {
        if (path != own) candidates.push_back(path);
    }
    std::string found, foundLevel;
    for (const std::string& path : candidates) {
        if (!fileExists(path)) continue;
        std::string head, why, levelFile;
        if (!recoveryHead(path, head, why)) {
            log(LogLevel::Warn, "Recovery: cannot read %s: %s; left as it is", printableText(path).c_str(), why.c_str());
            if (path == own) {
                mKept = path;
                mKeptWhy = "cannot be read";
                if (restoreIt) return false;  // --restore asked for it: the run cannot do what it says
            }
            continue;
        }
        if (!recoveredLevelFile(head, levelFile)) {
            // A file of another kind: never restored, never written over, said once.
            log(LogLevel::Warn, "%s is not a recovery file; left as it is", printableText(path).c_str());
            if (path == own) {
                mKept = path;
                mKeptWhy = "is not a recovery file (left as it is)";
            }
            continue;
        }
        const bool current = levelFile.empty() || !fileExists(levelFile) || writtenAfter(path, levelFile);
        if (!current) continue;
        if (found.empty() || (found != own && writtenAfter(path, found))) {
            found = path;
            foundLevel = levelFile;
        }
        if (found == own) break;
    }
    if (found.empty()) return true;
    mOffered = found;
    mOfferedLevel = foundLevel;
    log(LogLevel::Info, "Recovery: %s holds unsaved changes of %s", printableText(found).c_str(),
        foundLevel.empty() ? ("\"" + printableText(stem(found)) + "\", a level never saved").c_str()
                           : printableText(foundLevel).c_str());
    if (restoreIt) return restore();
    if (e.leaving.userAtWindow && e.scriptLines.empty()) {
        e.ui.openModal(kRecoveryPopup);
    } else {
        log(LogLevel::Info, "Recovery: not restored (--restore restores it); the file stays");
        mKept = std::exchange(mOffered, {});
        mKeptWhy = "holds the changes of an earlier run (--restore restores them)";
    }
    return true;
}

bool Autosave::restore() {
    Editor& e = mEditor;
    const std::string path = std::exchange(mOffered, {});
    if (e.ui.popupOpen(kRecoveryPopup)) e.ui.closePopups();
    const UndoHistory::DocumentAction action(e.history);
    std::string why;
    const std::optional<std::string> text = readTextFile(path, kReadLimit, &why);
    if (!text || !parseLevel(e.scene, e.assets, *text, e.sun, e.environment, &why)) {
        if (why == "cannot open the file") why = openFailureReason(path);
        log(LogLevel::Error, "Could not restore %s: %s; the level stays as it is", printableText(path).c_str(),
            why.c_str());
        // Never written over by this run's autosave: it may be mended by hand.
        mKept = path;
        mKeptWhy = "could not be restored (left as it is)";
        return false;
    }
    e.stopPlayIfPlaying();
    // The recovered text is that level with changes not saved yet: Save writes its file.
    e.levelName = stem(path);
    e.document.file = mOfferedLevel;
    e.document.untitled = e.document.file.empty() && e.levelName == "Untitled";
    e.history.clear();
    e.select(kNoEntity);
    e.unsaved = true;
    mFile = path;      // this run's from now on: autosave writes it, a save removes it
    mRestored = path;  // and nothing but a save or Discard does
    e.focusAll();
    log(LogLevel::Info, "Restored %s from %s (%s), with changes not saved yet", printableText(e.levelName).c_str(),
        printableText(path).c_str(), actorCountText(e.scene.world.liveCount).c_str());
    return true;
}

void Autosave::discard() {
    Editor& e = mEditor;
    const std::string path = std::exchange(mOffered, {});
    if (e.ui.popupOpen(kRecoveryPopup)) e.ui.closePopups();
    if (!removeRecoveryFile(path)) return;  // logged: the file stays for the next start
    // The recovery's own level, whichever level is open.
    if (mOfferedLevel.empty()) {
        log(LogLevel::Info, "Recovery: discarded %s; \"%s\" was never saved", printableText(path).c_str(),
            recoveredLevelName(path, mOfferedLevel).c_str());
    } else {
        log(LogLevel::Info, "Recovery: discarded %s; %s is as saved", printableText(path).c_str(),
            recoveredLevelName(path, mOfferedLevel).c_str());
    }
}

void Autosave::drawQuestion() {
    Editor& e = mEditor;
    UiContext& ui = e.ui;
    if (mOffered.empty()) return;
    if (!ui.popupOpen(kRecoveryPopup)) {
        // Closed by other means: neither answer, and the file stays for the next start.
        log(LogLevel::Info, "Recovery: %s kept for the next start", printableText(mOffered).c_str());
        mKept = std::exchange(mOffered, {});
        mKeptWhy = "holds the changes of an earlier run (--restore restores them)";
        return;
    }
    const std::string level = mOfferedLevel.empty() ? stem(mOffered) + " (never saved)" : printableText(mOfferedLevel);
    const std::string text = "Changes to " + level + " were autosaved but never saved (" + printableText(mOffered) +
                             "). Restore them, or discard the file?";
    if (!e.beginQuestion(kRecoveryPopup, "recovery", "Restore unsaved changes?", text)) return;
    const UiRect row = ui.popupRow(kRecoveryButtonRow);
    const float buttonW = 100.0f, gap = 8.0f, right = row.x + row.w;
    const UiRect discardR{right - buttonW, row.y, buttonW, row.h};
    const UiRect restoreR{discardR.x - gap - buttonW, row.y, buttonW, row.h};
    bool restoreIt = ui.button(restoreR, "Restore", true, 0);
    const bool discardIt = ui.button(discardR, "Discard", false, 0);
    ui.popupRow(8.0f);
    ui.endPopup();
    // Enter restores; nothing is thrown away by a key.
    if (!restoreIt && !discardIt) restoreIt = ui.input->presses(Key::Enter) > 0;
    if (restoreIt) {
        (void)restore();  // a file that cannot be read is logged; the level stays
    } else if (discardIt) {
        discard();
    }
}

}  // namespace velko
