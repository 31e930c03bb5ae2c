// The editor's rules that need no GL context: the command line, key names, the start-up
// aim, the layout, the frame-rate average, the undo history and its capture, the keyboard
// shortcuts, level names and the console's value checks. The editor object makes no GL call
// until run() opens its window, so these tests use it directly.

#include "editor/editor.h"

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/level.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velko {

// The history's stacks as they are, for the test that plants a snapshot no writer makes.
struct UndoHistoryTestAccess {
    static std::vector<LevelSnapshot>& undoStack(UndoHistory& history) { return history.mUndo; }
    static std::vector<LevelSnapshot>& redoStack(UndoHistory& history) { return history.mRedo; }
};

}  // namespace velko

namespace {

using namespace velko;

// --- Command line ---

struct ParsedOptions {
    bool ok = false;
    EditorOptions options;
    std::string error;
};

ParsedOptions parse(std::vector<const char*> words) {
    words.insert(words.begin(), "velko-editor");
    ParsedOptions p;
    p.ok = parseEditorArgs(p.options, static_cast<int>(words.size()), words.data(), &p.error);
    return p;
}

TEST(EditorOptions, CameraTakesThreeValuesAndOnlyThePresentAngles) {
    ParsedOptions p = parse({"--camera", "1", "2", "3"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.camera, (std::vector<float>{1, 2, 3}));
    // Missing angles are not given: the start-up aim stays.
    EXPECT_LE(p.options.cameraYaw, kCameraAngleUnset);
    EXPECT_LE(p.options.cameraPitch, kCameraAngleUnset);

    p = parse({"--camera", "5"});
    EXPECT_EQ(p.options.camera, (std::vector<float>{5, 0, 0}));
    EXPECT_LE(p.options.cameraYaw, kCameraAngleUnset);

    // Words after the position are taken as angles, whatever they look like.
    p = parse({"--camera", "1", "2", "3", "--play"});
    EXPECT_FLOAT_EQ(p.options.cameraYaw, 0.0f);
    EXPECT_LE(p.options.cameraPitch, kCameraAngleUnset);
    EXPECT_FALSE(p.options.play);

    p = parse({"--camera", "1", "2", "3", "10", "20", "--camera", "4", "5", "6", "30", "-40"});
    EXPECT_EQ(p.options.camera.size(), 6u);
    EXPECT_FLOAT_EQ(p.options.cameraYaw, 30.0f);
    EXPECT_FLOAT_EQ(p.options.cameraPitch, -40.0f);
}

TEST(EditorOptions, ValuesSizesFramesAndUnknownWords) {
    ParsedOptions p = parse({"-h", "island.vlevel", "--size", "800", "--headless", "--select", "--play", "--drawer",
                             "Content"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.width, 800);
    EXPECT_EQ(p.options.height, 900);
    EXPECT_TRUE(p.options.headless);
    EXPECT_EQ(p.options.select, "--play");  // a value option takes the next word
    EXPECT_FALSE(p.options.play);
    EXPECT_EQ(p.options.drawer, "Content");
    EXPECT_EQ(p.options.frames, 0);

    p = parse({"--frames", "0", "--size"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.frames, 0);
    EXPECT_EQ(p.options.width, 1600);
    EXPECT_EQ(p.options.height, 900);

    p = parse({"--size", "640x360", "--frames", "12", "--level", "cove", "--script", "s.txt", "--about"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.width, 640);
    EXPECT_EQ(p.options.height, 360);
    EXPECT_EQ(p.options.frames, 12);
    EXPECT_EQ(p.options.level, "cove");
    EXPECT_EQ(p.options.script, "s.txt");
    EXPECT_TRUE(p.options.about);
}

// Read leniently, a count that is not one, a negative one or a missing one meant no frame
// limit, and a huge one saturated: each is refused with one line instead.
TEST(EditorOptions, FrameCountsAreWholeNumbersInRange) {
    for (const auto& [value, frames] : {std::pair{"0", 0}, {"12", 12}, {"+7", 7}, {"1000000", 1000000}}) {
        const ParsedOptions p = parse({"--frames", value});
        EXPECT_TRUE(p.ok) << value << ": " << p.error;
        EXPECT_EQ(p.options.frames, frames) << value;
    }
    for (const char* value : {"abc", "-1", "12abc", "1.5", "", " 3", "1000001", "99999999999", "99999999999999999999"}) {
        const ParsedOptions p = parse({"--frames", value, "--headless"});
        EXPECT_FALSE(p.ok) << value;
        EXPECT_EQ(p.error, std::string("--frames ") + value + ": must be a whole number of frames from 0 (no limit) to 1000000");
    }
    const ParsedOptions last = parse({"--headless", "--frames"});
    EXPECT_FALSE(last.ok);
    EXPECT_EQ(last.error, "--frames: must be a whole number of frames from 0 (no limit) to 1000000");
}

TEST(EditorOptions, WindowSizesOutsideTheRangeAreRefused) {
    for (const char* size : {"0x300", "-5x300", "9000x300", "300x8193", "199x150", "200x149", "99999999999x300"}) {
        const ParsedOptions p = parse({"--size", size});
        EXPECT_FALSE(p.ok) << size;
        EXPECT_NE(p.error.find("--size"), std::string::npos) << p.error;
    }
    for (const char* size : {"200x150", "8192x8192", "1280x720"}) EXPECT_TRUE(parse({"--size", size}).ok) << size;
}

// --scale, --target-ms and --quality as the other programs take them: the same ranges and
// words, refused with the same line (status 2 in main).
TEST(EditorOptions, ScaleFrameTargetAndQualityAreTheOtherProgramsOptions) {
    ParsedOptions p = parse({"--scale", "0.5", "--target-ms", "25", "--quality", "epic"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FLOAT_EQ(p.options.renderScale, 0.5f);
    EXPECT_FLOAT_EQ(p.options.frameTargetMs, 25.0f);
    EXPECT_EQ(p.options.quality, 3);
    EXPECT_FLOAT_EQ(parse({}).options.renderScale, 0.0f) << "not given";
    EXPECT_EQ(parse({}).options.quality, -1) << "not given";
    EXPECT_EQ(parse({"--quality", "auto"}).options.quality, velko::kQualityAuto);
    const std::pair<std::vector<const char*>, const char*> refused[] = {
        {{"--quality", "ultra"}, "--quality \"ultra\": takes low, medium, high, epic, cinematic or auto"},
        {{"--quality"}, "--quality \"\": takes low, medium, high, epic, cinematic or auto"},
        {{"--scale", "0.1"}, "--scale \"0.1\": must be a number from 0.25 to 1"},
        {{"--scale", "abc"}, "--scale \"abc\": must be a number from 0.25 to 1"},
        {{"--target-ms", "2000"}, "--target-ms \"2000\": must be a number from 1 to 1000 milliseconds"},
        {{"--target-ms"}, "--target-ms \"\": must be a number from 1 to 1000 milliseconds"},
    };
    for (const auto& [words, error] : refused) {
        SCOPED_TRACE(error);
        p = parse(words);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error.rfind(error, 0), 0u) << p.error;
    }
}

// A run no one watches: headless, a screenshot, a script or a frame limit. Only a window left
// to its user is not.
TEST(EditorOptions, UnattendedRuns) {
    const std::pair<std::vector<const char*>, bool> cases[] = {
        {{}, false},
        {{"--level", "cove", "--size", "640x360", "--play"}, false},
        {{"--headless", "--frames", "0"}, true},
        {{"--screenshot", "a.png"}, true},
        {{"--script", "s.script"}, true},
        {{"--frames", "3"}, true},
    };
    for (const auto& [words, unattended] : cases) {
        const ParsedOptions p = parse(words);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.unattended(), unattended) << words.size();
    }
}

// --- Key names ---

TEST(EditorScript, KeyNamesCoverTheTableAndNothingElse) {
    const struct {
        const char* name;
        int code;
    } cases[] = {{"A", 1},       {"Z", 26},        {"0", 27},       {"9", 36},        {"F1", 50},    {"F9", 58},
                 {"F10", 59},    {"F12", 61},      {"Space", 37},   {"Enter", 38},    {"Escape", 39}, {"Tab", 40},
                 {"Backspace", 41}, {"Delete", 42}, {"Shift", 43},  {"Ctrl", 44},     {"Alt", 45},   {"Left", 46},
                 {"Right", 47},  {"Up", 48},       {"Down", 49},
                 // Unknown: lower case, F-numbers outside 1..12 (never past the key arrays).
                 {"a", 0},       {"s", 0},         {"F0", 0},       {"F13", 0},       {"F99", 0},    {"F100", 0},
                 {"F", 6},       {"F1x", 0},       {"F01", 0},      {"", 0},          {"ctrl", 0},   {"Escape ", 0}};
    for (const auto& c : cases) {
        const int code = keyFromName(c.name);
        EXPECT_EQ(code, c.code) << '"' << c.name << '"';
        EXPECT_LT(code, kKeyCount);
    }
}

TEST(EditorScript, LinesSplitAtNewlinesAndACommentOnlyScriptEndsInOneStep) {
    Editor editor;
    editor.loadScriptText("# a comment\n\n   # an indented one\r\n\t\n");
    EXPECT_EQ(editor.scriptLines.size(), 5u);  // a text ending in a newline has a last, empty line
    EXPECT_EQ(editor.scriptLines[2], "   # an indented one");
    EXPECT_FALSE(editor.stepScript());
    EXPECT_EQ(editor.scriptLine, 5u);
    EXPECT_EQ(editor.scriptFailures, 0);

    editor.loadScriptText("");
    EXPECT_EQ(editor.scriptLines.size(), 1u);  // an empty file is one empty line
    EXPECT_FALSE(editor.stepScript());
}

// A window that is only an input record, for the script lines (which feed its input).
class InputWindow final : public Window {
public:
    bool pollEvents() override {
        input.beginFrame();
        return true;
    }
    bool waitEvents(double) override { return false; }
    bool focused() const override { return false; }
    void swapBuffers() override {}
    int width() const override { return 640; }
    int height() const override { return 360; }
    bool headless() const override { return true; }
    void setTitle(const std::string&) override {}
    void setMouseCaptured(bool) override {}
};

// LF, CR LF and a lone CR each end a line, in any mix; a byte-order mark before the first
// line is dropped (only there).
TEST(EditorScript, EveryKindOfLineEndEndsALineAndAByteOrderMarkIsSkipped) {
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"wait\rexpect-count 3\r", {"wait", "expect-count 3", ""}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\rb\n\r\nc", {"a", "", "b", "", "c"}},
        {"\xEF\xBB\xBFwait 2\r\n", {"wait 2", ""}},
        {"\xEF\xBB\xBF", {""}},
        {"wait\n\xEF\xBB\xBFwait", {"wait", "\xEF\xBB\xBFwait"}},
        {"\xEF\xBBwait", {"\xEF\xBBwait"}},
    };
    Editor editor;
    for (const auto& c : cases) {
        editor.loadScriptText(c.text);
        EXPECT_EQ(editor.scriptLines, c.lines) << printableText(c.text);
    }

    // A check behind CR-only line ends runs (it was part of a comment line) and fails.
    editor.window = std::make_unique<InputWindow>();
    editor.loadScriptText("# no actors\rexpect-count 5\r");
    EXPECT_FALSE(editor.stepScript());
    EXPECT_EQ(editor.scriptFailures, 1);
    EXPECT_EQ(logHistory().back().text, "Script line 2: expected 5 actors, got 0");
}

// Every number a script line takes is read whole, finite and in range, and every word from
// its short list; anything else fails the line (a script error, so the run ends with status
// 2) with a message quoting it, and the line does nothing.
TEST(EditorScript, BadNumbersAndWordsFailTheirLineAndQuoteTheWord) {
    const struct {
        const char* line;
        const char* message;  // after "Script line 1: "
    } cases[] = {
        {"wait -1", "wait: \"-1\" is out of range (0 to 2147483647)"},
        {"wait 99999999999", "wait: \"99999999999\" is out of range (0 to 2147483647)"},
        {"wait 1e9", "wait: \"1e9\" is not a whole number (0 to 2147483647)"},
        {"wait 2.5", "wait: \"2.5\" is not a whole number (0 to 2147483647)"},
        {"move nan inf", "move x: \"nan\" is not a number (-100000 to 100000)"},
        {"move 10 inf", "move y: \"inf\" is not a number (-100000 to 100000)"},
        {"move 1e308 -1e308", "move x: \"1e308\" is out of range (-100000 to 100000)"},
        {"move 10", "move y is missing"},
        {"move 10px 3", "move x: \"10px\" is not a number (-100000 to 100000)"},
        {"wheel 1e30", "wheel: \"1e30\" is out of range (-100 to 100)"},
        {"wheel", "wheel: the number is missing"},
        {"press sideways", "press: \"sideways\" is not a button (left, middle or right)"},
        {"release Right", "release: \"Right\" is not a button (left, middle or right)"},
        {"expect-axis Windmill w > 3", "expect-axis: the axis is x, y or z, not \"w\""},
        {"expect-axis Windmill y = 3", "expect-axis: the comparison is > or <, not \"=\""},
        {"expect-axis Windmill y > nan", "expect-axis value: \"nan\" is not a number (-100000 to 100000)"},
        {"expect-near Windmill 0 nan 0 1", "expect-near y: \"nan\" is not a number (-100000 to 100000)"},
        {"expect-near Windmill 0 0 1e39 1", "expect-near z: \"1e39\" is out of range (-100000 to 100000)"},
        {"expect-near Windmill 0 0 0 -1", "expect-near tolerance: \"-1\" is out of range (0 to 100000)"},
        {"expect-near Windmill 0 0 0", "expect-near tolerance is missing"},
        {"expect-playing 2", "expect-playing: \"2\" is out of range (0 to 1)"},
        {"expect-playing yes", "expect-playing: \"yes\" is not a whole number (0 to 1)"},
    };
    for (const auto& c : cases) {
        Editor editor;
        editor.window = std::make_unique<InputWindow>();
        editor.scene.create("Windmill", Transform());
        editor.loadScriptText(c.line);
        editor.stepScript();
        EXPECT_EQ(editor.scriptFailures, 1) << c.line;
        EXPECT_EQ(logHistory().back().text, std::string("Script line 1: ") + c.message) << c.line;
        const Input& in = editor.window->input;
        EXPECT_EQ(editor.scriptWait, 0) << c.line;
        EXPECT_TRUE(in.mouse.x == 0.0f && in.mouse.y == 0.0f && in.wheel == 0.0f) << c.line;
        EXPECT_FALSE(in.mouseDown[0] || in.mouseDown[1] || in.mouseDown[2]) << c.line;
    }

    // The same commands with good values act and fail nothing.
    Editor editor;
    editor.window = std::make_unique<InputWindow>();
    Transform at;
    at.position = {0.3f, 0.6f, 0.0f};
    editor.scene.create("Windmill", at);
    editor.loadScriptText("move -5 7.5\nwheel +1.5\npress middle\nrelease\nexpect-axis Windmill y > 0.5\n"
                          "expect-near Windmill 0 0.5 0 0.35\nexpect-playing 0\nwait 2147483647\n");
    EXPECT_TRUE(editor.stepScript());
    EXPECT_EQ(editor.scriptFailures, 0);
    EXPECT_EQ(editor.scriptWait, 2147483647);
    const Input& in = editor.window->input;
    EXPECT_TRUE(in.mouse.x == -5.0f && in.mouse.y == 7.5f && in.wheel == 1.5f);
    EXPECT_TRUE(in.mouseDown[1]);
}

// --- Camera aim and layout ---

TEST(EditorStartUp, CameraAimsFromTheStartPositionAtTheIsland) {
    float yaw = 0, pitch = 0;
    aimAngles({60, 45, 110}, {-4, 6, 6}, yaw, pitch);
    EXPECT_NEAR(yaw, -148.3925f, 1e-3f);
    EXPECT_NEAR(pitch, -17.7120f, 1e-3f);
    // Heading 0 looks along +z.
    const Vec3 f = forwardFromAngles(0, 0);
    EXPECT_NEAR(f.z, 1.0f, 1e-6f);
    EXPECT_NEAR(f.x, 0.0f, 1e-6f);
}

TEST(EditorFrame, ViewportRectLeavesRoomForBarsAndColumn) {
    const UiRect withColumn = viewportRectFor(1600, 900, 380);
    EXPECT_FLOAT_EQ(withColumn.x, 0);
    EXPECT_FLOAT_EQ(withColumn.y, 74);
    EXPECT_FLOAT_EQ(withColumn.w, 1600 - 380 - 3);
    EXPECT_FLOAT_EQ(withColumn.h, 900 - 102);
    const UiRect alone = viewportRectFor(640, 360, 0);  // outliner and details both closed
    EXPECT_FLOAT_EQ(alone.w, 640);
    EXPECT_FLOAT_EQ(alone.h, 258);
}

TEST(EditorFrame, TheColumnNarrowsThenHidesAndTheDrawerLeavesTheViewportAStrip) {
    struct Case {
        float w, h;
        bool drawer;
        float column;          // 0: hidden
        float outliner, details;
        float drawerHeight;    // 0: not drawn
    };
    const Case cases[] = {
        {1280, 720, false, 380, 330, 618 - 333, 0},  // the chosen sizes where they fit
        {1280, 720, true, 380, 330, 618 - 333, 300},
        {640, 360, true, 380, 137, 258 - 137 - 3, 193.5f},  // short: the outliner's least
        {640, 480, false, 380, 378 - 160, 160 - 3, 0},       // the details keep 160
        {640, 230, false, 380, 128, 0, 0},                   // the outliner takes all
        {640, 280, false, 380, 137, 178 - 137 - 3, 0},
        {500, 400, false, 297, 298 - 160, 160 - 3, 0},  // the viewport keeps 40 %
        {360, 300, false, 0, 0, 0, 0},                  // a column under 220 pixels goes
        {200, 150, true, 0, 0, 0, 0},                   // the drawer without room for its tabs
        {320, 180, true, 0, 0, 0, 38},                  // the viewport keeps 40 pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const FrameLayout f = frameLayout(c.w, c.h, true, true, 380, 330, c.drawer, 300);
        EXPECT_FLOAT_EQ(f.columnWidth, c.column);
        EXPECT_FLOAT_EQ(f.viewport.w, c.column > 0 ? c.w - c.column - 3 : c.w);
        EXPECT_NEAR(f.outliner.h, c.outliner, 1e-3f);
        EXPECT_NEAR(f.details.h, c.details, 1e-3f);
        EXPECT_FLOAT_EQ(f.drawer.h, c.drawerHeight);
        EXPECT_FLOAT_EQ(f.shownBottom, c.h - 28 - c.drawerHeight);
        if (c.drawerHeight > 0) {
            EXPECT_GE(f.drawer.y - 74 + 1e-3f, std::max(40.0f, 0.25f * (c.h - 102)));
        }
    }
}

TEST(EditorFrame, ATextIsCutOnlyWhenItDoesNotFit) {
    UiContext ui;
    ASSERT_TRUE(ui.buildFonts());
    std::vector<std::string> names = {"Island", "Untitled *", "Level 12", "B *", "W"};
    for (char c = 'A'; c <= 'Z'; ++c) names.emplace_back(1, c);
    for (char c = 'a'; c <= 'z'; ++c) names.emplace_back(1, c);
    for (const Font* font : {&ui.bold, &ui.regular, &ui.small}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            // A box as wide as the text plus its margin, the margin taken off again (the
            // level-name box's text room): in floats that may come out a step short.
            for (const float margin : {40.0f, 12.0f, 190.0f}) {
                const float width = (font->measure(name) + margin) - margin;
                EXPECT_EQ(ellipsize(*font, name, width), name) << "margin " << margin;
            }
        }
    }
    // A pixel short, the name is cut to its longest beginning that fits with the dots.
    const float shortBox = ui.bold.measure("Island") - 1.0f;
    const std::string cut = ellipsize(ui.bold, "Island", shortBox);
    ASSERT_GE(cut.size(), 4u);
    const std::string kept = cut.substr(0, cut.size() - 3);
    EXPECT_EQ(cut.substr(kept.size()), "...");
    EXPECT_EQ(std::string("Island").rfind(kept, 0), 0u);
    EXPECT_LE(ui.bold.measure(cut), shortBox);
    EXPECT_GT(ui.bold.measure(std::string("Island").substr(0, kept.size() + 1) + "..."), shortBox);
    EXPECT_EQ(ellipsize(ui.bold, "Island", 0.0f), "");
}

TEST(EditorFrame, AQuestionsTextWrapsAtBlanksAndWithinAWordOnlyWhenItIsWiderThanALine) {
    UiContext ui;
    ASSERT_TRUE(ui.buildFonts());
    const Font& f = ui.regular;
    const std::string question = "Before closing the window: changes that are not saved are lost.";
    const struct {
        std::string text;
        float width;
        size_t maxLines;
        std::vector<std::string> lines;
    } cases[] = {
        {question, f.measure(question), 6, {question}},  // fits: one line, as it stands
        {question, f.measure("Before closing the window: changes"), 6,
         {"Before closing the window: changes", "that are not saved are lost."}},
        {"", 100.0f, 6, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrapText(f, c.text, c.width, c.maxLines), c.lines);
    }
    // A word wider than a line (a path) is broken between characters; no line is wider, and
    // nothing is lost.
    const std::string path = "autosave/a-very-long-level-name.vlevel";
    const std::vector<std::string> broken = wrapText(f, "see " + path + " now", 90.0f, 12);
    ASSERT_GE(broken.size(), 3u);
    std::string joined;
    for (const std::string& line : broken) {
        EXPECT_LE(f.measure(line), 90.0f + 0.01f) << line;
        for (const char c : line) {
            if (c != ' ') joined += c;
        }
    }
    EXPECT_EQ(joined, "see" + path + "now");
    // At most maxLines: the last ends with what is left, cut with "...".
    const std::vector<std::string> capped = wrapText(f, question, f.measure("Before closing"), 2);
    ASSERT_EQ(capped.size(), 2u);
    EXPECT_EQ(capped[1].substr(capped[1].size() - 3), "...");
}

TEST(EditorFrame, LayoutProblemsNameOverlapsAndBoxesOutsideTheirBarOrTheWindow) {
    const std::vector<LayoutBox> boxes = {
        {"bar", {0, 0, 200, 30}, -1},
        {"left", {10, 5, 50, 20}, 0},
        {"right", {60, 5, 50, 20}, 0},      // touches "left": no overlap
        {"under", {100, 2, 30, 20}, 0},     // overlaps "right"
        {"past", {180, 5, 40, 20}, 0},      // leaves the bar and the window
        {"empty", {10, 5, 0, 20}, 0},       // no area: never checked
        {"panel", {0, 29, 200, 100}, -1},   // overlaps the bar by a pixel
        {"box", {20, 10, 100, 100}, kLayoutOverlay},  // over both: only the window counts
    };
    const std::vector<std::string> problems = layoutProblems(boxes, 200, 150);
    const std::vector<std::string> expected = {"bar overlaps panel", "right overlaps under", "past leaves the window",
                                               "past leaves bar"};
    EXPECT_EQ(problems, expected);
    EXPECT_TRUE(layoutProblems({{"box", {0, 0, 200, 150}, kLayoutOverlay}}, 200, 150).empty());
}

TEST(EditorFrame, FrameRateIsTheMeanOfFifteenFramesOrHalfASecond) {
    Editor editor;
    editor.updateFps(0.0f);  // a zero step (screenshot frame) counts for nothing
    EXPECT_EQ(editor.fps, 0.0f);
    editor.updateFps(0.02f);
    EXPECT_FLOAT_EQ(editor.fps, 50.0f);  // the first frame shows 1/dt
    for (int i = 0; i < 13; ++i) editor.updateFps(0.03f);
    EXPECT_FLOAT_EQ(editor.fps, 50.0f);  // fourteen frames: not yet averaged
    editor.updateFps(0.03f);
    EXPECT_NEAR(editor.fps, 15.0f / (0.02f + 14 * 0.03f), 1e-3f);
    EXPECT_EQ(editor.fpsFrames, 0);
    EXPECT_EQ(editor.fpsTime, 0.0f);
    // Slow frames are not held back for fifteen of them: the read-out (and its milliseconds)
    // moves on once half a second has passed.
    editor.updateFps(0.3f);
    EXPECT_NEAR(editor.fps, 15.0f / (0.02f + 14 * 0.03f), 1e-3f);
    editor.updateFps(0.4f);
    EXPECT_NEAR(editor.fps, 2.0f / 0.7f, 1e-3f);
    EXPECT_EQ(editor.fpsFrames, 0);
}

// The read-out shows real frame times: a frame whose step the loop capped at 0.1 s for the
// simulation but that took half a second reads 2 FPS, and the first frame, whose step is the
// moment between two clock readings before it, shows nothing until it has been timed.
TEST(EditorFrame, FrameRateReadsRealFrameTimesNotTheCappedStep) {
    Editor editor;
    editor.countFrame(100.0, 0.000002f);
    EXPECT_EQ(editor.fps, 0.0f);
    editor.countFrame(100.5, 0.1f);
    EXPECT_FLOAT_EQ(editor.fps, 2.0f);
    for (int i = 2; i <= 15; ++i) editor.countFrame(100.0 + 0.5 * i, 0.1f);
    EXPECT_NEAR(editor.fps, 2.0f, 1e-3f);  // the mean of fifteen half-second frames
    editor.countFrame(108.0, 0.0f);         // a screenshot frame
    editor.countFrame(108.25, 1.0f / 60.0f);  // headless: a fixed step, timed all the same
    EXPECT_NEAR(editor.fps, 1.0f / 0.75f, 1e-3f);
    EXPECT_EQ(editor.fpsFrames, 0);
}

// --- Undo history ---

// An editor with a level of named actors (no meshes: no GL needed).
class EditorLevel : public ::testing::Test {
protected:
    void addActor(const std::string& name, Vec3 at = {}) {
        Transform t;
        t.position = at;
        editor.scene.create(name, t);
    }
    size_t actors() const { return static_cast<size_t>(editor.scene.world.liveCount); }

    Editor editor;
};

TEST_F(EditorLevel, AtMostOneHundredSnapshotsAndTheOldestGoes) {
    for (int i = 0; i <= 100; ++i) {
        std::string name = "A";  // appended, not "A" + ...: GCC 12's -Wrestrict false positive
        name += std::to_string(i);
        addActor(name);
        editor.pushUndo();
    }
    ASSERT_EQ(editor.undoStack.size(), 100u);
    // The first snapshot (one actor) went; the oldest kept holds two.
    Scene oldest;
    Sun sun;
    Environment env;
    ASSERT_TRUE(parseLevel(oldest, editor.assets, editor.undoStack.front(), sun, env));
    EXPECT_EQ(oldest.world.liveCount, 2u);

    int undone = 0;
    while (!editor.undoStack.empty()) {
        editor.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(actors(), 2u);
    editor.undo();  // nothing left: nothing happens
    EXPECT_EQ(actors(), 2u);
}

TEST_F(EditorLevel, UndoAndRedoRestoreSelectAgainAndMarkTheLevel) {
    addActor("Rock");
    editor.pushUndo();
    addActor("Cube", {1, 2, 3});
    editor.select(editor.scene.find("Cube"));
    editor.unsaved = false;

    editor.undo();
    EXPECT_EQ(actors(), 1u);
    EXPECT_EQ(editor.selected, kNoEntity);  // Cube is not in the restored level
    EXPECT_TRUE(editor.unsaved);
    ASSERT_EQ(editor.redoStack.size(), 1u);

    editor.select(editor.scene.find("Rock"));
    editor.unsaved = false;  // as after a save
    editor.redo();
    EXPECT_EQ(actors(), 2u);
    EXPECT_TRUE(editor.unsaved);  // the level differs from what was saved
    EXPECT_EQ(editor.selected, editor.scene.find("Rock"));
    EXPECT_TRUE(editor.redoStack.empty());

    editor.undo();
    editor.pushUndo();  // any change after an undo
    EXPECT_TRUE(editor.redoStack.empty());

    // While playing, neither acts.
    editor.playing = true;
    const size_t before = editor.undoStack.size();
    editor.undo();
    editor.redo();
    EXPECT_EQ(editor.undoStack.size(), before);
    editor.playing = false;
}

// A snapshot that does not read back (a fault in the writer or the reader) is no step: Undo or
// Redo with one on top keeps the level, the selection, the other stack and the saved state,
// says why, and drops it, so that the steps under it still restore.
TEST_F(EditorLevel, ADamagedSnapshotKeepsTheLevelWholeAndSaysWhy) {
    const std::vector<LogEntry>& history = logHistory();
    const LevelSnapshot damaged("velko-level 1\nno-such-statement 1\n");
    addActor("Rock");
    editor.pushUndo();
    addActor("Cube", {1, 2, 3});
    const Entity cube = editor.scene.find("Cube");
    editor.select(cube);
    const std::string level = serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment);

    struct Case {
        const char* action;
        std::vector<LevelSnapshot>* damagedStack;
        std::vector<LevelSnapshot>* otherStack;
    };
    std::vector<LevelSnapshot>& undoStack = UndoHistoryTestAccess::undoStack(editor.history);
    std::vector<LevelSnapshot>& redoStack = UndoHistoryTestAccess::redoStack(editor.history);
    for (const Case& c : {Case{"undo", &undoStack, &redoStack}, Case{"redo", &redoStack, &undoStack}}) {
        SCOPED_TRACE(c.action);
        const size_t below = c.damagedStack->size();
        const size_t other = c.otherStack->size();
        c.damagedStack->push_back(damaged);
        editor.unsaved = false;
        const size_t logged = history.size();
        if (std::string(c.action) == "undo") {
            editor.undo();
        } else {
            editor.redo();
        }
        EXPECT_EQ(serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment), level);
        EXPECT_EQ(editor.selected, cube);
        EXPECT_FALSE(editor.unsaved);
        EXPECT_EQ(c.damagedStack->size(), below);
        EXPECT_EQ(c.otherStack->size(), other);
        ASSERT_EQ(history.size(), logged + 1);
        EXPECT_EQ(history.back().level, static_cast<int>(LogLevel::Error));
        EXPECT_NE(history.back().text.find("line 2: "), std::string::npos) << history.back().text;
    }
    editor.undo();  // the step under the damaged one
    EXPECT_EQ(actors(), 1u);
}

TEST_F(EditorLevel, AnInteractionPushesOneSnapshotOnlyWhenItChangesTheLevel) {
    addActor("Cube");
    editor.history.beginFrame();  // idle frame
    ASSERT_FALSE(editor.undoBaseline.empty());

    // A widget is held, nothing changed yet: no snapshot.
    editor.ui.active = 42;
    editor.history.endFrame();
    EXPECT_TRUE(editor.undoStack.empty());

    // The drag moves the actor over several frames (each edit in place moves the level's
    // change stamp, as the widgets' edits do): one snapshot, the level before it.
    const std::string before = editor.undoBaseline;
    editor.scene.world.get<Transform>(editor.scene.find("Cube"))->position.x = 1.0f;
    editor.scene.world.touch();
    editor.history.beginFrame();  // frozen during the interaction
    editor.history.endFrame();
    editor.scene.world.get<Transform>(editor.scene.find("Cube"))->position.x = 2.0f;
    editor.scene.world.touch();
    editor.history.endFrame();
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack[0], before);
    EXPECT_TRUE(editor.unsaved);

    // The interaction ends: the next idle frame takes a new baseline.
    editor.ui.active = 0;
    editor.history.beginFrame();
    EXPECT_FALSE(editor.undoCaptured);
    EXPECT_NE(editor.undoBaseline, before);

    // Typing in a text field that edits nothing pushes nothing.
    editor.ui.focused = 7;
    editor.history.endFrame();
    EXPECT_EQ(editor.undoStack.size(), 1u);
}

TEST_F(EditorLevel, TheBaselineIsWrittenAgainOnlyWhenTheLevelsStampMoved) {
    addActor("Cube");
    editor.history.beginFrame();
    const std::string first = editor.undoBaseline;
    Transform* cube = editor.scene.world.get<Transform>(editor.scene.find("Cube"));
    // Changed behind the stamp's back (no operation of the editor does this): idle frames
    // keep the text they have, however many.
    cube->position.x = 5.0f;
    for (int i = 0; i < 3; ++i) editor.history.beginFrame();
    EXPECT_EQ(editor.undoBaseline, first);
    // The stamp moves with a touch, a new actor, a removed component or a whole new level.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"touch", [&] { editor.scene.world.touch(); }},
        {"create", [&] { addActor("Rock"); }},
        {"component", [&] { editor.scene.world.pool<Light>().add(editor.scene.find("Rock"), Light{}); }},
        {"remove", [&] { editor.scene.world.pool<Light>().remove(editor.scene.find("Rock")); }},
        {"new level", [&] { editor.createLevel(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        const std::string before = editor.undoBaseline;
        change();
        editor.history.beginFrame();
        EXPECT_EQ(editor.undoBaseline, serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment));
        EXPECT_NE(editor.undoBaseline, before);
    }
    // An undo step pushed while nothing changed is the baseline's text, and undo takes its
    // text back as the baseline.
    editor.pushUndo();
    EXPECT_EQ(editor.undoStack.back(), editor.undoBaseline);
    addActor("Tree");
    editor.undo();
    EXPECT_EQ(editor.undoBaseline, serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment));
}

// --- Keyboard shortcuts ---

Input keys(std::initializer_list<Key> held, std::initializer_list<Key> pressedNow) {
    Input in;
    for (Key k : held) in.down[static_cast<int>(k)] = true;
    for (Key k : pressedNow) in.pressed[static_cast<int>(k)] = true;
    return in;
}

TEST_F(EditorLevel, ShortcutsAreIgnoredWhileATextFieldHasFocus) {
    addActor("Cube");
    editor.ui.focused = 99;  // the console line
    editor.handleShortcuts(keys({Key::Ctrl}, {Key::N}));
    editor.handleShortcuts(keys({}, {Key::G}));
    EXPECT_EQ(editor.levelName, "Island");
    EXPECT_TRUE(editor.showGrid);

    editor.ui.focused = 0;
    editor.handleShortcuts(keys({}, {Key::G, Key::E}));
    EXPECT_FALSE(editor.showGrid);
    EXPECT_EQ(editor.gizmoMode, GizmoMode::Rotate);
    editor.handleShortcuts(keys({Key::Ctrl}, {Key::N}));
    EXPECT_EQ(editor.levelName, "Untitled");
    EXPECT_EQ(actors(), 1u);  // the floor
    EXPECT_TRUE(editor.undoStack.empty());  // a document of its own: nothing of the island to undo into
}

// Keys as a keyboard feeds them between two slow frames ("+K" down, "-K" up; each down
// carries the modifiers held at it): every press acts once, with the modifiers of its own
// moment, in the order the presses came.
Input tapped(std::initializer_list<std::pair<char, Key>> steps) {
    Input in;
    for (const auto& [kind, key] : steps) {
        if (kind == '+') {
            in.pressKey(key, in.heldModifiers());
        } else {
            in.releaseKey(key);
        }
    }
    return in;
}

TEST_F(EditorLevel, ChordsTappedInsideOneFrameActOncePerPressInTheirOrder) {
    addActor("Cube");
    addActor("Rock");
    editor.select(editor.scene.find("Rock"));
    // Delete, then Ctrl+Z let go before the frame reads it: Rock goes and comes back (in
    // the order of the rows, the undo would come first and Rock stay deleted).
    editor.handleShortcuts(tapped({{'+', Key::Delete}, {'-', Key::Delete}, {'+', Key::Ctrl}, {'+', Key::Z},
                                   {'-', Key::Z}, {'-', Key::Ctrl}}));
    EXPECT_EQ(actors(), 2u);
    EXPECT_NE(editor.scene.find("Rock"), kNoEntity);
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_EQ(editor.redoStack.size(), 1u);

    // Two undos tapped in one frame undo two steps; Ctrl+Y once redoes one.
    editor.pushUndo();  // clears the redo stack
    addActor("A");
    editor.pushUndo();
    addActor("B");
    editor.handleShortcuts(tapped({{'+', Key::Ctrl}, {'+', Key::Z}, {'-', Key::Z}, {'+', Key::Z}, {'-', Key::Z},
                                   {'-', Key::Ctrl}}));
    EXPECT_EQ(actors(), 2u);
    EXPECT_EQ(editor.redoStack.size(), 2u);
    editor.handleShortcuts(tapped({{'+', Key::Ctrl}, {'+', Key::Y}, {'-', Key::Y}, {'-', Key::Ctrl}}));
    EXPECT_EQ(actors(), 3u);
    EXPECT_EQ(editor.redoStack.size(), 1u);
}

TEST_F(EditorLevel, AShortcutReadsTheModifiersOfItsPressNotThoseHeldAtFrameTime) {
    addActor("Cube");
    editor.select(editor.scene.find("Cube"));
    // D and G tapped alone, then Ctrl pressed and still held when the frame reads the keys:
    // nothing is duplicated, and G (a key of its own) toggles the grid.
    editor.handleShortcuts(tapped({{'+', Key::D}, {'-', Key::D}, {'+', Key::G}, {'-', Key::G}, {'+', Key::Ctrl}}));
    EXPECT_EQ(actors(), 1u);
    EXPECT_FALSE(editor.showGrid);
    // E with Ctrl held at its press is no gizmo key; R alone after Ctrl was let go is.
    editor.handleShortcuts(tapped({{'+', Key::Ctrl}, {'+', Key::E}, {'-', Key::E}, {'-', Key::Ctrl}, {'+', Key::R}}));
    EXPECT_EQ(editor.gizmoMode, GizmoMode::Scale);
    // The press's own record decides (a window takes it from the system's event): Ctrl at
    // the press of D, though no Ctrl key is down in the table.
    Input in;
    in.pressKey(Key::D, kModCtrl);
    editor.handleShortcuts(in);
    EXPECT_EQ(actors(), 2u);
}

// Up and Down step the selection through the Outliner's rows, kept inside the list; with
// nothing selected Down takes the first row and Up the last.
TEST_F(EditorLevel, UpAndDownStepThroughTheOutlinersRows) {
    for (const char* name : {"A", "B", "C"}) addActor(name);
    const auto name = [&] {
        const Name* n = editor.scene.world.get<Name>(editor.selected);
        return n != nullptr ? n->value : std::string();
    };
    const struct {
        Key key;
        const char* selected;
    } steps[] = {{Key::Down, "A"}, {Key::Down, "B"}, {Key::Down, "C"}, {Key::Down, "C"},
                 {Key::Up, "B"},   {Key::Up, "A"},   {Key::Up, "A"}};
    for (const auto& step : steps) {
        editor.handleShortcuts(keys({}, {step.key}));
        EXPECT_EQ(name(), step.selected);
    }
    editor.select(kNoEntity);
    editor.handleShortcuts(keys({}, {Key::Up}));
    EXPECT_EQ(name(), "C");
}

TEST_F(EditorLevel, EscapeDoesOneThing) {
    addActor("Cube");
    editor.select(editor.scene.find("Cube"));
    editor.aboutOpen = true;
    editor.handleShortcuts(keys({}, {Key::Escape}));
    EXPECT_FALSE(editor.aboutOpen);
    EXPECT_NE(editor.selected, kNoEntity);  // only About closed
    editor.handleShortcuts(keys({}, {Key::Escape}));
    EXPECT_EQ(editor.selected, kNoEntity);

    // A popup open as the frame began (here the File menu) is all it closes, even when the
    // popup itself already took the key and closed.
    editor.select(editor.scene.find("Cube"));
    editor.ui.openPopup("File");
    editor.beginInterface();
    editor.ui.closePopups();
    editor.handleShortcuts(keys({}, {Key::Escape}));
    EXPECT_NE(editor.selected, kNoEntity);
    editor.beginInterface();
    editor.handleShortcuts(keys({}, {Key::Escape}));
    EXPECT_EQ(editor.selected, kNoEntity);

    // During play it only stops play, which restores the level from before play.
    editor.select(editor.scene.find("Cube"));
    editor.playSnapshot = serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment);
    editor.playSelection = "Cube";
    editor.playing = true;
    addActor("Fallen");
    editor.handleShortcuts(keys({}, {Key::Escape}));
    EXPECT_FALSE(editor.playing);
    EXPECT_EQ(actors(), 1u);
    EXPECT_EQ(editor.selected, editor.scene.find("Cube"));
}

