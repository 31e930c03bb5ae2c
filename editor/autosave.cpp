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
// rest of a level that may be megabytes.
std::string recoveryHead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    return first + "\n" + second + "\n";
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

bool Editor::autosaveDue() const {
    if (!unsaved || playing || !(autosave.minutes > 0.0f) || autosave.dirtySince < 0.0) return false;
    if (autosave.write.valid()) return false;  // one write at a time
    if (autosave.written && autosave.writtenStamp == scene.world.changeStamp) return false;
    return seconds() - autosave.dirtySince >= static_cast<double>(autosave.minutes) * 60.0;
}

void Editor::updateAutosave() {
    finishRecoveryWrite(false);
    if (!unsaved || !(autosave.minutes > 0.0f)) {
        autosave.dirtySince = -1.0;
        return;
    }
    if (autosave.dirtySince < 0.0) autosave.dirtySince = seconds();
    if (!autosaveDue()) return;
    (void)writeRecovery(false);       // a failure is logged; the next try comes as many minutes later
    autosave.dirtySince = seconds();  // the next one after as many minutes more
}

bool Editor::writeRecovery(bool wait) {
    finishRecoveryWrite(true);
    // The level as it stands (during Play, as it was when Play started: the rest is a copy).
    // The undo baseline is that text whenever it is current, so taking it costs a copy.
    std::string text = playing ? playSnapshot : history.currentLevelText();
    const std::string path = recoveryPathFor(document.file, levelName);
    if (path == autosave.kept) {
        // An earlier run's changes that no one chose to restore or discard: kept as they are.
        log(LogLevel::Warn, "Could not autosave %s: %s holds the changes of an earlier run (--restore restores them)",
            printableText(levelName).c_str(), printableText(path).c_str());
        return false;
    }
    // Renamed since: the old file goes (one that stays is logged).
    if (!autosave.file.empty() && autosave.file != path) (void)removeRecoveryFile(autosave.file);
    autosave.file = path;
    autosave.writtenStamp = scene.world.changeStamp;
    autosave.written = true;
    if (!createDirectories(parentPath(path))) {
        log(LogLevel::Warn, "Could not autosave %s: cannot make the folder %s", printableText(levelName).c_str(),
            printableText(parentPath(path)).c_str());
        return false;
    }
    autosave.writing = path;
    // The marker line is put in on the writing thread: the frame only copies the text.
    const auto task = [path, level = document.file, body = std::move(text)] {
        const std::string file = withRecoveryMarker(body, level);
        std::string why;
        if (writeFile(path, file.data(), file.size(), &why)) return std::string();
        return why.empty() ? std::string("the write failed") : why;
    };
    if (wait) {
        std::promise<std::string> done;
        done.set_value(task());
        autosave.write = done.get_future();
        finishRecoveryWrite(true);
        return autosave.written;
    }
    // The disk's time is not the interface's: a thread of its own writes the snapshot.
    autosave.write = std::async(std::launch::async, task);
    return true;
}

