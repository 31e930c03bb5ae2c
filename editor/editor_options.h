#pragma once
// velko-editor's command line: the options record and its parser. The options are the
// editor's only configuration (no configuration file, no environment variable).
//
//     velko::EditorOptions options;
//     std::string error;
//     if (!velko::parseEditorArgs(options, argc, argv, &error)) { log it; return 2; }

#include <string>
#include <vector>

namespace velko {

// A yaw or pitch at or below this counts as not given.
inline constexpr float kCameraAngleUnset = -999.0f;

struct EditorOptions {
    bool headless = false;           // "--headless": hidden window, fixed 1/60 s steps
    int width = 1600;                // "--size WxH": window client size, pixels
    int height = 900;
    int frames = 0;                  // "--frames N": > 0 ends the loop after N frames
    std::string screenshot;          // "--screenshot PATH": the whole window after the loop
    std::string select;              // "--select NAME"
    std::string drawer;              // "--drawer content|log"
    std::string menu;                // "--menu ID": popup opened after start-up
    std::string level;               // "--level NAME|PATH": opened instead of the island
    bool play = false;               // "--play"
    bool about = false;              // "--about"
    std::string script;              // "--script FILE"
    float cameraYaw = -1000.0f;      // "--camera x y z yaw pitch", degrees; <= -999 unset
    float cameraPitch = -1000.0f;
    std::vector<float> camera;       // three values per "--camera"
    std::string viewmode;            // "--viewmode MODE"
    float renderScale = 0.0f;        // "--scale S": the viewport at a fixed S (0.25-1); 0: not given
    float frameTargetMs = 0.0f;      // "--target-ms T": dynamic resolution holds T ms; 0: not given

    // A run no one watches: it writes a file or runs a script, so a file named on the command
    // line that cannot be opened ends it (status 1) instead of falling back to something
    // else. Every option that makes a run write or act by itself belongs here.
    bool unattended() const { return headless || !screenshot.empty() || !script.empty() || frames > 0; }
};

// Accepted window sizes: each side 1..8192 as a number, and the window at least
// 200 x 150 (the editor's bars and panels need that much).
inline constexpr int kEditorMaxSide = 8192;
inline constexpr int kEditorMinWidth = 200;
inline constexpr int kEditorMinHeight = 150;
// Most frames "--frames" takes (0 is no limit): about four and a half hours at 60 a second.
inline constexpr int kEditorMaxFrames = 1000000;

// Reads argv[1..] into `options`. Words that are no option are skipped; an option whose
// value is missing reads the empty string. "--camera" consumes up to five following words
// (x, y, z, yaw, pitch); the angles are set only by words that are present, so three values
// keep the start-up aim. Returns false, with the reason in *error (one line), for a "--frames"
// that is not a whole number from 0 to kEditorMaxFrames or has no value, a "--scale" or
// "--target-ms" out of its range (as the other programs refuse them), and when the window
// size (after every "--size") is outside the accepted range.
bool parseEditorArgs(EditorOptions& options, int argc, const char* const* argv, std::string* error);

}  // namespace velko