// --- Level files ---

// Runs a test inside a fresh working folder (levels are files under ./levels).
class EditorFiles : public EditorLevel {
protected:
    void SetUp() override {
        mOld = std::filesystem::current_path();
        std::filesystem::current_path(mDir.path());
    }
    void TearDown() override { std::filesystem::current_path(mOld); }

    test::TempDir mDir;
    std::filesystem::path mOld;
};

TEST_F(EditorFiles, LevelNamesMayNotLeaveTheLevelsFolder) {
    addActor("Cube");
    std::filesystem::create_directories("levels/sub");
    for (const std::string& bad : {std::string(), std::string("sub/cove"), std::string("..\\cove"),
                                   std::string("../cove"), std::string("a..b"), std::string("co\x01ve"),
                                   std::string("cove\n"), std::string("."), std::string(".cove")}) {
        EXPECT_FALSE(editor.saveLevel(bad)) << bad;
        EXPECT_FALSE(levelNameProblem(bad).empty()) << bad;
    }
    EXPECT_TRUE(editor.listLevels().empty());
    EXPECT_FALSE(fileExists("cove.vlevel"));
    EXPECT_FALSE(fileExists("levels/sub/cove.vlevel"));
    EXPECT_FALSE(fileExists("levels/..vlevel"));
    EXPECT_FALSE(fileExists("levels/.cove.vlevel"));
    EXPECT_EQ(levelNameProblem(".cove"), "a level name may not begin with '.'");
    EXPECT_EQ(editor.levelName, "Island");

    ASSERT_TRUE(editor.saveLevel("Cove 2"));
    EXPECT_EQ(editor.levelName, "Cove 2");
    EXPECT_FALSE(editor.unsaved);
    EXPECT_EQ(editor.listLevels(), std::vector<std::string>{"Cove 2"});

    // Bare names are checked when opening too; a path is read, but only a level file.
    ASSERT_TRUE(writeFile("notes.txt", "velko-level 1\n", 14));
    EXPECT_FALSE(editor.openLevel("..\\Cove 2"));
    EXPECT_FALSE(editor.openLevel("./notes.txt"));
    EXPECT_EQ(editor.levelName, "Cove 2");
    ASSERT_TRUE(editor.openLevel("./levels/Cove 2.vlevel"));
    EXPECT_EQ(editor.levelName, "Cove 2");
    EXPECT_EQ(actors(), 1u);
}

