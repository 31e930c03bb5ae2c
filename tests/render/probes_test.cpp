#include "tests/render/render_fixture.h"

#include "engine/render/pass_helpers.h"
#include "engine/render/settings.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velko {
namespace {

// --- Probe keys and the slot cache (no GL) --------------------------------------------------

ReflectionProbe probeAt(float x, float z = 0.0f) {
    ReflectionProbe p;
    p.center = {x, 1.0f, z};
    p.extents = {2.0f, 1.0f, 2.0f};
    return p;
}

TEST(ReflectionProbeKey, QuantisesToMillimetresAndIgnoresTheBlendDistance) {
    const uint64_t base = probeKey(probeAt(1.0f));
    EXPECT_EQ(probeKey(probeAt(1.0004f)), base);  // both 1000
    EXPECT_NE(probeKey(probeAt(1.001f)), base);
    ReflectionProbe blended = probeAt(1.0f);
    blended.blendDistance = 3.0f;
    EXPECT_EQ(probeKey(blended), base);
    ReflectionProbe wider = probeAt(1.0f);
    wider.extents.y = 1.5f;
    EXPECT_NE(probeKey(wider), base);
}

TEST(ReflectionProbeSlots, SeventeenCapturesLeaveTheLastOneOutAndNewProbesTakeTheOldestSlots) {
    std::vector<ProbeSlot> slots;
    std::vector<ReflectionProbe> captures;
    for (int i = 0; i < 17; ++i) captures.push_back(probeAt(static_cast<float>(i)));
    std::vector<int> assigned;
    for (uint32_t stamp = 1; stamp <= 3; ++stamp) {
        assignProbeSlots(slots, captures, stamp, assigned);
        ASSERT_EQ(slots.size(), kMaxProbeSlots);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(assigned[static_cast<size_t>(i)], i);
        EXPECT_EQ(assigned[16], -1) << "frame " << stamp;
        for (ProbeSlot& s : slots) s.valid = true;
    }
    // Probes 0-7 stay one more frame; then two unseen probes take the least recently used.
    captures.resize(8);
    assignProbeSlots(slots, captures, 4, assigned);
    std::vector<ReflectionProbe> next = {probeAt(0.0f), probeAt(100.0f), probeAt(200.0f)};
    assignProbeSlots(slots, next, 5, assigned);
    EXPECT_EQ(assigned[0], 0);              // still cached, keeps its cube
    EXPECT_TRUE(slots[0].valid);
    EXPECT_EQ(assigned[1], 8);              // slots 8-15 were last used in frame 3
    EXPECT_EQ(assigned[2], 9);
    EXPECT_FALSE(slots[8].valid);
    EXPECT_EQ(slots[8].key, probeKey(probeAt(100.0f)));
    EXPECT_EQ(slots[8].lastUsed, 5u);
}

TEST(ReflectionProbeSlots, TwinCapturesGetTwoSlots) {
    std::vector<ProbeSlot> slots;
    std::vector<int> assigned;
    assignProbeSlots(slots, {probeAt(1.0f), probeAt(1.0f)}, 1, assigned);
    EXPECT_EQ(assigned, (std::vector<int>{0, 1}));
    for (ProbeSlot& s : slots) s.valid = true;
    assignProbeSlots(slots, {probeAt(1.0f), probeAt(1.0f)}, 2, assigned);
    EXPECT_EQ(assigned, (std::vector<int>{1, 0}));  // the last unassigned match in array order
    EXPECT_EQ(slots.size(), 2u);
}

TEST(ReflectionProbeSlots, NewProbesRenderAtOnceAndStaleOnesOnePerFrame) {
    std::vector<ProbeSlot> slots(4);
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].valid = true;
        slots[i].stateKey = 7;
    }
    slots[3].valid = false;
    std::vector<int> toRender;
    planProbeRenders(slots, {0, 1, 2, 3}, 7, toRender);
    EXPECT_EQ(toRender, (std::vector<int>{3}));
    planProbeRenders(slots, {0, 1, 2, 3}, 8, toRender);
    EXPECT_EQ(toRender, (std::vector<int>{0, 3}));
    slots[0].stateKey = 8;
    planProbeRenders(slots, {2, 1, 0, -1}, 8, toRender);
    EXPECT_EQ(toRender, (std::vector<int>{2}));  // capture-list order, not slot order
}

