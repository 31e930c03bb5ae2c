// Whole runs of the application shell, headless: the loop's steps and hooks, the clock, the
// screenshot frames and the exit statuses.

#include "apps/shell/app.h"
#include "engine/render/renderer_test_access.h"

#include "engine/core/log.h"
#include "engine/core/png.h"
#include "engine/gpu/shapes.h"
#include "engine/platform/gl.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records every hook call.
class RecordingApp : public velko::App {
public:
    bool initResult = true;
    bool taa = true;
    int presetEachUpdate = -1;         // a quality level update() applies, as a key press would
    int initCalls = 0, fixedCalls = 0, updateCalls = 0, renderCalls = 0;
    std::vector<float> steps;          // update() steps
    std::vector<float> frameTimes;     // the environment time each rendered frame begun with
    bool physicsRanDuringUpdate = false;

    bool init() override {
        ++initCalls;
        velko::RendererSettings s = renderer.settings;
        s.taa = taa;
        renderer.applySettings(s);
        return initResult;
    }
    void fixedUpdate(float step) override {
        ++fixedCalls;
        EXPECT_FLOAT_EQ(step, 1.0f / 60.0f);
    }
    void update(float dt) override {
        ++updateCalls;
        steps.push_back(dt);
        physicsRanDuringUpdate = physics.running();
        if (presetEachUpdate >= 0) renderer.applySettings(velko::RendererSettings::forQuality(presetEachUpdate));
    }
    void render(velko::Renderer& r) override {
        ++renderCalls;
        frameTimes.push_back(r.core().environment.time);
    }
};

velko::AppConfig headlessConfig(int frames) {
    velko::AppConfig config;
    config.title = "Shell Test";
    config.width = 64;
    config.height = 48;
    config.headless = true;
    config.frames = frames;
    config.physics = false;
    return config;
}

bool logHas(size_t from, velko::LogLevel level, const std::string& text) {
    const auto& h = velko::logHistory();
    for (size_t i = from; i < h.size(); ++i)
        if (h[i].level == static_cast<int>(level) && h[i].text == text) return true;
    return false;
}

TEST(App, HeadlessRunStepsFixedFramesFromTheStartTime) {
    RecordingApp app;
    velko::AppConfig config = headlessConfig(3);
    config.startTime = 12.5;
    config.physics = true;
    ASSERT_EQ(app.run(config), 0);

    EXPECT_EQ(app.initCalls, 1);
    EXPECT_EQ(app.renderedFrames(), 3);
    EXPECT_EQ(app.updateCalls, 3);
    EXPECT_EQ(app.renderCalls, 3);  // no screenshot, no extra frames
    EXPECT_EQ(app.fixedCalls, 3);
    for (float dt : app.steps) EXPECT_FLOAT_EQ(dt, 1.0f / 60.0f);
    EXPECT_NEAR(app.clock, 12.5 + 0.05, 1e-9);
    ASSERT_EQ(app.frameTimes.size(), 3u);
    EXPECT_FLOAT_EQ(app.frameTimes[0], static_cast<float>(12.5 + 1.0 / 60.0));
    // Physics runs while the loop does and is cleared after it.
    EXPECT_TRUE(app.physicsRanDuringUpdate);
    EXPECT_FALSE(app.physics.running());
    EXPECT_FALSE(app.renderer.present);  // a headless window is never presented
    EXPECT_EQ(app.renderer.width, 64);
    EXPECT_EQ(app.renderer.height, 48);
}

// The command line's scale and frame-time target reach the renderer as its view options and
// stay through the program's own settings, those of its start-up and a quality level applied
// every frame. A headless run steps a fixed 1/60 s, well inside a 40 ms target: dynamic
// resolution keeps scale 1 there, so headless pictures do not depend on the machine.
TEST(App, TheRenderScaleAndTheFrameTargetOutliveTheProgramsSettings) {
    RecordingApp fixed;
    fixed.presetEachUpdate = static_cast<int>(velko::Quality::Low);
    velko::AppConfig config = headlessConfig(2);
    config.renderScale = 0.5f;
    ASSERT_EQ(fixed.run(config), 0);
    EXPECT_EQ(fixed.renderer.settings.quality, static_cast<int>(velko::Quality::Low));
    EXPECT_EQ(fixed.renderer.viewOptions.renderScale, 0.5f);
    EXPECT_EQ(fixed.renderer.stats.renderScale, 0.5f);

    RecordingApp dynamic;
    dynamic.presetEachUpdate = static_cast<int>(velko::Quality::Epic);
    config = headlessConfig(12);
    config.frameTargetMs = 40.0f;
    ASSERT_EQ(dynamic.run(config), 0);
    EXPECT_EQ(dynamic.renderer.viewOptions.frameTargetMs, 40.0f);
    EXPECT_EQ(dynamic.renderer.stats.renderScale, 1.0f);
}

