#pragma once
// The application shell under velko-showcase, velko-viewer, velko-player and games: one
// complete engine set-up (window, renderer, asset registry, scene, physics, audio mixer, the
// scene's audio sources and a play session), the main loop with a fixed-step accumulator and
// a capped frame step, frame statistics in the window title, and a PNG screenshot of the last
// frame as the window shows it.
//
//     class MyApp : public velko::App {
//         bool init() override { /* fill scene and camera */ return true; }
//         void update(float dt) override { /* move the camera */ }
//         void afterFrame(velko::Renderer& r) override { /* draw over the finished frame */ }
//     };
//
//     constexpr velko::ProgramOption kOptions[] = {{"--fast", nullptr, "move twice as fast"}};
//     constexpr velko::ProgramInfo kProgram{"my-program", "walk around a scene", "[OPTION]...", kOptions};
//
//     int main(int argc, char** argv) {
//         velko::AppConfig config;
//         config.title = "My Program";
//         // --help, --version, the shared options, a warning for each unknown one:
//         if (const std::optional<int> status = velko::parseAppArgs(config, kProgram, argc, argv)) return *status;
//         config.physics = false;
//         auto app = std::make_unique<MyApp>();
//         return app->run(config);   // the process exit status
//     }
//
// A game that plays a level asks for the play session (engine/game/play.h) with
// `config.play = true` or by spawning the player in init(); the loop then runs the session's
// frame (scene update, player, physics step, sounds, the camera behind the player) in place
// of its own update and step:
//
//     bool init() override {
//         if (!loadLevel(path, scene, assets, sun, environment, &error)) return false;
//         (void)session.spawnPlayer();   // false: no player start, the level plays without one
//         applyPlayLens(camera);
//         return true;
//     }
//
// Main thread only: the loop, every hook, all GL work, the scene, physics and audio calls.

#include "engine/game/play.h"
#include "engine/render/renderer.h"
#include "engine/world/view.h"
#include "engine/world/assets.h"
#include "engine/world/audio.h"
#include "engine/world/audio_sources.h"
#include "engine/world/physics.h"
#include "engine/world/scene.h"
#include "engine/platform/window.h"
#include "engine/core/command_line.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velko {

// Start-up settings of an App. It begins with the window request (the WindowDesc part is
// handed to Window::create and showStartupError as it stands).
struct AppConfig : WindowDesc {
    double fixedStep = 1.0 / 60.0;  // seconds of one fixed update; the frame step when headless
    int frames = 0;                 // stop after this many rendered frames; 0 or less: run until closed
    double startTime = 0.0;         // start value of the App clock and of the scene's animations, seconds
    std::string screenshot;         // PNG written after the loop; empty = none
    bool physics = true;            // start the scene's physics after init() (without a play session)
    bool play = false;              // run the play session (App::session), begun after init() if
                                    // init() did not begin it
    bool audio = true;              // start the mixer before init() and the audio sources after it
    float renderScale = 1.0f;       // "--scale": the share of the output size the scene is drawn at
    bool takesFrameTarget = false;  // the program takes "--target-ms" (set before parseAppArgs)
    float frameTargetMs = 0.0f;     // "--target-ms": the frame time dynamic resolution holds; 0 = off
    float dynamicFloor = 0.25f;     // the lowest scale dynamic resolution takes (ViewOptions::dynamicMinScale)

    // A run no one watches: it writes a picture or ends by itself, so a file named on the
    // command line that cannot be read ends it (status 1) instead of a fallback that would
    // write a picture of something else. Every option that makes a run write or end by
    // itself belongs here.
    bool unattended() const { return headless || frames > 0 || !screenshot.empty(); }
};

// Accepted "--size" range, per side, in pixels. Larger requests would ask the renderer for
// several gigabytes of targets; zero or negative sizes would give nothing to render.
inline constexpr int kMinAppSize = 1;
inline constexpr int kMaxAppSize = 8192;

// Most frames "--frames" takes: about four and a half hours at 60 frames a second.
inline constexpr int kMaxAppFrames = 1000000;
// Largest start time "--time" takes, either way, in seconds (about 28 hours). The renderer's
// and the animations' clock counts float seconds, which tell one 60 Hz frame from the next
// only below 2^17 s; far beyond, the animations reach infinity and the picture goes black.
inline constexpr double kMaxAppStartTime = 100000.0;

// Reads the shared options ("--headless", "--frames N", "--time T", "--screenshot PATH",
// "--size WxH", "--scale S" and, when config.takesFrameTarget, "--target-ms T") into `config`,
// skipping every other word. An option in last position reads its value as the empty string.
// Returns false, with the reason in *error (one line), for a "--scale" that is not a number
// from kMinRenderScale to 1, a "--target-ms" that is not one from kMinFrameTargetMs to
// kMaxFrameTargetMs, a "--size" that is neither WxH nor W alone or whose width or height lies
// outside kMinAppSize..kMaxAppSize, a "--frames" that is
// not a whole number from 0 (no limit) to kMaxAppFrames (or has no value), a "--time" that
// is not finite or lies beyond kMaxAppStartTime either way, and for "--headless" with
// neither a frame limit nor a screenshot (nothing would end the run); `config` may then hold
// the options read before it. "--headless" with a screenshot and no frame limit renders one
// frame (frames = 1), which the screenshot's settling frames then complete.
[[nodiscard]] bool parseAppArgs(AppConfig& config, int argc, char** argv, std::string* error = nullptr);