TEST(ReflectionProbeSlots, SelectionIsTheNearestFourInsideTheFrustum) {
    Camera camera;
    camera.position = {0.0f, 1.0f, 10.0f};
    camera.target = {0.0f, 1.0f, 0.0f};
    const Mat4 vp = perspectiveFromTan(std::tan(camera.fovY * 0.5f), 16.0f / 9.0f, camera.nearPlane, camera.farPlane) *
                    lookAtMatrix(camera.position, camera.target, {0.0f, 1.0f, 0.0f});
    std::vector<ProbeSlot> slots(7);
    const float z[7] = {-20.0f, 0.0f, 0.0f, 5.0f, -5.0f, 40.0f, -10.0f};
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].valid = true;
        slots[i].probe = probeAt(0.0f, z[i]);
    }
    slots[5].probe.extents = {0.5f, 0.5f, 0.5f};  // behind the camera, wholly outside
    slots[6].valid = false;
    int selection[kMaxSelectedProbes] = {};
    const int n = selectProbes(slots, {0, 1, 2, 3, 4, 5, 6}, vp, camera.position, selection);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(selection[0], 3);  // box reaches z = 7: 3 m away
    EXPECT_EQ(selection[1], 1);  // equal distances: lower slot first
    EXPECT_EQ(selection[2], 2);
    EXPECT_EQ(selection[3], 4);
}

// --- GI grid (no GL) --------------------------------------------------------------------------

TEST(GIGridTest, CellsFillTheBoxAndTheSpacingGrowsToStayWithin4096) {
    GIVolume v;
    v.center = {1.0f, 2.0f, 3.0f};
    v.extents = {5.0f, 2.0f, 5.0f};
    v.spacing = 1.0f;
    GIGrid g = giGridFor(v);
    EXPECT_EQ(g.counts[0], 10);
    EXPECT_EQ(g.counts[1], 4);
    EXPECT_EQ(g.counts[2], 10);
    EXPECT_NEAR(g.origin.x, 1.0f - 4.5f, 1e-5f);
    EXPECT_NEAR(g.origin.y, 2.0f - 1.5f, 1e-5f);
    EXPECT_NEAR(g.origin.z, 3.0f - 4.5f, 1e-5f);

    v.extents = {100.0f, 10.0f, 100.0f};
    g = giGridFor(v);
    EXPECT_LE(g.total, 4096);
    EXPECT_GT(g.total, 4096 / 2);  // grown by small factors, not halved
    EXPECT_EQ(g.total, g.counts[0] * g.counts[1] * g.counts[2]);
    EXPECT_NEAR(g.cell.x * static_cast<float>(g.counts[0]), 200.0f, 1e-3f);

    v.extents = {0.0f, -3.0f, 0.0f};  // raised to half sizes of 0.5
    v.spacing = 4.0f;
    g = giGridFor(v);
    EXPECT_EQ(g.total, 8);
    EXPECT_NEAR(g.cell.y, 0.5f, 1e-6f);
    EXPECT_NE(giLayoutKey(g), giLayoutKey(giGridFor(GIVolume{})));
}

// --- Probes and GI on the GPU --------------------------------------------------------------------

