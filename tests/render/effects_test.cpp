/*
 * Checks the renderer's effects in two stages: plain functions that sort draws, cull particles and
 * compute lens and adaptation numbers, then GPU passes and whole frames through a fixture. The
 * pass tests write known values into the G-buffer, scene colour or ping textures, call one pass on
 * the renderer's core, and read the result back as floats. They depend on order: a renderer must
 * exist, begin() must have taken in the camera and environment, and the validity flags for history
 * and adaptation choose between first-frame and blended behaviour. Whole-frame tests go through
 * begin, submit and end, then look at pixels, statistics or the names of the timed passes.
 */
#include "tests/render/render_fixture.h"

#include "engine/render/pass_helpers.h"

#include "engine/world/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace velko {
namespace {

// --- Forward draw order (no GL) ----------------------------------------------------------------

TEST(ForwardPass, WaterWinsAndTranslucentDrawsGoBackToFront) {
    // The depths are submitted as 3, 10, 7, so neither submission order nor ascending order can
    // pass for the expected 10, 7, 3. The water draws have no such order to prove and are expected
    // as submitted, 1 before 5.
    std::vector<DrawRecord> draws(6);
    draws[0].material.blend = true;
    draws[0].viewDepth = 3.0f;
    draws[1].material.water = true;
    draws[1].material.blend = true;   // both flags: drawn as water
    draws[2].material.blend = true;
    draws[2].viewDepth = 10.0f;
    draws[3].viewDepth = 50.0f;       // opaque: the G-buffer's
    draws[4].material.blend = true;
    draws[4].viewDepth = 7.0f;
    draws[5].material.water = true;
    std::vector<const DrawRecord*> water, translucent;
    for (int mode : {0, 1, 2, 5}) {
        SCOPED_TRACE(viewModeName(mode));
        splitForwardDraws(draws, mode, water, translucent);
        // The size is asserted, not just expected, because the indexing below would read past the
        // end of a shorter vector.
        ASSERT_EQ(water.size(), 2u);
        EXPECT_EQ(water[0], &draws[1]);
        EXPECT_EQ(water[1], &draws[5]);
        ASSERT_EQ(translucent.size(), 3u);
        EXPECT_EQ(translucent[0], &draws[2]);
        EXPECT_EQ(translucent[1], &draws[4]);
        EXPECT_EQ(translucent[2], &draws[0]);
    }
    // Both vectors still hold the entries from the last mode of the loop above, so the first pass
    // here also proves that the split empties its outputs in modes that draw nothing forward.
    for (int mode : {3, 4, 6, 7, 8, 9, 10, 11}) {
        SCOPED_TRACE(viewModeName(mode));
        splitForwardDraws(draws, mode, water, translucent);
        EXPECT_TRUE(water.empty());
        EXPECT_TRUE(translucent.empty());
    }
}

// --- Particle batches (no GL) ------------------------------------------------------------------

ParticleInstance particleAt(Vec3 c, float size = 0.1f) {
    // Value-initialised, so the fields not set here, such as velocitySpin, do not hold
    // indeterminate values.
    ParticleInstance p{};
    p.centerSize = Vec4{c.x, c.y, c.z, size};
    p.color = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    return p;
}

// Depth here is distance along the camera's forward axis: with the eye at z = 5 looking down -Z, a
// particle at z has depth 5 - z, so z = -3 gives 8 and z = 20 gives -15, behind the camera.
TEST(ParticleBatches, CullWholeBatchesAndSortBackToFront) {
    // Camera at +5 on Z looking at the origin.
    const Mat4 view = lookAtMatrix({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const Mat4 viewProj = perspectiveFromTan(std::tan(0.5f), 16.0f / 9.0f, 0.1f, 100.0f) * view;
    const Vec3 eye{0.0f, 0.0f, 5.0f}, forward{0.0f, 0.0f, -1.0f};
    std::vector<ParticleInstance> instances = {
        // batch 0: in view, three particles at depths 5, 8, 6
        particleAt({0, 0, 0}), particleAt({0, 0, -3}), particleAt({0.2f, 0, -1}),
        // batch 1: behind the camera
        particleAt({0, 0, 20}), particleAt({1, 0, 21}),
        // batch 2: one inside, one far outside: drawn whole; mean depth 5
        particleAt({0, 0, 2}), particleAt({60, 0, -2}),
        // batch 3: mean depth 5, as batch 2: keeps its place after it
        particleAt({0.5f, 0.5f, 0}),
    };
    std::vector<ParticleBatchEntry> batches(4);
    // The ranges cover the eight instances without gaps or overlap: 0-2, 3-4, 5-6 and 7.
    const uint64_t first[4] = {0, 3, 5, 7}, count[4] = {3, 2, 2, 1};
    for (int i = 0; i < 4; ++i) {
        batches[static_cast<size_t>(i)].first = first[i];
        batches[static_cast<size_t>(i)].count = count[i];
        // The shape serves as a tag here: it travels with the entry, so the checks can tell which
        // batch ended up where after culling and sorting.
        batches[static_cast<size_t>(i)].batch.shape = i;
    }
    // The return value counts the particles in the surviving batches: 3 + 2 + 1 = 6. Batch 1 loses
    // both of its particles, while batch 2 keeps its outlier because culling works on whole
    // batches.
    EXPECT_EQ(cullAndSortParticles(batches, instances, viewProj, eye, forward), 6u);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].batch.shape, 0);   // mean depth 19 / 3
    EXPECT_EQ(batches[1].batch.shape, 2);   // 5, submitted before
    EXPECT_EQ(batches[2].batch.shape, 3);   // 5
    EXPECT_NEAR(batches[0].meanDepth, 19.0f / 3.0f, 1e-5f);
    // The particles of batch 2 sit at depths 3 and 7, mean 5, which ties with the single particle
    // of batch 3 at depth 5. The sort has to be stable for the order above to hold.
    EXPECT_NEAR(batches[1].meanDepth, 5.0f, 1e-5f);
    // Farthest first inside a batch.
    EXPECT_EQ(instances[0].centerSize.z, -3.0f);
    EXPECT_EQ(instances[1].centerSize.z, -1.0f);
    EXPECT_EQ(instances[2].centerSize.z, 0.0f);
    // Slot 5 held z = 2 before the call; sorting inside the batch swaps in the farther z = -2. It
    // also shows that instances are not compacted when batch 1 is dropped, so the first indices of
    // later batches stay valid.
    EXPECT_EQ(instances[5].centerSize.z, -2.0f);  // the far-off one of batch 2 is still there

    std::vector<ParticleBatchEntry> none;
    EXPECT_EQ(cullAndSortParticles(none, instances, viewProj, eye, forward), 0u);
}

// --- Lens and adaptation maths (no GL) ---------------------------------------------------------

TEST(CameraEffects, LensClampsApertureFocusAndSensor) {
    // The sensor width goes in as millimetres and is used as metres. With these inputs the focal
    // length comes to about 0.01754 m.
    const float fov = 1.0471976f;  // 60 degrees
    const DofLens base = dofLens(36.0f, fov, 10.0f, 2.8f, 320, 180);
    // f = (0.036 / 2) / ((320 / 180) tan 30deg)
    EXPECT_NEAR(base.focalLength, 0.018f / (320.0f / 180.0f * std::tan(0.5f * fov)), 1e-7f);
    const float f = base.focalLength;
    // This is the thin-lens blur of a point at infinity: aperture f / N times f / (focus - f), as
    // a share of the sensor width, times half the image width in pixels (320 / 2 = 160). Here it
    // is about 0.049.
    EXPECT_NEAR(base.cocScale, (f / 2.8f) * f / (10.0f - f) / 0.036f * 160.0f, 1e-6f);

    // An f-number of 0.1 is raised to 0.5. The next check makes sure the blur scale uses the
    // raised value too, not just the reported field.
    EXPECT_EQ(dofLens(36.0f, fov, 10.0f, 0.1f, 320, 180).fNumber, 0.5f);
    EXPECT_EQ(dofLens(36.0f, fov, 10.0f, 0.1f, 320, 180).cocScale,
              dofLens(36.0f, fov, 10.0f, 0.5f, 320, 180).cocScale);
    // A focus distance of 0 is raised to 1.5 focal lengths, which keeps focus - f at half a focal
    // length. Without that floor the divisor in the blur scale could reach zero or turn negative.
    EXPECT_FLOAT_EQ(dofLens(36.0f, fov, 0.0f, 2.8f, 320, 180).focus, 1.5f * f);
    // A 0.2 mm sensor is raised to 1 mm, stored as 0.001 m, and the blur scale then matches that
    // of a sensor given as 1 mm.
    EXPECT_EQ(dofLens(0.2f, fov, 10.0f, 2.8f, 320, 180).sensorWidth, 0.001f);
    EXPECT_EQ(dofLens(0.2f, fov, 10.0f, 2.8f, 320, 180).cocScale, dofLens(1.0f, fov, 10.0f, 2.8f, 320, 180).cocScale);
    EXPECT_TRUE(std::isfinite(dofLens(36.0f, fov, 10.0f, 2.8f, 1, 1).cocScale));
}

// The first argument says whether an earlier adapted value exists. Without one the blend is 1
// whatever the time step and speed, so the new value replaces the old contents outright.
TEST(CameraEffects, AdaptationTakesTheFirstFrameAtOnceAndThenEases) {
    EXPECT_EQ(adaptationBlend(false, 0.016f, 1.5f), 1.0f);
    EXPECT_EQ(adaptationBlend(false, -1.0f, 0.0f), 1.0f);
    // The easing is 1 - exp(-dt * speed), which does not depend on how the time is cut into
    // frames. For 0.5 s at speed 2 the exponent is -1 and the blend about 0.632.
    EXPECT_NEAR(adaptationBlend(true, 0.5f, 2.0f), 1.0f - std::exp(-1.0f), 1e-6f);
    EXPECT_EQ(adaptationBlend(true, -0.5f, 2.0f), 0.0f);  // a negative step counts as 0
    EXPECT_EQ(adaptationBlend(true, 10.0f, 0.0f), 0.0f);  // speed 0: never moves
}

// --- Passes on the GPU -------------------------------------------------------------------------

class EffectsGl : public RendererGl {
protected:
    // Fills a float texture of the render size with `texels` (RGBA per pixel, bottom row first).
    void upload(GLuint texture, const std::vector<float>& texels) {
        // glTexSubImage2D writes into storage that already exists, so the texture must have been
        // created at the render size before this call. The texture stays bound to the 2D target
        // afterwards.
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, renderer->width, renderer->height, GL_RGBA, GL_FLOAT, texels.data());
    }
    std::vector<float> constant(Vec4 c) const {
        std::vector<float> t(static_cast<size_t>(renderer->width) * static_cast<size_t>(renderer->height) * 4);
        for (size_t i = 0; i < t.size(); i += 4) {
            t[i] = c.x;
            t[i + 1] = c.y;
            t[i + 2] = c.z;
            t[i + 3] = c.w;
        }
        return t;
    }
    // Clears the G-buffer: depth, velocity and the albedo (with its occlusion in alpha).
    void clearGBuffer(float depth, Vec2 velocity, Vec4 albedo) {
        glBindFramebuffer(GL_FRAMEBUFFER, renderer->core().targets.gbufferFbo);
        // Depth clears obey the depth write mask. If an earlier pass left writes off, the clear
        // below would silently keep the old depth.
        glDepthMask(GL_TRUE);
        glClearBufferfv(GL_DEPTH, 0, &depth);
        // The indices passed to glClearBufferfv are draw buffer slots of the G-buffer: 3 is
        // velocity and 0 is albedo. Velocity is in fractions of the image, so one pixel in x is 1
        // / width.
        const float v[4] = {velocity.x, velocity.y, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 3, v);
        const float a[4] = {albedo.x, albedo.y, albedo.z, albedo.w};
        glClearBufferfv(GL_COLOR, 0, a);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // One empty frame so that the frame matrices are set.
    void emptyFrame() {
        renderer->begin(camera, sun, environment);
        renderer->end(0.0f);
    }
    std::vector<float> history() {
        // The history targets alternate, and historyIndex names the one to read, so it has to be
        // looked up again after a temporal pass rather than kept from before.
        return readFloats(renderer->core().targets.historyFbo[renderer->core().taa.historyIndex], GL_COLOR_ATTACHMENT0,
                          renderer->width, renderer->height);
    }
};

TEST_F(EffectsGl, AmbientOcclusionOnlyLowersTheAlbedoAlpha) {
    makeRenderer(32, 18);
    emptyFrame();
    // Sky everywhere: raw AO is 1, so min() keeps whatever occlusion the material had and
    // the colour channels are never touched.
    for (float occlusion : {0.25f, 1.0f}) {
        SCOPED_TRACE(occlusion);
        // Depth 1 is the far plane, which is what the pass takes for sky.
        clearGBuffer(1.0f, {0.0f, 0.0f}, {0.2f, 0.4f, 0.6f, occlusion});
        renderer->core().renderAmbientOcclusion();
        const std::vector<float> albedo =
            readFloats(renderer->core().targets.aoAlbedoFbo, GL_COLOR_ATTACHMENT0, 32, 18);
        for (size_t i = 0; i < albedo.size(); i += 4) {
            ASSERT_NEAR(albedo[i], 0.2f, 0.003f);
            ASSERT_NEAR(albedo[i + 1], 0.4f, 0.003f);
            ASSERT_NEAR(albedo[i + 2], 0.6f, 0.003f);
            ASSERT_NEAR(albedo[i + 3], occlusion, 0.003f);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EffectsGl, AmbientOcclusionDarkensTheCornerOfABoxOnAFloor) {
    makeRenderer(64, 36);
    camera.position = {0.0f, 1.5f, 3.0f};
    camera.target = {0.0f, 0.3f, 0.0f};
    Mesh* mesh = box();
    const Mat4 floor = Mat4::compose({0.0f, -0.5f, 0.0f}, Quat{}, {8.0f, 0.02f, 8.0f});
    // Renders the box on the floor with the effect on or off and returns the albedo target with
    // occlusion in alpha. Everything else is the same in both frames, so a difference in alpha
    // comes from the effect.
    auto occlusion = [&](bool ao) {
        RendererSettings s = renderer->settings;
        s.ao = ao;
        s.taa = false;  // no jitter: both frames cover the same pixels
        renderer->applySettings(s);
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, Mat4::identity(), Material{}, false, 1, nullptr);
        renderer->submit(mesh, floor, Material{}, false, 2, nullptr);
        renderer->end(0.0f);
        return readFloats(renderer->core().targets.aoAlbedoFbo, GL_COLOR_ATTACHMENT0, 64, 36);
    };
    const std::vector<float> off = occlusion(false);
    const std::vector<float> on = occlusion(true);
    float lowest = 1.0f;
    // Starting at 3 and stepping by 4 visits the alpha channel alone. The comparison with the
    // frame without the effect shows that it does not brighten a pixel; the minimum then shows
    // that it did something.
    for (size_t i = 3; i < on.size(); i += 4) {
        ASSERT_LE(on[i], off[i] + 0.003f);
        lowest = std::min(lowest, on[i]);
    }
    EXPECT_LT(lowest, 0.8f);  // the crease where box meets floor
}

TEST_F(EffectsGl, TemporalFirstFrameIsTheCurrentFrameAndNanBecomesBlack) {
    makeRenderer(16, 8);
    emptyFrame();
    clearGBuffer(1.0f, {0.0f, 0.0f}, {1, 1, 1, 1});
    std::vector<float> scene = constant({0.5f, 2.0f, 0.25f, 1.0f});
    // Red repeats with period 7 while a row is 16 pixels wide, so each row starts two steps
    // further along the pattern than the one below. Blending with neighbours or flipping the rows
    // would therefore show up.
    for (size_t p = 0; p < scene.size() / 4; ++p) scene[p * 4] = static_cast<float>(p % 7) * 0.3f;
    // The index is (row * width + column) * 4 + channel, rows counted from the bottom: green of
    // pixel (5, 3) becomes NaN, and on the next line blue of pixel (9, 4) becomes infinite.
    scene[(3 * 16 + 5) * 4 + 1] = std::numeric_limits<float>::quiet_NaN();
    scene[(4 * 16 + 9) * 4 + 2] = std::numeric_limits<float>::infinity();
    upload(renderer->core().targets.sceneColor, scene);

    // The empty frame may already have left a valid history. Clearing the flag makes the pass take
    // its first-frame path, where the output is the current image without blending.
    renderer->core().historyValid = false;
    renderer->core().renderTemporalAA();
    EXPECT_TRUE(renderer->core().historyValid);
    std::vector<float> out = history();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const size_t src = (static_cast<size_t>(y) * 16 + static_cast<size_t>(x)) * 4;
            const std::array<float, 4> o = texel(out, 16, x, 7 - y);  // readFloats is top row first
            const bool bad = (x == 5 && y == 3) || (x == 9 && y == 4);
            // One bad channel blacks out the whole pixel, so red, green and blue are all expected
            // to be 0 there. The neighbours must keep their own values, which shows that the NaN
            // does not spread.
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(o[static_cast<size_t>(c)], bad ? 0.0f : scene[src + static_cast<size_t>(c)], 2e-3f)
                    << x << "," << y << " channel " << c;
        }
    }

