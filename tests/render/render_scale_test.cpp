// The render scale: the scene drawn below the output size and resolved up to it by the
// temporal pass, and dynamic resolution picking the scale from the frames' times.

#include "tests/render/render_fixture.h"
#include "tools/render_test_scene.h"
#include "tests/support/test_meshes.h"

#include "engine/render/dynamic_resolution.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace velko {
namespace {

// --- The controller, on a made-up clock (no GL) ------------------------------------------------

// A frame's time as a machine would give it: a part that does not depend on the scale and a
// part that grows with the pixels, the square of the scale.
struct FakeMachine {
    float fixedMs = 15.0f;
    float pixelMs = 60.0f;  // at scale 1
    float frameMs(float scale) const { return fixedMs + pixelMs * scale * scale; }
};

// Runs `frames` frames on `machine`, each at the scale the controller chose for it; returns
// the scales in order. Checks that every change stays within the controller's steps.
std::vector<float> run(DynamicResolution& controller, const FakeMachine& machine, int frames, bool still) {
    std::vector<float> scales;
    for (int i = 0; i < frames; ++i) {
        const float before = controller.scale();
        const float after = controller.update(machine.frameMs(before), still);
        EXPECT_GE(after - before, -DynamicResolution::kDropStep - 1e-6f) << "frame " << i;
        EXPECT_LE(after - before, DynamicResolution::kRaiseStep + 1e-6f) << "frame " << i;
        EXPECT_GE(after, controller.minScale());
        EXPECT_LE(after, 1.0f);
        scales.push_back(after);
    }
    return scales;
}

TEST(DynamicResolution, DropsUnderLoadToHoldTheTargetAndStaysThere) {
    DynamicResolution controller;
    controller.reset(40.0f, 0.25f);
    const FakeMachine machine;  // 75 ms at scale 1
    const std::vector<float> scales = run(controller, machine, 60, false);
    const float settled = scales.back();
    EXPECT_LT(settled, 1.0f);
    EXPECT_LE(machine.frameMs(settled), DynamicResolution::kDropAbove * 40.0f);
    EXPECT_GE(machine.frameMs(settled), DynamicResolution::kRaiseBelow * 40.0f)
        << "the scale went further down than the target asks";
    // Settled: the last 30 frames hold one scale (no swinging between two).
    for (size_t i = scales.size() - 30; i < scales.size(); ++i) EXPECT_EQ(scales[i], settled) << "frame " << i;
}

TEST(DynamicResolution, StillFramesClimbToFullScaleAndTheLoadBringsItDownAgain) {
    DynamicResolution controller;
    controller.reset(40.0f, 0.5f);
    const FakeMachine machine;
    run(controller, machine, 40, false);
    const float moving = controller.scale();
    ASSERT_LT(moving, 1.0f);
    // Nothing moves: up to 1 in steps, however long the frames take, and it stays there.
    const std::vector<float> still = run(controller, machine, 12, true);
    EXPECT_EQ(still.back(), 1.0f);
    EXPECT_GT(std::count(still.begin(), still.end(), 1.0f), 4) << "took more than 7 frames to climb";
    // Moving again: the first two frames at 1 were slow, and down it goes.
    run(controller, machine, 2, false);
    EXPECT_LT(controller.scale(), 1.0f);
}

TEST(DynamicResolution, OnlyEvidenceMovesTheScale) {
    DynamicResolution controller;
    controller.reset(40.0f, 0.5f);
    // A lone stall (a pause, a page of the log) among fast frames moves nothing.
    for (const float ms : {20.0f, 20.0f, 500.0f, 20.0f, 20.0f}) controller.update(ms, false);
    EXPECT_EQ(controller.scale(), 1.0f);
    // Two slow frames in a row do.
    controller.update(90.0f, false);
    controller.update(90.0f, false);
    const float dropped = controller.scale();
    EXPECT_LT(dropped, 1.0f);
    // Frames inside the band around the target hold it; a run of fast ones raises it; a time
    // that is no measurement (a settling frame's 0) counts as nothing.
    for (int i = 0; i < 10; ++i) controller.update(i % 2 == 0 ? 34.0f : 42.0f, false);
    EXPECT_EQ(controller.scale(), dropped);
    for (const float ms : {20.0f, 20.0f, 20.0f, 0.0f}) controller.update(ms, false);
    EXPECT_EQ(controller.scale(), dropped);
    controller.update(20.0f, false);
    EXPECT_GT(controller.scale(), dropped);
}

TEST(DynamicResolution, AFallTakesAFewFramesAndEndsWhereTheTargetIsMet) {
    // Frames at full size too slow for the target: two of them, then a frame or two a step,
    // down to where the fit of the times says the target is met, and no further.
    struct Case {
        FakeMachine machine;
        float floor;
        int framesToSettle;  // at most, counting the two slow frames at full size
    };
    for (const Case& c : {Case{{15.0f, 60.0f}, 0.25f, 5}, Case{{50.0f, 60.0f}, 0.25f, 5}, Case{{30.0f, 120.0f}, 0.25f, 5}}) {
        SCOPED_TRACE(testing::Message() << c.machine.fixedMs << " + " << c.machine.pixelMs << " ms");
        DynamicResolution controller;
        controller.reset(40.0f, c.floor);
        const std::vector<float> scales = run(controller, c.machine, 40, false);
        const float settled = scales.back();
        for (size_t i = static_cast<size_t>(c.framesToSettle) - 1; i < scales.size(); ++i)
            EXPECT_EQ(scales[i], settled) << "frame " << i;
        if (c.machine.fixedMs >= 40.0f) {
            EXPECT_EQ(settled, c.floor);
        } else {
            EXPECT_LE(c.machine.frameMs(settled), DynamicResolution::kDropAbove * 40.0f);
            EXPECT_GE(c.machine.frameMs(settled), DynamicResolution::kRaiseBelow * 40.0f)
                << "the fall went further down than the target asks";
        }
        // The fall is over: a lone stall moves nothing again.
        controller.update(500.0f, false);
        controller.update(c.machine.frameMs(settled), false);
        EXPECT_EQ(controller.scale(), settled);
    }
}

TEST(DynamicResolution, StopsAtItsFloorAndIsOffWithoutATarget) {
    DynamicResolution controller;
    controller.reset(10.0f, 0.5f);
    run(controller, FakeMachine{50.0f, 50.0f}, 30, false);  // the target cannot be met
    EXPECT_EQ(controller.scale(), 0.5f);
    controller.reset(0.0f, 0.5f);
    EXPECT_EQ(controller.update(500.0f, false), 1.0f);
    EXPECT_EQ(controller.update(500.0f, false), 1.0f);
}

// --- The scene view, as every pass reads it (no GL) -------------------------------------------

// One answer to "below full size" for every pass: the scene's pixels against the output's,
// whatever the scale that gave them (0.999 of 256 rounds to 256: full size); the corner, its
// uvs and the half-rate schedule follow from it.
TEST(SceneView, TheSceneSizeDecidesWhatIsBelowFullSize) {
    struct Case {
        const char* what;
        int w, h, targetW, targetH;
        float scale;
        int sceneW, sceneH;
        bool below, inCorner;
        uint32_t phases;
    };
    const Case cases[] = {
        {"full size", 96, 54, 96, 54, 1.0f, 96, 54, false, false, 8},
        {"0.999 rounds to the output size", 256, 144, 256, 144, 0.999f, 256, 144, false, false, 8},
        {"fixed half scale: targets of its own", 96, 54, 48, 27, 0.5f, 48, 27, true, false, 32},
        {"dynamic half scale: the corner of full-size targets", 96, 54, 96, 54, 0.5f, 48, 27, true, true, 32},
        {"a scale the targets cannot hold is cut to them", 96, 54, 48, 27, 1.0f, 48, 27, true, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const uint32_t frame : {6u, 7u}) {
            const SceneView v = makeSceneView(c.w, c.h, c.targetW, c.targetH, c.scale, frame);
            EXPECT_EQ(v.width, c.sceneW);
            EXPECT_EQ(v.height, c.sceneH);
            EXPECT_EQ(v.belowFullSize, c.below);
            EXPECT_EQ(v.inCorner, c.inCorner);
            EXPECT_EQ(v.jitterPhases, c.phases);
            EXPECT_EQ(v.halfRateLighting, c.below);
            // At full size everything every frame; below it the GI on even frames, the moved
            // casters' lamp faces on odd ones.
            EXPECT_EQ(v.relightsGI, !c.below || frame % 2 == 0);
            EXPECT_EQ(v.redrawsMovedShadowFaces, !c.below || frame % 2 == 1);
            EXPECT_EQ(v.uv.x, static_cast<float>(c.sceneW) / static_cast<float>(c.targetW));
            EXPECT_EQ(v.uvMax.x, c.inCorner ? (static_cast<float>(c.sceneW) - 0.5f) / static_cast<float>(c.targetW) : 2.0f);
            EXPECT_EQ(v.mapFootprint, c.below ? kJitteredMapFootprint : 1.0f);
        }
    }
}

// --- The renderer ----------------------------------------------------------------------------

class RenderScaleGl : public RendererGl {
protected:
    // A fresh 96 x 54 renderer at `scale` (dynamic resolution when targetMs is above 0), its
    // other settings changed first by `adjust`.
    template <class Adjust>
    void makeScaled(float scale, float targetMs, Adjust adjust) {
        makeRenderer(96, 54);
        RendererSettings s = renderer->settings;
        adjust(s);
        renderer->applySettings(s);
        setScale(scale, targetMs);
    }
    void setScale(float scale, float targetMs = 0.0f) {
        ViewOptions view = renderer->viewOptions;
        view.renderScale = scale;
        view.frameTargetMs = targetMs;
        renderer->setViewOptions(view);
    }
    // The GL size of a 2D texture.
    static std::array<int, 2> textureSize(GLuint texture) {
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        GlQueries::get().getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        GlQueries::get().getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, 0);
        return {w, h};
    }
    // Renders `frames` frames, `submit` adding each one's draws, and returns after how many of
    // them `counted` held.
    template <class Submit, class Counted>
    int countFrames(int frames, Submit submit, Counted counted) {
        int count = 0;
        for (int i = 0; i < frames; ++i) {
            renderer->begin(camera, sun, environment);
            submit();
            renderer->end(1.0f / 60.0f);
            count += counted() ? 1 : 0;
        }
        return count;
    }
    // Submits `mesh` as object 1 (so its last place counts for motion), at `at`, scaled by `size`.
    void submitObject(const Mesh* mesh, Vec3 at, Vec3 size, bool selected = false) {
        renderer->submit(mesh, Mat4::compose(at, Quat{}, size), Material{}, selected, 1, nullptr);
    }
    bool hasPass(const char* name) const {
        for (const GpuTimer::Pass& p : renderer->timer.passes)
            if (p.name == name) return true;
        return false;
    }
    // Frames of the renderer's test scene (its spinning box held still), the last one read back.
    std::vector<uint8_t> testScene(testscene::Scene& scene, int frames, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < frames; ++i) {
            renderer->begin(scene.camera, scene.sun, scene.environment);
            scene.submit(*renderer, 0.0f);
            renderer->end(dt);
        }
        return renderer->readPixels();
    }
    static double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        double se = 0.0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
            se += d * d;
        }
        const double mse = se / static_cast<double>(std::max<size_t>(a.size(), 1));
        return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    }
};

