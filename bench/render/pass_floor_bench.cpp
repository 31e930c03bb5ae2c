// Each pass of a 1280 x 720 High frame beside its floor, in one process and one run, so the
// ratio is a number to track: the pass's time over the time of a bare pass that does only
// the reads the pass must do.
//
// Scenes: the starter island (the editor's opening view), the renderer's test scene (62
// lights, HDR sky) and the Atelier from its "hall" shot. Every iteration renders one frame, then runs each measured pass
// once more on its own and each floor once, so a pass and its floor see the same load; the
// counters are medians over the iterations.
//
//   "<pass>"        the pass's milliseconds
//   "floor:<pass>"  the floor's milliseconds
//   "ratio:<pass>"  pass / floor
//   "frame"         the frame's wall milliseconds (render + glFinish)
//   "cpu:..."       the G-buffer and its targets' floor in the process's CPU time (every
//                   thread's), with their ratio: steadier than the clock on a busy machine
//
// Times are wall clock between two glFinish calls. (llvmpipe's GL_TIME_ELAPSED queries do
// not cover the rasterisation of a draw: a bare full-screen pass that takes 5-60 ms by the
// clock reads 0.4-1 ms by query.) A pass run again after its frame sees the same inputs
// (G-buffer, shadow maps, lights); the temporal AA run flips the history once more, which
// only changes what the next frame blends with.
//
// Floors. A full-screen pass: one triangle over a 1280 x 720 RGBA16F target making as many
// texture reads per pixel as the pass's main path makes on a lit pixel at High (counted
// from its shader, in kFullscreenFloors). The G-buffer: the same draws (after culling and
// level-of-detail choice) into a depth-only target of the same size with a plain
// depth program, with the clear. Beside it, "floor:G-Buffer targets": the same draws and
// clear into the renderer's own four G-buffer targets, every fragment writing constants:
// what storing the targets' formats costs before the pass computes anything.
//
// "floor:Lighting+lights": the Lighting floor plus, per pixel, the reads no walk through
// the pixel's light cluster can avoid: the pixel's depth (in place of one of the floor's
// reads) to find its cluster, the cluster's texel of the frame's grid and one texel per
// entry of that cluster's index list (the grid and list the renderer built for the frame).
// Sky pixels (depth 1) walk no list, as the pass's sky pixels light none.
//
// This file uses only the renderer's public members that older builds have too, so that it
// can be built beside an older commit for a before/after table in one run.

#include "bench/render/bare_pass.h"
#include "bench/support/bench_clock.h"
#include "bench/support/bench_scene.h"
#include "bench/support/bench_window.h"
#include "tools/render_test_scene.h"

#include "engine/content/starter.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shader.h"
#include "engine/render/gl_resources.h"
#include "engine/render/renderer_test_access.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using velko::bench::median;

constexpr int kW = 1280, kH = 720;

// Reads per pixel of each full-screen pass's main path at High (a lit, rough-enough pixel):
//   Lighting: 4 G-buffer targets and depth, AO, 16 shadow-compare taps, 12 blocker-search
//     taps (contact hardening), BRDF table, sky irradiance.
//   Reflections: depth, normals, albedo, emissive, sky cube, BRDF table, aerial volume,
//     sky irradiance and sky share, 24 march steps and 5 refinement reads on SSR pixels.
//   Ambient Occlusion: depth and normal, 12 samples, then the 4 x 4 blur of depth and AO.
//   Temporal AA: 9 current-image taps, the nearest depth's 9, velocity, 5 history taps.
//   Volumetric Fog: depth and the integrated volume.
//   Post: image, bloom, adaptation.
struct FullscreenFloor {
    const char* pass;
    int reads;
};
constexpr FullscreenFloor kFullscreenFloors[] = {
    {"Lighting", 36},       {"Reflections", 38}, {"Ambient Occlusion", 46},
    {"Temporal AA", 24},    {"Volumetric Fog", 2}, {"Post", 3},
};

