// velko-player: a level run as the game, as Play in the editor runs it: the mannequin at the
// level's first player start with its third-person camera, physics, animation, particles, the
// level's sounds, sky and settings, drawn as the editor's viewport draws Play, in the whole
// window. Without a player start the level plays from the editor's start-up view.
//
//     velko-player [--level FILE] [--quality low|medium|high|epic|cinematic|auto] [--wav out.wav]
//                  [--walk] [shell options]
//
// Shell options: --headless, --frames N, --time T, --screenshot out.png, --size WxH, --scale S
// and --target-ms T (without either, dynamic resolution holds the player's frame target, 33 ms,
// between half and the whole window's size). Without --quality a run in a window takes the
// quality kept in $XDG_CONFIG_HOME/<program name>/settings.prefs, or detects one at its first
// start and keeps it there (as --quality auto does in any run); a run no one watches
// (--headless, --frames, --screenshot) plays at High. --level defaults to the level of a packaged game (content/levels/<this
// program's name>.vlevel beside its bin/ folder), else the starter island. --wav mixes the
// run's sound offline into a 16-bit stereo WAV (nothing goes to the sound device); --walk
// holds W for the whole run. Keys: W A S D walk, Shift runs, Space jumps, the mouse looks,
// Shift+F1 frees the mouse (a click takes it again), Escape quits.
//
// The level, and every model, sky and sound file it names, is checked before the window
// opens: one that cannot be read ends the run with status 1 and one line naming the file and
// the places tried. Exit status 0; 1 for that, a failed start-up, screenshot or WAV; 2 for a
// bad command line.

#include "apps/shell/app.h"
#include "engine/game/game_level.h"
#include "engine/game/package.h"
#include "engine/game/play.h"
#include "engine/game/player.h"
#include "engine/content/starter.h"
#include "engine/formats/level.h"
#include "engine/formats/level_files.h"
#include "engine/render/quality_detection.h"
#include "engine/render/settings.h"
#include "engine/world/sound.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/out_of_memory.h"
#include "engine/platform/huge_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace velko;

constexpr AppOption kPlayerOptions[] = {
    {"--level", "FILE", "the level to play (default: the packaged game's, else the starter island)"},
    {"--quality", "WORD", "low, medium, high, epic, cinematic or auto (the default in a window: the quality kept from "
                          "the first start, detected then; High in a run no one watches)"},
    {"--wav", "FILE", "mix the run's sound offline into a 16-bit stereo WAV file instead of the sound device"},
    {"--walk", nullptr, "hold W for the whole run"},
};

// What --help and --version say.
constexpr ProgramInfo kPlayerProgram{
    .name = "velko-player",
    .summary = "play a level as the game, as Play in the editor plays it",
    .usage = "[OPTION]...",
    .options = kPlayerOptions,
    .description =
        "The mannequin walks from the level's first player start, followed by its camera, with the level's "
        "physics, animation, particles, sounds, sky and settings, drawn as velko-editor's viewport draws Play, "
        "in the whole window. W A S D walk, Shift runs, Space jumps, the mouse looks, Shift+F1 frees the mouse "
        "(a click takes it again) and Escape quits.\n\n"
        "In a packaged game (velko-editor's Platforms > Package Project > Linux) the program plays "
        "content/levels/NAME.vlevel, NAME its own file name, with the package folder as its data root. Without "
        "--scale or --target-ms, dynamic resolution holds the frame target, 33 ms, between half and the whole "
        "window's size.\n\n"
        "At its first start in a window the program measures the machine (a few frames of the level, under two "
        "seconds) and picks the highest quality whose frame meets the frame target at half size; the choice is kept "
        "in $XDG_CONFIG_HOME/NAME/settings.prefs (\"quality high\"; edit it to choose, delete it to measure again).",
    .sections = "Exit status:\n"
                "  0   the run ended\n"
                "  1   the level, or a model, sky or sound file it names, cannot be read (said in one line before "
                "a window opens), start-up fails, or the screenshot or the WAV file cannot be written\n"
                "  2   a refused option value\n",
};

// The editor's start-up view, for a level without a player start.
constexpr Vec3 kOverviewPosition{60.0f, 45.0f, 110.0f};
constexpr Vec3 kOverviewTarget{-4.0f, 6.0f, 6.0f};


// The offline mix: 48 kHz stereo, one frame's share after each frame's update.
constexpr int kMixRate = 48000;

