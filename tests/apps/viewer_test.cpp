// velko-viewer's option words, model framing and orbit camera.

#include "apps/viewer/orbit_camera.h"
#include "apps/viewer/viewer_options.h"

#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "engine/platform/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

velko::ViewerOptions parse(std::vector<std::string> words) {
    words.insert(words.begin(), "velko-viewer");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    velko::ViewerOptions o;
    velko::parseViewerArgs(o, static_cast<int>(argv.size()), argv.data());
    return o;
}

// The defaults are the model and sky the engine ships (content/CREDITS.md).
TEST(ViewerOptions, DefaultsNameTheShippedFoxAndStudioSky) {
    const velko::ViewerOptions o = parse({});
    EXPECT_EQ(o.modelPath, "content/models/Fox.glb");
    EXPECT_FALSE(o.modelGiven);
    EXPECT_EQ(o.hdriPath, "content/hdri/studio_small_09_1k.hdr");
    EXPECT_FLOAT_EQ(o.yaw, 25.0f);
    EXPECT_FLOAT_EQ(o.pitch, 8.0f);
    EXPECT_FLOAT_EQ(o.zoom, 1.0f);
    EXPECT_FLOAT_EQ(o.skyRotation, 0.0f);
    EXPECT_TRUE(o.floor);
}

TEST(ViewerOptions, WordRules) {
    struct Case {
        std::vector<std::string> words;
        const char* model;
        bool floor;
    };
    const Case cases[] = {
        {{"a.glb", "b.glb"}, "b.glb", true},                     // the later bare path wins
        {{"--yaw", "40", "x.glb"}, "x.glb", true},                // a value is not the model
        {{"--no-floor", "m.glb"}, "m.glb", false},                // "--no-floor" takes no value
        {{"m.glb", "--no-floor"}, "m.glb", false},
        {{"--headless", "m.glb"}, "m.glb", true},                 // neither does "--headless"
        {{"--yaw", "-40", "m.glb"}, "m.glb", true},               // a negative value is a value
        {{"--screenshot", "out.png", "--size", "64x64"}, "content/models/Fox.glb", true},
        {{"--frames", "3", "m.glb", "--time", "2"}, "m.glb", true},
        {{"--variant", "beach", "m.glb"}, "m.glb", true},         // a variant's name is not the model
        {{"--shot", "Hall", "m.glb"}, "m.glb", true},             // unknown option with a value
        {{"--unknown", "--no-floor", "m.glb"}, "m.glb", false},   // unknown option, no value
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& w : c.words) joined += w + " ";
        SCOPED_TRACE(joined);
        const velko::ViewerOptions o = parse(c.words);
        EXPECT_EQ(o.modelPath, c.model);
        EXPECT_EQ(o.modelGiven, o.modelPath != "content/models/Fox.glb");
        EXPECT_EQ(o.floor, c.floor);
    }
}

TEST(ViewerOptions, ReadsNumbersAndTheSky) {
    velko::ViewerOptions o = parse({"--yaw", "40", "--pitch", "-5.5", "--zoom", "2", "--sky-rotation", "90",
                                    "--hdri", "sky.hdr"});
    EXPECT_FLOAT_EQ(o.yaw, 40.0f);
    EXPECT_FLOAT_EQ(o.pitch, -5.5f);
    EXPECT_FLOAT_EQ(o.zoom, 2.0f);
    EXPECT_FLOAT_EQ(o.skyRotation, 90.0f);
    EXPECT_EQ(o.hdriPath, "sky.hdr");
    EXPECT_EQ(parse({"--variant", "Red velvet"}).variant, "Red velvet");

    // Not numbers (and infinities, which atof would take) read as 0; a last option reads "".
    o = parse({"--yaw", "left", "--pitch", "inf", "--zoom", "nan", "--hdri"});
    EXPECT_EQ(o.yaw, 0.0f);
    EXPECT_EQ(o.pitch, 0.0f);
    EXPECT_EQ(o.zoom, 0.0f);
    EXPECT_EQ(o.hdriPath, "");
}

