// Test scripts (--script FILE): one command per line feeding the window's input, running
// console lines, waiting for frames, writing screenshots and checking the level. Each step
// runs before one frame; a failed check is logged and counted, and the run then exits with
// status 2.

#include "editor/editor.h"

#include "engine/gpu/shader.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"
#include "engine/core/png.h"

#include <cstdio>
#include <limits>
#include <sstream>

namespace velko {

namespace {

struct NamedKey {
    const char* name;
    Key key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Space", Key::Space}, {"Enter", Key::Enter},   {"Escape", Key::Escape}, {"Tab", Key::Tab},
    {"Backspace", Key::Backspace}, {"Delete", Key::Delete}, {"Shift", Key::Shift}, {"Ctrl", Key::Ctrl},
    {"Alt", Key::Alt},     {"Left", Key::Left},     {"Right", Key::Right},   {"Up", Key::Up},
    {"Down", Key::Down},
};

// What a script may give for the mouse: positions far past any window, wheel turns past any
// hand. Larger values, like NaN, are mistakes in the script and fail their line.
constexpr double kMaxPixels = 100000.0;
constexpr double kMaxNotches = 100.0;

// The text after the command word, from the first character after it.
std::string restOfLine(const std::string& line, const std::string& word) {
    const size_t at = line.find(word);
    return line.substr(at + word.size());
}

std::string withoutLeadingBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Button words: "right" 2, "middle" 1, "left" or none 0; -1 for any other word.
int buttonFromWord(const std::string& word) {
    if (word.empty() || word == "left") return 0;
    return word == "right" ? 2 : word == "middle" ? 1 : -1;
}

class ScriptLineRunner {
public:
    ScriptLineRunner(Editor& editor, const std::string& line) : mEditor(editor), mLine(line), mIn(line) {}

    // Runs the line; true when it was a `wait` (the step ends).
    bool run() {
        std::string word;
        if (!(mIn >> word) || word[0] == '#') return false;
        mCommand = word;
        Input& input = mEditor.window->input;
        if (word == "wait") {
            // Without a number no extra step is skipped. A bad number fails the line and
            // skips none either; the step still ends here, as the script meant it to. The
            // largest count (a year of frames) is how a script keeps a window open for a user.
            long long steps = 0;
            if (!(mIn >> std::ws).eof()) (void)readWhole(nullptr, 0, std::numeric_limits<int>::max(), steps);
            mEditor.scriptWait = static_cast<int>(steps);
            return true;
        }
        if (word == "cmd") {
            const std::string command = withoutLeadingBlanks(restOfLine(mLine, word));
            if (command.empty()) {
                mEditor.scriptError("cmd needs a console line");
            } else {
                mEditor.runCommand(command);
            }
        } else if (word == "key" || word == "hold" || word == "unhold") {
            Key modifier = Key::None, key = Key::None;
            if (!readKey(modifier, key)) return false;
            // Fed as a user's keyboard would feed the window: each press carries the
            // modifiers held at it. A chord's modifier goes down before the key and, unless
            // it was already held, up again within the step: `key Ctrl+S` is a chord tapped
            // and let go before the frame that reads it.
            const bool modifierNew = modifier != Key::None && !input.down[static_cast<int>(modifier)];
            if (modifierNew) input.pressKey(modifier, input.heldModifiers());
            if (word == "key") {
                input.pressKey(key, input.heldModifiers());
                input.releaseKey(key);
            } else if (word == "hold") {
                input.pressKey(key, input.heldModifiers());
            } else {
                input.releaseKey(key);
            }
            if (modifierNew) input.releaseKey(modifier);
        } else if (word == "type") {
            std::string text = restOfLine(mLine, word);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            input.typeText(text);
        } else if (word == "move") {
            float x = 0.0f, y = 0.0f;
            if (!readNumber("x", -kMaxPixels, kMaxPixels, x) || !readNumber("y", -kMaxPixels, kMaxPixels, y)) {
                return false;
            }
            input.mouseDelta += Vec2{x, y} - input.mouse;
            input.mouse = {x, y};
        } else if (word == "press" || word == "release") {
            std::string name;
            mIn >> name;
            const int b = buttonFromWord(name);
            if (b < 0) {
                fail(": " + quotedWord(name) + " is not a button (left, middle or right)");
                return false;
            }
            if (word == "press") {
                // Scripted presses run on the frames' clock: a press in the next step is
                // 1/60 s later headless, whatever the frames cost.
                input.pressButton(b, mEditor.inputClock());
            } else {
                input.releaseButton(b);
            }
        } else if (word == "wheel") {
            float notches = 0.0f;
            if (!readNumber(nullptr, -kMaxNotches, kMaxNotches, notches)) return false;
            input.wheel += notches;
        } else if (word == "shot") {
            shot();
        } else if (word == "expect-selected") {
            expectSelected(withoutLeadingBlanks(restOfLine(mLine, word)));
        } else if (word == "expect-near") {
            expectNear();
        } else if (word == "expect-axis") {
            expectAxis();
        } else if (word == "expect-count") {
            expectCount();
        } else if (word == "expect-layout") {
            expectLayout();
        } else if (word == "expect-playing") {
            long long b = 0;
            if (!readWhole(nullptr, 0, 1, b)) return false;
            if (mEditor.playing == (b != 0)) {
                log(LogLevel::Info, "Script: playing = %lld, as expected", b);
            } else {
                mEditor.scriptError(std::string("expected playing = ") + (b != 0 ? "1" : "0"));
            }
        } else {
            mEditor.scriptError("unknown command " + word);
        }
        return false;
    }

private:
    // Fails the line: "<command> <what><rest>" (the command word alone when what is null).
    void fail(const char* what, const std::string& rest) {
        std::string message = mCommand;
        if (what != nullptr) message.append(" ").append(what);
        mEditor.scriptError(message.append(rest));
    }
    void fail(const std::string& rest) { fail(nullptr, rest); }

