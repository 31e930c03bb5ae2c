// The panels around the viewport without a GL context: the menu and toolbar tables, the
// Save As popup's name rule, the console field, the content browser's folders, filter,
// footer, waveform, double-click and drag, and the output log's lines, search and follow.
// The interface renderer is left uninitialised, so it records what it would draw; the tests
// read the drawn text back from the glyph quads.

#include "editor/editor.h"

#include "engine/core/files.h"
#include "engine/core/log.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace velko;
namespace fs = std::filesystem;

constexpr float kPanelsWidth = 1280.0f, kPanelsHeight = 720.0f;

// An editor with its interface but no window: frames of panels driven by a test's input.
class PanelFrames {
public:
    PanelFrames() { EXPECT_TRUE(editor.ui.buildFonts()); }

    // One interface frame; the input's frame flags are cleared afterwards, as a poll would.
    void frame(const std::function<void()>& body, float dt = 1.0f / 60.0f) {
        editor.uiRenderer.begin(static_cast<int>(kPanelsWidth), static_cast<int>(kPanelsHeight));
        editor.ui.beginFrame(editor.uiRenderer, in, dt);
        body();
        editor.ui.endFrame();
        editor.uiRenderer.end();
        in.beginFrame();
    }
    // A click at (x, y): the press in one frame (at input time `time`), the release in the next.
    void click(float x, float y, const std::function<void()>& body, double time = 0.0) {
        in.mouse = {x, y};
        in.mouseDown[0] = in.mousePressed[0] = true;
        in.mousePressTime[0] = time;
        frame(body);
        in.mouseDown[0] = false;
        frame(body);
    }
    void key(Key k) { in.pressed[static_cast<int>(k)] = true; }

    // How often the last frame drew `text` in `font` (a run of glyph quads with the atlas
    // corners of the text's glyphs; blanks have no quad), in `color` when one is given.
    // `top`, when given, takes the top of the first one's first glyph quad.
    int drawn(const Font& font, std::string_view text, const Vec4* color = nullptr, float* top = nullptr) const {
        std::vector<Vec2> want;
        for (char c : text) {
            const Glyph& g = font.glyph(static_cast<unsigned char>(c));
            if (g.x1 > g.x0) want.push_back({g.s0, g.t0});
        }
        std::vector<const UiVertex*> glyphs;
        const std::vector<UiVertex>& v = editor.uiRenderer.recorded;
        for (size_t i = 0; i + 6 <= v.size(); i += 6) {
            if (v[i].extra.z == static_cast<float>(UiShape::Text)) glyphs.push_back(&v[i]);
        }
        int count = 0;
        for (size_t start = 0; !want.empty() && start + want.size() <= glyphs.size(); ++start) {
            bool match = true;
            for (size_t k = 0; match && k < want.size(); ++k) {
                const UiVertex& q = *glyphs[start + k];
                match = q.uv.x == want[k].x && q.uv.y == want[k].y &&
                        (color == nullptr || (q.color.x == color->x && q.color.y == color->y && q.color.z == color->z));
            }
            if (match && count == 0 && top != nullptr) *top = glyphs[start]->pos.y;
            count += match ? 1 : 0;
        }
        return count;
    }

    Editor editor;
    Input in;
};

// --- Menu tables ---

struct RowCase {
    MenuRow::Kind kind;
    const char* label;
    const char* shortcut;
    int icon;
    bool enabled;
};

constexpr MenuRow::Kind kRowItem = MenuRow::Kind::Item, kRowHead = MenuRow::Kind::Heading,
                        kRowSep = MenuRow::Kind::Separator;

void expectRows(const std::vector<MenuRow>& rows, const std::vector<RowCase>& want, const std::string& menu) {
    ASSERT_EQ(rows.size(), want.size()) << menu;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(menu + " row " + std::to_string(i));
        EXPECT_EQ(rows[i].kind, want[i].kind);
        EXPECT_EQ(rows[i].label, want[i].label);
        EXPECT_EQ(rows[i].shortcut, want[i].shortcut);
        EXPECT_EQ(rows[i].icon, want[i].icon);
        if (rows[i].kind == kRowItem) {
            EXPECT_EQ(rows[i].enabled, want[i].enabled);
            EXPECT_TRUE(!rows[i].enabled || rows[i].action) << "an enabled item acts";
        }
    }
}

TEST(EditorMenus, TheEightMenusOfAFreshEditor) {
    Editor editor;
    const std::vector<std::pair<const char*, std::vector<RowCase>>> menus = {
        {"File",
         {{kRowHead, "LEVEL", "", 0, false},
          {kRowItem, "New Level", "Ctrl+N", 29, true},
          {kRowItem, "Open Level...", "Ctrl+O", 5, true},
          {kRowItem, "Save Current Level", "Ctrl+S", 4, true},
          {kRowItem, "Save Current Level As...", "", 4, true},
          {kRowSep, "", "", 0, false},
          {kRowItem, "Exit", "", 24, true}}},
        {"Edit",
         {{kRowItem, "Undo", "Ctrl+Z", 0, false},
          {kRowItem, "Redo", "Ctrl+Y", 0, false},
          {kRowSep, "", "", 0, false},
          {kRowItem, "Duplicate", "Ctrl+D", 35, false},
          {kRowItem, "Delete", "Delete", 34, false},
          {kRowItem, "Select None", "Esc", 0, false},
          {kRowSep, "", "", 0, false},
          {kRowItem, "Editor Preferences...", "", 14, true}}},
        {"Window",
         {{kRowItem, "Outliner", "", 33, true},
          {kRowItem, "Details", "", 33, true},
          {kRowItem, "Content Drawer", "Ctrl+Space", 0, true},
          {kRowItem, "Output Log", "", 0, true},
          {kRowItem, "Viewport Stats", "", 33, true}}},
        {"Tools", {{kRowItem, "Regenerate Thumbnails", "", 5, true}, {kRowItem, "Rebuild Starter Island", "", 25, true}}},
        {"Build", {{kRowItem, "Build Lighting Only", "", 9, true}, {kRowItem, "Build All Levels", "", 29, true}}},
        {"Select", {{kRowItem, "Select Parent", "", 0, false}, {kRowItem, "Select None", "Esc", 0, false}}},
        {"Actor",
         {{kRowHead, "BASIC SHAPES", "", 0, false},
          {kRowItem, "Cube", "", 6, true},
          {kRowItem, "Sphere", "", 7, true},
          {kRowItem, "Cylinder", "", 8, true},
          {kRowItem, "Cone", "", 6, true},
          {kRowItem, "Plane", "", 6, true},
          {kRowHead, "LIGHTS", "", 0, false},
          {kRowItem, "Point Light", "", 9, true},
          {kRowItem, "Spot Light", "", 9, true},
          {kRowHead, "PHYSICS", "", 0, false},
          {kRowItem, "Physics Cube", "", 6, true},
          {kRowItem, "Physics Sphere", "", 7, true},
          {kRowHead, "GAMEPLAY", "", 0, false},
          {kRowItem, "Player Start", "", 16, true},
          {kRowHead, "OTHER", "", 0, false},
          {kRowItem, "Empty Actor", "", 32, true}}},
        {"Help", {{kRowItem, "Documentation", "", 30, true}, {kRowItem, "About Velko Engine", "", 28, true}}},
    };
    ASSERT_EQ(std::size(kMainMenuTitles), menus.size());
    for (size_t i = 0; i < menus.size(); ++i) {
        EXPECT_STREQ(kMainMenuTitles[i], menus[i].first);
        expectRows(editor.mainMenuRows(menus[i].first), menus[i].second, menus[i].first);
    }
    EXPECT_TRUE(editor.mainMenuRows("open-level").empty());
}

