/*
 * Tests a deferred renderer both through its public calls and through the internal state that
 * core() exposes. The first group of cases, and a few later ones on pure functions, make no GL
 * calls. The RendererFrame cases build a renderer with the fixture's makeRenderer, then follow one
 * order: begin() resets the frame lists, submit() and its siblings fill them, end() or settle()
 * draws, and only then are pixels, textures, statistics or draw records checked. Several cases run
 * more than one frame on the same renderer, because jitter, model history, joint matrices and
 * temporal history carry over from one frame to the next.
 */
#include "tests/render/render_fixture.h"

#include "engine/world/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace velko {
namespace {

// --- Frame inputs without GL -------------------------------------------------------------------

TEST(Renderer, ConstructsWithHighSettingsAndDefaultSwitches) {
    // There is no init() here, so these values must hold straight after construction, before any
    // target or texture exists.
    Renderer r;
    EXPECT_EQ(r.settings.quality, 2);
    EXPECT_EQ(r.settings.shadowMapSize, 2048);
    EXPECT_EQ(r.viewMode, 0);
    EXPECT_FLOAT_EQ(r.bloomStrength, 0.05f);
    EXPECT_TRUE(r.present);
    EXPECT_TRUE(r.vignette);
    EXPECT_FALSE(r.thumbnail);
    EXPECT_FALSE(r.showGrid);
    EXPECT_EQ(r.reflectionGeneration, 1u);
    EXPECT_EQ(r.giGeneration, 1u);
    EXPECT_EQ(r.core().frameIndex, 0u);
    EXPECT_FALSE(r.core().historyValid);
}

TEST(Renderer, FrameListsHaveTheirLimitsAndBeginEmptiesThem) {
    Renderer r;
    r.begin(Camera{}, Sun{}, Environment{});
    Light light;
    // The intensity doubles as an index. The loop sends 0 to 1024, and with a limit of 1024 lights
    // the last one kept is number 1023. An overflow that replaced the newest or oldest entry would
    // show in back().
    for (int i = 0; i < 1025; ++i) {
        light.intensity = static_cast<float>(i);
        r.addLight(light);
    }
    ASSERT_EQ(r.core().lights.size(), 1024u);
    EXPECT_EQ(r.core().lights.back().intensity, 1023.0f);  // the 1025th changed nothing

    // Within one frame the first volume wins: the spacing stays 2 and the later 9 is ignored until
    // begin() clears the flag.
    GIVolume first, second;
    first.spacing = 2.0f;
    second.spacing = 9.0f;
    r.setGIVolume(first);
    r.setGIVolume(second);
    EXPECT_TRUE(r.core().giVolumeSet);
    EXPECT_EQ(r.core().giVolume.spacing, 2.0f);

    ParticleInstance particles[3];
    // A null pointer or a zero count must leave no batch behind, even when the other argument is
    // usable.
    r.submitParticles(ParticleBatch{}, nullptr, 3);
    r.submitParticles(ParticleBatch{}, particles, 0);
    EXPECT_TRUE(r.core().particleBatches.empty());
    // Batches share one instance array and remember where they start. Two instances followed by
    // three put the second batch at index 2 and make 5 instances in total.
    r.submitParticles(ParticleBatch{}, particles, 2);
    r.submitParticles(ParticleBatch{}, particles, 3);
    ASSERT_EQ(r.core().particleBatches.size(), 2u);
    EXPECT_EQ(r.core().particleBatches[1].first, 2u);
    EXPECT_EQ(r.core().particleInstances.size(), 5u);
    r.addReflectionCapture(ReflectionProbe{});

    Sun zero;
    // The length is 3 on purpose: begin() stores the sun direction normalised, so (0, 0, -3) has
    // to come back as (0, 0, -1).
    zero.direction = {0.0f, 0.0f, -3.0f};
    r.begin(Camera{}, zero, Environment{});
    EXPECT_TRUE(r.core().lights.empty());
    EXPECT_TRUE(r.core().particleBatches.empty());
    EXPECT_TRUE(r.core().particleInstances.empty());
    EXPECT_TRUE(r.core().reflectionCaptures.empty());
    EXPECT_FALSE(r.core().giVolumeSet);
    EXPECT_EQ(r.core().sun.direction, (Vec3{0.0f, 0.0f, -1.0f}));
    // Filling the list to the limit once more shows that begin() gave back the whole capacity and
    // that the earlier overflow left nothing behind.
    for (int i = 0; i < 1024; ++i) r.addLight(light);
    EXPECT_EQ(r.core().lights.size(), 1024u);
}

TEST(Renderer, SubmitBuildsTheBoundingSphereAndModelHistory) {
    Renderer r;
    r.begin(Camera{}, Sun{}, Environment{});
    // The scale differs per axis. The bounding sphere has to take the largest factor, 3, since a
    // smaller one would let the stretched axis stick out of the sphere and be culled too early.
    Mat4 model = Mat4::compose({1.0f, 2.0f, 3.0f}, Quat{}, {1.0f, 3.0f, 2.0f});
    // With a null mesh there are no mesh bounds to transform, so the sphere's centre is just the
    // translation of the model matrix.
    r.submit(nullptr, model, Material{}, true, 0, nullptr);
    const DrawRecord& d = r.core().draws[0];
    EXPECT_EQ(d.center, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_FLOAT_EQ(d.scale, 3.0f);
    EXPECT_TRUE(d.selected);
    EXPECT_TRUE(d.visible);
    EXPECT_EQ(d.prevModel, model);  // id 0: no history, never moving
    EXPECT_TRUE(r.core().currentModels.empty());
    EXPECT_TRUE(r.movingObjects.empty());
}

// --- Frames on GL ------------------------------------------------------------------------------

class RendererFrame : public RendererGl {};

TEST_F(RendererFrame, InitMakesCompleteTargetsAndAnEmptyFrameRuns) {
    makeRenderer(64, 36);
    for (GLuint fbo : {renderer->core().targets.gbufferFbo, renderer->core().targets.sceneFbo, renderer->core().targets.ldrFbo,
                       renderer->core().targets.maskFbo}) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    renderer->present = true;  // blits the final image into the window
    renderer->begin(camera, sun, environment);
    renderer->end(1.0f / 60.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Both reads cover the same 64 x 36 area, so the blit into the window is one to one and the
    // bytes can be compared exactly.
    GlImage window = readFramebuffer(0, 64, 36);
    GlImage ldr = readFramebuffer(renderer->core().targets.ldrFbo, 64, 36);
    EXPECT_EQ(window.pixels, ldr.pixels);
    EXPECT_EQ(renderer->stats.culledDraws, 0);
    // Ambient occlusion 2, lighting 2 (sky, surfaces), reflections 1, temporal AA 1, bloom
    // 2 x 3 levels, post 1. No motion blur: nothing moved, so it would change no pixel.
    EXPECT_EQ(renderer->stats.drawCalls, 13u);
    EXPECT_EQ(renderer->core().frameIndex, 1u);
    // The order matters: entries are compared by position. Passes that issued no draw call in this
    // empty frame, such as the shadow passes, still have their entry.
    const char* names[] = {"Atmosphere",  "Environment",       "Shadows",     "Local Shadows",
                           "Probe Capture", "Global Illumination", "G-Buffer", "Ambient Occlusion",
                           "Lighting",    "Reflections",       "Forward",     "Temporal AA",
                           "Bloom",       "Post"};
    ASSERT_EQ(renderer->timer.passes.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(renderer->timer.passes[i].name, names[i]);
}

TEST(Renderer, HaltonJitterWalksEightPoints) {
    // Halton points 1-8 in bases 2 and 3.
    const float hx[8] = {1 / 2.0f, 1 / 4.0f, 3 / 4.0f, 1 / 8.0f, 5 / 8.0f, 3 / 8.0f, 7 / 8.0f, 1 / 16.0f};
    const float hy[8] = {1 / 3.0f, 2 / 3.0f, 1 / 9.0f, 4 / 9.0f, 7 / 9.0f, 2 / 9.0f, 5 / 9.0f, 8 / 9.0f};
    // Ten frames over eight points: frames 8 and 9 must repeat points 0 and 1, which f % 8
    // selects.
    for (uint32_t f = 0; f < 10; ++f) {
        SCOPED_TRACE(f);
        const Vec2 j = haltonJitter(f, 40, 20);
        // A point in 0..1 is centred on zero and scaled to clip space, where one pixel is 2 /
        // width wide. For frame 1 at 40 x 20, x is (1/4 - 1/2) * 2/40 = -0.0125 and y is (2/3 -
        // 1/2) * 2/20 = 0.0167, so the offset never leaves the pixel.
        EXPECT_NEAR(j.x, (hx[f % 8] - 0.5f) * 2.0f / 40.0f, 1e-6f);
        EXPECT_NEAR(j.y, (hy[f % 8] - 0.5f) * 2.0f / 20.0f, 1e-6f);
    }
}

TEST_F(RendererFrame, JitterOnlyWithTheTemporalPassSoStillScenesStayStill) {
    // Without temporal AA nothing resolves the jitter: consecutive frames of a still scene
    // must be identical. With it every frame takes the next Halton offset.
    makeRenderer(40, 20);
    RendererSettings s = renderer->settings;
    s.taa = false;
    renderer->applySettings(s);
    Mesh* mesh = box();
    Material glow;
    glow.emissive = {0.8f, 0.5f, 0.2f};
    // The rotation gives the box slanted edges, where even a shift of part of a pixel would change
    // some bytes.
    const Mat4 model = Mat4::compose({0.3f, 0.1f, 0.0f}, Quat::fromAxisAngle({1, 1, 0}, 0.6f), {1.3f, 1.3f, 1.3f});
    std::vector<uint8_t> previous;
    for (uint32_t f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, model, glow, false, 1, nullptr);
        renderer->end(0.0f);
        EXPECT_EQ(renderer->core().jitter, (Vec2{0.0f, 0.0f}));
        // With no jitter the matrix used for drawing must equal the flat one exactly, not just
        // nearly.
        EXPECT_EQ(renderer->core().viewProj, renderer->viewProjFlat);
        std::vector<uint8_t> image = renderer->readPixels();
        if (f > 0) {
            EXPECT_EQ(image, previous);
        }
        previous = std::move(image);
    }
    size_t lit = 0;
    // This counts channel bytes, not pixels, so more than 30 means more than ten pixels' worth.
    // Without it four identical black images would pass the comparison above.
    for (uint8_t v : previous) lit += v > 40 ? 1 : 0;
    EXPECT_GT(lit, 30u);  // the box is on screen

    s.taa = true;
    renderer->applySettings(s);
    for (uint32_t f = 0; f < 2; ++f) {
        // Read before the frame, because end() advances the index and the jitter belongs to the
        // value the frame started with.
        const uint32_t index = renderer->core().frameIndex;
        renderer->begin(camera, sun, environment);
        renderer->end(0.0f);
        EXPECT_EQ(renderer->core().jitter, haltonJitter(index, 40, 20));
    }
}

// Settling frames leave out the passes after the temporal resolve, and the picture of the
// frame after them is, byte for byte, the one full frames give: with bloom and depth of field,
// with eye adaptation (settled or not), after a moving box. The final image meanwhile stays.
TEST_F(RendererFrame, SettlingFramesLeaveOutThePassesAfterTheResolveAndChangeNoPicture) {
    Mesh* mesh = nullptr;
    Material glow;
    glow.emissive = {3.0f, 1.5f, 0.5f};
    // Runs twelve frames on a fresh renderer and returns the last picture. The box moves in frames
    // 0 to 3 and then rests. With settle set, frames 3 to 10 go through settle(), and frame 11 is
    // a full end() in both variants, so the two results can be compared byte for byte.
    auto picture = [&](bool settle, bool adaptation, std::vector<std::string>* settledPasses) {
        makeRenderer(48, 27);
        // The mesh is made once, after the first renderer, and reused by the later ones.
        if (mesh == nullptr) mesh = box();
        environment.autoExposure = adaptation;
        environment.dof = true;
        environment.motionBlur = 0.5f;
        for (int f = 0; f < 12; ++f) {
            renderer->begin(camera, sun, environment);
            // Positions are 0, 0.1, 0.2 and then 0.3 for good. Frame 3 therefore still differs
            // from frame 2, so the first settled frame is one in which the box has just moved.
            const float x = f < 3 ? 0.1f * static_cast<float>(f) : 0.3f;
            renderer->submit(mesh, Mat4::translation({x, 0.0f, 0.0f}), glow, false, 1, nullptr);
            if (settle && f >= 3 && f < 11) {
                const std::vector<uint8_t> before = renderer->readPixels();
                // Resetting here, after the full frames, leaves only the time that settle() itself
                // records.
                renderer->timer.reset();
                renderer->settle();
                EXPECT_EQ(renderer->readPixels(), before) << "the final image stays";
                if (settledPasses != nullptr) {
                    // Cleared in each settled frame, so the caller receives the passes of the last
                    // one, frame 10.
                    settledPasses->clear();
                    // The name list alone does not tell whether a pass ran; only entries with CPU
                    // time since the reset are counted.
                    for (const GpuTimer::Pass& p : renderer->timer.passes)
                        if (p.cpuMs > 0.0f) settledPasses->push_back(p.name);
                }
            } else {
                // Resting frames pass a time step of zero. settle() takes no time at all, so a
                // non-zero step here would let time-dependent effects drift apart between the two
                // variants.
                renderer->end(f < 3 ? 1.0f / 60.0f : 0.0f);
            }
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        return renderer->readPixels();
    };
    // Both exposure modes are needed: adaptation carries its own state from frame to frame, which
    // skipped frames could otherwise leave behind.
    for (bool adaptation : {false, true}) {
        SCOPED_TRACE(adaptation ? "eye adaptation" : "fixed exposure");
        std::vector<std::string> passes;
        const std::vector<uint8_t> full = picture(false, adaptation, nullptr);
        EXPECT_EQ(picture(true, adaptation, &passes), full);
        for (const char* left : {"Depth of Field", "Motion Blur", "Bloom", "Eye Adaptation", "Post"})
            EXPECT_EQ(std::count(passes.begin(), passes.end(), std::string(left)), 0) << left;
        // The temporal resolve must still run, exactly once per settled frame, because its history
        // feeds the full frame that follows.
        EXPECT_EQ(std::count(passes.begin(), passes.end(), std::string("Temporal AA")), 1);
    }
}

TEST_F(RendererFrame, EveryQualityLevelAndViewModeRendersWithoutGlErrors) {
    makeRenderer(48, 27);
    Mesh* mesh = box();
    std::vector<Mat4> none;
    // One renderer goes through the levels in turn, so the switch from one quality to the next on
    // live targets is exercised along with the levels themselves.
    for (int q = 0; q < kQualityCount; ++q) {
        renderer->applySettings(RendererSettings::forQuality(q));
        for (int v = 0; v < kViewModeCount; ++v) {
            SCOPED_TRACE(std::string(qualityName(q)) + " / " + viewModeName(v));
            renderer->viewMode = v;
            renderer->begin(camera, sun, environment);
            Material m;
            m.emissive = {1.0f, 0.5f, 0.25f};
            // The draw is selected, so the frame also has a silhouette to put into the mask.
            renderer->submit(mesh, Mat4::identity(), m, true, 1, nullptr);
            renderer->end(1.0f / 60.0f);
            // Checked after each frame, so that an error is reported under the quality and view
            // mode that raised it.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
}

TEST(Renderer, BloomChainHalvesWhileLevelsStayAboveThreeTexels) {
    struct Size { int w, h; };
    struct Case { int w, h; std::vector<Size> levels; };
    // Each level halves the one before, rounding down, and is kept only while both sides have at
    // least 4 texels. 7 x 50 would start at 3 x 25 and so gets none; 1080 runs 540, 270, 135, 67,
    // 33, 16.
    const Case cases[] = {
        {1, 1, {}},
        {7, 50, {}},
        {50, 7, {}},
        {8, 8, {{4, 4}}},
        {9, 30, {{4, 15}}},  // the next level would be 2 texels wide
        {16, 16, {{8, 8}, {4, 4}}},
        // Six at most: a seventh level (15 x 8) would still be large enough.
        {1920, 1080, {{960, 540}, {480, 270}, {240, 135}, {120, 67}, {60, 33}, {30, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        int widths[RenderTargets::kMaxBloomLevels] = {}, heights[RenderTargets::kMaxBloomLevels] = {};
        // The count is asserted first because the loop below reads that many entries of the size
        // arrays.
        ASSERT_EQ(bloomChainSizes(c.w, c.h, widths, heights), static_cast<int>(c.levels.size()));
        for (size_t l = 0; l < c.levels.size(); ++l) {
            EXPECT_EQ(widths[l], c.levels[l].w) << l;
            EXPECT_EQ(heights[l], c.levels[l].h) << l;
        }
    }
}

TEST_F(RendererFrame, ScreenTargetsFollowTheRenderSize) {
    makeRenderer(16, 16);
    struct Case { int w, h, halfW, halfH, bloomLevels; };
    // Half sizes round down but never reach zero: 7 gives 3, while 1 gives 1 instead of 0, which
    // would be no valid target.
    const Case cases[] = {{1, 1, 1, 1, 0}, {7, 50, 3, 25, 0}, {9, 30, 4, 15, 1}, {64, 36, 32, 18, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ASSERT_TRUE(renderer->resize(c.w, c.h));
        ASSERT_TRUE(renderer->core().makePingTargets(true));  // made on first use, at this size
        const RenderTargets& t = renderer->core().targets;
        EXPECT_EQ(t.halfWidth, c.halfW);
        EXPECT_EQ(t.halfHeight, c.halfH);
        ASSERT_EQ(t.bloomLevels, c.bloomLevels);
        for (int l = 0; l < RenderTargets::kMaxBloomLevels; ++l) {
            // Names past the last level must be 0. The renderer starts at 16 x 16 with two levels,
            // so the first case, with none, also shows that a resize clears the names of levels
            // that no longer exist.
            EXPECT_EQ(t.bloom[l] != 0, l < c.bloomLevels) << l;
            EXPECT_EQ(t.bloomFbo[l] != 0, l < c.bloomLevels) << l;
        }
        std::vector<GLuint> fbos = {t.gbufferFbo, t.sceneFbo,   t.historyFbo[0], t.historyFbo[1],
                                    t.ldrFbo,     t.maskFbo,    t.aoFbo,         t.aoAlbedoFbo,
                                    t.pingFbo[0], t.pingFbo[1], t.halfFbo[0],    t.halfFbo[1]};
        // Only the levels that exist are added, since the remaining names are 0 and would fail the
        // check below.
        fbos.insert(fbos.end(), t.bloomFbo, t.bloomFbo + t.bloomLevels);
        for (GLuint fbo : fbos) {
            ASSERT_NE(fbo, 0u);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE)) << fbo;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // A frame at a size with a bloom chain but bloom switched off: the chain starts black and
    // nothing writes it, so it adds nothing.
    ASSERT_TRUE(renderer->resize(16, 16));
    // 16 x 16 halves to 8 x 8 and 4 x 4, hence two levels.
    ASSERT_EQ(renderer->core().targets.bloomLevels, 2);
    RendererSettings noBloom = renderer->settings;
    noBloom.bloom = false;
    renderer->applySettings(noBloom);
    renderer->begin(camera, sun, environment);
    renderer->end(0.0f);
    for (int l = 0; l < 2; ++l) {
        // The maximum runs over the channels of each texel together, so a single lit value
        // anywhere in the level fails the check.
        std::vector<float> chain = readFloats(renderer->core().targets.bloomFbo[l], GL_COLOR_ATTACHMENT0,
                                              renderer->core().targets.bloomWidth[l], renderer->core().targets.bloomHeight[l]);
        EXPECT_EQ(*std::max_element(chain.begin(), chain.end()), 0.0f) << l;
    }
}

// A size past the driver's texture limit stands for any target the driver cannot make (at
// 8192 x 8192 under a memory limit the G-buffer was incomplete, the renderer said it was ready
// and the driver crashed in the first frame).
TEST_F(RendererFrame, TargetsTheDriverCannotMakeFailInitAndResize) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int tooWide = maxSize + 1;
    {
        // The log is shared and grows across tests, so only entries added after this point are
        // looked at.
        const size_t before = logHistory().size();
        Renderer r;
        r.present = false;
        EXPECT_FALSE(r.init(tooWide, 1, 4));
        bool incomplete = false;
        for (size_t i = before; i < logHistory().size(); ++i) {
            const LogEntry& entry = logHistory()[i];
            incomplete |= entry.text == "G-buffer incomplete" && entry.level == static_cast<int>(LogLevel::Error);
            // rfind with position 0 can match only at the start of the text, so this is a prefix
            // test: a failed init must not announce a ready renderer.
            EXPECT_EQ(entry.text.rfind("Renderer ready", 0), std::string::npos);
        }
        EXPECT_TRUE(incomplete);
    }
    // The refused texture size leaves errors in GL's queue. glGetError hands them out one at a
    // time, so it is called until none is left; otherwise they would surface in the checks further
    // down.
    while (glGetError() != GL_NO_ERROR) {}

    makeRenderer(16, 16);
    EXPECT_FALSE(renderer->resize(tooWide, 1));
    // Asking for an unchanged size normally returns true without any work. After a failure that
    // shortcut must not turn the broken targets into a success.
    EXPECT_FALSE(renderer->resize(tooWide, 1));  // the same size again stays refused
    while (glGetError() != GL_NO_ERROR) {}
    renderer->begin(camera, sun, environment);
    renderer->end(1.0f / 60.0f);  // draws nothing into the broken targets
    // The index stays at 0 because a frame that cannot be drawn is not counted.
    EXPECT_EQ(renderer->core().frameIndex, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A size the driver can make brings the renderer back without a new init(), even though it is
    // the same 16 x 16 it had before the failure.
    ASSERT_TRUE(renderer->resize(16, 16));
    renderer->begin(camera, sun, environment);
    renderer->end(1.0f / 60.0f);
    EXPECT_EQ(renderer->core().frameIndex, 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererFrame, InitAnnouncesItsSetUp) {
    struct Case { int quality; int shadowMapSize; bool taa; const char* line; };
    // The cases vary the cascade count, the shadow tile size and the temporal switch. The last
    // asks for a tile of 100 and must report 256, so the line shows the value in use and not the
    // one requested.
    const Case cases[] = {
        {0, 1024, true, "Renderer ready: 40x20 deferred, Low quality, 2 cascades of 1024, clustered lights, TAA on"},
        {4, 3072, false, "Renderer ready: 40x20 deferred, Cinematic quality, 4 cascades of 3072, clustered lights, TAA off"},
        {2, 100, true, "Renderer ready: 40x20 deferred, High quality, 4 cascades of 256, clustered lights, TAA on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Renderer r;
        // forQuality() supplies the full set first; the overrides follow it, as the other order
        // would lose them.
        RendererSettings s = RendererSettings::forQuality(c.quality);
        s.shadowMapSize = c.shadowMapSize;  // the tile is clamped to at least 256
        s.taa = c.taa;
        r.applySettings(s);
        ASSERT_TRUE(r.init(40, 20, 4));
        EXPECT_EQ(r.width, 40);
        EXPECT_EQ(r.height, 20);
        ASSERT_FALSE(logHistory().empty());
        // The line must be the last entry, so init() may log nothing after it.
        EXPECT_EQ(logHistory().back().text, c.line);
        EXPECT_EQ(logHistory().back().level, static_cast<int>(LogLevel::Info));
    }
}

TEST_F(RendererFrame, InitMakesTheFixedResources) {
    makeRenderer(16, 16);
    const Renderer& r = *renderer;
    for (GLuint name : {r.core().whiteTexture, r.core().flatNormalTexture, r.core().atmosphere.transmittanceLut, r.core().atmosphere.multiScatterLut, r.core().atmosphere.skyViewLut,
                        r.core().atmosphere.aerialVolume, r.core().atmosphere.atmosphereFbo, r.core().exposure.luminanceTexture, r.core().exposure.luminanceFbo, r.core().exposure.adaptTexture[0],
                        r.core().exposure.adaptTexture[1], r.core().exposure.adaptFbo[0], r.core().exposure.adaptFbo[1], r.core().clusters.lightDataTexture, r.core().clusters.clusterGridTexture,
                        r.core().clusters.lightIndexTexture, r.core().plainDepthSampler, r.core().fullscreenVao, r.core().instanceBuffer})
        EXPECT_NE(name, 0u);
    EXPECT_EQ(r.core().clusters.lightIndexRows, 16);
    // The luminance target carries its whole mip chain: its 1 x 1 level 7 is renderable.
    GLuint probe = 0;
    glGenFramebuffers(1, &probe);
    glBindFramebuffer(GL_FRAMEBUFFER, probe);
    // Level 7 of a 128-texel base is 128 / 2^7 = 1 texel. If the texture lacked that level, the
    // framebuffer would not be complete.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.core().exposure.luminanceTexture, 7);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &probe);
    for (GLuint fbo : {r.core().exposure.luminanceFbo, r.core().exposure.adaptFbo[0], r.core().exposure.adaptFbo[1]}) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(RendererFrame, ASharedBrdfTableIsTheSameImageAndStaysWithItsOwner) {
    makeRenderer(16, 16);
    // The table's texels (128 x 128, RGBA as read); empty when the name is no complete
    // colour target (a deleted texture).
    auto brdfTableTexels = [](GLuint table) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, table, 0);
        std::vector<float> texels;
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            texels = readFloats(fbo, GL_COLOR_ATTACHMENT0, 128, 128);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return texels;
    };
    auto smallRenderer = [] {
        auto r = std::make_unique<Renderer>();
        RendererSettings small = r->settings;
        small.shadowMapSize = 256;
        small.localShadowSize = 64;
        r->applySettings(small);
        return r;
    };
    const std::vector<float> owned = brdfTableTexels(renderer->core().sky.brdfLut);
    // 128 * 128 texels with four floats each. The size check also rejects the empty result of an
    // incomplete target, which would otherwise make the comparisons below meaningless.
    ASSERT_EQ(owned.size(), 128u * 128u * 4u);
    EXPECT_GT(*std::max_element(owned.begin(), owned.end()), 0.5f);  // a rendered table, not a cleared one

    // A renderer of its own renders the same table the sharing one takes.
    std::unique_ptr<Renderer> separate = smallRenderer();
    ASSERT_TRUE(separate->init(16, 16));
    EXPECT_NE(separate->core().sky.brdfLut, renderer->core().sky.brdfLut);
    // The names differ but the floats match exactly, which is what allows one renderer to use
    // another's table in place of its own.
    EXPECT_EQ(brdfTableTexels(separate->core().sky.brdfLut), owned);
    separate.reset();

    std::unique_ptr<Renderer> borrower = smallRenderer();
    // Sharing is set up before init(), since that is where the table is either rendered or taken
    // over.
    borrower->shareBrdfTable(renderer.get());
    ASSERT_TRUE(borrower->init(16, 16));
    EXPECT_EQ(borrower->core().sky.brdfLut, renderer->core().sky.brdfLut);
    // A second init and the borrower's end leave the owner's table as it was.
    ASSERT_TRUE(borrower->init(16, 16));
    EXPECT_EQ(borrower->core().sky.brdfLut, renderer->core().sky.brdfLut);
    borrower.reset();
    // The texels are read again after the borrower is gone, because the owner's stored name would
    // look the same even if the texture behind it had been deleted.
    EXPECT_EQ(brdfTableTexels(renderer->core().sky.brdfLut), owned);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Renderer, SsaoKernelIsTheFixedHemisphereSequence) {
    Vec3 kernel[16];
    makeSsaoKernel(kernel);
    // First and last samples of the LCG sequence seeded 0x9E3779B9, worked out by hand.
    EXPECT_NEAR(kernel[0].x, -0.0179788f, 1e-6f);
    EXPECT_NEAR(kernel[0].y, 0.0308976f, 1e-6f);
    EXPECT_NEAR(kernel[0].z, 0.0121709f, 1e-6f);
    EXPECT_NEAR(kernel[15].x, 0.2391002f, 1e-6f);
    EXPECT_NEAR(kernel[15].y, 0.4801153f, 1e-6f);
    EXPECT_NEAR(kernel[15].z, 0.6414287f, 1e-6f);
    for (int i = 0; i < 16; ++i) {
        // The longest allowed sample grows with the square of the index: 0.1 for i = 0 and 0.1 +
        // 0.9 * 0.9375^2 = 0.891 for i = 15. Early samples therefore stay close to the shaded
        // point.
        const float f = static_cast<float>(i) / 16.0f;
        EXPECT_GT(kernel[i].z, 0.0f) << i;  // upper hemisphere
        EXPECT_LE(length(kernel[i]), 0.1f + 0.9f * f * f + 1e-6f) << i;
    }
}

TEST_F(RendererFrame, ModelHistoryLastsOneFrame) {
    makeRenderer(32, 18);
    Mesh* mesh = box();
    const Mat4 a = Mat4::translation({0.0f, 0.0f, 0.0f});
    const Mat4 b = Mat4::translation({0.5f, 0.0f, 0.0f});
    // Draws one frame, with object 7 at the given matrix or without it when the pointer is null,
    // and returns the record of object 7. The second draw has id 0 and so takes no part in the
    // history.
    auto frame = [&](const Mat4* model) {
        renderer->begin(camera, sun, environment);
        if (model != nullptr) renderer->submit(mesh, *model, Material{}, false, 7, nullptr);
        renderer->submit(mesh, a, Material{}, false, 0, nullptr);
        if (model != nullptr) {
            // Copied before end(), which may cull and compact the list. Object 7 was submitted
            // first, so it is entry 0.
            DrawRecord d = renderer->core().draws[0];
            renderer->end(0.0f);
            return d;
        }
        renderer->end(0.0f);
        return DrawRecord{};
    };
    // On its first appearance an object has no past, so its previous matrix is its current one and
    // it does not count as moving.
    DrawRecord f0 = frame(&a);
    EXPECT_EQ(f0.prevModel, a);
    EXPECT_TRUE(renderer->movingObjects.empty());
    DrawRecord f1 = frame(&b);  // moved: last frame's matrix, and recorded as moving
    EXPECT_EQ(f1.prevModel, a);
    EXPECT_EQ(renderer->movingObjects.count(7), 1u);
    EXPECT_EQ(renderer->movingObjects.count(0), 0u);
    frame(nullptr);             // skipped: the history is dropped
    DrawRecord f3 = frame(&a);
    // The last matrix before the gap was b. Getting a here shows that the skipped frame dropped it
    // and the object starts anew; keeping b would give it motion it never had on screen.
    EXPECT_EQ(f3.prevModel, a);
}

TEST_F(RendererFrame, CullingDropsSpheresWhollyBehindAPlane) {
    makeRenderer(32, 32);
    Mesh* mesh = box();  // unit box: bounding radius sqrt(3) / 2 = 0.866
    camera.position = {0.0f, 0.0f, 0.0f};
    camera.target = {0.0f, 0.0f, -1.0f};
    renderer->begin(camera, sun, environment);
    // Near plane at z = -0.1: centre distances from it 1.1 behind (culled), 0.8 behind
    // (touching, kept) and 5 in front (kept).
    renderer->submit(mesh, Mat4::translation({0.0f, 0.0f, 1.0f}), Material{}, false, 1, nullptr);
    renderer->submit(mesh, Mat4::translation({0.0f, 0.0f, 0.7f}), Material{}, false, 2, nullptr);
    renderer->submit(mesh, Mat4::translation({0.0f, 0.0f, -5.1f}), Material{}, false, 3, nullptr);
    // The fourth box is in front of the camera but 40 units to the side at depth 5, so a side
    // plane removes it. With the first box that makes two culled.
    renderer->submit(mesh, Mat4::translation({40.0f, 0.0f, -5.0f}), Material{}, false, 4, nullptr);
    renderer->end(0.0f);
    EXPECT_EQ(renderer->stats.culledDraws, 2);
    ASSERT_EQ(renderer->core().draws.size(), 2u);  // compacted, order kept
    EXPECT_EQ(renderer->core().draws[0].objectId, 2u);
    EXPECT_EQ(renderer->core().draws[1].objectId, 3u);
    // The depth is measured from the camera, 5.1, and not from the near plane, which would give
    // 5.0.
    EXPECT_NEAR(renderer->core().draws[1].viewDepth, 5.1f, 1e-5f);
}

TEST_F(RendererFrame, LevelOfDetailSwitchesAtTheAllowedError) {
    makeRenderer(64, 64);
    Mesh* sphere = addMesh(makeSphere(1.0f, 64, 32, {1.0f, 1.0f, 1.0f}));
    ASSERT_FALSE(sphere->lods.empty());
    RendererSettings s = renderer->settings;
    s.lodError = 1.0f;
    renderer->applySettings(s);
    camera.position = {0.0f, 0.0f, 0.0f};
    camera.target = {0.0f, 0.0f, -1.0f};
    // The switch distance depends on the mesh's error and may be large, so the far plane is moved
    // out to keep both spheres from being culled.
    camera.farPlane = 1e6f;
    // At distance 1 the view is 2 * tan(fovY / 2) units high and spread over 64 pixels. Dividing
    // this factor by a distance gives the pixels one unit covers there.
    const float pixelsPerUnit = 64.0f / (2.0f * std::tan(camera.fovY * 0.5f));
    const float radius = sphere->lods.empty() ? 0.0f : length(sphere->boundsMax - sphere->boundsMin) * 0.5f;
    // The error is judged at the nearest point of the bounding sphere. It covers exactly the
    // allowed one pixel when error * pixelsPerUnit / (distance - radius) = 1, which solved for the
    // distance gives this sum.
    const float switchDistance = sphere->lods[0].error * pixelsPerUnit + radius;
    ASSERT_GT(switchDistance - radius, camera.nearPlane);
    renderer->begin(camera, sun, environment);
    // Five percent either side of the switch: nearer, the simplified mesh would be off by more
    // than a pixel and full detail stays; farther, it is within the limit.
    renderer->submit(sphere, Mat4::translation({0.0f, 0.0f, -switchDistance * 0.95f}), Material{}, false, 1, nullptr);
    renderer->submit(sphere, Mat4::translation({0.0f, 0.0f, -switchDistance * 1.05f}), Material{}, false, 2, nullptr);
    renderer->end(0.0f);
    ASSERT_EQ(renderer->core().draws.size(), 2u);
    EXPECT_EQ(renderer->core().draws[0].lod, 0);
    // At least 1, since a still coarser level may also fit the allowed error at that distance.
    EXPECT_GE(renderer->core().draws[1].lod, 1);
}

TEST_F(RendererFrame, ReadPixelsIsTopRowFirstRgb) {
    // Three pixels make a row of 9 bytes, which is not a multiple of 4. GL pads rows to 4 bytes by
    // default when reading, so a width like this exposes padding that a width of 4 would hide.
    makeRenderer(3, 2);
    renderer->viewMode = static_cast<int>(ViewMode::BaseColor);
    // A box covering only the upper half of the view.
    camera.position = {0.0f, 0.0f, 5.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    renderer->begin(camera, sun, environment);
    Material m;
    m.baseColor = {1.0f, 1.0f, 1.0f};
    // Scaled to a height of 10 and centred at y = 5, the box spans y = 0 to 10. Its lower edge
    // lies on the camera's axis, which puts the boundary exactly between the two rows.
    renderer->submit(box(), Mat4::compose({0.0f, 5.0f, 0.0f}, Quat{}, {40.0f, 10.0f, 1.0f}), m, false, 0, nullptr);
    renderer->end(0.0f);
    std::vector<uint8_t> px = renderer->readPixels();
    // 3 * 2 pixels with 3 bytes each, with no padding and no alpha.
    ASSERT_EQ(px.size(), 18u);
    for (int x = 0; x < 3; ++x) {
        EXPECT_GT(px[static_cast<size_t>(3 * x)], 200) << x;     // top row: the box
        EXPECT_LT(px[static_cast<size_t>(9 + 3 * x)], 10) << x;  // bottom row: nothing
    }
    GlImage gl = readFramebuffer(renderer->core().targets.ldrFbo, 3, 2);
    // Each pixel is also compared with a direct read of the framebuffer. The step of 9 is the
    // packed row length; the other image is addressed through pixel(), so its alpha channel does
    // not shift anything.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(px[static_cast<size_t>(9 * y + 3 * x + c)], gl.pixel(x, y)[static_cast<size_t>(c)]);
}

TEST_F(RendererFrame, AScaledDrawOfTheImageIsALinearBlitsPicture) {
    const auto getTexParameteriv = GlQueries::get().getTexParameteriv;
    ASSERT_NE(getTexParameteriv, nullptr);
    makeRenderer(64, 48);
    // Noise with hard edges in every channel, alpha included: each 2 x 2 block differs.
    std::vector<uint8_t> noise(64 * 48 * 4);
    for (size_t i = 0; i < noise.size(); ++i) {
        // A multiplicative hash of the byte's index: it looks like noise but is the same in each
        // run, so a failure can be repeated.
        uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
        noise[i] = static_cast<uint8_t>((h ^ (h >> 16)) >> 8);
    }
    glBindTexture(GL_TEXTURE_2D, renderer->core().targets.ldrColor);
    // The noise goes straight into the final image. No frame is drawn in this test, since a frame
    // would overwrite it.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, noise.data());

    // Half size (each pixel a 2 x 2 mean) and a ratio that is not a power of two.
    for (auto [w, h] : {std::pair{32, 24}, std::pair{20, 15}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        GLuint tex[2] = {0, 0}, fbo[2] = {0, 0};
        glGenTextures(2, tex);
        glGenFramebuffers(2, fbo);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, tex[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo[i]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[i], 0);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, renderer->core().targets.ldrFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[0]);
        // GL's own linear blit provides the reference in the first target; the renderer's draw
        // goes into the second and is compared with it.
        glBlitFramebuffer(0, 0, 64, 48, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        renderer->drawImageScaled(fbo[1], w, h);
        // The variable starts at -1 so that a query which wrote nothing could not pass as the
        // expected 0. The draw has to leave the default framebuffer bound, not the caller's
        // target.
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        const GlImage blit = readFramebuffer(fbo[0], w, h), drawn = readFramebuffer(fbo[1], w, h);
        int worst = 0;
        // The bytes are promoted to int before the subtraction, so a negative difference is kept
        // and abs() sees it. One step is tolerated for rounding in the two filtering paths.
        for (size_t i = 0; i < blit.pixels.size(); ++i) worst = std::max(worst, std::abs(blit.pixels[i] - drawn.pixels[i]));
        EXPECT_LE(worst, 1);
        // Two black images would also agree, so the reference must contain something.
        EXPECT_NE(blit.pixels, std::vector<uint8_t>(blit.pixels.size(), 0));
        glDeleteFramebuffers(2, fbo);
        glDeleteTextures(2, tex);
    }
    // The image keeps its nearest filtering for everything else that reads it.
    glBindTexture(GL_TEXTURE_2D, renderer->core().targets.ldrColor);
    GLint mag = 0;
    // Linear filtering is needed for the scaled draw only. If it stuck to the texture, later reads
    // of the image would blend neighbouring pixels.
    getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(mag, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(RendererFrame, ResizeRemakesTargetsOnlyForANewSize) {
    makeRenderer(32, 18);
    const GLuint gbuffer = renderer->core().targets.gbufferFbo;
    const GLuint ldr = renderer->core().targets.ldrColor;
    // The current size, a zero width and a negative height are each accepted without effect: the
    // call returns true and the old size and targets remain.
    for (auto [w, h] : {std::pair{32, 18}, std::pair{0, 10}, std::pair{10, -1}}) {
        ASSERT_TRUE(renderer->resize(w, h));
        EXPECT_EQ(renderer->width, 32);
        EXPECT_EQ(renderer->height, 18);
    }
    EXPECT_EQ(renderer->core().targets.gbufferFbo, gbuffer);
    EXPECT_EQ(renderer->core().targets.ldrColor, ldr);

    ASSERT_TRUE(renderer->resize(20, 10));
    EXPECT_EQ(renderer->width, 20);
    EXPECT_EQ(renderer->height, 10);
    // The old history has the wrong size for the new targets, so the next frame must not blend
    // with it.
    EXPECT_FALSE(renderer->core().historyValid);
    glBindFramebuffer(GL_FRAMEBUFFER, renderer->core().targets.gbufferFbo);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    renderer->begin(camera, sun, environment);
    renderer->end(0.0f);
    // The read-back follows the new size: 20 * 10 * 3 = 600 bytes.
    EXPECT_EQ(renderer->readPixels().size(), 20u * 10u * 3u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererFrame, ApplySettingsKeepsTargetsAndClearsHistory) {
    makeRenderer(32, 18);
    const GLuint gbuffer = renderer->core().targets.gbufferFbo;
    // Set by hand, as no frame has run that could have made the history valid.
    renderer->core().historyValid = true;
    // Even unchanged settings clear the history; there is no comparison with the previous values
    // that a caller could rely on to keep it.
    renderer->applySettings(renderer->settings);
    EXPECT_FALSE(renderer->core().historyValid);
    RendererSettings low = RendererSettings::forQuality(Quality::Low);
    renderer->applySettings(low);
    EXPECT_EQ(renderer->settings.localShadowSize, 0);
    // New settings leave the size as it was, so the G-buffer keeps its name. Code that holds it
    // need not fetch it again.
    EXPECT_EQ(renderer->core().targets.gbufferFbo, gbuffer);
}

TEST_F(RendererFrame, ShaderRebuildsKeepWorkingPrograms) {
    makeRenderer(16, 16);
    // Programs are built when a pass first draws with them.
    EXPECT_EQ(renderer->core().lightingProgram.program, 0u);
    EXPECT_EQ(renderer->core().particleProgram.program, 0u);
    renderer->begin(camera, sun, environment);
    renderer->submit(box(), Mat4::identity(), Material{}, false, 1, nullptr);
    renderer->end(0.0f);
    const GLuint lighting = renderer->core().lightingProgram.program;
    ASSERT_NE(lighting, 0u);
    const size_t logged = logHistory().size();
    // Returning false means nothing had to be rebuilt, and in that case nothing is logged and the
    // programs keep their names.
    EXPECT_FALSE(renderer->reloadShaders());  // built-in sources never change
    EXPECT_EQ(logHistory().size(), logged);
    EXPECT_EQ(renderer->core().lightingProgram.program, lighting);
    // Unlike a reload, this rebuilds even when the sources are the same, but only programs that
    // were already built.
    EXPECT_TRUE(renderer->recompileShaders());
    ASSERT_GT(logHistory().size(), logged);
    EXPECT_EQ(logHistory().back().text, "Shaders recompiled");
    EXPECT_NE(renderer->core().lightingProgram.program, 0u);
    EXPECT_NE(renderer->core().lightingProgram.program, lighting);  // rebuilt at once: it is in use
    EXPECT_EQ(renderer->core().particleProgram.program, 0u);      // still waits for its first use
    // A second frame after the rebuild shows that the new programs can actually draw, not just
    // that they linked.
    renderer->begin(camera, sun, environment);
    renderer->submit(box(), Mat4::identity(), Material{}, false, 1, nullptr);
    renderer->end(0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Skinned box: every vertex follows joint 0 (weight 1), except that the mesh has `joints`
// joints so the texture width follows the largest list.
MeshData skinnedBox() {
    MeshData data = makeBox({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
    // Skin weights run parallel to the vertices, so there must be exactly one entry for each
    // vertex.
    data.skin.resize(data.vertices.size());
    for (SkinWeights& w : data.skin) w.weights[0] = 1.0f;
    return data;
}

TEST_F(RendererFrame, SkinningUploadFillsRowsAndKeepsLastFramesMatrices) {
    makeRenderer(32, 18);
    Mesh* mesh = addMesh(skinnedBox());
    ASSERT_NE(mesh->skinVbo, 0u);
    std::vector<Mat4> three(3), five(5);
    // Joint i is shifted by 0.01 * i, which makes each matrix recognisable: joint 4 has x = 0.04,
    // the value looked for in the previous row at the end.
    for (size_t i = 0; i < five.size(); ++i) five[i] = Mat4::translation({0.01f * static_cast<float>(i), 0.0f, 0.0f});

    renderer->begin(camera, sun, environment);
    renderer->submit(mesh, Mat4::identity(), Material{}, false, 1, &three);
    renderer->submit(box(), Mat4::identity(), Material{}, false, 2, &three);  // no skin buffer: unskinned
    renderer->submit(mesh, Mat4::identity(), Material{}, false, 3, &five);
    // Joints can move vertices out of the stored box, so the sphere of a skinned draw is widened
    // by 1.6: 0.866 * 1.6 = 1.386.
    EXPECT_FLOAT_EQ(renderer->core().draws[0].radius, std::sqrt(3.0f) * 0.5f * 1.6f);
    EXPECT_EQ(renderer->core().draws[1].skin, nullptr);
    renderer->end(0.0f);
    // A matrix takes four texels, one per column, and the longest list has five joints: 4 * 5 =
    // 20.
    EXPECT_EQ(renderer->core().jointTextureWidth, 20);
    // Each skinned draw uses two rows, this frame's matrices and last frame's. Two skinned draws
    // need four rows; the unskinned box needs none, which is why the third draw starts at row 2.
    EXPECT_EQ(renderer->core().jointTextureHeight, 4);
    ASSERT_EQ(renderer->core().draws.size(), 3u);
    EXPECT_EQ(renderer->core().draws[0].jointRow, 0);
    EXPECT_EQ(renderer->core().draws[2].jointRow, 2);

    // Next frame: object 3 moves its joints; its previous row must hold last frame's.
    std::vector<Mat4> moved = five;
    // Only joint 4 changes, so a previous row wrongly filled with this frame's matrices would show
    // 7 instead of 0.04.
    moved[4] = Mat4::translation({7.0f, 8.0f, 9.0f});
    renderer->begin(camera, sun, environment);
    renderer->submit(mesh, Mat4::identity(), Material{}, false, 3, &moved);
    renderer->end(0.0f);
    EXPECT_EQ(renderer->core().jointTextureWidth, 20);   // never shrinks
    // One skinned draw would need only two rows, yet the texture keeps the four it had.
    EXPECT_EQ(renderer->core().jointTextureHeight, 4);
    EXPECT_EQ(renderer->core().prevJoints.count(1), 0u);  // not submitted: dropped
    ASSERT_EQ(renderer->core().prevJoints.count(3), 1u);

    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, renderer->core().jointTexture, 0);
    std::vector<float> rows = readFloats(fbo, GL_COLOR_ATTACHMENT0, 20, 4);  // top-first: row 3 first
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    // GL row 0 = this frame, GL row 1 = last frame; column 3 of joint 4 is texel x = 19.
    std::array<float, 4> current = texel(rows, 20, 19, 3);
    std::array<float, 4> previous = texel(rows, 20, 19, 2);
    EXPECT_EQ(current[0], 7.0f);
    EXPECT_EQ(current[2], 9.0f);
    EXPECT_FLOAT_EQ(previous[0], 0.04f);
    EXPECT_EQ(previous[2], 0.0f);
}

}  // namespace
}  // namespace velko

namespace velko {
namespace {

TEST_F(RendererFrame, SkinnedDrawsFollowTheirJointsInGBufferAndMask) {
    makeRenderer(32, 32);
    renderer->viewMode = static_cast<int>(ViewMode::BaseColor);
    Mesh* mesh = addMesh(skinnedBox());
    // Draws one selected box with a single joint and returns two samples at the centre: the blue
    // channel of the image and the first channel of the mask. Both passes must apply the joint, or
    // the silhouette would part from the visible box.
    auto centreAndMask = [&](const Mat4& joint, const Mat4& model = Mat4::identity()) {
        std::vector<Mat4> joints = {joint};
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, model, Material{}, true, 4, &joints);
        renderer->end(0.0f);
        std::vector<uint8_t> px = renderer->readPixels();
        GlImage mask = readFramebuffer(renderer->core().targets.maskFbo, 32, 32);
        return std::pair{rgb(px, 16, 16)[2], static_cast<int>(mask.pixel(16, 16)[0])};
    };
    auto still = centreAndMask(Mat4::identity());
    EXPECT_GT(still.first, 240);    // the white box covers the centre
    EXPECT_EQ(still.second, 255);   // and so does its silhouette in the mask
    // Lifted by 1.5, the unit box spans y = 1 to 2 and no longer touches the centre. A pass that
    // ignored the joint would still find it there.
    auto away = centreAndMask(Mat4::translation({0.0f, 1.5f, 0.0f}));
    EXPECT_LT(away.first, 10);      // the joint carried it off the centre
    EXPECT_EQ(away.second, 0);
    // Stored 20 m up, out of view, and carried back to the centre by its joint (as a rig draws
    // its mesh far from where it is stored): drawn, not culled by the stored bounds.
    auto back = centreAndMask(Mat4::translation({0.0f, -20.0f, 0.0f}), Mat4::translation({0.0f, 20.0f, 0.0f}));
    EXPECT_GT(back.first, 240);
    EXPECT_EQ(back.second, 255);
}

}  // namespace
}  // namespace velko