// The line that ends a run whose level names a file that was found but cannot be used (a sky
// cut short, a sound or model that does not decode): the file, and the loader's own line, which
// holds its reason. Empty when every file the level names was loaded.
std::string unusableLevelFile(const std::string& levelText, const Scene& scene, const Assets& assets,
                              const Environment& environment, size_t logMark) {
    for (const LevelFile& f : levelFiles(levelText)) {
        bool loaded = true;
        switch (f.kind) {
            case LevelFile::Kind::Model:
                loaded = std::find(scene.unresolvedImports.begin(), scene.unresolvedImports.end(), f.path) ==
                         scene.unresolvedImports.end();
                break;
            case LevelFile::Kind::Sky: loaded = environment.hdri != nullptr; break;
            case LevelFile::Kind::Sound: loaded = !isSoundFile(f.path) || assets.sound(f.path) != nullptr; break;
        }
        if (loaded) continue;
        // The loader said why when it gave up; its line names the file.
        std::string reason = "it could not be loaded";
        const std::vector<LogEntry>& history = logHistory();
        const std::string name = printableText(fileName(f.path));
        for (size_t i = history.size(); i > std::min(logMark, history.size()); --i) {
            const LogEntry& e = history[i - 1];
            if (e.level >= static_cast<int>(LogLevel::Warn) && e.text.find(name) != std::string::npos) {
                reason = e.text;
                break;
            }
        }
        return "the level's " + std::string(levelFileKindName(f.kind)) + " " + printableText(f.path) + " (line " +
               std::to_string(f.line) + ") cannot be used: " + reason;
    }
    return {};
}

// The line for a package whose level is gone: where it was looked for, and the first part of
// the path that is missing or no folder ("content is a file").
std::string missingPackagedLevel(const std::string& level) {
    std::string detail;
    const std::string levels = parentPath(level), content = parentPath(levels);
    for (const auto& [folder, name] : {std::pair{content, "content"}, std::pair{levels, "content/levels"}}) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0) {
            detail = std::string("; the package has no ") + name + " folder";
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            detail = std::string("; the package's ") + name + " is no folder";
            break;
        }
    }
    return "cannot read the game's level " + printableText(level) + ": no such file (tried " + printableText(level) +
           ", where the package keeps it" + detail + ")";
}

class PlayerApp : public App {
public:
    std::string levelPath;  // empty: the starter island
    std::string levelText;  // the level as checked before the window opened
    bool packaged = false;  // runs from a package: its level, and every file it names, or nothing
    int quality = static_cast<int>(Quality::High);  // or kQualityAuto
    std::string wavPath;    // empty: sound to the device
    bool walk = false;
    std::vector<float> mixed;

    bool init() override {
        // An automatic quality is measured at High once the level is in place.
        renderer.applySettings(RendererSettings::forQuality(quality == kQualityAuto ? static_cast<int>(Quality::High) : quality));
        // The look of the editor's viewport during Play: no vignette, no grid, bloom.
        renderer.vignette = false;
        renderer.showGrid = false;
        renderer.bloomStrength = 0.05f;
        // The mix goes to the WAV file: offline, whatever the window (headless runs mix offline).
        if (!wavPath.empty() && !config.headless && !audio.init(false)) return false;

        // The content the editor starts with, in its order: levels name these meshes and
        // sounds, and the order they are made in is the order they draw in.
        setActivity("loading the content");
        assets.addBuiltins();
        installStarterAssets(assets);
        assets.buildMannequin();
        if (levelPath.empty()) {
            buildStarterLevel(scene, assets, sun, environment, false);
        } else {
            setActivity("loading the level", levelPath.c_str());
            std::string error;
            const size_t logMark = logHistory().size();
            if (!loadLevel(levelPath, scene, assets, sun, environment, &error)) {
                log(LogLevel::Error, "velko-player: %s", error.c_str());
                return false;
            }
            // Checked before the window opened; a file that read then but not now fails here.
            if (!scene.unresolvedImports.empty()) {
                log(LogLevel::Error, "velko-player: %s: the model %s could not be imported", levelPath.c_str(),
                    printableText(scene.unresolvedImports.front()).c_str());
                return false;
            }
            // A game, or a run no one watches, never plays with a stand-in for a file it ships
            // (the fallback sky, silence): the file and the reason, status 1.
            if (packaged || config.unattended()) {
                if (const std::string why = unusableLevelFile(levelText, scene, assets, environment, logMark); !why.empty()) {
                    log(LogLevel::Error, "velko-player: %s", why.c_str());
                    return false;
                }
            }
        }

        // Play begins with the spawn: the physics, then the mannequin, then the level's sounds.
        const bool walking = session.spawnPlayer();
        session.mouseLook = !config.headless && walking;
        if (session.mouseLook) window->setMouseCaptured(true);
        camera.position = kOverviewPosition;
        camera.target = kOverviewTarget;
        applyPlayLens(camera);
        if (walking) session.player.updateCamera(scene, physics, camera);
        // An automatic quality is measured on the level from the player's view.
        if (quality == kQualityAuto) quality = applyQuality(quality, config.title);
        log(LogLevel::Info, "velko-player: %s, %s", levelPath.empty() ? "the starter island" : levelPath.c_str(),
            walking ? "W A S D to walk, Shift to run, Space to jump, Escape to quit" : "no player start; Escape to quit");
        return true;
    }