    // A history full of NaN never reaches the output.
    glBindFramebuffer(GL_FRAMEBUFFER, renderer->core().targets.historyFbo[renderer->core().taa.historyIndex]);
    const float nan[4] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, nan);
    // The flag is still set from the first run, so this run does read the poisoned history.
    renderer->core().renderTemporalAA();
    out = history();
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EffectsGl, TemporalHistoryConvergesOnAStillSceneAndResetsWhenSwitchedOff) {
    makeRenderer(32, 18);
    emptyFrame();
    clearGBuffer(1.0f, {0.0f, 0.0f}, {1, 1, 1, 1});
    upload(renderer->core().targets.sceneColor, constant({1.0f, 1.0f, 1.0f, 1.0f}));
    renderer->core().historyValid = false;
    renderer->core().renderTemporalAA();
    // The history now holds 1 and the scene 3. A plain blend of the two would land somewhere in
    // between, so a result within 0.01 of 3 can come only from clipping the history.
    upload(renderer->core().targets.sceneColor, constant({3.0f, 3.0f, 3.0f, 1.0f}));
    renderer->core().renderTemporalAA();
    // The neighbourhood is all 3: the history (1) is clipped onto it.
    EXPECT_NEAR(texel(history(), 32, 16, 9)[0], 3.0f, 0.01f);

    // A frame without the pass forgets the history.
    RendererSettings s = renderer->settings;
    s.taa = false;
    renderer->core().settings = s;
    emptyFrame();
    EXPECT_FALSE(renderer->core().historyValid);
    // Without temporal accumulation nothing would average the subpixel offsets away, so the jitter
    // has to drop back to zero or the image would shake.
    EXPECT_EQ(renderer->core().jitter, (Vec2{0.0f, 0.0f}));
    s.taa = true;
    renderer->core().settings = s;
    emptyFrame();
    EXPECT_TRUE(renderer->core().historyValid);
    EXPECT_NE(renderer->core().jitter, (Vec2{0.0f, 0.0f}));
}