// Runs the action of the item labelled `label` in `rows`; false when there is none.
bool runMenuItem(const std::vector<MenuRow>& rows, const std::string& label) {
    for (const MenuRow& row : rows) {
        if (row.kind == MenuRow::Kind::Item && row.label == label && row.enabled && row.action) {
            row.action();
            return true;
        }
    }
    return false;
}

const MenuRow& menuRowOf(const std::vector<MenuRow>& rows, const std::string& label) {
    for (const MenuRow& row : rows) {
        if (row.label == label) return row;
    }
    static const MenuRow none;
    ADD_FAILURE() << "no row " << label;
    return none;
}

TEST(EditorMenus, EnabledRulesAndCheckMarksFollowTheEditor) {
    Editor editor;
    const Entity parent = editor.scene.create("Boat", Transform{});
    Transform child;
    child.parent = parent;
    const Entity mast = editor.scene.create("Mast", child);
    editor.select(mast);
    editor.pushUndo();
    for (const char* label : {"Undo", "Duplicate", "Delete", "Select None"}) {
        EXPECT_TRUE(menuRowOf(editor.mainMenuRows("Edit"), label).enabled) << label;
    }
    EXPECT_FALSE(menuRowOf(editor.mainMenuRows("Edit"), "Redo").enabled);
    // Editor Preferences... opens the preferences panel.
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Edit"), "Editor Preferences..."));
    EXPECT_TRUE(editor.ui.popupOpen("preferences"));
    editor.ui.closePopups();

    // Select Parent needs a selection with a parent; it selects that parent.
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Select"), "Select Parent"));
    EXPECT_EQ(editor.selected, parent);
    EXPECT_FALSE(menuRowOf(editor.mainMenuRows("Select"), "Select Parent").enabled);
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Select"), "Select None"));
    EXPECT_EQ(editor.selected, kNoEntity);
    EXPECT_FALSE(menuRowOf(editor.mainMenuRows("Edit"), "Select None").enabled);

    // The drawer rows switch between the tabs and close the open one; each check follows.
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Window"), "Output Log"));
    EXPECT_EQ(editor.drawer, DrawerTab::OutputLog);
    EXPECT_EQ(menuRowOf(editor.mainMenuRows("Window"), "Output Log").icon, 33);
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Window"), "Content Drawer"));
    EXPECT_EQ(editor.drawer, DrawerTab::ContentBrowser);
    EXPECT_EQ(menuRowOf(editor.mainMenuRows("Window"), "Output Log").icon, 0);
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Window"), "Content Drawer"));
    EXPECT_EQ(editor.drawer, DrawerTab::Closed);
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Window"), "Outliner"));
    EXPECT_FALSE(editor.showOutliner);
    EXPECT_EQ(menuRowOf(editor.mainMenuRows("Window"), "Outliner").icon, 0);

    // File rows that open popups; Save As starts from the level's name.
    editor.levelName = "Cove";
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("File"), "Save Current Level As..."));
    EXPECT_EQ(editor.saveAsName, "Cove Copy");
    EXPECT_TRUE(editor.ui.popupOpen("save-as"));
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("File"), "Open Level..."));
    EXPECT_TRUE(editor.ui.popupOpen("open-level"));
    EXPECT_FALSE(editor.ui.popupOpen("save-as"));
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Help"), "About Velko Engine"));
    EXPECT_TRUE(editor.aboutOpen);
    EXPECT_TRUE(editor.ui.popupOpen("about"));

    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Build"), "Build All Levels"));
    EXPECT_EQ(logHistory().back().text, "Build: lighting in Velko Engine is fully dynamic, so there is nothing to bake");
    ASSERT_TRUE(runMenuItem(editor.mainMenuRows("Help"), "Documentation"));
    EXPECT_EQ(logHistory().back().text, "Documentation: README.md and docs/ in the Velko Engine folder");
}

TEST(EditorMenus, ToolbarPopups) {
    Editor editor;
    const std::vector<MenuRow> add = editor.toolbarPopupRows("toolbar-add");
    std::vector<std::string> labels;
    for (const MenuRow& row : add) labels.push_back(row.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"PLACE ACTORS", "Cube", "Sphere", "Cylinder", "Cone", "Plane",
                                                "Pine Tree", "Round Tree", "Rock", "Lantern", "Point Light",
                                                "Spot Light", "PHYSICS AND GAMEPLAY", "Crate", "Barrel", "Beach Ball",
                                                "Player Start"}));
    EXPECT_EQ(menuRowOf(add, "Round Tree").icon, 27);
    EXPECT_EQ(menuRowOf(add, "Rock").icon, 6);
    EXPECT_EQ(menuRowOf(add, "Barrel").icon, 8);
    for (const MenuRow& row : add) EXPECT_TRUE(row.kind != kRowItem || (row.enabled && row.shortcut.empty())) << row.label;

    expectRows(editor.toolbarPopupRows("toolbar-platforms"),
               {{kRowHead, "PACKAGE PROJECT", "", 0, false},
                {kRowItem, "Linux", "now", 0, true},
                {kRowItem, "Android", "0.3", 0, false},
                {kRowItem, "Web", "0.3", 0, false},
                {kRowItem, "Windows", "0.3", 0, false},
                {kRowItem, "iOS", "later", 0, false}},
               "toolbar-platforms");

    editor.bloom = false;
    const std::string filtering = std::to_string(editor.renderer.settings.maxAnisotropy) + "x";
    expectRows(editor.toolbarPopupRows("toolbar-settings"),
               {{kRowHead, "VIEWPORT", "", 0, false},
                {kRowItem, "Grid", "G", 33, true},
                {kRowItem, "Fog", "", 33, true},
                {kRowItem, "Bloom", "", 0, true},
                {kRowItem, "Stats", "", 33, true},
                {kRowHead, "ENGINE SCALABILITY", "", 0, false},
                {kRowItem, "Low", "", 0, true},
                {kRowItem, "Medium", "", 0, true},
                {kRowItem, "High", "", 33, true},
                {kRowItem, "Epic", "", 0, true},
                {kRowItem, "Cinematic", "", 0, true},
                {kRowItem, "Texture Filtering", filtering.c_str(), 0, true}},
               "toolbar-settings");
    ASSERT_TRUE(runMenuItem(editor.toolbarPopupRows("toolbar-settings"), "Bloom"));
    ASSERT_TRUE(runMenuItem(editor.toolbarPopupRows("toolbar-settings"), "Grid"));
    EXPECT_TRUE(editor.bloom);
    EXPECT_FALSE(editor.showGrid);
    // A level picked applies its preset; Texture Filtering steps through 1, 2, 4, 8 and 16.
    ASSERT_TRUE(runMenuItem(editor.toolbarPopupRows("toolbar-settings"), "Epic"));
    EXPECT_EQ(editor.renderer.settings.quality, 3);
    EXPECT_EQ(menuRowOf(editor.toolbarPopupRows("toolbar-settings"), "Epic").icon, 33);
    std::vector<std::string> steps;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(runMenuItem(editor.toolbarPopupRows("toolbar-settings"), "Texture Filtering"));
        steps.push_back(menuRowOf(editor.toolbarPopupRows("toolbar-settings"), "Texture Filtering").shortcut);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"16x", "1x", "2x", "4x", "8x"}));
}

