// The menu bar and its eight menus, and the two level popups: "open-level" (the saved levels)
// and "save-as" (a name field checked by the level-name rule before anything is written).

#include "editor/editor.h"

#include "engine/content/starter.h"
#include "engine/core/log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>

namespace velko {

namespace {

// Menu popups hang below the bar at this height.
constexpr float kMenuTop = 28.0f;
constexpr float kMenuWidth = 270.0f;
constexpr float kTitlesLeft = 40.0f;
// Heights of a popup's rows: a heading, a menu item, the Save As name field and its note.
constexpr float kHeadingRow = 22.0f, kItemRow = 26.0f, kNameRow = 30.0f, kNoteRow = 20.0f;

// Left edges of the menu titles in the bar (the bar starts at x = 0).
using MenuTitleLefts = std::array<float, std::size(kMainMenuTitles)>;
MenuTitleLefts menuTitleLefts(const Font& font) {
    MenuTitleLefts lefts{};
    float x = kTitlesLeft;
    for (size_t i = 0; i < lefts.size(); ++i) {
        lefts[i] = x;
        x += font.measure(kMainMenuTitles[i]) + 18.0f + 2.0f;
    }
    return lefts;
}

MenuRow item(std::string label, std::string shortcut, int icon, bool enabled, std::function<void()> action) {
    return {MenuRow::Kind::Item, std::move(label), std::move(shortcut), icon, enabled, std::move(action)};
}

}  // namespace

void drawMenuRows(UiContext& ui, const std::function<std::vector<MenuRow>()>& build) {
    std::vector<MenuRow> rows = build();
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuRow& row = rows[i];
        if (row.kind == MenuRow::Kind::Heading) {
            ui.menuHeading(row.label);
        } else if (row.kind == MenuRow::Kind::Separator) {
            ui.menuSeparator();
        } else if (ui.menuItem(row.label, row.shortcut, row.enabled, row.icon) && row.action) {
            const std::function<void()> action = row.action;
            action();
            rows = build();  // the same rows, with the state the action left
        }
    }
}

