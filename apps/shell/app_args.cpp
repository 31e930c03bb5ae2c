// The shell's command-line options.

#include "apps/shell/app.h"

#include "engine/core/log.h"
#include "engine/core/parse.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace velko {

namespace {

// atoi without its undefined behaviour on overflow: out-of-range values saturate.
int readCount(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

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
            // Digits only (a leading '+' allowed): a word that is not a count would have meant
            // no frame limit, and a headless run without a limit never ends.
            const size_t start = value.starts_with('+') ? 1 : 0;
            if (!last && (value.size() == start || value.find_first_not_of("0123456789", start) != std::string::npos)) {
                if (error != nullptr) *error = "--frames " + value + ": must be a whole number of frames (0: no limit)";
                return false;
            }
            config.frames = readCount(value);
        } else if (word == "--time") {
            const double t = std::atof(value.c_str());
            if (!std::isfinite(t)) {
                if (error != nullptr) *error = "--time " + value + ": must be a finite number of seconds";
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
    return true;
}

int reportUsageError(const std::string& message) {
    log(LogLevel::Error, "%s", message.c_str());
    return 2;
}

}  // namespace velko
