#include "apps/shell/app.h"

#include "apps/shell/frame_timing.h"
#include "engine/render/quality_detection.h"
#include "engine/gpu/shader.h"
#include "engine/core/log.h"
#include "engine/core/preferences.h"
#include "engine/core/out_of_memory.h"
#include "engine/core/png.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace velko {

namespace {

// True, after saying so, when a shader program of the run could not be built: the frame
// drawn without it is neither shown nor written.
bool shaderProgramFailed() {
    if (shaderFailure().empty()) return false;
    log(LogLevel::Error, "%s; nothing drawn without it is shown or written", shaderFailure().c_str());
    return true;
}

}  // namespace

App::App() = default;
App::~App() = default;

bool App::init() { return true; }
void App::fixedUpdate(float) {}
void App::update(float) {}
void App::render(Renderer&) {}
void App::afterFrame(Renderer&) {}

int App::run(AppConfig runConfig) {
    config = std::move(runConfig);
    const WindowDesc& request = config;

    // --- Start-up ---
    window = Window::create(request);
    if (!window) {
        showStartupError(request);
        return 1;
    }
    if (!renderer.init(window->width(), window->height())) {
        showStartupError(request);
        return 1;
    }
    if (shaderProgramFailed()) return 1;  // one the renderer builds at once, before the content
    renderer.present = !window->headless();
    clock = config.startTime;
    if (config.audio) (void)audio.init(!config.headless);  // a mixer that cannot start is logged: no sound
    session.startSounds = config.audio;
    setActivity("loading the content");
    // A display that went away while the program started ends the start-up, as a failed
    // window would; once the frames run, a loss ends the loop instead (status 0).
    if (!init() || window->displayLost()) {
        showStartupError(request, false);  // the window and the renderer started: no driver's fault
        return 1;
    }
    // The command line's scale and target: the renderer keeps them whatever settings the
    // program applies, now or later (a quality level).
    ViewOptions view;
    view.renderScale = config.renderScale;
    view.frameTargetMs = config.frameTargetMs;
    view.dynamicMinScale = config.dynamicFloor;
    renderer.setViewOptions(view);
    // The play session, when the program asked for one or init() began it, starts the physics
    // and the level's sounds itself, once.
    const bool playing = config.play || session.active();
    if (playing) {
        session.begin();
    } else {
        if (config.physics) physics.start(scene);
        if (config.audio) worldAudio.start(scene, assets, audio);
    }
    // The clock starts at --time: so do the scene's animations (after the start of play, which
    // puts the scene's clock at 0, whether init() began it or the shell did).
    if (config.startTime != 0.0) scene.setTime(config.startTime);

    // --- Main loop ---
    setActivity("running the frames");
    double previous = seconds();
    double accumulator = 0.0;
    TitleStats titleStats(config.headless, previous);
    std::string title;
    mRenderedFrames = 0;
    while (window->pollEvents()) {
        const double now = seconds();
        const double step = appFrameStep(config.headless, config.fixedStep, now - previous);
        const int fixedSteps = takeFixedSteps(accumulator, step, config.fixedStep);
        for (int i = 0; i < fixedSteps; ++i) fixedUpdate(static_cast<float>(config.fixedStep));
        clock += step;

        if (playing) {
            update(static_cast<float>(step));
            session.frame(window->input, static_cast<float>(step), camera);
        } else {
            scene.update(static_cast<float>(step));
            physics.step(scene, static_cast<float>(step));
            update(static_cast<float>(step));
            worldAudio.update(scene, audio, camera);
        }

        // A window grown past what the driver can render into ends the run (the renderer
        // logged which target failed).
        if (!renderer.resize(window->width(), window->height())) return 1;
        environment.time = static_cast<float>(clock);
        renderer.begin(camera, sun, environment);
        scene.submit(renderer, kNoEntity);
        render(renderer);
        ++mRenderedFrames;
        renderer.end(static_cast<float>(step));
        if (shaderProgramFailed()) return 1;
        afterFrame(renderer);
        window->swapBuffers();

        if (titleStats.frame(now, config.title, renderer.stats.drawCalls, renderer.stats.triangles, title))
            window->setTitle(title);
        if (config.frames > 0 && mRenderedFrames >= config.frames) break;
        previous = now;
    }

    // --- Shut-down ---
    // Play runs through the screenshot's frames and ends after them.
    if (!playing) {
        worldAudio.stop(audio);
        physics.clear();
    }
    setActivity("writing the screenshot");
    const bool shot = config.screenshot.empty() || writeScreenshot(playing);
    session.end();
    return shot ? 0 : 1;
}

