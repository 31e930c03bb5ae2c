// velko-editor's cost, headless at 1280 x 720 and the editor's own (High) quality:
//   editorStartUp: start-up to the first finished frame, split into its phases (counters, ms):
//     window and both renderers with the interface, the engine and starter content, the level
//     build, the first frame;
//   editorStartUpPreferences: the whole start-up reading a 1 MB preferences file of short
//     lines beside one without the file, by turns (the ratio of the two);
//   editorFrameVsViewport: one whole editor frame (level update, viewport image, interface,
//     undo baseline, shortcuts) beside the viewport renderer's frame alone (the same renderer
//     and scene at the same viewport size); the difference is the interface's share;
//   editorFrameFullLog: a million lines logged, then editor frames with the output log drawer
//     open on the full history beside frames with the drawer closed, and the log panel's own
//     interface frame beside an empty one;
//   editorCameraFlight: a right-drag flight through the island with dynamic resolution off and
//     on, by turns (see below);
//   editorCameraFlightDetected: the same flight at High and at the quality detected on this
//     machine, by turns;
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
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

using velko::bench::median;
using velko::bench::msSince;

// One round of two measures by turns, so that neither always meets the machine later: `a`
// first in even rounds, `b` first in odd ones. Returns {a's, b's}.
template <typename A, typename B>
std::pair<double, double> byTurns(int round, A&& a, B&& b) {
    if (round % 2 == 0) {
        const double first = a();
        return {first, b()};
    }
    const double first = b();
    return {a(), first};
}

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
        if (!editor->audio.init(false)) {
            state.SkipWithError("the offline mixer could not start");
            return;
        }
        editor->assets.addBuiltins();
        velko::installStarterAssets(editor->assets);
        content += msSince(t);
        t = Clock::now();
        velko::buildStarterLevel(editor->scene, editor->assets, editor->sun, editor->environment, false);
        level += msSince(t);
        t = Clock::now();
        if (!editor->renderThumbnails()) {
            state.SkipWithError("the thumbnails stopped early");
            return;
        }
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

// A start-up (window and renderers, content, level, thumbnails, first frame) that reads a
// preferences file of 1 MB of short lines, as a window's start reads the user's, beside one
// whose file is missing: the two by turns, each kind first every other round, after one start
// not counted. Counters: each
// kind's median start-up and the median of the rounds' ratios (with the file over without).
double startUpReading(const std::string& preferences) {
    auto editor = velko::bench::headlessEditor();
    const auto t = Clock::now();
    if (!editor->startUp()) return -1.0;
    editor->loadPreferences(preferences);
    if (!editor->buildContent()) return -1.0;
    editor->applyStartOptions();
    editor->frame(1.0f / 60.0f);
    glFinish();
    return msSince(t);
}

