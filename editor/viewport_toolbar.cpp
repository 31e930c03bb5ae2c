// Everything the viewport draws over its image besides the gizmo: the row of controls along
// its top (options, projection, view mode, show flags, camera speed, snapping, gizmo modes),
// the statistics overlay, the per-pass GPU timing panel, the orientation indicator, the frame
// and banner of Play and Simulate, and the label of the selected actor.

#include "editor/editor.h"

#include "engine/render/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace velko {

namespace {

constexpr float kControlHeight = 28.0f;
constexpr Vec4 kControlBackground{0.06f, 0.06f, 0.06f, 0.82f};
constexpr Vec4 kShadow{0.0f, 0.0f, 0.0f, 0.75f};
constexpr Vec4 kNoTint{0.0f, 0.0f, 0.0f, 0.0f};  // an icon button's own icon colour
constexpr int kCheckIcon = 33;
// Room of the viewport options' "Screen Percentage" label, before its slider.
constexpr float kOptionLabelWidth = 140.0f;

// One entry of the view-mode menu: a heading before it (or null), its mode, its shortcut text.
struct ViewModeEntry {
    const char* heading;
    ViewMode mode;
    const char* shortcut;
};

constexpr ViewModeEntry kViewModeMenu[] = {
    {"VIEW MODES", ViewMode::Lit, "Alt+4"},
    {nullptr, ViewMode::Unlit, "Alt+3"},
    {nullptr, ViewMode::LightingOnly, "Alt+6"},
    {nullptr, ViewMode::Reflections, ""},
    {"BUFFER VISUALIZATION", ViewMode::BaseColor, ""},
    {nullptr, ViewMode::Roughness, ""},
    {nullptr, ViewMode::Metallic, ""},
    {nullptr, ViewMode::WorldNormals, ""},
    {nullptr, ViewMode::AmbientOcclusion, ""},
    {nullptr, ViewMode::MotionVectors, ""},
    {"OPTIMIZATION VIEWMODES", ViewMode::LightComplexity, ""},
    {nullptr, ViewMode::ShadowCascades, ""},
};

std::string format(const char* pattern, double a) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

std::string format(const char* pattern, double a, double b) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

namespace {

// One control of the viewport's top row: its width and the gap to its neighbour towards the
// middle of the row.
struct RowControl {
    float width, gap;
    bool shown = true;
};

bool overlapsRect(const UiRect& a, const UiRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

void Editor::drawViewportToolbar(const UiRect& rect) {
    UiRenderer& r = uiRenderer;
    const float x0 = rect.x + 8.0f, y0 = rect.y + 8.0f, R = rect.x + rect.w;
    const int parent = layoutIndex("viewport");
    const auto background = [&r](const UiRect& box) { r.rect(box, kControlBackground, 4.0f); };
    // Text with its shadow one pixel right and down.
    const auto shadowed = [&r](const Font& font, const UiRect& box, const std::string& text, Vec4 color, float align) {
        r.text(font, {box.x + 1.0f, box.y + 1.0f, box.w, box.h}, text, kShadow, align);
        r.text(font, box, text, color, align);
    };

    // --- The top row: which controls have room ---
    // Left: options, projection, view mode, show. Right, from the right edge: camera speed,
    // rotation step, rotation snap, grid step, grid snap, Scale, Rotate, Move. In a narrow
    // viewport the controls that do least go first: options and projection (no action of
    // their own), the camera speed, the two step read-outs, Show, the view mode, the two snap
    // buttons; the mode buttons stay longest.
    const std::string modeName = viewModeName(renderer.viewMode);
    enum { kOptions, kProjection, kViewMode, kShow };
    RowControl left[] = {{kControlHeight, 0.0f}, {104.0f, 4.0f}, {24.0f + ui.regular.measure(modeName), 4.0f}, {64.0f, 4.0f}};
    enum { kSpeed, kRotationStep, kRotationSnap, kGridStep, kGridSnap, kScale, kRotate, kMove };
    RowControl right[] = {{52.0f, 0.0f},          {44.0f, 8.0f},          {kControlHeight, 0.0f}, {40.0f, 7.0f},
                          {kControlHeight, 0.0f}, {kControlHeight, 13.0f}, {kControlHeight, 3.0f}, {kControlHeight, 3.0f}};
    const auto leftEnd = [&] {
        float x = x0, end = x0;
        bool first = true;
        for (const RowControl& c : left) {
            if (!c.shown) continue;
            x += first ? 0.0f : c.gap;
            first = false;
            end = x + c.width;
            x = end;
        }
        return end;
    };
    const auto rightStart = [&] {
        float x = R - 8.0f, start = R - 8.0f;
        bool first = true;
        for (const RowControl& c : right) {
            if (!c.shown) continue;
            x -= first ? 0.0f : c.gap;
            first = false;
            start = x - c.width;
            x = start;
        }
        return start;
    };
    RowControl* const dropOrder[] = {&left[kOptions],      &left[kProjection],  &right[kSpeed], &right[kRotationStep],
                                     &right[kGridStep],    &left[kShow],        &left[kViewMode], &right[kRotationSnap],
                                     &right[kGridSnap],    &right[kScale],      &right[kRotate], &right[kMove]};
    for (RowControl* c : dropOrder) {
        if (leftEnd() + 8.0f <= rightStart() && rightStart() >= x0) break;
        c->shown = false;
    }
    // A viewport too short for the row shows none of it.
    const bool row = rect.h >= y0 + kControlHeight + 4.0f - rect.y;
    if (!row) {
        for (RowControl& c : left) c.shown = false;
        for (RowControl& c : right) c.shown = false;
    }
    // Where each shown control goes.
    UiRect leftBox[4], rightBox[8];
    {
        float x = x0;
        bool first = true;
        for (int i = 0; i < 4; ++i) {
            if (!left[i].shown) continue;
            x += first ? 0.0f : left[i].gap;
            first = false;
            leftBox[i] = {x, y0, left[i].width, kControlHeight};
            x += left[i].width;
        }
        x = R - 8.0f;
        first = true;
        for (int i = 0; i < 8; ++i) {
            if (!right[i].shown) continue;
            x -= first ? 0.0f : right[i].gap;
            first = false;
            rightBox[i] = {x - right[i].width, y0, right[i].width, kControlHeight};
            x -= right[i].width;
        }
    }
    const char* const leftNames[] = {"viewport options", "projection", "view mode", "show"};
    const char* const rightNames[] = {"camera speed", "rotation step", "rotation snap", "grid step",
                                      "grid snap",    "scale",         "rotate",        "move"};
    for (int i = 0; i < 4; ++i) {
        if (left[i].shown) recordLayout(leftNames[i], leftBox[i], parent);
    }
    for (int i = 0; i < 8; ++i) {
        if (right[i].shown) recordLayout(rightNames[i], rightBox[i], parent);
    }

    // --- Left group: options, projection, view mode, show ---
    if (left[kOptions].shown) {
        background(leftBox[kOptions]);
        ui.pushId("vp-options");
        ui.menuBarItem(leftBox[kOptions], "", "vp-options");
        ui.tooltip("Viewport options");
        ui.popId();
        r.icon(31, {x0 + 5.0f, y0 + 5.0f, kControlHeight - 10.0f, kControlHeight - 10.0f},
               ui.popupOpen("vp-options") ? ui.theme.textBright : ui.theme.text);
    }
    const UiRect& projectionBox = leftBox[kProjection];
    if (left[kProjection].shown) {
        background(projectionBox);
        ui.pushId("vp-persp");
        ui.menuBarItem(projectionBox, projectionName(orthoView.projection), "vp-persp");
        ui.popId();
    }
    const UiRect& viewMode = leftBox[kViewMode];
    if (left[kViewMode].shown) {
        background(viewMode);
        ui.pushId("vp-lit");
        ui.menuBarItem(viewMode, modeName, "vp-lit");
        ui.popId();
    }
    const UiRect& show = leftBox[kShow];
    if (left[kShow].shown) {
        background(show);
        ui.pushId("vp-show");
        ui.menuBarItem(show, "Show", "vp-show");
        ui.popId();
    }

    if (ui.beginPopup("vp-options", {x0, y0 + kControlHeight + 2.0f}, 300.0f)) {
        // Realtime on renders the viewport every frame; off, only when its picture can change.
        if (ui.menuItem("Realtime", "Ctrl+R", true, viewportState.realtime ? kCheckIcon : 0))
            setRealtime(!viewportState.realtime);
        // While dynamic resolution runs, the slider shows the scale it chose; moving it sets
        // a fixed scale, and dynamic resolution goes off.
        if (ui.menuItem("Dynamic Resolution", "", true, viewportState.dynamicResolution ? kCheckIcon : 0)) {
            viewportState.dynamicResolution = !viewportState.dynamicResolution;
            applyViewportOptions();
        }
        // The slider's row, its label where the items' labels start.
        const UiRect row = ui.popupRow(28.0f);
        r.text(ui.regular, {row.x + 22.0f, row.y, kOptionLabelWidth, row.h}, "Screen Percentage", ui.theme.text, 0.0f);
        float percent =
            viewportState.dynamicResolution ? renderer.stats.renderScale * 100.0f : viewportState.screenPercentage;
        const float sliderX = 22.0f + kOptionLabelWidth + 8.0f;
        if (ui.slider({row.x + sliderX, row.y + 3.0f, row.w - sliderX, row.h - 6.0f}, "Screen Percentage", percent,
                      kMinRenderScale * 100.0f, 100.0f, 0)) {
            viewportState.screenPercentage = std::round(percent);
            viewportState.dynamicResolution = false;
            applyViewportOptions();
        }
        ui.endPopup();
    }
    if (ui.beginPopup("vp-persp", {projectionBox.x, y0 + kControlHeight + 2.0f}, 210.0f)) {
        const struct {
            ViewProjection view;
            const char* shortcut;
        } views[] = {{ViewProjection::Perspective, "Alt+G"},
                     {ViewProjection::Top, "Alt+J"},
                     {ViewProjection::Front, "Alt+H"},
                     {ViewProjection::Side, "Alt+K"}};
        for (const auto& v : views) {
            if (ui.menuItem(projectionName(v.view), v.shortcut, true, orthoView.projection == v.view ? kCheckIcon : 0)) {
                setProjection(v.view);
            }
        }
        ui.endPopup();
    }
    if (ui.beginPopup("vp-lit", {viewMode.x, y0 + kControlHeight + 2.0f}, 240.0f)) {
        for (const ViewModeEntry& entry : kViewModeMenu) {
            if (entry.heading != nullptr) ui.menuHeading(entry.heading);
            const int mode = static_cast<int>(entry.mode);
            if (ui.menuItem(viewModeName(mode), entry.shortcut, true, renderer.viewMode == mode ? kCheckIcon : 0)) {
                renderer.viewMode = mode;
            }
        }
        ui.endPopup();
    }
    if (ui.beginPopup("vp-show", {show.x, y0 + kControlHeight + 2.0f}, 210.0f)) {
        struct ShowFlag {
            const char* label;
            const char* shortcut;
            bool* flag;
        };
        const ShowFlag flags[] = {{"Grid", "G", &showGrid}, {"Fog", "", &showFog}, {"Bloom", "", &bloom},
                                  {"Stats", "", &showStats}};
        for (const ShowFlag& f : flags) {
            if (ui.menuItem(f.label, f.shortcut, true, *f.flag ? kCheckIcon : 0)) *f.flag = !*f.flag;
        }
        ui.endPopup();
    }

    // --- Right group ---
    if (right[kSpeed].shown) {
        const UiRect& speed = rightBox[kSpeed];
        background(speed);
        r.icon(16, {speed.x + 6.0f, speed.y + 7.0f, 14.0f, 14.0f}, ui.theme.text);
        r.text(ui.small, {speed.x + 24.0f, speed.y, 28.0f, kControlHeight}, format("%.0f", cameraSpeed),
               ui.theme.textBright, 0.0f);
    }
    if (right[kRotationStep].shown) {
        background(rightBox[kRotationStep]);
        r.text(ui.small, rightBox[kRotationStep], format("%.0f deg", rotationSnapStep),
               rotationSnap ? ui.theme.textBright : ui.theme.textDim, 0.5f);
    }
    if (right[kRotationSnap].shown) {
        background(rightBox[kRotationSnap]);
        if (ui.iconButton(rightBox[kRotationSnap], 18, "Rotation snap", rotationSnap, kNoTint)) rotationSnap = !rotationSnap;
    }
    if (right[kGridStep].shown) {
        background(rightBox[kGridStep]);
        r.text(ui.small, rightBox[kGridStep], format("%gm", gridSnapSize), gridSnap ? ui.theme.textBright : ui.theme.textDim,
               0.5f);
    }
    if (right[kGridSnap].shown) {
        background(rightBox[kGridSnap]);
        if (ui.iconButton(rightBox[kGridSnap], 20, "Grid snap", gridSnap, kNoTint)) gridSnap = !gridSnap;
    }
    struct ModeButton {
        int control;
        int icon;
        const char* label;
        GizmoMode mode;
    };
    const ModeButton modes[] = {{kScale, 19, "Scale (R)", GizmoMode::Scale},
                                {kRotate, 18, "Rotate (E)", GizmoMode::Rotate},
                                {kMove, 17, "Move (W)", GizmoMode::Move}};
    for (const ModeButton& m : modes) {
        if (!right[m.control].shown) continue;
        background(rightBox[m.control]);
        if (ui.iconButton(rightBox[m.control], m.icon, m.label, gizmoMode == m.mode, kNoTint)) gizmoMode = m.mode;
    }

    // --- Banner, statistics, orientation, selection: each where it has room ---
    // What the row and the overlays placed so far cover; a later overlay goes clear of them.
    std::vector<UiRect> taken;
    for (int i = 0; i < 4; ++i) {
        if (left[i].shown) taken.push_back(leftBox[i]);
    }
    for (int i = 0; i < 8; ++i) {
        if (right[i].shown) taken.push_back(rightBox[i]);
    }
    const auto clear = [&taken](const UiRect& box) {
        for (const UiRect& t : taken) {
            if (overlapsRect(box, t)) return false;
        }
        return true;
    };
    const float bottom = rect.y + rect.h;
    const float rowBottom = row ? y0 + kControlHeight : rect.y;

    // Play frame and banner: the banner in the row's middle when it is clear of the row's
    // controls, else just below the row; as wide as the viewport allows, its text shortened.
    if (playing) {
        r.rectOutline({rect.x + 1.0f, rect.y + 1.0f, rect.w - 2.0f, rect.h - 2.0f}, ui.theme.success, 3.0f, 0.0f);
        const float w = std::min(300.0f, rect.w - 16.0f);
        UiRect banner{rect.x + rect.w * 0.5f - w * 0.5f, rect.y + 8.0f, w, 26.0f};
        if (!clear(banner)) banner.y = rowBottom + 6.0f;
        if (w > 0.0f && banner.y + banner.h <= bottom - 2.0f) {
            recordLayout("banner", banner, parent);
            taken.push_back(banner);
            r.rect(banner, {0.05f, 0.25f, 0.08f, 0.85f}, 4.0f);
            const char* const texts[] = {simulating ? "Simulating  -  Esc to stop" : "Playing in the editor  -  Esc to stop",
                                         simulating ? "Simulating  -  Esc to stop" : "Playing  -  Esc to stop", "Esc to stop"};
            std::string text = ellipsize(ui.bold, texts[2], w - 12.0f);
            for (const char* t : texts) {
                if (ui.bold.measure(t) <= w - 12.0f) {
                    text = t;
                    break;
                }
            }
            r.text(ui.bold, banner, text, simulating ? rgb255(169, 212, 255) : rgb255(185, 242, 160), 0.5f);
        }
    }

    // Statistics overlay, below the row (and below the banner where they would meet).
    if (showStats) {
        const double ms = fps > 0.0f ? 1000.0 / static_cast<double>(fps) : 0.0;
        // With Realtime off the interface's frames are not the viewport's: the viewport's
        // last render time shows, and whether it rests.
        const std::string line1 = viewportAnimates() ? format("%.0f FPS   %.1f ms", static_cast<double>(fps), ms)
                                                     : viewportIdleText();
        char draws[96];
        std::snprintf(draws, sizeof draws, "%u draws   %.0fk triangles", static_cast<unsigned>(renderer.stats.drawCalls),
                      static_cast<double>(renderer.stats.triangles) / 1000.0);
        const std::string scale = format(viewportState.dynamicResolution ? "Screen %.0f %%   dynamic" : "Screen %.0f %%",
                                         static_cast<double>(renderer.stats.renderScale) * 100.0);
        const float w = std::max({ui.bold.measure(line1), ui.bold.measure(draws), ui.bold.measure(scale)}) + 1.0f;
        UiRect box{rect.x + 12.0f, rect.y + 44.0f, w, 54.0f};
        for (const UiRect& t : taken) {
            if (overlapsRect(box, t)) box.y = std::max(box.y, t.y + t.h + 4.0f);
        }
        if (box.y + box.h <= bottom - 2.0f && box.x + box.w <= R - 4.0f) {
            recordLayout("stats", box, parent);
            taken.push_back(box);
            shadowed(ui.bold, {box.x, box.y, 300.0f, 18.0f}, line1, rgb255(242, 201, 76), 0.0f);
            shadowed(ui.bold, {box.x, box.y + 18.0f, 300.0f, 18.0f}, draws, rgb255(232, 232, 232), 0.0f);
            shadowed(ui.bold, {box.x, box.y + 36.0f, 300.0f, 18.0f}, scale, rgb255(232, 232, 232), 0.0f);
        }
    }
    if (showGpuStats) {
        const std::vector<GpuTimer::Pass>& passes = renderer.timer.passes;
        const float n = static_cast<float>(passes.size());
        const float gx = std::max(rect.x + 8.0f, R - 338.0f);
        r.rect({gx, rect.y + 40.0f, 326.0f, 18.0f * n + 30.0f}, {0.0f, 0.0f, 0.0f, 0.55f}, 4.0f);
        shadowed(ui.bold, {gx + 8.0f, rect.y + 46.0f, 310.0f, 18.0f},
                 format("GPU  %.2f ms     CPU  %.2f ms", static_cast<double>(renderer.timer.totalGpuMs()),
                        static_cast<double>(renderer.timer.totalCpuMs())),
                 rgb255(242, 201, 76), 0.0f);
        float rowY = rect.y + 68.0f;
        for (const GpuTimer::Pass& pass : passes) {
            shadowed(ui.small, {gx + 8.0f, rowY, 170.0f, 16.0f}, pass.name, rgb255(232, 232, 232), 0.0f);
            shadowed(ui.small, {gx + 178.0f, rowY, 140.0f, 16.0f},
                     format("%6.2f  %6.2f", static_cast<double>(pass.gpuMs), static_cast<double>(pass.cpuMs)),
                     rgb255(191, 227, 255), 0.0f);
            rowY += 18.0f;
        }
    }

    // Orientation indicator in the lower left corner, where it is clear of the rest.
    const Vec2 c{rect.x + 46.0f, bottom - 46.0f};
    const UiRect axesBox{c.x - 32.0f, c.y - 35.0f, 64.0f, 70.0f};
    float labelLeft = rect.x + 8.0f;
    if (clear(axesBox) && axesBox.y >= rowBottom + 2.0f && axesBox.x + axesBox.w <= R) {
        recordLayout("axes", axesBox, parent);
        taken.push_back(axesBox);
        labelLeft = axesBox.x + axesBox.w + 8.0f;
        const CameraAxes axes = orthographic() ? projectionAxes(orthoView.projection) : cameraAxes(cameraYaw, cameraPitch);
        const float rightAxis[3] = {axes.right.x, axes.right.y, axes.right.z};
        const float upAxis[3] = {axes.up.x, axes.up.y, axes.up.z};
        const char* const letters[3] = {"X", "Y", "Z"};
        for (int i = 0; i < 3; ++i) {
            const Vec2 end{c.x + 26.0f * rightAxis[i], c.y - 26.0f * upAxis[i]};
            r.line(c, end, kAxisColors[i], 2.5f);
            shadowed(ui.small, {end.x - 6.0f, end.y - 9.0f, 12.0f, 18.0f}, letters[i], kAxisColors[i], 0.5f);
        }
    }

    // Selection label in the lower right corner, cut with "..." to the room it has.
    if (selected != kNoEntity && scene.world.alive(selected)) {
        const Name* name = scene.world.get<Name>(selected);
        const std::string full = (name != nullptr ? name->value : std::string()) + "  (" + actorTypeName(selected) + ")";
        const std::string text = ellipsize(ui.small, full, R - 12.0f - labelLeft);
        const float w = ui.small.measure(text);
        const UiRect box{R - 12.0f - w, bottom - 24.0f, w, 18.0f};
        if (!text.empty() && clear(box) && box.y >= rowBottom) {
            recordLayout("selection", box, parent);
            shadowed(ui.small, {rect.x, bottom - 24.0f, rect.w - 12.0f, 18.0f}, text, rgb255(224, 224, 224), 1.0f);
        }
    }
}

}  // namespace velko
