/*
 * Keeps a frame's keyboard, mouse and text input in two forms: flags and counters for quick
 * queries, and an ordered event list for replay. beginFrame empties both, the press and text
 * methods fill them, and the query methods read them back. Held state outlives the frame and
 * decides whether a key-down is a new press or a repeat. Flags set directly have no event, so
 * frameEvents makes one up for them. The free functions below filter and encode typed characters
 * as UTF-8, which becomes an event only once noteText is told where it began.
 */
#include "engine/platform/window.h"

#include "engine/platform/window_internal.h"

namespace velko {

// down and mouseDown are left alone on purpose: pressKey compares against down, so clearing it
// here would turn the next auto-repeat of a held key into a new press.
void Input::beginFrame() {
    for (int i = 0; i < kKeyCount; ++i) {
        pressed[i] = false;
        released[i] = false;
        repeated[i] = false;
        pressCount[i] = 0;
    }
    events.clear();  // keeps its capacity: a steady run allocates nothing here
    text.clear();
    for (bool& b : mousePressed) b = false;
    for (int& n : mousePressCount) n = 0;
    mouseDelta = {};
    wheel = 0.0f;
    closeRequested = false;
}

void Input::pressKey(Key key, unsigned modifiers, bool autoRepeat) {
    const int k = static_cast<int>(key);
    if (k <= 0 || k >= kKeyCount) return;
    // This flag follows the caller's word, while the event's repeat and the press count follow
    // down[k]. An auto-repeat for a key not marked down, as after applyFocusLost, therefore sets
    // repeated and also counts as a press.
    if (autoRepeat) repeated[k] = true;
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.key = key;
    // Has to be read before down[k] is set below. Two key-downs without a key-up give events with
    // repeat false, then true, and a pressCount of 1.
    e.repeat = down[k];
    e.modifiers = modifiers & (kModShift | kModCtrl | kModAlt);
    events.push_back(e);
    if (!down[k]) {
        pressed[k] = true;
        ++pressCount[k];
    }
    down[k] = true;
}

void Input::releaseKey(Key key) {
    const int k = static_cast<int>(key);
    if (k <= 0 || k >= kKeyCount) return;
    if (down[k]) released[k] = true;
    down[k] = false;
}

void Input::pressButton(int button, double time, unsigned modifiers, Vec2 position) {
    if (button < 0 || button > 2) return;
    // A second button-down without a release between them leaves no event and does not touch the
    // count or the times.
    if (!mouseDown[button]) {
        mousePressed[button] = true;
        ++mousePressCount[button];
        // The old time moves over before it is overwritten: presses at 1.0 and 1.2 leave 1.0 here
        // and 1.2 as the last, 0.2 seconds apart.
        mousePreviousPressTime[button] = mousePressTime[button];
        mousePressTime[button] = time;
        InputEvent e;
        e.kind = InputEvent::Kind::Button;
        e.button = button;
        e.modifiers = modifiers & (kModShift | kModCtrl | kModAlt);
        e.position = position;
        events.push_back(e);
    }
    mouseDown[button] = true;
}

void Input::pressButton(int button, double time) { pressButton(button, time, heldModifiers(), mouse); }

void Input::typeText(std::string_view utf8) {
    const size_t from = text.size();
    text.append(utf8);
    noteText(from);
}

void Input::noteText(size_t from) {
    // Nothing was appended, so no event is made and a recorded text range is never empty.
    if (text.size() <= from) return;
    InputEvent e;
    e.kind = InputEvent::Kind::Text;
    e.textBegin = static_cast<uint32_t>(from);
    e.textEnd = static_cast<uint32_t>(text.size());
    events.push_back(e);
}

void Input::releaseButton(int button) {
    if (button < 0 || button > 2) return;
    mouseDown[button] = false;
}

unsigned Input::heldModifiers() const {
    unsigned m = 0;
    if (down[static_cast<int>(Key::Shift)]) m |= kModShift;
    if (down[static_cast<int>(Key::Ctrl)]) m |= kModCtrl;
    if (down[static_cast<int>(Key::Alt)]) m |= kModAlt;
    return m;
}

int Input::presses(Key key, unsigned with, unsigned without) const {
    const int k = static_cast<int>(key);
    if (k <= 0 || k >= kKeyCount) return 0;
    // With Ctrl required and Shift forbidden, Ctrl+Alt (6) matches, while Ctrl+Shift (3) does not.
    const auto matches = [&](unsigned held) { return (held & with) == with && (held & without) == 0; };
    if (pressCount[k] == 0) return pressed[k] && matches(heldModifiers()) ? 1 : 0;
    int n = 0;
    for (const InputEvent& e : events) {
        n += e.kind == InputEvent::Kind::Key && !e.repeat && e.key == key && matches(e.modifiers) ? 1 : 0;
    }
    return n;
}

std::vector<KeyPress> Input::framePresses() const {
    std::vector<InputEvent> all;
    // Read through frameEvents so that hand-set flags are included and each index refers to that
    // list. Text, A, a repeat of A, then B gives presses with event 1 and 3.
    frameEvents(all);
    std::vector<KeyPress> presses;
    for (size_t i = 0; i < all.size(); ++i) {
        const InputEvent& e = all[i];
        if (e.kind == InputEvent::Kind::Key && !e.repeat) presses.push_back({e.key, e.modifiers, static_cast<int>(i)});
    }
    return presses;
}

int Input::buttonPresses(int button) const {
    if (button < 0 || button > 2) return 0;
    return mousePressCount[button] > 0 ? mousePressCount[button] : mousePressed[button] ? 1 : 0;
}

unsigned Input::pressModifiers(int button) const {
    // Searches backwards so the latest press wins. The test comes before the decrement, which
    // keeps the unsigned index from wrapping at zero.
    for (size_t i = events.size(); i-- > 0;) {
        if (events[i].kind == InputEvent::Kind::Button && events[i].button == button) return events[i].modifiers;
    }
    return heldModifiers();
}

Vec2 Input::pressPosition(int button) const {
    for (size_t i = events.size(); i-- > 0;) {
        if (events[i].kind == InputEvent::Kind::Button && events[i].button == button) return events[i].position;
    }
    return mouse;
}

void Input::frameEvents(std::vector<InputEvent>& out) const {
    out.assign(events.begin(), events.end());
    // Set by hand (tests, tools), as if it came last: the text after the last recorded text,
    // one press (or repeat) of each flagged key, then one press of each flagged button at the
    // cursor, with what is held now.
    const unsigned held = heldModifiers();
    // Text events come in order, so the last one's end marks how far text is covered. With 4 bytes
    // of text and a last end of 3, the added event spans [3, 4).
    uint32_t recorded = 0;
    for (const InputEvent& e : events) {
        if (e.kind == InputEvent::Kind::Text) recorded = e.textEnd;
    }
    if (text.size() > recorded) {
        InputEvent e;
        e.kind = InputEvent::Kind::Text;
        e.textBegin = recorded;
        e.textEnd = static_cast<uint32_t>(text.size());
        out.push_back(e);
    }
    for (int k = 1; k < kKeyCount; ++k) {
        if (!(pressed[k] || repeated[k])) continue;
        bool recordedKey = false;
        for (const InputEvent& e : events) {
            // Any recorded event of the key counts, repeat or not, so a key fed through pressKey
            // is not listed twice.
            recordedKey = recordedKey || (e.kind == InputEvent::Kind::Key && e.key == static_cast<Key>(k));
        }
        if (recordedKey) continue;
        InputEvent e;
        e.kind = InputEvent::Kind::Key;
        e.key = static_cast<Key>(k);
        e.repeat = !pressed[k];
        e.modifiers = held;
        out.push_back(e);
    }
    for (int b = 0; b < 3; ++b) {
        // pressButton raises the flag and the count together, so a flag with a zero count was set
        // by hand.
        if (mousePressed[b] && mousePressCount[b] == 0) {
            InputEvent e;
            e.kind = InputEvent::Kind::Button;
            e.button = b;
            e.modifiers = held;
            e.position = mouse;
            out.push_back(e);
        }
    }
}

void applyFocusLost(Input& input) {
    // released stays unset, and a key-up that arrives later reports nothing either, because
    // releaseKey finds the key already up.
    for (bool& b : input.down) b = false;
    for (bool& b : input.mouseDown) b = false;
}

void applyMouseMove(Input& input, Vec2 position, bool addDelta) {
    // The difference is taken before the cursor is overwritten, and it adds up: moves from 10 to
    // 13 to 17 give 7.
    if (addDelta) input.mouseDelta += position - input.mouse;
    input.mouse = position;
}

bool anyButtonDown(const Input& input) {
    return input.mouseDown[0] || input.mouseDown[1] || input.mouseDown[2];
}

void appendTypedCodePoint(std::string& text, uint32_t cp) {
    if (cp < 32 || (cp >= 127 && cp < 0xA0)) return;  // C0, DEL and the C1 controls
    if (cp < 0x80) {
        text += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes the bytes C3 A9: the top bits go in the lead byte, the low six in the
        // continuation byte.
        text += static_cast<char>(0xC0 | (cp >> 6));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        text += static_cast<char>(0xE0 | (cp >> 12));
        text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (cp >> 18));
        text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A high surrogate is held in mPendingHigh between calls, so a pair may arrive in two pushes. Zero
// can mean none because no surrogate has that value.
void Utf16TextDecoder::push(std::string& text, uint16_t unit) {
    uint32_t cp = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        mPendingHigh = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (mPendingHigh == 0) return;
        // D83D then DE00 gives 0xF400 + 0x200 + 0x10000 = U+1F600.
        cp = ((mPendingHigh - 0xD800) << 10) + (unit - 0xDC00) + 0x10000;
        mPendingHigh = 0;
    }
    appendTypedCodePoint(text, cp);
}

void appendTypedUtf8(std::string& text, const char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        uint32_t cp = 0;
        // The smallest value that needs a sequence of this length; anything lower is an overlong
        // form.
        uint32_t minimum = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            ++i;  // stray continuation byte or invalid lead
            continue;
        }
        bool ok = i + static_cast<std::size_t>(extra) < count;  // the whole sequence is there
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            // Only the lead byte is skipped, so the bytes after it get their own try: C3 41 still
            // yields "A".
            ++i;
            continue;
        }
        // Steps past the whole sequence before its value is judged, so C0 80, which decodes to 0,
        // is dropped as one unit.
        i += 1 + extra;
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) continue;
        appendTypedCodePoint(text, cp);
    }
}

}  // namespace velko