    // The next word, read strictly by `parse` (a parser of engine/core/parse.h with its
    // range): a word that is missing or refused fails the line with a message that quotes it,
    // and the reader returns false. `what` names the argument in the message.
    template <typename Parse>
    [[nodiscard]] bool readWord(const char* what, Parse parse) {
        std::string word, error;
        if (!(mIn >> word)) {
            fail(what, what != nullptr ? " is missing" : ": the number is missing");
            return false;
        }
        if (!parse(word, &error)) {
            fail(what, ": " + error);
            return false;
        }
        return true;
    }
    // A finite number within [min, max]; `value` is untouched on failure.
    [[nodiscard]] bool readNumber(const char* what, double min, double max, float& value) {
        double v = 0.0;
        if (!readWord(what, [&](const std::string& w, std::string* e) { return parseFloat(w, min, max, &v, e); }))
            return false;
        value = static_cast<float>(v);
        return true;
    }
    // A whole number within [min, max].
    [[nodiscard]] bool readWhole(const char* what, long long min, long long max, long long& value) {
        return readWord(what, [&](const std::string& w, std::string* e) { return parseInt(w, min, max, &value, e); });
    }

    // A key name, optionally "Modifier+Key" (`modifier` then names the first part, else
    // None); false (after the failure) when either names no key.
    [[nodiscard]] bool readKey(Key& modifier, Key& key) {
        std::string name;
        mIn >> name;
        const size_t plus = name.find('+');
        std::string keyPart = name;
        if (plus != std::string::npos) {
            const std::string modifierPart = name.substr(0, plus);
            keyPart = name.substr(plus + 1);
            const int code = keyFromName(modifierPart);
            if (code == 0) {
                mEditor.scriptError("unknown key " + modifierPart);
                return false;
            }
            modifier = static_cast<Key>(code);
        }
        const int code = keyFromName(keyPart);
        if (code == 0) {
            mEditor.scriptError("unknown key " + keyPart);
            return false;
        }
        key = static_cast<Key>(code);
        return true;
    }

    void shot() {
        std::string file;
        mIn >> file;
        FrameTarget& target = mEditor.screenTarget;
        const std::vector<uint8_t> rgb = target.readPixels();
        const bool complete =
            !rgb.empty() && rgb.size() == static_cast<size_t>(target.width) * static_cast<size_t>(target.height) * 3;
        if (file.empty()) {
            fail(" needs a file name");
            return;
        }
        std::string why = complete ? shaderFailure() : "no frame was drawn yet";
        if (!complete || !why.empty() || !writePng(file, target.width, target.height, 3, rgb.data(), false, &why)) {
            mEditor.scriptError("could not write " + file + ": " + why);
            return;
        }
        log(LogLevel::Info, "Script: saved %s", printableText(file).c_str());
    }

    void expectSelected(const std::string& wanted) {
        std::string actual = "none";
        if (mEditor.selected != kNoEntity) {
            const Name* name = mEditor.scene.world.get<Name>(mEditor.selected);
            actual = name != nullptr ? name->value : std::string();
        }
        if (actual == wanted) {
            log(LogLevel::Info, "Script: selected %s, as expected", printableText(wanted).c_str());
        } else {
            mEditor.scriptError("expected selection " + wanted + ", got " + actual);
        }
    }

    // The world position of a named actor; false (after the failure) when there is none.
    bool actorPosition(const std::string& actor, Vec3& position) {
        const Entity e = mEditor.scene.find(actor);
        if (e == kNoEntity) {
            mEditor.scriptError("no actor " + actor);
            return false;
        }
        position = transformPoint(mEditor.scene.worldMatrix(e), {0.0f, 0.0f, 0.0f});
        return true;
    }

    void expectNear() {
        std::string actor;
        mIn >> actor;
        float x = 0.0f, y = 0.0f, z = 0.0f, tolerance = 0.0f;
        if (!readNumber("x", -kMaxCoordinate, kMaxCoordinate, x) || !readNumber("y", -kMaxCoordinate, kMaxCoordinate, y) ||
            !readNumber("z", -kMaxCoordinate, kMaxCoordinate, z) ||
            !readNumber("tolerance", 0.0, kMaxCoordinate, tolerance)) {
            return;
        }
        Vec3 p;
        if (!actorPosition(actor, p)) return;
        char text[160];
        std::snprintf(text, sizeof text, "%s at %.2f %.2f %.2f (wanted %.2f %.2f %.2f +- %.2f)", actor.c_str(),
                      static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                      static_cast<double>(x), static_cast<double>(y), static_cast<double>(z),
                      static_cast<double>(tolerance));
        if (distance(p, {x, y, z}) <= tolerance) {
            log(LogLevel::Info, "Script: %s", printableText(text).c_str());
        } else {
            mEditor.scriptError(text);
        }
    }

