#include "engine/ui/ui_context.h"

#include "engine/platform/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Sections: ids, frame, interaction, layout, text and numbers, per-id memory.

namespace velko {

namespace {

// Per-id entries (scroll offsets, header states, popup heights) are kept while the maps are
// small; beyond this many entries, those unused for kForgetFrames are dropped, except header
// states the user changed from their default.
constexpr size_t kPruneThreshold = 1024;
constexpr int kForgetFrames = 36000;  // ten minutes at 60 frames a second
constexpr int kPruneInterval = 600;

constexpr float kTooltipDelay = 0.55f;  // seconds of hover before a tooltip shows

bool inside(const UiRect& r, Vec2 p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }


}  // namespace

// --- Ids -------------------------------------------------------------------------------------

UiId hashLabel(std::string_view text, UiId seed) {
    UiId h = seed;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

UiId UiContext::id(std::string_view label) const { return hashLabel(label, ids.empty() ? kUiRootId : ids.back()); }

void UiContext::pushId(std::string_view label) { ids.push_back(id(label)); }

void UiContext::pushId(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "#%d", n);
    pushId(std::string_view(text));
}

void UiContext::popId() {
    if (ids.size() > 1) ids.pop_back();
}

// --- Frame -----------------------------------------------------------------------------------

bool UiContext::buildFonts() {
    return regular.build(14.0f, 0.075f) && bold.build(14.0f, 0.11f) && small.build(12.0f, 0.08f) &&
           large.build(17.0f, 0.09f) && title.build(24.0f, 0.1f);
}

void UiContext::beginFrame(UiRenderer& r, const Input& in, float frameTime) {
    frame += 1;
    renderer = &r;
    input = &in;
    dt = frameTime;
    hot = 0;
    ids.assign(1, kUiRootId);
    std::swap(prevPopupRects, popupRects);
    popupRects.clear();
    mousePressed = in.mousePressed[0];
    in.frameEvents(mEvents);
    mEventTaken.assign(mEvents.size(), 0);
    mEditCursor = 0;  // a field that has the keyboard from before replays the whole frame
    mPressTaken = false;
    mOpenedNow = false;
    clickedInPopup = false;
    tooltipText.clear();
    hoverTime += frameTime;
    layouts.clear();
    insidePopup = false;
}

void UiContext::endFrame() {
    // A popup that this frame's click opened stays: a press and its release inside one frame
    // (a button that opens a menu) is not also a press outside the menu.
    if (mousePressed && !clickedInPopup && !mModal && !mOpenedNow) {
        bool inAny = false;
        for (const UiRect& r : popupRects) inAny = inAny || inside(r, input->mouse);
        if (!inAny) openPopups.clear();
    }
    if (!input->mouseDown[0]) active = 0;
    if (input->buttonPresses(0) > 0) {
        mLastPressId = mPressedId;
        mLastPressTime = input->mousePressTime[0];
    }
    mPressedId = 0;

    if (!tooltipText.empty()) {
        renderer->setLayer(1);
        const UiRect& clip = renderer->clip();
        const float w = small.measure(tooltipText) + 16.0f;
        const float x = std::min(clip.x + clip.w - w - 4.0f, input->mouse.x + 14.0f);
        const float y = input->mouse.y + 18.0f;
        renderer->rect({x + 1.0f, y + 2.0f, w, 24.0f}, {0.0f, 0.0f, 0.0f, 0.5f}, 4.0f);
        renderer->rect({x, y, w, 24.0f}, rgb255(43, 43, 43), 4.0f);
        renderer->rectOutline({x, y, w, 24.0f}, theme.border, 1.0f, 4.0f);
        renderer->text(small, {x + 8.0f, y, w - 16.0f, 24.0f}, tooltipText, theme.textBright, 0.0f);
        renderer->setLayer(0);
    }
    mScrollToEnd = 0;
    mTakenId = 0;  // a field not drawn in the frame its focus was taken keeps its value
    if (frame % kPruneInterval == 0) pruneMemory();
}

// --- Interaction -----------------------------------------------------------------------------

bool UiContext::mouseOverPopup() const {
    if (mModal) return true;  // the question covers the whole window
    for (const UiRect& r : prevPopupRects) {
        if (inside(r, input->mouse)) return true;
    }
    return false;
}

bool UiContext::hovered(const UiRect& r) const { return hoveredAt(r, input->mouse); }

bool UiContext::hoveredAt(const UiRect& r, Vec2 m) const {
    if (!inside(r, m) || !inside(renderer->clip(), m)) return false;
    if (mModal || insidePopup) return insidePopup;
    for (const UiRect& p : prevPopupRects) {
        if (inside(p, m)) return false;
    }
    return true;
}

bool UiContext::keyForField(size_t i) const {
    if (i < mEventTaken.size() && mEventTaken[i] != 0) return true;
    return focused != 0 && i >= mEditCursor;
}

bool UiContext::buttonBehavior(UiId wid, const UiRect& r) {
    lastItem = wid;
    if (!hovered(r)) return false;
    hot = wid;
    if (hoverId != wid) {
        hoverId = wid;
        hoverTime = 0.0f;
    }
    // One press, one widget: a press and its release inside one frame leave `active` free
    // again, and a widget drawn after the one that took the press must not take it too.
    if (input->mousePressed[0] && active == 0 && !mPressTaken) {
        mPressTaken = true;
        active = wid;
        pressPos = input->mouse;
        dragStarted = false;
        if (insidePopup) clickedInPopup = true;
        return true;
    }
    return false;
}

bool UiContext::released(UiId wid, const UiRect& r) {
    if (active != wid || input->mouseDown[0]) return false;
    active = 0;
    return hovered(r);
}

bool UiContext::doubleClicked(UiId wid) {
    const int presses = input->buttonPresses(0);
    if (presses == 0 || wid == 0) return false;
    mPressedId = wid;
    double earlier = 0.0;
    if (presses >= 2) {
        earlier = input->mousePreviousPressTime[0];  // both in this frame, at the mouse
    } else if (mLastPressId == wid) {
        earlier = mLastPressTime;
    } else {
        return false;
    }
    const double since = input->mousePressTime[0] - earlier;
    return since >= 0.0 && since < kUiDoubleClickSeconds;
}

void UiContext::tooltip(std::string_view text) {
    // An open menu or popup is what the user looks at: no tooltip of a control outside it
    // (the button that opened it, say) is drawn over its rows.
    if (!openPopups.empty() && !insidePopup) return;
    if (lastItem == hoverId && hoverId == hot && hot != 0 && hoverTime > kTooltipDelay && active == 0) {
        tooltipText.assign(text);
    }
}

// --- Layout ----------------------------------------------------------------------------------

void UiContext::beginPanel(const UiRect& r, float padding, UiId scrollId) {
    renderer->pushClip(r);
    float offset = 0.0f;
    if (scrollId != 0) {
        offset = floats[scrollId];
        touch(scrollId);
    }
    const float y = r.y + padding - offset;
    layouts.push_back({r, y, padding, scrollId, y});
}

void UiContext::endPanel() {
    if (layouts.empty()) return;  // unmatched: nothing to close
    const UiLayout f = layouts.back();
    layouts.pop_back();
    if (f.scrollId != 0) {
        float offset = floats[f.scrollId];
        if (hovered(f.rect) && input->wheel != 0.0f) offset -= input->wheel * 48.0f;
        const float content = f.cursorY - f.startY + f.padding;
        const float visible = f.rect.h;
        const float maxOffset = std::max(0.0f, content - visible);
        if (f.scrollId == mScrollToEnd) {
            offset = maxOffset;
        } else {
            offset = offset < 0.0f ? 0.0f : std::min(offset, maxOffset);
        }
        floats[f.scrollId] = offset;
        touch(f.scrollId);
        if (content > visible + 1.0f) {
            const float thumb = std::max(visible * visible / content, 24.0f);
            Vec4 c = theme.text;
            c.w *= 0.25f;
            renderer->rect({f.rect.x + f.rect.w - 6.0f, f.rect.y + offset / (content - visible) * (visible - thumb) + 2.0f,
                            4.0f, thumb - 4.0f},
                           c, 2.0f);
        }
    }
    renderer->popClip();
}

UiRect UiContext::nextRow(float height) {
    const float h = height > 0.0f ? height : theme.rowHeight;
    if (layouts.empty()) return {0.0f, 0.0f, 0.0f, h};  // no panel: a caller's bug, kept harmless
    UiLayout& f = layouts.back();
    const UiRect row{f.rect.x + f.padding, f.cursorY, f.rect.w - 2.0f * f.padding - (f.scrollId != 0 ? 6.0f : 0.0f), h};
    f.cursorY += h + 3.0f;
    return row;
}

void UiContext::space(float pixels) {
    if (!layouts.empty()) layouts.back().cursorY += pixels;
}

UiRect UiContext::panelRect() const { return layouts.empty() ? renderer->clip() : layouts.back().rect; }

void UiContext::scrollToEnd(UiId scrollId) { mScrollToEnd = scrollId; }

UiContext::RowRange UiContext::rowsInView(size_t count, float height) const {
    if (layouts.empty() || count == 0) return {0, count};
    const UiLayout& f = layouts.back();
    const float pitch = (height > 0.0f ? height : theme.rowHeight) + 3.0f;
    // The rows whose boxes meet the panel (and the clip), widened by one row each way.
    const UiRect shown = intersectRects(f.rect, renderer->clip());
    const double above = std::floor((static_cast<double>(shown.y) - f.cursorY) / pitch) - 1.0;
    const double below = std::ceil((static_cast<double>(shown.y) + shown.h - f.cursorY) / pitch) + 1.0;
    const auto index = [count](double v) {
        return static_cast<size_t>(std::clamp(v, 0.0, static_cast<double>(count)));
    };
    return {index(above), std::max(index(above), index(below))};
}

void UiContext::skipRows(size_t count, float height) {
    if (layouts.empty() || count == 0) return;
    float& y = layouts.back().cursorY;
    const float pitch = (height > 0.0f ? height : theme.rowHeight) + 3.0f;
    // Whole pixels below 2^24 add up exactly in one step; otherwise the rows are added one by
    // one, rounding as nextRow's additions would, so the rows after them land where they would.
    const double end = static_cast<double>(y) + static_cast<double>(pitch) * static_cast<double>(count);
    if (y == std::floor(y) && pitch == std::floor(pitch) && std::fabs(end) < 16777216.0 && std::fabs(y) < 16777216.0) {
        y = static_cast<float>(end);
        return;
    }
    for (size_t i = 0; i < count; ++i) y += pitch;
}

// --- Text and numbers ------------------------------------------------------------------------

void UiContext::drawText(const UiRect& r, std::string_view text, const Font* font, Vec4 color, float align) {
    renderer->text(font != nullptr ? *font : regular, r, text, color.w > 0.0f ? color : theme.text, align);
}

std::string UiContext::formatNumber(float value, int precision) {
    precision = std::clamp(precision, 0, 9);
    double v = value;
    if (std::fabs(v) < 0.5 * std::pow(10.0, -precision)) v = 0.0;
    char text[64];
    int n = std::snprintf(text, sizeof text, "%.*f", precision, v);
    // Large magnitudes would not fit the field's 31 characters; cutting them would change
    // the number, so they are written in exponent form, which reads back to the same float.
    if (n < 0 || n > 31) std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string UiContext::fitNumber(const Font& font, float value, int precision, float width) {
    std::string text = formatNumber(value, precision);
    if (font.measure(text) <= width || !std::isfinite(value)) return text;
    // Fewer significant digits, in exponent form where that is shorter ("3e+38"), until the
    // text fits; a cut text would show another number.
    char compact[32];
    for (int digits = 6; digits >= 1; --digits) {
        std::snprintf(compact, sizeof compact, "%.*g", digits, static_cast<double>(value));
        if (font.measure(compact) <= width) break;
    }
    return compact;
}

// --- Per-id memory ---------------------------------------------------------------------------

void UiContext::pruneMemory() {
    if (floats.size() + flags.size() <= kPruneThreshold) return;
    auto stale = [&](UiId key) {
        auto it = mLastUse.find(key);
        if (it == mLastUse.end()) {
            mLastUse.emplace(key, frame);  // first seen here (set by the caller): a full grace period
            return false;
        }
        return frame - it->second > kForgetFrames && mChangedHeaders.count(key) == 0;
    };
    std::erase_if(floats, [&](const auto& e) { return stale(e.first); });
    std::erase_if(flags, [&](const auto& e) { return stale(e.first); });
    std::erase_if(mLastUse, [&](const auto& e) { return floats.count(e.first) == 0 && flags.count(e.first) == 0; });
}

}  // namespace velko