// A level file of one actor.
constexpr std::string_view kTreeLevel = "velko-level 1\nentity Tree\nend\n";

// Save writes the level back to the file it was opened from; Save As (another name) writes
// a file under levels/ and never replaces a different level saved there.
TEST_F(EditorFiles, SaveWritesBackToTheOpenedFileAndNeverOverAnotherLevel) {
    const auto text = [](const char* path) { return readTextFile(path).value_or("(missing)"); };
    const auto ctrlS = [this] { editor.handleShortcuts(keys({Key::Ctrl}, {Key::S})); };
    addActor("Rock");
    ASSERT_TRUE(editor.saveLevel("forest"));  // levels/forest.vlevel: a rock
    ASSERT_TRUE(editor.saveLevel("other"));
    ASSERT_TRUE(std::filesystem::create_directories("elsewhere"));
    ASSERT_TRUE(writeFile("elsewhere/forest.vlevel", kTreeLevel.data(), kTreeLevel.size()));
    const std::string island = text("levels/forest.vlevel"), other = text("levels/other.vlevel");

    // Opened by its path, then changed and saved with Ctrl+S: that file takes it.
    ASSERT_TRUE(editor.openLevel("elsewhere/forest.vlevel"));
    EXPECT_EQ(editor.levelName, "forest");
    addActor("Bush");
    ctrlS();
    EXPECT_FALSE(editor.unsaved);
    EXPECT_NE(text("elsewhere/forest.vlevel").find("Bush"), std::string::npos);
    EXPECT_EQ(text("levels/forest.vlevel"), island);

    // Save As a name another level is saved under is refused and says why; a new name is
    // written under levels/ and from then on is the level's file.
    editor.unsaved = true;
    EXPECT_FALSE(editor.saveLevel("other"));
    EXPECT_EQ(logHistory().back().text,
              "Cannot save the level as \"other\": another level is saved as levels/other.vlevel");
    EXPECT_EQ(text("levels/other.vlevel"), other);
    EXPECT_EQ(editor.levelName, "forest");
    EXPECT_TRUE(editor.unsaved);
    ASSERT_TRUE(editor.saveLevel("grove"));
    addActor("Fern");
    ctrlS();
    EXPECT_NE(text("levels/grove.vlevel").find("Fern"), std::string::npos);
    EXPECT_EQ(text("elsewhere/forest.vlevel").find("Fern"), std::string::npos);

    // A level that has no file (New, or the starter island) does not replace a saved one of
    // its name either; a level opened from levels/ saves back there as before.
    editor.createLevel();
    ASSERT_TRUE(editor.saveLevel("Untitled"));
    editor.createLevel();
    addActor("Stone");
    ctrlS();
    EXPECT_TRUE(editor.unsaved);
    EXPECT_EQ(text("levels/Untitled.vlevel").find("Stone"), std::string::npos);
    ASSERT_TRUE(editor.openLevel("other"));
    addActor("Moss");
    ctrlS();
    EXPECT_NE(text("levels/other.vlevel").find("Moss"), std::string::npos);
    EXPECT_EQ(text("levels/forest.vlevel"), island);
}

