// velko-bench: measures the renderer. Flies a scripted camera path through the starter island
// or the Atelier at each selected quality level, times every frame on the CPU with the GPU
// work finished inside the timed span, reads the renderer's per-pass GPU timers, prints one
// line per level and a per-pass table, and writes a JSON report when asked.
//
//     velko-bench [--headless] [--size WxH] [--frames N] [--quality all|low|medium|high|epic|cinematic|auto]
//                 [--out report.json] [--scene island|atelier] [--sky atmosphere] [--volumetric density]
//                 [--scale S] [--target-ms T] [--help] [--version]
//
// --scale draws the scene at S (0.25-1) of the window's size, resolved up to it by the
// temporal pass; --target-ms T lets dynamic resolution move the scale from frame to frame to
// hold T ms a frame. Each level's line, the pass table and the report give its render scale.
// Exit status 0; 1 for a bad option value, a window or renderer that cannot start, a quality
// word that names no level, a window closed before the last frame (the levels measured until
// then are still printed and reported), or a report that cannot be written.

#include "apps/bench/bench_options.h"
#include "apps/bench/bench_paths.h"
#include "apps/bench/bench_results.h"
#include "apps/bench/bench_run.h"
#include "apps/showcase/atelier.h"

#include "engine/render/quality_detection.h"
#include "engine/render/renderer.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"
#include "engine/gpu/shader.h"
#include "engine/platform/gl.h"
#include "engine/platform/window.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/out_of_memory.h"
#include "engine/platform/huge_pages.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velko;

constexpr float kStep = 1.0f / 60.0f;  // every frame, whatever it took

// The program's window, renderer and scene, driven by the measurement loop.
class SceneTarget final : public BenchTarget {
public:
    SceneTarget(Window& window, Renderer& renderer, Scene& scene, const Sun& sun, Environment& environment,
                bool atelier, const BenchOptions& options)
        : mWindow(window), mRenderer(renderer), mScene(scene), mSun(sun), mEnvironment(environment), mAtelier(atelier),
          mOptions(options) {}

    bool poll() override { return mWindow.pollEvents(); }

    void startLevel(int quality) override {
        RendererSettings settings = RendererSettings::forQuality(quality);
        if (mOptions.filtering > 0) settings.maxAnisotropy = mOptions.filtering;
        mRenderer.applySettings(settings);
        mRenderer.resetHistory();
        mRenderer.timer.reset();
        mLastFrameStart = -1.0;
    }

    BenchFrame frame(int i, float p) override {
        mEnvironment.time = 20.0f + 10.0f * p;
        const double t0 = seconds();
        // Dynamic resolution is fed the wall clock between frames, as an interactive program
        // feeds it (every other run keeps its fixed step, as before).
        float dt = kStep;
        if (mOptions.targetMs > 0.0f) dt = mLastFrameStart >= 0.0 ? static_cast<float>(t0 - mLastFrameStart) : 0.0f;
        mLastFrameStart = t0;
        mScene.update(kStep);
        // The Atelier's own clock starts again with every level.
        if (mAtelier) updateAtelier(mScene, static_cast<float>(i + kWarmUpFrames) / 60.0f);
        const Camera camera = mAtelier ? atelierBenchCamera(atelierShots(), p) : islandBenchCamera(p);
        mRenderer.begin(camera, mSun, mEnvironment);
        mScene.submit(mRenderer, kNoEntity);
        mRenderer.end(dt);
        glFinish();
        const double t1 = seconds();
        mWindow.swapBuffers();
        return BenchFrame{(t1 - t0) * 1000.0, mRenderer.stats.drawCalls, mRenderer.stats.triangles,
                          mRenderer.stats.renderScale};
    }

    const std::vector<GpuTimer::Pass>& passes() const override { return mRenderer.timer.passes; }

private:
    Window& mWindow;
    Renderer& mRenderer;
    Scene& mScene;
    const Sun& mSun;
    Environment& mEnvironment;
    bool mAtelier;
    const BenchOptions& mOptions;
    double mLastFrameStart = -1.0;  // seconds at the start of the last frame; -1 before the level's first
};

std::string glRendererName() {
    const GLubyte* name = glGetString(GL_RENDERER);
    return name != nullptr ? reinterpret_cast<const char*>(name) : "?";
}

}  // namespace

