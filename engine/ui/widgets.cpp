// The widgets of the immediate-mode context: buttons, check boxes, text and number fields,
// property rows, tree rows, tabs, icon buttons, splitters, sliders, vector and colour rows and
// collapsing headers. Each call draws its control and returns what happened this frame.
//
// Sections: helpers, buttons, text editing, property rows, tree rows and tabs, drags.

#include "engine/ui/ui_context.h"

#include "engine/platform/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace velko {

namespace {

bool keyDown(const Input& in, Key k) { return in.down[static_cast<int>(k)]; }

Vec4 withAlpha(Vec4 c, float k) { return {c.x, c.y, c.z, c.w * k}; }

// Removes the last UTF-8 code point of s (a lone byte when it is not valid UTF-8), so that no
// truncated sequence is left behind.
void popCodePoint(std::string& s) {
    if (s.empty()) return;
    size_t i = s.size() - 1;
    size_t lead = i;
    // Up to three continuation bytes (10xxxxxx) before the lead byte.
    while (lead > 0 && i - lead < 3 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    const unsigned char b = static_cast<unsigned char>(s[lead]);
    // The lead byte states how long the sequence should be, and 0 marks a byte that cannot lead
    // one. For "é" (C3 A9) the loop steps back to C3, C3 >> 5 is 6, so the length is 2. That
    // matches the two bytes from lead to the end, and both go.
    const size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == s.size() - lead) {
        s.erase(lead);
    } else {
        s.pop_back();  // not a well-formed sequence: drop one byte
    }
}

// Reads a decimal number from the start of text: leading blanks, an optional sign, digits
// with an optional point and an optional exponent; text after it is ignored ("7.5kg").
// False, and `out` untouched, when there is no such number or it is not a finite float:
// "nan", "inf", "1e999" and hexadecimal "0x10" are refused rather than read as a value
// that would slip past a range clamp or read as a different number.
[[nodiscard]] bool parseNumber(const std::string& text, float& out) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const char* const begin = p;
    if (*p == '+' || *p == '-') ++p;
    const char* const mantissa = p;
    while (digit(*p)) ++p;
    const bool whole = p != mantissa;
    // The scan would stop at the x and accept the leading "0", so "0x10" would quietly become 0
    // without this test.
    if (whole && p - mantissa == 1 && *mantissa == '0' && (*p == 'x' || *p == 'X')) return false;
    bool fraction = false;
    if (*p == '.') {
        const char* const f = ++p;
        while (digit(*p)) ++p;
        fraction = p != f;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, while ".", "-" and an
    // empty text fail.
    if (!whole && !fraction) return false;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        // The exponent counts only when a digit follows it. In "2e" or "3em" p stays before the e,
        // and the results are 2 and 3.
        if (digit(*q)) {
            while (digit(*q)) ++q;
            p = q;
        }
    }
    // strtod sees only the characters accepted above, so it cannot apply its own wider grammar to
    // the text that follows.
    const double v = std::strtod(std::string(begin, p).c_str(), nullptr);
    const float f = static_cast<float>(v);
    // Both widths are tested because 1e39 is finite as a double but too large for a float.
    if (!std::isfinite(v) || !std::isfinite(f)) return false;
    out = f;
    return true;
}

}  // namespace

// --- Buttons ---------------------------------------------------------------------------------

bool UiContext::button(const UiRect& r, std::string_view label, bool accent, int icon) {
    const UiId wid = id(label);
    buttonBehavior(wid, r);
    const bool click = released(wid, r);
    // Read after released(), so the pressed shade follows the state that call leaves behind.
    const bool held = active == wid;
    Vec4 bg;
    if (accent) {
        bg = hot == wid ? theme.accentHover : theme.accent;
    } else {
        bg = held ? theme.buttonPressed : (hot == wid ? theme.buttonHover : theme.button);
    }
    renderer->rect(r, bg, theme.cornerRadius);
    const float width = regular.measure(label);
    if (icon == 0) {
        renderer->text(regular, {r.x + (r.w - width) * 0.5f, r.y, width, r.h}, label, theme.textBright, 0.0f);
    } else {
        // Icon and label are centred as one group: 14 for the icon, 4 of gap, then the text. With
        // r.w 100 and a label 42 wide the group takes 60, so the icon starts 20 in and the text 38
        // in.
        const float x = r.x + (r.w - (width + 18.0f)) * 0.5f;
        renderer->icon(icon, {x, r.y + (r.h - 14.0f) * 0.5f, 14.0f, 14.0f}, theme.textBright);
        renderer->text(regular, {x + 18.0f, r.y, width, r.h}, label, theme.textBright, 0.0f);
    }
    return click;
}