    // The input of the frame, before the session plays it.
    void update(float dt) override {
        mStep = dt;
        Input& input = window->input;
        // Escape makes this frame the last.
        if (input.pressed[static_cast<int>(Key::Escape)]) config.frames = renderedFrames() + 1;
        if (session.walking() && !config.headless) {
            if (input.presses(Key::F1, kModShift) > 0 && session.mouseLook) {
                session.mouseLook = false;
                window->setMouseCaptured(false);
            } else if (!session.mouseLook && input.mousePressed[0]) {
                session.mouseLook = true;
                window->setMouseCaptured(true);
            }
        }
        if (walk) input.down[static_cast<int>(Key::W)] = true;
    }

    // The frame's share of the offline mix, once the session has played the frame's sounds.
    void afterFrame(Renderer&) override {
        if (wavPath.empty()) return;
        const int frames = static_cast<int>(std::lround(static_cast<double>(mStep) * kMixRate));
        mBlock.resize(static_cast<size_t>(frames) * 2);
        audio.mix(mBlock.data(), frames);
        mixed.insert(mixed.end(), mBlock.begin(), mBlock.end());
    }

private:
    float mStep = 0.0f;  // the frame's step, seconds
    std::vector<float> mBlock;
};

// Writes the run's mix; false (logged) when it cannot.
bool writeMix(const std::string& path, std::vector<float>&& samples) {
    Sound mix;
    mix.channels = 2;
    mix.sampleRate = kMixRate;
    mix.samples = std::move(samples);
    std::string why;
    if (!writeWavFile(path, mix, &why)) {
        log(LogLevel::Error, "velko-player: could not write %s: %s", printableText(path).c_str(), why.c_str());
        return false;
    }
    double sum = 0.0;
    for (float v : mix.samples) sum += static_cast<double>(v) * v;
    const double rms = mix.samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(mix.samples.size()));
    log(LogLevel::Info, "velko-player: %s, %.2f s stereo, rms %.4f", printableText(path).c_str(),
        static_cast<double>(mix.samples.size() / 2) / kMixRate, rms);
    return true;
}

int run(int argc, char** argv) {
    AppConfig config;
    const std::string program = fileName(executablePath());
    config.title = program.empty() ? "velko-player" : program;
    config.takesFrameTarget = true;
    config.fixedStep = kPlayFrameStep;  // the editor's headless step: the same frames
    if (const std::optional<int> status = parseAppArgs(config, kPlayerProgram, argc, argv)) return *status;
    bool viewOptionGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        viewOptionGiven = viewOptionGiven || word == "--scale" || word == "--target-ms";
    }
    if (!viewOptionGiven) {
        config.frameTargetMs = kGameFrameTargetMs;
        config.dynamicFloor = kDetectionScale;
    }
    config.play = true;

    auto app = std::make_unique<PlayerApp>();
    // A run in a window plays at the machine's quality; one no one watches keeps its pictures.
    if (!config.unattended()) app->quality = kQualityAuto;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        if (word == "--walk") {
            app->walk = true;
        } else if (word == "--level") {
            if (!hasValue || argv[i + 1][0] == '\0') return reportUsageError("--level needs a level file");
            app->levelPath = argv[++i];
        } else if (word == "--wav") {
            if (!hasValue || argv[i + 1][0] == '\0') return reportUsageError("--wav needs a file name");
            app->wavPath = argv[++i];
        } else if (word == "--quality") {
            app->quality = qualityOptionFromWord(hasValue ? argv[++i] : "");
            if (app->quality == -1) return reportUsageError("--quality takes " + qualityOptionWordList());
        }
    }
    // A packaged game plays its own level, its folder the data root whatever the working folder;
    // without it the game ends (below), never playing the starter island instead.
    bool packagedRun = false;  // plays the package's own level
    if (const std::string package = packageFolder(); !package.empty()) {
        app->packaged = true;
        if (app->levelPath.empty()) {
            (void)setDataRoot(package);  // a package without its content fails on its level below
            app->levelPath = packagedLevel();
            packagedRun = true;
        }
    }

    // The level and every file it names, before a window opens.
    if (!app->levelPath.empty()) {
        GameLevel level;
        std::string error;
        if (!checkGameLevel(app->levelPath, level, &error)) {
            if (packagedRun && !fileExists(app->levelPath)) error = missingPackagedLevel(app->levelPath);
            log(LogLevel::Error, "velko-player: %s", error.c_str());
            return 1;
        }
        app->levelPath = level.path;
        app->levelText = std::move(level.text);
    }

    const int status = app->run(config);
    if (status != 0 || app->wavPath.empty()) return status;
    return writeMix(app->wavPath, std::move(app->mixed)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    velko::relaunchWithHugePages(argv);  // before anything else: may start the program again
    velko::ignoreFileSizeSignal();       // a write past the file-size limit fails and is reported
    return velko::guardOutOfMemory([&] { return run(argc, argv); });
}
