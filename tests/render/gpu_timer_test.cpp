#include "engine/render/gpu_timer.h"

#include "engine/core/log.h"
#include "engine/platform/gl.h"

#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace velko {
namespace {

// --- A fake timer-query driver -------------------------------------------------------------
// The timer's six GL entry points are swapped for these, so results, readiness and the
// calls made can be controlled exactly without a context.

struct FakeQueries {
    struct Result {
        bool ready = true;
        GLuint64 ns = 0;
    };
    GLuint nextId = 100;
    GLuint active = 0;                     // query between begin and end; 0 = none
    std::vector<GLuint> begun;             // ids in glBeginQuery order
    std::map<GLuint, Result> results;      // what glGetQueryObject* answers per id
    std::vector<GLuint> resultReads;       // ids whose GL_QUERY_RESULT was read
    std::vector<GLuint> deleted;
    int calls = 0;                         // every GL call of the timer
    bool nestedBegin = false;              // a begin while another query was active
    int finishes = 0;                      // glFinish calls
    double queuedMs = 0.0;                 // work queued on the "GPU": glFinish waits it out
};
FakeQueries* gFake = nullptr;

void APIENTRY fakeGenQueries(GLsizei n, GLuint* ids) {
    ++gFake->calls;
    for (GLsizei i = 0; i < n; ++i) ids[i] = gFake->nextId++;
}
void APIENTRY fakeDeleteQueries(GLsizei n, const GLuint* ids) {
    ++gFake->calls;
    for (GLsizei i = 0; i < n; ++i) gFake->deleted.push_back(ids[i]);
}
void APIENTRY fakeBeginQuery(GLenum target, GLuint id) {
    ++gFake->calls;
    EXPECT_EQ(target, static_cast<GLenum>(GL_TIME_ELAPSED));
    if (gFake->active != 0) gFake->nestedBegin = true;
    gFake->active = id;
    gFake->begun.push_back(id);
}
void APIENTRY fakeEndQuery(GLenum target) {
    ++gFake->calls;
    EXPECT_EQ(target, static_cast<GLenum>(GL_TIME_ELAPSED));
    EXPECT_NE(gFake->active, 0u) << "glEndQuery without an active query";
    gFake->active = 0;
}
void APIENTRY fakeGetQueryObjectuiv(GLuint id, GLenum pname, GLuint* out) {
    ++gFake->calls;
    EXPECT_EQ(pname, static_cast<GLenum>(GL_QUERY_RESULT_AVAILABLE));
    *out = gFake->results[id].ready ? 1u : 0u;
}
void APIENTRY fakeGetQueryObjectui64v(GLuint id, GLenum pname, GLuint64* out) {
    ++gFake->calls;
    EXPECT_EQ(pname, static_cast<GLenum>(GL_QUERY_RESULT));
    EXPECT_TRUE(gFake->results[id].ready) << "result read before it was available (a stall)";
    gFake->resultReads.push_back(id);
    *out = gFake->results[id].ns;
}

// Waits out the queued work by sleeping: the wall clock passes as it would while a driver
// drains, without spending a core the run's other tests need.
void APIENTRY fakeFinish() {
    ++gFake->finishes;
    const double until = seconds() + gFake->queuedMs / 1000.0;
    for (double now = seconds(); now < until; now = seconds()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(until - now));
    }
    gFake->queuedMs = 0.0;
}

