// Interface costs: building the five fonts at start-up, and one frame of 2,000 widgets at
// 1280x720 (recorded only, and recorded plus drawn on the software rasteriser).

#include "bench/support/bench_window.h"
#include "engine/ui/ui.h"
#include "engine/platform/gl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace velko;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kColumns = 40;
constexpr int kRows = 50;  // 2,000 widgets

// Persistent values and labels for the widget grid, made once.
struct WidgetGrid {
    std::vector<std::string> labels;
    std::vector<float> values;
    std::vector<char> checks;
    WidgetGrid() {
        for (int i = 0; i < kColumns * kRows; ++i) {
            char label[16];
            std::snprintf(label, sizeof label, "#%d", i);
            labels.emplace_back(label);
            values.push_back(static_cast<float>(i) * 0.37f);
            checks.push_back(static_cast<char>(i % 3 == 0));
        }
    }
};

// 40 x 50 cells of 32 x 14 pixels: buttons, check boxes, icon buttons and number fields in
// turn, every one visible.
void recordGrid(UiContext& ctx, WidgetGrid& g) {
    const float w = static_cast<float>(kWidth) / kColumns, h = static_cast<float>(kHeight) / kRows;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const int i = r * kColumns + c;
            const UiRect cell{static_cast<float>(c) * w, static_cast<float>(r) * h, w - 1.0f, h - 1.0f};
            switch (i % 4) {
            case 0: ctx.button(cell, g.labels[static_cast<size_t>(i)], i % 8 == 0, 0); break;
            case 1: {
                bool v = g.checks[static_cast<size_t>(i)] != 0;
                ctx.checkbox(cell, g.labels[static_cast<size_t>(i)], v);
                break;
            }
            case 2: ctx.iconButton(cell, 1 + i % 35, g.labels[static_cast<size_t>(i)], i % 5 == 0, {}); break;
            default:
                ctx.dragFloat(cell, g.labels[static_cast<size_t>(i)], g.values[static_cast<size_t>(i)], 0.1f, 1, {}, 0);
                break;
            }
        }
    }
}

void BM_BuildFiveFonts(benchmark::State& state) {
    if (velko::bench::headlessWindow("ui bench") == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    UiContext ctx;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctx.buildFonts());
    }
}
BENCHMARK(BM_BuildFiveFonts)->Unit(benchmark::kMillisecond);

// Recording only: an uninitialised renderer batches the same way and issues no GL.
void BM_Record2000Widgets(benchmark::State& state) {
    UiContext ctx;
    if (!ctx.buildFonts()) {
        state.SkipWithError("the fonts could not be built");
        return;
    }
    UiRenderer ui;
    Input in;
    in.mouse = {600, 300};
    WidgetGrid grid;
    size_t vertices = 0;
    for (auto _ : state) {
        ui.begin(kWidth, kHeight);
        ctx.beginFrame(ui, in, 1.0f / 60.0f);
        recordGrid(ctx, grid);
        ctx.endFrame();
        ui.end();
        vertices = ui.recorded.size();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_Record2000Widgets)->Unit(benchmark::kMillisecond);

// Recording plus drawing into a 1280x720 frame target, finished on the rasteriser.
void BM_RecordAndDraw2000Widgets(benchmark::State& state) {
    if (velko::bench::headlessWindow("ui bench") == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    UiContext ctx;
    if (!ctx.buildFonts()) {
        state.SkipWithError("the fonts could not be built");
        return;
    }
    UiRenderer ui;
    if (!ui.init()) {
        state.SkipWithError("canvas program did not build");
        return;
    }
    FrameTarget target;
    target.create(kWidth, kHeight);
    Input in;
    in.mouse = {600, 300};
    WidgetGrid grid;
    size_t draws = 0;
    // The driver compiles its shader variants on first use: keep that out of the figure.
    auto frame = [&] {
        target.bind();
        glClear(GL_COLOR_BUFFER_BIT);
        ui.begin(kWidth, kHeight);
        ctx.beginFrame(ui, in, 1.0f / 60.0f);
        recordGrid(ctx, grid);
        ctx.endFrame();
        ui.end();
        glFinish();
    };
    frame();
    for (auto _ : state) {
        target.bind();
        glClear(GL_COLOR_BUFFER_BIT);
        ui.begin(kWidth, kHeight);
        ctx.beginFrame(ui, in, 1.0f / 60.0f);
        recordGrid(ctx, grid);
        ctx.endFrame();
        ui.end();
        glFinish();
        draws = ui.drawCalls.size();
    }
    state.counters["draw_calls"] = static_cast<double>(draws);
    target.destroy();
}
BENCHMARK(BM_RecordAndDraw2000Widgets)->Unit(benchmark::kMillisecond);

}  // namespace
