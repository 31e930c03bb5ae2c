#pragma once
// velko-editor's command line: the options record and its parser. The options are the
// editor's only configuration (no configuration file, no environment variable).
//
//     velko::EditorOptions options;
//     std::string error;
//     if (!velko::parseEditorArgs(options, argc, argv, &error)) { log it; return 2; }

#include "engine/core/command_line.h"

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
    bool restore = false;            // "--restore": a recovery file found at start-up is restored
    bool save = false;               // "--save": the level saved under its name as the run ends
    std::string saveAs;              // "--save-as NAME": the level saved as levels/NAME.vlevel then
    std::string script;              // "--script FILE"
    float cameraYaw = -1000.0f;      // "--camera x y z yaw pitch", degrees; <= -999 unset
    float cameraPitch = -1000.0f;
    std::vector<float> camera;       // three values per "--camera"
    std::string viewmode;            // "--viewmode MODE"
    std::string viewportScreenshot;  // "--viewport-screenshot PATH": the viewport's picture
                                     // after the loop (the scene without the interface)
    std::string package;             // "--package FOLDER": package the level for Linux, end
    bool fullRedraw = false;         // "--full-redraw": every frame drawn whole and presented
                                     // through the window's EGL surface
    float renderScale = 0.0f;        // "--scale S": the viewport at a fixed S (0.25-1); 0: not given
    float frameTargetMs = 0.0f;      // "--target-ms T": dynamic resolution holds T ms; 0: not given
    int quality = -1;                // "--quality WORD": a level, kQualityAuto, or -1: not given

    // A run no one watches: it writes a file or runs a script, so a file named on the command
    // line that cannot be opened ends it (status 1) instead of falling back to something
    // else. Every option that makes a run write or act by itself belongs here.
    bool unattended() const {
        return headless || !screenshot.empty() || !viewportScreenshot.empty() || !script.empty() || frames > 0 ||
               !package.empty() || save || !saveAs.empty();
    }
};

// The editor's options, as --help and the unknown-option warning list them. A new option is
// added here as well as to parseEditorArgs, or the command line warns about it.
inline constexpr ProgramOption kEditorOptions[] = {
    {"--level", "NAME|PATH", "open levels/NAME.vlevel of the working folder, or a .vlevel file, instead of the starter island"},
    {"--size", "WxH", "window size in pixels (default 1600x900; at least 200x150, at most 8192 a side)"},
    {"--headless", nullptr, "hidden window, no sound device; every frame steps 1/60 s"},
    {"--frames", "N", "stop after N frames (0, the default: run until the window closes; at most 1000000)"},
    {"--screenshot", "PATH", "write the whole window to the PNG file PATH at the end; headless without --frames "
                             "or --script, the first settled frame is written and the run ends"},
    {"--viewport-screenshot", "PATH", "write the viewport's picture alone (the scene at the viewport's size) to the PNG "
                                      "file PATH at the end"},
    {"--script", "FILE", "run the test script FILE (one command a line) while the editor runs"},
    {"--select", "NAME", "select the actor named NAME after start-up"},
    {"--viewmode", "MODE", "the viewport's view mode: lit, unlit, lighting, ao, normals, cascades, basecolor, "
                           "roughness, metallic, velocity, lights or reflections"},
    {"--drawer", "WORD", "open the bottom drawer on the content browser (content) or the output log (log)"},
    {"--menu", "ID", "open a menu or popup after start-up: a main menu's title (File ... Help), open-level, "
                     "save-as, about, toolbar-add, vp-options, ..."},
    {"--about", nullptr, "open the About box after start-up"},
    {"--camera", "X Y Z [YAW PITCH]", "place the viewport's camera (metres; degrees)", 5},
    {"--play", nullptr, "play the level in the viewport right after start-up"},
    {"--scale", "S", "draw the viewport's scene at S (0.25 to 1) of its size per side, resolved up to it"},
    {"--target-ms", "T", "dynamic resolution: move the viewport's scale to hold T ms a frame (1 to 1000)"},
    {"--quality", "WORD", "the viewport's quality: low, medium, high, epic, cinematic or auto (the default in a window: "
                          "the one kept in the preferences, or detected at the first start; High in a run no one "
                          "watches)"},
    {"--full-redraw", nullptr, "draw and present the whole window every frame, not only where it changed"},
    {"--restore", nullptr, "restore the level's autosaved changes found at start-up without asking; the recovery "
                           "file stays until they are saved"},
    {"--save", nullptr, "save the level under its name when the run ends (with --restore: the restored level)"},
    {"--save-as", "NAME", "save the level as levels/NAME.vlevel when the run ends"},
    {"--package", "FOLDER", "package the level for Linux into FOLDER (velko-player, the level and its files, "
                            "a launcher, and a .tar.gz) and end"},
};

// What --help and --version say.
inline constexpr ProgramInfo kEditorProgram{
    .name = "velko-editor",
    .summary = "edit the levels of Velko Engine games",
    .usage = "[OPTION]...",
    .options = kEditorOptions,
    .description =
        "Opens the starter island (or a level) in a window: menus, a toolbar, the Outliner, the Details panel, "
        "the viewport and a drawer holding the content browser and the output log, with a console line in "
        "the status bar. F5 plays the level in the viewport, Ctrl+S saves, Ctrl+O opens, Ctrl+Z and Ctrl+Y "
        "undo and redo.\n\n"
        "Levels are text files (.vlevel) kept in the levels folder of the working folder. Content paths "
        "are looked for in the working folder, then under the data root: $VELKO_DATA_DIR, or the "
        "share/velko folder beside the program's own. The editor's preferences are kept in "
        "$XDG_CONFIG_HOME/velko/editor.prefs (~/.config/velko).",
    .sections = "Exit status:\n"
                "  0   the run ended\n"
                "  1   start-up fails, a run no one watches cannot open its --level, a shader cannot be built, "
                "the script cannot be read, the screenshot cannot be written, --package cannot read a file "
                "the level names or write the package, --restore cannot read the recovery of a run no one "
                "watches (or --package has none to restore), or --save or --save-as cannot save\n"
                "  2   a script check failed, or a refused --size, --frames, --scale, --target-ms or --quality\n",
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
// "--target-ms" out of its range (as the other programs refuse them), a "--quality" word that
// names no level and is not auto, and when the window
// size (after every "--size") is outside the accepted range.
[[nodiscard]] bool parseEditorArgs(EditorOptions& options, int argc, const char* const* argv, std::string* error);

}  // namespace velko
