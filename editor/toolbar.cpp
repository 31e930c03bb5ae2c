// The toolbar below the menu bar (save, mode label, content drawer, the Add menu, Play, Stop
// and Simulate with the play timer, the Platforms and Settings menus) and the status bar at
// the bottom (the drawer buttons, the console field, the version, level and frame rate).

#include "editor/editor.h"

#include <cstdio>

namespace velko {

namespace {

const Vec4 kStopRed = rgb255(224, 69, 69);
const Vec4 kSimulateBlue = rgb255(111, 180, 255);

// The status bar's two drawer buttons: label, icon, the drawer they toggle.
struct DrawerButton {
    const char* label;
    int icon;
    DrawerTab tab;
};
constexpr DrawerButton kDrawerButtons[] = {{"Content Drawer", 5, DrawerTab::ContentBrowser},
                                           {"Output Log", 30, DrawerTab::OutputLog}};

MenuRow toolbarItem(std::string label, int icon, std::function<void()> action) {
    return {MenuRow::Kind::Item, std::move(label), {}, icon, true, std::move(action)};
}

}  // namespace

std::vector<MenuRow> Editor::toolbarPopupRows(std::string_view popup) {
    std::vector<MenuRow> rows;
    if (popup == "toolbar-add") {
        rows.push_back(MenuRow::heading("PLACE ACTORS"));
        for (const char* name : {"Cube", "Sphere", "Cylinder", "Cone", "Plane", "Pine Tree", "Round Tree", "Rock", "Lantern"}) {
            const int icon = std::string_view(name).find("Tree") != std::string_view::npos ? 27 : 6;
            rows.push_back(toolbarItem(name, icon, [this, name] { placeAsset(name, placementPoint()); }));
        }
        rows.push_back(toolbarItem("Point Light", 9, [this] { addLight(placementPoint(), false); }));
        rows.push_back(toolbarItem("Spot Light", 9, [this] { addLight(placementPoint(), true); }));
        rows.push_back(MenuRow::heading("PHYSICS AND GAMEPLAY"));
        rows.push_back(toolbarItem(
            "Crate", 6, [this] { placePhysicsProp("Crate", placementPoint(), RigidBody::Shape::Box, 25.0f); }));
        rows.push_back(toolbarItem(
            "Barrel", 8, [this] { placePhysicsProp("Barrel", placementPoint(), RigidBody::Shape::Hull, 30.0f); }));
        rows.push_back(toolbarItem("Beach Ball", 7, [this] {
            const Entity e = placePhysicsProp("Beach Ball", placementPoint(), RigidBody::Shape::Sphere, 1.5f);
            if (RigidBody* body = e != kNoEntity ? scene.world.get<RigidBody>(e) : nullptr) body->bounce = 0.7f;
        }));
        rows.push_back(toolbarItem("Player Start", 16, [this] { addPlayerStart(placementPoint()); }));
    } else if (popup == "toolbar-platforms") {
        rows.push_back(MenuRow::heading("PACKAGE PROJECT"));
        for (const auto& [name, status] : {std::pair{"Linux", "now"}, std::pair{"Android", "0.3"}, std::pair{"Web", "0.3"},
                                           std::pair{"Windows", "0.3"}, std::pair{"iOS", "later"}}) {
            rows.push_back({MenuRow::Kind::Item, name, status, 0, false, {}});
        }
    } else if (popup == "toolbar-settings") {
        const auto toggle = [](std::string label, std::string shortcut, bool& flag) {
            return MenuRow{MenuRow::Kind::Item, std::move(label), std::move(shortcut), flag ? 33 : 0, true,
                           [&flag] { flag = !flag; }};
        };
        rows.push_back(MenuRow::heading("VIEWPORT"));
        rows.push_back(toggle("Grid", "G", showGrid));
        rows.push_back(toggle("Fog", "", showFog));
        rows.push_back(toggle("Bloom", "", bloom));
        rows.push_back(toggle("Stats", "", showStats));
    }
    return rows;
}

void Editor::drawToolbar(const UiRect& r) {
    const float X = r.x, Y = r.y, W = r.w, H = r.h;
    const float s = H - 12.0f;
    const UiTheme& theme = ui.theme;
    uiRenderer.rect(r, theme.tabBar, 0.0f);
    uiRenderer.rect({X, Y + H - 1.0f, W, 1.0f}, theme.separator, 0.0f);

    if (ui.iconButton({X + 8.0f, Y + 6.0f, s, s}, 4, "Save the current level (Ctrl+S)", false, {})) saveLevel(levelName);

    const float bx = X + 8.0f + s + 10.0f;
    uiRenderer.rect({bx, Y + 6.0f, 150.0f, s}, theme.button, 4.0f);
    uiRenderer.icon(17, {bx + 9.0f, Y + 14.0f, s - 16.0f, s - 16.0f}, theme.textBright);
    uiRenderer.text(ui.regular, {bx + 32.0f, Y + 6.0f, 150.0f, s}, "Selection Mode", theme.textBright, 0.0f);

    if (ui.iconButton({bx + 158.0f, Y + 6.0f, s, s}, 5, "Content Drawer (Ctrl+Space)", drawer == DrawerTab::ContentBrowser,
                      {})) {
        drawer = drawer == DrawerTab::ContentBrowser ? DrawerTab::Closed : DrawerTab::ContentBrowser;
    }

    const float ax = bx + 158.0f + s + 4.0f;
    ui.pushId("add");
    const bool addOpen = ui.menuBarItem({ax, Y + 6.0f, 84.0f, s}, "", "toolbar-add");
    ui.popId();
    uiRenderer.icon(6, {ax + 10.0f, Y + 13.0f, s - 14.0f, s - 14.0f}, addOpen ? theme.textBright : theme.success);
    uiRenderer.icon(13, {ax + 30.0f, Y + 15.0f, s - 18.0f, s - 18.0f}, theme.textBright);
    uiRenderer.text(ui.regular, {ax + 50.0f, Y + 6.0f, 40.0f, s}, "Add", theme.textBright, 0.0f);
    if (ui.beginPopup("toolbar-add", {ax, Y + H}, 250.0f)) {
        drawMenuRows(ui, [this] { return toolbarPopupRows("toolbar-add"); });
        ui.endPopup();
    }

    uiRenderer.rect({ax + 96.0f, Y + 10.0f, 1.0f, s - 8.0f}, theme.border, 0.0f);

    // Play, Stop and Simulate each see the state the button before them left, so a click on
    // Play shows a red Stop in the same frame.
    const float px = ax + 108.0f;
    if (ui.iconButton({px, Y + 6.0f, s + 6.0f, s}, 1, playing ? "Playing" : "Play in the editor (F5)", false,
                      playing ? theme.textDim : theme.success) &&
        !playing) {
        startPlay(false);
    }
    const float sx = px + s + 10.0f;
    if (ui.iconButton({sx, Y + 6.0f, s, s}, 2, "Stop (Esc)", false, playing ? kStopRed : theme.textDim) && playing) {
        stopPlay();
    }
    const float mx = sx + s + 6.0f;
    if (ui.iconButton({mx, Y + 6.0f, s, s}, 28, "Simulate: physics without the player (Alt+S)", simulating,
                      playing ? theme.textDim : kSimulateBlue) &&
        !playing) {
        startPlay(true);
    }
    if (playing) {
        char timer[48];
        std::snprintf(timer, sizeof timer, "%s  %.1fs", simulating ? "Simulating" : "Playing", playTime);
        uiRenderer.text(ui.bold, {mx + s + 10.0f, Y + 6.0f, 160.0f, s}, timer, simulating ? kSimulateBlue : theme.success,
                        0.0f);
    }

    const float gx = X + W - 112.0f;
    ui.pushId("settings");
    const bool settingsOpen = ui.menuBarItem({gx, Y + 6.0f, 104.0f, s}, "", "toolbar-settings");
    ui.popId();
    uiRenderer.icon(14, {gx + 10.0f, Y + 14.0f, s - 16.0f, s - 16.0f}, settingsOpen ? theme.textBright : theme.text);
    uiRenderer.text(ui.regular, {gx + 34.0f, Y + 6.0f, 70.0f, s}, "Settings", theme.textBright, 0.0f);

    const float fx = gx - 112.0f;
    ui.pushId("platforms");
    const bool platformsOpen = ui.menuBarItem({fx, Y + 6.0f, 104.0f, s}, "", "toolbar-platforms");
    ui.popId();
    uiRenderer.icon(31, {fx + 10.0f, Y + 14.0f, s - 16.0f, s - 16.0f}, platformsOpen ? theme.textBright : theme.text);
    uiRenderer.text(ui.regular, {fx + 34.0f, Y + 6.0f, 70.0f, s}, "Platforms", theme.textBright, 0.0f);

    if (ui.beginPopup("toolbar-platforms", {fx - 120.0f, Y + H}, 230.0f)) {
        drawMenuRows(ui, [this] { return toolbarPopupRows("toolbar-platforms"); });
        ui.endPopup();
    }
    if (ui.beginPopup("toolbar-settings", {gx - 150.0f, Y + H}, 260.0f)) {
        drawMenuRows(ui, [this] { return toolbarPopupRows("toolbar-settings"); });
        ui.endPopup();
    }
}

void Editor::drawStatusBar(const UiRect& r) {
    const float X = r.x, Y = r.y, W = r.w, H = r.h;
    const UiTheme& theme = ui.theme;
    uiRenderer.rect(r, theme.background, 0.0f);
    uiRenderer.rect({X, Y, W, 1.0f}, theme.separator, 0.0f);

    float x = X + 6.0f;
    for (const DrawerButton& b : kDrawerButtons) {
        const float width = ui.regular.measure(b.label) + 38.0f;
        const UiRect button{x, Y + 3.0f, width, H - 6.0f};
        ui.pushId(b.label);
        if (ui.button(button, "", false, 0)) drawer = drawer == b.tab ? DrawerTab::Closed : b.tab;
        ui.popId();
        if (drawer == b.tab) {
            Vec4 highlight = theme.accent;
            highlight.w *= 0.9f;
            uiRenderer.rect(button, highlight, 3.0f);
        }
        uiRenderer.icon(b.icon, {x + 8.0f, Y + 7.0f, H - 14.0f, H - 14.0f}, theme.textBright);
        uiRenderer.text(ui.regular, {x + 28.0f, Y + 3.0f, width, H - 6.0f}, b.label, theme.textBright, 0.0f);
        x += width + 4.0f;
    }

    // The console line. Enter ends the field's editing as it is drawn, so whether Enter was
    // meant for the console is decided by the focus before the field sees it.
    const float e = x;
    uiRenderer.text(ui.bold, {e + 4.0f, Y, 40.0f, H}, "Cmd", theme.text, 0.0f);
    const bool consoleFocused = ui.focused != 0 && ui.focused == ui.id("console");
    ui.textField({e + 40.0f, Y + 3.0f, 320.0f, H - 6.0f}, "console", consoleLine, "Enter Console Command", 0);
    if (consoleFocused && ui.input->pressed[static_cast<int>(Key::Enter)] && !consoleLine.empty()) {
        const std::string line = consoleLine;
        consoleLine.clear();
        runCommand(line);
    }

    char summary[128];
    std::snprintf(summary, sizeof summary, "%s   %s%s   %.0f FPS", kEditorProduct, levelName.c_str(),
                  unsaved ? " (unsaved)" : "", static_cast<double>(fps));
    uiRenderer.text(ui.small, {X, Y, W - 12.0f, H}, summary, theme.textDim, 1.0f);
}

}  // namespace velko