const char* kDepthVs =
    "layout(location = 0) in vec3 aPos;\n"
    "uniform mat4 uMVP;\n"
    "void main() { gl_Position = uMVP * vec4(aPos, 1.0); }\n";
const char* kDepthFs = "void main() {}\n";
const char* kTargetsFs =
    "layout(location = 0) out vec4 oAlbedo;\n"
    "layout(location = 1) out vec4 oNormal;\n"
    "layout(location = 2) out vec4 oEmissive;\n"
    "layout(location = 3) out vec2 oVelocity;\n"
    "void main() {\n"
    "    oAlbedo = vec4(0.5, 0.5, 0.5, 1.0);\n"
    "    oNormal = vec4(0.25, 0.25, 0.5, 0.0);\n"
    "    oEmissive = vec4(0.0);\n"
    "    oVelocity = vec2(0.0);\n"
    "}\n";

// The Lighting floor with the cluster walk's reads. The cluster of a pixel as the lighting
// shader finds it: 16 x 9 screen tiles, 24 slices of log view depth; the grid texel holds
// (offset, count) into the 4096-wide index list. The reads are summed into the output so
// that none is optimised away.
const char* kLightsFloorFs =
    "in vec2 vNdc;\n"
    "uniform sampler2D uSource;\n"
    "uniform sampler2D uDepth;\n"
    "uniform usampler2D uClusterGrid;\n"
    "uniform usampler2D uLightIndices;\n"
    "uniform mat4 uInvViewProj;\n"
    "uniform vec3 uCamPos;\n"
    "uniform vec3 uCamForward;\n"
    "uniform vec2 uClusterDepth;\n"
    "layout(location = 0) out vec4 oColor;\n"
    "void main() {\n"
    "    vec2 uv = vNdc * 0.5 + 0.5;\n"
    "    float depth = texelFetch(uDepth, ivec2(gl_FragCoord.xy), 0).r;\n"
    "    vec4 sum = vec4(depth);\n"
    "    for (int i = 1; i < READS; ++i)\n"
    "        sum += texture(uSource, uv + vec2(float(i % 4) - 1.5, float(i / 4 % 4) - 1.5) / vec2(1280.0, 720.0));\n"
    "    vec4 world = uInvViewProj * vec4(vNdc, 2.0 * depth - 1.0, 1.0);\n"
    "    float viewDepth = dot(world.xyz / world.w - uCamPos, uCamForward);\n"
    "    int cx = int(clamp(gl_FragCoord.x / 1280.0 * 16.0, 0.0, 15.0));\n"
    "    int cy = int(clamp(gl_FragCoord.y / 720.0 * 9.0, 0.0, 8.0));\n"
    "    int cz = int(clamp(log(max(viewDepth, 1e-3)) * uClusterDepth.x + uClusterDepth.y, 0.0, 23.0));\n"
    "    uvec2 cluster = texelFetch(uClusterGrid, ivec2(cx + 16 * cz, cy), 0).rg;\n"
    "    uint end = cluster.x + (depth < 1.0 ? cluster.y : 0u);\n"
    "    uint k = cluster.x, entries = 0u;\n"
    "    if (k < end) do {\n"
    "        entries += texelFetch(uLightIndices, ivec2(int(k % 4096u), int(k / 4096u)), 0).r;\n"
    "    } while (++k < end);\n"
    "    oColor = sum / float(READS) + vec4(float(entries) * 1e-9);\n"
    "}\n";

// The process's CPU milliseconds (every thread: the rasteriser's) of the last wallMs call,
// which a busy machine disturbs less than the clock.
double gLastCpuMs = 0.0;

