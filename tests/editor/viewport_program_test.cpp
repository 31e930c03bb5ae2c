// The viewport through the real program: one headless velko-editor run of a script written
// here, with every click placed by the tests' own viewport model (viewport_view.h) from the
// known position of the level's one actor at a fixed window size. The tests below each check
// their part of that run: its script lines (a failed check names its line), and the shots.

#include "engine/core/png.h"

#include "tests/editor/viewport_view.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace viewport_program_test {

using velko::Vec2;
using velko::Vec3;
using velko::test::ViewportView;

// Wide enough for the viewport toolbar's two groups (the viewport is 577 x 318), no taller
// than the GPU pass panel needs.
constexpr int kWindowW = 960, kWindowH = 420;
// The level's cube: 1 unit, standing on the ground, a little off the origin.
const Vec3 kCube{0.4f, 0.5f, 0.0f};
const Vec3 kEye{2.4f, 2.6f, -6.0f};
// The camera looks left of the cube, so the viewport's centre shows sky and ground.
const Vec3 kLookAt{-1.6f, 0.5f, 0.0f};

bool hitsCube(const ViewportView& v, Vec2 pixel, Vec3 centre) {
    return velko::test::rayHitsBox(v.eye, v.rayThrough(pixel), centre - Vec3{0.5f, 0.5f, 0.5f},
                                   centre + Vec3{0.5f, 0.5f, 0.5f});
}

// A test script being written: lines, and for each named part the lines it spans.
class ScriptText {
public:
    void line(const std::string& text) {
        mText += text + "\n";
        ++mLines;
    }
    void move(Vec2 p) {
        char text[64];
        std::snprintf(text, sizeof text, "move %.3f %.3f", static_cast<double>(p.x), static_cast<double>(p.y));
        line(text);
    }
    // A left click at p: press in one frame, release in the next; `to` moves between them.
    void click(Vec2 p, Vec2 to) {
        move(p);
        line("press");
        line("wait");
        if (to.x != p.x || to.y != p.y) move(to);
        line("release");
        line("wait");
    }
    void click(Vec2 p) { click(p, p); }
    void begin(const std::string& part) { mParts[part].first = mLines + 1; }
    void end(const std::string& part) { mParts[part].second = mLines; }

    const std::string& text() const { return mText; }
    std::pair<int, int> part(const std::string& name) const { return mParts.at(name); }

private:
    std::string mText;
    int mLines = 0;
    std::map<std::string, std::pair<int, int>> mParts;
};

struct ViewportRun {
    velko::test::TempDir dir;
    ScriptText script;
    velko::test::ProgramRun run;
    // Where the drag grabbed and took the X handle, for the report.
    Vec2 grab, target;
};

std::unique_ptr<ViewportRun> gRun;

