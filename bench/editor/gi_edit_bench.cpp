// The GI volume's recapture after an edit in velko-editor, on the island, headless at 1280 x 720
// and High quality: a 2 m cube placed in the middle of the island's GI box (a 1 m cube is
// below the 1 m bounding radius the capture keeps, and would change nothing), then the editor
// frames after it until the volume has captured every probe again (at 64 probes a frame),
// beside the editor frames just before it; then the edit is undone outside the timing and the
// volume left to settle. Counters: the median normal frame, the median and the largest frame
// after the edit in milliseconds and as multiples of the normal frame of the same iteration,
// how many frames the recapture took, and the first frame after placing a 1 m cube (no
// recapture) as a multiple of the normal frame. Run it from the repository root (the brand art is
// read from docs/brand).

#include "editor/editor.h"

#include "engine/content/island.h"
#include "engine/platform/gl.h"
#include "engine/render/renderer_test_access.h"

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

void editorPlaceCubeInGIBox(benchmark::State& state) {
    auto editor = velko::bench::headlessEditor();
    if (!velko::bench::startEditor(*editor)) {
        state.SkipWithError("the editor could not start");
        return;
    }
    editor->runCommand("quality high");
    velko::RendererCore& renderer = editor->renderer.core();
    auto frame = [&] {
        const auto t = Clock::now();
        editor->frame(1.0f / 60.0f);
        glFinish();
        return msSince(t);
    };
    // Past the start-up: the volume captured and the frame times steady.
    for (int i = 0; i < 12 || renderer.gi.capturePending; ++i) frame();
    if (!renderer.giReady) {
        state.SkipWithError("the level has no GI volume");
        return;
    }
    const velko::Vec3 spot{-25.0f, velko::islandHeight(-25.0f, 25.0f), 25.0f};  // the box's middle

    std::vector<double> normal, after, worst, afterRatio, worstRatio, frames, smallRatio;
    for (auto _ : state) {
        std::vector<double> before;
        for (int i = 0; i < 5; ++i) before.push_back(frame());
        const double base = median(before);
        normal.push_back(base);

        const velko::Entity cube = editor->placeAsset("Cube", spot);
        if (velko::Transform* t = editor->scene.world.get<velko::Transform>(cube)) t->scale = {2.0f, 2.0f, 2.0f};
        std::vector<double> edit;
        do edit.push_back(frame());
        while (renderer.gi.capturePending);
        const double largest = *std::max_element(edit.begin(), edit.end());
        after.push_back(median(edit));
        worst.push_back(largest);
        afterRatio.push_back(median(edit) / base);
        worstRatio.push_back(largest / base);
        frames.push_back(static_cast<double>(edit.size()));

        state.PauseTiming();
        editor->undo();
        for (int i = 0; i < 3 || renderer.gi.capturePending; ++i) frame();
        // The same edit with a 1 m cube, which the capture leaves out: what the edit costs
        // the editor's frame without any recapture.
        before.clear();
        for (int i = 0; i < 5; ++i) before.push_back(frame());
        editor->placeAsset("Cube", spot);
        smallRatio.push_back(frame() / median(before));
        editor->undo();
        for (int i = 0; i < 3 || renderer.gi.capturePending; ++i) frame();
        state.ResumeTiming();
    }
    state.counters["normal_ms"] = median(normal);
    state.counters["after_edit_ms"] = median(after);
    state.counters["after_edit_worst_ms"] = median(worst);
    state.counters["after_x_normal"] = median(afterRatio);
    state.counters["worst_x_normal"] = median(worstRatio);
    state.counters["capture_frames"] = median(frames);
    state.counters["small_cube_x_normal"] = median(smallRatio);
    state.counters["probes"] = renderer.gi.grid.total;
}
BENCHMARK(editorPlaceCubeInGIBox)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