// Only the 16 pixel square reacts to the mouse. The label is not drawn here and serves just as the
// id; checkboxRow draws it through propertyRow.
bool UiContext::checkbox(const UiRect& r, std::string_view label, bool& value) {
    const UiId wid = id(label);
    const UiRect box{r.x, r.y + (r.h - 16.0f) * 0.5f, 16.0f, 16.0f};
    buttonBehavior(wid, box);
    const bool click = released(wid, box);
    if (click) {
        value = !value;
        ++edits;
    }
    renderer->rect(box, value ? theme.accent : theme.field, 2.0f);
    renderer->rectOutline(box, hot == wid ? theme.buttonHover : theme.border, 1.0f, 2.0f);
    if (value) renderer->icon(33, {box.x + 2.0f, box.y + 2.0f, 12.0f, 12.0f}, theme.textBright);
    return click;
}

bool UiContext::iconButton(const UiRect& r, int icon, std::string_view label, bool toggled, Vec4 color) {
    // Buttons that share a label, or have none, are told apart by icon and position. The id
    // therefore changes when the button moves by a whole pixel. Casting through int first keeps a
    // negative coordinate well defined, which a direct cast from float to unsigned would not.
    const UiId mix = static_cast<UiId>(icon) * 0x9E3779B1u ^
                     (static_cast<UiId>(static_cast<int>(r.x)) * 31u + static_cast<UiId>(static_cast<int>(r.y)));
    const UiId wid = id(label.empty() ? std::string_view("icon") : label) ^ mix;
    buttonBehavior(wid, r);
    const bool click = released(wid, r);
    const bool held = active == wid;
    if (toggled) {
        renderer->rect(r, withAlpha(theme.accent, 0.85f), theme.cornerRadius);
    } else if (held) {
        renderer->rect(r, theme.buttonPressed, theme.cornerRadius);
    } else if (hot == wid) {
        renderer->rect(r, theme.buttonHover, theme.cornerRadius);
    }
    const float side = 0.62f * std::min(r.w, r.h);
    // A colour with alpha 0 means that the caller chose none, and the theme decides.
    const Vec4 c = color.w > 0.0f ? color : (toggled ? theme.textBright : theme.text);
    renderer->icon(icon, {r.x + (r.w - side) * 0.5f, r.y + (r.h - side) * 0.5f, side, side}, c);
    if (!label.empty()) tooltip(label);
    return click;
}

// --- Text editing ----------------------------------------------------------------------------

UiContext::EditEnd UiContext::editEvents(const UiRect& r, bool tabEnds) {
    // Consumes this frame's events from mEditCursor on and stops at the first one that ends the
    // editing, so the caller can act on the text as it stood at that moment. Events after it stay
    // unread; editField calls again to go on with them after a line is entered. The text changes
    // only in editBuffer, and storing it in the value is the caller's job.
    bool changed = false;
    bool taken = false;
    EditEnd end = EditEnd::None;
    while (end == EditEnd::None && mEditCursor < mEvents.size()) {
        const InputEvent& e = mEvents[mEditCursor];
        if (e.kind == InputEvent::Kind::Button) {
            // A left press elsewhere ends the editing there; what comes after it is not ours.
            if (e.button == 0 && !hoveredAt(r, e.position)) {
                // The cursor stays on this press and the event is not marked as taken. Presses
                // inside the field, and other buttons, are merely stepped over.
                end = EditEnd::Press;
            } else {
                ++mEditCursor;
            }
            continue;
        }
        // Marked before the key is examined, so a key that does nothing to the text still counts
        // as used by the field.
        mEventTaken[mEditCursor++] = 1;
        taken = true;
        if (e.kind == InputEvent::Kind::Text) {
            // Without control characters (a test script or a platform may deliver them).
            for (uint32_t i = e.textBegin; i < e.textEnd && i < input->text.size(); ++i) {
                const char c = input->text[i];
                const unsigned char b = static_cast<unsigned char>(c);
                // Skipped before the replace test, so a control character does not wipe a selected
                // text. Bytes from 128 up pass, which lets UTF-8 sequences in byte by byte.
                if (b < 32 || b == 127) continue;
                // While replaceOnType is set the whole text counts as selected, and the first
                // character typed replaces it.
                if (replaceOnType) editBuffer.clear();
                replaceOnType = false;
                editBuffer.push_back(c);
                changed = true;
            }
            continue;
        }
        switch (e.key) {
            case Key::Backspace:  // each press and each auto-repeat of a held key
                if (replaceOnType) {
                    changed = changed || !editBuffer.empty();
                    editBuffer.clear();
                } else if (!editBuffer.empty()) {
                    popCodePoint(editBuffer);
                    changed = true;
                }
                replaceOnType = false;
                break;
            case Key::A:
                if ((e.modifiers & kModCtrl) != 0) replaceOnType = true;  // select all
                break;
            case Key::Enter:
                // A held Enter ends the editing once. If repeats counted, a command line would
                // receive an empty entry for each of them.
                if (!e.repeat) end = EditEnd::Enter;
                break;
            case Key::Escape:
                if (!e.repeat) end = EditEnd::Escape;
                break;
            case Key::Tab:
                // dragFloat ends on Tab. editField passes false, so there the key is consumed
                // without effect.
                if (tabEnds && !e.repeat) end = EditEnd::Tab;
                break;
            default: break;
        }
    }
    // Only ever raised here, so it covers all the frames since takeFocus cleared it. dragFloat
    // relies on it to tell an edited text from one merely displayed.
    if (changed) mEditChanged = true;
    if (taken && caretClock >= 0.0) mCaretStart = caretClock;  // typing shows the caret at once
    return end;
}