// One of a program's own options: its name, what the next word stands for when it takes one
// ("WORD", "F"; null for a flag) and what it does (engine/core/command_line.h).
using AppOption = ProgramOption;

// The shared options above as --help lists them; "--target-ms" only with `frameTarget`.
std::span<const ProgramOption> appOptions(bool frameTarget);

// A program's whole command line in one call: answers --help, -h and --version on standard
// output (`program` with the shared options after its own, and the shell's exit statuses when
// it gives no sections of its own; exit status 0), reads the shared
// options into `config` (as above; a refused value is logged, exit status 2) and warns once
// about each word that begins with '-' and is no option of the program or the shell (the
// program goes on without it). Returns the exit status when the program is to end at once,
// nothing when it goes on. Set config.takesFrameTarget before.
[[nodiscard]] std::optional<int> parseAppArgs(AppConfig& config, const ProgramInfo& program, int argc, char** argv);

// One warning for each word that begins with '-' and is neither a shell option nor one of
// `own` (nor the value of one): it names the word and lists the program's options, own ones
// first. The program goes on without it, as it always did; the warning only says so, so that
// "--qualty low" does not render at the default quality in silence. (parseAppArgs with a
// ProgramInfo does this itself.)
void warnUnknownOptions(int argc, char** argv, std::span<const AppOption> own);

// Logs a command-line error and returns the usage-error exit status, 2.
int reportUsageError(const std::string& message);

// The application base class; programs derive from it and call run() once.
class App {
public:
    App();
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Called once after the window, renderer and mixer exist, before physics and the audio
    // sources start. It may begin the play session or spawn its player (the session starts
    // the physics first). False ends run() with a start-up failure (status 1).
    [[nodiscard]] virtual bool init();
    // Called zero or more times per frame with the fixed step, seconds.
    virtual void fixedUpdate(float step);
    // Called once per frame; dt in seconds. Without a play session, after the scene update
    // and the physics step. With one, before the session's frame, so that what the game does
    // with the input and the level plays in that frame; the screenshot's settling frames
    // call it too, with a zero step.
    virtual void update(float dt);
    // Called for every rendered frame (screenshot frames too) after the scene was handed
    // to the renderer and before the frame ends.
    virtual void render(Renderer& renderer);
    // Called once per frame of the loop after the frame is finished (renderer.end ran:
    // renderer.readPixels() and renderer.finalImage() hold this frame's picture) and before
    // the window shows it, and once more for the screenshot's picture. An interface over the
    // 3D view is drawn here into the window's framebuffer (see examples/ui_overlay): when
    // renderer.present is set, the window shows the frame and the final image is already
    // there. The screenshot holds what this draws.
    virtual void afterFrame(Renderer& renderer);

    // Runs the program to its end. Returns 0, or 1 when start-up failed (window, renderer,
    // init, or the display lost before the frames began) or the screenshot could not be
    // written. A display lost while the frames run ends the loop: status 0.
    int run(AppConfig config);

    // The quality of a game that asks for the automatic one ("--quality auto", or a player's
    // start with no quality asked): the level kept in the game's settings file,
    // $XDG_CONFIG_HOME/GAMENAME/settings.prefs (gameName), when it holds one; else the level
    // detectQuality (engine/render/quality_detection.h) measures now for `targetMs` on the
    // App's scene seen from its camera, kept in that file for the next start. Logged either way
    // ("Quality: ..."). Call it from init() once the scene and the camera are in place; the
    // renderer's settings stay as they were (the caller applies the level).
    int autoQuality(const std::string& gameName, float targetMs);
    // A command line's quality applied to the renderer: a level's preset, or for kQualityAuto
    // the level autoQuality finds for the run's frame target (config.frameTargetMs, else
    // kGameFrameTargetMs). Returns the level applied. Call it from init() as autoQuality.
    int applyQuality(int level, const std::string& gameName);

    // The renderer's final image written to `path` as a PNG, logged ("Saved ...", or why it
    // could not be written, then false).
    [[nodiscard]] bool savePicture(const std::string& path);

    // Declared first so that it is destroyed last: every GL object below dies while the
    // context still exists, and the mixer and physics go before the scene and registry.
    std::unique_ptr<Window> window;
    Assets assets;
    Scene scene;
    Physics physics;
    Audio audio;
    WorldAudio worldAudio;
    // The level in play: run by the loop with config.play or once init() began it; it ends
    // before the physics, mixer and scene go.
    PlaySession session{PlayWorld{scene, assets, physics, audio, worldAudio}};
    Renderer renderer;
    Camera camera;
    Sun sun;
    Environment environment;  // its `time` is set to the clock every frame
    AppConfig config;         // the configuration of the current run
    double clock = 0.0;       // seconds: startTime plus the sum of all frame steps

    // Frames rendered by the loop so far (screenshot frames not counted).
    int renderedFrames() const { return mRenderedFrames; }

private:
    // The screenshot after the loop; false when the file could not be written.
    [[nodiscard]] bool writeScreenshot(bool playing);
    // `pixels` (RGB, the renderer's size, top row first) written to `path`, logged.
    [[nodiscard]] bool writePicture(const std::string& path, const std::vector<uint8_t>& pixels);

    int mRenderedFrames = 0;
};

}  // namespace velko