std::vector<MenuRow> Editor::mainMenuRows(std::string_view title) {
    std::vector<MenuRow> rows;
    const bool any = selected != kNoEntity;
    if (title == "File") {
        rows.push_back(MenuRow::heading("LEVEL"));
        rows.push_back(item("New Level", "Ctrl+N", 29, true, [this] { requestNewLevel(); }));
        rows.push_back(item("Open Level...", "Ctrl+O", 5, true, [this] { ui.openPopup("open-level"); }));
        rows.push_back(item("Save Current Level", "Ctrl+S", 4, true, [this] { saveCurrentLevel(); }));
        rows.push_back(item("Save Current Level As...", "", 4, true, [this] {
            saveAsName = levelName + " Copy";
            ui.openPopup("save-as");
        }));
        rows.push_back(MenuRow::separator());
        // Ends the run as the console's quit does, after this frame; with unsaved changes
        // the user is asked first (a script's run goes on at once, as before). A test script
        // still reports its checks (and a failed one gives status 2).
        rows.push_back(item("Exit", "", 24, true, [this] { requestExit(); }));
    } else if (title == "Edit") {
        rows.push_back(item("Undo", "Ctrl+Z", 0, !undoStack.empty(), [this] { undo(); }));
        rows.push_back(item("Redo", "Ctrl+Y", 0, !redoStack.empty(), [this] { redo(); }));
        rows.push_back(MenuRow::separator());
        rows.push_back(item("Duplicate", "Ctrl+D", 35, any, [this] { duplicateSelected(); }));
        rows.push_back(item("Delete", "Delete", 34, any, [this] { deleteSelectedIfAny(); }));
        rows.push_back(item("Select None", "Esc", 0, any, [this] { select(kNoEntity); }));
        rows.push_back(MenuRow::separator());
        rows.push_back(item("Editor Preferences...", "", 14, true, [this] { ui.openPopup("preferences"); }));
    } else if (title == "Window") {
        const auto check = [](bool on) { return on ? 33 : 0; };
        rows.push_back(item("Outliner", "", check(showOutliner), true, [this] { showOutliner = !showOutliner; }));
        rows.push_back(item("Details", "", check(showDetails), true, [this] { showDetails = !showDetails; }));
        rows.push_back(item("Content Drawer", "Ctrl+Space", check(drawer == DrawerTab::ContentBrowser), true, [this] {
            drawer = drawer == DrawerTab::ContentBrowser ? DrawerTab::Closed : DrawerTab::ContentBrowser;
        }));
        rows.push_back(item("Output Log", "", check(drawer == DrawerTab::OutputLog), true, [this] {
            drawer = drawer == DrawerTab::OutputLog ? DrawerTab::Closed : DrawerTab::OutputLog;
        }));
        rows.push_back(item("Viewport Stats", "", check(showStats), true, [this] { showStats = !showStats; }));
    } else if (title == "Tools") {
        // Stopped early only when the display went away or a shader program failed, which the
        // run loop ends on.
        rows.push_back(item("Regenerate Thumbnails", "", 5, true, [this] { (void)renderThumbnails(); }));
        rows.push_back(item("Rebuild Starter Island", "", 25, true, [this] {
            stopPlayIfPlaying();  // the level document, never the playing copy
            pushUndo();
            buildStarterLevel(scene, assets, sun, environment, false);
            select(kNoEntity);
            log(LogLevel::Info, "Rebuilt the starter island");
        }));
    } else if (title == "Build") {
        const auto nothingToBake = [] {
            log(LogLevel::Info, "Build: lighting in Velko Engine is fully dynamic, so there is nothing to bake");
        };
        rows.push_back(item("Build Lighting Only", "", 9, true, nothingToBake));
        rows.push_back(item("Build All Levels", "", 29, true, nothingToBake));
    } else if (title == "Select") {
        const Transform* t = any ? scene.world.get<Transform>(selected) : nullptr;
        const Entity parent = t != nullptr ? t->parent : kNoEntity;
        rows.push_back(item("Select Parent", "", 0, parent != kNoEntity, [this, parent] { select(parent); }));
        rows.push_back(item("Select None", "Esc", 0, any, [this] { select(kNoEntity); }));
    } else if (title == "Actor") {
        const auto place = [this](const char* key) { return [this, key] { placeAsset(key, placementPointFor(key)); }; };
        rows.push_back(MenuRow::heading("BASIC SHAPES"));
        rows.push_back(item("Cube", "", 6, true, place("Cube")));
        rows.push_back(item("Sphere", "", 7, true, place("Sphere")));
        rows.push_back(item("Cylinder", "", 8, true, place("Cylinder")));
        rows.push_back(item("Cone", "", 6, true, place("Cone")));
        rows.push_back(item("Plane", "", 6, true, place("Plane")));
        rows.push_back(MenuRow::heading("LIGHTS"));
        rows.push_back(item("Point Light", "", 9, true, [this] { addLight(placementPointFor("Lantern"), false); }));
        rows.push_back(item("Spot Light", "", 9, true, [this] { addLight(placementPointFor("Lantern"), true); }));
        rows.push_back(MenuRow::heading("PHYSICS"));
        const auto prop = [this](const char* key, RigidBody::Shape shape) {
            return [this, key, shape] { placePhysicsProp(key, placementPointFor(key), shape, 0.0f); };
        };
        rows.push_back(item("Physics Cube", "", 6, true, prop("Cube", RigidBody::Shape::Box)));
        rows.push_back(item("Physics Sphere", "", 7, true, prop("Sphere", RigidBody::Shape::Sphere)));
        rows.push_back(MenuRow::heading("GAMEPLAY"));
        rows.push_back(item("Player Start", "", 16, true, [this] { addPlayerStart(placementPointFor("")); }));
        rows.push_back(MenuRow::heading("OTHER"));
        rows.push_back(item("Empty Actor", "", 32, true, [this] { addEmptyActor(placementPointFor("")); }));
    } else if (title == "Help") {
        rows.push_back(item("Documentation", "", 30, true, [] {
            log(LogLevel::Info, "Documentation: README.md and docs/ in the Velko Engine folder");
        }));
        rows.push_back(item("About Velko Engine", "", 28, true, [this] {
            aboutOpen = true;
            ui.openPopup("about");
        }));
    }
    return rows;
}