TEST_F(EffectsGl, BloomKneeDropsDimPixelsAndClampsBrightOnes) {
    makeRenderer(64, 64);
    // The ping textures are created here because the test uploads into one before a pass has had
    // reason to make them.
    ASSERT_TRUE(renderer->core().makePingTargets());  // ping[0] holds the input image
    // A constant image downsamples to itself, so the last level holds knee(colour) exactly.
    // expected: the scale of the colour, brightest channel br -> max(soft, br - 1) / br.
    struct Case { float br; float scale; };
    // The soft part is (br - 0.5) squared over 2.0001, held at 0 below br = 0.5. At br = 0.8 that
    // is 0.09 / 2.0001 = 0.045, above br - 1 = -0.2, so the scale is about 0.056. It must stop
    // growing near br = 1.5: at br = 4 an uncapped square would give 6.1 and beat the expected 3.
    const Case cases[] = {
        {0.4f, 0.0f},
        {0.5f, 0.0f},
        {0.8f, std::max(0.09f / 2.0001f, -0.2f) / 0.8f},
        {1.2f, std::max(0.49f / 2.0001f, 0.2f) / 1.2f},
        {1.5f, 0.5f / 1.5f},
        {4.0f, 3.0f / 4.0f},
        {100.0f, 0.99f},  // red 99 is clamped to 64, green 49.5 stays
    };
    // The levels halve from 32 to 16, 8 and 4, so the last of four is the 4 x 4 image read below.
    const int last = renderer->core().targets.bloomLevels - 1;
    ASSERT_EQ(renderer->core().targets.bloomLevels, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.br);
        // The brightest channel decides; the others scale with it.
        upload(renderer->core().targets.ping[0], constant({c.br, 0.5f * c.br, 0.0f, 1.0f}));
        // Resetting the counters before the pass leaves its own draws alone in the count checked
        // after it.
        renderer->core().stats = FrameStats{};
        renderer->core().renderBloom(renderer->core().targets.ping[0]);
        EXPECT_EQ(renderer->stats.drawCalls, 8u);
        const std::array<float, 4> v =
            texel(readFloats(renderer->core().targets.bloomFbo[last], GL_COLOR_ATTACHMENT0, 4, 4), 4, 2, 2);
        // The clamp to 64 comes after scaling and works per channel, so very bright colours shift
        // in hue: at br = 100, red is cut from 99 while green keeps its 49.5.
        const float red = std::min(c.br * c.scale, 64.0f), green = std::min(0.5f * c.br * c.scale, 64.0f);
        // The absolute part covers the cases where nothing passes the knee, and the relative part
        // covers rounding that grows with the value.
        EXPECT_NEAR(v[0], red, 0.002f + 0.002f * red);
        EXPECT_NEAR(v[1], green, 0.002f + 0.002f * green);
        EXPECT_NEAR(v[2], 0.0f, 1e-6f);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EffectsGl, EyeAdaptationTakesTheFirstMeanAndHoldsWithZeroSpeed) {
    makeRenderer(32, 18);
    ASSERT_TRUE(renderer->core().makePingTargets());  // ping[0] holds the input image
    auto adapted = [&] {
        float v = 0.0f;
        // Two adaptation targets alternate as well, so the current index is looked up on each
        // call. The single texel holds the adapted value as a base-2 logarithm.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, renderer->core().exposure.adaptFbo[renderer->core().exposure.adaptIndex]);
        glReadPixels(0, 0, 1, 1, GL_RED, GL_FLOAT, &v);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return v;
    };
    // The speed reaches the pass through begin(), so it is set before that call. The second half
    // of the test calls begin() again for the same reason.
    environment.adaptSpeed = 0.0f;
    renderer->begin(camera, sun, environment);
    upload(renderer->core().targets.ping[0], constant({4.0f, 4.0f, 4.0f, 1.0f}));
    renderer->core().adaptValid = false;
    renderer->core().renderEyeAdaptation(renderer->core().targets.ping[0], 0.016f);
    EXPECT_TRUE(renderer->core().adaptValid);
    EXPECT_NEAR(adapted(), 2.0f, 0.01f);  // log2 of luminance 4, whatever the weights
    // Luminance 0.25 has log2 -2, far from the held value of 2, so even a small step would exceed
    // the tolerance.
    upload(renderer->core().targets.ping[0], constant({0.25f, 0.25f, 0.25f, 1.0f}));
    renderer->core().renderEyeAdaptation(renderer->core().targets.ping[0], 0.5f);
    EXPECT_NEAR(adapted(), 2.0f, 0.01f);  // speed 0 never moves

    environment.adaptSpeed = 2.0f;
    renderer->begin(camera, sun, environment);
    renderer->core().renderEyeAdaptation(renderer->core().targets.ping[0], 0.5f);
    const float k = 1.0f - std::exp(-1.0f);
    // Here 0.5 s at speed 2 gives k = 0.632, so the value moves from 2 towards -2 and lands at
    // about -0.53. The input is still the 0.25 image uploaded before begin().
    EXPECT_NEAR(adapted(), 2.0f + (-2.0f - 2.0f) * k, 0.02f);
}