TEST(EditorMenus, AClickActsOnceAndTheRowsBelowShowItsEffect) {
    PanelFrames p;
    Editor& e = p.editor;
    int builds = 0, acted = 0;
    bool on = false;
    const auto build = [&] {
        ++builds;
        std::vector<MenuRow> rows;
        rows.push_back({MenuRow::Kind::Item, "Toggle", "", 0, true, [&] {
                            on = !on;
                            ++acted;
                        }});
        rows.push_back({MenuRow::Kind::Item, "Shown", "", on ? 33 : 0, false, {}});
        return rows;
    };
    int shownIcon = -1;
    const auto body = [&] {
        if (e.ui.beginPopup("test-menu", {100.0f, 100.0f}, 200.0f)) {
            drawMenuRows(e.ui, build);
            shownIcon = on ? 33 : 0;
            e.ui.endPopup();
        }
    };
    e.ui.openPopup("test-menu");
    p.frame(body);
    builds = 0;
    p.click(150.0f, 105.0f + 13.0f, body);  // the first row
    EXPECT_EQ(acted, 1);
    EXPECT_TRUE(on);
    EXPECT_EQ(builds, 3) << "built for each frame, and again after the action";
    EXPECT_FALSE(e.ui.popupOpen("test-menu"));

    // A disabled item neither acts nor closes the menu.
    e.ui.openPopup("test-menu");
    p.frame(body);
    p.click(150.0f, 105.0f + 26.0f + 13.0f, body);
    EXPECT_EQ(acted, 1);
    EXPECT_TRUE(e.ui.popupOpen("test-menu"));
    EXPECT_EQ(shownIcon, 33);
}

// --- Outliner ---

TEST(EditorOutliner, ShowsAnActorRowAboveItsFooterInSmallWindowsAndCountsInWords) {
    struct Case {
        float w, h;
    };
    for (const Case& c : {Case{640, 360}, Case{640, 300}, Case{1280, 720}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        PanelFrames p;
        Editor& e = p.editor;
        e.scene.create("Lonely", Transform{});
        const FrameLayout layout = frameLayout(c.w, c.h, true, true, e.rightPanelWidth, e.outlinerHeight, false, 300);
        const UiRect r = layout.outliner;
        ASSERT_GT(r.w, 0.0f);
        p.frame([&] { e.drawOutliner(r); });
        // The actor's row lies between the column header and the footer (or the panel's end).
        float rowTop = -1.0f, footerTop = -1.0f;
        ASSERT_EQ(p.drawn(e.ui.regular, "Lonely", nullptr, &rowTop), 1);
        EXPECT_GE(rowTop, r.y + 88.0f);
        const bool footer = p.drawn(e.ui.small, "1 actor", nullptr, &footerTop) == 1;
        const float bottom = footer ? r.y + r.h - 24.0f : r.y + r.h;
        EXPECT_LE(rowTop + 16.0f, bottom);
        if (r.h >= kOutlinerLeastHeight + kOutlinerFooterHeight) {
            EXPECT_TRUE(footer);
        }
        EXPECT_EQ(p.drawn(e.ui.small, "1 actors"), 0);
    }
    PanelFrames p;
    p.editor.scene.create("One", Transform{});
    p.editor.scene.create("Two", Transform{});
    p.frame([&] { p.editor.drawOutliner({900, 74, 380, 330}); });
    EXPECT_EQ(p.drawn(p.editor.ui.small, "2 actors"), 1);
    EXPECT_EQ(actorCountText(0), "0 actors");
}

// The Outliner over 2,000 actors: the rows in view are drawn and no others, the panel scrolls
// over all of them (the wheel, and its content height), a click selects the row under it after
// scrolling, a selection made elsewhere opens its parent's row, and the search field filters
// the list as it is typed.
TEST(EditorOutliner, ALongListDrawsTheRowsInViewAndScrollsOverAllOfThem) {
    PanelFrames p;
    Editor& e = p.editor;
    std::vector<Entity> actors;
    char name[32];
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(name, sizeof name, "Actor%04d", i);
        actors.push_back(e.scene.create(name, Transform{}));
    }
    const Entity group = e.scene.create("Group", Transform{});
    Transform below;
    below.parent = group;
    const Entity deep = e.scene.create("Deep", below);
    // The panel's rows: from y 162 (under the column header) to 380 (above the footer), the
    // level's row first, then 25 pixels a row.
    const UiRect r{900, 74, 380, 330};
    const auto body = [&] { e.drawOutliner(r); };
    const float top = 162.0f, visible = 218.0f;
    const UiId scroll = e.ui.id("outliner-scroll");
    const auto rowsDrawn = [&] { return p.drawn(e.ui.regular, "Actor"); };
    p.frame(body);
    EXPECT_EQ(p.drawn(e.ui.regular, "Actor0000"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "Actor0020"), 0);
    EXPECT_LE(rowsDrawn(), 12) << "the rows in view, and one more at each end";
    EXPECT_GE(rowsDrawn(), 8);

    // Scrolled to the end: the content is every row's height, however few were drawn.
    const float content = 25.0f * (1.0f + 2001.0f) + 2.0f;
    p.in.mouse = {1000.0f, 250.0f};
    p.in.wheel = -2000.0f;
    p.frame(body);
    EXPECT_EQ(e.ui.floats[scroll], content - visible);
    p.frame(body);
    EXPECT_EQ(p.drawn(e.ui.regular, "Group"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "Actor1999"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "Actor0000"), 0);

    // A click selects the row under it: row k lies at top + 2 - offset + 25 (k + 1).
    const float offset = e.ui.floats[scroll];
    const float y = 300.0f;
    const size_t k = static_cast<size_t>(std::floor((y - (top + 2.0f - offset)) / 25.0f)) - 1;
    ASSERT_LT(k, actors.size());
    p.click(1000.0f, y, body);
    EXPECT_EQ(e.selected, actors[k]);

    // Selected elsewhere (the console, the viewport): its parent's row opens and its row is
    // listed, highlighted, below.
    e.select(deep);
    p.in.wheel = -10.0f;
    p.frame(body);
    p.frame(body);
    EXPECT_EQ(p.drawn(e.ui.regular, "Deep", &e.ui.theme.textBright), 1);
    EXPECT_EQ(e.ui.floats[scroll], content + 25.0f - visible);

    // Typed into the search field: the matches alone, from the top.
    p.click(1000.0f, 74.0f + 47.0f, body);
    p.in.text = "Actor19";
    p.frame(body);
    EXPECT_EQ(e.outlinerSearch, "Actor19");
    p.frame(body);
    EXPECT_EQ(e.ui.floats[scroll], 25.0f * (1.0f + 100.0f) + 2.0f - visible);
    EXPECT_EQ(p.drawn(e.ui.regular, "Actor1999"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "Group"), 0);
}

// --- Save As and the console field ---

class EditorPanelsInFolder : public ::testing::Test {
protected:
    void SetUp() override {
        mOld = fs::current_path();
        fs::current_path(mDir.path());
    }
    void TearDown() override { fs::current_path(mOld); }

