// What the glTF layers the forward pass shades cost a pixel, against the plain surface the
// G-buffer draws, in one run: a 640 x 640 frame (High, no TAA) filled by one quad facing the
// camera, its material in turn
//   plain        metal-rough alone: the G-buffer and the deferred lighting
//   specular     the same surface shaded by the forward pass (a specular layer that changes
//                nothing visible, KHR_materials_ior at 1.5001): what the forward path costs
//   anisotropy   KHR_materials_anisotropy, strength 0.8
//   iridescence  KHR_materials_iridescence, strength 1, 100-400 nm
//   both         the two together
// and the empty frame (the sky alone). Counters: each frame's median milliseconds,
// "<layer> ns/px" its time above the plain frame over the quad's pixels (the whole frame),
// and "<layer> ns/px over forward" its time above the specular frame: what the layer's own
// shading adds to a pixel the forward pass draws anyway. (The deferred frame runs passes a
// forward-drawn pixel skips, ambient occlusion and screen-space reflections among them, so the
// forward frames can come out below the plain one.) The same figures of the process's CPU time
// (every thread's, the rasteriser's too: "cpu ..."), which a busy machine disturbs less than
// the clock.
//
// Needs a headless OpenGL context (Mesa's llvmpipe here).

#include "bench/support/bench_clock.h"
#include "bench/support/bench_window.h"

#include "engine/gpu/mesh.h"
#include "engine/gpu/shapes.h"
#include "engine/platform/gl.h"
#include "engine/render/renderer.h"
#include "engine/world/material.h"
#include "engine/world/view.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace surface_layers_bench {

using velko::bench::median;
using velko::bench::msSince;
using velko::bench::processCpuMs;

constexpr int kSide = 640;
constexpr int kFrames = 6;  // timed frames per material and iteration (after two untimed)

struct Layer {
    const char* name;
    bool drawn;  // false: the empty frame
    velko::MaterialExtensions block;
    bool hasBlock;
};

std::vector<Layer> layers() {
    std::vector<Layer> out;
    out.push_back({"plain", true, {}, false});
    velko::MaterialExtensions specular;
    specular.ior = 1.5001f;
    out.push_back({"specular", true, specular, true});
    velko::MaterialExtensions anisotropy;
    anisotropy.anisotropy = 0.8f;
    anisotropy.anisotropyRotation = 0.5f;
    out.push_back({"anisotropy", true, anisotropy, true});
    velko::MaterialExtensions iridescence;
    iridescence.iridescence = 1.0f;
    out.push_back({"iridescence", true, iridescence, true});
    velko::MaterialExtensions both = anisotropy;
    both.iridescence = 1.0f;
    out.push_back({"both", true, both, true});
    out.push_back({"empty", false, {}, false});
    return out;
}

void BM_SurfaceLayersPerPixel(benchmark::State& state) {
    if (velko::bench::headlessWindow("velko surface layers bench") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    velko::Renderer renderer;
    velko::RendererSettings settings = renderer.settings;
    settings.taa = false;
    renderer.applySettings(settings);
    renderer.present = false;
    if (!renderer.init(kSide, kSide, 4)) {
        state.SkipWithError("the renderer could not start");
        return;
    }
    velko::Mesh quad;
    quad.upload(velko::makePlane(4.0f, 4.0f, 1, 1, velko::Vec3{1.0f, 1.0f, 1.0f}), true);
    velko::Camera camera;
    camera.position = {0.0f, 1.0f, 0.0f};  // straight down at the plane, which fills the view
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.up = {0.0f, 0.0f, -1.0f};
    camera.fovY = 1.2f;
    velko::Sun sun;
    velko::Environment environment;
    environment.fogDensity = 0.0f;

    const std::vector<Layer> list = layers();
    std::vector<std::vector<double>> times(list.size()), cpu(list.size());
    for (auto _ : state) {
        for (size_t k = 0; k < list.size(); ++k) {
            velko::Material m;
            m.baseColor = {0.6f, 0.5f, 0.4f};
            m.metallic = 0.7f;
            m.roughness = 0.35f;
            m.extensions = list[k].hasBlock ? &list[k].block : nullptr;
            std::vector<double> frames, frameCpu;
            for (int i = 0; i < kFrames + 2; ++i) {
                const auto t = std::chrono::steady_clock::now();
                const double c = processCpuMs();
                renderer.begin(camera, sun, environment);
                if (list[k].drawn) renderer.submit(&quad, velko::Mat4::identity(), m, false, 1, nullptr);
                renderer.end(1.0f / 60.0f);
                glFinish();
                if (i >= 2) {
                    frames.push_back(msSince(t));
                    frameCpu.push_back(processCpuMs() - c);
                }
            }
            times[k].push_back(median(frames));
            cpu[k].push_back(median(frameCpu));
        }
    }
    const double pixels = double(kSide) * double(kSide);
    const auto report = [&](const std::vector<std::vector<double>>& figures, const std::string& prefix) {
        const double plain = median(figures[0]), forward = median(figures[1]);
        for (size_t k = 0; k < list.size(); ++k) {
            const std::string name = prefix + list[k].name;
            const double ms = median(figures[k]);
            state.counters[name + " ms"] = ms;
            if (k > 0 && list[k].drawn) state.counters[name + " ns/px"] = (ms - plain) * 1e6 / pixels;
            if (k > 1 && list[k].drawn) state.counters[name + " ns/px over forward"] = (ms - forward) * 1e6 / pixels;
        }
    };
    report(times, "");
    report(cpu, "cpu ");
}
BENCHMARK(BM_SurfaceLayersPerPixel)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace surface_layers_bench