class ProbesGl : public RendererGl {
protected:
    static constexpr int kW = 64, kH = 36;
    void SetUp() override {
        RendererGl::SetUp();
        makeRenderer(kW, kH);
        RendererSettings s = renderer->settings;
        s.taa = false;
        s.shadowMapSize = 512;
        renderer->applySettings(s);
        lookAtTheRoom();
    }
    // No fog, no clouds, the camera in front of the room's open side.
    void lookAtTheRoom() {
        environment.fogDensity = 0.0f;
        environment.clouds = -2.0f;
        camera.position = {0.0f, 3.0f, 9.0f};
        camera.target = {0.0f, 1.0f, 0.0f};
    }
    // A 10 x 4 x 10 m room open at the front: white floor, red back wall.
    struct Room {
        Mesh* floor;
        Mesh* wall;
    };
    Room room() { return {addMesh(makePlane(10.0f, 10.0f, 1, 1, {1.0f, 1.0f, 1.0f})), box()}; }
    Material white, red;
    void submitRoom(const Room& r) {
        white.baseColor = {0.9f, 0.9f, 0.9f};
        red.baseColor = {1.0f, 0.05f, 0.05f};
        renderer->submit(r.floor, Mat4::identity(), white, false, 1, nullptr);
        renderer->submit(r.wall, Mat4::compose({0.0f, 2.0f, -5.0f}, Quat{}, {10.0f, 4.0f, 0.4f}), red, false, 2,
                         nullptr);
        renderer->submit(r.wall, Mat4::compose({-5.0f, 2.0f, 0.0f}, Quat{}, {0.4f, 4.0f, 10.0f}), red, false, 3,
                         nullptr);
    }
    GIVolume roomVolume() {
        GIVolume v;
        v.center = {0.0f, 2.0f, 0.0f};
        v.extents = {5.0f, 2.0f, 5.0f};
        v.spacing = 2.5f;
        return v;
    }
    void frame(const Room& r, bool withVolume, const std::vector<ReflectionProbe>& probes = {}) {
        renderer->begin(camera, sun, environment);
        submitRoom(r);
        if (withVolume) renderer->setGIVolume(roomVolume());
        for (const ReflectionProbe& p : probes) renderer->addReflectionCapture(p);
        renderer->end(0.0f);
    }
    // SH texel c of probe (i, j, k) of the current SH texture.
    std::array<float, 4> shTexel(int i, int j, int k, int c) {
        const RendererCore::GIState& gi = renderer->core().gi;
        const int w = 4 * gi.grid.counts[0], h = gi.grid.counts[1] * gi.grid.counts[2];
        std::vector<float> sh = readFloats(gi.shFbo[gi.currentSH], GL_COLOR_ATTACHMENT0, w, h);
        return texel(sh, w, 4 * i + c, h - 1 - (j + gi.grid.counts[1] * k));
    }
};

TEST_F(ProbesGl, AProbeRendersOnceAndAgainOnlyWhenItsKeyOrTheLightChanges) {
    Room r = room();
    ReflectionProbe p;
    p.center = {0.0f, 1.0f, 0.0f};
    p.extents = {5.0f, 2.0f, 5.0f};
    frame(r, false, {p});
    ASSERT_EQ(renderer->core().probes.probeSlots.size(), 1u);
    const ProbeSlot first = renderer->core().probes.probeSlots[0];
    EXPECT_TRUE(first.valid);
    EXPECT_NE(first.cube, 0u);
    EXPECT_EQ(first.stateKey, renderer->core().probes.probeStateKey);
    EXPECT_EQ(renderer->core().probes.probeSelectionCount, 1);
    const uint32_t drawsWithCapture = renderer->stats.drawCalls;

    p.blendDistance = 2.0f;  // not part of the key: nothing to render
    frame(r, false, {p});
    EXPECT_LT(renderer->stats.drawCalls + 10, drawsWithCapture);
    EXPECT_FLOAT_EQ(renderer->core().probes.probeSlots[0].probe.blendDistance, 2.0f);

    // A turned sun makes it stale; it is refreshed in that frame (the only stale probe).
    sun.direction = normalize(Vec3{0.3f, -1.0f, 0.2f});
    frame(r, false, {p});
    EXPECT_EQ(renderer->core().probes.probeSlots[0].stateKey, renderer->core().probes.probeStateKey);
    EXPECT_NE(renderer->core().probes.probeSlots[0].stateKey, first.stateKey);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The cube shows the red wall behind the probe (-Z face) and the white floor below (-Y).
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                           renderer->core().probes.probeSlots[0].cube, 0);
    std::vector<float> back = readFloats(fbo, GL_COLOR_ATTACHMENT0, 128, 128);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                           renderer->core().probes.probeSlots[0].cube, 0);
    std::vector<float> down = readFloats(fbo, GL_COLOR_ATTACHMENT0, 128, 128);
    glDeleteFramebuffers(1, &fbo);
    auto b = texel(back, 128, 64, 64);
    auto d = texel(down, 128, 64, 64);
    EXPECT_GT(b[0], 4.0f * b[1]);
    EXPECT_GT(d[1], 0.02f);
    EXPECT_LT(d[0], 2.0f * d[1]);
}

