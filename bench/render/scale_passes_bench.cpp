// The passes of a frame at scale 1 and at scale 0.5 side by side, in one process and one run:
// two renderers of the same scene at 1280 x 720 High, one frame of each every iteration on the
// same camera (velko-bench's path), each pass timed with the pipeline drained around it
// (GpuTimer::exact: llvmpipe's timer queries miss the rasterisation).
//
//   scalePasses/atelier:0|1/moving:0|1
//   "<pass>@1", "<pass>@0.5"   medians of the pass's milliseconds
//   "Temporal AA 0.5/1"        median of the per-iteration ratio (the upsampler, with its
//                              prepass, against the full-size resolve of the same frame)
//   "G-Buffer 0.5/1"           the same for the G-buffer
//   "output share@0.5"         bloom, eye adaptation, depth of field, motion blur and post
//                              over the whole 0.5 frame (the sum of its passes' times)
//   "frame@1", "frame@0.5"     the frames' pass sums
//
//   temporalResolve/atelier:0|1
//   The temporal pass alone, run again on each renderer's last frame by turns (30 times each
//   an iteration): "Temporal AA@1", "Temporal AA@0.5" and the median ratio "0.5/1". It
//   changes only the history the next frame blends with.

#include "bench/support/bench_clock.h"
#include "bench/support/bench_scene.h"
#include "bench/support/bench_window.h"

#include "engine/render/renderer_test_access.h"
#include "engine/platform/gl.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scale_passes_bench {
namespace {

using velko::bench::median;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kWarmUpRounds = 8;
constexpr int kRounds = 12;
constexpr float kScales[2] = {1.0f, 0.5f};
constexpr const char* kScaleNames[2] = {"@1", "@0.5"};
// The passes that work at the output size whatever the scale.
constexpr const char* kOutputPasses[] = {"Bloom", "Eye Adaptation", "Depth of Field", "Motion Blur", "Post"};

double passMs(const velko::Renderer& renderer, const std::string& name) {
    for (const velko::GpuTimer::Pass& p : renderer.timer.passes)
        if (p.name == name) return static_cast<double>(p.lastGpuMs);
    return 0.0;
}

using Renderers = std::array<std::unique_ptr<velko::Renderer>, 2>;

// The benchmark's context and a renderer at each of kScales, High, 1280 x 720, not presenting;
// false (the benchmark skipped with why) when either cannot be made.
bool startRenderers(benchmark::State& state, Renderers& renderers, bool exactTimes) {
    if (velko::bench::headlessWindow("velko scale passes bench", kWidth, kHeight) == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return false;
    }
    for (size_t k = 0; k < renderers.size(); ++k) {
        renderers[k] = std::make_unique<velko::Renderer>();
        renderers[k]->applySettings(velko::RendererSettings::forQuality(velko::Quality::High));
        velko::ViewOptions view;
        view.renderScale = kScales[k];
        renderers[k]->setViewOptions(view);
        renderers[k]->present = false;
        renderers[k]->timer.exact = exactTimes;
        if (!renderers[k]->init(kWidth, kHeight)) {
            state.SkipWithError("a renderer could not start");
            return false;
        }
    }
    return true;
}

void scalePasses(benchmark::State& state) {
    const bool atelier = state.range(0) == 1, moving = state.range(1) == 1;
    Renderers renderers;
    if (!startRenderers(state, renderers, true)) return;
    auto scene = std::make_unique<velko::bench::BenchScene>();
    scene->build(atelier);

    std::map<std::string, std::vector<double>> ms;
    std::vector<double> taaRatio, gbufferRatio, outputShare;
    int round = 0;
    auto playRound = [&](bool measured) {
        const float p = moving ? static_cast<float>(round % kRounds) / static_cast<float>(kRounds - 1) : 0.0f;
        const velko::Camera camera = scene->camera(p);
        scene->advance();
        double frame[2] = {0.0, 0.0};
        for (size_t k = 0; k < 2; ++k) {
            velko::Renderer& r = *renderers[k];
            r.timer.reset();
            scene->render(r, camera);
            if (!measured) continue;
            for (const velko::GpuTimer::Pass& pass : r.timer.passes) {
                ms[pass.name + kScaleNames[k]].push_back(static_cast<double>(pass.lastGpuMs));
                frame[k] += static_cast<double>(pass.lastGpuMs);
            }
            ms[std::string("frame") + kScaleNames[k]].push_back(frame[k]);
        }
        ++round;
        if (!measured) return;
        const velko::Renderer& full = *renderers[0];
        const velko::Renderer& half = *renderers[1];
        if (passMs(full, "Temporal AA") > 0.0)
            taaRatio.push_back(passMs(half, "Temporal AA") / passMs(full, "Temporal AA"));
        if (passMs(full, "G-Buffer") > 0.0) gbufferRatio.push_back(passMs(half, "G-Buffer") / passMs(full, "G-Buffer"));
        double output = 0.0;
        for (const char* name : kOutputPasses) output += passMs(half, name);
        if (frame[1] > 0.0) outputShare.push_back(output / frame[1]);
    };
    for (int i = 0; i < kWarmUpRounds; ++i) playRound(false);
    for (auto _ : state) playRound(true);

    for (const auto& [name, values] : ms) state.counters[name] = median(values);
    state.counters["Temporal AA 0.5/1"] = median(taaRatio);
    state.counters["G-Buffer 0.5/1"] = median(gbufferRatio);
    state.counters["output share@0.5"] = median(outputShare);
    state.SetLabel(std::string(atelier ? "Atelier" : "island") + (moving ? " flying" : " still") + " High 1280x720");
}

BENCHMARK(scalePasses)
    ->ArgNames({"atelier", "moving"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);


void temporalResolve(benchmark::State& state) {
    const bool atelier = state.range(0) == 1;
    Renderers renderers;
    if (!startRenderers(state, renderers, false)) return;
    auto scene = std::make_unique<velko::bench::BenchScene>();
    scene->build(atelier);
    for (int i = 0; i < kWarmUpRounds; ++i) {
        const velko::Camera camera = scene->camera(0.25f);
        scene->advance();
        for (auto& r : renderers) scene->render(*r, camera);
    }
    // Wall and CPU milliseconds (every thread of the process: the rasteriser's work, which a
    // loaded machine stretches in wall time but hardly in CPU time) of one run of the pass.
    auto run = [](velko::Renderer& r, double& cpu) {
        glFinish();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = velko::bench::processCpuMs();
        r.core().renderTemporalAA();
        glFinish();
        cpu = velko::bench::processCpuMs() - cpuStart;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> full, half, ratio, fullCpu, halfCpu, cpuRatio;
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) {
            double ca = 0.0, cb = 0.0;
            const double a = run(*renderers[0], ca);
            const double b = run(*renderers[1], cb);
            full.push_back(a);
            half.push_back(b);
            ratio.push_back(b / a);
            fullCpu.push_back(ca);
            halfCpu.push_back(cb);
            cpuRatio.push_back(cb / ca);
        }
    }
    state.counters["cpu@1"] = median(fullCpu);
    state.counters["cpu@0.5"] = median(halfCpu);
    state.counters["cpu 0.5/1"] = median(cpuRatio);
    state.counters["Temporal AA@1"] = median(full);
    state.counters["Temporal AA@0.5"] = median(half);
    state.counters["0.5/1"] = median(ratio);
    state.SetLabel(std::string(atelier ? "Atelier" : "island") + " High 1280x720");
}

BENCHMARK(temporalResolve)->ArgName("atelier")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace scale_passes_bench