namespace {

// The menu bar's parts in a bar `width` pixels wide: how many menu titles show (the rest
// gather under a "..." title), the level-name box and whether the project name shows.
struct MenuBarLayout {
    size_t titles = 0;   // titles shown, from the first
    UiRect more;         // the "..." title; zero-sized when every title shows
    UiRect levelBox;     // zero-sized when hidden
    bool project = true;
};

constexpr float kTitlePadding = 18.0f, kTitleGap = 2.0f, kBarGap = 8.0f;
constexpr const char* kMoreTitle = "...";

MenuBarLayout menuBarLayout(const UiContext& ui, const MenuTitleLefts& lefts, float width, float nameWidth) {
    MenuBarLayout m;
    const size_t count = lefts.size();
    const auto titleEnd = [&](size_t n) {  // right edge of the first n titles
        return n == 0 ? kTitlesLeft - kTitleGap : lefts[n - 1] + ui.regular.measure(kMainMenuTitles[n - 1]) + kTitlePadding;
    };
    const float projectWidth = ui.small.measure("VelkoProject");
    const float fullBox = nameWidth + 40.0f;
    // The box keeps its icon and a few letters with "..." at least.
    const float leastBox = 30.0f + ui.bold.measure("W...") + 10.0f;
    const float moreWidth = ui.regular.measure(kMoreTitle) + kTitlePadding;

    m.titles = count;
    // As wide as the level name asks, left of the project name.
    const float usualX = width - nameWidth - 190.0f;
    if (titleEnd(count) + kBarGap <= usualX && usualX + fullBox <= width - 10.0f - projectWidth - kBarGap) {
        m.levelBox = {usualX, 4.0f, fullBox, 26.0f};
        return m;
    }
    m.project = false;
    // Every title, and the box at the right edge, cut to the room left.
    float room = width - kBarGap - (titleEnd(count) + kBarGap);
    if (room >= leastBox) {
        const float w = std::min(fullBox, room);
        m.levelBox = {width - kBarGap - w, 4.0f, w, 26.0f};
        return m;
    }
    // The titles that fit beside the least box, the others under "...".
    size_t n = count;
    while (n > 0 && titleEnd(n) + kTitleGap + moreWidth + kBarGap + leastBox + kBarGap > width) --n;
    m.titles = n;
    m.more = {titleEnd(n) + kTitleGap, 3.0f, moreWidth, 24.0f};
    room = width - kBarGap - (m.more.x + m.more.w + kBarGap);
    if (room >= leastBox) {
        const float w = std::min(fullBox, room);
        m.levelBox = {width - kBarGap - w, 4.0f, w, 26.0f};
    }
    return m;
}

}  // namespace

void Editor::drawMenuBar(const UiRect& r) {
    const int bar = recordLayout("menu bar", r);
    uiRenderer.rect(r, ui.theme.background, 0.0f);

    const Vec2 c{r.x + 20.0f, r.y + r.h / 2.0f};
    const UiRect badge{c.x - 11.0f, c.y - 11.0f, 22.0f, 22.0f};
    recordLayout("logo", badge, bar);
    if (iconTexture != 0) {
        uiRenderer.image(badge, iconTexture, {1.0f, 1.0f, 1.0f, 1.0f}, false);
    } else {
        uiRenderer.circle(c, 11.0f, rgb255(216, 216, 216));
        uiRenderer.text(ui.bold, badge, "VE", rgb255(17, 17, 17), 0.5f);
    }

    const std::string shown = unsaved ? levelName + " *" : levelName;
    const MenuTitleLefts lefts = menuTitleLefts(ui.regular);
    const MenuBarLayout m = menuBarLayout(ui, lefts, r.w, ui.bold.measure(shown));
    menuBar.titlesShown = m.titles;
    menuBar.moreLeft = r.x + m.more.x;

    for (size_t i = 0; i < m.titles; ++i) {
        const char* title = kMainMenuTitles[i];
        const UiRect t{r.x + lefts[i], r.y + 3.0f, ui.regular.measure(title) + kTitlePadding, r.h - 6.0f};
        recordLayout(std::string("menu ") + title, t, bar);
        ui.menuBarItem(t, title, title);
    }
    if (m.more.w > 0.0f) {
        const UiRect t{r.x + m.more.x, r.y + m.more.y, m.more.w, m.more.h};
        recordLayout("menu ...", t, bar);
        ui.menuBarItem(t, kMoreTitle, "menu-more");
    }

    if (m.levelBox.w > 0.0f) {
        // A name longer than the box ends in "...".
        const UiRect box{r.x + m.levelBox.x, r.y + m.levelBox.y, m.levelBox.w, r.h - 4.0f};
        recordLayout("level name", box, bar);
        uiRenderer.rect(box, ui.theme.tabBar, 4.0f);
        uiRenderer.icon(29, {box.x + 10.0f, box.y + 7.0f, 14.0f, 14.0f}, ui.theme.text);
        uiRenderer.text(ui.bold, {box.x + 30.0f, box.y, box.w, box.h}, ellipsize(ui.bold, shown, box.w - 40.0f),
                        ui.theme.textBright, 0.0f);
    }

    if (m.project) {
        const float w = ui.small.measure("VelkoProject");
        recordLayout("project", {r.x + r.w - 10.0f - w, r.y + 6.0f, w, r.h - 12.0f}, bar);
        uiRenderer.text(ui.small, {r.x + r.w - 145.0f, r.y, 135.0f, r.h}, "VelkoProject", ui.theme.textDim, 1.0f);
    }
}