void UiContext::takeFocus(UiId wid, std::string text) {
    // The interrupted edit is saved before the buffer is overwritten below. Its owner may be drawn
    // later in the frame and finds it no longer has the focus; dragFloat then commits from this
    // copy.
    if (focused != 0 && focused != wid) {
        mTakenId = focused;
        mTakenBuffer = editBuffer;
        mTakenChanged = mEditChanged;
    }
    focused = wid;
    focusInPopup = wid != 0 && insidePopup;
    editBuffer = std::move(text);
    replaceOnType = true;
    mEditChanged = false;
    mCaretStart = caretClock;
    // The keys typed after the click that gave the keyboard are the field's; those before it
    // are not (they may be shortcuts).
    mEditCursor = 0;
    // Searches backwards for the latest left press. With the events key S, press, text "5", the
    // press is at index 1 and the cursor becomes 2, so the S is left alone and the 5 is typed into
    // the field. Without a press, as when a popup opens, the cursor stays 0 and all the frame's
    // events belong to the field.
    for (size_t i = mEvents.size(); i-- > 0;) {
        if (mEvents[i].kind == InputEvent::Kind::Button && mEvents[i].button == 0) {
            mEditCursor = i + 1;
            break;
        }
    }
}

// Expects the caller to have pushed a clip that starts at x0, because a long text is drawn partly
// to the left of it.
void UiContext::drawEditText(const UiRect& r, float x0) {
    const float width = regular.measure(editBuffer);
    // Text longer than the field slides left so that its end and the caret stay in view.
    const float room = r.x + r.w - 4.0f - x0 - 3.0f;
    // 4 pixels are kept free at the right edge and 3 for the caret. With r.x 0, r.w 100 and x0 7
    // the room is 86; a text 120 wide moves x0 to -27, so it ends at 93 and the caret covers 94 to
    // 95.5, inside the clips both callers push.
    if (width > room) x0 -= width - room;
    if (replaceOnType && !editBuffer.empty()) {
        renderer->rect({x0 - 1.0f, r.y + 4.0f, width + 2.0f, r.h - 8.0f}, withAlpha(theme.accent, 0.6f), 2.0f);
    }
    renderer->text(regular, {x0, r.y, width, r.h}, editBuffer, theme.textBright, 0.0f);
    // Remembers what was really drawn, for caretDue to compare with. A negative caretClock means
    // there is no clock, and the caret then blinks by frame count, 30 frames on and 30 off.
    mCaretShown = caretClock >= 0.0 ? caretShownAt(caretClock) : (frame / 30) % 2 == 0;
    if (mCaretShown) renderer->rect({x0 + width + 1.0f, r.y + 5.0f, 1.5f, r.h - 10.0f}, theme.textBright, 0.0f);
}

bool UiContext::caretShownAt(double now) const {
    // A time before mCaretStart counts as 0, since fmod of a negative number would be negative.
    // The caret is shown for the first interval after the last typing, hidden for the second, and
    // so on.
    const double since = std::max(0.0, now - mCaretStart);
    return std::fmod(since, 2.0 * kUiCaretBlinkSeconds) < kUiCaretBlinkSeconds;
}

