// The shell's command-line options.

#include "apps/shell/app.h"

#include "engine/render/settings.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace velko {

namespace {

// "--size WxH": what matches changes ("800x" sets only the width, "1920" likewise), what
// does not match keeps its value; a number outside the accepted range is an error.
bool readSize(const std::string& value, AppConfig& config, std::string* error) {
    const char* p = value.c_str();
    long long width = 0, height = 0;
    if (!scanInt(p, width)) return true;
    const bool hasHeight = *p == 'x' && scanInt(++p, height);
    const auto inRange = [](long long v) { return v >= kMinAppSize && v <= kMaxAppSize; };
    if (!inRange(width) || (hasHeight && !inRange(height))) {
        if (error != nullptr)
            *error = "--size " + value + ": width and height must be whole numbers from " +
                     std::to_string(kMinAppSize) + " to " + std::to_string(kMaxAppSize);
        return false;
    }
    config.width = static_cast<int>(width);
    if (hasHeight) config.height = static_cast<int>(height);
    return true;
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

int reportUsageError(const std::string& message) {
    log(LogLevel::Error, "%s", message.c_str());
    return 2;
}

}  // namespace velko