TEST(ViewerFraming, CubeOfSideTwo) {
    const velko::ModelFraming f = velko::frameModel({-1, -1, -1}, {1, 1, 1});
    EXPECT_FLOAT_EQ(f.scale, 0.8f);
    EXPECT_FLOAT_EQ(f.position.x, 0.0f);
    EXPECT_FLOAT_EQ(f.position.y, 0.8f);
    EXPECT_FLOAT_EQ(f.position.z, 0.0f);
    EXPECT_FLOAT_EQ(f.height, 1.6f);
    EXPECT_NEAR(f.radius, 1.3856f, 1e-4f);

    velko::Camera camera;
    camera.fovY = 0.6108652f;
    velko::placeOrbitCamera(camera, 25.0f, 8.0f, 1.0f, f.height, f.radius);
    EXPECT_NEAR(camera.target.x, 0.0f, 1e-6f);
    EXPECT_NEAR(camera.target.y, 0.8f, 1e-6f);
    EXPECT_NEAR(camera.target.z, 0.0f, 1e-6f);
    EXPECT_NEAR(camera.position.x, 2.115f, 1e-3f);
    EXPECT_NEAR(camera.position.y, 1.503f, 1e-3f);
    EXPECT_NEAR(camera.position.z, 4.536f, 1e-3f);
    EXPECT_NEAR(velko::distance(camera.position, camera.target), 5.054f, 1e-3f);

    // Zoom scales the distance only.
    velko::placeOrbitCamera(camera, 25.0f, 8.0f, 2.0f, f.height, f.radius);
    EXPECT_NEAR(velko::distance(camera.position, camera.target), 2.0f * 5.054f, 2e-3f);
}

TEST(ViewerFraming, OffCentreModelStandsOnTheFloorAtTheAxis) {
    // Longest side 2 (x): scale 0.8; centre (3, 3.5, 4.5), bottom at y = 3.
    const velko::ModelFraming f = velko::frameModel({2, 3, 4}, {4, 4, 5});
    EXPECT_FLOAT_EQ(f.scale, 0.8f);
    EXPECT_FLOAT_EQ(f.position.x, -2.4f);
    EXPECT_FLOAT_EQ(f.position.y, -2.4f);
    EXPECT_FLOAT_EQ(f.position.z, -3.6f);
    EXPECT_FLOAT_EQ(f.height, 0.8f);

    // A tiny model (a 0.02-unit box) is framed like a big one.
    const velko::ModelFraming tiny = velko::frameModel({-0.01f, 0, -0.005f}, {0.01f, 0.02f, 0.005f});
    EXPECT_NEAR(tiny.scale, 80.0f, 1e-3f);
    EXPECT_NEAR(tiny.height, 1.6f, 1e-5f);
}

TEST(ViewerFraming, SinglePointBoundsKeepTheCameraAway) {
    const velko::ModelFraming f = velko::frameModel({1, 2, 3}, {1, 2, 3});
    EXPECT_FLOAT_EQ(f.scale, 16000.0f);
    EXPECT_FLOAT_EQ(f.height, 0.0f);
    EXPECT_GT(f.radius, 0.0f);

    velko::Camera camera;
    camera.fovY = 0.6108652f;
    velko::placeOrbitCamera(camera, 25.0f, 8.0f, 1.0f, f.height, f.radius);
    EXPECT_GT(velko::distance(camera.position, camera.target), 1.0f);
    EXPECT_TRUE(std::isfinite(camera.position.x) && std::isfinite(camera.position.y));
}

