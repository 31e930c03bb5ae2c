// The unsaved-changes question: Open, New, Exit and closing the window with unsaved changes ask
// Save / Don't Save / Cancel in a modal box drawn by the editor's own interface (there is no
// system message box to lean on), and the action waits for the answer. Packaging asks too:
// the package holds the level as it is, and Save keeps its file in step with it. Save on a level that
// has no file yet goes through Save As first. Runs that no one watches (headless, or a frame a
// test script drives) go ahead as they always did and say in the log what was dropped.

#include "editor/editor.h"

#include "engine/core/log.h"

#include <algorithm>
#include <utility>

namespace velko {

namespace {

constexpr const char* kQuestionPopup = "unsaved-changes";

// Sizes of the question box, pixels.
constexpr float kBoxWidth = 460.0f;
constexpr float kTitleRow = 34.0f;
constexpr float kTextRow = 24.0f;
constexpr float kButtonRow = 30.0f;
constexpr float kGap = 12.0f;
// Lines a failed save's reason takes in the box at most (the log holds it whole), and a
// question's own text.
constexpr size_t kMaxFailureLines = 3;
constexpr size_t kMaxQuestionLines = 6;

// What the action is, for the box and the log.
std::string leaveText(LeaveAction action, const std::string& level) {
    switch (action) {
        case LeaveAction::Open: return "opening " + printableText(level);
        case LeaveAction::Exit: return "exiting";
        case LeaveAction::Close: return "closing the window";
        case LeaveAction::Package: return "packaging it for Linux";
        case LeaveAction::New: return "starting a new level";
        case LeaveAction::None: break;
    }
    return {};
}

}  // namespace

bool Editor::beginQuestion(const char* popup, const char* layoutName, const std::string& title,
                           const std::string& text, const std::string& failure) {
    // The level behind is dimmed: nothing there takes the mouse or the keys until an answer.
    const UiRect frameRect = uiRenderer.clips.front();
    uiRenderer.setLayer(1);
    uiRenderer.rect(frameRect, {0.0f, 0.0f, 0.0f, 0.55f}, 0.0f);
    uiRenderer.setLayer(0);

    const float w = std::min(kBoxWidth, frameRect.w - 8.0f);
    // The text wraps to the box (its rows' room less their margins), however narrow the window.
    const std::vector<std::string> lines = wrapText(ui.regular, text, w - 16.0f - 12.0f, kMaxQuestionLines);
    const std::vector<std::string> failed =
        failure.empty() ? std::vector<std::string>() : wrapText(ui.regular, failure, w - 16.0f - 12.0f, kMaxFailureLines);
    const float rows = static_cast<float>(lines.size() + failed.size());
    const float h = 5.0f + kTitleRow + kTextRow * rows + kGap + kButtonRow + 8.0f + 5.0f;
    ui.setPopupHeight(popup, h - 10.0f);
    const Vec2 at{frameRect.x + (frameRect.w - w) / 2.0f, frameRect.y + std::max(4.0f, (frameRect.h - h) / 2.0f)};
    if (!ui.beginPopup(popup, at, w)) return false;
    recordLayout(layoutName, {at.x, at.y, w, h}, kLayoutOverlay);

    const UiRect titleRow = ui.popupRow(kTitleRow);
    uiRenderer.text(ui.large, {titleRow.x + 6.0f, titleRow.y, titleRow.w - 12.0f, titleRow.h},
                    ellipsize(ui.large, title, titleRow.w - 12.0f), ui.theme.textBright, 0.0f);
    for (const std::string& line : lines) {
        const UiRect r = ui.popupRow(kTextRow);
        uiRenderer.text(ui.regular, {r.x + 6.0f, r.y, r.w - 12.0f, r.h}, line, ui.theme.text, 0.0f);
    }
    for (const std::string& line : failed) {
        const UiRect r = ui.popupRow(kTextRow);
        uiRenderer.text(ui.regular, {r.x + 6.0f, r.y, r.w - 12.0f, r.h}, line,
                        logLineColor(static_cast<int>(LogLevel::Error)), 0.0f);
    }
    ui.popupRow(kGap);
    return true;
}

void Editor::requestExit() {
    if (confirmLeave(LeaveAction::Exit)) leaving.quitRequested = true;
}

void Editor::requestNewLevel() {
    if (confirmLeave(LeaveAction::New)) createLevel();
}

void Editor::setUserAtWindow(bool atWindow) { leaving.userAtWindow = atWindow; }

void Editor::noteScriptStep(int lines) { leaving.scriptStepLines = lines; }

bool Editor::canAskUser() const { return leaving.userAtWindow && leaving.scriptStepLines == 0; }

bool Editor::confirmLeave(LeaveAction action, const std::string& level) {
    if (!unsaved) return true;
    if (leaving.pending.action != LeaveAction::None) return false;  // already asking
    if (!canAskUser()) {
        // Packaging loses nothing: the level stays open with its changes. Nor does an exit
        // that --save or --save-as follows, nor leaving restored changes (their recovery file
        // stays, which the leaving says).
        const bool savedAtEnd = action == LeaveAction::Exit && (options.save || !options.saveAs.empty());
        if (action != LeaveAction::Package && !savedAtEnd && autosave.dropsUnasked())
            log(LogLevel::Warn, "Unsaved changes to %s dropped (%s)", printableText(levelName).c_str(),
                leaveText(action, level).c_str());
        return true;
    }
    leaving.pending = {action, level, false, ui.frame, {}};
    ui.openModal(kQuestionPopup);
    return false;
}

void Editor::carryOnLeaving() {
    const LeavingState::Pending p = std::exchange(leaving.pending, {});
    if (ui.modalOpen()) ui.closePopups();
    switch (p.action) {
        case LeaveAction::Open: (void)openLevel(p.level); break;  // a failed open is logged and keeps the level
        case LeaveAction::Exit: leaving.quitRequested = true; break;
        case LeaveAction::Close: leaving.closeAccepted = true; break;
        case LeaveAction::Package: packaging.questionAnswered(); break;
        case LeaveAction::New: createLevel(); break;
        case LeaveAction::None: break;
    }
}

void Editor::levelSavedAs() {
    // Save As was the answer to the unsaved-changes question: what waited goes on.
    if (leaving.pending.savingAs) carryOnLeaving();
}

void Editor::drawUnsavedChanges() {
    if (leaving.pending.savingAs) {
        // Save went through Save As: the action goes on once that saved (menus.cpp); a Save
        // As closed without saving cancels it.
        if (!ui.popupOpen("save-as")) leaving.pending = {};
        return;
    }
    if (!ui.popupOpen(kQuestionPopup)) {
        leaving.pending = {};  // closed by other means: as Cancel
        return;
    }
    const bool packaging = leaving.pending.action == LeaveAction::Package;
    // Packaging loses nothing: Don't Save leaves the file as it was, or a level never saved
    // unsaved still.
    const std::string why = !packaging ? "Before " + leaveText(leaving.pending.action, leaving.pending.level) +
                                             ": changes that are not saved are lost."
                            : document.file.empty() ? std::string("The package holds the level as it is; Don't Save leaves it unsaved.")
                                                    : std::string("The package holds the level as it is; Don't Save keeps its file.");
    // A Save that failed says why in the box (in the log's error colour) and asks again.
    if (!beginQuestion(kQuestionPopup, "unsaved changes", "Save changes to " + levelName + "?", why,
                       leaving.pending.saveFailed)) {
        return;
    }

    // Save (the default, Enter), Don't Save, Cancel (Escape), right-aligned.
    const UiRect row = ui.popupRow(kButtonRow);
    const float cancelW = 90.0f, dropW = 110.0f, saveW = 90.0f, gap = 8.0f;
    const float right = row.x + row.w;
    const UiRect cancelR{right - cancelW, row.y, cancelW, row.h};
    const UiRect dropR{cancelR.x - gap - dropW, row.y, dropW, row.h};
    const UiRect saveR{dropR.x - gap - saveW, row.y, saveW, row.h};
    bool save = ui.button(saveR, "Save", true, 4);
    bool drop = ui.button(dropR, "Don't Save", false, 0);
    bool cancel = ui.button(cancelR, "Cancel", false, 0);
    ui.popupRow(8.0f);
    ui.endPopup();

    // The keys that asked (Enter in the console, say) are not the answer: only later ones.
    if (ui.frame != leaving.pending.frame && !save && !drop && !cancel) {
        const Input& in = *ui.input;
        cancel = in.presses(Key::Escape) > 0;
        save = !cancel && in.presses(Key::Enter) > 0;
    }

    if (cancel) {
        leaving.pending = {};
        ui.closePopups();
    } else if (drop) {
        if (!packaging)
            log(LogLevel::Info, "Unsaved changes to %s dropped (%s)", printableText(levelName).c_str(),
                leaveText(leaving.pending.action, leaving.pending.level).c_str());
        carryOnLeaving();
    } else if (save) {
        if (document.file.empty()) {
            // Never saved: the user names the file first (Save As, with the level's name).
            leaving.pending.savingAs = true;
            saveAsName = levelName;
            ui.openPopup("save-as");
        } else if (std::string failed; saveLevel(levelName, &failed)) {
            carryOnLeaving();
        } else {
            // The question stays with the reason in it, and nothing is lost: Save again (once
            // room was made), Don't Save or Cancel.
            leaving.pending.saveFailed = failed;
        }
    }
}

}  // namespace velko