class GpuTimerFake : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = {glGenQueries, glDeleteQueries,     glBeginQuery,          glEndQuery,
                  glGetQueryObjectuiv, glGetQueryObjectui64v, glFinish};
        gFake = &mFake;
        glGenQueries = fakeGenQueries;
        glDeleteQueries = fakeDeleteQueries;
        glBeginQuery = fakeBeginQuery;
        glEndQuery = fakeEndQuery;
        glGetQueryObjectuiv = fakeGetQueryObjectuiv;
        glGetQueryObjectui64v = fakeGetQueryObjectui64v;
        glFinish = fakeFinish;
    }
    void TearDown() override {
        EXPECT_FALSE(mFake.nestedBegin) << "two timer queries were active at once";
        glGenQueries = mSaved.gen;
        glDeleteQueries = mSaved.del;
        glBeginQuery = mSaved.begin;
        glEndQuery = mSaved.end;
        glGetQueryObjectuiv = mSaved.avail;
        glGetQueryObjectui64v = mSaved.result;
        glFinish = mSaved.finish;
        gFake = nullptr;
    }

    // Every query begun so far reports `ms` milliseconds.
    void answerAll(double ms, bool ready = true) {
        for (GLuint id : mFake.begun) mFake.results[id] = {ready, static_cast<GLuint64>(ms * 1e6)};
    }
    // The most recently begun query reports `ms`.
    void answerLast(double ms, bool ready = true) {
        mFake.results[mFake.begun.back()] = {ready, static_cast<GLuint64>(ms * 1e6)};
    }

    // One frame timing the given passes in order; the clock is advanced inside each pass
    // so every CPU sample is above zero.
    static void frame(GpuTimer& t, std::initializer_list<const char*> names) {
        t.beginFrame();
        for (const char* n : names) {
            t.begin(n);
            const double start = seconds();
            while (seconds() == start) {
            }
        }
        t.endFrame();
    }

    struct Saved {
        PFNGLGENQUERIESPROC gen;
        PFNGLDELETEQUERIESPROC del;
        PFNGLBEGINQUERYPROC begin;
        PFNGLENDQUERYPROC end;
        PFNGLGETQUERYOBJECTUIVPROC avail;
        PFNGLGETQUERYOBJECTUI64VPROC result;
        PFNGLFINISHPROC finish;
    } mSaved{};
    FakeQueries mFake;
};

TEST_F(GpuTimerFake, PassesKeepFirstAppearanceOrderAndGpuLagsFourFrames) {
    GpuTimer t;
    EXPECT_TRUE(GpuTimer::available());
    EXPECT_EQ(mFake.calls, 0);  // no GL call before the first pass
    for (int f = 0; f < 4; ++f) {
        frame(t, {"Shadows", "Lighting", "Post"});
        answerAll(2.0);
        ASSERT_EQ(t.passes.size(), 3u);
        for (const GpuTimer::Pass& p : t.passes) {
            EXPECT_EQ(p.gpuMs, 0.0f) << p.name << " frame " << f;
            EXPECT_GT(p.cpuMs, 0.0f) << p.name;
        }
    }
    EXPECT_EQ(t.passes[0].name, "Shadows");
    EXPECT_EQ(t.passes[1].name, "Lighting");
    EXPECT_EQ(t.passes[2].name, "Post");
    EXPECT_TRUE(mFake.resultReads.empty());

    t.beginFrame();  // the fifth frame reads what the first issued
    for (const GpuTimer::Pass& p : t.passes) {
        EXPECT_FLOAT_EQ(p.gpuMs, 2.0f) << p.name;
        EXPECT_FLOAT_EQ(p.lastGpuMs, 2.0f) << p.name;
    }
    EXPECT_FLOAT_EQ(t.totalGpuMs(), 6.0f);
    EXPECT_FLOAT_EQ(t.totalCpuMs(), t.passes[0].cpuMs + t.passes[1].cpuMs + t.passes[2].cpuMs);
    EXPECT_EQ(mFake.resultReads.size(), 3u);
}

