/*
 * Turns the command line into a BenchOptions and a quality word into the levels to run. The parser
 * walks the words from left to right and writes straight into the caller's options, so an option
 * given twice keeps its later value. The first refused value ends the walk.
 */
#include "apps/bench/bench_options.h"

#include "engine/render/settings.h"
#include "engine/core/parse.h"

#include <algorithm>

namespace velko {

namespace {

// Returns false so that a caller can report and give up in one return statement; a null error
// drops the text.
bool fail(std::string* error, const std::string& option, const std::string& reason) {
    if (error != nullptr) *error = option + ": " + reason;
    return false;
}

}  // namespace

bool parseBenchArgs(int argc, char** argv, BenchOptions& options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--headless" || word == "--exact-passes") {
            (word == "--headless" ? options.headless : options.exactPasses) = true;
            continue;
        }
        // Fetched before the word is recognised, so a missing value reaches the branches as an
        // empty string; "--scene" as the last word is refused because that is neither scene name.
        const std::string value = i + 1 < argc ? std::string(argv[i + 1]) : std::string();
        std::string reason;
        if (word == "--size") {
            if (!parseSize(value, kMaxBenchSide, &options.width, &options.height, &reason))
                return fail(error, word, reason);
        } else if (word == "--frames") {
            int frames = 0;
            if (!parseInt(value, 1, kMaxBenchFrames, &frames, &reason)) return fail(error, word, reason);
            // "--frames 3" passes the range check and becomes 10. The floor also keeps
            // benchPathProgress from dividing by zero, which a single measured frame would cause.
            options.frames = std::max(frames, kMinBenchFrames);
        } else if (word == "--quality") {
            options.quality = value;
        } else if (word == "--out") {
            options.out = value;
        } else if (word == "--scene") {
            // The report names the scene it measured: a word that names none is refused
            // rather than measured as the island under its own name.
            if (value != "island" && value != "atelier")
                return fail(error, word, "\"" + value + "\" is not island or atelier");
            options.scene = value;
        } else if (word == "--sky") {
            // Any other word is accepted and means the procedural sky, so a later "--sky" can also
            // undo an earlier one.
            options.atmosphere = value == "atmosphere";
        } else if (word == "--volumetric") {
            double density = 0.0;
            if (!parseFloat(value, -1000.0, 1000.0, &density, &reason)) return fail(error, word, reason);
            options.volumetric = static_cast<float>(density);
        } else if (word == "--scale") {
            // This parser and the next two get error itself and write the whole line, so fail() is
            // not used.
            if (!parseRenderScaleOption(value, &options.scale, error)) return false;
        } else if (word == "--target-ms") {
            if (!parseFrameTargetOption(value, &options.targetMs, error)) return false;
        } else if (word == "--filtering") {
            if (!parseFilteringOption(value, &options.filtering, error)) return false;
        } else {
            // Only the word itself is passed over: in "--foo --headless" the second word is still
            // read as an option.
            continue;  // not ours: skipped on its own
        }
        // The value is consumed even when it looks like an option: "--out --headless" sets the
        // path to "--headless".
        ++i;  // the value word
    }
    return true;
}

// An empty list makes runBench print the usage line, except for "auto", where it puts the detected
// level in the list first.
std::vector<int> benchQualities(const std::string& word) {
    std::vector<int> levels;
    for (int level = 0; level < kQualityCount; ++level)
        if (word == "all" || word == kQualityWords[level]) levels.push_back(level);
    return levels;
}

}  // namespace velko