    test::TempDir mDir;
    fs::path mOld;
};

TEST_F(EditorPanelsInFolder, SaveAsRefusesNamesThatAreNoLevelFileAndSaysWhy) {
    PanelFrames p;
    Editor& e = p.editor;
    e.scene.create("Rock", Transform{});
    const auto body = [&] { e.drawMainMenu(); };
    const Vec4 red = rgb255(255, 107, 107);

    struct Case {
        const char* name;
        const char* message;
    };
    for (const Case& c : {Case{"../outside", "A level name may not hold '/' or '\\'"},
                          Case{"a\\b", "A level name may not hold '/' or '\\'"},
                          Case{"x..y", "A level name may not hold \"..\""},
                          Case{"tab\there", "A level name may not hold control characters"}}) {
        SCOPED_TRACE(c.name);
        e.ui.openPopup("save-as");
        e.saveAsName = c.name;
        p.key(Key::Enter);
        p.frame(body);
        EXPECT_EQ(p.drawn(e.ui.small, c.message, &red), 1);
        EXPECT_TRUE(e.ui.popupOpen("save-as")) << "the popup stays with its name";
        EXPECT_EQ(e.saveAsName, c.name);
    }
    EXPECT_FALSE(fs::exists("levels")) << "nothing was written";
    EXPECT_NE(logHistory().back().text.find("Cannot save the level as"), std::string::npos);

    // An empty name does nothing; a good one saves, renames the level and closes the popup.
    e.saveAsName.clear();
    p.key(Key::Enter);
    p.frame(body);
    EXPECT_TRUE(e.ui.popupOpen("save-as"));
    EXPECT_FALSE(fs::exists("levels"));
    e.saveAsName = "Cove";
    p.frame(body);
    EXPECT_EQ(p.drawn(e.ui.small, "A level name"), 0);
    p.key(Key::Enter);
    p.frame(body);
    EXPECT_TRUE(fs::exists("levels/Cove.vlevel"));
    EXPECT_EQ(e.levelName, "Cove");
    EXPECT_FALSE(e.ui.popupOpen("save-as"));

    // A name another level is saved under says so, and that level stays as it was.
    std::ofstream("levels/Bay.vlevel") << "velko-level 1\n";
    e.ui.openPopup("save-as");
    e.saveAsName = "Bay";
    p.key(Key::Enter);
    p.frame(body);
    EXPECT_EQ(p.drawn(e.ui.small, "Another level is saved as levels/Bay.vlevel", &red), 1);
    EXPECT_TRUE(e.ui.popupOpen("save-as"));
    EXPECT_EQ(e.levelName, "Cove");
    EXPECT_EQ(readTextFile("levels/Bay.vlevel"), "velko-level 1\n");
    e.ui.closePopups();

    // The saved level is listed by the open-level popup; with none it says so.
    e.ui.openPopup("open-level");
    p.frame(body);
    EXPECT_EQ(p.drawn(e.ui.regular, "Cove"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "(no saved levels yet)"), 0);
    fs::remove_all("levels");
    p.frame(body);
    EXPECT_EQ(p.drawn(e.ui.regular, "(no saved levels yet)"), 1);
}

TEST(EditorStatusBar, EnterRunsTheConsoleLineOnlyWhenTheFieldHasFocus) {
    PanelFrames p;
    Editor& e = p.editor;
    const UiRect bar{0.0f, kPanelsHeight - 28.0f, kPanelsWidth, 28.0f};
    const auto body = [&] { e.drawStatusBar(bar); };
    // The field starts 40 px right of the drawer buttons' end (each label + 38, 4 apart).
    const float fieldX = 6.0f + e.ui.regular.measure("Content Drawer") + 38.0f + 4.0f + e.ui.regular.measure("Output Log") +
                         38.0f + 4.0f + 40.0f;

    // Enter without focus (typing reaches nothing) runs nothing.
    p.in.text = "help";
    p.key(Key::Enter);
    size_t logged = logHistory().size();
    p.frame(body);
    EXPECT_EQ(logHistory().size(), logged);
    EXPECT_TRUE(e.consoleLine.empty());

    p.click(fieldX + 100.0f, bar.y + 14.0f, body);
    p.in.text = "help";
    p.frame(body);
    EXPECT_EQ(e.consoleLine, "help");
    p.key(Key::Enter);
    logged = logHistory().size();
    p.frame(body);
    ASSERT_EQ(logHistory().size(), logged + 2);
    EXPECT_EQ(logHistory()[logged].text, "> help");
    EXPECT_EQ(logHistory()[logged + 1].text.rfind("Commands: ", 0), 0u);
    EXPECT_TRUE(e.consoleLine.empty());
    EXPECT_NE(e.ui.focused, 0u) << "the field keeps the keyboard for the next command";
    p.in.text = "stat";
    p.key(Key::Enter);
    logged = logHistory().size();
    p.frame(body);
    ASSERT_GE(logHistory().size(), logged + 1);
    EXPECT_EQ(logHistory()[logged].text, "> stat");

    // Enter on an empty, focused field does nothing.
    p.click(fieldX + 100.0f, bar.y + 14.0f, body);
    p.key(Key::Enter);
    logged = logHistory().size();
    p.frame(body);
    EXPECT_EQ(logHistory().size(), logged);

    // Escape in the field only ends its editing: the Escape shortcut (select none, close
    // About, stop Play) is not run with it. The next Escape is the shortcut's.
    e.scene.create("Rock", Transform{});
    e.select(e.scene.find("Rock"));
    const auto withShortcuts = [&] {
        e.beginInterface();
        e.drawStatusBar(bar);
        e.handleShortcuts(p.in);
    };
    p.click(fieldX + 100.0f, bar.y + 14.0f, withShortcuts);
    ASSERT_NE(e.ui.focused, 0u);
    p.key(Key::Escape);
    p.frame(withShortcuts);
    EXPECT_EQ(e.ui.focused, 0u);
    EXPECT_NE(e.selected, kNoEntity);
    p.key(Key::Escape);
    p.frame(withShortcuts);
    EXPECT_EQ(e.selected, kNoEntity);

    // The drawer buttons switch and close the drawer.
    p.click(20.0f, bar.y + 14.0f, body);
    EXPECT_EQ(e.drawer, DrawerTab::ContentBrowser);
    p.click(fieldX - 60.0f, bar.y + 14.0f, body);
    EXPECT_EQ(e.drawer, DrawerTab::OutputLog);
    p.click(fieldX - 60.0f, bar.y + 14.0f, body);
    EXPECT_EQ(e.drawer, DrawerTab::Closed);

    e.levelName = "Island";
    e.unsaved = true;
    e.fps = 60.0f;
    p.frame(body);
    EXPECT_EQ(p.drawn(e.ui.small, "Velko Engine 0.3   Island (unsaved)   60 FPS"), 1);
}