// "--scale 0.999" on a 256-pixel view draws 256 pixels: every pass takes its full-size path
// (the G-buffer draws a big mesh whole and in its own order, motion blur takes all its
// samples, the temporal pass resolves without upsampling), and the picture is scale 1's, bit
// for bit.
TEST_F(RenderScaleGl, AScaleThatRoundsToTheOutputSizeDrawsTheFullSizePicture) {
    meshes.push_back(std::make_unique<Mesh>());
    meshes.back()->upload(testmesh::flatShadedGrid(92, 4.0f), false);
    const Mesh* grid = meshes.back().get();
    environment.motionBlur = 0.5f;
    auto picture = [&](float scale) {
        makeRenderer(256, 144);
        setScale(scale);
        camera.position = {2.0f, 1.0f, 2.5f};
        camera.target = {2.0f, 1.0f, 0.0f};
        for (int i = 0; i < 3; ++i) {
            camera.position.x += 0.02f;  // a moving camera: motion blur over the whole frame
            renderer->begin(camera, sun, environment);
            renderer->submit(grid, Mat4::identity(), Material{}, false, 1, nullptr);
            renderer->end(1.0f / 60.0f);
        }
        const SceneView& v = renderer->core().sceneView;
        EXPECT_EQ(v.width, 256);
        EXPECT_FALSE(v.belowFullSize);
        EXPECT_EQ(renderer->stats.trianglesLeftOut, 0u) << "the G-buffer drew the grid by runs";
        EXPECT_EQ(renderer->core().motionBlurSamples(), renderer->settings.motionBlurSamples);
        EXPECT_TRUE(hasPass("Motion Blur"));
        return renderer->readPixels();
    };
    const std::vector<uint8_t> full = picture(1.0f);
    const std::vector<uint8_t> almost = picture(0.999f);
    EXPECT_EQ(renderer->stats.renderScale, 0.999f);
    EXPECT_TRUE(full == almost) << "PSNR " << psnr(full, almost);
}