TEST_F(GpuTimerFake, SmoothingResetAndRepeatedPasses) {
    GpuTimer t;
    // Frame 0 times "A" twice (4 + 6 ms) and "B" once (10 ms).
    t.beginFrame();
    t.begin("A");
    t.begin("B");  // closes A
    answerLast(10.0);
    t.begin("A");
    t.end();
    t.end();  // nothing open: no effect
    t.endFrame();
    mFake.results[mFake.begun[0]] = {true, 4000000};
    mFake.results[mFake.begun[2]] = {true, 6000000};
    ASSERT_EQ(t.passes.size(), 2u);
    for (int f = 1; f < 4; ++f) frame(t, {});
    t.beginFrame();
    EXPECT_FLOAT_EQ(t.passes[0].lastGpuMs, 10.0f);  // the frame's queries summed
    EXPECT_FLOAT_EQ(t.passes[0].gpuMs, 10.0f);
    EXPECT_FLOAT_EQ(t.passes[1].gpuMs, 10.0f);
    t.endFrame();

    // Frame 5 issues 20 ms for A, read at frame 9: v + 0.1 (s - v) = 11.
    frame(t, {"A"});
    answerLast(20.0);
    for (int f = 6; f < 9; ++f) frame(t, {});
    t.beginFrame();
    EXPECT_FLOAT_EQ(t.passes[0].gpuMs, 11.0f);
    EXPECT_FLOAT_EQ(t.passes[0].lastGpuMs, 20.0f);
    EXPECT_FLOAT_EQ(t.passes[1].gpuMs, 10.0f);  // B did not run: keeps its values
    EXPECT_FLOAT_EQ(t.totalGpuMs(), 21.0f);
    t.endFrame();

    // After reset the next sample is taken unchanged.
    t.reset();
    EXPECT_EQ(t.totalGpuMs(), 0.0f);
    EXPECT_EQ(t.totalCpuMs(), 0.0f);
    ASSERT_EQ(t.passes.size(), 2u);
    frame(t, {"A"});
    answerLast(30.0);
    EXPECT_GT(t.passes[0].cpuMs, 0.0f);
    EXPECT_EQ(t.passes[1].cpuMs, 0.0f);
    for (int f = 11; f < 14; ++f) frame(t, {});
    t.beginFrame();
    EXPECT_FLOAT_EQ(t.passes[0].gpuMs, 30.0f);
    EXPECT_EQ(t.passes[1].gpuMs, 0.0f);
}

TEST_F(GpuTimerFake, UnreadyResultIsDroppedWithoutWaiting) {
    GpuTimer t;
    frame(t, {"A"});
    answerAll(5.0);
    for (int f = 1; f < 4; ++f) frame(t, {});
    t.beginFrame();  // frame 4 reads frame 0: 5 ms
    t.begin("A");
    answerLast(7.0, /*ready=*/false);
    t.endFrame();
    for (int f = 5; f < 8; ++f) frame(t, {});
    const size_t readsBefore = mFake.resultReads.size();
    t.beginFrame();  // frame 8 finds frame 4's query not ready: dropped
    EXPECT_EQ(mFake.resultReads.size(), readsBefore);
    EXPECT_FLOAT_EQ(t.passes[0].gpuMs, 5.0f);
    EXPECT_FLOAT_EQ(t.passes[0].lastGpuMs, 5.0f);
    t.endFrame();
    // Ready later, it is not looked at again: it is no longer pending.
    mFake.results[mFake.begun.back()].ready = true;
    for (int f = 9; f < 12; ++f) frame(t, {});
    t.beginFrame();
    EXPECT_FLOAT_EQ(t.passes[0].gpuMs, 5.0f);
    EXPECT_EQ(mFake.resultReads.size(), readsBefore);
}

TEST_F(GpuTimerFake, QueriesAreCreatedOncePerSlotPositionAndDeleted) {
    std::vector<GLuint> deleted;
    {
        GpuTimer t;
        for (int f = 0; f < 8; ++f) frame(t, {"A", "B"});
        EXPECT_EQ(mFake.nextId - 100, 8u);  // 4 slots x 2 positions, reused after the first lap
        frame(t, {"A", "B", "C"});          // frame 8 uses slot 0 with one more pass
        EXPECT_EQ(mFake.nextId - 100, 9u);
        EXPECT_EQ(t.slots[0].size(), 3u);
        EXPECT_EQ(t.slots[1].size(), 2u);
        frame(t, {"A"});                    // a shorter frame keeps the slot's queries
        EXPECT_EQ(t.slots[1].size(), 2u);
        // endFrame closed the pass left open each frame.
        EXPECT_EQ(mFake.active, 0u);
        EXPECT_EQ(t.current, -1);
        EXPECT_EQ(t.frame, 10);
    }
    std::vector<GLuint> expected;
    for (GLuint id = 100; id < 109; ++id) expected.push_back(id);
    std::sort(mFake.deleted.begin(), mFake.deleted.end());
    EXPECT_EQ(mFake.deleted, expected);
}

