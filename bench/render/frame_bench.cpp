// Frame time of the renderer's test scene per size and quality level, with the GPU and CPU
// time of each timed pass as counters ("gpu:<pass>", "cpu:<pass>", milliseconds, smoothed
// by the pass timer). Each iteration renders one frame and waits for it (glFinish), since
// the software rasterizer defers its work to the flush.

#include "tools/render_test_scene.h"

#include "engine/render/renderer.h"
#include "engine/platform/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

velko::Window* benchWindow() {
    static std::unique_ptr<velko::Window> window = [] {
        velko::WindowDesc desc;
        desc.title = "velko render bench";
        desc.width = 1280;
        desc.height = 720;
        desc.headless = true;
        desc.vsync = false;
        return velko::Window::create(desc);
    }();
    return window.get();
}

void frameTime(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int quality = static_cast<int>(state.range(2));
    if (benchWindow() == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    velko::testscene::Scene scene;
    velko::Renderer renderer;
    renderer.applySettings(velko::RendererSettings::forQuality(quality));
    renderer.present = false;
    if (!renderer.init(width, height, 4)) {
        state.SkipWithError("the renderer could not start");
        return;
    }
    float time = 0.0f;
    auto frame = [&] {
        renderer.begin(scene.camera, scene.sun, scene.environment);
        scene.submit(renderer, time);
        renderer.end(1.0f / 60.0f);
        glFinish();
        time += 1.0f / 60.0f;
    };
    for (int i = 0; i < 6; ++i) frame();  // warm-up: programs, first GPU timer results
    for (auto _ : state) frame();
    for (const velko::GpuTimer::Pass& pass : renderer.timer.passes) {
        state.counters["gpu:" + pass.name] = pass.gpuMs;
        state.counters["cpu:" + pass.name] = pass.cpuMs;
    }
    state.counters["drawCalls"] = static_cast<double>(renderer.stats.drawCalls);
    state.SetLabel(std::string(velko::qualityName(quality)) + " " + std::to_string(width) + "x" + std::to_string(height));
}

BENCHMARK(frameTime)
    ->ArgNames({"w", "h", "quality"})
    ->ArgsProduct({{640}, {360}, {0, 1, 2, 3, 4}})
    ->ArgsProduct({{1280}, {720}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