// Every pass that reads a scene target reads only the scene's corner of it. Under dynamic
// resolution the scene takes the lower left corner of targets made for scale 1, and beyond it
// lies whatever earlier frames drew there: here two runs fill it with two different values
// before every frame, and the pictures must come out the same, bit for bit. A pass that reads a
// scene target at a uv of the view without its scene uv (uSceneUV), or lets a tap wander past
// the corner, reads those values and tells the runs apart. The scene takes every such pass:
// lighting, ambient occlusion, screen-space reflections, volumetric fog, particles, the
// temporal upsampler, the grid over the image, depth of field, motion blur, and the post
// pass's motion-vector view.
TEST_F(RenderScaleGl, PassesReadOnlyTheScenesCornerOfTheirTargets) {
    Mesh* mesh = box();
    const ParticleInstance particles[2] = {
        {{0.0f, 1.0f, 0.0f, 0.6f}, {1.0f, 0.8f, 0.6f, 0.7f}, {0.0f, 0.5f, 0.0f, 0.0f}, {0.3f, 0.4f, 0.0f, 0.0f}},
        {{0.5f, 1.4f, 0.5f, 0.4f}, {0.6f, 0.7f, 1.0f, 0.5f}, {0.1f, 0.3f, 0.0f, 0.2f}, {0.7f, 0.2f, 0.0f, 0.0f}}};
    // Fills the scene targets beyond this frame's corner (nothing when the scene fills them):
    // colours with `colour`, depth with `depth` to the right of the corner and with `depthAbove`
    // above it.
    auto fillBeyondTheCorner = [&](float colour, float depth, float depthAbove) {
        const RendererCore& core = renderer->core();
        const SceneView& v = core.sceneView;
        const int tw = core.targets.sceneWidth, th = core.targets.sceneHeight;
        const GLenum all[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3};
        const float value[4] = {colour, -colour, colour, 0.5f * colour};
        glEnable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        for (const auto& [fbo, colours] : {std::pair{core.targets.gbufferFbo, 4}, std::pair{core.targets.sceneFbo, 3},
                                           std::pair{core.targets.aoFbo, 1}}) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glDrawBuffers(colours, all);
            for (const auto& [r, d] : {std::pair{RendererCore::PixelRect{v.width, 0, tw, th}, depth},
                                       std::pair{RendererCore::PixelRect{0, v.height, v.width, th}, depthAbove}}) {
                if (r.empty()) continue;
                glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
                for (int i = 0; i < colours; ++i) glClearBufferfv(GL_COLOR, i, value);
                if (fbo != core.targets.aoFbo) glClearBufferfv(GL_DEPTH, 0, &d);
            }
        }
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    };
    // The frames of one case: slow frames (90 ms) with something moving take dynamic
    // resolution down to its floor, half the output's sides, in a corner of its targets.
    struct Case {
        const char* what;
        int viewMode;
        bool fogScene;  // the gate in volumetric fog, else a box alone under the sky
    };
    auto picture = [&](const Case& c, float colour, float depth, float depthAbove) {
        makeRenderer(96, 54);
        ViewOptions view;
        view.frameTargetMs = 40.0f;
        view.dynamicMinScale = 0.5f;
        renderer->setViewOptions(view);
        renderer->viewMode = c.viewMode;
        renderer->showGrid = true;
        testscene::Scene scene;
        if (c.fogScene) {
            scene.useFogView();
            scene.environment.fogDensity = 0.02f;  // thin enough to show what lies in it
        }
        scene.environment.dof = c.fogScene;
        scene.environment.focusDistance = 4.0f;
        scene.environment.motionBlur = 0.5f;
        int inCorner = 0;
        for (int i = 0; i < 11; ++i) {
            fillBeyondTheCorner(colour, depth, depthAbove);
            if (c.fogScene) {
                renderer->begin(scene.camera, scene.sun, scene.environment);
                scene.submit(*renderer, 0.05f * static_cast<float>(i));
                renderer->submitParticles(ParticleBatch{}, particles, 2);
            } else {
                // A box darting to and fro, its last place near the right edge: its motion-blur
                // streak reaches past the view over the sky between it and the edge.
                renderer->begin(camera, sun, scene.environment);
                Material red;
                red.baseColor = {1.0f, 0.1f, 0.05f};
                renderer->submit(mesh, Mat4::compose({i % 2 == 0 ? 3.5f : -1.0f, 0.0f, 0.0f}, Quat{}, {1.0f, 1.0f, 1.0f}),
                                 red, true, 1, nullptr);
            }
            renderer->end(0.09f);
            inCorner += renderer->core().sceneView.inCorner ? 1 : 0;
        }
        EXPECT_GE(inCorner, 4) << "too few frames in a corner of the targets";
        return renderer->readPixels();
    };
    const Case cases[] = {{"fog, particles, reflections, depth of field", static_cast<int>(ViewMode::Lit), true},
                          {"motion blur at the edge", static_cast<int>(ViewMode::Lit), false},
                          {"motion vectors", static_cast<int>(ViewMode::MotionVectors), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> cleared = picture(c, 0.0f, 1.0f, 1.0f);
        if (c.fogScene) {
            for (const char* pass : {"Ambient Occlusion", "Reflections", "Volumetric Fog", "Particles", "Temporal AA",
                                     "Grid", "Depth of Field", "Motion Blur"})
                EXPECT_TRUE(hasPass(pass)) << pass << " did not run";
            EXPECT_GT(ssrStepCount(renderer->settings, false, renderer->core().historyValid), 0);
        }
        if (c.viewMode == static_cast<int>(ViewMode::Lit) && !c.fogScene) {
            EXPECT_TRUE(hasPass("Motion Blur"));
        }
        const std::vector<uint8_t> filled = picture(c, 40.0f, 0.5f, 0.99f);
        EXPECT_TRUE(cleared == filled) << "PSNR " << psnr(cleared, filled);
    }
}