TEST_F(ProbesGl, TheVolumeWarmsUpThenCapturesEveryProbeAndLogsItsGrid) {
    Room r = room();
    frame(r, true);
    EXPECT_FALSE(renderer->core().giEnabled());
    frame(r, true);
    EXPECT_FALSE(renderer->core().giEnabled());
    frame(r, true);
    EXPECT_TRUE(renderer->core().giEnabled());
    EXPECT_EQ(renderer->core().gi.capturedLastFrame, 32);  // 4 x 2 x 4 probes, all in one frame
    EXPECT_FALSE(renderer->core().gi.capturePending);
    bool logged = false;
    for (const LogEntry& e : logHistory()) logged = logged || e.text == "GI volume: 4x2x4 probes, 2.0 m apart";
    EXPECT_TRUE(logged);

    // A recoloured static draw recaptures at the per-frame budget while relighting goes on.
    RendererSettings s = renderer->settings;
    s.giProbesPerFrame = 5;
    renderer->applySettings(s);
    white.baseColor = {0.8f, 0.8f, 0.8f};
    renderer->begin(camera, sun, environment);
    renderer->submit(r.floor, Mat4::identity(), white, false, 1, nullptr);
    renderer->submit(r.wall, Mat4::compose({0.0f, 2.0f, -5.0f}, Quat{}, {10.0f, 4.0f, 0.4f}), red, false, 2, nullptr);
    renderer->submit(r.wall, Mat4::compose({-5.0f, 2.0f, 0.0f}, Quat{}, {0.4f, 4.0f, 10.0f}), red, false, 3, nullptr);
    renderer->setGIVolume(roomVolume());
    const int shBefore = renderer->core().gi.currentSH;
    renderer->end(0.0f);
    EXPECT_EQ(renderer->core().gi.capturedLastFrame, 5);
    EXPECT_TRUE(renderer->core().gi.capturePending);
    EXPECT_NE(renderer->core().gi.currentSH, shBefore);  // integrated this frame too
    EXPECT_TRUE(renderer->core().giEnabled());

    // Without the volume in a frame, resources and SH stay; the setting off disables it.
    const GLuint sh = renderer->core().gi.sh[0];
    frame(r, false);
    EXPECT_FALSE(renderer->core().giEnabled());
    EXPECT_EQ(renderer->core().gi.sh[0], sh);
    frame(r, true);
    EXPECT_TRUE(renderer->core().giEnabled());
    s.gi = false;
    renderer->applySettings(s);
    frame(r, true);
    EXPECT_FALSE(renderer->core().giEnabled());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A program that renders only when its view changed asks whether the same view rendered again
// would still change: while the volume warms up or captures, and while a cube is new or stale.
TEST_F(ProbesGl, CapturesArePendingUntilTheVolumeAndEveryCubeAreDone) {
    Room r = room();
    // The volume: two warm-up frames, then every probe in the third.
    for (const bool pending : {true, true, false}) {
        frame(r, true);
        EXPECT_EQ(renderer->capturesPending(), pending);
    }
    RendererSettings s = renderer->settings;
    s.giProbesPerFrame = 20;  // 32 probes: two frames after a change under the volume
    renderer->applySettings(s);
    renderer->giGeneration += 1;  // as the editor's Recapture
    frame(r, true);
    EXPECT_TRUE(renderer->capturesPending());
    frame(r, true);
    EXPECT_FALSE(renderer->capturesPending());

    // Two cubes: both new, rendered in their first frame; both stale after the sun turned,
    // refreshed one a frame.
    ReflectionProbe a, b;
    a.center = {-2.0f, 1.0f, 0.0f};
    b.center = {2.0f, 1.0f, 0.0f};
    frame(r, false, {a, b});
    EXPECT_FALSE(renderer->capturesPending());
    sun.direction = normalize(Vec3{0.3f, -1.0f, 0.2f});
    frame(r, false, {a, b});
    EXPECT_TRUE(renderer->capturesPending());
    frame(r, false, {a, b});
    EXPECT_FALSE(renderer->capturesPending());
    frame(r, false);  // no captures this frame: nothing waits
    EXPECT_FALSE(renderer->capturesPending());
}

TEST_F(ProbesGl, ProbesInsideSolidsDropOutAndTheWallColourBleedsOntoTheFloor) {
    Room r = room();
    Mesh* block = box();
    Material grey;
    // A 3 m block around probe (0, 0, 0) at (-3.75, 1, -3.75); probe (3, 0, 3) stays clear.
    auto withBlock = [&](bool volume) {
        renderer->begin(camera, sun, environment);
        submitRoom(r);
        renderer->submit(block, Mat4::compose({-3.75f, 1.0f, -3.75f}, Quat{}, {2.0f, 2.0f, 2.0f}), grey, false, 4,
                         nullptr);
        if (volume) renderer->setGIVolume(roomVolume());
        renderer->end(0.0f);
    };
    for (int i = 0; i < 3; ++i) withBlock(true);
    ASSERT_TRUE(renderer->core().giEnabled());
    EXPECT_FLOAT_EQ(shTexel(0, 0, 0, 3)[0], 0.0f);
    EXPECT_FLOAT_EQ(shTexel(3, 0, 3, 3)[0], 1.0f);
    // Redder light near the red walls than out in the open corner.
    const float nearWall = shTexel(1, 0, 0, 0)[0] / shTexel(1, 0, 0, 1)[0];
    const float open = shTexel(3, 0, 3, 0)[0] / shTexel(3, 0, 3, 1)[0];
    EXPECT_GT(nearWall, 1.1f * open);

    // The floor by the red corner is redder with the volume than without it.
    for (int i = 0; i < 4; ++i) withBlock(true);
    std::vector<float> on = readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, kW, kH);
    RendererSettings s = renderer->settings;
    s.gi = false;
    renderer->applySettings(s);
    withBlock(true);
    std::vector<float> off = readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, kW, kH);
    Vec4 c = renderer->viewProjFlat * Vec4{-2.0f, 0.0f, -2.0f, 1.0f};
    const int x = static_cast<int>((c.x / c.w * 0.5f + 0.5f) * kW);
    const int y = kH - 1 - static_cast<int>((c.y / c.w * 0.5f + 0.5f) * kH);
    auto a = texel(on, kW, x, y), b = texel(off, kW, x, y);
    EXPECT_GT(a[0] / std::max(a[1], 1e-4f), 1.2f * b[0] / std::max(b[1], 1e-4f));
}