// Seconds until the caret next flips. The result is above 0 and at most one interval: exactly on a
// flip it is a whole interval. Without a focused field or a clock there is no flip to wait for,
// hence the long constant.
double UiContext::caretWait(double now) const {
    if (focused == 0 || caretClock < 0.0) return 86400.0;
    const double since = std::max(0.0, now - mCaretStart);
    return kUiCaretBlinkSeconds - std::fmod(since, kUiCaretBlinkSeconds);
}

// Compares with the last caret drawn instead of counting flips, so it stays true until
// drawEditText has run again, and turns false by itself if the caret comes back to the drawn
// state.
bool UiContext::caretDue(double now) const {
    return focused != 0 && caretClock >= 0.0 && caretShownAt(now) != mCaretShown;
}

bool UiContext::textField(const UiRect& r, std::string_view label, std::string& value, std::string_view placeholder,
                          int icon) {
    return editField(r, label, value, placeholder, icon, nullptr);
}

// Passing the list is what makes editField treat Enter as "hand over the line and keep the focus";
// textField passes null, and Enter leaves the field.
bool UiContext::lineField(const UiRect& r, std::string_view label, std::string& value, std::string_view placeholder,
                          int icon, std::vector<std::string>& entered) {
    return editField(r, label, value, placeholder, icon, &entered);
}

bool UiContext::editField(const UiRect& r, std::string_view label, std::string& value, std::string_view placeholder,
                          int icon, std::vector<std::string>* entered) {
    const UiId wid = id(label);
    // The first field of a popup that just opened takes the keyboard: typing goes to it, not
    // to shortcuts, and replaces its text.
    if (insidePopup && mFocusOnOpen != 0 && mFocusOnOpen == mPopupHash) {
        // Cleared at once, so later fields of the same popup do not claim the keyboard as well.
        mFocusOnOpen = 0;
        if (focused != wid) takeFocus(wid, value);
    }
    // A press in a field that already has the focus must not call takeFocus again, as that would
    // reload the text and select all of it.
    if (buttonBehavior(wid, r) && focused != wid) {
        takeFocus(wid, value);
    }
    if (active == wid && !input->mouseDown[0]) active = 0;

    bool result = false;
    // Runs once, except after Enter in a command line, when it goes on with the rest of the
    // frame's events. Typing a, Enter, b, Enter within one frame thus hands over two lines. It
    // ends because each Enter moves mEditCursor forward.
    while (focused == wid) {
        const EditEnd end = editEvents(r, false);
        if (end == EditEnd::Escape) {
            editBuffer = value;  // this frame's typing goes; what earlier frames stored stays
            focused = 0;
            break;
        }
        // The value follows the typing every frame, unlike dragFloat, which stores only at the
        // end. Enter or a press elsewhere therefore has nothing left to commit.
        if (editBuffer != value) {
            value = editBuffer;
            result = true;
            ++edits;
        }
        if (end == EditEnd::Enter && entered != nullptr) {
            // A command line hands the line over and waits for the next one.
            entered->push_back(value);
            // The typed text was counted above; this counts the change back to empty. An empty
            // line is still handed over but changes no value.
            if (!value.empty()) ++edits;
            value.clear();
            editBuffer.clear();
            replaceOnType = false;
            result = true;
            continue;
        }
        if (end != EditEnd::None) focused = 0;
        break;
    }
    const bool editing = focused == wid;
    renderer->rect(r, theme.field, theme.cornerRadius);
    renderer->rectOutline(r, editing ? theme.accent : (hot == wid ? theme.buttonHover : theme.border), 1.0f,
                          theme.cornerRadius);

    float x0 = r.x + 7.0f;
    if (icon != 0) {
        renderer->icon(icon, {r.x + 7.0f, r.y + (r.h - 13.0f) * 0.5f, 13.0f, 13.0f}, theme.textDim);
        x0 = r.x + 26.0f;
    }
    renderer->pushClip({x0, r.y, r.x + r.w - x0 - 4.0f, r.h});
    if (editing) {
        drawEditText(r, x0);
    } else if (!value.empty()) {
        renderer->text(regular, {x0, r.y, r.w, r.h}, value, theme.textBright, 0.0f);
    } else {
        renderer->text(regular, {x0, r.y, r.w, r.h}, placeholder, theme.textDim, 0.0f);
    }
    renderer->popClip();
    return result;
}

// --- Property rows ---------------------------------------------------------------------------