TEST_F(EffectsGl, EyeAdaptationAveragesItsGridAsAMipmapGenerationWould) {
    const auto getTexImage = GlQueries::get().getTexImage;
    const auto getTexParameteriv = GlQueries::get().getTexParameteriv;
    ASSERT_NE(getTexImage, nullptr);
    ASSERT_NE(getTexParameteriv, nullptr);

    // Luminances over six decades with hard edges: no two neighbouring grid texels agree.
    makeRenderer(64, 36);
    ASSERT_TRUE(renderer->core().makePingTargets());
    std::vector<float> image = constant({0.0f, 0.0f, 0.0f, 1.0f});
    for (size_t p = 0; p < image.size() / 4; ++p) {
        // A fixed scramble of the pixel index, so the image is the same on each run. The
        // multiplication wraps around, which is well defined for unsigned integers.
        uint32_t h = static_cast<uint32_t>(p) * 2654435761u;
        h ^= h >> 13;
        // The low 16 bits become an exponent from 0 to 6, spreading values evenly in the logarithm
        // from 0.001 to 1000.
        const float v = 0.001f * std::pow(10.0f, 6.0f * static_cast<float>(h & 0xffffu) / 65535.0f);
        image[p * 4] = v;
        image[p * 4 + 1] = (p / 7) % 2 == 0 ? v : 0.5f * v;
        image[p * 4 + 2] = 0.25f * v;
    }
    renderer->begin(camera, sun, environment);
    upload(renderer->core().targets.ping[0], image);
    renderer->core().adaptValid = false;
    renderer->core().renderEyeAdaptation(renderer->core().targets.ping[0], 0.016f);

    const GLuint grid = renderer->core().exposure.luminanceTexture;
    glBindTexture(GL_TEXTURE_2D, grid);
    GLint base = -1, max = -1;
    getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &base);
    getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &max);
    // Base 0 and maximum 1000 are GL's initial values. A range left narrowed by the pass would
    // limit which levels later reads can reach.
    EXPECT_EQ(base, 0);
    EXPECT_EQ(max, 1000);

    // The driver's chain from the same level 0.
    std::vector<float> level0(128 * 128 * 2);
    getTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, level0.data());
    GLuint reference = 0;
    glGenTextures(1, &reference);
    glBindTexture(GL_TEXTURE_2D, reference);
    // The reference starts from the grid's own level 0 and uses half floats, so the two chains can
    // differ only in how the averages are formed.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16F, 128, 128, 0, GL_RG, GL_FLOAT, level0.data());
    glGenerateMipmap(GL_TEXTURE_2D);

    // Both round every level to half floats (11 significant bits); allow one step.
    for (int level = 1, edge = 64; edge >= 1; ++level, edge /= 2) {
        SCOPED_TRACE(level);
        // Edges run 64, 32 and so on down to 1 for levels 1 to 7; halving 1 then gives 0, which
        // ends the loop. Two floats are stored per texel.
        std::vector<float> ours(static_cast<size_t>(edge) * static_cast<size_t>(edge) * 2), theirs(ours.size());
        glBindTexture(GL_TEXTURE_2D, grid);
        getTexImage(GL_TEXTURE_2D, level, GL_RG, GL_FLOAT, ours.data());
        glBindTexture(GL_TEXTURE_2D, reference);
        getTexImage(GL_TEXTURE_2D, level, GL_RG, GL_FLOAT, theirs.data());
        EXPECT_EQ(countBeyondHalfFloatStep(ours, theirs, 2), 0);
    }

    // The adapted value is the last level's weighted mean, and that mean saw the image.
    float mean[2] = {0.0f, 0.0f}, adapted = 0.0f;
    glBindTexture(GL_TEXTURE_2D, grid);
    // Level 7 of a 128 x 128 texture is a single texel. Red holds the mean of weighted log
    // luminance and green the mean weight, so their quotient is the weighted average.
    getTexImage(GL_TEXTURE_2D, 7, GL_RG, GL_FLOAT, mean);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, renderer->core().exposure.adaptFbo[renderer->core().exposure.adaptIndex]);
    glReadPixels(0, 0, 1, 1, GL_RED, GL_FLOAT, &adapted);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_NEAR(adapted, mean[0] / mean[1], 1e-4f);
    EXPECT_GT(mean[1], 0.4f);
    EXPECT_LT(mean[1], 1.0f);
    // The image's range in base-2 logarithms is about -9.97 to 9.97, and an average of it has to
    // fall inside.
    EXPECT_GT(adapted, std::log2(0.001f));
    EXPECT_LT(adapted, std::log2(1000.0f));

    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &reference);
}