TEST_F(RenderScaleGl, TheSceneTargetsTakeTheScaleAndTheOutputKeepsItsSize) {
    makeRenderer(64, 36);
    RendererCore& core = renderer->core();
    setScale(0.5f);
    renderer->begin(camera, sun, environment);
    renderer->submit(box(), Mat4::identity(), Material{}, false, 1, nullptr);
    renderer->end(0.0f);
    EXPECT_EQ(core.sceneView.width, 32);
    EXPECT_EQ(core.sceneView.height, 18);
    EXPECT_EQ(renderer->stats.renderScale, 0.5f);
    for (GLuint t : {core.targets.depth, core.targets.albedo, core.targets.sceneColor, core.targets.aoColor})
        EXPECT_EQ(textureSize(t), (std::array<int, 2>{32, 18}));
    for (GLuint t : {core.targets.history[0], core.targets.ldrColor, core.targets.maskColor})
        EXPECT_EQ(textureSize(t), (std::array<int, 2>{64, 36}));
    EXPECT_EQ(renderer->readPixels().size(), size_t{64} * 36 * 3);
    EXPECT_TRUE(hasPass("Temporal AA"));

    // Back to 1: full-size targets again.
    setScale(1.0f);
    renderer->begin(camera, sun, environment);
    renderer->end(0.0f);
    EXPECT_EQ(textureSize(core.targets.depth), (std::array<int, 2>{64, 36}));
    EXPECT_EQ(core.sceneView.width, 64);
    EXPECT_EQ(renderer->stats.renderScale, 1.0f);
}

TEST_F(RenderScaleGl, AScaleUnderSixteenPixelsIsRaisedAndSaysSoOnce) {
    makeRenderer(40, 24);
    const size_t logged = logHistory().size();
    setScale(0.25f);  // 10 x 6 pixels
    for (int i = 0; i < 3; ++i) {
        renderer->begin(camera, sun, environment);
        renderer->end(0.0f);
    }
    RendererCore& core = renderer->core();
    EXPECT_EQ(core.sceneView.height, 16);
    EXPECT_EQ(core.sceneView.width, 27);  // 40 x 16 / 24, rounded
    int notes = 0;
    const std::vector<LogEntry>& history = logHistory();
    for (size_t i = logged; i < history.size(); ++i)
        if (history[i].text.find("under 16 pixels") != std::string::npos) ++notes;
    EXPECT_EQ(notes, 1);
}

TEST_F(RenderScaleGl, HalfScaleConvergesToTheFullScalePicture) {
    makeRenderer(192, 108);
    testscene::Scene scene;
    const std::vector<uint8_t> full = testScene(scene, 32);
    setScale(0.5f);
    const std::vector<uint8_t> half = testScene(scene, 32);
    EXPECT_GE(psnr(full, half), 33.0);
}

TEST_F(RenderScaleGl, AMovingBoxLeavesNoTrailOnceItStops) {
    // A white box on the black sky of the Base Color view crosses the view from the left and
    // stops; every pixel of the way it came must be black again within a few frames.
    makeRenderer(96, 54);
    setScale(0.5f);
    renderer->viewMode = static_cast<int>(ViewMode::BaseColor);
    Mesh* mesh = box();
    const float stopX = 0.6f;
    auto frames = [&](int count, float startX, float step) {
        for (int i = 0; i < count; ++i) {
            const Vec3 at{std::min(startX + step * static_cast<float>(i), stopX), 0.0f, 0.0f};
            renderer->begin(camera, sun, environment);
            submitObject(mesh, at, {0.5f, 0.5f, 0.5f});
            renderer->end(1.0f / 60.0f);
        }
        return renderer->readPixels();
    };
    // Slowly enough (a third of an output pixel a frame) for the history to take the box in.
    frames(48, stopX - 48 * 0.02f, 0.02f);
    const std::vector<uint8_t> image = frames(6, stopX, 0.0f);
    // The box's left edge on screen: the first column, from the left, with a lit pixel.
    int left = 96;
    for (int x = 0; x < 96 && left == 96; ++x)
        for (int y = 0; y < 54; ++y)
            if (rgb(image, x, y)[0] > 128) left = x;
    ASSERT_GT(left, 40);
    ASSERT_LT(left, 80);
    int worst = 0;
    for (int y = 0; y < 54; ++y)
        for (int x = 0; x < left - 2; ++x)
            for (int c : rgb(image, x, y)) worst = std::max(worst, c);
    EXPECT_LE(worst, 2) << "a trail behind the box";
}

