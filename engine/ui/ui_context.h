#pragma once
// The immediate-mode interface: the state that outlives a frame (theme, fonts, hot, active
// and focused widgets, the edit text, open popups, per-id memories) and every widget as one
// call that draws it and reports what happened this frame.
//
//     ui.begin(w, h);                                   // UiRenderer
//     ctx.beginFrame(ui, window.input, dt);
//     ctx.beginPanel({0, 0, 300, h}, 8, ctx.id("details-scroll"));
//     if (ctx.button(ctx.nextRow(0), "Add", true, 13)) addComponent();
//     ctx.floatRow("Mass", mass, 0.1f, 0.0f, 1000.0f, 2);
//     ctx.endPanel();
//     ctx.endFrame();
//     ui.end();
//
// Widgets are told apart by 32-bit ids: the FNV-1a hash of the label seeded with the current
// scope (pushId/popId), so equal labels in one scope share an id. Interaction: a press over
// a widget while nothing is active makes it active; a release over it is a click. A frame's
// press goes to one widget only, also when its release comes in the same frame: a widget
// drawn later (a popup the click opened, under the pointer) never takes it again.
//
// A text field replays the frame's input events (Input::frameEvents) from the moment it has
// the keyboard: typed text, Backspace (every press and auto-repeat), Ctrl+A, Enter, Escape
// and presses elsewhere act in the order they came, however slow the frame. The owner asks
// keyForField which key events went to a field before it runs its shortcuts on the others.
// Main thread only.

#include "engine/ui/font.h"
#include "engine/ui/ui_renderer.h"
#include "engine/platform/window.h"
#include "engine/core/math.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velko {

// A widget id; 0 means none.
using UiId = uint32_t;

// FNV-1a offset basis: the root id scope.
inline constexpr UiId kUiRootId = 2166136261u;

// Longest time between the two presses of a double-click, seconds of the input clock.
inline constexpr double kUiDoubleClickSeconds = 0.4;

// A text field's caret shows this long, then hides as long, seconds of the caret clock.
inline constexpr double kUiCaretBlinkSeconds = 0.5;

// FNV-1a of `text` continued from `seed`.
UiId hashLabel(std::string_view text, UiId seed);

