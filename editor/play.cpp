// Play in editor and Simulate: both run on a copy of the level; stopping restores the level
// text taken when they started. (Starting them lands with the walking player; it keeps the
// selection with markSelection() in playSelection and playSelectionIndex.)

#include "editor/editor.h"

#include "engine/core/log.h"
#include "engine/formats/level.h"

namespace velko {

void Editor::stopPlay() {
    physics.clear();
    worldAudio.stop(audio);
    audio.stopAll();  // the previews too
    // The player is reset here once it exists.
    if (playerActive) window->setMouseCaptured(false);
    mouseCaptured = false;
    playerActive = false;
    simulating = false;
    parseLevel(scene, assets, playSnapshot, sun, environment);  // a bad text leaves the level
    playing = false;
    reselect({playSelectionIndex, playSelection});
    log(LogLevel::Info, "Play in editor: stopped after %.1f s; the level is as it was", playTime);
}

void Editor::stopPlayIfPlaying() {
    if (playing) stopPlay();
}

}  // namespace velko