TEST_F(RenderScaleGl, DynamicResolutionDrawsIntoACornerAndClimbsBackWhenStill) {
    makeRenderer(96, 54);
    RendererCore& core = renderer->core();
    setScale(1.0f, 40.0f);
    const GLuint depth = core.targets.depth;
    testscene::Scene scene;
    // Slow frames (the program says 90 ms passed each) while the camera moves: the scale drops,
    // into a corner of the same full-size targets.
    for (int i = 0; i < 8; ++i) {
        scene.camera.position.x += 0.05f;
        testScene(scene, 1, 0.09f);
    }
    EXPECT_LT(renderer->stats.renderScale, 1.0f);
    EXPECT_LT(core.sceneView.width, 96);
    EXPECT_EQ(core.targets.depth, depth) << "the targets were made again";
    EXPECT_TRUE(renderer->capturesPending()) << "a program rendering on change would stop at the low scale";
    EXPECT_EQ(textureSize(depth), (std::array<int, 2>{96, 54}));
    // Standing still, however slow the frames: back to 1, and the picture settles on the
    // full-scale one.
    const std::vector<uint8_t> settled = testScene(scene, 32, 0.09f);
    EXPECT_EQ(renderer->stats.renderScale, 1.0f);
    EXPECT_EQ(core.sceneView.width, 96);
    EXPECT_FALSE(renderer->capturesPending());
    makeRenderer(96, 54);
    EXPECT_GE(psnr(testScene(scene, 32), settled), 40.0);
}

TEST_F(RenderScaleGl, BelowFullScaleABigMeshLeavesOutItsRunsOutsideTheView) {
    // A flat-shaded grid of 16,928 triangles, 8 m across, seen close up: most of it lies
    // outside the view. Below scale 1 the G-buffer draws only the runs that reach into the
    // view, over corners the triangles share (normal and colour from each one's last corner),
    // and its targets hold the same surfaces as with every run drawn in the mesh's own order
    // (to the last bits that interpolation leaves); at scale 1 none is left out.
    makeScaled(0.5f, 0.0f, [](RendererSettings&) {});
    meshes.push_back(std::make_unique<Mesh>());
    meshes.back()->upload(testmesh::flatShadedGrid(92, 4.0f), false);
    const Mesh* grid = meshes.back().get();
    camera.position = {2.0f, 1.0f, 2.5f};
    camera.target = {2.0f, 1.0f, 0.0f};
    auto frame = [&] {
        renderer->begin(camera, sun, environment);
        renderer->submit(grid, Mat4::identity(), Material{}, false, 1, nullptr);
        renderer->end(1.0f / 60.0f);
    };
    frame();
    RendererCore& core = renderer->core();
    EXPECT_GT(renderer->stats.trianglesLeftOut, 8000u);
    auto targets = [&] {
        core.stats.trianglesLeftOut = 0;
        core.renderGBuffer();
        return std::make_pair(readFloats(core.targets.gbufferFbo, GL_COLOR_ATTACHMENT0, 96, 54),
                              readFloats(core.targets.gbufferFbo, GL_COLOR_ATTACHMENT1, 96, 54));
    };
    const auto someRuns = targets();
    EXPECT_GT(core.stats.trianglesLeftOut, 0u);
    core.sceneView.belowFullSize = false;  // the same frame, every run drawn in the mesh's own order
    const auto everyRun = targets();
    EXPECT_EQ(core.stats.trianglesLeftOut, 0u);
    auto largestDifference = [](const std::vector<float>& a, const std::vector<float>& b) {
        float largest = a.size() == b.size() ? 0.0f : 1e30f;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
        return largest;
    };
    // Albedo is 8 bits a channel: a colour a hair off can round to the next step.
    EXPECT_LE(largestDifference(someRuns.first, everyRun.first), 1.01f / 255.0f) << "albedo";
    EXPECT_LE(largestDifference(someRuns.second, everyRun.second), 1e-3f) << "normal, roughness, metallic";
    int covered = 0;
    for (size_t i = 3; i < everyRun.first.size(); i += 4) covered += everyRun.first[i] > 0.0f ? 1 : 0;
    EXPECT_GT(covered, core.sceneView.width * core.sceneView.height / 2) << "the grid fills the view";
    setScale(1.0f);
    frame();
    EXPECT_EQ(renderer->stats.trianglesLeftOut, 0u);
}

TEST_F(RenderScaleGl, ShadowTilesFollowTheScaleAndAreWholeAgainAtFullScale) {
    auto start = [&](float scale, float targetMs) {
        // The test renderer's 256-texel tiles would stay at the 256 floor.
        makeScaled(scale, targetMs, [](RendererSettings& s) { s.shadowMapSize = 1024; });
    };
    // A fixed half scale: tiles of sqrt(0.5) of the side (768 of 1024 texels, a multiple of
    // 64), still or moving; once the camera stops, every cascade is
    // drawn again within its wait and the picture is the one a renderer that never moved
    // settles on.
    start(0.5f, 0.0f);
    RendererCore& core = renderer->core();
    testscene::Scene scene;
    testScene(scene, 2);
    const int tile = core.shadows.shadowTileSize;
    ASSERT_EQ(tile, 1024);
    const int part = 768;
    EXPECT_EQ(core.shadows.cascadeRenderedTile[0], part) << "still";
    for (int i = 0; i < 8; ++i) {
        scene.camera.position.x += 0.05f;
        testScene(scene, 1);
    }
    EXPECT_EQ(core.shadows.frameTile, part);
    EXPECT_EQ(core.shadows.cascadeRenderedTile[0], part) << "moving";
    const std::vector<uint8_t> stopped = testScene(scene, 40);
    for (int g = 0; g < core.shadows.cascadeCount; ++g) EXPECT_EQ(core.shadows.cascadeRenderedTile[g], part) << g;
    const Camera at = scene.camera;
    start(0.5f, 0.0f);
    testscene::Scene still;
    still.camera = at;
    EXPECT_GE(psnr(testScene(still, 40), stopped), 40.0);

    // Dynamic resolution: slow moving frames drop the scale and the tiles with it; standing
    // still it climbs back to 1, where every tile is whole again.
    start(1.0f, 40.0f);
    RendererCore& dynamic = renderer->core();
    testscene::Scene flown;
    for (int i = 0; i < 8; ++i) {
        flown.camera.position.x += 0.05f;
        testScene(flown, 1, 0.09f);
    }
    ASSERT_LT(renderer->stats.renderScale, 1.0f);
    EXPECT_LT(dynamic.shadows.cascadeRenderedTile[0], tile);
    testScene(flown, 40, 0.09f);
    EXPECT_EQ(renderer->stats.renderScale, 1.0f);
    for (int g = 0; g < dynamic.shadows.cascadeCount; ++g) EXPECT_EQ(dynamic.shadows.cascadeRenderedTile[g], tile) << g;
}