// A --level that cannot be opened: a run no one watches ends (false, nothing built), a window
// left to its user opens the starter island and says why in the status bar, in the log's
// error colour, until a level opens. --scale and --target-ms set the viewport's resolution.
TEST_F(EditorPanelsInFolder, AStartLevelThatCannotBeOpenedFallsBackOnlyInAWindowSomeoneWatches) {
    PanelFrames p;
    Editor& e = p.editor;
    e.options.level = "nowhere";
    e.options.screenshot = "shot.png";
    EXPECT_FALSE(e.openStartLevel());
    EXPECT_EQ(e.scene.world.liveCount, 0u);
    EXPECT_TRUE(e.statusNotice().empty());

    e.options.screenshot.clear();
    ASSERT_TRUE(e.openStartLevel());
    EXPECT_EQ(e.levelName, "Island");
    EXPECT_GT(e.scene.world.liveCount, 0u);
    const std::string notice =
        "Could not open levels/nowhere.vlevel: cannot read levels/nowhere.vlevel: no such file; the starter island is "
        "open instead";
    EXPECT_EQ(e.statusNotice(), notice);
    const UiRect bar{0.0f, kPanelsHeight - 28.0f, kPanelsWidth, 28.0f};
    p.frame([&] { e.drawStatusBar(bar); });
    const Vec4 red = logLineColor(static_cast<int>(LogLevel::Error));
    EXPECT_EQ(p.drawn(e.ui.small, ellipsize(e.ui.small, notice, 0.45f * kPanelsWidth), &red), 1);
    EXPECT_EQ(p.drawn(e.ui.small, "FPS"), 0) << "the notice takes the summary's place";

    fs::create_directories("levels");
    e.scene.create("Rock", Transform{});
    ASSERT_TRUE(e.saveLevel("cove"));
    ASSERT_TRUE(e.openLevel("cove"));
    EXPECT_TRUE(e.statusNotice().empty());

    // The start options reach the viewport renderer's view options at once.
    e.options.renderScale = 0.5f;
    e.applyStartOptions();
    EXPECT_FALSE(e.viewportState.dynamicResolution);
    EXPECT_FLOAT_EQ(e.viewportState.screenPercentage, 50.0f);
    EXPECT_FLOAT_EQ(e.renderer.viewOptions.renderScale, 0.5f);
    EXPECT_EQ(e.renderer.viewOptions.frameTargetMs, 0.0f);
    e.options.frameTargetMs = 25.0f;
    e.applyStartOptions();
    EXPECT_TRUE(e.viewportState.dynamicResolution);
    EXPECT_FLOAT_EQ(e.renderer.viewOptions.frameTargetMs, 25.0f);
}

// --- Level actions started from widgets ---

// Open, New, Save, Undo and Redo run from the console field, a menu, a popup row or the
// toolbar are never taken for a widget's edit by the frame's undo capture: an Open leaves no
// history (so Ctrl+Z cannot bring the other level back under the opened one's name and
// Ctrl+S cannot write it over that file), nor does New, and Undo and Redo from the menu keep
// the other stack.
TEST_F(EditorPanelsInFolder, LevelActionsFromWidgetsAreNeverCapturedAsEdits) {
    PanelFrames p;
    Editor& e = p.editor;
    // Level A holds three actors, B a floor and a cube.
    for (const char* name : {"Rock", "Tree", "Bush"}) e.scene.create(name, Transform{});
    ASSERT_TRUE(e.saveLevel("A"));
    e.createLevel();
    e.scene.create("Cube", Transform{});
    ASSERT_TRUE(e.saveLevel("B"));
    const std::optional<std::string> fileA = readTextFile("levels/A.vlevel"), fileB = readTextFile("levels/B.vlevel");
    ASSERT_TRUE(fileA && fileB);
    ASSERT_TRUE(e.openLevel("A"));

    // The interface part of a frame: baseline, the strips and menus, shortcuts, capture.
    const UiRect toolbar{0.0f, 30.0f, kPanelsWidth, 44.0f}, status{0.0f, kPanelsHeight - 28.0f, kPanelsWidth, 28.0f};
    const auto body = [&] {
        e.history.beginFrame();
        e.drawToolbar(toolbar);
        e.drawStatusBar(status);
        e.drawMainMenu();
        e.handleShortcuts(p.in);
        e.history.endFrame();
    };
    const auto chord = [&](Key k) {
        p.in.down[static_cast<int>(Key::Ctrl)] = true;
        p.key(k);
        p.frame(body);
        p.in.down[static_cast<int>(Key::Ctrl)] = false;
    };
    const auto actors = [&] { return static_cast<size_t>(e.scene.world.liveCount); };
    const auto expectOpened = [&](const char* name, size_t count) {
        EXPECT_EQ(e.levelName, name);
        EXPECT_EQ(actors(), count);
        EXPECT_FALSE(e.unsaved);
        EXPECT_TRUE(e.undoStack.empty());
        EXPECT_TRUE(e.redoStack.empty());
    };
    const auto expectFilesKept = [&] {
        EXPECT_EQ(readTextFile("levels/A.vlevel"), fileA);
        EXPECT_EQ(readTextFile("levels/B.vlevel"), fileB);
    };
    const float consoleX = 6.0f + e.ui.regular.measure("Content Drawer") + 38.0f + 4.0f +
                           e.ui.regular.measure("Output Log") + 38.0f + 4.0f + 40.0f + 100.0f;
    const float editX = 40.0f + e.ui.regular.measure("File") + 20.0f + 20.0f;
    p.frame(body);

    {
        SCOPED_TRACE("open B typed into the console field, then Ctrl+Z and Ctrl+S");
        p.click(consoleX, status.y + 14.0f, body);
        p.in.text = "open B";
        p.frame(body);
        p.key(Key::Enter);
        p.frame(body);
        expectOpened("B", 2);
        p.key(Key::Escape);  // the field keeps the keyboard after Enter: the chords below are shortcuts
        p.frame(body);
        chord(Key::Z);
        expectOpened("B", 2);
        chord(Key::S);
        expectFilesKept();
    }
    {
        SCOPED_TRACE("A clicked in the Open Level popup (its first row), then Ctrl+Z and Ctrl+S");
        e.ui.openPopup("open-level");
        p.frame(body);
        p.click(100.0f, 55.0f + 13.0f, body);
        expectOpened("A", 3);
        chord(Key::Z);
        expectOpened("A", 3);
        chord(Key::S);
        expectFilesKept();
    }
    {
        SCOPED_TRACE("File > New Level starts a document of its own; Edit > Undo and Redo keep the other stack");
        e.ui.openPopup("File");
        p.frame(body);
        p.click(100.0f, 55.0f + 13.0f, body);  // New Level, below the heading
        EXPECT_EQ(e.levelName, "Untitled");
        EXPECT_EQ(actors(), 1u);
        EXPECT_TRUE(e.undoStack.empty()) << "no step of A to undo into it";
        EXPECT_TRUE(e.unsaved);
        e.pushUndo();
        e.scene.create("Cube", Transform{});
        EXPECT_EQ(actors(), 2u);

        e.ui.openPopup("Edit");
        p.frame(body);
        p.click(editX, 33.0f + 13.0f, body);  // Undo
        EXPECT_EQ(actors(), 1u);
        EXPECT_TRUE(e.undoStack.empty());
        EXPECT_EQ(e.redoStack.size(), 1u);
        chord(Key::Y);
        EXPECT_EQ(actors(), 2u);
        chord(Key::Z);
        EXPECT_EQ(actors(), 1u);
        chord(Key::Z);
        EXPECT_EQ(actors(), 1u);
        EXPECT_EQ(e.levelName, "Untitled");

        e.ui.openPopup("Edit");
        p.frame(body);
        p.click(editX, 33.0f + 26.0f + 13.0f, body);  // Redo
        EXPECT_EQ(actors(), 2u);
        EXPECT_EQ(e.undoStack.size(), 1u);
        EXPECT_TRUE(e.redoStack.empty());
        chord(Key::Z);
        EXPECT_EQ(actors(), 1u);
        EXPECT_EQ(e.redoStack.size(), 1u);
    }
    {
        SCOPED_TRACE("the toolbar's save button on the new level asks its name, then saves without a step");
        p.click(24.0f, 52.0f, body);
        EXPECT_TRUE(e.ui.popupOpen("save-as"));
        EXPECT_TRUE(e.unsaved);
        EXPECT_FALSE(fileExists("levels/Untitled.vlevel"));
        p.in.text = "C";  // the name field has the keyboard, its text selected
        p.frame(body);
        p.key(Key::Enter);
        p.frame(body);
        EXPECT_EQ(e.levelName, "C");
        EXPECT_FALSE(e.unsaved);
        EXPECT_TRUE(fileExists("levels/C.vlevel"));
        EXPECT_TRUE(e.undoStack.empty());
        EXPECT_EQ(e.redoStack.size(), 1u);
        expectFilesKept();
    }
}