int runBench(int argc, char** argv) {
    BenchOptions options;
    std::string error;
    if (!parseBenchArgs(argc, argv, options, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    warnUnknownOptions(kBenchProgram, argc, argv);
    WindowDesc desc;
    desc.title = "Velko Benchmark";
    desc.width = options.width;
    desc.height = options.height;
    desc.headless = options.headless;
    desc.vsync = false;
    std::unique_ptr<Window> window = Window::create(desc);
    if (!window) return 1;  // the window part logged why

    // Declared so that they go in the order results, scene, registry, renderer, all before the
    // window and its GL context.
    Renderer renderer;
    if (!renderer.init(window->width(), window->height())) return 1;
    renderer.present = !options.headless;
    // The scale and target hold for every quality level the run measures.
    ViewOptions view;
    view.renderScale = options.scale;
    view.frameTargetMs = options.targetMs;
    renderer.setViewOptions(view);
    renderer.timer.exact = options.exactPasses;
    Assets assets;
    Scene scene;
    Sun sun;
    Environment environment;
    const bool atelier = options.scene == "atelier";
    setActivity("loading the content");
    buildBenchScene(atelier, assets, scene, sun, environment);
    if (options.volumetric > 0.0f) {
        environment.volumetricFog = true;
        environment.fogDensity = options.volumetric;
    }
    if (options.atmosphere) {
        environment.atmosphere = true;
        environment.aerial = 6.0f;
    }

    std::vector<int> levels = benchQualities(options.quality);
    if (options.quality == "auto") {
        // The level this machine is detected to hold the frame target at, from the path's start.
        setActivity("detecting the quality");
        const DetectedQuality detected = detectQuality(renderer, [&] {
            const Camera camera = atelier ? atelierBenchCamera(atelierShots(), 0.0f) : islandBenchCamera(0.0f);
            renderer.begin(camera, sun, environment);
            scene.submit(renderer, kNoEntity);
            renderer.end(kStep);
        }, options.targetMs > 0.0f ? options.targetMs : kGameFrameTargetMs);
        log(LogLevel::Info, "Quality: detected %s", describeDetection(detected).c_str());
        levels = {detected.quality};
    }
    if (levels.empty()) {
        std::fputs(kBenchQualityUsage, stderr);
        return 1;
    }

    setActivity("running the frames");
    SceneTarget target(*window, renderer, scene, sun, environment, atelier, options);
    const BenchRun run = runBenchmark(target, levels, options.frames, stdout);
    std::fputs(benchPassTable(run.results, options.exactPasses).c_str(), stdout);
    std::fflush(stdout);
    // Frames drawn without one of their programs measure another renderer: no report.
    if (!shaderFailure().empty()) {
        log(LogLevel::Error, "%s; the frames were drawn without it, and no report is written", shaderFailure().c_str());
        return 1;
    }
    int status = 0;
    if (run.closed) {
        log(LogLevel::Error, "The window was closed: %zu of %zu quality levels measured", run.results.size(),
            levels.size());
        status = 1;
    }

    if (!options.out.empty()) {
        BenchReportInfo info;
        info.scene = options.scene;
        info.gpu = glRendererName();
        info.atmosphere = options.atmosphere;
        info.volumetricFog = options.volumetric;
        info.width = window->width();
        info.height = window->height();
        info.frames = options.frames;
        info.targetMs = options.targetMs;
        info.exactPasses = options.exactPasses;
        const std::string report = benchJsonReport(info, run.results);
        // Replaced whole or not at all: a crash or a full disk leaves no half report.
        std::string why;
        if (!writeFile(options.out, report.data(), report.size(), &why)) {
            log(LogLevel::Error, "Could not write %s: %s", options.out.c_str(), why.c_str());
            return 1;
        }
        log(LogLevel::Info, "Wrote %s", options.out.c_str());
    }
    return status;
}

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    velko::ignoreFileSizeSignal();  // a write past the file-size limit fails and is reported
    if (const int status = velko::answerHelpOrVersion(velko::kBenchProgram, argc, argv); status >= 0) return status;
    return guardOutOfMemory([&] { return runBench(argc, argv); });
}
