// The console: one line, a command word and the rest as its argument. The status bar's
// console field, a script's `cmd` lines and --viewmode hand lines to runCommand.

#include "editor/editor.h"

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"
#include "engine/render/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velko {

namespace {

constexpr const char* kHelp =
    "Commands: stat fps | play | stop | save [name] | open <name> | new | select <name> | delete | grid on/off | "
    "bloom on/off | fog <density> | exposure <value> | viewmode <mode> | quality <low..cinematic|auto> | "
    "r.taa/r.ao/r.bloom 0|1 | r.filtering 1|2|4|8|16 | stat [gpu] | recompileshaders | import <file> [scale S] | place <asset>|Player Start|Audio Source <sound> [x y z] | "
    "sky <file.hdr|procedural> | simulate | levels | autosave | package <folder> | quit";

// The ranges of the World Settings rows for the fog density and the exposure.
constexpr float kFogMin = 0.0f, kFogMax = 0.05f;
constexpr float kExposureMin = 0.05f, kExposureMax = 8.0f;

// The number at the start of the text (blanks skipped first), 0 when there is none.
double leadingNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

void Editor::runCommand(const std::string& line) {
    // Echoed with its control bytes escaped: a line from a script or a file must not drive
    // the terminal (an escape sequence) or break the log into lines.
    log(LogLevel::Info, "> %s", printableText(line).c_str());
    const size_t blank = line.find(' ');
    const std::string typed = blank == std::string::npos ? line : line.substr(0, blank);
    std::string word = typed;
    const std::string arg = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }

