// The shell's command-line options.

#include "apps/shell/app.h"

#include "engine/render/settings.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velko {

namespace {

// "--size WxH", or "W" alone for the width only; nothing (a last word) changes nothing.
// Anything else is refused, like a side outside the accepted range: "garbage" or "10x" used to
// keep the default size, or half of it, without a word.
[[nodiscard]] bool readSize(const std::string& value, AppConfig& config, std::string* error) {
    if (value.empty()) return true;
    const size_t x = value.find_first_of("xX");
    int width = 0, height = 0;
    const bool ok = x == std::string::npos
                        ? parseInt(value, kMinAppSize, kMaxAppSize, &width, nullptr)
                        : parseInt(std::string_view(value).substr(0, x), kMinAppSize, kMaxAppSize, &width, nullptr) &&
                              parseInt(std::string_view(value).substr(x + 1), kMinAppSize, kMaxAppSize, &height, nullptr);
    if (!ok) {
        if (error != nullptr)
            *error = "--size " + printableText(value) + ": width and height must be whole numbers from " +
                     std::to_string(kMinAppSize) + " to " + std::to_string(kMaxAppSize) + ", written WxH (or W alone)";
        return false;
    }
    config.width = width;
    if (x != std::string::npos) config.height = height;
    return true;
}

// The shell's own options, as --help and the unknown-option warning list them ("--target-ms"
// last: only programs that take it list it).
constexpr ProgramOption kShellOptions[] = {
    {"--headless", nullptr, "hidden window, no presentation; every frame steps 1/60 s (needs --frames or --screenshot)"},
    {"--frames", "N", "stop after N frames (0, the default: run until the window closes; at most 1000000)"},
    {"--time", "T", "start the clock and the animations at T seconds (-100000 to 100000)"},
    {"--screenshot", "PATH", "write the last frame to the PNG file PATH at the end"},
    {"--size", "WxH", "window size in pixels, each side 1 to 8192 (W alone: the width only)"},
    {"--scale", "S", "draw the scene at S (0.25 to 1) of the window's size per side, resolved up to it"},
    {"--target-ms", "T", "dynamic resolution: move the scale to hold T ms a frame (1 to 1000)"},
};

}  // namespace

bool parseAppArgs(AppConfig& config, int argc, char** argv, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool last = i + 1 >= argc;
        const std::string value = last ? std::string() : std::string(argv[i + 1]);
        if (word == "--headless") {
            config.headless = true;
            continue;
        }
        if (word == "--frames") {
            // Digits only (a leading '+' allowed), in range: a word that is not a count, or a
            // count that saturates, would have meant a run without end.
            long long frames = 0;
            if (!parseCount(value, kMaxAppFrames, &frames)) {  // a last word reads as ""
                if (error != nullptr)
                    *error = (last ? std::string("--frames") : "--frames " + value) +
                             ": must be a whole number of frames from 0 (no limit) to " + std::to_string(kMaxAppFrames);
                return false;
            }
            config.frames = static_cast<int>(frames);
        } else if (word == "--time") {
            const double t = std::atof(value.c_str());
            if (!(std::fabs(t) <= kMaxAppStartTime)) {
                if (error != nullptr)
                    *error = "--time " + value + ": must be a number of seconds from " +
                             std::to_string(-static_cast<long>(kMaxAppStartTime)) + " to " +
                             std::to_string(static_cast<long>(kMaxAppStartTime)) +
                             " (beyond, the animation clock no longer tells one frame from the next)";
                return false;
            }
            config.startTime = t;
        } else if (word == "--screenshot") {
            config.screenshot = value;
        } else if (word == "--size") {
            if (!readSize(value, config, error)) return false;
        } else if (word == "--scale") {
            if (!parseRenderScaleOption(value, &config.renderScale, error)) return false;
        } else if (word == "--target-ms" && config.takesFrameTarget) {
            if (!parseFrameTargetOption(value, &config.frameTargetMs, error)) return false;
        } else {
            continue;  // not ours: the application reads it (and its value) itself
        }
        ++i;  // the value word
    }
    // A headless run has no window to close: only a frame limit or a screenshot ends it.
    if (config.headless && config.frames <= 0) {
        if (config.screenshot.empty()) {
            if (error != nullptr)
                *error = "--headless needs --frames N or --screenshot PATH: a run without a window has nothing else "
                         "to end it";
            return false;
        }
        config.frames = 1;  // the shot of the first frame, once it has settled
    }
    return true;
}

// What --help says of the exit statuses of a program that says nothing of its own.
constexpr const char* kShellExitStatus =
    "Exit status:\n"
    "  0   the run ended\n"
    "  1   start-up failed (the window, the renderer or the program's own start) or the screenshot could not be "
    "written\n"
    "  2   a refused option value, or --headless with neither --frames nor --screenshot\n";

std::span<const ProgramOption> appOptions(bool frameTarget) {
    const std::span<const ProgramOption> all(kShellOptions);
    return frameTarget ? all : all.first(all.size() - 1);
}

std::optional<int> parseAppArgs(AppConfig& config, const ProgramInfo& program, int argc, char** argv) {
    ProgramInfo whole = program;
    whole.shared = appOptions(config.takesFrameTarget);
    if (whole.sections == nullptr) whole.sections = kShellExitStatus;
    if (const int status = answerHelpOrVersion(whole, argc, argv); status >= 0) return status;
    // The shared options without the program's own and their values ("--hdri --frames" is a
    // sky named "--frames", not a frame count).
    std::vector<char*> shared{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const auto own = std::find_if(program.options.begin(), program.options.end(),
                                      [&](const ProgramOption& o) { return std::strcmp(o.name, argv[i]) == 0; });
        if (own == program.options.end())
            shared.push_back(argv[i]);
        else if (own->value != nullptr)
            i += own->words;
    }
    std::string error;
    if (!parseAppArgs(config, static_cast<int>(shared.size()), shared.data(), &error)) return reportUsageError(error);
    warnUnknownOptions(whole, argc, argv);
    return std::nullopt;
}

void warnUnknownOptions(int argc, char** argv, std::span<const AppOption> own) {
    ProgramInfo program{};
    program.name = "";
    program.options = own;
    program.shared = appOptions(false);
    warnUnknownOptions(program, argc, argv);
}

int reportUsageError(const std::string& message) {
    log(LogLevel::Error, "%s", message.c_str());
    return 2;
}

}  // namespace velko