// An opaque colour from 0..255 channels.
inline Vec4 rgb255(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

// Colours (RGBA 0..1) and metrics of the interface; the defaults are the editor's values.
struct UiTheme {
    Vec4 background{21 / 255.0f, 21 / 255.0f, 21 / 255.0f, 1};
    Vec4 tabActive{36 / 255.0f, 36 / 255.0f, 36 / 255.0f, 1};
    Vec4 tabBar{26 / 255.0f, 26 / 255.0f, 26 / 255.0f, 1};
    Vec4 header{47 / 255.0f, 47 / 255.0f, 47 / 255.0f, 1};
    Vec4 field{15 / 255.0f, 15 / 255.0f, 15 / 255.0f, 1};
    Vec4 separator{5 / 255.0f, 5 / 255.0f, 5 / 255.0f, 1};
    Vec4 border{58 / 255.0f, 58 / 255.0f, 58 / 255.0f, 1};
    Vec4 button{56 / 255.0f, 56 / 255.0f, 56 / 255.0f, 1};
    Vec4 buttonHover{74 / 255.0f, 74 / 255.0f, 74 / 255.0f, 1};
    Vec4 buttonPressed{42 / 255.0f, 42 / 255.0f, 42 / 255.0f, 1};
    Vec4 rowHover{47 / 255.0f, 47 / 255.0f, 47 / 255.0f, 1};
    Vec4 text{200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1};
    Vec4 textBright{1, 1, 1, 1};
    Vec4 textDim{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1};
    Vec4 accent{0, 112 / 255.0f, 224 / 255.0f, 1};
    Vec4 accentHover{26 / 255.0f, 136 / 255.0f, 1, 1};
    Vec4 selection{15 / 255.0f, 91 / 255.0f, 181 / 255.0f, 1};
    Vec4 axisX{201 / 255.0f, 58 / 255.0f, 58 / 255.0f, 1};
    Vec4 axisY{93 / 255.0f, 168 / 255.0f, 58 / 255.0f, 1};
    Vec4 axisZ{47 / 255.0f, 107 / 255.0f, 206 / 255.0f, 1};
    Vec4 success{93 / 255.0f, 187 / 255.0f, 59 / 255.0f, 1};
    float cornerRadius = 3.0f;  // buttons, fields, sliders, pixels
    float rowHeight = 24.0f;    // default row height, pixels
    float labelWidth = 120.0f;  // label column of property rows, pixels
};

// One frame of the layout stack (a panel handing out rows).
struct UiLayout {
    UiRect rect;         // the panel
    float cursorY = 0;   // top of the next row
    float padding = 0;   // inset left, right and top
    UiId scrollId = 0;   // 0 = does not scroll
    float startY = 0;    // cursorY as the panel began
};

class UiContext {
public:
    UiTheme theme;
    UiRenderer* renderer = nullptr;  // set by beginFrame, not owned
    const Input* input = nullptr;    // set by beginFrame, not owned, read only
    Font regular, bold, small, large, title;
    std::vector<UiId> ids;           // id scopes; the root at the bottom
    std::vector<UiLayout> layouts;
    std::unordered_map<UiId, float> floats;  // scroll offsets, popup heights
    std::unordered_map<UiId, bool> flags;    // header states, "popup height known" marks
    UiId hot = 0, active = 0, lastItem = 0;
    float hoverTime = 0.0f;          // seconds hoverId has been hovered
    UiId hoverId = 0;
    std::string tooltipText;
    Vec2 pressPos;                   // mouse at the press that made a widget active
    bool dragStarted = false;        // a number field's drag passed its threshold
    UiId focused = 0;                // field being edited as text
    bool focusInPopup = false;       // the focused field lies in a popup (closing it ends the edit)
    std::string editBuffer;
    bool replaceOnType = false;      // the whole edit text is selected
    std::vector<UiId> openPopups;    // popup name hashes
    std::vector<UiRect> prevPopupRects, popupRects;
    bool insidePopup = false;
    UiRect popup;
    float popupCursorY = 0.0f;
    bool mousePressed = false;       // left button went down this frame
    bool clickedInPopup = false;     // this frame's press went to a popup item or menu title
    float dt = 0.0f;                 // frame time given to beginFrame, seconds
    int frame = 0;                   // frames begun so far
    // Values the widgets changed, counted up (never reset): a caller that reads it before and
    // after drawing a panel learns whether the panel changed a value it bound to a widget.
    uint64_t edits = 0;
    // The clock the caret blinks by, seconds, set by the owner before each frame: shown for
    // kUiCaretBlinkSeconds from the moment its field took the keyboard or was typed into, then
    // hidden as long, and so on. Below 0 the caret blinks by frames instead (30 shown, 30
    // hidden), as a run stepping a fixed time per frame wants.
    double caretClock = -1.0;

    UiContext() = default;
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    // --- Frame ---
    // Builds regular (14, 0.075), bold (14, 0.11), small (12, 0.08), large (17, 0.09) and
    // title (24, 0.1); stops at the first failure.
    [[nodiscard]] bool buildFonts();
    void beginFrame(UiRenderer& r, const Input& in, float frameTime);
    // Closes popups on a press outside them, releases `active`, draws the tooltip.
    void endFrame();

    // --- Ids ---
    UiId id(std::string_view label) const;
    void pushId(std::string_view label);
    void pushId(int n);  // the id of "#<n>"
    void popId();        // never below the root

    // --- Interaction ---
    bool hovered(const UiRect& r) const;
    bool mouseOverPopup() const;
    // Whether this frame's last left press happened over r as hovered() tells it, at the
    // press's own place (Input::pressPosition), wherever the cursor went after it.
    bool pressedOver(const UiRect& r) const { return hoveredAt(r, input->pressPosition(0)); }
    // The same for the last press of another button this frame (1 middle, 2 right).
    bool pressedOver(const UiRect& r, int button) const { return hoveredAt(r, input->pressPosition(button)); }
    // Hover and press logic of every widget; true on the frame it is pressed.
    bool buttonBehavior(UiId wid, const UiRect& r);
    // Whether this frame's left press already went to a widget (drawn before the caller).
    bool pressTaken() const { return mPressTaken; }
    // This frame's input events (Input::frameEvents), in the order they came.
    const std::vector<InputEvent>& events() const { return mEvents; }
    // Whether event i of events() belongs to a text field: a field replayed it, or it came
    // after the field that has the keyboard took it (that field was not drawn to replay it).
    // Shortcuts act only on the key events that do not.
    bool keyForField(size_t i) const;
    // True on the frame the active widget `wid` is released over r (a click).
    bool released(UiId wid, const UiRect& r);
    // Asked by a widget the left button pressed this frame: whether that press completes a
    // double-click, the button's previous press having gone to the same widget less than
    // kUiDoubleClickSeconds before (in the presses' own times). The two presses may come
    // in two frames or both in one slow frame; a press elsewhere in between breaks the pair.
    bool doubleClicked(UiId wid);
    // Requests a tooltip for the last widget once it has been hovered 0.55 s.
    void tooltip(std::string_view text);
    // Blinking by the caret clock: how long from `now` (the caret clock) until the caret shows
    // or hides next, and whether a frame drawn at `now` would show it otherwise than the last
    // frame did. A program that sleeps until the user acts wakes for those frames alone. With
    // no field being edited, or blinking by frames: never (a day) and false.
    double caretWait(double now) const;
    bool caretDue(double now) const;

    // --- Layout ---
    void beginPanel(const UiRect& r, float padding, UiId scrollId);
    void endPanel();
    UiRect nextRow(float height);  // height <= 0: theme.rowHeight
    void space(float pixels);
    UiRect panelRect() const;
    // Asks the scrolling panel `scrollId` to scroll to the end of its content at its
    // endPanel this frame.
    void scrollToEnd(UiId scrollId);
    // A long list in the innermost panel, laid out from the cursor as `count` rows of
    // nextRow(height): the rows [first, last) that show in the panel, with one more at each
    // end. A list draws those and skips the rest (skipRows), so that its cost follows the
    // panel's height, not the list's length, and the panel scrolls over the whole list.
    struct RowRange {
        size_t first = 0, last = 0;
    };
    RowRange rowsInView(size_t count, float height) const;
    // Moves the cursor past `count` rows of nextRow(height) without laying them out: where
    // the rows after them fall, and the panel's content height, are as if they were.
    void skipRows(size_t count, float height);

    // --- Text and numbers ---
    void drawText(const UiRect& r, std::string_view text, const Font* font, Vec4 color, float align);
    // "%.*f", but magnitudes below half the last shown digit print as zero (no "-0.00");
    // a number too long for 31 characters is printed in exponent form, never cut.
    static std::string formatNumber(float value, int precision);
    // formatNumber when its text fits `width` pixels of `font`, else the value with fewer
    // significant digits ("%.6g" down to "%.1g", so 3e38 reads "3e+38"): the first that fits,
    // or the shortest.
    static std::string fitNumber(const Font& font, float value, int precision, float width);

    // --- Widgets ---
    bool button(const UiRect& r, std::string_view label, bool accent, int icon);
    bool checkbox(const UiRect& r, std::string_view label, bool& value);
    // A one-line text field: a click gives it the keyboard with its text selected; typing
    // edits `value` live; Enter or a press elsewhere ends the editing, Escape ends it and
    // drops this frame's typing. True when `value` changed.
    bool textField(const UiRect& r, std::string_view label, std::string& value, std::string_view placeholder,
                   int icon);
    // A command line: a text field whose Enter hands the line over (appended to `entered`,
    // also when empty) and empties it, and which keeps the keyboard for the next line.
    bool lineField(const UiRect& r, std::string_view label, std::string& value, std::string_view placeholder,
                   int icon, std::vector<std::string>& entered);
    bool checkboxRow(std::string_view label, bool& value);
    bool textRow(std::string_view label, std::string& value);
    void valueRow(std::string_view label, std::string_view text);
    bool treeRow(const UiRect& r, std::string_view label, std::string_view text, int depth, bool selected,
                 bool hasChildren, bool* expanded, int icon, bool* visible, std::string_view typeText);
    int tabs(const UiRect& r, const std::vector<std::string>& labels, int selected);
    bool iconButton(const UiRect& r, int icon, std::string_view label, bool toggled, Vec4 color);
    bool splitter(const UiRect& r, bool horizontal, float& value, float min, float max);
    bool sliderRow(std::string_view label, float& value, float min, float max);
    // The slider of sliderRow in a rectangle of its own (a popup's row): dragged across, the
    // value follows the mouse from min to max; shown with `precision` decimals.
    bool slider(const UiRect& r, std::string_view label, float& value, float min, float max, int precision);
    bool dragFloat(const UiRect& r, std::string_view label, float& value, float speed, int precision, Vec4 tagColor,
                   char tagLetter);
    bool floatRow(std::string_view label, float& value, float speed, float min, float max, int precision);
    bool vec3Field(std::string_view label, float value[3], float speed, int precision);
    bool colorField(std::string_view label, float color[3]);
    bool header(std::string_view label, bool defaultOpen);

    // --- Popups and menus ---
    bool popupOpen(std::string_view name) const;
    // Opens a popup in place of any other. Its first text field takes the keyboard as it is
    // drawn, with its text selected, so typing replaces it.
    void openPopup(std::string_view name);
    // Opens the menu of a menu-bar title: while it is open, hovering another title switches
    // to that title's menu. (A popup opened any other way, by a key or a button, is not
    // taken over by a title the pointer merely rests on.)
    void openMenu(std::string_view name);
    // Opens a modal popup (a question that must be answered): until it closes, nothing else
    // of the interface is hovered or pressed, a press outside it does not close it, and no
    // field keeps the keyboard. It closes as any popup does: closePopups, openPopup, or a
    // click on one of its menu items.
    void openModal(std::string_view name);
    bool modalOpen() const { return mModal; }
    void closePopups();
    bool menuBarItem(const UiRect& r, std::string_view label, std::string_view popupName);
    // False (and nothing drawn) when the popup is closed; every true needs an endPopup.
    // The box stays inside the frame, over every panel: without room below `position` it
    // opens upwards, ending 2 pixels above `openerTop` (the top of the control that opened
    // it; below 0: not given), when there is room there, else it is shifted up; a list taller
    // than the frame scrolls with the wheel and follows the hovered item.
    bool beginPopup(std::string_view name, Vec2 position, float width, float openerTop = -1.0f);
    // The height of a popup's rows when its caller can count them before drawing them (a
    // list whose length changes between openings): its box is laid out with it from the
    // first frame, never with the height an earlier opening measured.
    void setPopupHeight(std::string_view name, float rowsHeight);
    void endPopup();
    void menuHeading(std::string_view text);
    bool menuItem(std::string_view label, std::string_view shortcut, bool enabled, int icon);
    UiRect popupRow(float height);
    void menuSeparator();

private:
    // How the focused field's editing ended among this frame's events.
    enum class EditEnd : uint8_t { None, Enter, Escape, Tab, Press };
    // Property rows: label in the label column, returns the control rect, advances the row.
    UiRect propertyRow(std::string_view label);
    // hovered(r) for a point other than the cursor (where a press was).
    bool hoveredAt(const UiRect& r, Vec2 p) const;
    // Replays the events from mEditCursor on into editBuffer: typed text (control characters
    // dropped), Backspace, Ctrl+A (selects all); stops after Enter, Escape or (when `tabEnds`)
    // Tab, and before a left press outside r. Marks what it used as the field's.
    EditEnd editEvents(const UiRect& r, bool tabEnds);
    // textField and lineField (`entered` null for a plain field).
    bool editField(const UiRect& r, std::string_view label, std::string& value, std::string_view placeholder,
                   int icon, std::vector<std::string>* entered);
    // Starts text editing of `wid` with `text` selected, with the events after this frame's
    // last left press (the click that gave it the keyboard). A number field that loses the
    // focus this way, before it is drawn in the frame, still commits its edit (mTaken*).
    void takeFocus(UiId wid, std::string text);
    // The edit buffer with selection and blinking caret, from x0 on the row r.
    void drawEditText(const UiRect& r, float x0);
    // Whether the caret shows at caret clock `now` (caretClock >= 0).
    bool caretShownAt(double now) const;
    // Notes that the per-id entry `key` was used this frame (keeps it from being pruned).
    void touch(UiId key) { mLastUse[key] = frame; }
    // Forgets per-id entries unused for a long time once the maps have grown large.
    void pruneMemory();

    UiId mScrollToEnd = 0;        // scroll id asked to scroll to its end this frame
    std::vector<InputEvent> mEvents;     // this frame's input events (capacity kept)
    std::vector<uint8_t> mEventTaken;    // per event: a text field replayed it
    size_t mEditCursor = 0;              // the next event the focused field replays
    bool mPressTaken = false;     // this frame's left press went to a widget
    bool mModal = false;          // the open popup is modal (openModal)
    bool mOpenedNow = false;      // a popup was opened this frame (by this frame's click)
    bool mMenuFromTitle = false;  // the open popup is a menu-bar title's (openMenu)
    UiId mFocusOnOpen = 0;        // popup whose first text field takes the keyboard when drawn
    UiId mPopupHash = 0;          // the popup being drawn (its name hash)
    UiId mPopupScrollKey = 0;     // the popup being drawn: its scroll offset's key,
    float mPopupOffset = 0.0f;    // that offset (pixels its rows are moved up)
    float mPopupContent = 0.0f;   // and its rows' height in the previous frame
    bool mEditChanged = false;    // the focused field's text was edited since focus began
    double mCaretStart = 0.0;     // caret clock at the focus or the last typing: shown from then
    bool mCaretShown = false;     // whether the last frame drew the caret
    UiId mTakenId = 0;            // field whose focus another widget took this frame
    std::string mTakenBuffer;     // its edit text then
    bool mTakenChanged = false;   // whether that text was edited
    std::unordered_map<UiId, int> mLastUse;  // per-id entry -> last frame it was used
    // Headers the user has set away from their default state: never pruned, so a section
    // closed by hand stays closed however long its panel is not shown.
    std::unordered_set<UiId> mChangedHeaders;
    UiId mPressedId = 0;          // widget that asked doubleClicked about this frame's press
    UiId mLastPressId = 0;        // the same for the last frame with a left press (0: none)
    double mLastPressTime = 0.0;  // input-clock time of that frame's last press
};

}  // namespace velko
