// Edit > Editor Preferences...: the editor's own settings (the viewport's Realtime and
// resolution, autosave, the grid and snapping, and how the viewport's quality was chosen, with
// Detect again), applied as they change and kept in the preferences file (preferences.h),
// never in a level.

#include "editor/editor.h"

#include "engine/core/log.h"
#include "engine/render/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace velko {

namespace {

constexpr const char* kPrefsPanel = "preferences";
constexpr int kPrefsCheckIcon = 33;
constexpr float kPrefsPanelWidth = 400.0f;
constexpr float kPrefsLabelWidth = 170.0f;
constexpr float kPrefsSliderRow = 28.0f;

// The preferences file's keys, and the ranges the panel's sliders take.
constexpr const char* kDynamicKey = "viewport.dynamic_resolution";
constexpr const char* kTargetKey = "viewport.frame_target_ms";
constexpr const char* kPercentKey = "viewport.screen_percentage";
constexpr const char* kAutosaveKey = "autosave.minutes";
constexpr const char* kShowGridKey = "grid.show";
constexpr const char* kGridSnapKey = "grid.snap";
constexpr const char* kGridStepKey = "grid.step";
constexpr const char* kRotationSnapKey = "rotation.snap";
constexpr const char* kRotationStepKey = "rotation.step";
constexpr float kTargetMin = 10.0f, kTargetMax = 200.0f;
constexpr float kAutosaveMax = 60.0f;
constexpr float kGridStepMin = 0.1f, kGridStepMax = 10.0f;
constexpr float kRotationStepMin = 1.0f, kRotationStepMax = 90.0f;

float prefsNumber(const Preferences& p, const char* key, float fallback, float least, float most) {
    return static_cast<float>(p.getNumber(key, fallback, least, most));
}

}  // namespace

void Editor::takeEditorPreferences() {
    const Preferences& p = preferences.values;
    viewportState.dynamicResolution = p.getBool(kDynamicKey, viewportState.dynamicResolution);
    viewportState.frameTargetMs = prefsNumber(p, kTargetKey, viewportState.frameTargetMs, kTargetMin, kTargetMax);
    viewportState.screenPercentage =
        prefsNumber(p, kPercentKey, viewportState.screenPercentage, kMinRenderScale * 100.0f, 100.0f);
    autosave.minutes = prefsNumber(p, kAutosaveKey, autosave.minutes, 0.0f, kAutosaveMax);
    showGrid = p.getBool(kShowGridKey, showGrid);
    gridSnap = p.getBool(kGridSnapKey, gridSnap);
    gridSnapSize = prefsNumber(p, kGridStepKey, gridSnapSize, kGridStepMin, kGridStepMax);
    rotationSnap = p.getBool(kRotationSnapKey, rotationSnap);
    rotationSnapStep = prefsNumber(p, kRotationStepKey, rotationSnapStep, kRotationStepMin, kRotationStepMax);
    applyViewportOptions();
}

void Editor::keepEditorPreferences() {
    Preferences& p = preferences.values;
    p.setBool(kDynamicKey, viewportState.dynamicResolution);
    p.setNumber(kTargetKey, viewportState.frameTargetMs);
    p.setNumber(kPercentKey, viewportState.screenPercentage);
    p.setNumber(kAutosaveKey, autosave.minutes);
    p.setBool(kShowGridKey, showGrid);
    p.setBool(kGridSnapKey, gridSnap);
    p.setNumber(kGridStepKey, gridSnapSize);
    p.setBool(kRotationSnapKey, rotationSnap);
    p.setNumber(kRotationStepKey, rotationSnapStep);
    savePreferences();
}