// --- Content browser ---

struct FolderCase {
    std::vector<const char*> itemFolders;
    std::vector<std::string> folders;
};

TEST(EditorContentFolders, EveryPrefixOnceInByteOrder) {
    const std::vector<FolderCase> cases = {
        {{"Island/Landscape", "Island/Water", "Engine/BasicShapes"},
         {"Engine", "Engine/BasicShapes", "Island", "Island/Landscape", "Island/Water"}},
        {{"Models/Fox/Textures", "Models/Fox", "Models/Fox"}, {"Models", "Models/Fox", "Models/Fox/Textures"}},
        {{"", "a"}, {"", "a"}},  // an item without a folder gives an empty row
        {{"Z", "a", "B"}, {"B", "Z", "a"}},
        {{}, {}},
    };
    for (const FolderCase& c : cases) {
        std::vector<ContentItem> items;
        for (const char* f : c.itemFolders) items.push_back({ContentKind::StaticMesh, "x", f, "x"});
        EXPECT_EQ(contentFolders(items), c.folders);
    }
    const std::vector<std::string> folders = {"", "Island", "Island/Landscape", "Island2", "Models"};
    EXPECT_TRUE(contentFolderHasChildren(folders, "Island"));
    EXPECT_FALSE(contentFolderHasChildren(folders, "Island/Landscape"));
    EXPECT_FALSE(contentFolderHasChildren(folders, "Models"));
    EXPECT_FALSE(contentFolderHasChildren({"Island", "Island2"}, "Island"));  // a sibling is no child
    EXPECT_EQ(contentFolderDepth(""), 1);
    EXPECT_EQ(contentFolderDepth("Island/Landscape"), 2);
    EXPECT_EQ(contentFolderLeaf("Island/Landscape"), "Landscape");
    EXPECT_EQ(contentFolderLeaf("Island"), "Island");
    EXPECT_EQ(contentBreadcrumb("Island/Water"), "Content  >  Island/Water");
}

TEST(EditorContentFolders, ATileShowsInItsFolderAndEveryFolderAboveIt) {
    const ContentItem rock{ContentKind::StaticMesh, "Big Rock", "Island/Landscape", "Big Rock"};
    struct Case {
        const char* folder;
        const char* search;
        bool visible;
    };
    for (const Case& c : {Case{"All", "", true}, Case{"Island", "", true}, Case{"Island/Landscape", "", true},
                          Case{"Island/Water", "", false}, Case{"Isl", "", false}, Case{"Island/Landscape/Deep", "", false},
                          Case{"All", "rOCK", true}, Case{"All", "g R", true}, Case{"Island", "Rocks", false},
                          Case{"All", "Landscape", false}}) {
        EXPECT_EQ(contentItemVisible(rock, c.folder, c.search), c.visible) << c.folder << " / " << c.search;
    }
}

TEST(EditorContentWaveform, BarsTakeEverySeventhSampleOfTheirRange) {
    // 30 samples: one sample a bar for 30 bars, then 24 empty bars 1 pixel high.
    std::vector<float> s(30, 0.5f);
    std::vector<float> h = waveformHeights(s.data(), s.size(), 100.0f);
    ASSERT_EQ(h.size(), 54u);
    for (size_t i = 0; i < 54; ++i) EXPECT_FLOAT_EQ(h[i], i < 30 ? 40.0f : 1.0f) << i;

    // 10000 samples: steps of 185; within a bar only samples 0, 7, 14, ... count; the last
    // 10 samples (9990..9999) fall outside every bar.
    s.assign(10000, 0.0f);
    s[7] = -1.0f;           // bar 0, read
    s[185 + 3] = 1.0f;      // bar 1, between two read samples
    s[185 * 53] = 0.25f;    // bar 53's first
    s[9995] = 1.0f;         // past the last bar
    h = waveformHeights(s.data(), s.size(), 100.0f);
    EXPECT_FLOAT_EQ(h[0], 80.0f);
    EXPECT_FLOAT_EQ(h[1], 1.0f);
    EXPECT_FLOAT_EQ(h[53], 20.0f);
    EXPECT_FLOAT_EQ(h[52], 1.0f);

    // A quiet sound keeps its bars 1 pixel high; no samples at all too.
    s.assign(200, 0.001f);
    for (float v : waveformHeights(s.data(), s.size(), 100.0f)) EXPECT_FLOAT_EQ(v, 1.0f);
    for (float v : waveformHeights(nullptr, 0, 100.0f)) EXPECT_FLOAT_EQ(v, 1.0f);
}

// A content folder with two model files and a sky, and a sound in the registry: tiles
// Wind (sound), Fox and Wagon (model files), Dawn (sky), in that order.
class EditorContentBrowser : public EditorPanelsInFolder {
protected:
    void SetUp() override {
        EditorPanelsInFolder::SetUp();
        fs::create_directories("content/models");
        fs::create_directories("content/hdri");
        for (const char* f : {"content/models/Fox.glb", "content/models/Wagon.gltf", "content/hdri/Dawn.hdr"}) {
            std::ofstream(f) << "x";
        }
        Sound wind;
        wind.samples.assign(4800, 0.5f);
        p.editor.assets.addSound("Wind", std::move(wind), "Island/Sounds");
    }

    void draw() {
        p.frame([&] { p.editor.drawContentBrowser(kDrawer); });
    }
    void clickAt(float x, float y, double time = 0.0) {
        p.click(x, y, [&] { p.editor.drawContentBrowser(kDrawer); }, time);
    }
    // Centre of tile c of the first row, and of folder row i (0 is "All").
    static Vec2 tile(int c) { return {kDrawer.x + 211.0f + 10.0f + 128.0f * static_cast<float>(c) + 59.0f, 472.0f + 60.0f}; }
    static Vec2 folderRow(int i) { return {100.0f, kDrawer.y + 70.0f + 4.0f + 25.0f * static_cast<float>(i) + 11.0f}; }

    static constexpr UiRect kDrawer{0.0f, 392.0f, 1280.0f, 300.0f};
    PanelFrames p;
};