TEST_F(EffectsGl, MotionBlurPassesStillPixelsThroughAndBlursMovingOnes) {
    makeRenderer(64, 32);
    emptyFrame();
    std::vector<float> stripes = constant({0.0f, 0.0f, 0.0f, 1.0f});
    // Black and white bars, 4 pixels wide. Their values of 0 and 1 are stored without rounding,
    // which allows the exact comparison for still pixels below.
    for (size_t p = 0; p < stripes.size() / 4; ++p)
        if ((p % 64) / 4 % 2 == 0) stripes[p * 4] = stripes[p * 4 + 1] = stripes[p * 4 + 2] = 1.0f;
    upload(renderer->core().targets.sceneColor, stripes);
    environment.motionBlur = 1.0f;
    renderer->begin(camera, sun, environment);
    // One pixel as a fraction of the width, the unit of the velocity buffer. The name hides the
    // fixture's texel() function, so the call further down has to be qualified.
    const float texel = 1.0f / 64.0f;
    struct Case { float pixels; bool blurred; };
    // Motion of 0.7 pixel must be passed through like no motion at all, while 6 pixels is longer
    // than a bar and has to mix black with white.
    for (const Case& c : {Case{0.7f, false}, Case{0.0f, false}, Case{6.0f, true}}) {
        SCOPED_TRACE(c.pixels);
        clearGBuffer(0.5f, {c.pixels * texel, 0.0f}, {1, 1, 1, 1});
        const GLuint out = renderer->core().renderMotionBlur(renderer->core().targets.sceneColor);
        // The pass returns the texture it wrote, but reading back needs a framebuffer, so the
        // texture is matched to its own.
        const GLuint fbo = out == renderer->core().targets.ping[0] ? renderer->core().targets.pingFbo[0] : renderer->core().targets.pingFbo[1];
        const std::vector<float> img = readFloats(fbo, GL_COLOR_ATTACHMENT0, 64, 32);
        float maxDiff = 0.0f;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                maxDiff = std::max(maxDiff, std::abs(RendererGl::texel(img, 64, x, y)[0] - stripes[(static_cast<size_t>(31 - y) * 64 + static_cast<size_t>(x)) * 4]));
        if (c.blurred)
            EXPECT_GT(maxDiff, 0.2f);
        else
            EXPECT_EQ(maxDiff, 0.0f);
    }
}

