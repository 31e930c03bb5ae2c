// Popups and menus of the immediate-mode context: boxes on the overlay layer filled with menu
// items, headings, separators and custom rows. Only one popup is open at a time. A popup's
// height is known only after its rows were laid out, so each frame draws the box with the
// height of the previous frame; the first frame of a popup never measured lays its rows out
// unseen (nothing drawn, nothing hovered), so that the first box shown is where it stays. Every box lies inside the frame,
// over every panel (a panel's clip never cuts it): placed where its caller asks when it fits,
// else moved left, opened upwards or moved up; a list taller than the frame scrolls.

#include "engine/ui/ui_context.h"

#include "engine/platform/window.h"

#include <algorithm>

namespace velko {

namespace {

// Key of a popup's remembered height in floats and of its "height known" mark in flags.
constexpr UiId kPopupKeySalt = 0x9999u;
// Key of a popup's scroll offset in floats.
constexpr UiId kPopupScrollSalt = 0x5c20u;
// Space a popup keeps from the frame's edges, pixels (its shadow fits in it).
constexpr float kPopupMargin = 4.0f;
// Space above the first row and below the last, pixels.
constexpr float kPopupPadding = 5.0f;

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

void UiContext::openPopup(std::string_view name) {
    const UiId h = popupHash(name);
    openPopups.assign(1, h);
    floats[h ^ kPopupScrollSalt] = 0.0f;  // a list opens at its top
    mModal = false;
    mOpenedNow = true;
    mMenuFromTitle = false;
    mFocusOnOpen = h;
}

void UiContext::openMenu(std::string_view name) {
    openPopup(name);
    mMenuFromTitle = true;
}

void UiContext::openModal(std::string_view name) {
    openPopup(name);
    mModal = true;
    // Typing must not reach a field behind the question; a number field being edited keeps
    // its edit as when another field takes the keyboard.
    if (focused != 0) takeFocus(0, {});
}

void UiContext::closePopups() {
    // A field of the closed popup gives the keyboard back: it is no longer drawn, so it would
    // keep every key from the shortcuts (Enter in the Import field closes its popup).
    if (focused != 0 && focusInPopup) takeFocus(0, {});
    openPopups.clear();
    mModal = false;
    mMenuFromTitle = false;
    mFocusOnOpen = 0;
}

bool UiContext::beginPopup(std::string_view name, Vec2 p, float width, float openerTop) {
    if (!popupOpen(name)) return false;
    const UiId hash = popupHash(name);
    const UiId key = hash ^ kPopupKeySalt;
    auto known = flags.find(key);
    const float content = known != flags.end() ? floats[key] : 40.0f;
    touch(key);

    // The box keeps inside the frame: moved left when it would leave the right edge; with no
    // room below, opened upwards from its opener when that fits, else moved up; a list taller
    // than the frame gets the frame's height and scrolls.
    const UiRect frameRect = renderer->clips.front();
    const float left = frameRect.x + kPopupMargin, right = frameRect.x + frameRect.w - kPopupMargin;
    const float top = frameRect.y + kPopupMargin, bottom = frameRect.y + frameRect.h - kPopupMargin;
    const float w = std::max(0.0f, std::min(width, right - left));
    const float x = std::max(left, std::min(p.x, right - w));
    const float h = std::max(0.0f, std::min(content, bottom - top));
    float y = p.y;
    if (y + h > bottom) y = openerTop >= 0.0f && openerTop - 2.0f - h >= top ? openerTop - 2.0f - h : bottom - h;
    y = std::max(top, y);

    const UiId scrollKey = hash ^ kPopupScrollSalt;
    const float offset = std::max(0.0f, std::min(floats[scrollKey], content - h));
    floats[scrollKey] = offset;
    touch(scrollKey);
    mPopupScrollKey = scrollKey;
    mPopupOffset = offset;
    mPopupContent = content;

    insidePopup = true;
    renderer->setLayer(1);
    renderer->pushFrameClip(frameRect);  // over every panel: no panel's clip cuts it
    popup = {x, y, w, h};
    if (known != flags.end()) {
        renderer->rect({x + 2.0f, y + 3.0f, w, h}, {0.0f, 0.0f, 0.0f, 0.45f}, 5.0f);
        renderer->rect(popup, rgb255(42, 42, 42), 4.0f);
        renderer->rectOutline(popup, rgb255(68, 68, 68), 1.0f, 4.0f);
        // The rows, scrolled, between the paddings: a row passing under an edge is cut there.
        renderer->pushClip({x, y + kPopupPadding, w, std::max(0.0f, h - 2.0f * kPopupPadding)});
    } else {
        // Measured only: an empty clip shows nothing and lets nothing be hovered.
        renderer->pushClip({x, y, 0.0f, 0.0f});
    }
    popupCursorY = y + kPopupPadding - offset;
    mPopupHash = hash;
    pushId(name);
    return true;
}

void UiContext::setPopupHeight(std::string_view name, float rowsHeight) {
    const UiId key = popupHash(name) ^ kPopupKeySalt;
    flags[key] = true;
    floats[key] = rowsHeight + 2.0f * kPopupPadding;
}

void UiContext::endPopup() {
    popId();
    const float content = popupCursorY + mPopupOffset - popup.y + kPopupPadding;
    for (UiId hash : openPopups) {
        flags[hash ^ kPopupKeySalt] = true;
        floats[hash ^ kPopupKeySalt] = content;
        touch(hash ^ kPopupKeySalt);
    }
    // A list taller than its box: the wheel over the box scrolls it (48 pixels a notch), and
    // a thumb shows where the box is.
    const float maxOffset = std::max(0.0f, content - popup.h);
    float offset = floats[mPopupScrollKey];  // a hovered item may have asked to be shown
    const Vec2 m = input->mouse;
    if (input->wheel != 0.0f && m.x >= popup.x && m.y >= popup.y && m.x < popup.x + popup.w &&
        m.y < popup.y + popup.h) {
        offset -= input->wheel * 48.0f;
    }
    offset = std::max(0.0f, std::min(offset, maxOffset));
    floats[mPopupScrollKey] = offset;
    if (content > popup.h + 1.0f && popup.h > 0.0f) {
        const float thumb = std::max(popup.h * popup.h / content, 24.0f);
        Vec4 c = theme.text;
        c.w *= 0.35f;
        renderer->rect({popup.x + popup.w - 6.0f, popup.y + offset / maxOffset * (popup.h - thumb) + 2.0f, 4.0f,
                        thumb - 4.0f},
                       c, 2.0f);
    }
    // The box next frame: these rows' height, as far as the frame allows.
    const UiRect& frameRect = renderer->clips.front();
    popup.h = std::min(content, std::max(0.0f, frameRect.y + frameRect.h - kPopupMargin - popup.y));
    popupRects.push_back(popup);
    renderer->popClip();
    renderer->popClip();
    renderer->setLayer(0);
    insidePopup = false;
    mPopupScrollKey = 0;
    mPopupHash = 0;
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
    if (hot == wid && mPopupContent > popup.h + 1.0f) {
        // The hovered item of a scrolled list shows whole from the next frame on.
        const float shownTop = popup.y + kPopupPadding, shownBottom = popup.y + popup.h - kPopupPadding;
        float& offset = floats[mPopupScrollKey];
        if (r.y < shownTop) {
            offset -= shownTop - r.y;
        } else if (r.y + r.h > shownBottom) {
            offset += r.y + r.h - shownBottom;
        }
    }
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
    // A label too long for a narrow box is cut before the shortcut text, not written over it.
    const float shortcutWidth = shortcut.empty() ? 0.0f : small.measure(shortcut) + 10.0f + 8.0f;
    renderer->pushClip({r.x + 30.0f, r.y, std::max(0.0f, r.w - 30.0f - shortcutWidth), r.h});
    renderer->text(regular, {r.x + 30.0f, r.y, r.w - 30.0f, r.h}, label, color, 0.0f);
    renderer->popClip();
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
            openMenu(popupName);
            drawOpen = true;
        }
    } else if (!openPopups.empty()) {
        if (open) {
            drawOpen = true;
        } else if (mMenuFromTitle && hovered(r) && active == 0) {
            openMenu(popupName);  // another title's menu is open: hovering switches to this one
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
