// Play in editor's cost on the island, headless at 1280 x 720, at Low (argument 0) and at
// the editor's own High quality (2): whole editor frames while Play runs (scene update, the
// player, physics, sounds, the third-person view) beside editor frames that are not playing,
// seen from the very same camera. Blocks of each alternate so that both see the same
// machine; Play is started and stopped between blocks, outside the timing, and those two
// costs are counted apart, as is the level update of a Play frame (scene, player, physics)
// on its own. Run it from the repository root (the brand art is read from docs/brand).

#include "editor/editor.h"

#include "engine/formats/level.h"
#include "engine/platform/gl.h"

#include "bench/support/bench_clock.h"
#include "bench/support/bench_editor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using velko::bench::median;
using velko::bench::msSince;

void editorFramePlayingVsEditing(benchmark::State& state) {
    auto editor = velko::bench::headlessEditor();
    if (!velko::bench::startEditor(*editor)) {
        state.SkipWithError("the editor could not start");
        return;
    }
    editor->runCommand(state.range(0) == 0 ? "quality low" : "quality high");

    // The play camera of a standing mannequin, taken over by the editor camera.
    editor->startPlay(false);
    for (int i = 0; i < 10; ++i) editor->frame(1.0f / 60.0f);
    velko::Camera view;
    editor->session.player.updateCamera(editor->scene, editor->physics, view);
    const float yaw = editor->session.player.yaw, pitch = editor->session.player.pitch;
    editor->stopPlay();
    editor->cameraPosition = view.position;
    editor->cameraYaw = yaw;
    editor->cameraPitch = pitch;
    editor->showGrid = false;  // Play hides it: the same picture but for the mannequin
    for (int i = 0; i < 5; ++i) editor->frame(1.0f / 60.0f);

    constexpr int kBlock = 5;
    std::vector<double> editing, playing, simulation, starts, stops, snapshots;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            const auto t = Clock::now();
            editor->frame(1.0f / 60.0f);
            glFinish();
            editing.push_back(msSince(t));
        }
        auto t = Clock::now();
        (void)velko::serializeLevel(editor->scene, editor->assets, editor->sun, editor->environment);
        snapshots.push_back(msSince(t));
        t = Clock::now();
        editor->startPlay(false);
        starts.push_back(msSince(t));
        editor->frame(1.0f / 60.0f);  // the landing after the spawn
        for (int i = 0; i < kBlock; ++i) {
            t = Clock::now();
            editor->frame(1.0f / 60.0f);
            glFinish();
            playing.push_back(msSince(t));
        }
        // The level update of a Play frame alone: scene, player, physics.
        for (int i = 0; i < kBlock; ++i) {
            t = Clock::now();
            editor->scene.update(1.0f / 60.0f);
            editor->session.player.update(editor->scene, editor->physics, editor->window->input, 1.0f / 60.0f, false);
            editor->physics.step(editor->scene, 1.0f / 60.0f);
            simulation.push_back(msSince(t));
        }
        t = Clock::now();
        editor->stopPlay();
        stops.push_back(msSince(t));
        editor->frame(1.0f / 60.0f);
    }
    state.counters["edit_frame_ms"] = median(editing);
    state.counters["play_frame_ms"] = median(playing);
    state.counters["play_minus_edit_ms"] = median(playing) - median(editing);
    state.counters["play_level_update_ms"] = median(simulation);
    state.counters["level_snapshot_ms"] = median(snapshots);  // in every editing frame, no playing one
    state.counters["start_play_ms"] = median(starts);
    state.counters["stop_play_ms"] = median(stops);
}
BENCHMARK(editorFramePlayingVsEditing)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