TEST(App, ScreenshotRendersEightStillFramesOnlyWithTemporalAntiAliasing) {
    struct Case {
        bool taa;
        int renders;
    };
    for (const Case c : {Case{false, 2}, Case{true, 2 + 8}}) {
        SCOPED_TRACE(c.taa);
        velko::test::TempDir dir;
        RecordingApp app;
        app.taa = c.taa;
        velko::AppConfig config = headlessConfig(2);
        config.screenshot = dir / "shot.png";
        const size_t from = velko::logHistory().size();
        ASSERT_EQ(app.run(config), 0);
        EXPECT_EQ(app.renderCalls, c.renders);
        EXPECT_EQ(app.updateCalls, 2);  // the extra frames do not update the scene
        EXPECT_TRUE(logHas(from, velko::LogLevel::Info, "Saved " + config.screenshot + " (64x48)"));

        velko::Image image;
        std::string error;
        ASSERT_TRUE(velko::loadPng(config.screenshot, image, &error)) << error;
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 48);
        EXPECT_EQ(image.channels, 3);
    }
}

TEST(App, AnUnwritableScreenshotFailsWithoutLeavingAFile) {
    velko::test::TempDir dir;
    std::filesystem::create_directory(dir / "taken");
    const std::pair<std::string, const char*> cases[] = {{dir / "missing/shot.png", "no such folder"},
                                                         {dir / "taken", "not a regular file (a folder)"}};
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        RecordingApp app;
        app.taa = false;
        velko::AppConfig config = headlessConfig(1);
        config.screenshot = path;
        const size_t from = velko::logHistory().size();
        EXPECT_EQ(app.run(config), 1);
        EXPECT_EQ(app.renderedFrames(), 1);  // the loop ran to its end first
        EXPECT_TRUE(logHas(from, velko::LogLevel::Error, "Could not write " + path + ": " + why));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "taken"));
    // Only the folder made above: no temporary or partial file beside it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// The after-frame hook sees the frame just finished: with the camera on a red box in even
// frames and turned away from it in odd ones, the picture read there is red at its centre in
// exactly the even frames (the first one too, which has no frame before it). It runs once per
// frame of the loop and once more for the screenshot, whose picture holds what it draws into
// the window (a green corner) over the 3D view of the last frame.
TEST(App, AfterFrameSeesTheFrameJustDrawnAndTheScreenshotHoldsWhatItDraws) {
    class AlternatingApp : public velko::App {
    public:
        std::vector<bool> redAtCentre;

        bool init() override {
            velko::RendererSettings s = velko::RendererSettings::forQuality(static_cast<int>(velko::Quality::Low));
            renderer.applySettings(s);
            velko::Material red;
            red.baseColor = {0.9f, 0.05f, 0.05f};
            velko::MeshAsset* box = assets.addMeshWithMaterial(
                "Red Box", velko::makeBox({2.0f, 2.0f, 2.0f}, {1.0f, 1.0f, 1.0f}), red, "Test");
            const velko::Entity e = scene.create("Box", velko::Transform{});
            velko::MeshRenderer mr;
            mr.mesh = box->mesh.get();
            mr.material = box->material;
            scene.world.pool<velko::MeshRenderer>().add(e, mr);
            camera.position = {0.0f, 0.0f, 6.0f};
            return true;
        }
        void update(float) override {
            const bool even = renderedFrames() % 2 == 0;  // of the frame about to be drawn
            camera.target = even ? velko::Vec3{0.0f, 0.0f, 0.0f} : velko::Vec3{0.0f, 0.0f, 12.0f};
        }
        void afterFrame(velko::Renderer& r) override {
            const std::vector<uint8_t> rgb = r.readPixels();
            const size_t at = (size_t(r.height / 2) * size_t(r.width) + size_t(r.width / 2)) * 3;
            ASSERT_GT(rgb.size(), at + 2);
            redAtCentre.push_back(rgb[at] > rgb[at + 1] + 40 && rgb[at] > rgb[at + 2] + 40);
            if (!r.present) return;  // nothing shows this frame
            // An interface: an 8 x 8 green square in the window's top-left corner.
            velko::glEnable(GL_SCISSOR_TEST);
            velko::glScissor(0, r.height - 8, 8, 8);
            velko::glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
            velko::glClear(GL_COLOR_BUFFER_BIT);
            velko::glDisable(GL_SCISSOR_TEST);
        }
    };
    velko::test::TempDir dir;
    AlternatingApp app;
    velko::AppConfig config = headlessConfig(4);
    config.screenshot = dir / "shot.png";
    ASSERT_EQ(app.run(config), 0);
    // The fifth: the screenshot's picture, drawn as the last frame was.
    EXPECT_EQ(app.redAtCentre, (std::vector<bool>{true, false, true, false, false}));

    velko::Image shot;
    std::string error;
    ASSERT_TRUE(velko::loadPng(config.screenshot, shot, &error)) << error;
    ASSERT_EQ(shot.channels, 3);
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = shot.pixels.data() + (size_t(y) * size_t(shot.width) + size_t(x)) * 3;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(pixel(7, 7), (std::vector<int>{0, 255, 0}));
    EXPECT_NE(pixel(8, 8), (std::vector<int>{0, 255, 0}));
    EXPECT_NE(pixel(32, 24), (std::vector<int>{0, 255, 0}));
}

