// velko-render-test: renders the renderer's test scene headless and writes the final
// image as a PNG file.
//
//     velko-render-test [--size WxH] [--quality low|medium|high|epic|cinematic|auto]
//                       [--view <name>] [--frames N] [--sky hdr|procedural|atmosphere]
//                       [--effects] [--dof] [--move] [--particles] [--fog]
//                       [--out file.png]
//
// --effects adds a water plane, a glass box and the editor grid; --dof turns on depth of
// field (focus 6 m, f/1.4); --move pans the camera sideways every frame (motion blur);
// --particles adds a burst of sparks and a smoke puff above the centre; --fog turns on
// volumetric fog and looks at the gate from eye height with a low sun just behind its
// lintel, so that light streams through the gate and past the pillars into the haze.
//
// View names are the renderer's ("Lit", "Base Color", ...), case and spaces ignored
// ("basecolor" and "motion-vectors" work too). The HDR sky (the default) is made in code,
// written as a Radiance file in the temporary folder ($TMPDIR, else /tmp), read back from
// it and removed, so nothing but the image is left beside the output.
// Exit status 0 on success, 1 on failure.

#include "tools/render_test_scene.h"
#include "tools/tool_options.h"
#include "tools/tool_picture.h"

#include "engine/render/quality_detection.h"
#include "engine/render/renderer.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shapes.h"
#include "engine/gpu/shader.h"
#include "engine/platform/window.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"
#include "engine/core/png.h"
#include "engine/core/files.h"
#include "engine/platform/huge_pages.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

