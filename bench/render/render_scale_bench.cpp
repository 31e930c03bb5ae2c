// The render scale's cost on the starter island and the Atelier, headless at 1280 x 720 and
// High quality:
//   renderScaleFrames/<scene>/<moving>: four renderers draw the same scene: at scale 1, 0.75
//   and 0.5, and with dynamic resolution holding 40 ms a frame (fed each of its frames' own
//   time). Every round renders one frame with each, in turn, from the same camera at the same
//   scene time: the camera flies velko-bench's path over the rounds (moving 1) or stands at
//   its start (moving 0; the fox walks and the windmill turns all the same). Counters: the
//   median frame time of each (ms), the medians of each one's ratio to the scale-1 frame of
//   its own round (so that the machine's drift cancels), and the dynamic renderer's mean
//   scale. The ratios are what to compare: 0.5 is to cost at most half of 1.
// Run it from the repository root (the Atelier's sample models are read from content/).

#include "bench/support/bench_clock.h"
#include "bench/support/bench_scene.h"
#include "bench/support/bench_window.h"

#include "engine/render/renderer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

// Named: the render benchmarks are built as one unit, whose anonymous namespace they share.
namespace render_scale_bench {

using velko::bench::median;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kWarmUpRounds = 8;    // programs built, GI volume captured, histories settled
constexpr int kRounds = 24;         // the moving camera's path is spread over these
constexpr float kTargetMs = 40.0f;

struct Config {
    const char* name;
    float scale;
    float targetMs;
};
constexpr std::array<Config, 4> kConfigs = {{{"scale1", 1.0f, 0.0f},
                                             {"scale075", 0.75f, 0.0f},
                                             {"scale05", 0.5f, 0.0f},
                                             {"dynamic40", 1.0f, kTargetMs}}};

void renderScaleFrames(benchmark::State& state) {
    const bool atelier = state.range(0) == 1, moving = state.range(1) == 1;
    if (velko::bench::headlessWindow("velko render scale bench", kWidth, kHeight) == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    auto scene = std::make_unique<velko::bench::BenchScene>();
    std::array<std::unique_ptr<velko::Renderer>, kConfigs.size()> renderers;
    for (size_t k = 0; k < kConfigs.size(); ++k) {
        renderers[k] = std::make_unique<velko::Renderer>();
        renderers[k]->applySettings(velko::RendererSettings::forQuality(velko::Quality::High));
        velko::ViewOptions view;
        view.renderScale = kConfigs[k].scale;
        view.frameTargetMs = kConfigs[k].targetMs;
        renderers[k]->setViewOptions(view);
        renderers[k]->present = false;
        if (!renderers[k]->init(kWidth, kHeight)) {
            state.SkipWithError("a renderer could not start");
            return;
        }
    }
    scene->build(atelier);

    std::array<std::vector<double>, kConfigs.size()> ms, ratio;
    std::vector<double> dynamicScale;
    double dynamicLastMs = 0.0;
    int round = 0;
    auto playRound = [&](bool measured) {
        const float p = moving ? static_cast<float>(round % kRounds) / static_cast<float>(kRounds - 1) : 0.0f;
        const velko::Camera camera = scene->camera(p);
        scene->advance();
        double base = 0.0;
        for (size_t k = 0; k < kConfigs.size(); ++k) {
            // The dynamic renderer's time between its frames is its own frame's, the other
            // renderers' frames left out.
            const float dt = kConfigs[k].targetMs > 0.0f ? static_cast<float>(dynamicLastMs / 1000.0)
                                                         : velko::bench::BenchScene::kStep;
            const double t = scene->render(*renderers[k], camera, dt);
            if (kConfigs[k].targetMs > 0.0f) dynamicLastMs = t;
            if (k == 0) base = t;
            if (!measured) continue;
            ms[k].push_back(t);
            ratio[k].push_back(t / base);
            if (kConfigs[k].targetMs > 0.0f) dynamicScale.push_back(renderers[k]->stats.renderScale);
        }
        ++round;
    };
    for (int i = 0; i < kWarmUpRounds; ++i) playRound(false);
    for (auto _ : state) playRound(true);

    for (size_t k = 0; k < kConfigs.size(); ++k) {
        state.counters[std::string(kConfigs[k].name) + "_ms"] = median(ms[k]);
        if (k > 0) state.counters[std::string(kConfigs[k].name) + "_x_scale1"] = median(ratio[k]);
    }
    double sum = 0.0;
    for (double s : dynamicScale) sum += s;
    state.counters["dynamic40_mean_scale"] = dynamicScale.empty() ? 0.0 : sum / static_cast<double>(dynamicScale.size());
    state.SetLabel(std::string(atelier ? "Atelier" : "island") + (moving ? " flying" : " still") + " High 1280x720");
}

BENCHMARK(renderScaleFrames)
    ->ArgNames({"atelier", "moving"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);

}  // namespace render_scale_bench