    if (word == "help") {
        log(LogLevel::Info, "%s", kHelp);
    } else if (word == "stat") {
        if (arg == "gpu") {
            showGpuStats = !showGpuStats;
        } else {
            showStats = !showStats;
        }
    } else if (word == "play") {
        startPlay(false);
    } else if (word == "simulate") {
        startPlay(true);
    } else if (word == "stop") {
        stopPlayIfPlaying();
    } else if (word == "save") {
        if (arg.empty() && document.untitled) {
            log(LogLevel::Warn, "Cannot save the new level: it has no name yet (save <name> gives it one)");
        } else {
            (void)saveLevel(arg.empty() ? levelName : arg);  // says itself why it did not save
        }
    } else if (word == "autosave") {
        // The recovery file, now, whether or not changes wait; a failure is logged.
        (void)autosave.writeNow();
    } else if (word == "open") {
        if (confirmLeave(LeaveAction::Open, arg)) (void)openLevel(arg);  // a failed open is logged; the level stays
    } else if (word == "new") {
        requestNewLevel();
    } else if (word == "package") {
        (void)packaging.consoleWord(arg);  // a refusal or failure is logged
    } else if (word == "levels") {
        for (const std::string& name : listLevels()) log(LogLevel::Info, "  %s", printableText(name).c_str());
    } else if (word == "select") {
        const Entity e = scene.find(arg);
        if (e == kNoEntity) log(LogLevel::Warn, "No actor named %s", printableText(arg).c_str());
        select(e);
    } else if (word == "delete") {
        deleteSelectedIfAny();
    } else if (word == "grid") {
        showGrid = arg != "off";
    } else if (word == "bloom") {
        bloom = arg != "off";
    } else if (word == "fog" || word == "exposure") {
        // Only values the World Settings rows allow: a level must not get a density or an
        // exposure that the renderer cannot show (NaN, infinite, negative, huge).
        const bool fog = word == "fog";
        const double value = leadingNumber(arg);
        const float lo = fog ? kFogMin : kExposureMin, hi = fog ? kFogMax : kExposureMax;
        // The range is checked on the float the level keeps: the typed 0.05 as a double lies
        // just below the float bound 0.05f.
        const float stored = static_cast<float>(value);
        if (!std::isfinite(value) || !std::isfinite(stored) || stored < lo || stored > hi) {
            log(LogLevel::Warn, "%s: a number from %g to %g", word.c_str(), static_cast<double>(lo),
                static_cast<double>(hi));
            return;
        }
        pushUndo();
        (fog ? environment.fogDensity : environment.exposure) = stored;
    } else if (word == "viewmode") {
        const int mode = viewModeFromWord(arg);
        if (mode >= 0) {
            renderer.viewMode = mode;
            return;
        }
        log(LogLevel::Warn, "viewmode: %s", viewModeWordList(" or ").c_str());
    } else if (word == "quality" || word == "sg.overall") {
        // A level's word, or its number as one digit.
        const int level = arg.size() == 1 && arg[0] >= '0' && arg[0] < '0' + kQualityCount ? arg[0] - '0'
                                                                                          : qualityFromWord(arg);
        if (level >= 0) {
            renderer.applySettings(RendererSettings::forQuality(level));
            log(LogLevel::Info, "Scalability: %s", qualityName(level));
            return;
        }
        // auto measures the machine again, as Detect again in the preferences does.
        if (arg == "auto") {
            detectQualityNow();
            return;
        }
        log(LogLevel::Warn, "quality: %s", qualityOptionWordList().c_str());
    } else if (word == "r.taa" || word == "r.ao" || word == "r.bloom") {
        RendererSettings settings = renderer.settings;
        const bool on = !(arg == "0" || arg == "off");
        (word == "r.taa" ? settings.taa : word == "r.ao" ? settings.ao : settings.bloom) = on;
        renderer.applySettings(settings);
    } else if (word == "r.filtering") {
        int anisotropy = 0;
        std::string error;
        if (parseFilteringOption(arg, &anisotropy, &error)) {
            setTextureFiltering(anisotropy, false);
            return;
        }
        log(LogLevel::Warn, "r.filtering: 1, 2, 4, 8 or 16 (the most anisotropy a map is read with)");
    } else if (word == "recompileshaders") {
        // A program that fails is logged and keeps its last good version.
        (void)renderer.recompileShaders();
        (void)thumbnailRenderer.recompileShaders();
    } else if (word == "quit" || word == "exit") {
        // The loop ends at once; the editor then shuts down in order without saving (with
        // unsaved changes, once the user has answered).
        requestExit();
    } else if (word == "import") {
        // import FILE [scale S]: S is the model's units to metres, kept in the level.
        std::string file = arg;
        float scale = 1.0f;
        if (const size_t at = arg.rfind(" scale "); at != std::string::npos) {
            const std::string number = arg.substr(at + 7);
            char* end = nullptr;
            const float s = std::strtof(number.c_str(), &end);
            if (end == number.c_str() || *end != '\0' || !(s > 0.0f) || !std::isfinite(s) || s > 1e6f) {
                log(LogLevel::Warn, "import: scale %s is not a positive number up to 1000000", printableText(number).c_str());
                return;
            }
            file = arg.substr(0, at);
            scale = s;
        }
        importFile(file, scale);
    } else if (word == "place") {
        // What to place: an asset key (one word), or, under the Add menu's names, "Player
        // Start" or "Audio Source" with its sound (a sound file, or a sound of the content).
        // The point only when all three coordinates follow (fewer words mean the placement
        // point). Given coordinates must be finite numbers within kMaxCoordinate: NaN or 1e39
        // would put the actor where no camera can reach it.
        std::istringstream in(arg);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        std::string key = words.empty() ? std::string() : words[0], sound;
        size_t at = 1;
        if (words.size() >= 2 && (words[0] + " " + words[1] == "Player Start" || words[0] + " " + words[1] == "Audio Source")) {
            key = words[0] + " " + words[1];
            at = 2;
            if (key == "Audio Source") {
                if (words.size() < 3) {
                    log(LogLevel::Warn, "place: Audio Source needs a sound (a .wav, .ogg or .flac file, or a sound's name)");
                    return;
                }
                sound = words[2];
                at = 3;
            }
        }
        std::optional<Vec3> point;
        if (words.size() >= at + 3) {
            Vec3 p;
            float* axes[3] = {&p.x, &p.y, &p.z};
            for (int i = 0; i < 3; ++i) {
                double v = 0.0;
                std::string error;
                if (!parseFloat(words[at + static_cast<size_t>(i)], -kMaxCoordinate, kMaxCoordinate, &v, &error)) {
                    log(LogLevel::Warn, "place: %c %s; nothing placed", "xyz"[i], printableText(error).c_str());
                    return;
                }
                *axes[i] = static_cast<float>(v);
            }
            point = p;
        }
        if (key == "Player Start") {
            addPlayerStart(point ? *point : placementPointFor(""));
        } else if (key == "Audio Source") {
            (void)addAudioSource(point ? *point : placementPointFor(""), sound);  // a sound it cannot have is logged
        } else {
            placeAsset(key, point ? *point : placementPointFor(key));
        }
    } else if (word == "sky") {
        // A file that is missing, not a .hdr or no regular file changes nothing.
        if (arg.empty() || arg == "procedural") {
            pushUndo();
            environment.hdri = nullptr;
        } else if (extension(arg) != "hdr") {
            log(LogLevel::Warn, "Sky: %s is not a .hdr file", printableText(arg).c_str());
        } else if (const std::string problem = contentFileProblem(arg); !problem.empty()) {
            log(LogLevel::Warn, "Sky: %s: %s", printableText(arg).c_str(), problem.c_str());
        } else {
            pushUndo();
            environment.hdri = assets.loadSky(arg, "Sky/" + stem(arg), "Sky");  // none when it does not load
        }
    } else {
        log(LogLevel::Warn, "Unknown command '%s' (try: help)", printableText(typed).c_str());
    }
}

}  // namespace velko