// Wall milliseconds of what `draw` issues, from a finished pipeline to a finished pipeline.
template <typename Draw>
double wallMs(Draw&& draw) {
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = velko::bench::processCpuMs();
    draw();
    glFinish();
    gLastCpuMs = velko::bench::processCpuMs() - cpu;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The floors and the objects they draw with.
struct Floors {
    std::vector<std::unique_ptr<velko::Shader>> fullscreen;  // by kFullscreenFloors row
    velko::Shader depth;
    velko::Shader targets;  // constants into the four G-buffer targets
    velko::Shader lights;   // the Lighting floor with the cluster walk's reads
    GLuint source = 0, target = 0, fbo = 0;
    GLuint depthTexture = 0, depthFbo = 0;
    GLuint vao = 0;

    bool build() {
        for (const FullscreenFloor& f : kFullscreenFloors) {
            fullscreen.push_back(std::make_unique<velko::Shader>());
            const std::string fs = velko::bench::bareFragmentShader(f.reads);
            if (!fullscreen.back()->build(std::string("floor ") + f.pass, velko::bench::kBareVertexShader, fs))
                return false;
        }
        if (!depth.build("floor depth", kDepthVs, kDepthFs)) return false;
        if (!targets.build("floor G-buffer targets", kDepthVs, kTargetsFs)) return false;
        if (!lights.build("floor Lighting+lights", velko::bench::kBareVertexShader,
                          "#define READS " + std::to_string(kFullscreenFloors[0].reads) + "\n" + kLightsFloorFs))
            return false;
        source = velko::createColorTexture(kW, kH, GL_RGBA16F, GL_HALF_FLOAT);
        target = velko::createColorTexture(kW, kH, GL_RGBA16F, GL_HALF_FLOAT);
        fbo = velko::createFramebuffer(target, 0);
        depthTexture = velko::createDataTexture(kW, kH, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
                                                GL_UNSIGNED_INT_24_8, nullptr);
        glGenFramebuffers(1, &depthFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, depthFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depthTexture, 0);
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGenVertexArrays(1, &vao);
        return complete;
    }
    ~Floors() {
        glDeleteVertexArrays(1, &vao);
        glDeleteFramebuffers(1, &fbo);
        glDeleteFramebuffers(1, &depthFbo);
        const GLuint textures[3] = {source, target, depthTexture};
        glDeleteTextures(3, textures);
    }

    double fullscreenMs(size_t row) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kW, kH);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        fullscreen[row]->use();
        fullscreen[row]->setInt("uSource", 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source);
        glBindVertexArray(vao);
        return wallMs([] { glDrawArrays(GL_TRIANGLES, 0, 3); });
    }

    // The Lighting floor plus the walk's reads of the renderer's last frame's cluster grid
    // and index list, at its depth buffer.
    double lightsMs(const velko::Renderer& renderer) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kW, kH);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        lights.use();
        lights.setInt("uSource", 0);
        lights.setInt("uDepth", 1);
        lights.setInt("uClusterGrid", 2);
        lights.setInt("uLightIndices", 3);
        const velko::Camera& camera = renderer.core().camera;
        lights.setMat4("uInvViewProj", velko::inverse(renderer.core().viewProj));
        lights.setVec3("uCamPos", camera.position);
        lights.setVec3("uCamForward", velko::normalize(camera.target - camera.position));
        lights.setVec2("uClusterDepth", renderer.core().clusters.clusterDepth);
        const GLuint textures[4] = {source, renderer.core().targets.depth, renderer.core().clusters.clusterGridTexture,
                                    renderer.core().clusters.lightIndexTexture};
        for (int i = 0; i < 4; ++i) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            glBindTexture(GL_TEXTURE_2D, textures[i]);
        }
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(vao);
        return wallMs([] { glDrawArrays(GL_TRIANGLES, 0, 3); });
    }

    // The renderer's last frame's G-buffer draws, depth only; with `intoTargets`, into the
    // renderer's G-buffer writing constants to its four targets.
    double gbufferMs(const velko::Renderer& renderer, bool intoTargets = false) {
        velko::Shader& program = intoTargets ? targets : depth;
        glBindFramebuffer(GL_FRAMEBUFFER, intoTargets ? renderer.core().targets.gbufferFbo : depthFbo);
        if (intoTargets) {
            const GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                       GL_COLOR_ATTACHMENT3};
            glDrawBuffers(4, buffers);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        }
        glViewport(0, 0, kW, kH);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        program.use();
        const velko::Mat4 viewProj = renderer.core().viewProj;
        return wallMs([&] {
            glClear((intoTargets ? GL_COLOR_BUFFER_BIT : 0) | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            for (const velko::DrawRecord& d : renderer.core().draws) {
                if (d.material.blend || d.material.water || d.mesh == nullptr) continue;
                if (d.material.twoSided)
                    glDisable(GL_CULL_FACE);
                else
                    glEnable(GL_CULL_FACE);
                program.setMat4("uMVP", viewProj * d.model);
                d.mesh->draw(d.lod);
            }
        });
    }
};