TEST_F(EditorContentBrowser, FoldersAndSearchFilterTheTilesAndTheFooterCountsThem) {
    Editor& e = p.editor;
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "4 items"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "Content  >  All"), 1);
    for (const char* row : {"Content", "Models", "Skies", "Island", "Sounds"}) EXPECT_GE(p.drawn(e.ui.regular, row), 1) << row;

    clickAt(folderRow(1).x, folderRow(1).y);  // "Content"
    EXPECT_EQ(e.contentFolder, "Content");
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "3 items"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "Content  >  Content"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "Wind"), 0);

    e.contentSearch = "W";  // Wagon and Dawn; Wind is in another folder
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "2 items"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "Fox"), 0);

    clickAt(folderRow(0).x, folderRow(0).y);  // "All"
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "3 items"), 1);
    e.contentSearch = "no such item";
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "0 items"), 1);
}

TEST_F(EditorContentBrowser, ADoubleClickIsTwoPressesCloseInInputTimeWhateverTheFrameRate) {
    Editor& e = p.editor;
    draw();
    const Vec2 wind = tile(0);
    const auto plays = [] {
        int n = 0;
        for (const LogEntry& entry : logHistory()) n += entry.text.rfind("Playing Wind", 0) == 0 ? 1 : 0;
        return n;
    };
    const int before = plays();

    // Presses in two consecutive frames, each frame taking two seconds: one double-click.
    const auto slowFrame = [&] { e.drawContentBrowser(kDrawer); };
    for (double t : {100.0, 100.0 + 1.0 / 60.0}) {
        p.in.mouse = wind;
        p.in.mouseDown[0] = p.in.mousePressed[0] = true;
        p.in.mousePressTime[0] = t;
        p.frame(slowFrame, 2.0f);
        p.in.mouseDown[0] = false;
        p.frame(slowFrame, 2.0f);
    }
    EXPECT_EQ(plays(), before + 1);
    EXPECT_EQ(e.selectedContent, "sound:Wind");

    // Two slow clicks (0.5 s apart) are two single clicks, however quickly the frames came.
    clickAt(wind.x, wind.y, 200.0);
    clickAt(wind.x, wind.y, 200.5);
    EXPECT_EQ(plays(), before + 1);
    // Each press renews the time: a third quick press is a double-click with the second.
    clickAt(wind.x, wind.y, 200.8);
    EXPECT_EQ(plays(), before + 2);
    // A quick press on another tile first breaks the pair.
    clickAt(tile(3).x, tile(3).y, 300.0);
    clickAt(wind.x, wind.y, 300.1);
    EXPECT_EQ(plays(), before + 2);

    // Both clicks inside one slow frame: one double-click.
    p.in.mouse = wind;
    for (double t : {400.0, 400.2}) {
        p.in.pressButton(0, t);
        p.in.releaseButton(0);
    }
    p.frame(slowFrame, 2.0f);
    EXPECT_EQ(plays(), before + 3);
}

TEST_F(EditorContentBrowser, OnlyMeshAndModelTilesDragAndOnlyPastEightPixels) {
    Editor& e = p.editor;
    draw();
    const auto body = [&] { e.drawContentBrowser(kDrawer); };
    const auto pressAndMove = [&](Vec2 at, float dx) {
        p.in.mouse = at;
        p.in.mouseDown[0] = p.in.mousePressed[0] = true;
        p.frame(body);
        p.in.mouse = {at.x + dx, at.y};
        p.frame(body);
        p.in.mouse = {at.x + dx, at.y + 1.0f};  // the tile is selected by now
        p.frame(body);
        p.in.mouseDown[0] = false;
        p.frame(body);
    };
    pressAndMove(tile(0), 20.0f);  // a sound
    EXPECT_TRUE(e.draggedContent.empty());
    pressAndMove(tile(3), 20.0f);  // a sky
    EXPECT_TRUE(e.draggedContent.empty());
    pressAndMove(tile(1), 6.0f);   // a model file, moved 7 pixels
    EXPECT_TRUE(e.draggedContent.empty());
    pressAndMove(tile(1), 12.0f);
    EXPECT_EQ(e.draggedContent, "file:content/models/Fox.glb");
}

TEST_F(EditorContentBrowser, AMeshWithoutAThumbnailShowsTheMeshIcon) {
    // A mesh registered after the thumbnails were rendered (here by hand) has no picture yet:
    // its tile shows an icon, the mesh's cube like a model file's, not the folder.
    Editor& e = p.editor;
    auto& entry = e.assets.meshes.emplace_back(std::make_unique<MeshAsset>());
    entry->name = "Mannequin Torso";
    entry->source = "Engine/Mannequin";
    entry->mesh = std::make_unique<Mesh>();
    draw();
    // Tiles: Mannequin Torso, Wind, Fox (a model file), ...; the icon over the middle of the
    // image area (108 x 108, 5 pixels into the tile).
    const auto iconOf = [](int column) {
        const float ax = kDrawer.x + 211.0f + 10.0f + 128.0f * static_cast<float>(column) + 5.0f;
        const float ay = kDrawer.y + 70.0f + 10.0f + 5.0f;
        return UiRect{ax + 0.3f * 108.0f, ay + 0.3f * 108.0f, 0.4f * 108.0f, 0.4f * 108.0f};
    };
    // The shapes an icon of that kind makes there, as a run of the frame's vertices.
    const auto shows = [&](int kind, const UiRect& at) {
        UiRenderer alone;
        alone.begin(static_cast<int>(kPanelsWidth), static_cast<int>(kPanelsHeight));
        alone.icon(kind, at, e.ui.theme.textDim);
        alone.end();
        const std::vector<UiVertex>& all = e.uiRenderer.recorded;
        const std::vector<UiVertex>& run = alone.recorded;
        const auto same = [](const UiVertex& a, const UiVertex& b) {
            return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.extra.z == b.extra.z && a.params.x == b.params.x &&
                   a.params.y == b.params.y;
        };
        for (size_t start = 0; !run.empty() && start + run.size() <= all.size(); ++start) {
            bool match = true;
            for (size_t k = 0; match && k < run.size(); ++k) match = same(all[start + k], run[k]);
            if (match) return true;
        }
        return false;
    };
    EXPECT_TRUE(shows(6, iconOf(0)));
    EXPECT_FALSE(shows(5, iconOf(0)));
    EXPECT_TRUE(shows(6, iconOf(2)));  // the model file's, for comparison
}

