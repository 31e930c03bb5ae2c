// The GI volume's capture frames beside a normal frame of the same scene, on the starter island
// (112 probes) and the Atelier (320 probes), headless at 1280 x 720 and High quality:
//   giCaptureFrames/<scene>: each iteration renders, in this order, a normal frame (no capture
//   pending), the first capture frame of a fresh layout (the volume destroyed, its two warm-up
//   frames untimed, then the frame that captures every probe), the normal frames until the
//   history settles, and a recapture (giGeneration + 1: 64 probes a frame, every frame of it
//   timed). Counters: the medians of each kind in milliseconds, and the medians of the ratios
//   first capture / normal and full 64-probe recapture / normal, each ratio taken against the
//   normal frame of its own iteration so that machine drift cancels.
// Every frame is the program's whole frame: scene update, submission, render, glFinish.

#include "apps/bench/bench_paths.h"
#include "apps/showcase/atelier.h"
#include "bench/support/bench_clock.h"
#include "bench/support/bench_window.h"

#include "engine/content/starter.h"
#include "engine/render/renderer_test_access.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using velko::bench::median;
using velko::bench::msSince;

constexpr int kWidth = 1280, kHeight = 720;
constexpr float kStep = 1.0f / 60.0f;

// One scene with its own renderer at High.
struct GIScene {
    velko::Assets assets;
    velko::Scene scene;
    velko::Sun sun;
    velko::Environment environment;
    velko::Renderer renderer;
    bool atelier = false;
    float time = 0.0f;

    bool start(bool isAtelier) {
        atelier = isAtelier;
        renderer.applySettings(velko::RendererSettings::forQuality(2));
        renderer.present = false;
        if (!renderer.init(kWidth, kHeight)) return false;
        if (atelier) {
            velko::buildAtelierAssets(assets, "content/showcase");
            velko::buildAtelierWorld(scene, assets, sun, environment);
        } else {
            velko::installStarterAssets(assets);
            velko::buildStarterLevel(scene, assets, sun, environment, false);
        }
        return true;
    }

    // One whole frame from a fixed camera; milliseconds.
    double frame() {
        const auto t = Clock::now();
        scene.update(kStep);
        if (atelier) velko::updateAtelier(scene, time);
        const velko::Camera camera =
            atelier ? velko::atelierBenchCamera(velko::atelierShots(), 0.0f) : velko::islandBenchCamera(0.5f);
        renderer.begin(camera, sun, environment);
        scene.submit(renderer, velko::kNoEntity);
        renderer.end(kStep);
        glFinish();
        time += kStep;
        return msSince(t);
    }
};

void giCaptureFrames(benchmark::State& state) {
    if (velko::bench::headlessWindow("velko GI capture bench", kWidth, kHeight) == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    auto s = std::make_unique<GIScene>();
    if (!s->start(state.range(0) == 1)) {
        state.SkipWithError("the renderer could not start");
        return;
    }
    velko::Renderer& r = s->renderer;
    velko::RendererCore& core = r.core();
    for (int i = 0; i < 8; ++i) s->frame();  // programs built, the volume captured
    if (!core.giReady) {
        state.SkipWithError("the scene has no GI volume");
        return;
    }
    const int budget = core.settings.giProbesPerFrame;
    std::vector<double> normal, first, recapture, firstRatio, recaptureRatio;
    for (auto _ : state) {
        const double base = s->frame();
        normal.push_back(base);

        core.destroyGIVolume();
        s->frame();  // layout made, warm-up
        s->frame();  // warm-up
        const double full = s->frame();
        first.push_back(full);
        firstRatio.push_back(full / base);
        for (int i = 0; i < 3; ++i) s->frame();

        core.giGeneration += 1;
        do {
            const double ms = s->frame();
            if (core.gi.capturedLastFrame == budget) {
                recapture.push_back(ms);
                recaptureRatio.push_back(ms / base);
            }
        } while (core.gi.capturePending);
        for (int i = 0; i < 2; ++i) s->frame();
    }
    state.counters["probes"] = core.gi.grid.total;
    state.counters["normal_ms"] = median(normal);
    state.counters["first_capture_ms"] = median(first);
    state.counters["recapture_ms"] = median(recapture);
    state.counters["first_x_normal"] = median(firstRatio);
    state.counters["recapture_x_normal"] = median(recaptureRatio);
    state.SetLabel(s->atelier ? "Atelier High 1280x720" : "island High 1280x720");
}

BENCHMARK(giCaptureFrames)->ArgName("atelier")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