UiRect UiContext::propertyRow(std::string_view label) {
    if (layouts.empty()) return {0.0f, 0.0f, 0.0f, theme.rowHeight};  // no panel: a caller's bug
    UiLayout& f = layouts.back();
    // A scrolling panel gives up 6 more pixels on the right. A panel 300 wide with padding 8
    // leaves 278, and with a label width of 100 the control gets 178. vec3Field and colorField
    // repeat this formula and must stay in step with it.
    const float w = f.rect.w - 2.0f * f.padding - (f.scrollId != 0 ? 6.0f : 0.0f);
    const float x = f.rect.x + f.padding;
    renderer->text(regular, {x + 4.0f, f.cursorY, theme.labelWidth - 8.0f, theme.rowHeight}, label, theme.text, 0.0f);
    const UiRect control{x + theme.labelWidth, f.cursorY, w - theme.labelWidth, theme.rowHeight};
    f.cursorY += theme.rowHeight + 3.0f;
    return control;
}

bool UiContext::checkboxRow(std::string_view label, bool& value) {
    UiRect c = propertyRow(label);
    c.w = 20.0f;
    return checkbox(c, label, value);
}

bool UiContext::textRow(std::string_view label, std::string& value) {
    return textField(propertyRow(label), label, value, "", 0);
}

void UiContext::valueRow(std::string_view label, std::string_view text) {
    renderer->text(regular, propertyRow(label), text, theme.textBright, 0.0f);
}

bool UiContext::sliderRow(std::string_view label, float& value, float min, float max) {
    return slider(propertyRow(label), label, value, min, max, 2);
}

bool UiContext::slider(const UiRect& c, std::string_view label, float& value, float min, float max, int precision) {
    // Mixing in a constant keeps the slider's id apart from that of another control with the same
    // label.
    const UiId wid = id(label) ^ 0x51a5u;
    buttonBehavior(wid, c);
    bool changed = false;
    if (active == wid && input->mouseDown[0]) {
        // The value jumps to the mouse on the press itself. With c.x 100, c.w 200 and the mouse at
        // 150, t is 0.25, which in the range 0 to 10 gives 2.5. The clamp holds the ends when the
        // mouse leaves the bar, and a bar without width gives min.
        const float t = c.w > 0.0f ? std::clamp((input->mouse.x - c.x) / c.w, 0.0f, 1.0f) : 0.0f;
        const float v = min + t * (max - min);
        if (v != value) {
            value = v;
            changed = true;
            ++edits;
        }
    }
    released(wid, c);
    renderer->rect(c, theme.field, theme.cornerRadius);
    // Only the bar is clamped: a value outside the range is left alone and the text shows it. An
    // empty range gives an empty bar instead of a division by zero.
    const float fill = max != min ? std::clamp((value - min) / (max - min), 0.0f, 1.0f) : 0.0f;
    renderer->rect({c.x, c.y, fill * c.w, c.h}, withAlpha(theme.accent, 0.55f), theme.cornerRadius);
    renderer->rectOutline(c, hot == wid ? theme.buttonHover : theme.border, 1.0f, theme.cornerRadius);
    renderer->text(regular, c, formatNumber(value, precision), theme.textBright, 0.5f);
    return changed;
}

bool UiContext::floatRow(std::string_view label, float& value, float speed, float min, float max, int precision) {
    const UiRect c = propertyRow(label);
    const bool changed = dragFloat(c, label, value, speed, precision, {}, 0);
    // Applied on every call, so a value that arrives out of range is corrected without any input.
    // Such a correction counts in edits, while the return value reports only what dragFloat did.
    if (value < min) {
        value = min;
        ++edits;
    } else if (value > max) {
        value = max;
        ++edits;
    }
    return changed;
}

bool UiContext::vec3Field(std::string_view label, float value[3], float speed, int precision) {
    const UiLayout* f = layouts.empty() ? nullptr : &layouts.back();
    const float w = f != nullptr ? f->rect.w - 2.0f * f->padding - (f->scrollId != 0 ? 6.0f : 0.0f) : 0.0f;
    const UiRect c = propertyRow(label);
    // The 8 is two gaps of 4 between three fields. With w 278 and a label width of 100 each field
    // is 56.67 wide, and together they fill the 178 of the control.
    const float fw = (w - theme.labelWidth - 8.0f) / 3.0f;
    const Vec4 tags[3] = {theme.axisX, theme.axisY, theme.axisZ};
    const char* names[3] = {"x", "y", "z"};
    const char letters[3] = {'X', 'Y', 'Z'};
    bool changed = false;
    // The fields are named just x, y and z, so the row's label is pushed to keep them apart from
    // those of other vector rows.
    pushId(label);
    for (int i = 0; i < 3; ++i) {
        const UiRect r{c.x + static_cast<float>(i) * (fw + 4.0f), c.y, fw, c.h};
        // dragFloat stands first because || skips its right side: the other way round, a change in
        // x would leave y and z undrawn and without input for that frame.
        changed = dragFloat(r, names[i], value[i], speed, precision, tags[i], letters[i]) || changed;
    }
    popId();
    return changed;
}