// 400 meshes more: the rows of tiles in view are drawn and no others, the grid scrolls over
// them all, a click picks the tile under it after scrolling, and the list follows the
// registry and the search without being made again each frame.
TEST_F(EditorContentBrowser, ALongListDrawsTheTilesInViewAndFollowsTheRegistry) {
    Editor& e = p.editor;
    char name[32];
    for (int i = 0; i < 400; ++i) {
        auto& entry = e.assets.meshes.emplace_back(std::make_unique<MeshAsset>());
        std::snprintf(name, sizeof name, "Item%03d", i);
        entry->name = name;
        entry->source = "Bulk";
    }
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "404 items"), 1);
    // Eight tiles a row; the grid shows under two rows.
    EXPECT_EQ(p.drawn(e.ui.regular, "Item000"), 1);
    EXPECT_EQ(p.drawn(e.ui.regular, "Item007"), 1);
    EXPECT_LE(p.drawn(e.ui.regular, "Item"), 16);
    EXPECT_EQ(p.drawn(e.ui.regular, "Item399"), 0);

    // The wheel over the grid: 48 pixels a notch; row 10 (Item080..) lies at its top after
    // 10 rows of 159 pixels.
    const UiId grid = e.ui.id("content-grid");
    p.in.mouse = {600.0f, 600.0f};
    for (int notch = 0; notch < 33 && e.ui.floats[grid] < 1590.0f; ++notch) {
        p.in.wheel = -1.0f;
        draw();
    }
    const float offset = e.ui.floats[grid];
    draw();
    EXPECT_EQ(p.drawn(e.ui.regular, "Item000"), 0);
    const int row = static_cast<int>((offset + 40.0f) / 159.0f);  // the row 40 pixels below the grid's top
    char expected[32];
    std::snprintf(expected, sizeof expected, "Item%03d", row * 8 + 2);
    EXPECT_EQ(p.drawn(e.ui.regular, expected), 1);
    clickAt(tile(2).x, 462.0f + 10.0f + 40.0f);
    EXPECT_EQ(e.selectedContent, expected);

    // A mesh added to the registry shows; a search narrows the tiles.
    auto& added = e.assets.meshes.emplace_back(std::make_unique<MeshAsset>());
    added->name = "Zeta";
    added->source = "Bulk";
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "405 items"), 1);
    e.contentSearch = "Item39";
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "10 items"), 1);
    EXPECT_EQ(e.ui.floats[grid], 2.0f * 159.0f + 10.0f - 230.0f) << "two rows of tiles: scrolled as far as they go";
}

TEST_F(EditorContentBrowser, TheTabsAndTheCloseButtonSwitchTheDrawer) {
    Editor& e = p.editor;
    e.drawer = DrawerTab::ContentBrowser;
    draw();
    clickAt(kDrawer.x + kDrawer.w - 20.0f, kDrawer.y + 16.0f);
    EXPECT_EQ(e.drawer, DrawerTab::Closed);
    const float secondTab = kDrawer.x + 4.0f + e.ui.bold.measure("Content Browser") + 28.0f + 2.0f + 20.0f;
    clickAt(secondTab, kDrawer.y + 16.0f);
    EXPECT_EQ(e.drawer, DrawerTab::OutputLog);
    p.click(kDrawer.x + 30.0f, kDrawer.y + 16.0f, [&] { e.drawOutputLog(kDrawer); });
    EXPECT_EQ(e.drawer, DrawerTab::ContentBrowser);
}

// --- Output log ---

TEST(EditorOutputLog, LinePrefixesColoursAndTimes) {
    struct Case {
        LogLevel level;
        const char* prefix;
        Vec4 color;
    };
    for (const Case& c : {Case{LogLevel::Error, "LogVelko: Error: ", rgb255(255, 107, 107)},
                          Case{LogLevel::Warn, "LogVelko: Warning: ", rgb255(242, 201, 76)},
                          Case{LogLevel::Info, "LogVelko: ", rgb255(207, 207, 207)},
                          Case{LogLevel::Debug, "LogVelko: ", rgb255(207, 207, 207)}}) {
        const int level = static_cast<int>(c.level);
        EXPECT_STREQ(logLinePrefix(level), c.prefix);
        EXPECT_EQ(logLineColor(level), c.color);
    }
    EXPECT_EQ(logTimeText(1.25), "[   1.25]");
    EXPECT_EQ(logTimeText(0.004), "[   0.00]");
    EXPECT_EQ(logTimeText(12345.678), "[12345.68]");
}

class EditorOutputLogPanel : public ::testing::Test {
protected:
    void draw() {
        p.frame([&] { p.editor.drawOutputLog(kDrawer); });
    }
    float& offset() { return p.editor.ui.floats[p.editor.ui.id("log-scroll")]; }

    static constexpr UiRect kDrawer{0.0f, 392.0f, 1280.0f, 300.0f};
    PanelFrames p;
};

TEST_F(EditorOutputLogPanel, LinesCarryTheirLevelAndTheSearchReadsOnlyTheText) {
    Editor& e = p.editor;
    log(LogLevel::Warn, "panel test: the wind rises");
    log(LogLevel::Error, "panel test: Warning signs");
    log(LogLevel::Debug, "panel test: quiet detail");
    draw();
    draw();  // the first frame asks for the end of the list, the next one shows it
    const Vec4 yellow = logLineColor(2), red = logLineColor(3), grey = logLineColor(0);
    EXPECT_EQ(p.drawn(e.ui.small, "LogVelko: Warning: panel test: the wind rises", &yellow), 1);
    EXPECT_EQ(p.drawn(e.ui.small, "LogVelko: Error: panel test: Warning signs", &red), 1);
    EXPECT_EQ(p.drawn(e.ui.small, "LogVelko: panel test: quiet detail", &grey), 1);
    EXPECT_GE(p.drawn(e.ui.small, logTimeText(logHistory().back().time), &e.ui.theme.textDim), 1);

    // "warning" finds the text that holds the word, not every line whose prefix does.
    e.logSearch = "warning";
    draw();
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "panel test: Warning signs"), 1);
    EXPECT_EQ(p.drawn(e.ui.small, "panel test: the wind rises"), 0);
    e.logSearch = "PANEL TEST";
    draw();
    draw();
    EXPECT_EQ(p.drawn(e.ui.small, "panel test:"), 3);
}

TEST_F(EditorOutputLogPanel, FollowsNewEntriesAndDrawsOnlyTheLinesInView) {
    Editor& e = p.editor;
    // A flood of lines, then as many more as fill the history (it drops its oldest 100 when
    // full, so its size cycles from 901 to 1000).
    setLogLevel(LogLevel::Error);  // the flood stays off the console
    int lines = 0;
    for (; lines < 100000; ++lines) log(LogLevel::Info, "flood line %d", lines);
    ASSERT_LE(logHistory().size(), 1000u) << "the log keeps a bounded history";
    for (; logHistory().size() < 1000; ++lines) log(LogLevel::Info, "flood line %d", lines);
    setLogLevel(LogLevel::Info);

    draw();
    draw();  // the first frame asked for the end; this one is there
    const float content = 6.0f + 1000.0f * 19.0f;  // padding + rows of 16 and 3 between
    const float visible = kDrawer.h - 68.0f;
    EXPECT_NEAR(offset(), content - visible, 1.0f);
    EXPECT_EQ(p.drawn(e.ui.small, "flood line " + std::to_string(lines - 1)), 1);
    // Only the rows in view are drawn, however long the history.
    const int rows = p.drawn(e.ui.small, "LogVelko: ");
    EXPECT_GE(rows, 10);
    EXPECT_LE(rows, static_cast<int>(visible / 19.0f) + 2);

    // The user scrolls up: nothing new keeps the view there.
    offset() = 0.0f;
    draw();
    EXPECT_EQ(offset(), 0.0f);
    EXPECT_EQ(p.drawn(e.ui.small, "flood line " + std::to_string(lines - 1000)), 1);

    // A full history takes exactly 100 new lines (its count stays 1000): the view follows.
    setLogLevel(LogLevel::Error);
    for (int i = 0; i < 100; ++i) log(LogLevel::Info, "late line %d", i);
    setLogLevel(LogLevel::Info);
    ASSERT_EQ(logHistory().size(), 1000u);
    draw();
    EXPECT_NEAR(offset(), content - visible, 1.0f);

    // With the drawer closed (the panel not drawn) nothing is seen.
    const size_t seen = e.logSeen;
    log(LogLevel::Info, "while closed");
    EXPECT_EQ(e.logSeen, seen);
}

}  // namespace