void writeScript(ScriptText& s, ViewportRun& r) {
    float yaw = 0.0f, pitch = 0.0f;
    const Vec3 d = kLookAt - kEye;
    yaw = std::atan2(d.x, d.z) / velko::kDegToRad;
    pitch = std::asin(d.y / velko::length(d)) / velko::kDegToRad;
    const ViewportView start = velko::test::viewportView(kWindowW, kWindowH, kEye, yaw, pitch);
    const Vec2 onCube = start.pixelOf(kCube);
    const Vec2 sky{start.centre().x, start.y + 60.0f};
    // The picture the clicks rely on.
    EXPECT_TRUE(hitsCube(start, onCube, kCube));
    EXPECT_GT(start.rayThrough(sky).y, 0.0f);
    EXPECT_FALSE(hitsCube(start, start.centre(), kCube));

    s.line("cmd quality low");

    s.begin("click");
    s.click(onCube);
    s.line("expect-selected Cube");
    s.click(sky);
    s.line("expect-selected none");
    s.click(onCube, onCube + Vec2{3.0f, 2.0f});  // 5 pixels apart: no click
    s.line("expect-selected none");
    s.click(onCube, onCube + Vec2{3.0f, 1.0f});  // 4: a click
    s.line("expect-selected Cube");
    s.end("click");

    // The X handle grabbed halfway and its point taken 2 units further: x 2.4, snapped to 2.
    s.begin("drag");
    const float size = 0.16f * velko::distance(kEye, kCube);
    r.grab = start.pixelOf(kCube + Vec3{0.5f * size, 0.0f, 0.0f});
    r.target = start.pixelOf(kCube + Vec3{0.5f * size + 2.0f, 0.0f, 0.0f});
    s.move(r.grab);
    s.line("press");
    s.line("wait");
    s.move(r.target);
    s.line("wait");
    s.line("release");
    s.line("wait");
    s.line("expect-axis Cube x > 1.5");
    s.line("expect-near Cube 2 0.5 0 0.001");
    // Pressed and let go on the handle without moving: no undo step, so one Ctrl+Z still
    // undoes the drag.
    const Vec3 moved{2.0f, 0.5f, 0.0f};
    s.click(start.pixelOf(moved + Vec3{0.5f * 0.16f * velko::distance(kEye, moved), 0.0f, 0.0f}));
    s.line("expect-near Cube 2 0.5 0 0.001");
    s.line("key Ctrl+Z");
    s.line("wait");
    s.line("expect-near Cube 0.4 0.5 0 0.001");
    s.line("expect-selected Cube");
    s.end("drag");

    s.begin("modes");
    for (const char* key : {"E", "R", "W"}) {
        s.line(std::string("key ") + key);
        s.line("wait 1");  // the keys act after the toolbar is drawn: it shows them a frame later
        s.line(std::string("shot mode-") + key + ".png");
    }
    s.end("modes");

    // F frames the cube: the viewport's centre then hits it.
    s.begin("focus");
    s.line("key F");
    s.line("wait");
    s.line("key Escape");
    s.line("wait");
    s.click(start.centre());
    s.line("expect-selected Cube");
    s.end("focus");

    // Four wheel steps while looking take the speed from 30 to 73.2421875; two frames of D
    // then fly 2 * 73.2421875 / 60 to the right. The cube is where that flight puts it, and
    // where the speed of any other rule would not.
    s.begin("speed");
    const Vec3 framed = kCube - start.forward() * 4.4f;
    s.move(start.centre());
    s.line("press right");
    s.line("wait");
    for (int i = 0; i < 4; ++i) {
        s.line("wheel 1");
        s.line("wait");
    }
    s.line("hold D");
    s.line("wait 1");
    s.line("unhold D");
    s.line("release right");
    s.line("wait");
    s.line("key Escape");
    s.line("wait");
    const auto flownView = [&](float speed) {
        return velko::test::viewportView(kWindowW, kWindowH, framed + start.right() * (2.0f * speed / 60.0f), yaw, pitch);
    };
    const ViewportView flown = flownView(73.2421875f);
    const Vec2 cubeNow = flown.pixelOf(kCube);
    EXPECT_TRUE(hitsCube(flown, cubeNow, kCube));
    for (const float other : {30.0f, 37.5f, 30.0f * 1.25f * 1.25f, 400.0f}) {
        EXPECT_FALSE(hitsCube(flownView(other), cubeNow, kCube)) << "a speed of " << other << " would pass too";
    }
    s.click(cubeNow);
    s.line("expect-selected Cube");
    s.end("speed");

    s.begin("stats");
    s.line("cmd stat gpu");
    s.line("wait 4");  // GPU timings arrive four frames after their pass ran
    s.line("shot stats.png");
    s.end("stats");

    const std::string args = "--level viewport --camera " + std::to_string(kEye.x) + " " + std::to_string(kEye.y) +
                             " " + std::to_string(kEye.z) + " " + std::to_string(yaw) + " " + std::to_string(pitch);
    std::ofstream(r.dir / "viewport.script") << s.text();
    std::filesystem::create_directories(r.dir / "levels");
    std::ofstream(r.dir / "levels/viewport.vlevel") << "velko-level 1\n"
                                                      "entity Cube\n"
                                                      "  transform 0.4 0.5 0  0 0 0 1  1 1 1\n"
                                                      "  mesh Cube  color 0.8 0.2 0.2\n"
                                                      "end\n";
    std::filesystem::create_symlink(std::string(VELKO_SOURCE_DIR) + "/content", r.dir / "content");
    std::filesystem::create_symlink(std::string(VELKO_SOURCE_DIR) + "/docs", r.dir / "docs");
    r.run = velko::test::runProgram("cd '" + r.dir.path() + "' && " + std::string(VELKO_BINARY_DIR) +
                                    "/editor/velko-editor --headless --size " + std::to_string(kWindowW) + "x" + std::to_string(kWindowH) + " --script viewport.script " + args);
}

class ViewportScript : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gRun = std::make_unique<ViewportRun>();
        writeScript(gRun->script, *gRun);
    }
    static void TearDownTestSuite() { gRun.reset(); }

    const ViewportRun& run() const { return *gRun; }

    // No check of the part failed, and the run got through it.
    void expectPartPassed(const std::string& part) const {
        const auto [first, last] = run().script.part(part);
        for (int line = first; line <= last; ++line) {
            const std::string failure = "Script line " + std::to_string(line) + ":";
            EXPECT_EQ(run().run.output.find(failure), std::string::npos)
                << part << ": " << failure << "\n--- script ---\n" << run().script.text() << "--- output ---\n"
                << run().run.output;
        }
        EXPECT_NE(run().run.output.find("Script: all checks passed"), std::string::npos) << run().run.output;
    }

    velko::Image shot(const std::string& name) const {
        velko::Image image;
        std::string error;
        EXPECT_TRUE(velko::loadPng(run().dir / name, image, &error)) << name << ": " << error;
        EXPECT_EQ(image.width, kWindowW);
        EXPECT_EQ(image.height, kWindowH);
        return image;
    }
};

