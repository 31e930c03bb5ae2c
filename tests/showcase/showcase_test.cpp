// velko-showcase's application: its options, start-up, shots and controls, driven directly
// on a headless window (the keys written into the window's input state, as a frame would).

#include "apps/showcase/showcase.h"
#include "engine/render/renderer_test_access.h"

#include "apps/showcase/atelier.h"
#include "engine/core/log.h"
#include "engine/gpu/shapes.h"

#include "engine/platform/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace velko {
namespace {

// Runs readOptions on a command line given as one string of words.
void readWords(Showcase& showcase, const std::vector<std::string>& words) {
    std::vector<std::string> storage = {"velko-showcase"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : storage) argv.push_back(w.data());
    showcase.readOptions(static_cast<int>(argv.size()), argv.data());
}

size_t countLog(size_t mark, LogLevel level, const std::string& prefix) {
    size_t n = 0;
    const std::vector<LogEntry>& h = logHistory();
    for (size_t k = mark; k < h.size(); ++k)
        if (h[k].level == static_cast<int>(level) && h[k].text.rfind(prefix, 0) == 0) ++n;
    return n;
}

// One showcase for the suite with its own headless window and renderer, as App::run has them
// before init() (a renderer start-up is the costly part); each test sets what it relies on.
class ShowcaseGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sShowcase = std::make_unique<Showcase>();
        WindowDesc desc;
        desc.title = "showcase test";
        desc.width = 64;
        desc.height = 36;
        desc.headless = true;
        desc.vsync = false;
        sShowcase->window = Window::create(desc);
        if (!sShowcase->window || !sShowcase->renderer.init(64, 36)) {
            sShowcase.reset();
            return;
        }
        sShowcase->renderer.present = false;
    }
    static void TearDownTestSuite() { sShowcase.reset(); }
    static Showcase* started() { return sShowcase.get(); }

    // One frame of input: the keys went down this frame (and are held), then update.
    static void frame(Showcase& s, std::initializer_list<Key> pressed, float dt = 1.0f / 60.0f) {
        s.window->input.beginFrame();
        for (Key k : pressed) {
            s.window->input.pressed[static_cast<int>(k)] = true;
            s.window->input.down[static_cast<int>(k)] = true;
        }
        s.update(dt);
        for (Key k : pressed) s.window->input.down[static_cast<int>(k)] = false;
    }

    static inline std::unique_ptr<Showcase> sShowcase;
};

TEST_F(ShowcaseGl, OptionsAreReadStrictlyAndTheLastValueWins) {
    struct Case {
        std::vector<std::string> words;
        std::string shot;
        int quality, view;
        float lodError;
        size_t warnings;
    };
    const Case cases[] = {
        {{}, "hall", 2, 0, -1.0f, 0},
        {{"--shot", "chess", "--frames", "10", "--shot", "windows"}, "windows", 2, 0, -1.0f, 0},
        {{"--frames", "10", "--shot", "hearth", "--headless"}, "hearth", 2, 0, -1.0f, 0},
        {{"--quality", "Epic"}, "hall", 2, 0, -1.0f, 1},  // names are lower case
        {{"--quality", "epic", "--quality", "low"}, "hall", 0, 0, -1.0f, 0},
        {{"--view", "normals"}, "hall", 2, 4, -1.0f, 0},
        {{"--view", "reflections", "--view", "shadows"}, "hall", 2, 11, -1.0f, 1},
        {{"--view"}, "hall", 2, 0, -1.0f, 0},  // an option in last position has no value
        {{"--lod-error", "0"}, "hall", 2, 0, 0.0f, 0},
        {{"--lod-error", "0.5x"}, "hall", 2, 0, -1.0f, 1},
        {{"--lod-error", "nan"}, "hall", 2, 0, -1.0f, 1},
        {{"--shot", "--quality", "low"}, "--quality", 0, 0, -1.0f, 0},  // every word is compared
    };
    for (const Case& c : cases) {
        Showcase s;
        const size_t mark = logHistory().size();
        readWords(s, c.words);
        const std::string what = ::testing::PrintToString(c.words);
        EXPECT_EQ(s.shotName, c.shot) << what;
        EXPECT_EQ(s.quality, c.quality) << what;
        EXPECT_EQ(s.viewMode, c.view) << what;
        EXPECT_EQ(s.lodError, c.lodError) << what;
        EXPECT_EQ(logHistory().size() - mark, c.warnings) << what;
    }
}

