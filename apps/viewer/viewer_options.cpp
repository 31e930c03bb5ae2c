/*
 * Turns the command line into ViewerOptions, and answers two later questions about them. Parsing
 * reports no errors: it notes whether the model and sky were named, and unreadableViewerInput uses
 * those marks to test just the named files before an unattended run opens its window. nextVariant
 * is apart from this and serves the V key.
 */
#include "apps/viewer/viewer_options.h"

#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace velko {

namespace {

// atof, except that "inf" and "nan" (which atof accepts) read as 0 like any other
// non-number: a camera angle or zoom of infinity would only give an empty picture.
float readNumber(const std::string& text) {
    // atof stops at the first character that does not fit, so "30deg" reads as 30.
    const double v = std::atof(text.c_str());
    return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
}

bool isOption(const char* word) { return word[0] == '-'; }

}  // namespace

void parseViewerArgs(ViewerOptions& options, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const std::string value = i + 1 < argc ? std::string(argv[i + 1]) : std::string();
        if (!isOption(argv[i])) {
            options.modelPath = word;
            options.modelGiven = true;
            continue;
        }
        if (word == "--no-floor") {
            options.floor = false;
            continue;
        }
        // Handled here because the unknown-option case below would swallow a model path that
        // follows it.
        if (word == "--headless") continue;
        if (word == "--hdri") {
            options.hdriPath = value;
            options.hdriGiven = true;
        } else if (word == "--yaw") {
            options.yaw = readNumber(value);
        } else if (word == "--pitch") {
            options.pitch = readNumber(value);
        } else if (word == "--zoom") {
            options.zoom = readNumber(value);
        } else if (word == "--sky-rotation") {
            options.skyRotation = readNumber(value);
        } else if (word == "--variant") {
            options.variant = value;
        } else if (word == "--frames" || word == "--time" || word == "--screenshot" || word == "--size" ||
                   word == "--scale") {
            // the shell's; read by parseAppArgs
        } else if (i + 1 < argc && isOption(argv[i + 1])) {
            continue;  // an unknown option followed by another option: nothing to skip
        }
        // Known options get here without a look at the next word, so "--yaw -30" works. After an
        // unknown option a bare word is skipped too: in "--foo 3 a.glb" the 3 is passed over and
        // a.glb becomes the model.
        ++i;  // the value word
    }
}

std::string nextVariant(const std::vector<std::string>& variants, const std::string& current) {
    if (variants.empty()) return {};
    const auto at = std::find(variants.begin(), variants.end(), current);
    // With variants a and b the cycle runs "", a, b, "".
    if (current.empty() || at == variants.end()) return variants.front();
    return at + 1 == variants.end() ? std::string() : *(at + 1);
}

std::string unreadableViewerInput(const ViewerOptions& options) {
    // The model comes first, so when both files are unreadable the line names the model alone.
    if (options.modelGiven) {
        if (const std::string why = unreadableFileReason(options.modelPath, true); !why.empty())
            return "Import: cannot read " + printableText(options.modelPath) + ": " + why;
    }
    if (options.hdriGiven) {
        if (const std::string why = unreadableFileReason(options.hdriPath, true); !why.empty())
            return "Could not load HDR image " + printableText(options.hdriPath) + ": " + why;
    }
    return {};
}

}  // namespace velko