// A slab over the back half of the room, above both layers of probes: none of them sees its
// top, so the volume leaves the sunlit top to the sky's light, as without the volume. (The
// probes beneath it, in its shade, gave the top their dim light in place of the sky's: the
// black rectangle north of the northern house of the starter island, past the volume's first
// row of probes, which lies in the ground and the house.) The floor in front, which the probes
// see, still takes their light.
TEST_F(ProbesGl, ASurfaceNoProbeSeesKeepsTheSkysLight) {
    Room r = room();
    Mesh* slab = box();
    Material grey;
    camera.position = {0.0f, 7.0f, 9.0f};
    camera.target = {0.0f, 1.5f, -1.0f};
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            renderer->begin(camera, sun, environment);
            submitRoom(r);
            renderer->submit(slab, Mat4::compose({0.0f, 3.6f, -2.5f}, Quat{}, {10.0f, 0.4f, 5.0f}), grey, false, 4,
                             nullptr);
            renderer->setGIVolume(roomVolume());
            renderer->end(0.0f);
        }
        return readFloats(renderer->core().targets.sceneFbo, GL_COLOR_ATTACHMENT0, kW, kH);
    };
    const auto at = [&](const std::vector<float>& image, Vec3 p) {
        const Vec4 c = renderer->viewProjFlat * Vec4{p.x, p.y, p.z, 1.0f};
        const int x = static_cast<int>((c.x / c.w * 0.5f + 0.5f) * kW);
        const int y = kH - 1 - static_cast<int>((c.y / c.w * 0.5f + 0.5f) * kH);
        return texel(image, kW, x, y);
    };
    const std::vector<float> on = frames(4);
    ASSERT_TRUE(renderer->core().giEnabled());
    RendererSettings s = renderer->settings;
    s.gi = false;
    renderer->applySettings(s);
    const std::vector<float> off = frames(1);

    const Vec3 top{1.0f, 3.8f, -2.5f}, floor{-3.0f, 0.0f, 1.0f};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(at(on, top)[c], at(off, top)[c], 0.01f * at(off, top)[c]) << "channel " << c;
    }
    // The floor by the red walls is redder with the volume than without it.
    const auto redness = [&](const std::vector<float>& image) { return at(image, floor)[0] / at(image, floor)[1]; };
    EXPECT_GT(redness(on), 1.15f * redness(off));
}