// A level played through the shell's session: the loop runs the session's frame in place of
// its own update and step, so everything moves at the frame's pace. After 60 frames of 1/60 s
// the scene's clock reads 1 s and a box dropped from 20 m has fallen for one second; the
// mannequin spawned in init() has its physics character from the first frame on (the start
// of play after init() does not clear it) and walks at its walking speed. With config.play,
// and without it once init() has spawned the player.
TEST(App, APlaySessionStepsTheLevelOnceAFrame) {
    class WalkingApp : public velko::App {
    public:
        bool characterEveryFrame = true;
        std::vector<velko::Vec3> feet;  // the character's feet after each frame of the loop

        bool init() override {
            // The picture does not matter here: the cheapest frame the renderer draws.
            velko::RendererSettings s = velko::RendererSettings::forQuality(static_cast<int>(velko::Quality::Low));
            s.cascades = 1;
            s.shadowMapSize = 256;
            s.localShadowSize = 0;
            s.fogSlices = 0;
            s.ssrSteps = 0;
            s.gi = false;
            s.ao = false;
            s.taa = false;
            s.bloom = false;
            renderer.applySettings(s);
            assets.addBuiltins();
            velko::Transform floor;
            floor.position = {0.0f, -0.5f, 0.0f};
            floor.scale = {60.0f, 1.0f, 60.0f};
            velko::MeshRenderer ground;
            ground.mesh = assets.mesh("Cube");
            scene.world.pool<velko::MeshRenderer>().add(scene.create("Floor", floor), ground);
            velko::Transform drop;
            drop.position = {6.0f, 20.0f, 6.0f};
            box = scene.create("Box", drop);
            velko::RigidBody body;
            body.size = {1.0f, 1.0f, 1.0f};
            scene.world.pool<velko::RigidBody>().add(box, body);
            scene.world.pool<velko::PlayerStart>().add(scene.create("Start", velko::Transform{}), velko::PlayerStart{});
            return session.spawnPlayer();
        }
        void update(float) override {
            characterEveryFrame = characterEveryFrame && physics.hasCharacter();
            window->input.down[static_cast<int>(velko::Key::W)] = true;
        }
        void afterFrame(velko::Renderer&) override {
            if (static_cast<int>(feet.size()) < renderedFrames()) feet.push_back(physics.characterPosition());
        }
        velko::Entity box = velko::kNoEntity;
    };
    for (const bool play : {true, false}) {
        SCOPED_TRACE(play ? "config.play" : "spawned in init()");
        WalkingApp app;
        velko::AppConfig config = headlessConfig(60);
        config.width = 32;
        config.height = 32;
        config.play = play;
        config.fixedStep = velko::kPlayFrameStep;
        ASSERT_EQ(app.run(config), 0);  // play has ended: the scene stays as it left it
        EXPECT_TRUE(app.characterEveryFrame);
        ASSERT_EQ(app.feet.size(), 60u);
        EXPECT_NEAR(app.scene.time, 1.0, 1e-5);
        // 20 m less the fall of one second, 4.9 m (Bullet's steps and damping keep it within a
        // few centimetres; a second fall would put it on the floor).
        EXPECT_NEAR(app.scene.world.get<velko::Transform>(app.box)->position.y, 20.0f - 0.5f * 9.81f, 0.2f);
        // Frames 20 to 60: 40/60 s at full walking speed, along +Z.
        const velko::Vec3 walked = app.feet[59] - app.feet[19];
        const float speed = std::sqrt(walked.x * walked.x + walked.z * walked.z) / (40.0f / 60.0f);
        EXPECT_NEAR(speed, app.session.player.walkSpeed, 0.05f * app.session.player.walkSpeed);
        EXPECT_GT(walked.z, 0.0f);
    }
}

TEST(App, AFailedInitEndsTheRunBeforeTheLoop) {
    velko::test::TempDir dir;
    RecordingApp app;
    app.initResult = false;
    velko::AppConfig config = headlessConfig(3);
    config.physics = true;
    config.screenshot = dir / "never.png";
    EXPECT_EQ(app.run(config), 1);
    EXPECT_EQ(app.initCalls, 1);
    EXPECT_EQ(app.updateCalls, 0);
    EXPECT_EQ(app.renderCalls, 0);
    EXPECT_FALSE(app.physics.running());
    EXPECT_FALSE(std::filesystem::exists(dir / "never.png"));
    // The destructor then frees the mixer, the renderer and the window (checked by ASan).
}

}  // namespace
