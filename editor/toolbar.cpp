// The toolbar below the menu bar (save, mode label, content drawer, the Add menu, Play, Stop
// and Simulate with the play timer, the Platforms and Settings menus) and the status bar at
// the bottom (the drawer buttons, the console field, the version, level and frame rate).

#include "editor/editor.h"

#include "engine/render/settings.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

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
            rows.push_back(toolbarItem(name, icon, [this, name] { placeAsset(name, placementPointFor(name)); }));
        }
        rows.push_back(toolbarItem("Point Light", 9, [this] { addLight(placementPointFor("Lantern"), false); }));
        rows.push_back(toolbarItem("Spot Light", 9, [this] { addLight(placementPointFor("Lantern"), true); }));
        rows.push_back(MenuRow::heading("PHYSICS AND GAMEPLAY"));
        const auto prop = [this](const char* key, RigidBody::Shape shape, float mass) {
            return placePhysicsProp(key, placementPointFor(key), shape, mass);
        };
        rows.push_back(toolbarItem("Crate", 6, [prop] { prop("Crate", RigidBody::Shape::Box, 25.0f); }));
        rows.push_back(toolbarItem("Barrel", 8, [prop] { prop("Barrel", RigidBody::Shape::Hull, 30.0f); }));
        rows.push_back(toolbarItem("Beach Ball", 7, [this, prop] {
            const Entity e = prop("Beach Ball", RigidBody::Shape::Sphere, 1.5f);
            if (RigidBody* body = e != kNoEntity ? scene.world.get<RigidBody>(e) : nullptr) body->bounce = 0.7f;
        }));
        rows.push_back(toolbarItem("Player Start", 16, [this] { addPlayerStart(placementPointFor("")); }));
    } else if (popup == "toolbar-platforms") {
        rows.push_back(MenuRow::heading("PACKAGE PROJECT"));
        // Linux packages the level (packaging.cpp); the others say when they come.
        rows.push_back({MenuRow::Kind::Item, "Linux", "now", 0, true, [this] { ui.openPopup("package-project"); }});
        for (const auto& [name, status] : {std::pair{"Android", "0.3"}, std::pair{"Web", "0.3"},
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
        // The viewport's quality level (the one detected says so) and its texture filtering,
        // which steps through the values taken; both kept in the preferences.
        rows.push_back(MenuRow::heading("ENGINE SCALABILITY"));
        const int level = renderer.settings.quality;
        for (int q = 0; q < kQualityCount; ++q) {
            rows.push_back({MenuRow::Kind::Item, qualityName(q), q == level && quality.detected ? "detected" : "",
                            q == level ? 33 : 0, true, [this, q] { setQuality(q, true); }});
        }
        const int filtering = renderer.settings.maxAnisotropy;
        rows.push_back({MenuRow::Kind::Item, "Texture Filtering", std::to_string(filtering) + "x", 0, true, [this, filtering] {
                            const int* next = std::upper_bound(std::begin(kFilteringLevels), std::end(kFilteringLevels), filtering);
                            setTextureFiltering(next != std::end(kFilteringLevels) ? *next : kFilteringLevels[0], true);
                        }});
    }
    return rows;
}

namespace {

// What the toolbar shows in a narrow window: 2 all of a control, 1 its icon alone (the play
// timer: its seconds alone; Save and the drawer button: shown), 0 none of it. Controls shrink, then go, in this order until the
// bar has room: the timer, Platforms, Settings and the mode box shrink; the timer, Platforms
// and the mode box go; Add shrinks; the drawer button, Settings, Add and Save go. Play, Stop
// and Simulate always show.
struct ToolbarLayout {
    int save = 1, mode = 2, content = 1, add = 2, timer = 2, platforms = 2, settings = 2;
};

constexpr float kModeBoxWidth = 150.0f, kAddWidth = 84.0f, kMenuButtonWidth = 104.0f, kIconButtonWidth = 36.0f;

// Left end of the right-hand group and right end of the left one, for button side s.
float toolbarLeftEnd(const ToolbarLayout& t, float s, float timerWidth, float shortTimerWidth) {
    float x = 8.0f;
    if (t.save) x += s + 10.0f;
    if (t.mode) x += (t.mode == 2 ? kModeBoxWidth : s) + 8.0f;
    if (t.content) x += s + 4.0f;
    if (t.add) x += (t.add == 2 ? kAddWidth : kIconButtonWidth) + 24.0f;
    x += (s + 10.0f) + (s + 6.0f) + s;  // Play, Stop, Simulate
    if (t.timer) x += 10.0f + (t.timer == 2 ? timerWidth : shortTimerWidth);
    return x;
}

float toolbarRightWidth(const ToolbarLayout& t) {
    float w = 0.0f;
    if (t.settings) w += (t.settings == 2 ? kMenuButtonWidth : kIconButtonWidth) + 8.0f;
    if (t.platforms) w += (t.platforms == 2 ? kMenuButtonWidth : kIconButtonWidth) + 8.0f;
    return w;
}

ToolbarLayout toolbarLayout(float width, float s, bool playing, float timerWidth, float shortTimerWidth) {
    ToolbarLayout t;
    if (!playing) t.timer = 0;
    const auto fits = [&] { return toolbarLeftEnd(t, s, timerWidth, shortTimerWidth) + 8.0f + toolbarRightWidth(t) <= width; };
    int* const order[] = {&t.timer, &t.platforms, &t.settings, &t.mode,     &t.timer, &t.platforms,
                          &t.mode,  &t.add,       &t.content,  &t.settings, &t.add,   &t.save};
    for (int* step : order) {
        if (fits()) break;
        if (*step > 0) --*step;
    }
    return t;
}

}  // namespace

void Editor::drawToolbar(const UiRect& r) {
    const float X = r.x, Y = r.y, W = r.w, H = r.h;
    const float s = H - 12.0f;
    const UiTheme& theme = ui.theme;
    const int bar = recordLayout("toolbar", r);
    uiRenderer.rect(r, theme.tabBar, 0.0f);
    uiRenderer.rect({X, Y + H - 1.0f, W, 1.0f}, theme.separator, 0.0f);

    char timer[48] = "", shortTimer[24] = "";
    if (playing) {
        std::snprintf(timer, sizeof timer, "%s  %.1fs", simulating ? "Simulating" : "Playing", session.playTime());
        std::snprintf(shortTimer, sizeof shortTimer, "%.1fs", session.playTime());
    }
    const ToolbarLayout t = toolbarLayout(W, s, playing, ui.bold.measure(timer), ui.bold.measure(shortTimer));

    float x = X + 8.0f;
    if (t.save) {
        const UiRect save{x, Y + 6.0f, s, s};
        recordLayout("save", save, bar);
        if (ui.iconButton(save, 4, "Save the current level (Ctrl+S)", false, {})) saveCurrentLevel();
        x += s + 10.0f;
    }

    if (t.mode) {
        const float w = t.mode == 2 ? kModeBoxWidth : s;
        recordLayout("mode", {x, Y + 6.0f, w, s}, bar);
        uiRenderer.rect({x, Y + 6.0f, w, s}, theme.button, 4.0f);
        uiRenderer.icon(17, {x + 9.0f, Y + 14.0f, s - 16.0f, s - 16.0f}, theme.textBright);
        if (t.mode == 2) uiRenderer.text(ui.regular, {x + 32.0f, Y + 6.0f, w, s}, "Selection Mode", theme.textBright, 0.0f);
        x += w + 8.0f;
    }

    if (t.content) {
        const UiRect content{x, Y + 6.0f, s, s};
        recordLayout("content drawer", content, bar);
        if (ui.iconButton(content, 5, "Content Drawer (Ctrl+Space)", drawer == DrawerTab::ContentBrowser, {})) {
            drawer = drawer == DrawerTab::ContentBrowser ? DrawerTab::Closed : DrawerTab::ContentBrowser;
        }
        x += s + 4.0f;
    }

    // The Add menu also opens from the content browser: its popup hangs here either way.
    const float ax = x;
    if (t.add) {
        const float w = t.add == 2 ? kAddWidth : kIconButtonWidth;
        recordLayout("add", {ax, Y + 6.0f, w, s}, bar);
        ui.pushId("add");
        const bool addOpen = ui.menuBarItem({ax, Y + 6.0f, w, s}, "", "toolbar-add");
        ui.popId();
        if (t.add == 2) {
            uiRenderer.icon(6, {ax + 10.0f, Y + 13.0f, s - 14.0f, s - 14.0f}, addOpen ? theme.textBright : theme.success);
            uiRenderer.icon(13, {ax + 30.0f, Y + 15.0f, s - 18.0f, s - 18.0f}, theme.textBright);
            uiRenderer.text(ui.regular, {ax + 50.0f, Y + 6.0f, 40.0f, s}, "Add", theme.textBright, 0.0f);
        } else {
            uiRenderer.icon(13, {ax + (w - (s - 18.0f)) / 2.0f, Y + 15.0f, s - 18.0f, s - 18.0f},
                            addOpen ? theme.textBright : theme.success);
        }
        uiRenderer.rect({ax + w + 12.0f, Y + 10.0f, 1.0f, s - 8.0f}, theme.border, 0.0f);
        x += w + 24.0f;
    }
    if (ui.beginPopup("toolbar-add", {ax, Y + H}, 250.0f)) {
        drawMenuRows(ui, [this] { return toolbarPopupRows("toolbar-add"); });
        ui.endPopup();
    }

    // Play, Stop and Simulate each see the state the button before them left, so a click on
    // Play shows a red Stop in the same frame.
    const float px = x;
    recordLayout("play", {px, Y + 6.0f, s + 6.0f, s}, bar);
    if (ui.iconButton({px, Y + 6.0f, s + 6.0f, s}, 1, playing ? "Playing" : "Play in the editor (F5)", false,
                      playing ? theme.textDim : theme.success) &&
        !playing) {
        startPlay(false);
    }
    const float sx = px + s + 10.0f;
    recordLayout("stop", {sx, Y + 6.0f, s, s}, bar);
    if (ui.iconButton({sx, Y + 6.0f, s, s}, 2, "Stop (Esc)", false, playing ? kStopRed : theme.textDim) && playing) {
        stopPlay();
    }
    const float mx = sx + s + 6.0f;
    recordLayout("simulate", {mx, Y + 6.0f, s, s}, bar);
    if (ui.iconButton({mx, Y + 6.0f, s, s}, 28, "Simulate: physics without the player (Alt+S)", simulating,
                      playing ? theme.textDim : kSimulateBlue) &&
        !playing) {
        startPlay(true);
    }
    if (t.timer) {
        const char* text = t.timer == 2 ? timer : shortTimer;
        const float w = ui.bold.measure(text);
        recordLayout("timer", {mx + s + 10.0f, Y + 6.0f, w, s}, bar);
        uiRenderer.text(ui.bold, {mx + s + 10.0f, Y + 6.0f, w + 4.0f, s}, text, simulating ? kSimulateBlue : theme.success,
                        0.0f);
    }

    // The right-hand menus, from the right edge; with little room, their icons alone.
    float right = X + W - 8.0f;
    const auto menuButton = [&](int state, const char* id, const char* label, const char* popup, int icon) {
        const float w = state == 2 ? kMenuButtonWidth : kIconButtonWidth;
        const UiRect b{right - w, Y + 6.0f, w, s};
        right -= w + 8.0f;
        recordLayout(id, b, bar);
        ui.pushId(id);
        const bool open = ui.menuBarItem(b, "", popup);
        ui.popId();
        const Vec4 color = open ? theme.textBright : theme.text;
        if (state == 2) {
            uiRenderer.icon(icon, {b.x + 10.0f, Y + 14.0f, s - 16.0f, s - 16.0f}, color);
            uiRenderer.text(ui.regular, {b.x + 34.0f, Y + 6.0f, 70.0f, s}, label, theme.textBright, 0.0f);
        } else {
            uiRenderer.icon(icon, {b.x + (w - (s - 16.0f)) / 2.0f, Y + 14.0f, s - 16.0f, s - 16.0f}, color);
        }
        return b.x;
    };
    // Their menus hang from where the full buttons would be, kept inside the window.
    const float gx = t.settings ? menuButton(t.settings, "settings", "Settings", "toolbar-settings", 14) : X + W - 112.0f;
    const float fx = t.platforms ? menuButton(t.platforms, "platforms", "Platforms", "toolbar-platforms", 31) : gx - 112.0f;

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
    const int bar = recordLayout("status bar", r);
    uiRenderer.rect(r, theme.background, 0.0f);
    uiRenderer.rect({X, Y, W, 1.0f}, theme.separator, 0.0f);

    // The level's name, cut with "..." past 200 pixels, with its state and the frame rate.
    char rate[48];
    if (viewportAnimates()) {
        std::snprintf(rate, sizeof rate, "%.0f FPS", static_cast<double>(fps));
    } else {
        std::snprintf(rate, sizeof rate, "%s", viewportIdleText().c_str());
    }
    const std::string level = ellipsize(ui.small, levelName, 200.0f) + (unsaved ? " (unsaved)" : "");
    // A start-up failure the user should see takes the summary's place, in the log's error
    // colour, until a level opens.
    const bool notice = !statusBar.notice.empty();
    // Packaging takes it too, in the accent colour: how far it got, then what it wrote, for a
    // few seconds.
    const std::string packagingLine = notice ? std::string() : packaging.statusLine();
    const bool packagingShown = !packagingLine.empty();
    const std::string shortText =
        notice ? ellipsize(ui.small, statusBar.notice, std::max(200.0f, 0.45f * W))
        : packagingShown ? ellipsize(ui.small, packagingLine, std::max(200.0f, 0.45f * W))
                         : level + "   " + rate;
    const std::string fullText = notice || packagingShown ? shortText : std::string(kEditorProduct) + "   " + shortText;
    const char* const summary = fullText.c_str();
    const char* const shortSummary = shortText.c_str();

    // In a narrow window the summary shortens, then goes; the console field narrows; the
    // drawer buttons keep their icons alone; the "Cmd" label goes.
    struct Stage {
        bool labels, cmd;
        const char* summary;
        float leastField;
    };
    const Stage stages[] = {{true, true, summary, 320.0f},  {true, true, shortSummary, 320.0f},
                            {true, true, shortSummary, 200.0f}, {true, true, nullptr, 200.0f},
                            {true, true, nullptr, 160.0f},   {false, true, nullptr, 160.0f},
                            {false, true, nullptr, 100.0f},  {false, false, nullptr, 0.0f}};
    const auto buttonWidth = [&](const DrawerButton& b, bool labels) {
        return labels ? ui.regular.measure(b.label) + 38.0f : H - 6.0f + 4.0f;
    };
    Stage chosen = stages[0];
    float fieldWidth = 0.0f;
    for (const Stage& stage : stages) {
        float x = X + 6.0f;
        for (const DrawerButton& b : kDrawerButtons) x += buttonWidth(b, stage.labels) + 4.0f;
        if (stage.cmd) x += 40.0f;
        float room = X + W - 8.0f - x;
        if (stage.summary != nullptr) room -= ui.small.measure(stage.summary) + 16.0f;
        chosen = stage;
        fieldWidth = std::max(0.0f, std::min(320.0f, room));
        if (room >= stage.leastField) break;
    }

    float x = X + 6.0f;
    for (const DrawerButton& b : kDrawerButtons) {
        const float width = buttonWidth(b, chosen.labels);
        const UiRect button{x, Y + 3.0f, width, H - 6.0f};
        recordLayout(b.label, button, bar);
        ui.pushId(b.label);
        if (ui.button(button, "", false, 0)) drawer = drawer == b.tab ? DrawerTab::Closed : b.tab;
        ui.popId();
        if (drawer == b.tab) {
            Vec4 highlight = theme.accent;
            highlight.w *= 0.9f;
            uiRenderer.rect(button, highlight, 3.0f);
        }
        uiRenderer.icon(b.icon, {x + 8.0f, Y + 7.0f, H - 14.0f, H - 14.0f}, theme.textBright);
        if (chosen.labels) uiRenderer.text(ui.regular, {x + 28.0f, Y + 3.0f, width, H - 6.0f}, b.label, theme.textBright, 0.0f);
        x += width + 4.0f;
    }

    // The console line: each Enter typed into it runs the line (a click, typing and Enter
    // inside one slow frame too), and the field keeps the keyboard for the next command.
    const float e = x;
    float fieldX = e;
    if (chosen.cmd) {
        recordLayout("Cmd", {e + 4.0f, Y + 3.0f, ui.bold.measure("Cmd"), H - 6.0f}, bar);
        uiRenderer.text(ui.bold, {e + 4.0f, Y, 40.0f, H}, "Cmd", theme.text, 0.0f);
        fieldX = e + 40.0f;
    }
    recordLayout("console", {fieldX, Y + 3.0f, fieldWidth, H - 6.0f}, bar);
    statusBar.consoleEntered.clear();
    ui.lineField({fieldX, Y + 3.0f, fieldWidth, H - 6.0f}, "console", consoleLine, "Enter Console Command", 0,
                 statusBar.consoleEntered);
    for (const std::string& line : statusBar.consoleEntered) {
        if (!line.empty()) runCommand(line);  // Enter on an empty line does nothing
    }

    const float summaryWidth = chosen.summary != nullptr ? ui.small.measure(chosen.summary) : 0.0f;
    if (chosen.summary != nullptr) {
        recordLayout("summary", {X + W - 12.0f - summaryWidth, Y + 3.0f, summaryWidth, H - 6.0f}, bar);
        uiRenderer.text(ui.small, {X, Y, W - 12.0f, H}, chosen.summary,
                        notice           ? logLineColor(static_cast<int>(LogLevel::Error))
                        : packagingShown ? theme.accent
                                         : theme.textDim,
                        1.0f);
    }
}

}  // namespace velko
