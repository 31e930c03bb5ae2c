// The shell's command-line options.

#include "apps/shell/app.h"

#include "engine/core/log.h"
#include "engine/core/parse.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velko {

namespace {

// "--size WxH", or "W" alone for the width only; nothing (a last word) changes nothing.
// Anything else is refused, like a side outside the accepted range: "garbage" or "10x" used to
// keep the default size, or half of it, without a word.
bool readSize(const std::string& value, AppConfig& config, std::string* error) {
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

// The shell's own options, as the unknown-option warning lists them.
constexpr AppOption kShellOptions[] = {
    {"--headless", nullptr}, {"--frames", "N"}, {"--time", "T"}, {"--screenshot", "PATH"}, {"--size", "WxH"},
};

const AppOption* findOption(std::span<const AppOption> options, const std::string& word) {
    for (const AppOption& o : options)
        if (word == o.name) return &o;
    return nullptr;
}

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

void warnUnknownOptions(int argc, char** argv, std::span<const AppOption> own) {
    std::string list;
    for (std::span<const AppOption> options : {own, std::span<const AppOption>(kShellOptions)}) {
        for (const AppOption& o : options) {
            if (!list.empty()) list += ", ";
            list += o.name;
            if (o.value != nullptr) list += std::string(" ") + o.value;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const AppOption* known = findOption(own, word);
        if (known == nullptr) known = findOption(kShellOptions, word);
        if (known != nullptr) {
            if (known->value != nullptr) ++i;  // its value, whatever it looks like
            continue;
        }
        if (word.empty() || word[0] != '-') continue;  // a bare word (the viewer's model)
        log(LogLevel::Warn, "Unknown option \"%s\", ignored (the options: %s)", printableText(word).c_str(),
            list.c_str());
    }
}

int reportUsageError(const std::string& message) {
    log(LogLevel::Error, "%s", message.c_str());
    return 2;
}

}  // namespace velko
