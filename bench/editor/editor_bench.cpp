// velko-editor's cost, headless at 1280 x 720 and the editor's own (High) quality:
//   editorStartUp: start-up to the first finished frame, split into its phases (counters, ms):
//     window and both renderers with the interface, the engine and starter content, the level
//     build, the first frame;
//   editorFrameVsViewport: one whole editor frame (level update, viewport image, interface,
//     undo baseline, shortcuts) beside the viewport renderer's frame alone (the same renderer
//     and scene at the same viewport size); the difference is the interface's share;
//   editorFrameFullLog: a million lines logged, then editor frames with the output log drawer
//     open on the full history beside frames with the drawer closed, and the log panel's own
//     interface frame beside an empty one;
//   renderThumbnailsIsland / renderThumbnailsAllModels: every content thumbnail rendered
//     again, for the starter island, then with every model of ../shared/content/models.
// Run it from the repository root (the brand art is read from docs/brand).

#include "editor/editor.h"

#include "engine/content/starter.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/gltf.h"
#include "engine/platform/gl.h"

#include "bench/support/bench_clock.h"
#include "bench/support/bench_editor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using velko::bench::median;
using velko::bench::msSince;

void editorStartUp(benchmark::State& state) {
    double window = 0, content = 0, level = 0, thumbnails = 0, frame = 0;
    for (auto _ : state) {
        auto editor = velko::bench::headlessEditor();
        auto t = Clock::now();
        if (!editor->startUp()) {
            state.SkipWithError("the editor could not start");
            return;
        }
        window += msSince(t);
        t = Clock::now();
        editor->audio.init(false);
        editor->assets.addBuiltins();
        velko::installStarterAssets(editor->assets);
        content += msSince(t);
        t = Clock::now();
        velko::buildStarterLevel(editor->scene, editor->assets, editor->sun, editor->environment, false);
        level += msSince(t);
        t = Clock::now();
        editor->renderThumbnails();
        glFinish();
        thumbnails += msSince(t);
        editor->applyStartOptions();
        t = Clock::now();
        editor->frame(1.0f / 60.0f);
        glFinish();
        frame += msSince(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["window_renderers_ui_ms"] = window / n;
    state.counters["starter_content_ms"] = content / n;
    state.counters["level_build_ms"] = level / n;
    state.counters["thumbnails_ms"] = thumbnails / n;
    state.counters["first_frame_ms"] = frame / n;
}
BENCHMARK(editorStartUp)->Unit(benchmark::kMillisecond)->Iterations(3);

// One editor on the island for the frame benchmarks, past its first frames.
velko::Editor& islandEditor() {
    static std::unique_ptr<velko::Editor> editor = [] {
        auto e = velko::bench::headlessEditor();
        if (velko::bench::startEditor(*e)) {
            for (int i = 0; i < 10; ++i) e->frame(1.0f / 60.0f);
        }
        return e;
    }();
    return *editor;
}

// Whole editor frames and viewport-only frames in alternation, so that both see the same
// machine: medians of each and of the pairwise differences (the interface's share).
void editorFrameVsViewport(benchmark::State& state) {
    velko::Editor& editor = islandEditor();
    if (!editor.window) {
        state.SkipWithError("the editor could not start");
        return;
    }
    const velko::Camera camera = editor.frameCamera();
    std::vector<double> whole, viewport, share;
    for (auto _ : state) {
        auto t = Clock::now();
        editor.frame(1.0f / 60.0f);
        glFinish();
        const double a = msSince(t);
        t = Clock::now();
        editor.renderer.begin(camera, editor.sun, editor.environment);
        editor.scene.submit(editor.renderer, editor.selected);
        editor.renderer.end(1.0f / 60.0f);
        glFinish();
        const double b = msSince(t);
        whole.push_back(a);
        viewport.push_back(b);
        share.push_back(a - b);
    }
    state.counters["editor_frame_ms"] = median(whole);
    state.counters["viewport_frame_ms"] = median(viewport);
    state.counters["interface_share_ms"] = median(share);
    state.counters["viewport_w"] = editor.renderer.width;
    state.counters["viewport_h"] = editor.renderer.height;
}
BENCHMARK(editorFrameVsViewport)->Unit(benchmark::kMillisecond)->Iterations(15);

// The output log with a full history: a million lines logged first (off the console; the
// history keeps its last 1000), then whole editor frames with the log drawer open and with
// the drawer closed in alternation, and the log panel's own share (its interface frame with
// the GL draw, against an empty interface frame).
void editorFrameFullLog(benchmark::State& state) {
    velko::Editor& editor = islandEditor();
    if (!editor.window) {
        state.SkipWithError("the editor could not start");
        return;
    }
    velko::setLogLevel(velko::LogLevel::Error);
    auto t = Clock::now();
    for (int i = 0; i < 1000000; ++i) velko::log(velko::LogLevel::Info, "bench line %d of a long run", i);
    const double logMs = msSince(t);
    velko::setLogLevel(velko::LogLevel::Info);

    const int w = editor.window->width(), h = editor.window->height();
    const velko::UiRect drawer{0.0f, static_cast<float>(h) - 28.0f - editor.drawerHeight, static_cast<float>(w),
                               editor.drawerHeight};
    // One interface frame into the screen target, with or without the log panel.
    const auto panelFrame = [&](bool withLog) {
        editor.screenTarget.bind();
        editor.uiRenderer.begin(w, h);
        editor.ui.beginFrame(editor.uiRenderer, editor.window->input, 1.0f / 60.0f);
        if (withLog) editor.drawOutputLog(drawer);
        editor.ui.endFrame();
        editor.uiRenderer.end();
        glFinish();
    };
    std::vector<double> open, closed, panel, empty;
    for (auto _ : state) {
        editor.drawer = velko::DrawerTab::OutputLog;
        t = Clock::now();
        editor.frame(1.0f / 60.0f);
        glFinish();
        open.push_back(msSince(t));
        editor.drawer = velko::DrawerTab::Closed;
        t = Clock::now();
        editor.frame(1.0f / 60.0f);
        glFinish();
        closed.push_back(msSince(t));
        t = Clock::now();
        panelFrame(true);
        panel.push_back(msSince(t));
        t = Clock::now();
        panelFrame(false);
        empty.push_back(msSince(t));
    }
    state.counters["log_million_lines_ms"] = logMs;
    state.counters["history_entries"] = static_cast<double>(velko::logHistory().size());
    state.counters["frame_log_open_ms"] = median(open);
    state.counters["frame_drawer_closed_ms"] = median(closed);
    state.counters["log_panel_ui_ms"] = median(panel);
    state.counters["empty_ui_ms"] = median(empty);
}
BENCHMARK(editorFrameFullLog)->Unit(benchmark::kMillisecond)->Iterations(15);

// All thumbnails again (as at start-up and "Regenerate Thumbnails"): the starter island's
// meshes, then the same with every model of ../shared/content/models imported.
void renderThumbnailsTimed(benchmark::State& state, velko::Editor& editor) {
    for (auto _ : state) {
        editor.renderThumbnails();
        glFinish();
    }
    state.counters["thumbnails"] = static_cast<double>(editor.thumbnails.size());
    state.counters["models"] = static_cast<double>(editor.assets.models.size());
}

void renderThumbnailsIsland(benchmark::State& state) {
    velko::Editor& editor = islandEditor();
    if (!editor.window) {
        state.SkipWithError("the editor could not start");
        return;
    }
    renderThumbnailsTimed(state, editor);
}
BENCHMARK(renderThumbnailsIsland)->Unit(benchmark::kMillisecond)->Iterations(3);

void renderThumbnailsAllModels(benchmark::State& state) {
    velko::Editor& editor = islandEditor();
    if (!editor.window) {
        state.SkipWithError("the editor could not start");
        return;
    }
    for (const std::string& path : velko::listDirectory("../shared/content/models", {"glb", "gltf"})) {
        velko::importGltf(path, editor.assets);
    }
    renderThumbnailsTimed(state, editor);
}
BENCHMARK(renderThumbnailsAllModels)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