int usage(const char* message) {
    std::fprintf(stderr, "velko-render-test: %s\n", message);
    std::fprintf(stderr,
                 "usage: velko-render-test [--size WxH] [--quality low|medium|high|epic|cinematic|auto] "
                 "[--view <name>] [--frames N] [--sky hdr|procedural|atmosphere] [--effects] [--dof] [--move] "
                 "[--particles] [--fog] [--out file.png]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    velko::ignoreFileSizeSignal();  // a write past the file-size limit fails and is reported
    int width = 640, height = 360, frames = 4, quality = 2, view = 0;
    std::string out = "render_test.png";
    std::string sky = "hdr";
    bool effects = false, dof = false, move = false, particles = false, fog = false;
    // Flags stand alone; every other option takes the word after it as its value.
    for (int i = 1; i < argc;) {
        const std::string arg = argv[i];
        if (arg == "--effects" || arg == "--dof" || arg == "--move" || arg == "--particles" || arg == "--fog") {
            bool& flag = arg == "--effects" ? effects
                         : arg == "--dof"   ? dof
                         : arg == "--move"  ? move
                         : arg == "--fog"   ? fog
                                            : particles;
            flag = true;
            i += 1;
            continue;
        }
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        i += 2;
        std::string err;
        if (arg == "--size") {
            if (!velko::parseSize(value, 8192, &width, &height, &err)) return usage(("--size: " + err).c_str());
        } else if (arg == "--quality") {
            quality = velko::tools::findQuality(value);
            if (quality < 0) return usage(velko::tools::qualityRefusal(value).c_str());
        } else if (arg == "--view") {
            view = velko::viewModeFromWord(value);
            if (view < 0) return usage(velko::tools::viewModeRefusal(value).c_str());
        } else if (arg == "--frames") {
            if (!velko::parseInt(value, 1, 10000, &frames, &err)) return usage(("--frames: " + err).c_str());
        } else if (arg == "--sky") {
            if (value != "hdr" && value != "procedural" && value != "atmosphere")
                return usage(("--sky: " + velko::quotedWord(value) + " is not hdr, procedural or atmosphere").c_str());
            sky = value;
        } else if (arg == "--out") {
            if (value.empty()) return usage("--out needs a file name");
            out = value;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }

    velko::WindowDesc desc;
    desc.title = "velko-render-test";
    desc.width = width;
    desc.height = height;
    desc.headless = true;
    std::unique_ptr<velko::Window> window = velko::Window::create(desc);
    if (!window) return 1;
    int status = 0;
    {
        velko::testscene::Scene scene;
        if (fog) scene.useFogView();
        if (sky == "hdr") {
            std::error_code ec;
            std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
            if (ec) folder = "/tmp";
            const std::string skyFile =
                (folder / ("velko-render-test-" + std::to_string(getpid()) + ".sky.hdr")).string();
            const bool read = scene.useHdrSky(skyFile);
            std::filesystem::remove(skyFile, ec);
            if (!read) {
                velko::log(velko::LogLevel::Error, "velko-render-test: could not write or read %s", skyFile.c_str());
                return 1;
            }
        }
        scene.environment.atmosphere = sky == "atmosphere";
        velko::Renderer renderer;
        // auto is measured at High on the scene's first view once the renderer runs.
        renderer.applySettings(velko::RendererSettings::forQuality(quality == velko::kQualityAuto ? 2 : quality));
        renderer.viewMode = view;
        renderer.present = false;
        if (!renderer.init(width, height, 4)) {
            velko::log(velko::LogLevel::Error, "velko-render-test: the renderer could not start");
            return 1;
        }
        if (quality == velko::kQualityAuto) {
            const velko::DetectedQuality detected = velko::detectQuality(renderer, [&] {
                renderer.begin(scene.camera, scene.sun, scene.environment);
                scene.submit(renderer, 0.0f);
                renderer.end(1.0f / 60.0f);
            }, velko::kGameFrameTargetMs);
            velko::log(velko::LogLevel::Info, "Quality: detected %s", velko::describeDetection(detected).c_str());
            quality = detected.quality;
            renderer.applySettings(velko::RendererSettings::forQuality(quality));
        }
        velko::Mesh water, glassBox;
        velko::Material waterMaterial, glass;
        if (effects) {
            water.upload(velko::makePlane(60.0f, 60.0f, 1, 1, {1.0f, 1.0f, 1.0f}), true);
            glassBox.upload(velko::makeBox({1.2f, 1.2f, 1.2f}, {1.0f, 1.0f, 1.0f}), true);
            waterMaterial.water = true;
            waterMaterial.baseColor = {0.1f, 0.3f, 0.35f};
            glass.blend = true;
            glass.opacity = 0.35f;
            glass.baseColor = {0.6f, 0.85f, 1.0f};
            glass.roughness = 0.05f;
            renderer.showGrid = true;
        }
        if (dof) {
            scene.environment.dof = true;
            scene.environment.focusDistance = 6.0f;
            scene.environment.aperture = 1.4f;
        }
        for (int f = 0; f < frames; ++f) {
            velko::Camera camera = scene.camera;
            if (move) {
                const velko::Vec3 pan{0.08f * static_cast<float>(f), 0.0f, 0.0f};
                camera.position = camera.position + pan;
                camera.target = camera.target + pan;
            }
            renderer.begin(camera, scene.sun, scene.environment);
            scene.submit(renderer, static_cast<float>(f) / 60.0f);
            if (effects) {
                renderer.submit(&water, velko::Mat4::compose({0.0f, -0.35f, -14.0f}, velko::Quat{}, {1, 1, 1}),
                                waterMaterial, false, 0x7001, nullptr);
                renderer.submit(&glassBox, velko::Mat4::compose({1.6f, 0.6f, 2.5f}, velko::Quat{}, {1, 1, 1}), glass,
                                false, 0x7002, nullptr);
            }
            if (particles) {
                // A fixed burst: sparks flying out of a point, smoke rising behind them.
                std::vector<velko::ParticleInstance> sparks, smoke;
                for (int i = 0; i < 96; ++i) {
                    const float a = static_cast<float>(i) * 2.39996f, e = static_cast<float>(i % 12) / 12.0f;
                    const velko::Vec3 dir{std::cos(a) * (1.0f - e), e * 1.2f + 0.2f, std::sin(a) * (1.0f - e)};
                    const float t = 0.15f + 0.25f * static_cast<float>(i % 5) / 5.0f;
                    velko::ParticleInstance p{};
                    p.centerSize = {dir.x * 6.0f * t, 2.0f + dir.y * 6.0f * t, 1.0f + dir.z * 6.0f * t, 0.04f};
                    p.color = {3.0f, 1.2f, 0.3f, 1.0f};
                    p.velocitySpin = {dir.x * 6.0f, dir.y * 6.0f, dir.z * 6.0f, 0.0f};
                    p.seedAge = {static_cast<float>(i) * 0.37f, t, 0.0f, 0.0f};
                    sparks.push_back(p);
                }
                for (int i = 0; i < 24; ++i) {
                    const float a = static_cast<float>(i) * 2.39996f, h = static_cast<float>(i) / 24.0f;
                    velko::ParticleInstance p{};
                    p.centerSize = {std::cos(a) * 0.5f * h, 2.0f + h * 2.0f, 0.7f + std::sin(a) * 0.5f * h, 0.5f + h * 0.5f};
                    p.color = {0.5f, 0.5f, 0.52f, 0.6f * (1.0f - h * 0.6f)};
                    p.velocitySpin = {0.0f, 0.5f, 0.0f, a};
                    p.seedAge = {static_cast<float>(i) * 0.61f, h, 0.0f, 0.0f};
                    smoke.push_back(p);
                }
                velko::ParticleBatch smokeBatch, sparkBatch;
                smokeBatch.lit = true;
                smokeBatch.softness = 0.5f;
                sparkBatch.shape = 2;
                sparkBatch.additive = true;
                sparkBatch.emissive = 2.0f;
                sparkBatch.softness = 0.1f;
                renderer.submitParticles(smokeBatch, smoke.data(), smoke.size());
                renderer.submitParticles(sparkBatch, sparks.data(), sparks.size());
            }
            renderer.end(1.0f / 60.0f);
        }
        std::vector<uint8_t> rgb = renderer.readPixels();
        std::string why;
        if (!velko::tools::writePicture(out, width, height, 3, rgb.data(), why)) {
            velko::log(velko::LogLevel::Error, "velko-render-test: could not write %s: %s", out.c_str(), why.c_str());
            status = 1;
        } else {
            std::printf("velko-render-test: %s, %dx%d, %s quality, %s view, %s sky, %d frames, %u draw calls, "
                        "%.0fk triangles, %d instances, %d lights, %d with shadow tiles\n",
                        out.c_str(), width, height, velko::qualityName(quality), velko::viewModeName(view), sky.c_str(),
                        frames, renderer.stats.drawCalls, static_cast<double>(renderer.stats.triangles) / 1000.0,
                        renderer.stats.instances, renderer.stats.lightCount, renderer.stats.localShadowCount);
        }
    }
    return status;
}
