// Steady frames and renderer lifetimes: recording the model history of a warmed-up scene
// allocates nothing, and re-creating targets or re-initialising leaks no GL object.
//
// This file replaces the global operator new of the render test program with a counting
// one (it still allocates through malloc, so the sanitizers see every block).
#include "tests/render/render_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// GCC sees free() paired with the new-expressions that these very operators serve and
// calls it a mismatch; here the pairing is the point.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<size_t> gAllocations{0};
}  // namespace

// Every form is replaced, so that blocks from any of them (the GL driver's own C++ code
// uses the nothrow ones) come back through the same free().
void* countedAlloc(std::size_t size, std::size_t align) noexcept {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    if (align <= alignof(std::max_align_t)) return std::malloc(size);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}
void* operator new(std::size_t n) {
    if (void* p = countedAlloc(n, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = countedAlloc(n, std::size_t(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlloc(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlloc(n, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace velko {
namespace {

class FrameResources : public RendererGl {};

TEST_F(FrameResources, SteadyFramesRecordTheirModelHistoryWithoutAllocating) {
    makeRenderer(32, 32);
    Mesh* mesh = box();
    Material plain;
    // Draws with ids, one of them moving every frame, submitted after a few frames that let
    // the lists and the history reach their sizes.
    size_t allocations = 0;
    for (int f = 0; f < 5; ++f) {
        renderer->begin(camera, sun, environment);
        gAllocations = 0;
        gCounting = true;
        for (int i = 0; i < 600; ++i) {
            const float x = float(i % 30) * 0.2f - 3.0f, y = float(i / 30) * 0.2f - 2.0f;
            const float shift = i == 7 ? float(f) * 0.01f : 0.0f;
            const Mat4 model = Mat4::compose({x + shift, y, -2.0f}, Quat{}, {0.1f, 0.1f, 0.1f});
            renderer->submit(mesh, model, plain, false, uint64_t(i) + 1, nullptr);
        }
        gCounting = false;
        allocations = gAllocations.load();
        renderer->end(1.0f / 60.0f);
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(renderer->movingObjects.count(8), 1u);  // the history still works
    EXPECT_EQ(renderer->movingObjects.size(), 1u);
    EXPECT_EQ(renderer->core().prevModels.size(), 600u);
}

// A steady frame with a reflection probe being refreshed and a GI volume being recaptured
// and relit reuses the passes' lists: it allocates nothing once warmed up.
TEST_F(FrameResources, ProbeAndGIFramesAllocateNothingOnceWarm) {
    makeRenderer(32, 18);
    Mesh* mesh = box();
    Material plain;
    Light lamp;
    lamp.position = {0.0f, 1.0f, 0.0f};
    lamp.range = 6.0f;
    size_t allocations = 0;
    for (int f = 0; f < 8; ++f) {
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, Mat4::compose({0.0f, 0.0f, 0.0f}, Quat{}, {4.0f, 0.2f, 4.0f}), plain, false, 1, nullptr);
        renderer->addLight(lamp);
        ReflectionProbe probe;
        probe.center = {0.0f, 1.0f, 0.0f};
        renderer->addReflectionCapture(probe);
        GIVolume volume;
        volume.extents = {2.0f, 1.0f, 2.0f};
        volume.spacing = 2.0f;
        renderer->setGIVolume(volume);
        // A new state key each frame re-renders the probe, a new generation recaptures GI.
        ++renderer->reflectionGeneration;
        ++renderer->giGeneration;
        gAllocations = 0;
        gCounting = true;
        renderer->end(0.0f);
        gCounting = false;
        allocations = gAllocations.load();
    }
    ASSERT_TRUE(renderer->core().giEnabled());
    EXPECT_EQ(renderer->core().gi.capturedLastFrame, 8);
    EXPECT_EQ(allocations, 0u);
}

// Live GL texture and framebuffer names, by probing the name range.
std::pair<int, int> liveGlObjects() {
    static auto isTexture = reinterpret_cast<PFNGLISTEXTUREPROC>(getGlProc("glIsTexture"));
    static auto isFramebuffer = reinterpret_cast<PFNGLISFRAMEBUFFERPROC>(getGlProc("glIsFramebuffer"));
    int textures = 0, framebuffers = 0;
    for (GLuint name = 1; name < (1u << 16); ++name) {
        textures += isTexture(name) == GL_TRUE ? 1 : 0;
        framebuffers += isFramebuffer(name) == GL_TRUE ? 1 : 0;
    }
    return {textures, framebuffers};
}

TEST_F(FrameResources, ResizeBeforeInitInitTwiceAndNewFogVolumesLeakNothing) {
    const std::pair<int, int> before = liveGlObjects();
    {
        Renderer r;
        r.present = false;
        (void)r.resize(24, 16);  // before init: only that nothing leaks counts here
        ASSERT_TRUE(r.init(32, 16, 4));
        ASSERT_TRUE(r.init(40, 20, 4));  // twice
        EXPECT_EQ(r.width, 40);
        // The froxel volume is re-made by new fog settings and by a resize.
        RendererSettings s = r.settings;
        s.fogTile = 8;
        r.applySettings(s);
        ASSERT_TRUE(r.resize(48, 20));
        environment.volumetricFog = true;
        r.begin(camera, sun, environment);
        r.end(0.0f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_EQ(liveGlObjects(), before);
}

}  // namespace
}  // namespace velko