// What a scene needs to submit a frame.
struct SceneSource {
    virtual ~SceneSource() = default;
    virtual void submit(velko::Renderer& renderer, float time) = 0;
    velko::Camera camera;
    velko::Sun sun;
    velko::Environment environment;
    bool ready = true;  // the scene could be made
};

struct Island : SceneSource {
    velko::Assets assets;
    velko::Scene scene;
    Island() {
        assets.addBuiltins();
        velko::installStarterAssets(assets);
        velko::buildStarterLevel(scene, assets, sun, environment, false);
        // The editor's opening view: from (60, 45, 110), yaw 205 and pitch -18 degrees.
        const float yaw = 205.0f * 3.14159265f / 180.0f, pitch = -18.0f * 3.14159265f / 180.0f;
        camera.position = {60.0f, 45.0f, 110.0f};
        camera.target = camera.position + velko::Vec3{std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                                                      std::cos(pitch) * std::cos(yaw)};
    }
    void submit(velko::Renderer& renderer, float) override { scene.submit(renderer, velko::kNoEntity); }
};

struct TestScene : SceneSource {
    velko::testscene::Scene scene;
    TestScene() {
        ready = scene.useHdrSky("");
        camera = scene.camera;
        sun = scene.sun;
        environment = scene.environment;
    }
    void submit(velko::Renderer& renderer, float time) override { scene.submit(renderer, time); }
};

// The Atelier from its "hall" shot, its animation at the frame's time.
struct Atelier : SceneSource {
    velko::bench::BenchScene bench;
    Atelier() {
        bench.build(true);
        const velko::ShowcaseShot& shot = velko::atelierShots()[0];
        camera.position = shot.position;
        camera.target = shot.target;
        camera.fovY = shot.fovDeg * 0.017453292f;
        camera.farPlane = 2000.0f;
        sun = bench.sun;
        environment = bench.environment;
    }
    void submit(velko::Renderer& renderer, float time) override {
        velko::updateAtelier(bench.scene, time);
        bench.scene.submit(renderer, velko::kNoEntity);
    }
};