bool UiContext::colorField(std::string_view label, float color[3]) {
    const UiLayout* f = layouts.empty() ? nullptr : &layouts.back();
    const float w = f != nullptr ? f->rect.w - 2.0f * f->padding - (f->scrollId != 0 ? 6.0f : 0.0f) : 0.0f;
    const UiRect c = propertyRow(label);
    // Drawn before the fields, so the swatch shows the colour as it was before this frame's edits.
    const UiRect swatch{c.x, c.y + 2.0f, 34.0f, theme.rowHeight - 4.0f};
    renderer->rect(swatch, {color[0], color[1], color[2], 1.0f}, 3.0f);
    renderer->rectOutline(swatch, theme.border, 1.0f, 3.0f);
    // The 48 is the 40 from the row's start to the first field plus two gaps of 4.
    const float fw = (w - theme.labelWidth - 48.0f) / 3.0f;
    const Vec4 tags[3] = {theme.axisX, theme.axisY, theme.axisZ};
    const char* names[3] = {"r", "g", "b"};
    const char letters[3] = {'R', 'G', 'B'};
    bool changed = false;
    pushId(label);
    for (int i = 0; i < 3; ++i) {
        const UiRect r{c.x + 40.0f + static_cast<float>(i) * (fw + 4.0f), c.y, fw, c.h};
        changed = dragFloat(r, names[i], color[i], 0.01f, 2, tags[i], letters[i]) || changed;
    }
    popId();
    for (int i = 0; i < 3; ++i) {
        // Written as a negated comparison because NaN fails every comparison. There is no upper
        // limit, so components above 1 are kept.
        if (!(color[i] >= 0.0f)) {
            color[i] = 0.0f;  // negatives and NaN
            ++edits;
        }
    }
    return changed;
}

bool UiContext::header(std::string_view label, bool defaultOpen) {
    if (layouts.empty()) return defaultOpen;  // no panel: a caller's bug
    UiLayout& f = layouts.back();
    const UiRect r{f.rect.x, f.cursorY, f.rect.w, 26.0f};
    f.cursorY += 29.0f;
    const UiId wid = id(label) ^ 0xca7u;
    auto it = flags.find(wid);
    // defaultOpen decides only until the header has an entry in flags, which the first call makes.
    // After that the stored state wins.
    bool open = it != flags.end() ? it->second : defaultOpen;
    buttonBehavior(wid, r);
    if (released(wid, r)) open = !open;
    flags[wid] = open;
    touch(wid);
    // Keeps in mChangedHeaders exactly the drawn headers whose state differs from the default, so
    // toggling one back removes it again.
    if (open != defaultOpen) {
        mChangedHeaders.insert(wid);
    } else {
        mChangedHeaders.erase(wid);
    }
    renderer->rect(r, hot == wid ? Vec4{56 / 255.0f, 56 / 255.0f, 56 / 255.0f, 1.0f} : theme.header, 0.0f);
    renderer->icon(open ? 23 : 22, {r.x + 8.0f, r.y + 7.0f, 12.0f, 12.0f}, theme.text);
    renderer->text(bold, {r.x + 26.0f, r.y, r.w - 26.0f, r.h}, label, theme.textBright, 0.0f);
    return open;
}

// --- Tree rows and tabs ----------------------------------------------------------------------

