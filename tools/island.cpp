// velko-island: builds the starter island headless, runs it for a number of frames (scene
// motion, physics, world audio on the offline mixer), then writes the rendered image as a
// PNG and the mixed ambient sound as a 16-bit stereo WAV.
//
//     velko-island [--size WxH] [--frames N] [--quality low|medium|high|epic|cinematic|auto]
//                  [--view <name>] [--evening] [--out island.png] [--wav island.wav]
//                  [--seconds S] [--scale S] [--help] [--version]
//
// The WAV holds what the mixer produced during the frames (1/60 s each) and, when --seconds
// asks for more, the mix continued past the last frame. View names are the renderer's
// ("Lit", "Base Color", ...), case and spaces ignored. Prints the sound's peak and RMS
// level. --scale draws the scene at S (0.25-1) of the size, resolved up to it by the temporal
// pass. An option it does not know draws one warning; the run goes on. Exit status 0 on success,
// 1 on failure.

#include "tools/tool_options.h"
#include "tools/tool_picture.h"

#include "engine/content/starter.h"
#include "engine/render/quality_detection.h"
#include "engine/render/renderer.h"
#include "engine/world/assets.h"
#include "engine/world/audio.h"
#include "engine/world/audio_sources.h"
#include "engine/world/components.h"
#include "engine/world/physics.h"
#include "engine/world/scene.h"
#include "engine/world/sound.h"
#include "engine/gpu/shader.h"
#include "engine/platform/window.h"
#include "engine/core/command_line.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"
#include "engine/core/png.h"
#include "engine/core/files.h"
#include "engine/platform/huge_pages.h"


#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kRate = 48000;

constexpr velko::ProgramOption kOptions[] = {
    {"--size", "WxH", "picture size in pixels, each side 1 to 8192 (default 960x540)"},
    {"--frames", "N", "frames of 1/60 s to run before the picture, 1 to 100000 (default 120)"},
    {"--quality", "WORD", "low, medium, high (the default), epic, cinematic or auto (detected on this machine)"},
    {"--view", "NAME", "the view mode: lit (the default), unlit, lighting, ao, normals, cascades, basecolor, "
                       "roughness, metallic, velocity, lights or reflections, or a mode's display name"},
    {"--evening", nullptr, "a low evening sun instead of the afternoon's"},
    {"--out", "PATH", "the PNG file to write (default island.png)"},
    {"--wav", "PATH", "the WAV file to write (default island.wav)"},
    {"--seconds", "S", "seconds of sound to write, 0 to 600 (default 4; at least the frames' time)"},
    {"--scale", "S", "draw the scene at S (0.25 to 1) of the size per side, resolved up to it"},
};

constexpr velko::ProgramInfo kProgram{
    .name = "velko-island",
    .summary = "render the starter island and mix its sound, headless",
    .usage = "[OPTION]...",
    .options = kOptions,
    .description =
        "Builds the engine's starter island without a window, runs it for a number of frames (scene motion, "
        "physics and the world's sounds on the offline mixer), then writes the rendered picture as a PNG file "
        "and the mixed ambient sound as a 16-bit stereo WAV file, and prints the sound's peak and RMS level.",
    .sections = "Exit status:\n"
                "  0   both files were written\n"
                "  1   a refused option value, a start-up failure or a file that cannot be written\n",
};