void passFloors(benchmark::State& state) {
    const int sceneArg = static_cast<int>(state.range(0));
    const bool island = sceneArg == 0;
    if (velko::bench::headlessWindow("velko pass floors") == nullptr) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    std::unique_ptr<SceneSource> source;
    if (island)
        source = std::make_unique<Island>();
    else if (sceneArg == 2)
        source = std::make_unique<Atelier>();
    else
        source = std::make_unique<TestScene>();
    if (!source->ready) {
        state.SkipWithError("the sky could not be made");
        return;
    }
    velko::Renderer renderer;
    renderer.applySettings(velko::RendererSettings::forQuality(static_cast<int>(velko::Quality::High)));
    renderer.present = false;
    if (!renderer.init(kW, kH, 4)) {
        state.SkipWithError("the renderer could not start");
        return;
    }
    Floors floors;
    if (!floors.build()) {
        state.SkipWithError("a floor program did not build");
        return;
    }
    float time = 0.0f;
    auto frame = [&] {
        renderer.begin(source->camera, source->sun, source->environment);
        source->submit(renderer, time);
        renderer.end(1.0f / 60.0f);
        glFinish();
        time += 1.0f / 60.0f;
    };
    for (int i = 0; i < 8; ++i) frame();  // warm-up: variants built, caches filled

    std::map<std::string, std::vector<double>> passMs, floorMs;
    std::vector<double> frameMs, targetsMs, lightsFloorMs, gbufferCpuMs, targetsCpuMs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Each full-screen pass again on its own, in frame order, on the frame's inputs.
        passMs["G-Buffer"].push_back(wallMs([&] { renderer.core().renderGBuffer(); }));
        gbufferCpuMs.push_back(gLastCpuMs);
        passMs["Ambient Occlusion"].push_back(wallMs([&] { renderer.core().renderAmbientOcclusion(); }));
        passMs["Lighting"].push_back(wallMs([&] { renderer.core().renderLighting(); }));
        passMs["Reflections"].push_back(wallMs([&] { renderer.core().renderReflections(); }));
        passMs["Temporal AA"].push_back(wallMs([&] { renderer.core().renderTemporalAA(); }));
        const GLuint image = renderer.core().targets.history[renderer.core().taa.historyIndex];
        passMs["Post"].push_back(wallMs([&] { renderer.core().renderPost(image); }));
        state.PauseTiming();
        // One untimed floor first: the first draw after the frame's passes pays for state
        // changes (targets, programs) that no floor should carry.
        floors.fullscreenMs(0);
        for (size_t row = 0; row < std::size(kFullscreenFloors); ++row)
            floorMs[kFullscreenFloors[row].pass].push_back(floors.fullscreenMs(row));
        floorMs["G-Buffer"].push_back(floors.gbufferMs(renderer));
        lightsFloorMs.push_back(floors.lightsMs(renderer));
        targetsMs.push_back(floors.gbufferMs(renderer, true));
        targetsCpuMs.push_back(gLastCpuMs);
        state.ResumeTiming();
    }
    for (const auto& [name, values] : passMs) {
        const double ms = median(values);
        state.counters[name] = ms;
        auto floor = floorMs.find(name);
        if (floor == floorMs.end()) continue;
        const double f = median(floor->second);
        state.counters["floor:" + name] = f;
        if (f > 0.0) state.counters["ratio:" + name] = ms / f;
    }
    const double targetsFloor = median(targetsMs);
    state.counters["floor:G-Buffer targets"] = targetsFloor;
    if (targetsFloor > 0.0) state.counters["ratio:G-Buffer targets"] = median(passMs["G-Buffer"]) / targetsFloor;
    // The same in the process's CPU time.
    const double gbufferCpu = median(gbufferCpuMs), targetsCpu = median(targetsCpuMs);
    state.counters["cpu:G-Buffer"] = gbufferCpu;
    state.counters["cpu:floor:G-Buffer targets"] = targetsCpu;
    if (targetsCpu > 0.0) state.counters["cpu ratio:G-Buffer targets"] = gbufferCpu / targetsCpu;
    const double lightsFloor = median(lightsFloorMs);
    state.counters["floor:Lighting+lights"] = lightsFloor;
    if (lightsFloor > 0.0) state.counters["ratio:Lighting+lights"] = median(passMs["Lighting"]) / lightsFloor;
    state.counters["frame"] = median(frameMs);
    state.counters["drawCalls"] = static_cast<double>(renderer.stats.drawCalls);
    state.SetLabel(std::string(island ? "island" : sceneArg == 2 ? "Atelier" : "test scene") + ", High, 1280x720");
}

BENCHMARK(passFloors)->ArgName("scene")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