TEST_F(RenderScaleGl, MotionBlurTakesFewerSamplesOnlyBelowFullScale) {
    makeRenderer(32, 18);
    RendererCore& core = renderer->core();
    struct Case {
        float scale;
        int setting, samples;
    };
    const Case cases[] = {{1.0f, 12, 12}, {1.0f, 32, 32}, {0.75f, 12, 9}, {0.5f, 12, 6},
                          {0.25f, 12, 4}, {0.5f, 4, 4},   {0.25f, 2, 2}};
    for (const Case& c : cases) {
        RendererSettings s = renderer->settings;
        s.motionBlurSamples = c.setting;
        renderer->applySettings(s);
        core.sceneView = makeSceneView(32, 18, 32, 18, c.scale, 0);
        EXPECT_EQ(core.motionBlurSamples(), c.samples) << "scale " << c.scale << ", setting " << c.setting;
    }
}

// Under a still camera and a still scene the motion-blur pass is left out at every scale:
// below scale 1 the sky is reprojected from the unjittered view, so the jitter (there more
// than an output pixel) does not read as motion. A box that moves is blurred over its own
// screen box alone.
TEST_F(RenderScaleGl, MotionBlurLeavesAStillViewAloneAtEveryScale) {
    Mesh* mesh = box();
    environment.motionBlur = 0.5f;  // at scale 1 the jitter stays under the copy threshold
    for (const float scale : {1.0f, 0.5f, 0.25f}) {
        SCOPED_TRACE(scale);
        makeScaled(scale, 0.0f, [](RendererSettings&) {});
        float x = 0.0f;
        auto blurred = [&](int frames, float step) {
            return countFrames(
                frames,
                [&] {
                    x += step;
                    submitObject(mesh, {x, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
                },
                [&] { return hasPass("Motion Blur"); });
        };
        blurred(2, 0.0f);
        EXPECT_EQ(blurred(16, 0.0f), 0);  // every jitter offset of the sequence at this scale
        EXPECT_EQ(blurred(2, 0.05f), 2);
        const RendererCore::PixelRect shaded = renderer->core().motionBlurRect();
        EXPECT_FALSE(shaded.empty());
        EXPECT_LE(shaded.area() * 2, int64_t{96} * 54);
    }
}

// Below full size with a moving box in view, the bloom's last step goes into the motion blur's
// half-size layer and the final pass reads that one image: outside the box's screen box the
// picture is the one without motion blur (bloom and all, within a level); over the box it is
// blurred; at scale 1 the bloom stays in its own level.
TEST_F(RenderScaleGl, BelowFullScaleTheBloomRidesInTheMotionLayerWithTheSamePicture) {
    Material glow, dark;
    glow.emissive = {40.0f, 30.0f, 10.0f};
    dark.baseColor = {0.02f, 0.02f, 0.02f};
    // Six frames of a still glowing box on the right and a box on the left moving away from
    // it; the last one read back.
    auto frames = [&](float scale, float motionBlur, float bloom) {
        makeScaled(scale, 0.0f, [](RendererSettings&) {});
        Mesh* mesh = box();
        renderer->bloomStrength = bloom;
        environment.motionBlur = motionBlur;
        for (int i = 0; i < 6; ++i) {
            renderer->begin(camera, sun, environment);
            renderer->submit(mesh, Mat4::compose({-0.6f - 0.6f * static_cast<float>(i), 0.0f, 0.0f}, Quat{}, {0.8f, 0.8f, 0.8f}),
                             dark, false, 1, nullptr);
            renderer->submit(mesh, Mat4::compose({1.5f, 0.0f, 0.0f}, Quat{}, {0.5f, 0.5f, 0.5f}), glow, false, 2, nullptr);
            renderer->end(1.0f / 60.0f);
        }
        return renderer->readPixels();
    };
    const std::vector<uint8_t> still = frames(0.5f, 0.0f, 0.4f);
    EXPECT_FALSE(renderer->core().bloomInLayer);
    const std::vector<uint8_t> unbloomed = frames(0.5f, 1.0f, 0.0f);
    const std::vector<uint8_t> blurred = frames(0.5f, 1.0f, 0.4f);
    RendererCore& core = renderer->core();
    ASSERT_TRUE(core.bloomInLayer);
    const RendererCore::PixelRect moving = core.motionBlurRect();
    ASSERT_FALSE(moving.empty());
    ASSERT_LE(moving.x1, 60) << "the moving box's screen box reaches the glowing one";

    // readPixels is top row first; the rect's rows count from the bottom.
    int outsideOff = 0, insideOff = 0, bloomed = 0;
    for (int y = 0; y < 54; ++y) {
        for (int x = 0; x < 96; ++x) {
            const int row = 53 - y;
            const bool inside = x >= moving.x0 && x < moving.x1 && y >= moving.y0 && y < moving.y1;
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(row) * 96 + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c);
                const int d = std::abs(static_cast<int>(blurred[i]) - static_cast<int>(still[i]));
                if (inside) {
                    insideOff = std::max(insideOff, d);
                } else {
                    outsideOff = std::max(outsideOff, d);
                    if (std::abs(static_cast<int>(blurred[i]) - static_cast<int>(unbloomed[i])) > 8) ++bloomed;
                }
            }
        }
    }
    EXPECT_LE(outsideOff, 1);
    EXPECT_GT(insideOff, 8) << "the moving box is not blurred";
    EXPECT_GT(bloomed, 50) << "the bloom does not reach the picture outside the motion";

    frames(1.0f, 1.0f, 0.4f);
    EXPECT_FALSE(renderer->core().bloomInLayer);
}