// The list shows a level whose extension is in capitals under its stem; opening that name
// reads that file, and saving writes it back there.
TEST_F(EditorFiles, ALevelListedWithItsExtensionInCapitalsOpensAndSavesBack) {
    ASSERT_TRUE(std::filesystem::create_directories("levels"));
    ASSERT_TRUE(writeFile("levels/UP.VLEVEL", kTreeLevel.data(), kTreeLevel.size()));
    EXPECT_EQ(editor.listLevels(), std::vector<std::string>{"UP"});
    ASSERT_TRUE(editor.openLevel("UP"));
    EXPECT_EQ(editor.levelName, "UP");
    EXPECT_EQ(actors(), 1u);
    addActor("Bush");
    ASSERT_TRUE(editor.saveLevel("UP"));
    EXPECT_NE(readTextFile("levels/UP.VLEVEL").value_or("").find("Bush"), std::string::npos);
    EXPECT_FALSE(fileExists("levels/UP.vlevel"));
    // By its path too, under the same name.
    ASSERT_TRUE(editor.openLevel("levels/UP.VLEVEL"));
    EXPECT_EQ(editor.levelName, "UP");
    EXPECT_EQ(actors(), 2u);
}

TEST_F(EditorFiles, AFailedOpenKeepsHistoryNameAndSelection) {
    addActor("Cube");
    editor.pushUndo();
    editor.select(editor.scene.find("Cube"));
    EXPECT_FALSE(editor.openLevel("missing"));
    EXPECT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.levelName, "Island");
    EXPECT_NE(editor.selected, kNoEntity);
}