TEST(ScreenSpaceReflections, RaysNeedTaaStepsAValidHistoryAndNoThumbnail) {
    struct Case {
        bool taa;
        int steps;
        bool history;
        bool thumbnail;
        int expected;
    };
    const Case cases[] = {
        {true, 24, true, false, 24}, {true, 200, true, false, 64}, {true, 1, true, false, 1},
        {false, 24, true, false, 0}, {true, 0, true, false, 0},    {true, 24, false, false, 0},
        {true, 24, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taa << " " << c.steps << " " << c.history << " " << c.thumbnail);
        RendererSettings s;
        s.taa = c.taa;
        s.ssrSteps = c.steps;
        EXPECT_EQ(ssrStepCount(s, c.thumbnail, c.history), c.expected);
    }
}

TEST(ScreenSpaceReflections, ThePassRunsInTheLitLightingOnlyAndReflectionsViewsOutsideThumbnails) {
    Renderer renderer;  // no GL needed: reflectionsEnabled reads two fields
    for (int mode = -1; mode < 14; ++mode) {
        renderer.viewMode = mode;
        renderer.thumbnail = false;
        EXPECT_EQ(renderer.core().reflectionsEnabled(), mode == 0 || mode == 2 || mode == 11) << mode;
        renderer.thumbnail = true;
        EXPECT_FALSE(renderer.core().reflectionsEnabled()) << mode;
    }
}

// Every quality and view mode renders a room with a probe and a GI volume without a GL
// error, and the lit views are not black: one entry per quality, each with that quality's own
// renderer (its atlas sizes and programs), at the suite's small size. The test makes that
// renderer itself, so the suite's default one is not made first.
class ProbesGlQuality : public ProbesGl, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        RendererGl::SetUp();
        lookAtTheRoom();
    }
};

TEST_P(ProbesGlQuality, EveryViewModeRenders) {
    const int q = GetParam();
    Room r = room();
    ReflectionProbe p;
    p.center = {0.0f, 1.0f, 0.0f};
    p.extents = {5.0f, 2.0f, 5.0f};
    renderer = std::make_unique<Renderer>();
    renderer->present = false;
    renderer->applySettings(RendererSettings::forQuality(q));
    ASSERT_TRUE(renderer->init(kW, kH, 4));
    for (int mode = 0; mode < kViewModeCount; ++mode) {
        SCOPED_TRACE(testing::Message() << qualityName(q) << " / " << viewModeName(mode));
        renderer->viewMode = mode;
        // The volume takes three frames to come on; what they build (the probe's cube, the
        // volume's light, the temporal history) carries over from one view mode to the next,
        // so every later mode draws its first frame with all of it in place.
        const int frames = mode == 0 ? 3 : 1;
        for (int f = 0; f < frames; ++f) frame(r, true, {p});
        if (mode == 0) {
            EXPECT_EQ(renderer->core().giEnabled(), renderer->settings.gi);
            EXPECT_EQ(renderer->core().probes.probeSlots.size(), 1u);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        if (mode == 0 || mode == 2 || mode == 11) {
            std::vector<uint8_t> img = renderer->readPixels();
            EXPECT_TRUE(std::any_of(img.begin(), img.end(), [](uint8_t v) { return v > 8; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, ProbesGlQuality, testing::Range(0, kQualityCount),
                         [](const testing::TestParamInfo<int>& info) { return std::string(qualityName(info.param)); });

}  // namespace
}  // namespace velko