TEST_F(EffectsGl, MotionBlurIsLeftOutOnlyWhereItWouldHandTheImageBackUnchanged) {
    // 16:9, the shape whose sky jitter comes closest to the pass's copy threshold.
    makeRenderer(96, 54);
    environment.motionBlur = 0.5f;
    Mesh* mesh = box();
    camera.position = {0.4f, 0.6f, 4.0f};
    Material lit;
    lit.baseColor = {0.9f, 0.3f, 0.1f};
    // Searches the passes timed for the latest frame, so it has to be asked before another frame
    // is drawn.
    auto ranBlur = [&] {
        for (const auto& p : renderer->timer.passes)
            if (p.name == "Motion Blur") return true;
        return false;
    };
    auto frame = [&](float boxX) {
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, Mat4::compose({boxX, 0.0f, 0.0f}, Quat{}, {1.0f, 1.0f, 1.0f}), lit, false, 1, nullptr);
        renderer->end(1.0f / 60.0f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    };
    const int w = 96, h = 54;
    auto history = [&] { return readFloats(renderer->core().targets.historyFbo[renderer->core().taa.historyIndex], GL_COLOR_ATTACHMENT0, w, h); };
    // A still camera and box through all eight jitter offsets: the pass never runs, and run
    // by hand on each frame's image it gives that image back value for value.
    for (int f = 0; f < 9; ++f) {
        SCOPED_TRACE(f);
        frame(0.0f);
        EXPECT_FALSE(ranBlur());
        const std::vector<float> image = history();
        // The frame's velocity is still in the G-buffer, so the pass sees the same motion that the
        // renderer judged. Exact equality with its input shows that leaving it out changed
        // nothing, even with jitter.
        const GLuint out = renderer->core().renderMotionBlur(renderer->core().targets.history[renderer->core().taa.historyIndex]);
        const GLuint fbo = out == renderer->core().targets.ping[0] ? renderer->core().targets.pingFbo[0] : renderer->core().targets.pingFbo[1];
        EXPECT_EQ(readFloats(fbo, GL_COLOR_ATTACHMENT0, w, h), image);
    }
    // A moving camera, then a moving box under a still camera: the pass runs and blurs.
    struct Case { const char* what; Vec3 cameraMove; float boxX; };
    float boxX = 0.0f;
    for (const Case& c : {Case{"camera", {0.3f, 0.0f, 0.0f}, 0.0f}, Case{"box", {}, 0.3f}}) {
        SCOPED_TRACE(c.what);
        // A new renderer drops the history and the transforms of the case before, so the two still
        // frames below start from a known state.
        makeRenderer(w, h);
        camera.position = {0.4f, 0.6f, 4.0f};
        boxX = 0.0f;
        for (int f = 0; f < 2; ++f) frame(boxX);
        EXPECT_FALSE(ranBlur());
        // Position and target shift by the same amount, which moves the view sideways without
        // turning it.
        camera.position = camera.position + c.cameraMove;
        camera.target = camera.target + c.cameraMove;
        boxX += c.boxX;
        frame(boxX);
        EXPECT_TRUE(ranBlur());
        RendererCore& core = renderer->core();
        // After the blur, pingIndex no longer points at the image it produced; the other target
        // holds it.
        const GLuint blurred = core.targets.pingFbo[1 - core.pingIndex];
        const std::vector<float> out = readFloats(blurred, GL_COLOR_ATTACHMENT0, w, h), image = history();
        float maxDiff = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) maxDiff = std::max(maxDiff, std::abs(out[i] - image[i]));
        EXPECT_GT(maxDiff, 0.02f);
        // A moving camera puts motion across the whole screen, so the partial rectangle is checked
        // for the moving box alone.
        if (c.cameraMove.x != 0.0f) continue;
        // Under the still camera the pass shades the moved box's screen rectangle alone and
        // copies the rest: the same image, value for value, as the pass over the whole frame
        // (both run by hand on the frame's image and motion).
        const RendererCore::PixelRect shaded = core.motionBlurRect();
        EXPECT_FALSE(shaded.empty());
        // The rectangle may cover at most half of the frame, 2592 of its 5184 pixels.
        EXPECT_LE(shaded.area() * 2, int64_t{w} * h);
        auto pass = [&](bool whole) {
            const GLuint input = core.targets.history[core.taa.historyIndex];
            const GLuint t = whole ? core.renderMotionBlur(input) : core.renderMotionBlur(input, shaded);
            return readFloats(t == core.targets.ping[0] ? core.targets.pingFbo[0] : core.targets.pingFbo[1],
                              GL_COLOR_ATTACHMENT0, w, h);
        };
        const std::vector<float> part = pass(false);
        EXPECT_EQ(part, pass(true));
        // Guards the comparison before it: if both runs had merely copied their input, they would
        // agree without having blurred anything.
        EXPECT_NE(part, image);
    }
    // A skinned box under a still camera leaves no motion while its pose stands still (the
    // pass is left out, and run by hand gives the image back), and blurs once it moves.
    makeRenderer(w, h);
    camera.position = {0.4f, 0.6f, 4.0f};
    MeshData skinnedData = makeBox({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
    skinnedData.skin.resize(skinnedData.vertices.size());
    // Full weight in the first slot makes the box follow the pose's single matrix rigidly.
    for (SkinWeights& weights : skinnedData.skin) weights.weights[0] = 1.0f;
    Mesh* skinned = addMesh(skinnedData);
    std::vector<Mat4> pose = {Mat4::identity()};
    auto skinnedFrame = [&] {
        renderer->begin(camera, sun, environment);
        renderer->submit(skinned, Mat4::identity(), lit, false, 2, &pose);
        renderer->end(1.0f / 60.0f);
    };
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        skinnedFrame();
        // Holds for the first frame too, when there is no earlier pose: that must count as
        // standing still, not as a jump.
        EXPECT_FALSE(ranBlur());
        const std::vector<float> image = history();
        const GLuint out = renderer->core().renderMotionBlur(renderer->core().targets.history[renderer->core().taa.historyIndex]);
        const GLuint fbo = out == renderer->core().targets.ping[0] ? renderer->core().targets.pingFbo[0] : renderer->core().targets.pingFbo[1];
        EXPECT_EQ(readFloats(fbo, GL_COLOR_ATTACHMENT0, w, h), image);
    }
    // The model matrix stays at identity and the change is in the pose alone, so motion found now
    // must come from comparing the skinning with that of the previous frame.
    pose[0] = Mat4::translation({0.3f, 0.0f, 0.0f});
    skinnedFrame();
    EXPECT_TRUE(ranBlur());
}