int App::autoQuality(const std::string& gameName, float targetMs) {
    const std::string path = Preferences::pathIn(gameName, "settings.prefs");
    Preferences prefs(gameName + " settings");
    std::string error;
    if (!path.empty() && !prefs.load(path, &error)) log(LogLevel::Warn, "Settings: %s", error.c_str());
    const AutoQuality chosen = resolveAutoQuality(path.empty() ? nullptr : &prefs, [&] {
        return detectQuality(renderer, [this] {
            renderer.begin(camera, sun, environment);
            scene.submit(renderer, kNoEntity);
            render(renderer);
            renderer.end(static_cast<float>(config.fixedStep));
        }, targetMs);
    });
    if (!chosen.detected) {
        log(LogLevel::Info, "Quality: %s, kept in %s", qualityName(chosen.quality), path.c_str());
        return chosen.quality;
    }
    log(LogLevel::Info, "Quality: detected %s", describeDetection(chosen.figures).c_str());
    if (!path.empty() && !prefs.save(path, &error)) log(LogLevel::Warn, "Settings: %s", error.c_str());
    return chosen.quality;
}

int App::applyQuality(int level, const std::string& gameName) {
    if (level == kQualityAuto)
        level = autoQuality(gameName, config.frameTargetMs > 0.0f ? config.frameTargetMs : kGameFrameTargetMs);
    renderer.applySettings(RendererSettings::forQuality(level));
    return level;
}

bool App::writeScreenshot(bool playing) {
    // The settling frames run the level in play as a frame does, with a zero step (the first
    // puts the player's body where the last physics step left it); without play, they are
    // drawn only for the temporal anti-aliasing's history.
    const int settleFrames = playing || renderer.settings.taa ? kPictureSettleFrames : 0;
    for (int i = 0; i < settleFrames; ++i) {
        if (playing) {
            update(0.0f);
            session.frame(window->input, 0.0f, camera);
        }
        renderer.begin(camera, sun, environment);
        scene.submit(renderer, kNoEntity);
        render(renderer);
        // Only the last settling frame's picture is taken.
        if (i + 1 < settleFrames) {
            renderer.settle();
        } else {
            renderer.end(0.0f);
        }
    }
    if (shaderProgramFailed()) return false;
    // The picture as the window shows it: the final image, and what afterFrame draws over it.
    const bool present = std::exchange(renderer.present, true);
    renderer.showFinalImage();
    afterFrame(renderer);
    renderer.present = present;
    return writePicture(config.screenshot, renderer.readWindowPixels());
}

bool App::savePicture(const std::string& path) {
    if (shaderProgramFailed()) return false;
    return writePicture(path, renderer.readPixels());
}

bool App::writePicture(const std::string& path, const std::vector<uint8_t>& pixels) {
    const int w = renderer.width, h = renderer.height;
    // writePng puts the file in place only once every byte is written, so a failure leaves
    // no partial file behind.
    const bool complete = w > 0 && h > 0 && pixels.size() == size_t(w) * size_t(h) * 3;
    std::string why = "the renderer gave no picture";
    if (!complete || !writePng(path, w, h, 3, pixels.data(), false, &why)) {
        log(LogLevel::Error, "Could not write %s: %s", path.c_str(), why.c_str());
        return false;
    }
    log(LogLevel::Info, "Saved %s (%dx%d)", path.c_str(), w, h);
    return true;
}

}  // namespace velko
