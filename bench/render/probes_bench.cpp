// Cost of the reflection probes and the GI volume: the frame time of the renderer's test
// scene with one reflection probe and a GI volume over it per quality level, and the frame
// that captures a fresh 400-probe volume at once (the first capture of a layout is not
// spread over frames). Each iteration waits for the GPU (glFinish).

#include "bench/support/bench_window.h"
#include "tools/render_test_scene.h"

#include "engine/render/renderer_test_access.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

velko::ReflectionProbe sceneProbe() {
    velko::ReflectionProbe p;
    p.center = {0.0f, 2.0f, 0.0f};
    p.extents = {20.0f, 6.0f, 20.0f};
    return p;
}

// 20 x 10 x 2 = 400 probes 2 m apart over the middle of the scene.
velko::GIVolume sceneVolume() {
    velko::GIVolume v;
    v.center = {0.0f, 2.0f, 0.0f};
    v.extents = {20.0f, 10.0f, 2.0f};
    v.spacing = 2.0f;
    return v;
}

void probesFrameTime(benchmark::State& state) {
    const int quality = static_cast<int>(state.range(0));
    if (velko::bench::headlessWindow("velko probes bench") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    velko::testscene::Scene scene;
    if (!scene.useHdrSky("")) {
        state.SkipWithError("the sky could not be made");
        return;
    }
    velko::Renderer renderer;
    renderer.applySettings(velko::RendererSettings::forQuality(quality));
    renderer.present = false;
    if (!renderer.init(1280, 720, 4)) {
        state.SkipWithError("the renderer could not start");
        return;
    }
    float time = 0.0f;
    auto frame = [&] {
        renderer.begin(scene.camera, scene.sun, scene.environment);
        scene.submit(renderer, time);
        renderer.addReflectionCapture(sceneProbe());
        renderer.setGIVolume(sceneVolume());
        renderer.end(1.0f / 60.0f);
        glFinish();
        time += 1.0f / 60.0f;
    };
    for (int i = 0; i < 6; ++i) frame();  // warm-up: probe and volume captured
    for (auto _ : state) frame();
    for (const velko::GpuTimer::Pass& pass : renderer.timer.passes) {
        state.counters["gpu:" + pass.name] = pass.gpuMs;
        state.counters["cpu:" + pass.name] = pass.cpuMs;
    }
    state.counters["giProbes"] = renderer.core().gi.grid.total;
    state.SetLabel(std::string(velko::qualityName(quality)) + " 1280x720, probe + GI");
}

BENCHMARK(probesFrameTime)->ArgName("quality")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void giFirstCapture(benchmark::State& state) {
    if (velko::bench::headlessWindow("velko probes bench") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    velko::testscene::Scene scene;
    if (!scene.useHdrSky("")) {
        state.SkipWithError("the sky could not be made");
        return;
    }
    velko::Renderer renderer;
    renderer.present = false;
    if (!renderer.init(320, 180, 4)) {
        state.SkipWithError("the renderer could not start");
        return;
    }
    auto frame = [&] {
        renderer.begin(scene.camera, scene.sun, scene.environment);
        scene.submit(renderer, 0.0f);
        renderer.setGIVolume(sceneVolume());
        renderer.end(1.0f / 60.0f);
        glFinish();
    };
    for (auto _ : state) {
        state.PauseTiming();
        renderer.core().destroyGIVolume();
        frame();  // layout made, warm-up
        frame();  // warm-up
        state.ResumeTiming();
        frame();  // every probe captured, relit and integrated
    }
    state.counters["probes"] = renderer.core().gi.grid.total;
    state.counters["captured"] = renderer.core().gi.capturedLastFrame;
    state.SetLabel("400-probe volume, first capture frame at 320x180");
}

BENCHMARK(giFirstCapture)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