bool UiContext::treeRow(const UiRect& r, std::string_view label, std::string_view text, int depth, bool selected,
                        bool hasChildren, bool* expanded, int icon, bool* visible, std::string_view typeText) {
    const UiId wid = id(label);
    const float d = 16.0f * static_cast<float>(depth);
    const UiRect eyeBox{r.x + 2.0f, r.y, 20.0f, r.h};
    // The eye column stays at the left edge while the expander moves 16 pixels per level: at depth
    // 2, d is 32 and the box starts 56 in.
    const UiRect expandBox{r.x + 24.0f + d, r.y, 16.0f, r.h};
    const bool hasEye = visible != nullptr;
    const bool hasExpander = expanded != nullptr && hasChildren;
    const bool overEye = hasEye && hovered(eyeBox);
    const bool overExpander = hasExpander && hovered(expandBox);
    // The whole row is one widget, and eye and expander are just areas of it. They act on the
    // press, the row itself on the release.
    if (buttonBehavior(wid, r)) {
        if (overEye) {
            *visible = !*visible;
            // Visibility counts as an edit; opening or closing a branch does not.
            ++edits;
        } else if (overExpander) {
            *expanded = !*expanded;
        }
    }
    // released() comes first so that it runs even when the mouse is over the eye or the expander,
    // where the && would otherwise skip it.
    const bool click = released(wid, r) && !overEye && !overExpander;

    if (selected) {
        renderer->rect(r, theme.selection, 0.0f);
    } else if (hot == wid) {
        renderer->rect(r, theme.rowHover, 0.0f);
    }
    if (hasEye) {
        const UiRect ir{r.x + 5.0f, r.y + (r.h - 14.0f) * 0.5f, 14.0f, 14.0f};
        if (*visible) {
            renderer->icon(11, ir, selected ? theme.textBright : theme.textDim);
        } else {
            renderer->icon(12, ir, withAlpha(theme.textDim, 0.6f));
        }
    }
    if (hasExpander) {
        renderer->icon(*expanded ? 23 : 22, {r.x + 26.0f + d, r.y + (r.h - 11.0f) * 0.5f, 11.0f, 11.0f}, theme.text);
    }
    float tx = r.x + 40.0f + d;
    if (icon != 0) {
        renderer->icon(icon, {tx, r.y + (r.h - 14.0f) * 0.5f, 14.0f, 14.0f}, selected ? theme.textBright : theme.text);
        tx += 20.0f;
    }
    const float typeWidth = typeText.empty() ? 0.0f : 104.0f;
    // The name is cut 4 pixels before the type column. In a row 300 wide with a type text, the
    // name ends at 192 and the type runs from 196 to 296.
    renderer->pushClip({tx, r.y, r.x + r.w - typeWidth - 4.0f - tx, r.h});
    renderer->text(regular, {tx, r.y, r.w, r.h}, text, selected ? theme.textBright : theme.text, 0.0f);
    renderer->popClip();
    if (!typeText.empty()) {
        renderer->pushClip({r.x + r.w - 104.0f, r.y, 100.0f, r.h});
        renderer->text(small, {r.x + r.w - 104.0f, r.y, 98.0f, r.h}, typeText, selected ? theme.textBright : theme.textDim,
                       0.0f);
        renderer->popClip();
    }
    return click;
}

int UiContext::tabs(const UiRect& r, const std::vector<std::string>& labels, int selected) {
    renderer->rect(r, theme.tabBar, 0.0f);
    int result = selected;
    float x = r.x + 4.0f;
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& label = labels[i];
        // Measured in bold for every tab, although only the selected one is drawn bold, so the
        // tabs do not shift when the selection changes.
        const float w = bold.measure(label) + 28.0f;
        const UiRect tab{x, r.y + 3.0f, w, r.h - 3.0f};
        const UiId wid = id(label) ^ 0x7abu;
        buttonBehavior(wid, tab);
        if (released(wid, tab)) result = static_cast<int>(i);
        // Compares with the index passed in, not with the result, so a newly clicked tab lights up
        // once the caller passes the returned index back.
        if (static_cast<int>(i) == selected) {
            renderer->rect(tab, theme.tabActive, 3.0f);
            // Covers the rounded lower corners, so the active tab is round only at the top.
            renderer->rect({tab.x, tab.y + tab.h - 3.0f, tab.w, 3.0f}, theme.tabActive, 0.0f);
            renderer->rect({tab.x + 2.0f, tab.y, tab.w - 4.0f, 2.0f}, theme.accent, 1.0f);
            renderer->text(bold, tab, label, theme.textBright, 0.5f);
        } else {
            if (hot == wid) renderer->rect(tab, theme.rowHover, 3.0f);
            renderer->text(regular, tab, label, theme.text, 0.5f);
        }
        x += w + 2.0f;
    }
    return result;
}

// --- Drags -----------------------------------------------------------------------------------