TEST_F(EditorFiles, SavingWhilePlayingSavesTheLevelFromBeforePlay) {
    addActor("Cube");
    editor.playSnapshot = serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment);
    editor.playing = true;
    addActor("Ball");  // something that happened during play
    ASSERT_TRUE(editor.saveLevel("cove"));
    EXPECT_FALSE(editor.playing);
    Scene saved;
    Sun sun;
    Environment env;
    ASSERT_TRUE(loadLevel("levels/cove.vlevel", saved, editor.assets, sun, env));
    EXPECT_EQ(saved.world.liveCount, 1u);
}

// --- Console and script messages ---

// What a console line, a script line or a file name holds reaches the log with its control
// bytes escaped: an escape sequence in a script must not recolour the terminal.
TEST_F(EditorFiles, ConsoleEchoesAndScriptMessagesEscapeControlBytes) {
    const std::vector<LogEntry>& history = logHistory();
    editor.runCommand("\x1b[31mred");
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2].text, "> \\x1B[31mred");
    EXPECT_EQ(history.back().text, "Unknown command '\\x1B[31mred' (try: help)");
    editor.runCommand("select a\rb\x7f");
    EXPECT_EQ(history.back().text, "No actor named a\\x0Db\\x7F");

    std::filesystem::create_directories("levels");
    ASSERT_TRUE(writeFile("levels/bell\x07.vlevel", kTreeLevel.data(), kTreeLevel.size()));
    editor.runCommand("levels");
    EXPECT_EQ(history.back().text, "  bell\\x07");

    editor.scriptLine = 3;
    editor.scriptError("unknown command \x01\x02\xc3\xa9");  // bytes above 127 stay
    EXPECT_EQ(history.back().text, "Script line 3: unknown command \\x01\\x02\xc3\xa9");
}

