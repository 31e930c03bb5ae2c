#pragma once
// The starter island or the Atelier as the render benchmarks draw them: the scene, its sun and
// environment, built once; frames rendered by a renderer of the caller's, timed whole
// (submission, render and the wait for the GPU).

#include "apps/bench/bench_paths.h"
#include "apps/showcase/atelier.h"
#include "bench/support/bench_clock.h"

#include "engine/render/renderer.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"
#include "engine/platform/gl.h"

#include <chrono>

namespace velko::bench {

struct BenchScene {
    Assets assets;
    Scene scene;
    Sun sun;
    Environment environment;
    bool atelier = false;
    float time = 0.0f;   // seconds of scene time, kStep a frame

    static constexpr float kStep = 1.0f / 60.0f;

    void build(bool isAtelier) {
        atelier = isAtelier;
        buildBenchScene(atelier, assets, scene, sun, environment);
    }

    // The scene one step on (the Atelier's animation at `time`).
    void advance() {
        scene.update(kStep);
        if (atelier) updateAtelier(scene, time);
        time += kStep;
    }

    // The benchmark camera at path progress p (velko-bench's flights).
    Camera camera(float p) const { return atelier ? atelierBenchCamera(atelierShots(), p) : islandBenchCamera(p); }

    // One frame of `renderer` from `camera`; milliseconds. dt goes to Renderer::end.
    double render(Renderer& renderer, const Camera& camera, float dt = kStep) {
        const auto t = std::chrono::steady_clock::now();
        renderer.begin(camera, sun, environment);
        scene.submit(renderer, kNoEntity);
        renderer.end(dt);
        glFinish();
        return msSince(t);
    }
};

}  // namespace velko::bench
