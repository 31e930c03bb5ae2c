#pragma once
// velko-showcase's application: the Atelier through five named camera shots at a chosen
// quality and view mode. Keys 1-5 pick a shot, P steps the quality, V the view mode; the
// right mouse button looks around, W A S D fly (Shift faster), E and Q rise and sink.
//
// The class lives here rather than in main.cpp so that the tests can drive its controls.

#include "apps/shell/app.h"

#include <string>

namespace velko {

// The showcase's own options, as --help and the shell's unknown-option warning list them
// (the shell adds its own, "--target-ms" among them).
inline constexpr AppOption kShowcaseOptions[] = {
    {"--shot", "NAME", "the shot to start with: hall (the default), windows, hearth, chess or floor"},
    {"--quality", "WORD", "low, medium, high (the default), epic, cinematic or auto (the quality kept from the "
                          "first run with auto, or measured on the machine then)"},
    {"--view", "WORD",
     "the view mode: lit (the default), unlit, lighting, ao, normals, cascades, basecolor, roughness, metallic, "
     "velocity, lights or reflections"},
    {"--lod-error", "F", "the level-of-detail error the meshes are drawn at, instead of the quality's"},
};

// What --help and --version say.
inline constexpr ProgramInfo kShowcaseProgram{
    .name = "velko-showcase",
    .summary = "walk through the Atelier, a studio built and lit in code",
    .usage = "[OPTION]...",
    .options = kShowcaseOptions,
    .description =
        "The Atelier is an artist's studio built in code: procedural wood, plaster, stone and rug, a low sun "
        "through two windows, a hearth fire and a walking fox. Keys 1 to 5 pick a shot, P steps the quality, "
        "V the view mode; hold the right mouse button to look around, W A S D fly (Shift faster), E and Q "
        "rise and sink.\n\n"
        "It places the sample models it finds in content/showcase, then content/models, under the working "
        "folder or the data root ($VELKO_DATA_DIR, or the share/velko folder beside the program's own); "
        "those missing are left out with a warning.",
    .sections = "Exit status:\n"
                "  0   the run ended\n"
                "  1   start-up fails or the screenshot cannot be written\n"
                "  2   a refused option value, or --headless with neither --frames nor --screenshot\n",
};

class Showcase : public App {
public:
    std::string shotName = "hall";  // shot to start with ("--shot")
    int quality = 2;                // a Quality ("--quality", the P key), or kQualityAuto until init()
    int viewMode = 0;               // a ViewMode applied at start ("--view")
    float lodError = -1.0f;         // >= 0 replaces every preset's LOD error ("--lod-error")
    int shotIndex = -1;             // current shot in atelierShots(); -1 = none yet
    Vec3 flyPosition{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;    // radians; 0 looks along +z, growing towards +x
    float pitch = 0.0f;  // radians; positive looks up

    // Reads "--shot NAME", "--quality WORD", "--view WORD" and "--lod-error F" from
    // argv[1..]; every word is compared as an option, the following word is its value, the
    // last value wins and other words are skipped. Values that name no quality or view mode,
    // and a "--lod-error" that is not a number, are reported as warnings and change nothing.
    void readOptions(int argc, char** argv);

    // Builds the Atelier ("content/showcase" first for the sample models), applies quality
    // and view mode and makes the named shot current (the first shot when none matches).
    [[nodiscard]] bool init() override;
    // The Atelier's animation at the App clock, then the controls.
    void update(float dt) override;
    // Makes shot i current (0 <= i < the number of shots): the camera looks from the shot's
    // position at its target; depth of field follows the shot's focus; temporal histories
    // restart.
    void applyShot(int i);

private:
    // The preset of `quality`, with lodError when that is 0 or more, applied to the renderer.
    void applyQuality();
};

}  // namespace velko