void editorStartUpPreferences(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path() / ("velko-prefs-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string big = folder + "/editor.prefs", none = folder + "/none.prefs";
    {
        // "k0 1", "k1 1", ...: 1 MB of distinct keys, the file's cap.
        std::string text;
        for (int i = 0; text.size() < (size_t(1) << 20) - 16; ++i) {
            text += 'k';  // appended piece by piece: GCC 12 warns (-Wrestrict) of "k" + ... wrongly
            text += std::to_string(i);
            text += " 1\n";
        }
        if (!velko::writeFile(big, text.data(), text.size())) {
            state.SkipWithError("could not write the preferences file");
            return;
        }
    }
    startUpReading(none);  // warm-up: the process's first start compiles its shader programs
    std::vector<double> with, without, ratio;
    int round = 0;
    for (auto _ : state) {
        const auto [withMs, withoutMs] =
            byTurns(round++, [&] { return startUpReading(big); }, [&] { return startUpReading(none); });
        if (withMs < 0.0 || withoutMs < 0.0) {
            state.SkipWithError("the editor could not start");
            break;
        }
        with.push_back(withMs);
        without.push_back(withoutMs);
        ratio.push_back(withMs / withoutMs);
    }
    std::filesystem::remove_all(folder);
    state.counters["with_1mb_prefs_ms"] = median(with);
    state.counters["without_ms"] = median(without);
    state.counters["with_x_without"] = median(ratio);
}
BENCHMARK(editorStartUpPreferences)->Unit(benchmark::kMillisecond)->Iterations(6);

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

// The camera flight: the right button held over the viewport and W held, the mouse turning the
// view a little each frame, through the island from the start-up view; flown with dynamic
// resolution off (every frame at the viewport's full size, the editor before it) and on
// (holding kViewportFrameTargetMs), by turns and each from the same start. Every frame is fed
// its own time as its step, as the interactive editor's loop feeds it (so a flight at fewer
// frames a second covers more ground a frame, as by hand). Each flight starts from a dozen
// still frames, fed their times too and not counted: dynamic resolution, started afresh when
// the option is turned on, stands at full size and has measured it, as when a user who has been
// looking at the view starts to fly. Counters: each kind's frames per second over its flights,
// the median of the rounds' ratios (dynamic over fixed) and the dynamic flights' mean render
// scale.
constexpr int kFlightFrames = 40;

double flyThroughTheIsland(velko::Editor& editor, bool dynamic, std::vector<double>* scales) {
    const velko::Vec3 start = editor.cameraPosition;
    const float yaw = editor.cameraYaw, pitch = editor.cameraPitch;
    editor.viewportState.dynamicResolution = dynamic;
    editor.applyViewportOptions();
    velko::Input& in = editor.window->input;
    // Standing still first, each frame fed its time: turning the option on starts dynamic
    // resolution afresh, and a user starts a flight from a view the controller has measured.
    double step = 1.0 / 60.0;
    for (int i = 0; i < 12; ++i) {
        const auto t = Clock::now();
        editor.frame(static_cast<float>(step));
        glFinish();
        step = std::min(msSince(t) / 1000.0, 0.1);
        in.beginFrame();
    }
    in.beginFrame();
    in.mouse = {editor.viewportRect.x + 0.5f * editor.viewportRect.w, editor.viewportRect.y + 0.5f * editor.viewportRect.h};
    in.pressButton(2, editor.inputClock());
    in.pressKey(velko::Key::W, 0);
    double total = 0.0;
    for (int i = 0; i < kFlightFrames; ++i) {
        const auto t = Clock::now();
        editor.frame(static_cast<float>(step));
        glFinish();
        const double ms = msSince(t);
        total += ms;
        step = std::min(ms / 1000.0, 0.1);  // the editor's cap on a frame's step
        if (scales != nullptr) scales->push_back(editor.renderer.stats.renderScale);
        in.beginFrame();
        in.mouseDelta = {3.0f, 0.0f};
    }
    in.beginFrame();
    in.releaseButton(2);
    in.releaseKey(velko::Key::W);
    editor.frame(static_cast<float>(step));
    glFinish();
    in.beginFrame();
    editor.cameraPosition = start;
    editor.cameraYaw = yaw;
    editor.cameraPitch = pitch;
    return 1000.0 * kFlightFrames / total;
}

void editorCameraFlight(benchmark::State& state) {
    velko::Editor& editor = islandEditor();
    if (!editor.window) {
        state.SkipWithError("the editor could not start");
        return;
    }
    const bool wasDynamic = editor.viewportState.dynamicResolution;
    flyThroughTheIsland(editor, false, nullptr);  // warm-up: programs of both kinds built
    flyThroughTheIsland(editor, true, nullptr);
    std::vector<double> fixedFps, dynamicFps, ratio, scales;
    int round = 0;
    for (auto _ : state) {
        const auto [fixed, dynamic] = byTurns(
            round++, [&] { return flyThroughTheIsland(editor, false, nullptr); },
            [&] { return flyThroughTheIsland(editor, true, &scales); });
        fixedFps.push_back(fixed);
        dynamicFps.push_back(dynamic);
        ratio.push_back(dynamic / fixed);
    }
    editor.viewportState.dynamicResolution = wasDynamic;
    editor.applyViewportOptions();
    double sum = 0.0;
    for (double s : scales) sum += s;
    state.counters["fixed_fps"] = median(fixedFps);
    state.counters["dynamic_fps"] = median(dynamicFps);
    state.counters["dynamic_x_fixed"] = median(ratio);
    state.counters["dynamic_mean_scale"] = scales.empty() ? 0.0 : sum / static_cast<double>(scales.size());
    state.counters["viewport_w"] = editor.renderer.width;
    state.counters["viewport_h"] = editor.renderer.height;
}
BENCHMARK(editorCameraFlight)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same flight with dynamic resolution on (the editor's default) at High, the quality a run
// started before detection, and at the quality the editor detects on this machine (Detect
// again: its viewport measured for its frame target), by turns and each from the same start.
// Counters: the detected level, each level's frames per second over its flights and the median
// of the rounds' ratios (detected over High).
void editorCameraFlightDetected(benchmark::State& state) {
    velko::Editor& editor = islandEditor();
    if (!editor.window) {
        state.SkipWithError("the editor could not start");
        return;
    }
    const int high = static_cast<int>(velko::Quality::High);
    const int wasQuality = editor.renderer.settings.quality;
    const bool wasDynamic = editor.viewportState.dynamicResolution;
    editor.detectQualityNow();
    const int detected = editor.renderer.settings.quality;
    auto fly = [&](int level) {
        editor.setQuality(level, false);
        return flyThroughTheIsland(editor, true, nullptr);
    };
    fly(high);  // warm-up: both levels' programs built
    fly(detected);
    std::vector<double> highFps, detectedFps, ratio;
    int round = 0;
    for (auto _ : state) {
        const auto [highRound, detectedRound] = byTurns(round++, [&] { return fly(high); }, [&] { return fly(detected); });
        highFps.push_back(highRound);
        detectedFps.push_back(detectedRound);
        ratio.push_back(detectedRound / highRound);
    }
    editor.setQuality(wasQuality, false);
    editor.viewportState.dynamicResolution = wasDynamic;
    editor.applyViewportOptions();
    state.counters["detected_quality"] = detected;
    state.counters["high_fps"] = median(highFps);
    state.counters["detected_fps"] = median(detectedFps);
    state.counters["detected_x_high"] = median(ratio);
}
BENCHMARK(editorCameraFlightDetected)->Unit(benchmark::kMillisecond)->Iterations(3);

// All thumbnails again (as at start-up and "Regenerate Thumbnails"): the starter island's
// meshes, then the same with every model of ../shared/content/models imported.
void renderThumbnailsTimed(benchmark::State& state, velko::Editor& editor) {
    for (auto _ : state) {
        if (!editor.renderThumbnails()) {
            state.SkipWithError("the thumbnails stopped early");
            return;
        }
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
        (void)velko::importGltf(path, editor.assets);  // one that does not import is logged and left out
    }
    renderThumbnailsTimed(state, editor);
}
BENCHMARK(renderThumbnailsAllModels)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