bool UiContext::splitter(const UiRect& r, bool horizontal, float& value, float min, float max) {
    const UiId wid = id("splitter") ^ (static_cast<UiId>(static_cast<int>(r.x)) * 7919u +
                                       static_cast<UiId>(static_cast<int>(r.y)) * 104729u + (horizontal ? 1u : 0u));
    // The motion that brought the mouse here before the press is not a drag.
    const bool pressedNow = buttonBehavior(wid, r);
    bool changed = false;
    if (active == wid && input->mouseDown[0] && !pressedNow) {
        const float delta = horizontal ? input->mouseDelta.x : input->mouseDelta.y;
        if (delta != 0.0f) {
            // Not std::clamp, whose behaviour is undefined when min is greater than max. With min
            // 200 and max 150 this gives 200.
            value = std::max(min, std::min(value + delta, max));  // min wins when min > max
            changed = true;
        }
    }
    // Taken before released() runs, so the highlight matches the state the drag above worked with.
    const bool live = hot == wid || active == wid;
    released(wid, r);
    if (live) renderer->rect(r, withAlpha(theme.accent, 0.7f), 0.0f);
    return changed;
}

// One field with two modes. Without the focus, a sideways drag changes the value, and a click that
// never became a drag opens the text for editing. With the focus, typing stays in editBuffer and
// reaches the value only when the editing ends, so a half-typed number is never stored.
bool UiContext::dragFloat(const UiRect& r, std::string_view label, float& value, float speed, int precision,
                          Vec4 tagColor, char tagLetter) {
    const UiId wid = id(label);
    bool result = false;
    if (focused != wid) {
        // Focus taken over this frame by a widget drawn before this one: commit the edit
        // as a press outside would have.
        if (mTakenId == wid) {
            float number = 0.0f;
            if (mTakenChanged && parseNumber(mTakenBuffer, number) && number != value) {
                value = number;
                result = true;
                ++edits;
            }
            mTakenId = 0;
        }
        buttonBehavior(wid, r);
        if (active == wid && input->mouseDown[0]) {
            // Up to 3 pixels of travel still counts as a click. Once passed, dragStarted keeps the
            // drag going even if the mouse returns to where it was pressed.
            if (!dragStarted && std::fabs(input->mouse.x - pressPos.x) > 3.0f) dragStarted = true;
            if (dragStarted && input->mouseDelta.x != 0.0f) {
                const float m = keyDown(*input, Key::Shift) ? 0.1f : keyDown(*input, Key::Ctrl) ? 10.0f : 1.0f;
                // Each frame adds its own motion, so the travel of frames before the threshold is
                // not made up. At speed 0.1, 5 pixels add 0.5, or 0.05 with Shift and 5 with Ctrl;
                // Shift wins when both are held.
                value += input->mouseDelta.x * speed * m;
                result = true;
                ++edits;
            }
        } else if (active == wid) {
            active = 0;
            // The button came up over the field without a drag, so this was a click. Released
            // elsewhere, it does nothing.
            if (hovered(r) && !dragStarted) {
                takeFocus(wid, formatNumber(value, precision));
            }
        }
    } else {
        const EditEnd end = editEvents(r, true);
        if (end == EditEnd::Escape) {
            // Nothing needs restoring, because the value was not touched while typing.
            focused = 0;
        } else if (end != EditEnd::None) {
            // Enter, Tab or a press elsewhere. Only an edited text is committed: reading back
            // the displayed (rounded) text of a field merely clicked into would change the
            // stored value.
            float number = 0.0f;
            // A text that is not a number leaves the value as it was, and the field still gives up
            // the focus.
            if (mEditChanged && parseNumber(editBuffer, number) && number != value) {
                value = number;
                result = true;
                ++edits;
            }
            focused = 0;
        }
    }
    const bool editing = focused == wid;
    renderer->rect(r, theme.field, theme.cornerRadius);
    renderer->rectOutline(r, editing ? theme.accent : (hot == wid || active == wid ? theme.buttonHover : theme.border),
                          1.0f, theme.cornerRadius);

    float x0 = r.x + 7.0f;
    // A tag colour with alpha 0 means no tag, and the number then starts at the normal margin.
    if (tagColor.w > 0.0f) {
        renderer->rect({r.x, r.y, 4.0f, r.h}, tagColor, 2.0f);
        if (tagLetter != 0) renderer->text(small, {r.x + 7.0f, r.y, 10.0f, r.h}, std::string_view(&tagLetter, 1), tagColor, 0.0f);
        x0 = r.x + 18.0f;
    }
    renderer->pushClip({x0, r.y, r.x + r.w - x0 - 3.0f, r.h});
    if (editing) {
        drawEditText(r, x0);
    } else {
        // fitNumber gets the same width as the clip above; the two must change together.
        renderer->text(regular, {x0, r.y, r.w, r.h}, fitNumber(regular, value, precision, r.x + r.w - x0 - 3.0f),
                       theme.textBright, 0.0f);
    }
    renderer->popClip();
    return result;
}

}  // namespace velko
