// Everything the viewport draws over its image besides the gizmo: the row of controls along
// its top (options, projection, view mode, show flags, camera speed, snapping, gizmo modes),
// the statistics overlay, the per-pass GPU timing panel, the orientation indicator, the frame
// and banner of Play and Simulate, and the label of the selected actor.

#include "editor/editor.h"

#include "engine/render/settings.h"

#include <cstdio>
#include <string>

namespace velko {

namespace {

constexpr float kControlHeight = 28.0f;
constexpr Vec4 kControlBackground{0.06f, 0.06f, 0.06f, 0.82f};
constexpr Vec4 kShadow{0.0f, 0.0f, 0.0f, 0.75f};
constexpr Vec4 kNoTint{0.0f, 0.0f, 0.0f, 0.0f};  // an icon button's own icon colour
constexpr int kCheckIcon = 33;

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

void Editor::drawViewportToolbar(const UiRect& rect) {
    UiRenderer& r = uiRenderer;
    const float x0 = rect.x + 8.0f, y0 = rect.y + 8.0f, R = rect.x + rect.w;
    const auto background = [&r](const UiRect& box) { r.rect(box, kControlBackground, 4.0f); };
    // Text with its shadow one pixel right and down.
    const auto shadowed = [&r](const Font& font, const UiRect& box, const std::string& text, Vec4 color, float align) {
        r.text(font, {box.x + 1.0f, box.y + 1.0f, box.w, box.h}, text, kShadow, align);
        r.text(font, box, text, color, align);
    };

    // --- Left group: options, projection, view mode, show ---
    const UiRect options{x0, y0, kControlHeight, kControlHeight};
    background(options);
    ui.iconButton(options, 31, "Viewport options", false, kNoTint);  // no action of its own

    const UiRect projection{x0 + 32.0f, y0, 104.0f, kControlHeight};
    background(projection);
    ui.pushId("vp-persp");
    ui.menuBarItem(projection, "Perspective", "vp-persp");
    ui.popId();

    const std::string modeName = viewModeName(renderer.viewMode);
    const UiRect viewMode{x0 + 140.0f, y0, 24.0f + ui.regular.measure(modeName), kControlHeight};
    background(viewMode);
    ui.pushId("vp-lit");
    ui.menuBarItem(viewMode, modeName, "vp-lit");
    ui.popId();

    const UiRect show{viewMode.x + viewMode.w + 4.0f, y0, 64.0f, kControlHeight};
    background(show);
    ui.pushId("vp-show");
    ui.menuBarItem(show, "Show", "vp-show");
    ui.popId();

    if (ui.beginPopup("vp-persp", {projection.x, projection.y + projection.h + 2.0f}, 210.0f)) {
        // The viewport has only the perspective projection; the others are shown disabled.
        ui.menuItem("Perspective", "Alt+G", true, kCheckIcon);
        ui.menuItem("Top", "Alt+J", false, 0);
        ui.menuItem("Front", "Alt+H", false, 0);
        ui.menuItem("Side", "Alt+K", false, 0);
        ui.endPopup();
    }
    if (ui.beginPopup("vp-lit", {viewMode.x, viewMode.y + viewMode.h + 2.0f}, 240.0f)) {
        for (const ViewModeEntry& entry : kViewModeMenu) {
            if (entry.heading != nullptr) ui.menuHeading(entry.heading);
            const int mode = static_cast<int>(entry.mode);
            if (ui.menuItem(viewModeName(mode), entry.shortcut, true, renderer.viewMode == mode ? kCheckIcon : 0)) {
                renderer.viewMode = mode;
            }
        }
        ui.endPopup();
    }
    if (ui.beginPopup("vp-show", {show.x, show.y + show.h + 2.0f}, 210.0f)) {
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

    // --- Right group, from the right edge leftwards ---
    const UiRect speed{R - 60.0f, y0, 52.0f, kControlHeight};
    background(speed);
    r.icon(16, {speed.x + 6.0f, speed.y + 7.0f, 14.0f, 14.0f}, ui.theme.text);
    r.text(ui.small, {speed.x + 24.0f, speed.y, 28.0f, kControlHeight}, format("%.0f", cameraSpeed),
           ui.theme.textBright, 0.0f);

    const UiRect rotationStep{R - 112.0f, y0, 44.0f, kControlHeight};
    background(rotationStep);
    r.text(ui.small, rotationStep, format("%.0f deg", rotationSnapStep),
           rotationSnap ? ui.theme.textBright : ui.theme.textDim, 0.5f);

    const UiRect rotationButton{R - 140.0f, y0, kControlHeight, kControlHeight};
    background(rotationButton);
    if (ui.iconButton(rotationButton, 18, "Rotation snap", rotationSnap, kNoTint)) rotationSnap = !rotationSnap;

    const UiRect gridStep{R - 187.0f, y0, 40.0f, kControlHeight};
    background(gridStep);
    r.text(ui.small, gridStep, format("%gm", gridSnapSize), gridSnap ? ui.theme.textBright : ui.theme.textDim, 0.5f);

    const UiRect gridButton{R - 215.0f, y0, kControlHeight, kControlHeight};
    background(gridButton);
    if (ui.iconButton(gridButton, 20, "Grid snap", gridSnap, kNoTint)) gridSnap = !gridSnap;

    struct ModeButton {
        float offset;
        int icon;
        const char* label;
        GizmoMode mode;
    };
    const ModeButton modes[] = {{256.0f, 19, "Scale (R)", GizmoMode::Scale},
                                {287.0f, 18, "Rotate (E)", GizmoMode::Rotate},
                                {318.0f, 17, "Move (W)", GizmoMode::Move}};
    for (const ModeButton& m : modes) {
        const UiRect button{R - m.offset, y0, kControlHeight, kControlHeight};
        background(button);
        if (ui.iconButton(button, m.icon, m.label, gizmoMode == m.mode, kNoTint)) gizmoMode = m.mode;
    }

    // --- Statistics overlay and GPU timing panel ---
    if (showStats) {
        const double ms = fps > 0.0f ? 1000.0 / static_cast<double>(fps) : 0.0;
        shadowed(ui.bold, {rect.x + 12.0f, rect.y + 44.0f, 300.0f, 18.0f},
                 format("%.0f FPS   %.1f ms", static_cast<double>(fps), ms), rgb255(242, 201, 76), 0.0f);
        char draws[96];
        std::snprintf(draws, sizeof draws, "%u draws   %.0fk triangles", static_cast<unsigned>(renderer.stats.drawCalls),
                      static_cast<double>(renderer.stats.triangles) / 1000.0);
        shadowed(ui.bold, {rect.x + 12.0f, rect.y + 62.0f, 300.0f, 18.0f}, draws, rgb255(232, 232, 232), 0.0f);
    }
    if (showGpuStats) {
        const std::vector<GpuTimer::Pass>& passes = renderer.timer.passes;
        const float n = static_cast<float>(passes.size());
        r.rect({R - 338.0f, rect.y + 40.0f, 326.0f, 18.0f * n + 30.0f}, {0.0f, 0.0f, 0.0f, 0.55f}, 4.0f);
        shadowed(ui.bold, {R - 330.0f, rect.y + 46.0f, 310.0f, 18.0f},
                 format("GPU  %.2f ms     CPU  %.2f ms", static_cast<double>(renderer.timer.totalGpuMs()),
                        static_cast<double>(renderer.timer.totalCpuMs())),
                 rgb255(242, 201, 76), 0.0f);
        float rowY = rect.y + 68.0f;
        for (const GpuTimer::Pass& pass : passes) {
            shadowed(ui.small, {R - 330.0f, rowY, 170.0f, 16.0f}, pass.name, rgb255(232, 232, 232), 0.0f);
            shadowed(ui.small, {R - 160.0f, rowY, 140.0f, 16.0f},
                     format("%6.2f  %6.2f", static_cast<double>(pass.gpuMs), static_cast<double>(pass.cpuMs)),
                     rgb255(191, 227, 255), 0.0f);
            rowY += 18.0f;
        }
    }

    // --- Orientation indicator ---
    const CameraAxes axes = cameraAxes(cameraYaw, cameraPitch);
    const Vec2 c{rect.x + 46.0f, rect.y + rect.h - 46.0f};
    const float right[3] = {axes.right.x, axes.right.y, axes.right.z};
    const float up[3] = {axes.up.x, axes.up.y, axes.up.z};
    const char* const letters[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        const Vec2 end{c.x + 26.0f * right[i], c.y - 26.0f * up[i]};
        r.line(c, end, kAxisColors[i], 2.5f);
        shadowed(ui.small, {end.x - 6.0f, end.y - 9.0f, 12.0f, 18.0f}, letters[i], kAxisColors[i], 0.5f);
    }

    // --- Play frame and banner ---
    if (playing) {
        r.rectOutline({rect.x + 1.0f, rect.y + 1.0f, rect.w - 2.0f, rect.h - 2.0f}, ui.theme.success, 3.0f, 0.0f);
        const UiRect banner{rect.x + rect.w * 0.5f - 150.0f, rect.y + 8.0f, 300.0f, 26.0f};
        r.rect(banner, {0.05f, 0.25f, 0.08f, 0.85f}, 4.0f);
        if (simulating) {
            r.text(ui.bold, banner, "Simulating  -  Esc to stop", rgb255(169, 212, 255), 0.5f);
        } else {
            r.text(ui.bold, banner, "Playing in the editor  -  Esc to stop", rgb255(185, 242, 160), 0.5f);
        }
    }

    // --- Selection label ---
    if (selected != kNoEntity && scene.world.alive(selected)) {
        const Name* name = scene.world.get<Name>(selected);
        const std::string text = (name != nullptr ? name->value : std::string()) + "  (" + actorTypeName(selected) + ")";
        shadowed(ui.small, {rect.x, rect.y + rect.h - 24.0f, rect.w - 12.0f, 18.0f}, text, rgb255(224, 224, 224), 1.0f);
    }
}

}  // namespace velko