// A model drawn otherwise at its first frame is framed as drawn: a rig that scales its mesh
// down a hundredfold (else a speck), or moves it well away; a pose that only bends a limb
// (bounds within a quarter) keeps the model's own, so such models keep their pictures.
TEST(ViewerFraming, PosedBoundsFrameModelsDrawnOtherwise) {
    struct Case {
        const char* what;
        velko::Vec3 posedMin, posedMax;
        bool posed;
    };
    const velko::Vec3 lo{-100, -100, -100}, hi{100, 100, 100};
    const Case cases[] = {
        {"scaled down a hundredfold", {-1, -1, -1}, {1, 1, 1}, true},
        {"scaled up twice", {-200, -200, -200}, {200, 200, 200}, true},
        {"moved by its size", {250, -100, -100}, {450, 100, 100}, true},
        {"a limb bent: 10% larger", {-100, -100, -100}, {120, 110, 100}, false},
        {"moved by a tenth", {-80, -100, -100}, {120, 100, 100}, false},
        {"as placed", {-100, -100, -100}, {100, 100, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velko::Vec3 outMin, outMax;
        velko::framedBounds(lo, hi, c.posedMin, c.posedMax, outMin, outMax);
        const velko::Vec3 wantMin = c.posed ? c.posedMin : lo, wantMax = c.posed ? c.posedMax : hi;
        EXPECT_EQ(outMin, wantMin);
        EXPECT_EQ(outMax, wantMax);
    }
}

struct Orbit {
    float yaw = 25.0f, pitch = 8.0f, zoom = 1.0f;
    bool autoRotate = true;
    void step(const velko::Input& input, bool headless, float dt = 0.5f) {
        velko::updateOrbit(input, headless, dt, yaw, pitch, zoom, autoRotate);
    }
};

TEST(ViewerOrbit, WheelScalesZoomWithinItsRange) {
    struct Case {
        float zoom, wheel, expected;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.92f}, {1.0f, -1.0f, 1.08f}, {1.0f, 0.0f, 1.0f},   {10.0f, 0.0f, 4.0f},
        {0.31f, 1.0f, 0.3f}, {3.9f, -3.0f, 4.0f},  {1.0f, 20.0f, 0.3f},  // a factor below zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " wheel " << c.wheel);
        Orbit o;
        o.zoom = c.zoom;
        velko::Input input;
        input.wheel = c.wheel;
        o.step(input, true);
        EXPECT_NEAR(o.zoom, c.expected, 1e-6f);
    }
}

TEST(ViewerOrbit, DragTurnsAndStopsAutoRotation) {
    Orbit o;
    velko::Input input;
    input.mouseDown[0] = true;
    input.mouseDelta = {10.0f, 5.0f};
    o.step(input, false);
    EXPECT_FLOAT_EQ(o.yaw, 22.0f);
    EXPECT_FLOAT_EQ(o.pitch, 9.0f);
    EXPECT_FALSE(o.autoRotate);

    // Space during a drag has no lasting effect; after it, Space turns auto-rotation on.
    input.pressed[static_cast<int>(velko::Key::Space)] = true;
    input.mouseDelta = {0.0f, 0.0f};
    o.step(input, false);
    EXPECT_FALSE(o.autoRotate);
    input.mouseDown[0] = false;
    o.step(input, false, 0.5f);
    EXPECT_TRUE(o.autoRotate);
    EXPECT_FLOAT_EQ(o.yaw, 22.0f + 6.0f);  // 12 degrees a second
}

TEST(ViewerOrbit, EverySpaceTapOfAFrameFlipsAutoRotation) {
    // Taps pressed and let go between two (slow) frames: each one counts.
    for (const int taps : {1, 2, 3}) {
        SCOPED_TRACE(taps);
        Orbit o;
        velko::Input input;
        for (int t = 0; t < taps; ++t) {
            input.pressKey(velko::Key::Space, 0);
            input.releaseKey(velko::Key::Space);
        }
        o.step(input, true);
        EXPECT_EQ(o.autoRotate, taps % 2 == 0);
    }
}

TEST(ViewerOrbit, PitchIsClampedOnlyByADrag) {
    Orbit o;
    o.pitch = 85.0f;
    velko::Input input;
    o.step(input, true);
    EXPECT_FLOAT_EQ(o.pitch, 85.0f);
    input.mouseDown[0] = true;
    o.step(input, true);
    EXPECT_FLOAT_EQ(o.pitch, 80.0f);
    input.mouseDelta = {0.0f, -1000.0f};
    o.step(input, true);
    EXPECT_FLOAT_EQ(o.pitch, -10.0f);
}

TEST(ViewerOrbit, NoAutoRotationWhenHeadless) {
    Orbit o;
    velko::Input input;
    for (int i = 0; i < 60; ++i) o.step(input, true, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(o.yaw, 25.0f);
    EXPECT_TRUE(o.autoRotate);
    o.step(input, false, 1.0f);
    EXPECT_FLOAT_EQ(o.yaw, 37.0f);
}

}  // namespace

TEST(ViewerOptions, VCyclesThroughTheVariantsAndBackToTheDefault) {
    const std::vector<std::string> variants = {"midnight", "beach", "street"};
    const std::vector<std::string> shown = {"midnight", "beach", "street", "", "midnight"};
    std::string current;
    for (const std::string& next : shown) {
        current = velko::nextVariant(variants, current);
        EXPECT_EQ(current, next);
    }
    EXPECT_EQ(velko::nextVariant(variants, "gold"), "midnight");  // a name of another model's
    EXPECT_EQ(velko::nextVariant({}, ""), "");
}
