#pragma once
// velko-showcase's application: the Atelier through five named camera shots at a chosen
// quality and view mode. Keys 1-5 pick a shot, P steps the quality, V the view mode; the
// right mouse button looks around, W A S D fly (Shift faster), E and Q rise and sink.
//
// The class lives here rather than in main.cpp so that the tests can drive its controls.

#include "apps/shell/app.h"

#include <string>

namespace velko {

// The showcase's own options, as the shell's unknown-option warning lists them.
inline constexpr AppOption kShowcaseOptions[] = {
    {"--shot", "NAME"}, {"--quality", "WORD"}, {"--view", "WORD"}, {"--lod-error", "F"},
};

class Showcase : public App {
public:
    std::string shotName = "hall";  // shot to start with ("--shot")
    int quality = 2;                // a Quality ("--quality", the P key)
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
    bool init() override;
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
