// velko-editor's interface frames with Realtime off, side by side in one run:
//   interfaceFrameDamageAgainstFullRedraw: in a real X window at 1280 x 720, the pointer moving
//     between two menu titles (the hovered title changes, the viewport is not rendered): frames
//     drawn where they changed and presented through shared memory (MIT-SHM) against frames
//     drawn whole and presented through the EGL surface, in alternating blocks of frames of one
//     editor; with each, the share of the frame its present took (the drawing finished first);
//   idleFrameAtActors/36 and /10000: headless, an interface frame with nothing changed in the
//     starter island (36 actors) and in a level of 10,000, drawn where it changed and drawn
//     whole, alternating.
// The window benchmark needs an X server (DISPLAY); run from the repository root, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/editor/velko_editor_bench
//       --benchmark_filter='DamageAgainst|idleFrameAtActors'
// (one command line).

#include "editor/editor.h"

#include "engine/core/log.h"
#include "engine/platform/gl.h"
#include "engine/platform/window_internal.h"

#include "bench/support/bench_clock.h"
#include "bench/support/bench_editor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using velko::bench::median;
using velko::bench::msSince;
namespace fs = std::filesystem;

// The editor's window with the time its presents take: the frame's drawing is finished first
// (glFinish), so what is timed is the read-back and copy and the hand-over to the X server.
class TimedPresentWindow final : public velko::Window {
public:
    explicit TimedPresentWindow(std::unique_ptr<velko::Window> inner) : mInner(std::move(inner)) {}

    bool pollEvents() override { return mInner->pollEvents(); }
    bool waitEvents(double seconds) override { return mInner->waitEvents(seconds); }
    bool focused() const override { return mInner->focused(); }
    void swapBuffers() override { mInner->swapBuffers(); }
    int width() const override { return mInner->width(); }
    int height() const override { return mInner->height(); }
    bool headless() const override { return mInner->headless(); }
    void setTitle(const std::string& title) override { mInner->setTitle(title); }
    void setMouseCaptured(bool on) override { mInner->setMouseCaptured(on); }
    velko::PresentPath presentPath() const override { return mInner->presentPath(); }
    void present(unsigned framebuffer, int w, int h, const std::vector<velko::PixelRect>& changed) override {
        glFinish();
        const auto t = Clock::now();
        mInner->present(framebuffer, w, h, changed);
        glFinish();
        lastPresentMs = msSince(t);
    }

    velko::Window& inner() { return *mInner; }
    double lastPresentMs = 0.0;

private:
    std::unique_ptr<velko::Window> mInner;
};

void interfaceFrameDamageAgainstFullRedraw(benchmark::State& state) {
    std::string why;
    auto editor = velko::bench::windowedEditor(false, &why);
    if (!editor) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto timed = std::make_unique<TimedPresentWindow>(std::move(editor->window));
    TimedPresentWindow* window = timed.get();
    editor->window = std::move(timed);
    if (!velko::setPresentPathForTesting(window->inner(), velko::PresentPath::SharedMemory)) {
        state.SkipWithError("the X server offers no MIT-SHM");
        return;
    }
    velko::Input& in = editor->window->input;
    velko::bench::settleViewport(*editor);
    const uint64_t rendered = editor->viewportState.frames;
    // Blocks of frames in each mode; the first two of a block (the whole frame the switch
    // asks for, and the frame after it) are not counted.
    constexpr int kBlock = 12, kSkipped = 2;
    std::vector<double> damaged, whole, damagedPresent, wholePresent;
    int step = 0;
    for (auto _ : state) {
        for (int mode = 0; mode < 2; ++mode) {
            const bool tracked = mode == 0;
            editor->uiRenderer.damageTracking = tracked;
            if (!velko::setPresentPathForTesting(window->inner(), tracked ? velko::PresentPath::SharedMemory
                                                                          : velko::PresentPath::EglSurface)) {
                state.SkipWithError("that present path is not there");
                return;
            }
            for (int f = 0; f < kBlock; ++f) {
                // The pointer over "File", then over "Edit": the hovered title changes.
                const velko::Vec2 to{(step++ % 2) == 0 ? 60.0f : 100.0f, 15.0f};
                in.mouseDelta = to - in.mouse;
                in.mouse = to;
                const auto t = Clock::now();
                editor->frame(1.0f / 60.0f);
                glFinish();
                const double ms = msSince(t);
                in.beginFrame();
                if (f < kSkipped) continue;
                (tracked ? damaged : whole).push_back(ms);
                (tracked ? damagedPresent : wholePresent).push_back(window->lastPresentMs);
            }
        }
    }
    const double d = median(damaged), w = median(whole);
    state.counters["damaged_frame_ms"] = d;
    state.counters["full_redraw_frame_ms"] = w;
    state.counters["damaged_over_full"] = w > 0.0 ? d / w : 0.0;
    state.counters["damaged_present_share"] = d > 0.0 ? median(damagedPresent) / d : 0.0;
    state.counters["full_redraw_present_share"] = w > 0.0 ? median(wholePresent) / w : 0.0;
    state.counters["viewport_frames"] = static_cast<double>(editor->viewportState.frames - rendered);
    editor.reset();
    fs::remove_all(std::getenv("XDG_CONFIG_HOME"));
}
BENCHMARK(interfaceFrameDamageAgainstFullRedraw)->Unit(benchmark::kMillisecond)->Iterations(3);