TEST_F(EffectsGl, ParticleBurstIsDrawnOnlyInSurfaceViews) {
    makeRenderer(64, 36);
    RendererSettings s = renderer->settings;
    // Without jitter or accumulated history, two frames of the same scene can be compared byte for
    // byte, as the checks below do.
    s.taa = false;
    renderer->applySettings(s);
    renderer->bloomStrength = 0.0f;
    std::vector<ParticleInstance> burst;
    for (int i = 0; i < 40; ++i) {
        const float a = static_cast<float>(i) * 0.7f;
        ParticleInstance p = particleAt({std::cos(a) * 0.8f, std::sin(a) * 0.5f, 0.0f}, 0.25f);
        p.color = Vec4{4.0f, 1.5f, 0.3f, 1.0f};
        p.velocitySpin = Vec4{std::cos(a) * 3.0f, std::sin(a) * 3.0f, 0.0f, 0.0f};
        burst.push_back(p);
    }
    ParticleBatch sparks;
    sparks.shape = 2;
    sparks.additive = true;
    sparks.emissive = 1.0f;
    sparks.softness = 0.2f;
    auto frame = [&](int mode, bool withParticles) {
        renderer->viewMode = mode;
        renderer->begin(camera, sun, environment);
        // A null pointer with a count, and then valid data with a count of 0: neither may add a
        // batch, and both are submitted in each frame, with or without the real burst.
        renderer->submitParticles(sparks, nullptr, 5);
        renderer->submitParticles(sparks, burst.data(), 0);
        if (withParticles) renderer->submitParticles(sparks, burst.data(), burst.size());
        renderer->end(0.0f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return renderer->readPixels();
    };
    const std::vector<uint8_t> without = frame(0, false);
    EXPECT_EQ(renderer->core().particleBatches.size(), 0u);  // null or empty adds nothing
    const std::vector<uint8_t> with = frame(0, true);
    EXPECT_EQ(renderer->stats.particles, 40);
    EXPECT_NE(with, without);
    const std::vector<uint8_t> normals = frame(static_cast<int>(ViewMode::WorldNormals), true);
    EXPECT_EQ(renderer->stats.particles, 0);
    // The zero statistic shows that no particles were counted, and the identical pixels show that
    // none were drawn in this view.
    EXPECT_EQ(normals, frame(static_cast<int>(ViewMode::WorldNormals), false));
}

// --- Whole frames --------------------------------------------------------------------------------

TEST_F(EffectsGl, EveryQualityLevelRunsEveryEffectWithoutGlErrors) {
    makeRenderer(64, 36);
    Mesh* mesh = box();
    environment.dof = true;
    environment.autoExposure = true;
    environment.motionBlur = 1.0f;
    environment.volumetricFog = true;
    renderer->showGrid = true;
    camera.position = {0.0f, 1.0f, 5.0f};
    Material water;
    water.water = true;
    Material glass;
    glass.blend = true;
    glass.opacity = 0.4f;
    ParticleBatch smoke;
    smoke.lit = true;
    smoke.softness = 0.3f;
    const ParticleInstance puffs[2] = {particleAt({0.0f, 0.5f, 1.0f}, 0.5f), particleAt({0.4f, 0.8f, 0.5f}, 0.6f)};
    for (int q = 0; q < kQualityCount; ++q) {
        SCOPED_TRACE(qualityName(q));
        // Each quality's effects at the suite's small shadow atlases: no pass checked here
        // reads how many texels a shadow tile has (the quality tests render the atlases of
        // every quality), and at the top qualities clearing and filling them each frame would
        // cost more than everything else in the frame.
        RendererSettings settings = RendererSettings::forQuality(q);
        settings.shadowMapSize = 256;
        settings.localShadowSize = std::min(settings.localShadowSize, 64);
        renderer->applySettings(settings);
        // The second frame has a history to blend with and a glass box moved by 0.2, which the
        // passes that depend on earlier frames need in order to do real work.
        for (int f = 0; f < 2; ++f) {
            renderer->begin(camera, sun, environment);
            renderer->submit(mesh, Mat4::compose({0.0f, -0.6f, 0.0f}, Quat{}, {6.0f, 0.1f, 6.0f}), water, false, 1, nullptr);
            renderer->submit(mesh, Mat4::compose({0.2f * static_cast<float>(f), 0.3f, 0.0f}, Quat{}, {1, 1, 1}), glass,
                             false, 2, nullptr);
            renderer->submit(mesh, Mat4::compose({-1.5f, 0.0f, -1.0f}, Quat{}, {1, 1, 1}), Material{}, true, 3, nullptr);
            renderer->submitParticles(smoke, puffs, 2);
            renderer->end(1.0f / 60.0f);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            // Passes that read through a sampler object unbind it again, so every later
            // read filters as its texture says (bloom's taps, for one, need the filter).
            for (GLint unit = 0; unit < 16; ++unit) {
                GLint sampler = -1;
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
                // The query reports the binding of the active unit, so the loop activates one unit
                // at a time. The starting value of -1 makes a failed query show up as an error
                // instead of passing for 0.
                glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
                EXPECT_EQ(sampler, 0) << "texture unit " << unit;
            }
            glActiveTexture(GL_TEXTURE0);
        }
        std::vector<std::string> names;
        for (const auto& p : renderer->timer.passes) names.push_back(p.name);
        auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
        EXPECT_TRUE(has("Forward"));
        // From here on several passes are compared with the setting that enables them, in both
        // directions: a pass missing when asked for and one run when disabled both fail. The
        // settings are read from the renderer, as applied.
        EXPECT_EQ(has("Volumetric Fog"), renderer->settings.fogSlices > 0);
        EXPECT_TRUE(has("Particles"));
        EXPECT_TRUE(has("Bloom"));
        EXPECT_TRUE(has("Eye Adaptation"));
        EXPECT_EQ(has("Ambient Occlusion"), renderer->settings.ao && renderer->settings.aoSamples > 0);
        EXPECT_EQ(has("Temporal AA"), renderer->settings.taa);
        EXPECT_EQ(has("Depth of Field"), renderer->settings.dofTaps > 0);
        // Motion blur depends on temporal anti-aliasing as well as its own sample count, so it is
        // expected to be absent when either is off.
        EXPECT_EQ(has("Motion Blur"), renderer->settings.taa && renderer->settings.motionBlurSamples > 0);
    }
}

TEST_F(EffectsGl, GridIsHiddenBehindGeometryAndFadesWithDistance) {
    makeRenderer(64, 36);
    renderer->viewMode = static_cast<int>(ViewMode::BaseColor);  // black sky, grid still drawn
    RendererSettings s = renderer->settings;
    s.taa = false;
    renderer->applySettings(s);
    renderer->bloomStrength = 0.0f;
    Mesh* mesh = box();
    auto frame = [&](bool grid, bool withBox) {
        renderer->showGrid = grid;
        renderer->begin(camera, sun, environment);
        if (withBox) renderer->submit(mesh, Mat4::compose({0.0f, 0.3f, 1.0f}, Quat{}, {1.2f, 1.2f, 1.2f}), Material{}, false, 1, nullptr);
        renderer->end(0.0f);
        return renderer->readPixels();
    };
    camera.position = {0.3f, 2.0f, 6.0f};
    camera.target = {0.3f, 0.0f, 0.0f};
    const std::vector<uint8_t> plain = frame(false, false);
    const std::vector<uint8_t> grid = frame(true, false);
    // Proves that the grid is visible from here. Otherwise the checks for a hidden or faded grid
    // would also pass if it were not drawn at all.
    EXPECT_NE(plain, grid);
    // In front of the box the grid is hidden: the box's pixels do not change.
    const std::vector<uint8_t> boxOnly = frame(false, true);
    const std::vector<uint8_t> boxGrid = frame(true, true);
    const std::array<int, 3> centreOnly = rgb(boxOnly, 32, 16);
    EXPECT_EQ(rgb(boxGrid, 32, 16), centreOnly);
    // From 600 m up every point of the plane is past the fade: nothing is drawn.
    camera.position = {0.3f, 600.0f, 6.0f};
    camera.target = {0.3f, 0.0f, 0.0f};
    // At 2000 the far plane lies well beyond the ground 600 m below, so if the grid is gone it is
    // the fade that removed it and not clipping.
    camera.farPlane = 2000.0f;
    EXPECT_EQ(frame(true, false), frame(false, false));
}

}  // namespace
}  // namespace velko
