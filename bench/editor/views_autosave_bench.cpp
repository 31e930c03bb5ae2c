// The orthographic views and autosave, headless at 1280 x 720 and the editor's own (High)
// quality:
//   orthographicVsPerspectiveFrame: whole editor frames of the starter island in the Top view
//     beside frames of the perspective view it was switched from, by turns (each after a few
//     frames of its own, so the temporal history has settled): medians and their ratio;
//   autosaveFrameAtActors/10000: a level of 10,000 actors with unsaved changes (Realtime off,
//     the frames after the change done, so both frames are the interface's alone); the frame
//     in which autosave falls due (the level's text taken, the write handed to a thread of its
//     own) beside the idle frame just before it, as a ratio, and what was left of the write
//     when that frame ended (the interface does not wait for it).
// Run it from the repository root (the brand art is read from docs/brand).

#include "editor/editor.h"

#include "engine/core/log.h"
#include "engine/platform/gl.h"

#include "bench/support/bench_clock.h"
#include "bench/support/bench_editor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using velko::bench::median;
using velko::bench::msSince;

void orthographicVsPerspectiveFrame(benchmark::State& state) {
    auto editor = velko::bench::headlessEditor();
    if (!velko::bench::startEditor(*editor)) {
        state.SkipWithError("the editor could not start");
        return;
    }
    const auto timedFrame = [&] {
        for (int i = 0; i < 3; ++i) editor->frame(1.0f / 60.0f);
        glFinish();
        const auto t = Clock::now();
        editor->frame(1.0f / 60.0f);
        glFinish();
        return msSince(t);
    };
    velko::setLogLevel(velko::LogLevel::Warn);
    std::vector<double> perspective, top;
    for (auto _ : state) {
        editor->setProjection(velko::ViewProjection::Perspective);
        perspective.push_back(timedFrame());
        editor->setProjection(velko::ViewProjection::Top);
        top.push_back(timedFrame());
    }
    velko::setLogLevel(velko::LogLevel::Info);
    const double p = median(perspective), o = median(top);
    state.counters["perspective_frame_ms"] = p;
    state.counters["top_frame_ms"] = o;
    state.counters["top_over_perspective"] = p > 0.0 ? o / p : 0.0;
}
BENCHMARK(orthographicVsPerspectiveFrame)->Unit(benchmark::kMillisecond)->Iterations(8);

void autosaveFrameAtActors(benchmark::State& state) {
    velko::bench::LargeLevelRun run("autosave", static_cast<int>(state.range(0)), false);
    if (!run.editor) {
        state.SkipWithError("the editor could not start");
        return;
    }
    velko::Editor* editor = run.editor.get();
    std::vector<double> normal, due, write;
    for (auto _ : state) {
        // An edit (the next idle frame writes the undo baseline), then a frame with nothing due.
        editor->select(editor->scene.find("Cube5"));
        editor->deleteSelected();
        // The frames after a change write the undo baseline and the viewport's picture once.
        for (int i = 0; i < 3; ++i) editor->frame(1.0f / 60.0f);
        auto t = Clock::now();
        editor->frame(1.0f / 60.0f);
        normal.push_back(msSince(t));
        // The same frame with the autosave falling due in it.
        editor->autosave.makeDue();
        t = Clock::now();
        editor->frame(1.0f / 60.0f);
        due.push_back(msSince(t));
        t = Clock::now();
        editor->autosave.finishWrite(true);  // the thread's write, waited for only here
        write.push_back(msSince(t));
        editor->undo();
        editor->frame(1.0f / 60.0f);
    }
    const double n = median(normal), d = median(due);
    state.counters["actors"] = static_cast<double>(editor->scene.world.liveCount);
    state.counters["normal_frame_ms"] = n;
    state.counters["autosave_frame_ms"] = d;
    state.counters["autosave_over_normal"] = n > 0.0 ? d / n : 0.0;
    state.counters["write_left_ms"] = median(write);
}
BENCHMARK(autosaveFrameAtActors)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