int usage(const char* message) {
    std::fprintf(stderr, "velko-island: %s\n", message);
    std::fprintf(stderr,
                 "usage: velko-island [--size WxH] [--frames N] [--quality low|medium|high|epic|cinematic|auto] "
                 "[--view <name>] [--evening] [--out island.png] [--wav island.wav] [--seconds S] [--scale S]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    velko::ignoreFileSizeSignal();  // a write past the file-size limit fails and is reported
    if (const int status = velko::answerHelpOrVersion(kProgram, argc, argv); status >= 0) return status;
    velko::warnUnknownOptions(kProgram, argc, argv);
    int width = 960, height = 540, frames = 120, quality = 2, view = 0;
    bool evening = false;
    float seconds = 4.0f, scale = 1.0f;
    std::string out = "island.png", wav = "island.wav";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--evening") {
            evening = true;
            continue;
        }
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--size") {
            std::string err;
            if (!velko::parseSize(value, 8192, &width, &height, &err)) return usage(("--size: " + err).c_str());
        } else if (arg == "--frames") {
            std::string err;
            if (!velko::parseInt(value, 1, 100000, &frames, &err)) return usage(("--frames: " + err).c_str());
        } else if (arg == "--quality") {
            quality = velko::tools::findQuality(value);
            if (quality < 0) return usage(velko::tools::qualityRefusal(value).c_str());
        } else if (arg == "--view") {
            view = velko::viewModeFromWord(value);
            if (view < 0) return usage(velko::tools::viewModeRefusal(value).c_str());
        } else if (arg == "--out") {
            if (value.empty()) return usage("--out needs a file name");
            out = value;
        } else if (arg == "--wav") {
            if (value.empty()) return usage("--wav needs a file name");
            wav = value;
        } else if (arg == "--seconds") {
            std::string err;
            double v = 0.0;
            if (!velko::parseFloat(value, 0.0, 600.0, &v, &err)) return usage(("--seconds: " + err).c_str());
            seconds = static_cast<float>(v);
        } else if (arg == "--scale") {
            std::string err;
            if (!velko::parseRenderScaleOption(value, &scale, &err)) return usage(err.c_str());
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Warned about above; a word after it that is no option counts as its value.
            if (i + 1 < argc && argv[i + 1][0] != '-') ++i;
            continue;
        } else {
            return usage(("unexpected word " + velko::quotedWord(arg) + " (the program takes options only)").c_str());
        }
        ++i;
    }

    velko::WindowDesc desc;
    desc.title = "velko-island";
    desc.width = width;
    desc.height = height;
    desc.headless = true;
    std::unique_ptr<velko::Window> window = velko::Window::create(desc);
    if (!window) return 1;

    int status = 0;
    {
        // Declared so that the mixer and physics go before the scene and the registry, and
        // every GL object before the window.
        velko::Renderer renderer;
        velko::Assets assets;
        velko::Scene scene;
        velko::Physics physics;
        velko::Audio audio;
        velko::WorldAudio worldAudio;
        velko::Sun sun;
        velko::Environment environment;

        // auto is measured at High once the island and the camera are in place.
        renderer.applySettings(velko::RendererSettings::forQuality(quality == velko::kQualityAuto ? 2 : quality));
        velko::ViewOptions viewOptions;
        viewOptions.renderScale = scale;
        renderer.setViewOptions(viewOptions);
        renderer.present = false;
        renderer.viewMode = view;
        if (!renderer.init(width, height, 4)) {
            velko::log(velko::LogLevel::Error, "velko-island: the renderer could not start");
            return 1;
        }
        assets.addBuiltins();
        velko::installStarterAssets(assets);
        velko::buildStarterLevel(scene, assets, sun, environment, evening);
        physics.start(scene);
        if (!audio.init(false)) return 1;
        worldAudio.start(scene, assets, audio);

        // From the sea south-east of the pier, looking over the village to the windmill.
        velko::Camera camera;
        camera.position = {12.0f, 18.0f, 108.0f};
        camera.target = {-24.0f, 5.0f, 40.0f};
        if (quality == velko::kQualityAuto) {
            const velko::DetectedQuality detected = velko::detectQuality(renderer, [&] {
                renderer.begin(camera, sun, environment);
                scene.submit(renderer, velko::kNoEntity);
                renderer.end(kStep);
            }, velko::kGameFrameTargetMs);
            velko::log(velko::LogLevel::Info, "Quality: detected %s", velko::describeDetection(detected).c_str());
            quality = detected.quality;
            renderer.applySettings(velko::RendererSettings::forQuality(quality));
        }

        const int framesPerStep = kRate / 60;
        const size_t wanted = std::max(static_cast<size_t>(seconds * kRate), static_cast<size_t>(frames) * framesPerStep);
        std::vector<float> mixed;
        mixed.reserve(wanted * 2);
        std::vector<float> block(static_cast<size_t>(framesPerStep) * 2);
        for (int f = 0; f < frames; ++f) {
            scene.update(kStep);
            physics.step(scene, kStep);
            worldAudio.update(scene, audio, camera);
            audio.mix(block.data(), framesPerStep);
            mixed.insert(mixed.end(), block.begin(), block.end());

            environment.time = static_cast<float>(scene.time);
            renderer.begin(camera, sun, environment);
            scene.submit(renderer, velko::kNoEntity);
            renderer.end(kStep);
        }
        while (mixed.size() < wanted * 2) {
            audio.mix(block.data(), framesPerStep);
            mixed.insert(mixed.end(), block.begin(), block.end());
        }
        mixed.resize(wanted * 2);
        velko::Sound mix;
        mix.channels = 2;
        mix.sampleRate = kRate;
        mix.samples = std::move(mixed);
        worldAudio.stop(audio);
        audio.shutdown();

        std::vector<uint8_t> rgb = renderer.readPixels();
        std::string why;
        if (!velko::tools::writePicture(out, width, height, 3, rgb.data(), why)) {
            velko::log(velko::LogLevel::Error, "velko-island: could not write %s: %s", out.c_str(), why.c_str());
            status = 1;
        }
        if (!velko::writeWavFile(wav, mix, &why)) {
            velko::log(velko::LogLevel::Error, "velko-island: could not write %s: %s", wav.c_str(), why.c_str());
            status = 1;
        }
        double sum = 0.0;
        float peak = 0.0f;
        for (float v : mix.samples) {
            sum += static_cast<double>(v) * v;
            peak = std::max(peak, std::fabs(v));
        }
        const double rms = mix.samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(mix.samples.size()));
        if (status == 0) {
            std::printf("velko-island: %s, %dx%d, %s quality, %s view, %d frames, %u draw calls, %.0fk triangles, %d lights\n",
                        out.c_str(), width, height, velko::qualityName(quality), velko::viewModeName(view), frames, renderer.stats.drawCalls,
                        static_cast<double>(renderer.stats.triangles) / 1000.0, renderer.stats.lightCount);
            std::printf("velko-island: %s, %.2f s stereo, peak %.3f (%.1f dBFS), rms %.4f (%.1f dBFS)\n", wav.c_str(),
                        static_cast<double>(wanted) / kRate, static_cast<double>(peak),
                        20.0 * std::log10(std::max(static_cast<double>(peak), 1e-9)), rms,
                        20.0 * std::log10(std::max(rms, 1e-9)));
        }
        physics.clear();
    }
    return status;
}
