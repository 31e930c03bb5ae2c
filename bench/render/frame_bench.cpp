// Frame time of the renderer's test scene (62 lights, HDR sky, grid, depth of field, eye
// adaptation and volumetric fog on) per size and quality level,
// with the GPU and CPU time of each timed pass as counters ("gpu:<pass>", "cpu:<pass>",
// milliseconds, smoothed by the pass timer). Each iteration renders one frame and waits
// for it (glFinish), since the software rasterizer defers its work to the flush.
//
// bareFullscreen is the floor a full-screen pass can reach on this rasteriser: one
// triangle over a 1280 x 720 RGBA16F target making N texture reads per pixel and nothing
// else, to set each pass's time beside a pass with as many reads.

#include "bench/render/bare_pass.h"
#include "bench/support/bench_window.h"
#include "tools/render_test_scene.h"

#include "engine/render/gl_resources.h"
#include "engine/gpu/shader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void frameTime(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int quality = static_cast<int>(state.range(2));
    if (velko::bench::headlessWindow("velko render bench") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    velko::testscene::Scene scene;
    if (!scene.useHdrSky("")) {
        state.SkipWithError("the sky could not be made");
        return;
    }
    // Every camera effect on, so that each one has its counter.
    scene.environment.dof = true;
    scene.environment.autoExposure = true;
    scene.environment.volumetricFog = true;
    velko::Renderer renderer;
    renderer.showGrid = true;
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
    state.counters["lightIndexCount"] = static_cast<double>(renderer.stats.lightIndexCount);
    state.SetLabel(std::string(velko::qualityName(quality)) + " " + std::to_string(width) + "x" + std::to_string(height));
}

BENCHMARK(frameTime)
    ->ArgNames({"w", "h", "quality"})
    ->ArgsProduct({{640}, {360}, {0, 1, 2, 3, 4}})
    ->ArgsProduct({{1280}, {720}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void bareFullscreen(benchmark::State& state) {
    const int reads = static_cast<int>(state.range(0));
    if (velko::bench::headlessWindow("velko render bench") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    constexpr int kW = 1280, kH = 720;
    velko::Shader program;
    if (!program.build("bare fullscreen", velko::bench::kBareVertexShader, velko::bench::bareFragmentShader(reads))) {
        state.SkipWithError("the bare program did not build");
        return;
    }
    GLuint source = velko::createColorTexture(kW, kH, GL_RGBA16F, GL_HALF_FLOAT);
    GLuint target = velko::createColorTexture(kW, kH, GL_RGBA16F, GL_HALF_FLOAT);
    GLuint fbo = velko::createFramebuffer(target, 0);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glViewport(0, 0, kW, kH);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    program.use();
    program.setInt("uSource", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    auto pass = [] {
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    };
    for (int i = 0; i < 3; ++i) pass();
    for (auto _ : state) pass();
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &source);
    glDeleteTextures(1, &target);
    state.SetLabel(std::to_string(reads) + " reads at 1280x720");
}

BENCHMARK(bareFullscreen)->Arg(0)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
