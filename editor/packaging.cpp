// Packaging the level for Linux: the Package Project popup (Platforms > Package Project >
// Linux), the unsaved-changes question before it, the packaging over frames with its progress
// line, and the console's `package` and --package, which package at once. The work itself is
// the engine's (engine/game/package.h); the program shipped is velko-player.

#include "editor/editor.h"

#include "engine/formats/level.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velko {

namespace {

constexpr const char* kPackagePopup = "package-project";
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

// Logs what a finished packaging wrote.
void logPackage(const GamePackager& packager, const std::string& name) {
    for (const PackagedFile& f : packager.files())
        log(LogLevel::Info, "Package: wrote %s (%s)", printableText(f.path).c_str(), sizeText(f.bytes).c_str());
    log(LogLevel::Info, "Package: %s for Linux in %s and %s, %zu files, %s in all", printableText(name).c_str(),
        printableText(packager.folder()).c_str(), printableText(packager.archive()).c_str(), packager.files().size(),
        sizeText(packager.totalBytes()).c_str());
}

// The request for the level as it is in the editor; false (logged) when velko-player is
// nowhere to be found.
bool planPackage(const std::string& folder, const std::string& name, const std::string& levelText,
                 const std::string& levelFile, GamePackage& package) {
    std::string tried;
    package.program = findPlayerProgram(&tried);
    if (package.program.empty()) {
        log(LogLevel::Error, "Package: velko-player is not installed beside the editor (tried %s); nothing was packaged",
            tried.c_str());
        return false;
    }
    package.name = name;
    package.levelText = levelText;
    package.levelFolder = parentPath(levelFile);
    package.outFolder = folder;
    package.howToPlay = kPlayerControls;
    return true;
}

}  // namespace

std::string Editor::packagedLevelText() {
    // A level as its file holds it reads back exactly as it was opened; the writer's text of
    // the same level rounds its numbers to six digits.
    if (!unsaved && !document.file.empty()) {
        constexpr uint64_t kMaxLevelBytes = uint64_t(256) << 20;  // as the level reader takes
        if (std::optional<std::string> text = readTextFile(document.file, kMaxLevelBytes)) return std::move(*text);
    }
    return serializeLevel(scene, assets, sun, environment);
}

bool Editor::packageLevel(const std::string& folder) {
    if (folder.empty()) {
        log(LogLevel::Warn, "Package: name the folder to write the package into (package <folder>)");
        return false;
    }
    if (packaging.packager.active()) {
        log(LogLevel::Warn, "Package: a packaging is under way; try again when it has finished");
        return false;
    }
    stopPlayIfPlaying();
    GamePackage package;
    if (!planPackage(folder, levelName, packagedLevelText(), document.file, package)) return false;
    GamePackager packager;
    std::string why;
    if (!packageGame(package, packager, &why)) {
        log(LogLevel::Error, "Package: %s; nothing was written", why.c_str());
        return false;
    }
    logPackage(packager, levelName);
    return true;
}

void Editor::startPackaging(const std::string& folder) {
    if (packaging.packager.active()) return;
    stopPlayIfPlaying();
    GamePackage package;
    if (!planPackage(folder, levelName, packagedLevelText(), document.file, package)) return;
    std::string why;
    if (!packaging.packager.begin(package, &why)) {
        log(LogLevel::Error, "Package: %s; nothing was written", why.c_str());
        return;
    }
    log(LogLevel::Info, "Package: packaging %s for Linux into %s", printableText(levelName).c_str(),
        printableText(folder).c_str());
}

void Editor::stepPackaging() {
    GamePackager& packager = packaging.packager;
    if (!packager.active()) return;
    std::string why;
    if (!packager.step(&why)) {
        log(LogLevel::Error, "Package: %s; nothing was written", why.c_str());
        return;
    }
    if (packager.done()) logPackage(packager, fileName(packager.folder()));
}

std::string Editor::packagingProgress() const {
    const GamePackager& packager = packaging.packager;
    if (!packager.active()) return {};
    return "Packaging " + fileName(packager.folder()) + " for Linux: " + std::to_string(packager.stepsDone()) + " of " +
           std::to_string(packager.stepsTotal()) + " (" + packager.nextItem() + ")";
}

void Editor::drawPackagePopup() {
    const float W = static_cast<float>(window->width());
    const Vec2 at{std::max(4.0f, W - 8.0f - kPackagePopupWidth), kMenuBarHeight + kToolbarHeight};
    if (!ui.beginPopup(kPackagePopup, at, kPackagePopupWidth)) return;
    ui.menuHeading("PACKAGE PROJECT FOR LINUX");
    const UiRect row = ui.popupRow(30.0f);
    ui.textField({row.x, row.y + 2.0f, row.w, 24.0f}, "package-folder", packaging.folder, "Folder", 0);
    const std::string folder = packaging.folder.empty() ? std::string("...") : packaging.folder;
    const UiRect note = ui.popupRow(20.0f);
    uiRenderer.text(ui.small, note,
                    ellipsize(ui.small, "Writes " + folder + "/" + levelName + "/ and its .tar.gz", note.w),
                    ui.theme.textDim, 0.0f);
    const bool clicked = ui.menuItem("Package", "Enter", !packaging.folder.empty() && !packaging.packager.active(), 0);
    // The folder field has the keyboard, so Escape reaches no shortcut: it closes the box.
    if (ui.input->presses(Key::Escape) > 0) ui.closePopups();
    const bool enter = ui.input->pressed[static_cast<int>(Key::Enter)];
    ui.endPopup();
    if ((clicked || enter) && !packaging.folder.empty() && !packaging.packager.active()) {
        ui.closePopups();
        // Unsaved changes are asked about first; the package holds the level as it is.
        if (confirmLeave(LeaveAction::Package, packaging.folder)) startPackaging(packaging.folder);
    }
}

}  // namespace velko