const uint8_t* pixelAt(const velko::Image& image, int x, int y) {
    return &image.pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) *
                         static_cast<size_t>(image.channels)];
}

// Pixels of the box (x, y, w, h) within `tolerance` of the colour on every channel.
int countColour(const velko::Image& image, int x, int y, int w, int h, int r, int g, int b, int tolerance) {
    int n = 0;
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            const uint8_t* p = pixelAt(image, i, j);
            if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) ++n;
        }
    }
    return n;
}

// Pixels of the box (x, y, w, h) that are bright and clearly blue: light blue text and its edges.
int countLightBlue(const velko::Image& image, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            const uint8_t* p = pixelAt(image, i, j);
            if (p[2] >= 150 && p[2] - p[0] >= 40) ++n;
        }
    }
    return n;
}

TEST_F(ViewportScript, TheRunEndsWithEveryCheckPassed) {
    EXPECT_EQ(run().run.status, 0) << run().script.text() << run().run.output;
}

TEST_F(ViewportScript, AClickOnTheActorSelectsItAndOneOnTheSkySelectsNone) { expectPartPassed("click"); }

TEST_F(ViewportScript, AnXDragSnapsToWholeUnitsAndOneUndoPutsItBack) {
    expectPartPassed("drag");
    // The drag was along the handle as the screen shows it: a real distance, not a jitter.
    EXPECT_GT(velko::length(run().target - run().grab), 40.0f);
}

TEST_F(ViewportScript, WERSwitchTheGizmoModeOnTheToolbar) {
    expectPartPassed("modes");
    // The toggled mode button is filled with the accent blue, the others are not.
    const float right = static_cast<float>(kWindowW) - 383.0f;
    struct Button {
        const char* name;
        float offset;
    };
    const Button buttons[] = {{"Rotate", 287.0f}, {"Scale", 256.0f}, {"Move", 318.0f}};
    const char* shots[] = {"mode-E.png", "mode-R.png", "mode-W.png"};
    for (int s = 0; s < 3; ++s) {
        const velko::Image image = shot(shots[s]);
        ASSERT_FALSE(image.pixels.empty());
        for (int b = 0; b < 3; ++b) {
            const uint8_t* p = pixelAt(image, static_cast<int>(right - buttons[b].offset) + 4, 74 + 8 + 4);
            const bool blue = p[2] > p[0] + 100;
            EXPECT_EQ(blue, b == s) << shots[s] << ", " << buttons[b].name << " button: " << int(p[0]) << " "
                                    << int(p[1]) << " " << int(p[2]);
        }
    }
}

TEST_F(ViewportScript, FFramesTheSelection) { expectPartPassed("focus"); }

TEST_F(ViewportScript, FourWheelStepsWhileLookingMakeTheSpeedOfTheRule) { expectPartPassed("speed"); }

TEST_F(ViewportScript, TheShotShowsTheStatsOverlayAndTheGpuPassPanel) {
    expectPartPassed("stats");
    const velko::Image image = shot("stats.png");
    ASSERT_FALSE(image.pixels.empty());
    const int right = kWindowW - 383;
    // "... FPS   ... ms" in its yellow at (12, 44) of the viewport.
    EXPECT_GT(countColour(image, 12, 74 + 44, 200, 18, 242, 201, 76, 40), 40);
    // The panel's header in the same yellow, and its pass rows in light grey and light blue.
    EXPECT_GT(countColour(image, right - 330, 74 + 46, 300, 18, 242, 201, 76, 40), 40);
    EXPECT_GT(countColour(image, right - 330, 74 + 68, 160, 18 * 6, 232, 232, 232, 30), 100);
    // The timings are whatever the frame measured, so their digits (a "1" has a fraction of an
    // "8"'s pixels) and with them the pixels of exactly the row colour vary from run to run. Every
    // row's timing column holds light blue text, counted with its anti-aliased edges: pixels
    // clearly blue and bright, which neither the grey names nor the panel over the sky make.
    for (int row = 0; row < 6; ++row) {
        const int y = 74 + 68 + 18 * row;
        EXPECT_GT(countLightBlue(image, right - 160, y, 140, 18), 30) << "pass row " << row;
        EXPECT_EQ(countLightBlue(image, right - 330, y, 160, 18), 0) << "pass row " << row;
    }
}

}  // namespace viewport_program_test