// --- Console values ---

TEST_F(EditorLevel, FogAndExposureTakeOnlyTheWorldSettingsRanges) {
    const struct {
        const char* line;
        bool taken;
        float fog, exposure;
    } cases[] = {
        {"fog 0.01", true, 0.01f, 1.0f},   {"fog 0.05", true, 0.05f, 1.0f},     {"fog abc", true, 0.0f, 1.0f},
        {"fog 1", false, 0.0f, 1.0f},      {"fog -0.001", false, 0.0f, 1.0f},   {"fog nan", false, 0.0f, 1.0f},
        {"exposure 2.5", true, 0.0f, 2.5f}, {"exposure inf", false, 0.0f, 2.5f}, {"exposure 0", false, 0.0f, 2.5f},
        {"exposure 9", false, 0.0f, 2.5f}, {"EXPOSURE 8", true, 0.0f, 8.0f},
        // The documented ends as typed: 0.05 is a double just below the float 0.05f.
        {"exposure 0.05", true, 0.0f, 0.05f}, {"exposure 0.0499999", false, 0.0f, 0.05f},
        {"fog 0.0500001", false, 0.0f, 0.05f},
    };
    for (const auto& c : cases) {
        const size_t before = editor.undoStack.size();
        editor.runCommand(c.line);
        EXPECT_EQ(editor.undoStack.size(), before + (c.taken ? 1 : 0)) << c.line;
        EXPECT_FLOAT_EQ(editor.environment.fogDensity, c.fog) << c.line;
        EXPECT_FLOAT_EQ(editor.environment.exposure, c.exposure) << c.line;
    }
}