// The island with cubes up to state.range(0) actors, Realtime off, the log at errors only;
// null (the benchmark skipped) when the editor could not start.
std::unique_ptr<velko::Editor> islandAtActors(benchmark::State& state) {
    auto editor = velko::bench::headlessEditor();
    if (!velko::bench::startEditor(*editor)) {
        state.SkipWithError("the editor could not start");
        return nullptr;
    }
    editor->setRealtime(false);
    editor->viewportState.refresh.settleFrames = 0;
    velko::setLogLevel(velko::LogLevel::Error);
    const int actors = static_cast<int>(state.range(0));
    velko::bench::addCubes(*editor, actors - static_cast<int>(editor->scene.world.liveCount));
    return editor;
}

void idleFrameAtActors(benchmark::State& state) {
    const std::unique_ptr<velko::Editor> editor = islandAtActors(state);
    if (!editor) return;
    for (int i = 0; i < 4; ++i) editor->frame(1.0f / 60.0f);  // the level's text and picture, once
    std::vector<double> damaged, whole;
    for (auto _ : state) {
        for (int mode = 0; mode < 2; ++mode) {
            editor->uiRenderer.damageTracking = mode == 0;
            for (int f = 0; f < 16; ++f) {
                const auto t = Clock::now();
                editor->frame(1.0f / 60.0f);
                glFinish();
                const double ms = msSince(t);
                if (f >= 1) (mode == 0 ? damaged : whole).push_back(ms);  // the first after a switch is whole
            }
        }
    }
    velko::setLogLevel(velko::LogLevel::Info);
    state.counters["actors"] = static_cast<double>(editor->scene.world.liveCount);
    state.counters["idle_frame_ms"] = median(damaged);
    state.counters["idle_full_redraw_frame_ms"] = median(whole);
}
BENCHMARK(idleFrameAtActors)->Arg(36)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(6);

// Up and Down stepping the selection through the Outliner at `actors` actors (the island's 36,
// and 10,000): the time of the frame that takes the key and of the frame after it, the
// viewport off Realtime (it renders once for the new selection's outline).
void outlinerStepAtActors(benchmark::State& state) {
    const std::unique_ptr<velko::Editor> editor = islandAtActors(state);
    if (!editor) return;
    for (int i = 0; i < 4; ++i) editor->frame(1.0f / 60.0f);
    std::vector<double> step;
    int k = 0, moved = 0;
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i, ++k) {
            const velko::Key key = k % 16 < 8 ? velko::Key::Down : velko::Key::Up;
            editor->window->input.pressKey(key, 0);
            const velko::Entity before = editor->selected;
            const auto t = Clock::now();
            editor->frame(1.0f / 60.0f);
            editor->window->input.releaseKey(key);
            editor->window->input.beginFrame();
            editor->frame(1.0f / 60.0f);
            glFinish();
            step.push_back(msSince(t));
            moved += editor->selected != before ? 1 : 0;
        }
    }
    velko::setLogLevel(velko::LogLevel::Info);
    state.counters["actors"] = static_cast<double>(editor->scene.world.liveCount);
    state.counters["step_ms"] = median(step);
    state.counters["steps_moved"] = moved;
}
BENCHMARK(outlinerStepAtActors)->Arg(36)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