// Below full size the motion blur's layer holds a share only where something moves: a pixel
// that stands still is left as the pass cleared it, all 0, whatever the layer held before the
// frame (here 7 in every channel). A box moving under a still camera is blurred; the still
// pixels around it, inside the box the pass shades, stay 0.
TEST_F(RenderScaleGl, StillPixelsLeaveTheMotionLayerEmptyWhateverItHeld) {
    makeScaled(0.5f, 0.0f, [](RendererSettings&) {});
    Mesh* mesh = box();
    environment.motionBlur = 1.0f;
    renderer->bloomStrength = 0.0f;  // the layer then holds the blur alone
    RendererCore& core = renderer->core();
    float x = 0.0f;
    auto frame = [&] {
        renderer->begin(camera, sun, environment);
        submitObject(mesh, {x, 0.0f, 0.0f}, {0.6f, 0.6f, 0.6f});
        renderer->end(1.0f / 60.0f);
        x += 0.15f;
    };
    frame();
    frame();
    ASSERT_NE(core.motionLayer, 0u);
    const float garbage[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    glBindFramebuffer(GL_FRAMEBUFFER, core.targets.halfFbo[0]);
    glClearBufferfv(GL_COLOR, 0, garbage);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    frame();
    ASSERT_NE(core.motionLayer, 0u);
    const RendererCore::PixelRect shaded = core.motionBlurRect();
    ASSERT_FALSE(shaded.empty());
    const int w = core.targets.halfWidth, h = core.targets.halfHeight;
    const std::vector<float> layer = readFloats(core.targets.halfFbo[0], GL_COLOR_ATTACHMENT0, w, h);
    int emptyInside = 0, blurred = 0, stale = 0;
    for (int y = 0; y < h; ++y) {
        for (int x2 = 0; x2 < w; ++x2) {
            const std::array<float, 4> t = RendererGl::texel(layer, w, x2, y);
            const bool empty = t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f && t[3] == 0.0f;
            if (!empty && !(t[3] > 0.0f && t[3] <= 1.0f)) ++stale;
            const bool inside = x2 * 2 >= shaded.x0 && x2 * 2 < shaded.x1 && y * 2 >= shaded.y0 && y * 2 < shaded.y1;
            if (inside && empty) ++emptyInside;
            if (!empty) ++blurred;
        }
    }
    EXPECT_EQ(stale, 0) << "texels keep what the layer held before the frame";
    EXPECT_GT(emptyInside, 0) << "no still pixel inside the shaded box";
    EXPECT_GT(blurred, 0) << "the moving box left no share";
}

// Below full size a motion-blur layer drawn over the whole frame (a moving camera) also
// writes the bloom chain's first level: the level the bloom pass makes itself from the same
// image, texel for texel. At scale 1 the bloom pass makes every level.
TEST_F(RenderScaleGl, AWholeMotionLayerMakesTheBloomsFirstLevelAsTheBloomPassWould) {
    Material glow;
    glow.emissive = {40.0f, 30.0f, 10.0f};
    RendererCore* core = nullptr;
    auto frames = [&](float scale) {
        makeScaled(scale, 0.0f, [](RendererSettings&) {});
        core = &renderer->core();
        Mesh* mesh = box();
        environment.motionBlur = 1.0f;
        renderer->bloomStrength = 0.4f;
        for (int i = 0; i < 4; ++i) {
            camera.position.x += 0.05f;
            renderer->begin(camera, sun, environment);
            renderer->submit(mesh, Mat4::compose({0.5f, 0.0f, -1.0f}, Quat{}, {1.5f, 1.5f, 1.5f}), glow, false, 1, nullptr);
            renderer->end(1.0f / 60.0f);
        }
    };
    frames(0.5f);
    ASSERT_TRUE(core->bloomFirstLevelMade);
    ASSERT_TRUE(core->bloomInLayer);  // so the up chain leaves level 0 as it was made
    const int w = core->targets.bloomWidth[0], h = core->targets.bloomHeight[0];
    const std::vector<float> fromLayer = readFloats(core->targets.bloomFbo[0], GL_COLOR_ATTACHMENT0, w, h);
    core->bloomFirstLevelMade = false;
    core->renderBloom(core->targets.history[core->taa.historyIndex]);  // the frame's image
    const std::vector<float> own = readFloats(core->targets.bloomFbo[0], GL_COLOR_ATTACHMENT0, w, h);
    EXPECT_EQ(fromLayer, own);
    EXPECT_GT(*std::max_element(own.begin(), own.end()), 0.5f) << "nothing passed the threshold";

    frames(1.0f);
    EXPECT_FALSE(core->bloomFirstLevelMade);
}

// The GI volume is relit every frame at scale 1 and every other frame below it (its SH
// texture turns over with each relight), and a scale of 1 again relights every frame.
TEST_F(RenderScaleGl, GIRelightsEveryOtherFrameOnlyBelowFullScale) {
    makeRenderer(96, 54);
    Mesh* mesh = box();
    GIVolume volume;
    volume.extents = {2.0f, 1.0f, 2.0f};
    volume.spacing = 2.0f;
    const RendererCore& core = renderer->core();
    int last = core.gi.currentSH;
    // How many of `frames` frames turned the SH texture over.
    auto relights = [&](int frames) {
        return countFrames(
            frames,
            [&] {
                submitObject(mesh, {0.0f, 0.0f, 0.0f}, {4.0f, 0.2f, 4.0f});
                renderer->setGIVolume(volume);
            },
            [&] { return std::exchange(last, core.gi.currentSH) != core.gi.currentSH; });
    };
    relights(4);  // captured and relit once
    ASSERT_TRUE(core.giEnabled());
    EXPECT_EQ(relights(6), 6);
    setScale(0.5f);
    EXPECT_EQ(relights(6), 3);
    setScale(1.0f);
    EXPECT_EQ(relights(6), 6);
}

// A lamp's shadow faces are drawn again on every frame a caster in its reach moves at scale 1,
// and below it on every other frame; a light that moves is drawn again at once.
TEST_F(RenderScaleGl, LocalShadowsShowMovedCastersEveryOtherFrameOnlyBelowFullScale) {
    makeRenderer(96, 54);
    Mesh* mesh = box();
    Light lamp;
    lamp.position = {0.0f, 2.0f, 0.0f};
    lamp.range = 8.0f;
    lamp.castShadows = true;
    int frame = 0;
    // How many of `frames` frames drew shadow faces, the box moving a little each frame.
    auto drawn = [&](int frames) {
        return countFrames(
            frames,
            [&] {
                const float x = 0.01f * static_cast<float>(frame++);
                submitObject(mesh, {x, 0.5f, -3.0f}, {1.0f, 1.0f, 1.0f});
                renderer->addLight(lamp);
            },
            [&] { return renderer->stats.localShadowFaces > 0; });
    };
    drawn(2);
    ASSERT_GT(renderer->stats.localShadowCount, 0);
    EXPECT_EQ(drawn(6), 6);
    setScale(0.5f);
    EXPECT_EQ(drawn(6), 3);
    for (int i = 0; i < 2; ++i) {  // one of the two is a frame that waits
        lamp.position.x += 0.5f;    // a new place for every face: drawn on the frame it moved
        EXPECT_EQ(drawn(1), 1) << "move " << i;
    }
    setScale(1.0f);
    EXPECT_EQ(drawn(6), 6);
}

TEST_F(RenderScaleGl, DynamicResolutionLaysTheFogOverTheCornerOfItsVolume) {
    // The gate in volumetric fog with the box spinning (a scene never still), without temporal
    // AA so that a picture is its own frame's. Slow frames hold dynamic resolution at its
    // floor, where the fog's froxels cover only the scene's corner of a volume made for scale
    // 1: the picture must be the one a fixed scale draws with a volume of its own size.
    auto picture = [&](float scale, float targetMs) {
        makeScaled(scale, targetMs, [](RendererSettings& s) { s.taa = false; });
        testscene::Scene scene;
        scene.useFogView();
        for (int i = 0; i < 40; ++i) {
            renderer->begin(scene.camera, scene.sun, scene.environment);
            scene.submit(*renderer, 0.05f * static_cast<float>(i));
            renderer->end(0.09f);
        }
        return renderer->readPixels();
    };
    const std::vector<uint8_t> dynamic = picture(1.0f, 40.0f);
    RendererCore& core = renderer->core();
    const float floor = renderer->stats.renderScale;
    ASSERT_LT(floor, 0.5f);
    ASSERT_TRUE(core.fog.layout.slices > 0);
    EXPECT_EQ(core.fog.layout.across, froxelLayout(renderer->settings, 96, 54).across) << "made for scale 1";
    EXPECT_LT(core.fog.lastCorner.x, 0.5f);
    EXPECT_LT(core.fog.lastCorner.y, 0.5f);
    EXPECT_GE(psnr(dynamic, picture(floor, 0.0f)), 35.0);
}

TEST_F(RenderScaleGl, GridAndSelectionOutlineAreDrawnAtTheOutputSize) {
    // From above, on the black sky of the Base Color view: the grid's red X axis across the
    // view and an outlined box. At half scale the axis stays as thin as at full scale (drawn at
    // the scene's size it would spread over twice the rows) and the outline keeps its ring.
    makeRenderer(96, 54);
    renderer->viewMode = static_cast<int>(ViewMode::BaseColor);
    renderer->showGrid = true;
    camera.position = {0.0f, 6.0f, 0.5f};
    camera.target = {0.0f, 0.0f, 0.0f};
    Mesh* mesh = box();
    auto picture = [&](float scale) {
        setScale(scale);
        for (int i = 0; i < 16; ++i) {
            renderer->begin(camera, sun, environment);
            submitObject(mesh, {1.5f, 0.3f, -1.0f}, {0.6f, 0.6f, 0.6f}, true);
            renderer->end(0.0f);
        }
        return renderer->readPixels();
    };
    // Rows of column x where the axis shows (red well above green and blue).
    auto axisRows = [&](const std::vector<uint8_t>& img, int x) {
        int rows = 0;
        for (int y = 0; y < 54; ++y) {
            const std::array<int, 3> c = rgb(img, x, y);
            rows += c[0] > 2 * std::max(c[1], c[2]) + 24 ? 1 : 0;
        }
        return rows;
    };
    auto outlinePixels = [&](const std::vector<uint8_t>& img) {
        int n = 0;
        for (int y = 0; y < 54; ++y)
            for (int x = 0; x < 96; ++x) {
                const std::array<int, 3> c = rgb(img, x, y);
                n += c[0] > 200 && c[1] > 100 && c[1] < 190 && c[2] < 80 ? 1 : 0;
            }
        return n;
    };
    const std::vector<uint8_t> full = picture(1.0f);
    const std::vector<uint8_t> half = picture(0.5f);
    EXPECT_TRUE(hasPass("Grid"));
    for (const int x : {8, 30, 88}) {
        SCOPED_TRACE("column " + std::to_string(x));
        ASSERT_GT(axisRows(full, x), 0);
        EXPECT_GT(axisRows(half, x), 0);
        EXPECT_LE(axisRows(half, x), std::min(axisRows(full, x), 2));
    }
    const int ring = outlinePixels(full);
    ASSERT_GT(ring, 0);
    EXPECT_NEAR(outlinePixels(half), ring, ring / 5);
}

TEST_F(RenderScaleGl, WithoutTemporalAntiAliasingTheSceneIsStillResolvedUp) {
    makeRenderer(96, 54);
    testscene::Scene scene;
    RendererSettings s = renderer->settings;
    s.taa = false;
    renderer->applySettings(s);
    const std::vector<uint8_t> full = testScene(scene, 2);
    setScale(0.5f);
    const std::vector<uint8_t> half = testScene(scene, 2);
    EXPECT_TRUE(hasPass("Upscale"));
    EXPECT_FALSE(hasPass("Temporal AA"));
    EXPECT_FALSE(renderer->core().historyValid);
    EXPECT_GE(psnr(full, half), 24.0);
}

}  // namespace
}  // namespace velko
