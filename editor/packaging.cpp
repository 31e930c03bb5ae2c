// Packaging the level for Linux (packaging.h): the Package Project popup (Platforms > Package
// Project > Linux), the unsaved-changes question's answer, the packaging over frames with its
// status line, the finished package's line and its "Open folder", and the console's `package`
// and --package, which package at once.

#include "editor/packaging.h"

#include "editor/editor.h"

#include "engine/formats/level.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

namespace velko {

namespace {

constexpr const char* kPackagePopup = "package-project";
constexpr const char* kLogLineMenu = "log-line-menu";
constexpr float kPackagePopupWidth = 380.0f;

// What README.txt says about velko-player's controls.
constexpr const char* kPlayerControls =
    "Keys: W A S D walk, Shift runs, Space jumps, the mouse looks (Shift+F1 frees it, a click\n"
    "takes it again), Escape quits.";

// "812 bytes", "14.2 KB", "3.6 MB".
std::string sizeText(uint64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1000000) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    }
    return text;
}

// velko-player: beside the editor (an install's bin/), else in the build tree's apps/.
std::string findPlayerProgram(std::string* tried) {
    const std::string bin = executableDir();
    std::string list;
    for (const std::string& candidate : {bin + "/velko-player", bin + "/../apps/velko-player"}) {
        if (fileExists(candidate)) return candidate;
        list += (list.empty() ? "" : ", ") + candidate;
    }
    *tried = list;
    return {};
}

// The package folder's own size: its files, without the archive beside it.
uint64_t folderBytes(const GamePackager& packager) {
    uint64_t total = 0;
    for (const PackagedFile& f : packager.files())
        if (f.path.find('/') != std::string::npos) total += f.bytes;
    return total;
}

// Logs what a finished packaging wrote; the last line is the one the status bar shows.
std::string logPackage(const GamePackager& packager, const std::string& name, const std::string& outFolder) {
    for (const PackagedFile& f : packager.files())
        log(LogLevel::Info, "Package: wrote %s (%s)", printableText(f.path).c_str(), sizeText(f.bytes).c_str());
    log(LogLevel::Info, "Package: %s for Linux in %s and %s, %zu files, %s in all", printableText(name).c_str(),
        printableText(packager.folder()).c_str(), printableText(packager.archive()).c_str(), packager.files().size(),
        sizeText(packager.totalBytes()).c_str());
    const std::string line =
        "Packaged " + printableText(name) + " (" + sizeText(folderBytes(packager)) + ") in " + printableText(outFolder);
    log(LogLevel::Info, "%s", line.c_str());
    return line;
}

