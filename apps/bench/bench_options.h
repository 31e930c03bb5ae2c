#pragma once
// velko-bench's command line: what it measures, at which size, and where the report goes.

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
};

// Fewest measured frames per level: a smaller "--frames" is raised to this.
inline constexpr int kMinBenchFrames = 10;
// Most measured frames per level that "--frames" accepts.
inline constexpr int kMaxBenchFrames = 100000;
// Largest window side that "--size" accepts.
inline constexpr int kMaxBenchSide = 8192;
// The line on standard error for a "--quality" word that names no level.
inline constexpr char kBenchQualityUsage[] = "--quality: all, low, medium, high, epic or cinematic\n";

// Reads argv[1..] in order. "--headless" and "--exact-passes" take no value; "--size", "--frames", "--quality",
// "--out", "--scene", "--sky", "--volumetric", "--scale" and "--target-ms" take the next word
// (the empty string when the option is the last word); every other word is skipped on its
// own. Numbers are read strictly: a "--size" that is not WxH with sides 1 to 8192, a
// "--frames" that is not a whole number from 1 to 100000, a "--volumetric" that is not a
// finite number from -1000 to 1000, or a "--scene" other than "island" and "atelier" gives
// false with "<option>: <reason>" in *error; a "--scale" outside 0.25-1 or a "--target-ms"
// outside 1-1000 gives false with the line parseRenderScaleOption and parseFrameTargetOption
// write. `options` may then be partly filled.
// The quality word is kept as typed; benchQualities() checks it.
bool parseBenchArgs(int argc, char** argv, BenchOptions& options, std::string* error);

// The levels a quality word selects, in order Low to Cinematic: all five for "all", the one
// whose lower-case name it is exactly, or none.
std::vector<int> benchQualities(const std::string& word);

}  // namespace velko
