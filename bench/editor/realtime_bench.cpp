// velko-editor with Realtime off, in a real X window at 1280 x 720 and the editor's own (High)
// quality, and the cost of undo and redo in a large level:
//   interfaceFrameRealtimeOff/0: once the viewport has settled, whole editor frames
//     (interface, blit, swap) whose input only changes the interface (the pointer moving
//     between two menu titles); the viewport renders none of them (viewport_frames stays 0);
//     /1 the same with Realtime on, where every frame renders the viewport too (as before);
//   idleCpu/0 and idleCpu/1: velko-editor started as a program (Realtime off, then on), left
//     alone until it settles, then its CPU time over 10 s, as a share of one core;
//   undoRedoAtActors/10000: a level of 10,000 actors; Undo and Redo of a deletion beside Save
//     (as ratios to the save), and an idle frame after them (Realtime off: no level text
//     written, no viewport image; what is left is the interface with 10,000 outliner rows).
// The window benchmarks need an X server (DISPLAY); run from the repository root, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/editor/velko_editor_bench
//       --benchmark_filter='RealtimeOff|idleCpu|undoRedo'
// (one command line).

#include "editor/editor.h"

#include "engine/core/log.h"
#include "engine/platform/gl.h"

#include "bench/support/bench_clock.h"
#include "bench/support/bench_editor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using velko::bench::median;
using velko::bench::msSince;
namespace fs = std::filesystem;

void interfaceFrameRealtimeOff(benchmark::State& state) {
    // Arg 1: Realtime on, as every frame was before, for the comparison.
    std::string why;
    auto editor = velko::bench::windowedEditor(state.range(0) != 0, &why);
    if (!editor) {
        state.SkipWithError(why.c_str());
        return;
    }
    velko::Input& in = editor->window->input;
    velko::bench::settleViewport(*editor);
    const uint64_t rendered = editor->viewportState.frames;
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        // The pointer over "File", then over "Edit": the hovered title changes.
        const velko::Vec2 to{(step++ % 2) == 0 ? 60.0f : 100.0f, 15.0f};
        in.mouseDelta = to - in.mouse;
        in.mouse = to;
        const auto t = Clock::now();
        editor->frame(1.0f / 60.0f);
        glFinish();
        frames.push_back(msSince(t));
        in.beginFrame();
    }
    state.counters["interface_frame_ms"] = median(frames);
    state.counters["interface_frame_max_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["viewport_frames"] = static_cast<double>(editor->viewportState.frames - rendered);
}
BENCHMARK(interfaceFrameRealtimeOff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

// The user plus system CPU time of a process, seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    // Fields after the name: state (3) ... utime (14), stime (15).
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    if (fields.size() < 13) return 0.0;
    const double ticks = std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void idleCpu(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X display (DISPLAY): run under xvfb-run");
        return;
    }
    const bool realtime = state.range(0) != 0;
    const std::string config = velko::bench::preferencesFolder(realtime);
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execl(VELKO_EDITOR_PROGRAM, VELKO_EDITOR_PROGRAM, "--size", "1280x720", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Settled: a second that costs under a tenth of a core, after its start (2 minutes at most).
        double last = cpuSeconds(child);
        for (int s = 0; s < 120; ++s) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double now = cpuSeconds(child);
            const bool settled = s >= 5 && now - last < 0.1;
            last = now;
            if (settled || (realtime && s >= 20)) break;
        }
        const double before = cpuSeconds(child);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double used = cpuSeconds(child) - before;
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        state.counters["cpu_share_of_one_core_pct"] = 100.0 * used / 10.0;
    }
    fs::remove_all(config);
}
BENCHMARK(idleCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void undoRedoAtActors(benchmark::State& state) {
    velko::bench::LargeLevelRun run("undo", static_cast<int>(state.range(0)), true);
    if (!run.editor) {
        state.SkipWithError("the editor could not start");
        return;
    }
    velko::Editor* editor = run.editor.get();
    std::vector<double> undo, redo, save, idle;
    for (auto _ : state) {
        editor->select(editor->scene.find("Cube5"));
        editor->deleteSelected();
        editor->frame(1.0f / 60.0f);  // the first idle frame after the change writes the level once
        auto t = Clock::now();
        editor->frame(1.0f / 60.0f);  // an idle frame with nothing changed
        idle.push_back(msSince(t));
        t = Clock::now();
        editor->undo();
        undo.push_back(msSince(t));
        editor->frame(1.0f / 60.0f);
        t = Clock::now();
        editor->redo();
        redo.push_back(msSince(t));
        editor->frame(1.0f / 60.0f);
        t = Clock::now();
        if (!editor->saveLevel("bench")) {
            state.SkipWithError("the level could not be saved");
            return;
        }
        save.push_back(msSince(t));
        editor->undo();  // back to the whole level for the next round
        editor->frame(1.0f / 60.0f);
    }
    const double s = median(save);
    state.counters["actors"] = static_cast<double>(editor->scene.world.liveCount);
    state.counters["save_ms"] = s;
    state.counters["undo_ms"] = median(undo);
    state.counters["redo_ms"] = median(redo);
    state.counters["undo_over_save"] = s > 0.0 ? median(undo) / s : 0.0;
    state.counters["redo_over_save"] = s > 0.0 ? median(redo) / s : 0.0;
    state.counters["idle_frame_ms"] = median(idle);
}
BENCHMARK(undoRedoAtActors)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