    void expectAxis() {
        std::string actor, axis, op;
        mIn >> actor >> axis >> op;
        if (axis != "x" && axis != "y" && axis != "z") {
            fail(": the axis is x, y or z, not " + quotedWord(axis));
            return;
        }
        if (op != ">" && op != "<") {
            fail(": the comparison is > or <, not " + quotedWord(op));
            return;
        }
        float value = 0.0f;
        if (!readNumber("value", -kMaxCoordinate, kMaxCoordinate, value)) return;
        Vec3 p;
        if (!actorPosition(actor, p)) return;
        const float actual = axis == "x" ? p.x : axis == "y" ? p.y : p.z;
        const bool pass = op == ">" ? actual > value : actual < value;
        char text[128];
        std::snprintf(text, sizeof text, "%s %s = %.2f, wanted %s %.2f", actor.c_str(), axis.c_str(),
                      static_cast<double>(actual), op.c_str(), static_cast<double>(value));
        if (pass) {
            log(LogLevel::Info, "Script: %s", printableText(text).c_str());
        } else {
            mEditor.scriptError(text);
        }
    }

    void expectCount() {
        // A count is a whole number from 0: "-1" or "3x" is a mistake in the script, not a
        // count that no level can have.
        std::string word;
        mIn >> word;
        long long wanted = 0;
        if (!parseInt(word, 0LL, std::numeric_limits<long long>::max(), &wanted, nullptr)) {
            std::string message = "expect-count needs a whole number of actors (0 or more)";
            if (!word.empty()) message += ", got " + quotedWord(word);
            mEditor.scriptError(message);
            return;
        }
        const auto n = static_cast<unsigned long long>(wanted);
        const unsigned long long count = mEditor.scene.world.liveCount;
        if (count == n) {
            log(LogLevel::Info, "Script: %s, as expected", actorCountText(n).c_str());
        } else {
            mEditor.scriptError("expected " + std::to_string(n) + " actors, got " + std::to_string(count));
        }
    }

    // The last frame's bars, panels and controls: none overlaps another or leaves its bar or
    // the window, and no popup leaves the window.
    void expectLayout() {
        const float W = static_cast<float>(mEditor.window->width()), H = static_cast<float>(mEditor.window->height());
        std::vector<std::string> problems = layoutProblems(mEditor.layoutRecord(), W, H);
        for (const UiRect& p : mEditor.ui.popupRects) {
            if (p.x < 0.0f || p.y < 0.0f || p.x + p.w > W || p.y + p.h > H) problems.push_back("a popup leaves the window");
        }
        for (const std::string& problem : problems) mEditor.scriptError("layout: " + problem);
        if (problems.empty()) {
            log(LogLevel::Info, "Script: %zu boxes laid out in %gx%g, none overlapping, as expected",
                mEditor.layoutRecord().size(), static_cast<double>(W), static_cast<double>(H));
        }
    }

    Editor& mEditor;
    const std::string& mLine;
    std::istringstream mIn;
    std::string mCommand;  // the line's command word, for its messages
};

}  // namespace

int keyFromName(const std::string& name) {
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'A' && c <= 'Z') return static_cast<int>(Key::A) + (c - 'A');
        if (c >= '0' && c <= '9') return static_cast<int>(Key::Num0) + (c - '0');
    }
    // "F1" .. "F12" exactly: other numbers name no key of the table.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
        int n = name[1] - '0';
        if (name.size() == 3) {
            if (name[2] < '0' || name[2] > '9') return 0;
            n = n * 10 + (name[2] - '0');
        }
        if (n >= 1 && n <= 12) return static_cast<int>(Key::F1) + n - 1;
        return 0;
    }
    for (const NamedKey& k : kNamedKeys) {
        if (name == k.name) return static_cast<int>(k.key);
    }
    return 0;
}

void Editor::scriptError(const std::string& message) {
    log(LogLevel::Error, "Script line %zu: %s", scriptLine, printableText(message).c_str());
    ++scriptFailures;
}

bool Editor::stepScript() {
    int lines = 0;
    noteScriptStep(lines);
    if (scriptWait > 0) {
        --scriptWait;
        return true;
    }
    while (scriptLine < scriptLines.size()) {
        noteScriptStep(++lines);  // the next frame is the script's: no one is asked anything in it
        // loadScriptText split the text at every kind of line end: no line holds a CR.
        const std::string& line = scriptLines[scriptLine++];
        if (ScriptLineRunner(*this, line).run()) return true;
        if (leaving.quitRequested) return false;
    }
    return false;
}

}  // namespace velko
