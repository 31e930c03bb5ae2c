// Popups and menus without GL: remembered heights, closing rules, menu switching, disabled
// items and custom rows.

#include "tests/ui/ui_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace velko {
namespace {

const UiRect kFileTitle{10, 0, 40, 24};
const UiRect kEditTitle{50, 0, 40, 24};

// A menu bar with two menus; the File menu has a heading, three items (one disabled), a
// separator and a custom row holding a button.
struct MenuRun : UiHarness {
    bool fileOpen = false, editOpen = false, newClicked = false, rowButton = false, undoClicked = false;
    bool drewFile = false;
    void step() {
        newClicked = rowButton = undoClicked = drewFile = false;
        frame([&] {
            fileOpen = ctx.menuBarItem(kFileTitle, "File", "file-menu");
            editOpen = ctx.menuBarItem(kEditTitle, "Edit", "edit-menu");
            if (ctx.beginPopup("file-menu", {10, 24}, 200)) {
                drewFile = true;
                ctx.menuHeading("LEVEL");
                newClicked = ctx.menuItem("New Level", "Ctrl+N", true, 29);
                ctx.menuItem("Save", "Ctrl+S", false, 4);
                ctx.menuSeparator();
                rowButton = ctx.button(ctx.popupRow(24), "Browse", false, 0);
                ctx.endPopup();
            }
            if (ctx.beginPopup("edit-menu", {50, 24}, 160)) {
                undoClicked = ctx.menuItem("Undo", "", true, 0);
                ctx.endPopup();
            }
        });
    }
    void clickAt(float x, float y) {
        moveTo(x, y);
        press();
        step();
        release();
        step();
    }
};

// The box height from the first vertex in the box colour (the shadow comes before it); -1
// when no box was drawn.
float popupBoxHeight(const UiRenderer& ui) {
    for (const UiVertex& x : ui.recorded) {
        if (x.color.x == 42 / 255.0f && x.extra.z == 1.0f) return x.params.y * 2.0f;
    }
    return -1.0f;
}

TEST(UiPopups, FirstFrameMeasuresUnseenThenTheBoxFitsItsRowsExactly) {
    MenuRun m;
    m.ctx.openPopup("file-menu");
    m.moveTo(60, 60);  // over where the rows are laid out
    m.step();
    // Nothing of the first frame shows, and nothing in it is hovered: no box, no text drawn
    // through the empty clip.
    EXPECT_FLOAT_EQ(popupBoxHeight(m.ui), -1.0f);
    EXPECT_EQ(m.ctx.hot, 0u);
    ASSERT_EQ(m.ctx.popupRects.size(), 1u);
    // Rows: 5 + heading 22 + items 26 + 26 + separator 7 + row 24 + 5 below.
    const float exact = 5 + 22 + 26 + 26 + 7 + 24 + 5;
    EXPECT_FLOAT_EQ(m.ctx.popupRects[0].h, exact);
    m.step();
    EXPECT_FLOAT_EQ(popupBoxHeight(m.ui), exact);
    EXPECT_TRUE(m.fileOpen);
}

TEST(UiPopups, AHeightGivenBeforehandIsDrawnFromTheFirstFrame) {
    // A list whose rows the caller counts: the first frame's box has their height, also when
    // an earlier opening measured another (a list that was longer then).
    MenuRun m;
    m.ctx.openPopup("file-menu");
    m.step();
    m.step();
    m.ctx.closePopups();
    m.step();
    const float rows = 22 + 26 + 26 + 7 + 24;
    m.ctx.openPopup("file-menu");
    m.ctx.setPopupHeight("file-menu", rows);
    m.step();
    EXPECT_FLOAT_EQ(popupBoxHeight(m.ui), rows + 10);
    m.ctx.closePopups();
    m.step();
    m.ctx.openPopup("file-menu");
    m.ctx.setPopupHeight("file-menu", 22 + 26);
    m.step();
    EXPECT_FLOAT_EQ(popupBoxHeight(m.ui), 22 + 26 + 10);
}

TEST(UiPopups, AClosedPopupDrawsNothingAndNeedsNoEnd) {
    MenuRun m;
    m.step();
    EXPECT_FALSE(m.drewFile);
    EXPECT_TRUE(m.ui.recorded.size() > 0);  // only the titles' text
    for (const UiDrawCall& d : m.ui.drawCalls) EXPECT_EQ(d.clip.w, 800.0f);
    EXPECT_TRUE(m.ctx.popupRects.empty());
    EXPECT_EQ(m.ctx.ids.size(), 1u);
}

TEST(UiMenus, TitlesOpenCloseAndSwitchOnHover) {
    MenuRun m;
    m.clickAt(20, 10);  // File
    EXPECT_TRUE(m.ctx.popupOpen("file-menu"));
    EXPECT_TRUE(m.fileOpen);
    m.moveTo(60, 10);  // hovering Edit switches menus without a click
    m.step();
    EXPECT_TRUE(m.ctx.popupOpen("edit-menu"));
    EXPECT_FALSE(m.ctx.popupOpen("file-menu"));
    EXPECT_TRUE(m.editOpen);
    m.step();
    EXPECT_TRUE(m.editOpen);
    m.clickAt(60, 10);  // a press on the open menu's title closes it
    EXPECT_TRUE(m.ctx.openPopups.empty());
    EXPECT_FALSE(m.editOpen);
    m.moveTo(20, 10);  // nothing open: hover alone opens nothing
    m.step();
    EXPECT_TRUE(m.ctx.openPopups.empty());
}

// A popup opened by a key (or a button) while the pointer rests on a menu title stays: only
// a title's own menu gives way to the title under the pointer.
TEST(UiMenus, ATitleThePointerRestsOnTakesOverOnlyAnotherTitlesMenu) {
    MenuRun m;
    m.moveTo(60, 10);  // on Edit
    m.step();
    m.ctx.openPopup("file-menu");  // as a shortcut opens a popup
    m.step();
    m.step();
    EXPECT_TRUE(m.ctx.popupOpen("file-menu"));
    EXPECT_FALSE(m.editOpen);
    m.ctx.closePopups();
    m.clickAt(20, 10);  // File, by its title
    m.moveTo(60, 10);
    m.step();
    EXPECT_TRUE(m.ctx.popupOpen("edit-menu"));
}

TEST(UiMenus, ItemsCloseOnClickButDisabledItemsAndCustomRowsKeepTheMenu) {
    MenuRun m;
    m.clickAt(20, 10);
    m.step();  // the popup's height is known from here on
    const float top = 24 + 5;
    // Disabled "Save" (second item): no click, and the press does not close the menu.
    m.clickAt(60, top + 22 + 26 + 10);
    EXPECT_TRUE(m.ctx.popupOpen("file-menu"));
    // The custom row's button clicks and the menu stays.
    bool clicked = false;
    m.moveTo(60, top + 22 + 26 + 26 + 7 + 10);
    m.press();
    m.step();
    m.release();
    m.step();
    clicked = m.rowButton;
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(m.ctx.popupOpen("file-menu"));
    // An enabled item clicks and closes every popup.
    m.moveTo(60, top + 22 + 10);
    m.press();
    m.step();
    m.release();
    m.step();
    EXPECT_TRUE(m.newClicked);
    EXPECT_TRUE(m.ctx.openPopups.empty());
}

TEST(UiMenus, APressOutsideEveryPopupClosesThem) {
    MenuRun m;
    m.clickAt(20, 10);
    m.moveTo(600, 400);
    m.press();
    m.step();
    EXPECT_TRUE(m.ctx.openPopups.empty());
    // Escape is the owner's call (closePopups); the toolkit leaves the menu open.
    MenuRun e;
    e.clickAt(20, 10);
    e.key(Key::Escape);
    e.step();
    EXPECT_TRUE(e.ctx.popupOpen("file-menu"));
    e.ctx.closePopups();
    e.step();
    EXPECT_FALSE(e.drewFile);
}

// A menu whose item opens a list in its place, under the pointer (as a File menu's "Open
// Level..." opens the saved levels): a click whose press and release fall in one frame acts
// once, on the item under the press; the list it opens does not take it again.
TEST(UiMenus, AClickInsideOneFrameActsOnceAndTheListItOpensDoesNotTakeIt) {
    UiHarness h;
    int opened = 0, picked = -1;
    const auto body = [&] {
        if (h.ctx.beginPopup("menu", {10, 24}, 200)) {
            if (h.ctx.menuItem("Open Level...", "", true, 0)) {
                h.ctx.openPopup("levels");
                ++opened;
            }
            h.ctx.endPopup();
        }
        if (h.ctx.beginPopup("levels", {10, 24}, 200)) {
            for (int i = 0; i < 3; ++i) {
                if (h.ctx.menuItem("Level " + std::to_string(i), "", true, 0)) picked = i;
            }
            h.ctx.endPopup();
        }
    };
    h.ctx.openPopup("menu");
    h.frame(body);
    h.moveTo(60, 24 + 5 + 13);  // the first row of either
    h.clickInOneFrame(body);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(picked, -1) << "the list is not clicked by the press that opened it";
    EXPECT_TRUE(h.ctx.popupOpen("levels"));
    h.frame(body);
    EXPECT_EQ(picked, -1);
    // The next quick click is the list's: its first level, once.
    h.clickInOneFrame(body);
    EXPECT_EQ(picked, 0);
    EXPECT_FALSE(h.ctx.popupOpen("levels"));

    // Two buttons on one spot: a quick click is the first one's alone.
    int first = 0, second = 0;
    const auto buttons = [&] {
        first += h.ctx.button({100, 100, 80, 24}, "first", false, 0) ? 1 : 0;
        second += h.ctx.button({100, 100, 80, 24}, "second", false, 0) ? 1 : 0;
    };
    h.moveTo(120, 110);
    h.frame(buttons);
    h.clickInOneFrame(buttons);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(h.ctx.pressTaken());
}

// A button that opens a menu below it (Add): pressed and let go inside one frame, the menu
// opens and stays (that press lies outside the menu, but it is the click that opened it); a
// later press outside closes it.
TEST(UiMenus, AButtonClickedInsideOneFrameOpensItsMenu) {
    UiHarness h;
    const auto body = [&] {
        if (h.ctx.button({100, 100, 80, 24}, "Add", true, 13)) h.ctx.openPopup("add");
        if (h.ctx.beginPopup("add", {100, 126}, 200)) {
            h.ctx.menuItem("Entry", "", true, 0);
            h.ctx.endPopup();
        }
    };
    h.moveTo(120, 110);
    h.frame(body);
    h.clickInOneFrame(body);
    EXPECT_TRUE(h.ctx.popupOpen("add"));
    h.frame(body);
    EXPECT_TRUE(h.ctx.popupOpen("add"));
    h.moveTo(600, 500);
    h.clickInOneFrame(body);
    EXPECT_FALSE(h.ctx.popupOpen("add"));
}

// A popup with a name field (Save As): the field has the keyboard as soon as the popup shows,
// with its text selected, so typing replaces it, also when the click that opened it was
// pressed and let go inside one frame (that press is not a press outside the field); closed
// and opened again, it has it again.
TEST(UiPopups, APopupsFirstTextFieldTakesTheKeyboardWhenItOpens) {
    UiHarness h;
    std::string name = "Island Copy", other = "x";
    const auto body = [&] {
        if (h.ctx.button({600, 500, 100, 24}, "Save As...", false, 0)) h.ctx.openPopup("save-as");
        if (h.ctx.beginPopup("save-as", {100, 100}, 300)) {
            h.ctx.textField(h.ctx.popupRow(24), "name", name, "", 0);
            h.ctx.textField(h.ctx.popupRow(24), "other", other, "", 0);
            h.ctx.endPopup();
        }
    };
    h.moveTo(650, 510);
    h.frame(body);
    h.clickInOneFrame(body);
    ASSERT_TRUE(h.ctx.popupOpen("save-as"));
    EXPECT_NE(h.ctx.focused, 0u);
    EXPECT_TRUE(h.ctx.replaceOnType);
    h.type("Cove");
    h.frame(body);
    EXPECT_EQ(name, "Cove");
    EXPECT_EQ(other, "x");
    h.key(Key::Enter);
    h.frame(body);
    EXPECT_EQ(h.ctx.focused, 0u);
    h.ctx.closePopups();
    h.frame(body);
    h.ctx.openPopup("save-as");
    h.frame(body);
    EXPECT_NE(h.ctx.focused, 0u);
}

// A popup's line field (the Import path) that closes its popup on Enter gives the keyboard back:
// a line field keeps it after Enter, for the next line, and hidden it would take every key
// from the shortcuts. A field outside the popups keeps the keyboard when a popup closes.
TEST(UiPopups, AFieldOfAClosedPopupGivesTheKeyboardBack) {
    UiHarness h;
    std::string path, search;
    std::vector<std::string> entered;
    const auto body = [&] {
        h.ctx.textField({500, 550, 200, 24}, "search", search, "", 0);
        if (h.ctx.beginPopup("import", {100, 100}, 300)) {
            entered.clear();
            h.ctx.lineField(h.ctx.popupRow(24), "path", path, "", 0, entered);
            if (!entered.empty()) h.ctx.closePopups();
            h.ctx.endPopup();
        }
    };
    h.ctx.openPopup("import");
    h.frame(body);
    ASSERT_NE(h.ctx.focused, 0u);
    h.type("a.png");
    h.key(Key::Enter);
    h.frame(body);
    EXPECT_EQ(entered, std::vector<std::string>{"a.png"});
    EXPECT_FALSE(h.ctx.popupOpen("import"));
    EXPECT_EQ(h.ctx.focused, 0u);

    h.moveTo(520, 560);
    h.clickInOneFrame(body);
    ASSERT_NE(h.ctx.focused, 0u);
    h.ctx.openPopup("menu");
    h.ctx.closePopups();
    h.type("rock");
    h.frame(body);
    EXPECT_EQ(search, "rock");
}

// A question that must be answered: nothing under it or beside it reacts, a press outside
// leaves it open, and a field that had the keyboard gives it up; it closes like any popup.
TEST(UiPopups, AModalPopupKeepsEveryPressAndTheKeyboardUntilItCloses) {
    UiHarness h;
    std::string name = "Rock";
    int behind = 0, answered = 0;
    const auto body = [&] {
        behind += h.ctx.button({500, 500, 80, 24}, "behind", false, 0) ? 1 : 0;
        h.ctx.textField({500, 550, 200, 24}, "name", name, "", 0);
        if (h.ctx.beginPopup("question", {100, 100}, 300)) {
            answered += h.ctx.button(h.ctx.popupRow(24), "Answer", false, 0) ? 1 : 0;
            h.ctx.endPopup();
        }
    };
    // The field has the keyboard when the question comes.
    h.moveTo(520, 560);
    h.press();
    h.frame(body);
    h.release();
    h.frame(body);
    ASSERT_NE(h.ctx.focused, 0u);
    h.ctx.openModal("question");
    EXPECT_TRUE(h.ctx.modalOpen());
    EXPECT_EQ(h.ctx.focused, 0u);
    h.type("xyz");
    h.frame(body);
    EXPECT_EQ(name, "Rock") << "typing reaches no field";
    // Presses beside it: no widget, and the question stays.
    for (const Vec2 at : {Vec2{520, 510}, Vec2{700, 50}}) {
        h.moveTo(at.x, at.y);
        h.press();
        h.frame(body);
        EXPECT_TRUE(h.ctx.mouseOverPopup());
        h.release();
        h.frame(body);
    }
    EXPECT_EQ(behind, 0);
    EXPECT_TRUE(h.ctx.popupOpen("question"));
    // Its own rows answer; the owner closes it.
    h.moveTo(150, 105 + 12);
    h.press();
    h.frame(body);
    h.release();
    h.frame(body);
    EXPECT_EQ(answered, 1);
    h.ctx.closePopups();
    EXPECT_FALSE(h.ctx.modalOpen());
    h.moveTo(520, 510);
    h.press();
    h.frame(body);
    h.release();
    h.frame(body);
    EXPECT_EQ(behind, 1);
}

// A list popup of `count` items (26 pixels each, 5 above and below) opened at `at` with the
// opener's top at `openerTop`, drawn inside a small panel of the 800 x 600 frame.
struct ListRun : UiHarness {
    int count = 0;
    Vec2 at;
    float width = 200.0f;
    float openerTop = -1.0f;
    int clicked = -1;
    UiRect clip;  // the rows' clip
    void step() {
        clicked = -1;
        frame([&] {
            ctx.beginPanel({100, 100, 120, 80}, 0, 0);
            if (ctx.beginPopup("list", at, width, openerTop)) {
                clip = ui.clip();
                for (int i = 0; i < count; ++i) {
                    if (ctx.menuItem("Item " + std::to_string(i), "", true, 0)) clicked = i;
                }
                ctx.endPopup();
            }
            ctx.endPanel();
        });
    }
    // Opens the list and lets it measure itself.
    void open() {
        ctx.openPopup("list");
        step();
        step();
    }
    UiRect box() const { return ctx.popupRects.empty() ? UiRect{} : ctx.popupRects.back(); }
};

TEST(UiPopups, StayInsideTheFrameOverEveryPanel) {
    struct Case {
        const char* what;
        int count;
        Vec2 at;
        float width, openerTop;
        UiRect box;
    };
    // Items 26 high: 10 items are 270 pixels, 30 are 790.
    const Case cases[] = {
        {"room below: where asked, over the panel", 10, {150, 150}, 300, -1, {150, 150, 300, 270}},
        {"past the right edge: moved left", 10, {700, 100}, 200, -1, {596, 100, 200, 270}},
        {"wider than the frame: the frame's width", 2, {10, 10}, 900, -1, {4, 10, 792, 62}},
        {"no room below: opens upwards from its opener", 10, {300, 500}, 200, 470, {300, 198, 200, 270}},
        {"no room either way: moved up", 10, {300, 400}, 200, 200, {300, 326, 200, 270}},
        {"no opener given: moved up", 10, {300, 500}, 200, -1, {300, 326, 200, 270}},
        {"taller than the frame: the frame's height", 30, {300, 500}, 200, 470, {300, 4, 200, 592}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListRun r;
        r.count = c.count;
        r.at = c.at;
        r.width = c.width;
        r.openerTop = c.openerTop;
        r.open();
        r.step();
        const UiRect b = r.box();
        EXPECT_FLOAT_EQ(b.x, c.box.x);
        EXPECT_FLOAT_EQ(b.y, c.box.y);
        EXPECT_FLOAT_EQ(b.w, c.box.w);
        EXPECT_FLOAT_EQ(b.h, c.box.h);
        // The rows are clipped to the box inside its paddings alone, not to the panel they
        // were opened in.
        EXPECT_FLOAT_EQ(r.clip.x, c.box.x);
        EXPECT_FLOAT_EQ(r.clip.y, c.box.y + 5.0f);
        EXPECT_FLOAT_EQ(r.clip.w, c.box.w);
        EXPECT_FLOAT_EQ(r.clip.h, c.box.h - 10.0f);
    }
}

TEST(UiPopups, ALongListScrollsWithTheWheelAndShowsTheHoveredItemWhole) {
    ListRun r;
    r.count = 30;  // 790 pixels of rows in a 592-pixel box at y 4: items 0 .. 21 show
    r.at = {300, 40};
    r.open();
    ASSERT_FLOAT_EQ(r.box().h, 592.0f);
    // The wheel over the box: 48 pixels a notch, never past either end.
    r.moveTo(350, 300);
    r.in.wheel = -2.0f;
    r.step();
    EXPECT_FLOAT_EQ(r.ctx.floats[hashLabel("list", kUiRootId) ^ 0x5c20u], 96.0f);
    r.in.wheel = -10.0f;
    r.step();
    const float maxOffset = 790.0f - 592.0f;
    EXPECT_FLOAT_EQ(r.ctx.floats[hashLabel("list", kUiRootId) ^ 0x5c20u], maxOffset);
    // The last item now ends 5 pixels above the box's bottom, and a click there picks it.
    const float lastTop = 4.0f + 5.0f - maxOffset + 29 * 26.0f;
    EXPECT_FLOAT_EQ(lastTop + 26.0f, 4.0f + 592.0f - 5.0f);
    r.moveTo(350, lastTop + 13.0f);
    r.press();
    r.step();
    r.release();
    r.step();
    EXPECT_EQ(r.clicked, 29);

    // Reopened, the list starts at its top; an item cut by the bottom edge, once hovered,
    // shows whole from the next frame on, and stays under the mouse.
    r.open();
    const float cutTop = 4.0f + 5.0f + 22 * 26.0f;  // item 22: 10 pixels show above the padding
    r.moveTo(350, 4.0f + 592.0f - 7.0f);
    ASSERT_LT(cutTop, 4.0f + 592.0f);
    r.step();
    r.step();
    const float offset = r.ctx.floats[hashLabel("list", kUiRootId) ^ 0x5c20u];
    EXPECT_FLOAT_EQ(offset, cutTop + 26.0f - (4.0f + 592.0f - 5.0f));
    r.step();
    EXPECT_FLOAT_EQ(r.ctx.floats[hashLabel("list", kUiRootId) ^ 0x5c20u], offset);
    r.press();
    r.step();
    r.release();
    r.step();
    EXPECT_EQ(r.clicked, 22);
}

}  // namespace
}  // namespace velko