void Editor::drawMainMenu() {
    const MenuTitleLefts lefts = menuTitleLefts(ui.regular);
    for (size_t i = 0; i < lefts.size(); ++i) {
        const char* title = kMainMenuTitles[i];
        if (!ui.beginPopup(title, {lefts[i], kMenuTop}, kMenuWidth)) continue;
        drawMenuRows(ui, [this, title] { return mainMenuRows(title); });
        ui.endPopup();
    }
    // The menus whose titles found no room, one after another under their names.
    if (ui.beginPopup("menu-more", {menuBar.moreLeft, kMenuTop}, kMenuWidth)) {
        for (size_t i = menuBar.titlesShown; i < lefts.size(); ++i) {
            const char* title = kMainMenuTitles[i];
            std::string heading = title;
            for (char& ch : heading) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            ui.menuHeading(heading);
            ui.pushId(title);
            drawMenuRows(ui, [this, title] { return mainMenuRows(title); });
            ui.popId();
        }
        ui.endPopup();
    }

    // The two level popups know their rows before drawing them: their boxes are as tall as
    // the rows from the first frame, whatever an earlier opening held.
    std::vector<std::string> names;
    if (ui.popupOpen("open-level")) {
        names = listLevels();
        ui.setPopupHeight("open-level", kHeadingRow + kItemRow * static_cast<float>(std::max<size_t>(names.size(), 1)));
    }
    if (ui.beginPopup("open-level", {kTitlesLeft, kMenuTop}, 320.0f)) {
        ui.menuHeading("OPEN LEVEL");
        for (const std::string& name : names) {
            // A failed open keeps the level; unsaved changes are asked about first.
            if (ui.menuItem(name, "", true, 29) && confirmLeave(LeaveAction::Open, name)) (void)openLevel(name);
        }
        if (names.empty()) ui.menuItem("(no saved levels yet)", "", false, 0);
        ui.endPopup();
    }

    // A name that cannot be a level file, or that another level is saved under, says why in
    // the box (a row of its own), and nothing is written.
    std::string target, problem;
    if (ui.popupOpen("save-as")) {
        problem = saveTarget(saveAsName, target);
        const bool note = !saveAsName.empty() && !problem.empty();
        ui.setPopupHeight("save-as", kHeadingRow + kNameRow + (note ? kNoteRow : 0.0f) + kItemRow);
    }
    if (ui.beginPopup("save-as", {kTitlesLeft, kMenuTop}, 360.0f)) {
        ui.menuHeading("SAVE LEVEL AS");
        const UiRect row = ui.popupRow(kNameRow);
        ui.textField({row.x, row.y + 2.0f, row.w, 24.0f}, "save-as-name", saveAsName, "Level name", 0);
        // Typed this frame: the rule is asked again.
        problem = saveTarget(saveAsName, target);
        if (!saveAsName.empty() && !problem.empty()) {
            std::string message = problem;
            message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
            const UiRect note = ui.popupRow(kNoteRow);
            uiRenderer.text(ui.small, note, message, rgb255(255, 107, 107), 0.0f);
        }
        const bool clicked = ui.menuItem("Save", "Enter", !saveAsName.empty() && problem.empty(), 4);
        // The name field has the keyboard, so Escape reaches no shortcut: it closes the box.
        if (ui.input->presses(Key::Escape) > 0) ui.closePopups();
        const bool enter = ui.input->pressed[static_cast<int>(Key::Enter)];
        if (clicked || (enter && !saveAsName.empty())) {
            if (saveLevel(saveAsName)) {  // refuses (and logs why) the names above
                ui.closePopups();
                levelSavedAs();
            } else {
                ui.openPopup("save-as");  // the click closed it: stay open with the name
            }
        }
        ui.endPopup();
    }
}

}  // namespace velko
