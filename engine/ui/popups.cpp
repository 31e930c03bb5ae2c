// Popups and menus of the immediate-mode context: boxes on the overlay layer filled with menu
// items, headings, separators and custom rows. Only one popup is open at a time. A popup's
// height is known only after its rows were laid out, so each frame draws the box with the
// height of the previous frame (40 pixels the first time).

#include "engine/ui/ui_context.h"

#include "engine/platform/window.h"

namespace velko {

namespace {

// Key of a popup's remembered height in floats and of its "height known" mark in flags.
constexpr UiId kPopupKeySalt = 0x9999u;


// Popup names hash from the root, not from the current scope, so any code can open them.
UiId popupHash(std::string_view name) { return hashLabel(name, kUiRootId); }

}  // namespace

bool UiContext::popupOpen(std::string_view name) const {
    const UiId h = popupHash(name);
    for (UiId p : openPopups) {
        if (p == h) return true;
    }
    return false;
}

void UiContext::openPopup(std::string_view name) { openPopups.assign(1, popupHash(name)); }

void UiContext::closePopups() { openPopups.clear(); }

bool UiContext::beginPopup(std::string_view name, Vec2 p, float width) {
    if (!popupOpen(name)) return false;
    const UiId key = popupHash(name) ^ kPopupKeySalt;
    auto known = flags.find(key);
    const float height = known != flags.end() ? floats[key] : 40.0f;
    touch(key);
    insidePopup = true;
    renderer->setLayer(1);
    renderer->pushClip({0.0f, 0.0f, 100000.0f, 100000.0f});  // still inside the current clip
    popup = {p.x, p.y, width, height};
    renderer->rect({p.x + 2.0f, p.y + 3.0f, width, height}, {0.0f, 0.0f, 0.0f, 0.45f}, 5.0f);
    renderer->rect(popup, rgb255(42, 42, 42), 4.0f);
    renderer->rectOutline(popup, rgb255(68, 68, 68), 1.0f, 4.0f);
    popupCursorY = p.y + 5.0f;
    pushId(name);
    return true;
}

void UiContext::endPopup() {
    popId();
    const float h = popupCursorY - popup.y + 5.0f;
    for (UiId hash : openPopups) {
        flags[hash ^ kPopupKeySalt] = true;
        floats[hash ^ kPopupKeySalt] = h;
        touch(hash ^ kPopupKeySalt);
    }
    popup.h = h;
    popupRects.push_back(popup);
    renderer->popClip();
    renderer->setLayer(0);
    insidePopup = false;
}

void UiContext::menuHeading(std::string_view text) {
    renderer->text(small, {popup.x + 10.0f, popupCursorY, popup.w - 20.0f, 22.0f}, text, theme.textDim, 0.0f);
    popupCursorY += 22.0f;
}

bool UiContext::menuItem(std::string_view label, std::string_view shortcut, bool enabled, int icon) {
    const UiRect r{popup.x + 4.0f, popupCursorY, popup.w - 8.0f, 26.0f};
    popupCursorY += 26.0f;
    const UiId wid = id(label);
    buttonBehavior(wid, r);
    const bool click = released(wid, r) && enabled;
    Vec4 color;
    if (!enabled) {
        color = theme.textDim;
        color.w *= 0.7f;
    } else if (hot == wid) {
        renderer->rect(r, theme.accent, 3.0f);
        color = theme.textBright;
    } else {
        color = theme.text;
    }
    if (icon != 0) renderer->icon(icon, {r.x + 8.0f, r.y + 6.0f, 14.0f, 14.0f}, color);
    renderer->text(regular, {r.x + 30.0f, r.y, r.w - 30.0f, r.h}, label, color, 0.0f);
    if (!shortcut.empty()) renderer->text(small, {r.x, r.y, r.w - 10.0f, r.h}, shortcut, theme.textDim, 1.0f);
    if (click) closePopups();
    return click;
}

UiRect UiContext::popupRow(float height) {
    const UiRect r{popup.x + 8.0f, popupCursorY, popup.w - 16.0f, height};
    popupCursorY += height;
    return r;
}

void UiContext::menuSeparator() {
    renderer->rect({popup.x + 8.0f, popupCursorY + 3.0f, popup.w - 16.0f, 1.0f}, rgb255(68, 68, 68), 0.0f);
    popupCursorY += 7.0f;
}

bool UiContext::menuBarItem(const UiRect& r, std::string_view label, std::string_view popupName) {
    const UiId wid = id(label) ^ 0x3e7u;
    const bool open = popupOpen(popupName);
    bool drawOpen = false;
    if (buttonBehavior(wid, r)) {
        clickedInPopup = true;  // the press belongs to the menus: endFrame must not close them
        if (open) {
            closePopups();
        } else {
            openPopup(popupName);
            drawOpen = true;
        }
    } else if (!openPopups.empty()) {
        if (open) {
            drawOpen = true;
        } else if (hovered(r) && active == 0) {
            openPopup(popupName);  // another menu is open: hovering switches to this one
            drawOpen = true;
        }
    }
    if (active == wid && !input->mouseDown[0]) active = 0;

    if (drawOpen) {
        renderer->rect(r, theme.accent, 3.0f);
        renderer->text(regular, r, label, theme.textBright, 0.5f);
    } else if (hot == wid) {
        renderer->rect(r, theme.rowHover, 3.0f);
        renderer->text(regular, r, label, theme.textBright, 0.5f);
    } else {
        renderer->text(regular, r, label, theme.text, 0.5f);
    }
    return drawOpen;
}

}  // namespace velko