TEST_F(GpuTimerFake, WithoutTheTimerEntryPointOnlyCpuTimesAreKept) {
    glGetQueryObjectui64v = nullptr;
    {
        GpuTimer t;
        EXPECT_FALSE(GpuTimer::available());
        for (int f = 0; f < 6; ++f) frame(t, {"A", "B"});
        EXPECT_GT(t.passes[0].cpuMs, 0.0f);
        EXPECT_GT(t.totalCpuMs(), 0.0f);
        EXPECT_EQ(t.totalGpuMs(), 0.0f);
        EXPECT_EQ(t.passes[1].lastGpuMs, 0.0f);
        EXPECT_TRUE(t.slots[0].empty());
    }
    EXPECT_EQ(mFake.calls, 0);
}

// Exact times: the pipeline drained before and after every pass, each pass's time the wall
// clock between the two, there in the frame that ran it (no query is made): the work queued
// before a pass is not its own, the work it queued is, however long the driver takes to run it.
// The queued times are far apart (a second before the pass, a fifth of one in it), so a test
// process the machine's load holds back for a while still tells them apart.
TEST_F(GpuTimerFake, ExactTimesDrainAroundEachPassAndCountWhatThePassQueued) {
    constexpr double kBeforeMs = 1000.0;  // left by whatever ran before the first pass
    constexpr double kOwnMs = 200.0;      // A's own draws, run by the driver after begin returned
    GpuTimer t;
    t.exact = true;
    t.beginFrame();
    mFake.queuedMs = kBeforeMs;
    t.begin("A");
    mFake.queuedMs = kOwnMs;
    t.begin("B");
    t.end();  // B queued nothing
    t.endFrame();
    EXPECT_EQ(mFake.finishes, 4);
    EXPECT_TRUE(mFake.begun.empty()) << "a timer query in exact mode";
    ASSERT_EQ(t.passes.size(), 2u);
    EXPECT_GE(t.passes[0].lastGpuMs, kOwnMs);
    EXPECT_LT(t.passes[0].lastGpuMs, kBeforeMs) << "the work queued before the pass counted as its own";
    EXPECT_EQ(t.passes[0].gpuMs, t.passes[0].lastGpuMs);
    EXPECT_LT(t.passes[1].lastGpuMs, kOwnMs) << "the work A queued counted as B's";
    t.beginFrame();  // nothing pending to collect: the times stay
    EXPECT_GE(t.passes[0].lastGpuMs, kOwnMs);
}

// --- On the real driver ---------------------------------------------------------------------

class GpuTimerGl : public GlFixture {};

TEST_F(GpuTimerGl, MeasuresClearsOnTheDriver) {
    ASSERT_TRUE(GpuTimer::available());
    GpuTimer t;
    for (int f = 0; f < 6; ++f) {
        t.beginFrame();
        if (f == 4) {
            EXPECT_GT(t.passes[0].lastGpuMs, 0.0f) << "first result arrives in the fifth frame";
        } else if (f < 4) {
            EXPECT_TRUE(t.passes.empty() || t.passes[0].gpuMs == 0.0f);
        }
        t.begin("Clear");
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        t.begin("Idle");
        t.endFrame();
        glFinish();
    }
    ASSERT_EQ(t.passes.size(), 2u);
    EXPECT_EQ(t.passes[0].name, "Clear");
    EXPECT_EQ(t.passes[1].name, "Idle");
}

}  // namespace
}  // namespace velko
