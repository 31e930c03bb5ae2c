#pragma once
// velko-viewer's own command-line options.

#include "apps/shell/app.h"

#include <string>
#include <vector>

namespace velko {

// The viewer's own options, as --help and the shell's unknown-option warning list them.
inline constexpr AppOption kViewerOptions[] = {
    {"--hdri", "PATH", "the HDR sky (default content/hdri/studio_small_09_1k.hdr)"},
    {"--yaw", "DEG", "the camera's heading around the model, degrees (default 25)"},
    {"--pitch", "DEG", "the camera's elevation, degrees (default 8)"},
    {"--zoom", "F", "the camera's distance as a factor of the framing distance (default 1)"},
    {"--sky-rotation", "DEG", "turn the sky about the vertical, degrees"},
    {"--no-floor", nullptr, "no floor under the model"},
    {"--variant", "NAME", "show the model's material variant NAME (V cycles through them)"},
};

// What --help and --version say.
inline constexpr ProgramInfo kViewerProgram{
    .name = "velko-viewer",
    .summary = "show a glTF 2.0 model under an HDR sky",
    .usage = "[OPTION]... [MODEL]",
    .options = kViewerOptions,
    .description =
        "MODEL is a glTF 2.0 file (.glb or .gltf), scaled to a fixed size and standing on a floor; "
        "without one the viewer shows the fox it ships, content/models/Fox.glb. Drag with the left mouse "
        "button to orbit, turn the wheel to zoom, press Space to start or stop the turning, press V to show the "
        "model's next material variant (KHR_materials_variants).\n\n"
        "Content paths are looked for in the working folder, then under the data root: $VELKO_DATA_DIR, "
        "or the share/velko folder beside the program's own.",
    .sections = "Exit status:\n"
                "  0   the run ended\n"
                "  1   the model cannot be imported, start-up fails or the screenshot cannot be written, or a "
                "run no one watches (--headless, --frames or --screenshot) cannot read the model or sky it names "
                "or the model has no variant --variant names\n"
                "  2   a refused option value, or --headless with neither --frames nor --screenshot\n",
};

// What the viewer shows and from where, as the command line gives it.
struct ViewerOptions {
    std::string modelPath = "content/models/Fox.glb";              // glTF file (a bare word)
    std::string hdriPath = "content/hdri/studio_small_09_1k.hdr";  // HDR sky ("--hdri")
    float yaw = 25.0f;          // orbit heading, degrees ("--yaw")
    float pitch = 8.0f;         // orbit elevation, degrees ("--pitch")
    float zoom = 1.0f;          // distance factor ("--zoom")
    float skyRotation = 0.0f;   // HDR sky rotation, degrees ("--sky-rotation")
    bool floor = true;          // "--no-floor" clears it
    std::string variant;        // material variant shown ("--variant"); empty: the default
    bool modelGiven = false;    // the model and the sky were named on the command line (not
    bool hdriGiven = false;     // the defaults)
};

// Reads the viewer's options from argv[1..], in order. Options with a value ("--hdri",
// "--yaw", "--pitch", "--zoom", "--sky-rotation", "--variant" and the shell's "--frames", "--time",
// "--screenshot", "--size", "--scale") take the next word (the empty string in last position);
// "--no-floor" and "--headless" take none. Any other word beginning with '-' is skipped,
// and a bare word right after it counts as its value. Every other bare word is the model
// path; the last one wins. Numbers that do not parse, or are not finite, read as 0.
void parseViewerArgs(ViewerOptions& options, int argc, char** argv);

// The material variant V shows after `current` ("" for the default): the next of `variants`
// in their order, the default after the last, and the first after the default or a name
// that is none of them; "" when there are none.
std::string nextVariant(const std::vector<std::string>& variants, const std::string& current);

// For a run no one watches: the one line that ends it when the model or the sky named on the
// command line cannot be read ("Could not load HDR image sky.hdr: no such file (tried sky.hdr,
// /usr/share/velko/sky.hdr)"), in the words the importer and the sky loader use; empty when
// both can (or were not named).
std::string unreadableViewerInput(const ViewerOptions& options);

}  // namespace velko