void Editor::finishRecoveryWrite(bool wait) {
    if (!autosave.write.valid()) return;
    if (!wait && autosave.write.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    const std::string why = autosave.write.get();
    if (why.empty()) {
        log(LogLevel::Info, "Autosaved %s to %s", printableText(levelName).c_str(), printableText(autosave.writing).c_str());
    } else {
        log(LogLevel::Warn, "Could not autosave %s to %s: %s", printableText(levelName).c_str(),
            printableText(autosave.writing).c_str(), why.c_str());
        autosave.written = false;
    }
}

void Editor::removeRecovery() {
    finishRecoveryWrite(true);
    if (!autosave.file.empty() && fileExists(autosave.file) && removeRecoveryFile(autosave.file)) {
        log(LogLevel::Debug, "Removed the recovery file %s", printableText(autosave.file).c_str());
    }
    autosave.file.clear();
    autosave.written = false;
    autosave.dirtySince = -1.0;
}

// --- Recovery at start-up ---

void Editor::findRecovery() {
    const std::string own = recoveryPathFor(document.file, levelName);
    // The level's own recovery file first, then the newest one of a level never saved or
    // saved before its recovery was written.
    std::vector<std::string> candidates{own};
    for (const std::string& path : listDirectory(parentPath(own), {"vlevel"})) {
        if (path != own) candidates.push_back(path);
    }
    std::string found, foundLevel;
    for (const std::string& path : candidates) {
        if (!fileExists(path)) continue;
        std::string levelFile;
        if (!recoveredLevelFile(recoveryHead(path), levelFile)) continue;
        const bool current = levelFile.empty() || !fileExists(levelFile) || writtenAfter(path, levelFile);
        if (!current) continue;
        if (found.empty() || (found != own && writtenAfter(path, found))) {
            found = path;
            foundLevel = levelFile;
        }
        if (found == own) break;
    }
    if (found.empty()) return;
    autosave.offered = found;
    autosave.offeredLevel = foundLevel;
    log(LogLevel::Info, "Recovery: %s holds unsaved changes of %s", printableText(found).c_str(),
        foundLevel.empty() ? ("\"" + printableText(stem(found)) + "\", a level never saved").c_str()
                           : printableText(foundLevel).c_str());
    if (options.restore) {
        restoreRecovery();
    } else if (leaving.userAtWindow && scriptLines.empty()) {
        ui.openModal(kRecoveryPopup);
    } else {
        log(LogLevel::Info, "Recovery: not restored (--restore restores it); the file stays");
        autosave.kept = std::exchange(autosave.offered, {});
    }
}

void Editor::restoreRecovery() {
    const std::string path = std::exchange(autosave.offered, {});
    if (ui.popupOpen(kRecoveryPopup)) ui.closePopups();
    const UndoHistory::DocumentAction action(history);
    std::string why;
    const std::optional<std::string> text = readTextFile(path, kReadLimit, &why);
    if (!text || !parseLevel(scene, assets, *text, sun, environment, &why)) {
        log(LogLevel::Error, "Could not restore %s: %s; the level stays as it is", printableText(path).c_str(),
            why.c_str());
        return;
    }
    stopPlayIfPlaying();
    // The recovered text is that level with changes not saved yet: Save writes its file.
    levelName = stem(path);
    document.file = autosave.offeredLevel;
    document.untitled = document.file.empty() && levelName == "Untitled";
    history.clear();
    select(kNoEntity);
    unsaved = true;
    autosave.file = path;  // this run's from now on: a save or a clean exit removes it
    focusAll();
    log(LogLevel::Info, "Restored %s from %s (%s), with changes not saved yet", printableText(levelName).c_str(),
        printableText(path).c_str(), actorCountText(scene.world.liveCount).c_str());
}

void Editor::discardRecovery() {
    const std::string path = std::exchange(autosave.offered, {});
    if (ui.popupOpen(kRecoveryPopup)) ui.closePopups();
    if (!removeRecoveryFile(path)) return;  // logged: the file stays for the next start
    log(LogLevel::Info, "Recovery: discarded %s; %s is as saved", printableText(path).c_str(),
        printableText(levelName).c_str());
}

void Editor::drawRecoveryQuestion() {
    if (autosave.offered.empty()) return;
    if (!ui.popupOpen(kRecoveryPopup)) {
        // Closed by other means: neither answer, and the file stays for the next start.
        log(LogLevel::Info, "Recovery: %s kept for the next start", printableText(autosave.offered).c_str());
        autosave.kept = std::exchange(autosave.offered, {});
        return;
    }
    const std::string level = autosave.offeredLevel.empty() ? stem(autosave.offered) + " (never saved)"
                                                            : printableText(autosave.offeredLevel);
    const std::string text = "Changes to " + level + " were autosaved but never saved (" +
                             printableText(autosave.offered) + "). Restore them, or discard the file?";
    if (!beginQuestion(kRecoveryPopup, "recovery", "Restore unsaved changes?", text)) return;
    const UiRect row = ui.popupRow(kRecoveryButtonRow);
    const float buttonW = 100.0f, gap = 8.0f, right = row.x + row.w;
    const UiRect discardR{right - buttonW, row.y, buttonW, row.h};
    const UiRect restoreR{discardR.x - gap - buttonW, row.y, buttonW, row.h};
    bool restore = ui.button(restoreR, "Restore", true, 0);
    const bool discard = ui.button(discardR, "Discard", false, 0);
    ui.popupRow(8.0f);
    ui.endPopup();
    // Enter restores; nothing is thrown away by a key.
    if (!restore && !discard) restore = ui.input->presses(Key::Enter) > 0;
    if (restore) {
        restoreRecovery();
    } else if (discard) {
        discardRecovery();
    }
}

}  // namespace velko
