#pragma once
// velko-bench's command line: what it measures, at which size, and where the report goes.

#include "engine/core/command_line.h"

#include <string>
#include <vector>

namespace velko {

// The settings of one benchmark run, with their defaults.
struct BenchOptions {
    int width = 1280;             // window client size, pixels ("--size WxH")
    int height = 720;
    bool headless = false;        // hidden window, no presentation ("--headless")
    int frames = 120;             // measured frames per quality level ("--frames"), at least 10
    std::string quality = "all";  // "--quality": "all" or one level's name in lower case
    std::string out;              // "--out": the JSON report's path; empty = no report
    std::string scene = "island"; // "--scene": "island" or "atelier"
    bool atmosphere = false;      // "--sky atmosphere": the physical atmosphere sky
    float volumetric = 0.0f;      // "--volumetric": froxel fog density, applied when above 0
    float scale = 1.0f;           // "--scale": the share of the output size the scene is drawn at
    float targetMs = 0.0f;        // "--target-ms": dynamic resolution's frame time; 0 = off
    bool exactPasses = false;     // "--exact-passes": each pass timed with the pipeline drained around it
    int filtering = 0;            // "--filtering": the texture filtering of every level; 0 = each level's own
};

// Fewest measured frames per level: a smaller "--frames" is raised to this.
inline constexpr int kMinBenchFrames = 10;
// Most measured frames per level that "--frames" accepts.
inline constexpr int kMaxBenchFrames = 100000;
// Largest window side that "--size" accepts.
inline constexpr int kMaxBenchSide = 8192;
// The line on standard error for a "--quality" word that names no level.
inline constexpr char kBenchQualityUsage[] = "--quality: all, low, medium, high, epic, cinematic or auto\n";

// velko-bench's options, as --help and the unknown-option warning list them.
inline constexpr ProgramOption kBenchOptions[] = {
    {"--headless", nullptr, "hidden window, no presentation"},
    {"--size", "WxH", "window size in pixels, each side 1 to 8192 (default 1280x720)"},
    {"--frames", "N", "measured frames per quality level, 1 to 100000 (default 120; fewer than 10 count as 10)"},
    {"--quality", "WORD", "all (the default), low, medium, high, epic, cinematic or auto (the level detected on this "
                          "machine for the --target-ms, else 33 ms)"},
    {"--out", "PATH", "write a JSON report to PATH (replaced whole)"},
    {"--scene", "WORD", "island (the default: the starter island) or atelier (the showcase's five shots)"},
    {"--sky", "WORD", "atmosphere: the physical atmosphere sky instead of the procedural one"},
    {"--volumetric", "D", "volumetric fog of density D (applied above 0; -1000 to 1000)"},
    {"--scale", "S", "draw the scene at S (0.25 to 1) of the window's size per side, resolved up to it"},
    {"--target-ms", "T", "dynamic resolution: move the scale to hold T ms a frame (1 to 1000)"},
    {"--exact-passes", nullptr, "time each pass with the pipeline drained before and after it (glFinish)"},
    {"--filtering", "N", "texture filtering of every level: the most anisotropy a map is read with, 1, 2, 4, 8 or 16 "
                         "(default: each quality's own)"},
};

// What --help and --version say.
inline constexpr ProgramInfo kBenchProgram{
    .name = "velko-bench",
    .summary = "measure the renderer's frame times at each quality level",
    .usage = "[OPTION]...",
    .options = kBenchOptions,
    .description =
        "Flies a scripted camera path over the starter island (or through the Atelier) at each quality level "
        "asked for: 8 warm-up frames, the measured ones, 6 more for the GPU pass times. Prints one line per "
        "level (average, 95th percentile, frames per second, GPU time, draw calls, triangles, mean render "
        "scale) and a table of the levels' render scales and GPU milliseconds per pass.",
    .sections = "Exit status:\n"
                "  0   every level was measured\n"
                "  1   a refused option value, a start-up failure, a window closed before the end or a report "
                "that cannot be written\n",
};

// Reads argv[1..] in order. "--headless" and "--exact-passes" take no value; "--size", "--frames", "--quality",
// "--out", "--scene", "--sky", "--volumetric", "--scale", "--target-ms" and "--filtering" take the next word
// (the empty string when the option is the last word); every other word is skipped on its
// own. Numbers are read strictly: a "--size" that is not WxH with sides 1 to 8192, a
// "--frames" that is not a whole number from 1 to 100000, a "--volumetric" that is not a
// finite number from -1000 to 1000, or a "--scene" other than "island" and "atelier" gives
// false with "<option>: <reason>" in *error; a "--scale" outside 0.25-1 or a "--target-ms"
// outside 1-1000 gives false with the line parseRenderScaleOption and parseFrameTargetOption
// write, a "--filtering" other than 1, 2, 4, 8 or 16 the line of parseFilteringOption. `options` may then be partly filled.
// The quality word is kept as typed; benchQualities() checks it.
[[nodiscard]] bool parseBenchArgs(int argc, char** argv, BenchOptions& options, std::string* error);

// The levels a quality word selects, in order Low to Cinematic: all five for "all", the one
// whose lower-case name it is exactly, or none ("auto" is detected by the run itself).
std::vector<int> benchQualities(const std::string& word);

}  // namespace velko