// Three coordinates after the key are a point only when each is a finite number within the
// editor's world; anything else is refused with a message and places nothing (it used to
// place at the placement point without a word). Fewer than three words keep the placement
// point. A key with no asset behind it shows that the point was taken: placeAsset answers.
TEST_F(EditorLevel, PlaceRefusesCoordinatesThatAreNotFiniteOrOutOfRange) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"place Cube nan inf -inf", "place: x \"nan\" is not a number (-100000 to 100000); nothing placed"},
        {"place Cube 0 inf 0", "place: y \"inf\" is not a number (-100000 to 100000); nothing placed"},
        {"place Cube 1e39 0 0", "place: x \"1e39\" is out of range (-100000 to 100000); nothing placed"},
        {"place Cube 0 0 -100001", "place: z \"-100001\" is out of range (-100000 to 100000); nothing placed"},
        {"place Cube 1 two 3", "place: y \"two\" is not a number (-100000 to 100000); nothing placed"},
        {"place Cube 1 2 3", "No asset named Cube"},
        {"place Cube -100000 0 100000", "No asset named Cube"},
        {"place Cube 1 2", "No asset named Cube"},
    };
    for (const auto& c : cases) {
        editor.runCommand(c.line);
        EXPECT_EQ(logHistory().back().text, c.message) << c.line;
    }
    EXPECT_EQ(actors(), 0u);
    EXPECT_TRUE(editor.undoStack.empty());
}

}  // namespace