// Opens `folder` in the desktop's file manager (xdg-open), without waiting for it and without
// a shell between: the folder is one argument whatever it holds. False (logged) when it cannot
// start.
bool openInFileManager(const std::string& folder) {
    const pid_t child = ::fork();
    if (child < 0) {
        log(LogLevel::Warn, "Open folder: cannot start xdg-open: %s", systemReason(errno).c_str());
        return false;
    }
    if (child == 0) {
        // A grandchild of its own, so that nothing waits for the file manager to end.
        if (::fork() == 0) {
            const char* argv[] = {"xdg-open", folder.c_str(), nullptr};
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    log(LogLevel::Info, "Open folder: %s", printableText(folder).c_str());
    return true;
}

}  // namespace

std::string EditorPackaging::levelText() const {
    Editor& e = mEditor;
    // A level as its file holds it reads back exactly as it was opened; the writer's text of
    // the same level rounds its numbers to six digits.
    if (!e.unsaved && !e.document.file.empty()) {
        constexpr uint64_t kMaxLevelBytes = uint64_t(256) << 20;  // as the level reader takes
        if (std::optional<std::string> text = readTextFile(e.document.file, kMaxLevelBytes)) return std::move(*text);
    }
    return serializeLevel(e.scene, e.assets, e.sun, e.environment);
}

bool EditorPackaging::plan(const std::string& folder, GamePackage& package) {
    Editor& e = mEditor;
    e.stopPlayIfPlaying();
    std::string tried;
    package.program = findPlayerProgram(&tried);
    if (package.program.empty()) {
        log(LogLevel::Error, "Package: velko-player is not installed beside the editor (tried %s); nothing was packaged",
            tried.c_str());
        return false;
    }
    package.name = e.levelName;
    package.levelText = levelText();
    package.levelFolder = parentPath(e.document.file);
    package.outFolder = folder;
    package.howToPlay = kPlayerControls;
    return true;
}

bool EditorPackaging::consoleWord(const std::string& folder) {
    if (folder.empty()) {
        log(LogLevel::Warn, "Package: name the folder to write the package into (package <folder>)");
        return false;
    }
    if (mPackager.active()) {
        log(LogLevel::Warn, "Package: a packaging is under way; try again when it has finished");
        return false;
    }
    GamePackage package;
    if (!plan(folder, package)) return false;
    GamePackager packager;
    std::string why;
    if (!packageGame(package, packager, &why)) {
        log(LogLevel::Error, "Package: %s; nothing was written", why.c_str());
        return false;
    }
    mPackagedLine = logPackage(packager, package.name, folder);
    mPackagedFolder = packager.folder();
    mPackagedAt = seconds();
    mPackagedLogTime = logHistory().empty() ? -1.0 : logHistory().back().time;
    return true;
}

void EditorPackaging::start(const std::string& folder) {
    if (mPackager.active()) return;
    GamePackage package;
    if (!plan(folder, package)) return;
    std::string why;
    if (!mPackager.begin(package, &why)) {
        log(LogLevel::Error, "Package: %s; nothing was written", why.c_str());
        return;
    }
    mPackagedLine.clear();
    log(LogLevel::Info, "Package: packaging %s for Linux into %s", printableText(package.name).c_str(),
        printableText(folder).c_str());
}

void EditorPackaging::tick() {
    if (!mPackager.active()) return;
    std::string why;
    if (!mPackager.step(&why)) {
        log(LogLevel::Error, "Package: %s; nothing was written", why.c_str());
        return;
    }
    if (mPackager.done()) finished();
}

void EditorPackaging::finished() {
    mPackagedLine = logPackage(mPackager, fileName(mPackager.folder()), parentPath(mPackager.folder()));
    mPackagedFolder = mPackager.folder();
    mPackagedAt = seconds();
    mPackagedLogTime = logHistory().empty() ? -1.0 : logHistory().back().time;
}

void EditorPackaging::questionAnswered() { start(std::exchange(mWaitingFolder, std::string())); }

std::string EditorPackaging::statusLine() const {
    if (mPackager.active()) {
        // The files, then the archive and the renames, which count as the last file's.
        const int files = std::max(1, mPackager.stepsTotal() - 2);
        return "Packaging: " + std::to_string(std::min(mPackager.stepsDone(), files)) + " of " + std::to_string(files) +
               " files";
    }
    if (!mPackagedLine.empty() && seconds() - mPackagedAt < kPackagedLineSeconds) return mPackagedLine;
    return {};
}

bool EditorPackaging::statusLineDue() const {
    return !mPackager.active() && !mPackagedLine.empty() && mPackagedAt > 0.0 &&
           seconds() - mPackagedAt >= kPackagedLineSeconds && seconds() - mPackagedAt < kPackagedLineSeconds + 1.0;
}

bool EditorPackaging::logLineClicked(const LogEntry& entry, Vec2 at) {
    if (mPackagedFolder.empty() || entry.time != mPackagedLogTime || entry.text != mPackagedLine) return false;
    mMenuFolder = mPackagedFolder;
    mMenuAt = at;
    mEditor.ui.openPopup(kLogLineMenu);
    return true;
}

void EditorPackaging::drawLogLineMenu() {
    UiContext& ui = mEditor.ui;
    // Kept inside the window: the log's last line sits just above the status bar.
    constexpr float kMenuWidth = 160.0f, kMenuHeight = 40.0f;
    const Vec2 at{std::min(mMenuAt.x, static_cast<float>(mEditor.window->width()) - kMenuWidth),
                  std::min(mMenuAt.y, static_cast<float>(mEditor.window->height()) - kMenuHeight)};
    if (!ui.beginPopup(kLogLineMenu, at, kMenuWidth)) return;
    const bool open = ui.menuItem("Open folder", "", !mMenuFolder.empty(), 0);
    ui.endPopup();
    if (open) {
        ui.closePopups();
        // A headless editor has no desktop to show the folder on: it says which it would open.
        if (mEditor.options.headless) {
            log(LogLevel::Info, "Open folder: %s (no desktop to show it on: the editor runs headless)",
                printableText(mMenuFolder).c_str());
        } else {
            (void)openInFileManager(mMenuFolder);  // a failure is logged
        }
    }
}

void EditorPackaging::drawPopup() {
    Editor& e = mEditor;
    UiContext& ui = e.ui;
    const float W = static_cast<float>(e.window->width());
    const Vec2 at{std::max(4.0f, W - 8.0f - kPackagePopupWidth), kMenuBarHeight + kToolbarHeight};
    if (!ui.beginPopup(kPackagePopup, at, kPackagePopupWidth)) return;
    ui.menuHeading("PACKAGE PROJECT FOR LINUX");
    const UiRect row = ui.popupRow(30.0f);
    ui.textField({row.x, row.y + 2.0f, row.w, 24.0f}, "package-folder", mFolderField, "Folder", 0);
    const std::string folder = mFolderField.empty() ? std::string("...") : mFolderField;
    const UiRect note = ui.popupRow(20.0f);
    e.uiRenderer.text(ui.small, note, ellipsize(ui.small, "Writes " + folder + "/" + e.levelName + "/ and its .tar.gz", note.w),
                      ui.theme.textDim, 0.0f);
    const bool clicked = ui.menuItem("Package", "Enter", !mFolderField.empty() && !mPackager.active(), 0);
    // The folder field has the keyboard, so Escape reaches no shortcut: it closes the box.
    if (ui.input->presses(Key::Escape) > 0) ui.closePopups();
    const bool enter = ui.input->pressed[static_cast<int>(Key::Enter)];
    ui.endPopup();
    if ((clicked || enter) && !mFolderField.empty() && !mPackager.active()) {
        ui.closePopups();
        // Unsaved changes are asked about first; the package holds the level as it is.
        mWaitingFolder = mFolderField;
        if (e.confirmLeave(LeaveAction::Package)) questionAnswered();
    }
}

}  // namespace velko