TEST_F(ShowcaseGl, StartsOnTheNamedShotOrTheFirst) {
    Showcase* s = started();
    ASSERT_NE(s, nullptr);
    // The registry already "holds the Atelier" (its guard mesh), so init skips the asset
    // build and builds the world from what there is: no meshes, no models.
    s->assets.addMesh("Atelier Floor", makeBox({1, 1, 1}, {1, 1, 1}), "Atelier/Room");
    s->shotName = "chess";
    s->shotIndex = -1;
    s->quality = 2;
    s->viewMode = 4;
    s->lodError = 0.0f;
    size_t mark = logHistory().size();
    ASSERT_TRUE(s->init());
    EXPECT_EQ(s->scene.world.liveCount, 41u);
    EXPECT_EQ(s->shotIndex, 3);
    EXPECT_TRUE(s->environment.dof);
    EXPECT_EQ(s->camera.farPlane, 2000.0f);
    EXPECT_EQ(s->renderer.viewMode, 4);
    EXPECT_EQ(s->renderer.settings.quality, 2);
    EXPECT_EQ(s->renderer.settings.lodError, 0.0f);
    EXPECT_EQ(countLog(mark, LogLevel::Info, "Showcase: High quality, shot \"chess\""), 1u);

    // A name that matches no shot starts on the first, with a warning. (Started again here,
    // into the same scene: the world is rebuilt from scratch.)
    s->shotName = "nowhere";
    s->shotIndex = -1;
    mark = logHistory().size();
    ASSERT_TRUE(s->init());
    EXPECT_EQ(s->scene.world.liveCount, 41u);
    EXPECT_EQ(s->shotIndex, 0);
    EXPECT_FALSE(s->environment.dof);
    EXPECT_EQ(countLog(mark, LogLevel::Warn, "--shot \"nowhere\" names no shot"), 1u);
    EXPECT_EQ(countLog(mark, LogLevel::Info, "Showcase: High quality, shot \"hall\""), 1u);
}

TEST_F(ShowcaseGl, ShotsKeysQualityAndViewModes) {
    Showcase* s = started();
    ASSERT_NE(s, nullptr);
    s->applyShot(1);  // "windows": no depth of field
    s->renderer.core().historyValid = s->renderer.core().adaptValid = s->renderer.core().fog.historyValid = true;

    frame(*s, {Key::Num4});  // "chess"
    const ShowcaseShot& chess = atelierShots()[3];
    EXPECT_EQ(s->shotIndex, 3);
    EXPECT_TRUE(s->environment.dof);
    EXPECT_EQ(s->environment.focusDistance, 0.88f);
    EXPECT_EQ(s->environment.aperture, 2.0f);
    EXPECT_NEAR(s->camera.fovY, 40.0f * 0.017453292f, 1e-6f);
    EXPECT_FALSE(s->renderer.core().historyValid);
    EXPECT_FALSE(s->renderer.core().adaptValid);
    EXPECT_FALSE(s->renderer.core().fog.historyValid);
    // The camera is rebuilt from the fly position, yaw and pitch: it still looks at the target.
    const Vec3 view = normalize(s->camera.target - s->camera.position);
    const Vec3 wanted = normalize(chess.target - chess.position);
    EXPECT_NEAR(dot(view, wanted), 1.0f, 1e-5f);
    EXPECT_EQ(s->camera.position.x, chess.position.x);

    // Several shot keys in one frame: the highest wins.
    frame(*s, {Key::Num2, Key::Num5});
    EXPECT_EQ(s->shotIndex, 4);
    EXPECT_FALSE(s->environment.dof);

    // P five times comes back round, logging each level; V twelve times likewise.
    s->lodError = 0.0f;
    const int quality = s->quality;
    const size_t mark = logHistory().size();
    for (int k = 0; k < 5; ++k) {
        frame(*s, {Key::P});
        EXPECT_EQ(s->renderer.settings.lodError, 0.0f);  // the override holds at every level
    }
    EXPECT_EQ(s->quality, quality);
    EXPECT_EQ(s->renderer.settings.quality, quality);
    EXPECT_EQ(countLog(mark, LogLevel::Info, "Quality: "), 5u);
    const int mode = s->renderer.viewMode, startMode = s->viewMode;
    frame(*s, {Key::V});
    EXPECT_EQ(s->renderer.viewMode, (mode + 1) % 12);
    EXPECT_EQ(s->viewMode, startMode);  // the start-up value is not touched
    for (int k = 0; k < 11; ++k) frame(*s, {Key::V});
    EXPECT_EQ(s->renderer.viewMode, mode);

    // Taps let go before the frame that reads them (a slow frame): each one steps.
    const size_t tapsMark = logHistory().size();
    Input& in = s->window->input;
    in.beginFrame();
    for (Key k : {Key::P, Key::V, Key::P, Key::V, Key::V}) {
        in.pressKey(k, 0);
        in.releaseKey(k);
    }
    s->update(1.0f / 60.0f);
    EXPECT_EQ(s->quality, (quality + 2) % 5);
    EXPECT_EQ(s->renderer.settings.quality, s->quality);
    EXPECT_EQ(countLog(tapsMark, LogLevel::Info, "Quality: "), 2u);
    EXPECT_EQ(s->renderer.viewMode, (mode + 3) % 12);
}

