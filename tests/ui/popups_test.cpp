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

TEST(UiPopups, FirstFrameIs40TallThenFitsItsRowsExactly) {
    MenuRun m;
    m.ctx.openPopup("file-menu");
    m.step();
    // The box height from the first vertex in the box colour (the shadow comes before it).
    auto boxHeight = [&] {
        const UiVertex* v = nullptr;
        for (const UiVertex& x : m.ui.recorded) {
            if (x.color.x == 42 / 255.0f && x.extra.z == 1.0f) {
                v = &x;
                break;
            }
        }
        return v == nullptr ? -1.0f : v->params.y * 2.0f;
    };
    EXPECT_FLOAT_EQ(boxHeight(), 40.0f);
    ASSERT_EQ(m.ctx.prevPopupRects.size() + m.ctx.popupRects.size(), 1u);
    // Rows: 5 + heading 22 + items 26 + 26 + separator 7 + row 24 + 5 below.
    const float exact = 5 + 22 + 26 + 26 + 7 + 24 + 5;
    EXPECT_FLOAT_EQ(m.ctx.popupRects[0].h, exact);
    m.step();
    EXPECT_FLOAT_EQ(boxHeight(), exact);
    EXPECT_TRUE(m.fileOpen);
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

TEST(UiPopups, APopupInsideAPanelIsClippedByThePanel) {
    UiHarness h;
    h.ctx.openPopup("ctx");
    h.frame([&] {
        h.ctx.beginPanel({100, 100, 200, 200}, 0, 0);
        ASSERT_TRUE(h.ctx.beginPopup("ctx", {150, 150}, 300));
        EXPECT_EQ(h.ui.layer, 1);
        EXPECT_EQ(h.ui.clip().x, 100.0f);
        EXPECT_EQ(h.ui.clip().w, 200.0f);
        h.ctx.menuItem("Rename", "F2", true, 0);
        h.ctx.endPopup();
        EXPECT_EQ(h.ui.layer, 0);
        h.ctx.endPanel();
    });
    ASSERT_FALSE(h.ui.drawCalls.empty());
    EXPECT_EQ(h.ui.drawCalls.back().clip.w, 200.0f);  // the overlay batch kept the panel's clip
}

}  // namespace
}  // namespace velko