void Editor::drawPreferencesPanel() {
    // Applied at once; written to the file once the slider being dragged is let go.
    if (preferences.pendingWrite && ui.active == 0) {
        preferences.pendingWrite = false;
        keepEditorPreferences();
    }
    if (!ui.popupOpen(kPrefsPanel)) return;
    const UiRect frameRect = uiRenderer.clips.front();
    const float w = std::min(kPrefsPanelWidth, frameRect.w - 8.0f);
    // Its rows: the heading, four section headings, six switches, five sliders and the two
    // quality rows, last.
    constexpr float kRows = 22.0f + 4 * 22.0f + 8 * 26.0f + 5 * kPrefsSliderRow;
    ui.setPopupHeight(kPrefsPanel, kRows);
    const Vec2 at{frameRect.x + (frameRect.w - w) / 2.0f,
                  frameRect.y + std::max(kMenuBarHeight, (frameRect.h - kRows - 10.0f) / 2.0f)};
    if (!ui.beginPopup(kPrefsPanel, at, w)) return;
    recordLayout("preferences", {at.x, at.y, w, kRows + 10.0f}, kLayoutOverlay);

    bool changed = false;
    const auto toggle = [&](const char* label, bool& value) {
        if (!ui.menuItem(label, "", true, value ? kPrefsCheckIcon : 0)) return false;
        value = !value;
        changed = true;
        ui.openPopup(kPrefsPanel);  // a click on a row closes a menu: the panel stays
        return true;
    };
    const auto slider = [&](const char* label, float& value, float least, float most, int precision) {
        const UiRect row = ui.popupRow(kPrefsSliderRow);
        uiRenderer.text(ui.regular, {row.x + 22.0f, row.y, kPrefsLabelWidth, row.h}, label, ui.theme.text, 0.0f);
        const float x = 22.0f + kPrefsLabelWidth + 8.0f;
        float v = value;
        if (!ui.slider({row.x + x, row.y + 3.0f, row.w - x, row.h - 6.0f}, label, v, least, most, precision)) return false;
        const float step = std::pow(10.0f, static_cast<float>(-precision));
        value = std::clamp(std::round(v / step) * step, least, most);
        changed = true;
        return true;
    };

    ui.menuHeading("EDITOR PREFERENCES");
    ui.menuHeading("VIEWPORT");
    bool realtime = viewportState.realtime;
    if (toggle("Realtime", realtime)) setRealtime(realtime);
    toggle("Dynamic Resolution", viewportState.dynamicResolution);
    slider("Frame Target (ms)", viewportState.frameTargetMs, kTargetMin, kTargetMax, 0);
    // A fixed scale turns dynamic resolution off, as the viewport's own slider does.
    if (slider("Screen Percentage", viewportState.screenPercentage, kMinRenderScale * 100.0f, 100.0f, 0)) {
        viewportState.dynamicResolution = false;
    }
    ui.menuHeading("AUTOSAVE");
    slider("Minutes (0 = off)", autosave.minutes, 0.0f, kAutosaveMax, 0);
    ui.menuHeading("GRID AND SNAPPING");
    toggle("Show Grid", showGrid);
    toggle("Grid Snap", gridSnap);
    slider("Grid Step (m)", gridSnapSize, kGridStepMin, kGridStepMax, 1);
    toggle("Rotation Snap", rotationSnap);
    slider("Rotation Step (deg)", rotationSnapStep, kRotationStepMin, kRotationStepMax, 0);
    // The viewport's quality: how it was chosen, and a new measure of the machine.
    ui.menuHeading("QUALITY");
    const int level = renderer.settings.quality;
    char figures[64] = "";
    if (quality.detected && quality.detectedFrameMs > 0.0f)
        std::snprintf(figures, sizeof figures, "High %.1f ms at half size", static_cast<double>(quality.detectedFrameMs));
    const std::string shown = std::string(qualityName(level)) + (quality.detected ? " (detected)" : "");
    (void)ui.menuItem(shown, figures, false, 0);
    if (ui.menuItem("Detect again", "", true, 0)) {
        detectQualityNow();
        ui.openPopup(kPrefsPanel);  // the panel stays, showing the new choice
    }
    ui.endPopup();
    if (changed) {
        preferences.pendingWrite = true;
        applyViewportOptions();
    }
}

}  // namespace velko