TEST_F(ShowcaseGl, LookingAroundClampsThePitchAndFlyingFollowsTheView) {
    Showcase* s = started();
    ASSERT_NE(s, nullptr);
    s->applyShot(3);
    ASSERT_TRUE(s->environment.dof);

    // Right button held, the mouse flung far down: pitch stops at -1.45 (the clamp is
    // applied whatever the motion); depth of field goes off.
    Input& in = s->window->input;
    in.beginFrame();
    in.mouseDown[2] = true;
    in.mouseDelta = {10.0f, 100000.0f};
    const float yaw = s->yaw;
    s->update(1.0f / 60.0f);
    EXPECT_EQ(s->pitch, -1.45f);
    EXPECT_NEAR(s->yaw, yaw - 0.04f, 1e-6f);
    EXPECT_FALSE(s->environment.dof);
    in.beginFrame();
    in.mouseDelta = {0.0f, -1e9f};
    s->update(1.0f / 60.0f);
    EXPECT_EQ(s->pitch, 1.45f);
    in.mouseDown[2] = false;

    // One second of Shift+W: 4 m along the view direction, its vertical part included.
    const float pitch = s->pitch;
    const Vec3 f{std::sin(s->yaw) * std::cos(pitch), std::sin(pitch), std::cos(s->yaw) * std::cos(pitch)};
    const Vec3 start = s->flyPosition;
    for (int k = 0; k < 60; ++k) {
        in.beginFrame();
        in.down[static_cast<int>(Key::Shift)] = true;
        in.down[static_cast<int>(Key::W)] = true;
        s->update(1.0f / 60.0f);
    }
    const Vec3 moved = s->flyPosition - start;
    EXPECT_NEAR(moved.x, 4.0f * f.x, 1e-3f);
    EXPECT_NEAR(moved.y, 4.0f * f.y, 1e-3f);
    EXPECT_NEAR(moved.z, 4.0f * f.z, 1e-3f);
    // E and Q move straight up and down at 1.5 m/s without Shift; D is to the right.
    in.beginFrame();
    in.down[static_cast<int>(Key::Shift)] = false;
    in.down[static_cast<int>(Key::W)] = false;
    in.down[static_cast<int>(Key::E)] = true;
    const float y = s->flyPosition.y;
    s->update(0.5f);
    EXPECT_NEAR(s->flyPosition.y - y, 0.75f, 1e-5f);
    in.down[static_cast<int>(Key::E)] = false;
    EXPECT_EQ(s->camera.position.y, s->flyPosition.y);
    EXPECT_NEAR(length(s->camera.target - s->camera.position), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace velko
