#pragma once
// velko-viewer's own command-line options.

#include "apps/shell/app.h"

#include <string>

namespace velko {

// The viewer's own options, as the shell's unknown-option warning lists them.
inline constexpr AppOption kViewerOptions[] = {
    {"--hdri", "PATH"}, {"--yaw", "DEG"}, {"--pitch", "DEG"}, {"--zoom", "F"}, {"--sky-rotation", "DEG"},
    {"--no-floor", nullptr},
};

// What the viewer shows and from where, as the command line gives it.
struct ViewerOptions {
    std::string modelPath = "content/models/FlightHelmet.glb";    // glTF file (a bare word)
    std::string hdriPath = "content/hdri/studio_small_09_2k.hdr";  // HDR sky ("--hdri")
    float yaw = 25.0f;          // orbit heading, degrees ("--yaw")
    float pitch = 8.0f;         // orbit elevation, degrees ("--pitch")
    float zoom = 1.0f;          // distance factor ("--zoom")
    float skyRotation = 0.0f;   // HDR sky rotation, degrees ("--sky-rotation")
    bool floor = true;          // "--no-floor" clears it
    bool modelGiven = false;    // the model and the sky were named on the command line (not
    bool hdriGiven = false;     // the defaults)
};

// Reads the viewer's options from argv[1..], in order. Options with a value ("--hdri",
// "--yaw", "--pitch", "--zoom", "--sky-rotation" and the shell's "--frames", "--time",
// "--screenshot", "--size", "--scale") take the next word (the empty string in last position);
// "--no-floor" and "--headless" take none. Any other word beginning with '-' is skipped,
// and a bare word right after it counts as its value. Every other bare word is the model
// path; the last one wins. Numbers that do not parse, or are not finite, read as 0.
void parseViewerArgs(ViewerOptions& options, int argc, char** argv);

// For a run no one watches: the one line that ends it when the model or the sky named on the
// command line cannot be read ("Could not load HDR image sky.hdr: no such file (tried sky.hdr,
// /usr/share/velko/sky.hdr)"), in the words the importer and the sky loader use; empty when
// both can (or were not named).
std::string unreadableViewerInput(const ViewerOptions& options);

}  // namespace velko
