// Play in editor and Simulate: both run on a copy of the level. Starting takes the level
// text; stopping reads it back, so whatever moved, fell or changed meanwhile is discarded.
// The per-frame work while they run (simulation, the player, sounds) is the frame's, through
// the engine's game-play module (engine/game/play.h), as velko-player runs a level.

#include "editor/editor.h"

#include "engine/game/play.h"
#include "engine/core/log.h"
#include "engine/formats/level.h"

namespace velko {

void Editor::startPlay(bool simulate) {
    if (playing) return;
    playSnapshot = serializeLevel(scene, assets, sun, environment);
    // The selection by its place in the level text too: names can repeat.
    const SelectionMark mark = markSelection();
    playSelection = mark.name;
    playState.selectionIndex = mark.index;

    playing = true;
    simulating = simulate;
    playState.startedAt = playClock();
    session.begin();

    if (simulate) {
        log(LogLevel::Info, "%s: started (Esc to stop)%s", "Simulate", "");
        return;
    }
    // The mannequin at the first player start in the pool's order; in a level without one, at
    // the view's ground point, facing the way the view looks.
    select(kNoEntity);
    std::string where;
    if (!session.spawnPlayer()) {
        const Vec3 at = viewGroundPoint();
        session.spawnPlayerAt(at, cameraYaw);
        where = "; no Player Start: the mannequin starts at the view's ground point (" + UiContext::formatNumber(at.x, 1) +
                ", " + UiContext::formatNumber(at.y, 1) + ", " + UiContext::formatNumber(at.z, 1) + ")";
    }
    mouseCaptured = !options.headless;
    if (window) window->setMouseCaptured(mouseCaptured);
    log(LogLevel::Info, "%s: started (Esc to stop)%s; WASD to move, Shift to run, Space to jump, Shift+F1 frees the mouse",
        "Play in editor", where.c_str());
}

Vec3 Editor::viewGroundPoint() const {
    if (orthographic()) return placementPoint();
    const Vec3 forward = forwardFromAngles(cameraYaw, cameraPitch);
    const PickHit hit = scene.pick(cameraPosition, forward, false);
    if (hit.entity != kNoEntity && hit.distance < kPlacementReach) return hit.point;
    if (cameraPosition.y > 0.0f && forward.y < -0.01f && -cameraPosition.y / forward.y < kPlacementReach)
        return cameraPosition + forward * (-cameraPosition.y / forward.y);
    return {cameraPosition.x, 0.0f, cameraPosition.z};
}

double Editor::playClock() const { return frameClocked() ? frameState.frameClock : seconds(); }

void Editor::stopPlay() {
    const bool wasSimulating = simulating;
    const bool walked = session.walking();
    const double played = session.playTime();
    session.end();  // the previews' voices too; the mannequin's actors go with the restored level
    if (walked && window) window->setMouseCaptured(false);
    mouseCaptured = false;
    simulating = false;
    std::string why;
    const bool restored = parseLevel(scene, assets, playSnapshot, sun, environment, &why);  // a bad text changes nothing
    if (!restored) {
        log(LogLevel::Error, "Stop: the level from before play does not read back (%s); it stays as play left it",
            why.c_str());
    }
    playing = false;
    reselect({playState.selectionIndex, playSelection});
    // The time the level ran (frames' steps, capped when a frame is slow) and the time that
    // passed meanwhile on the clock.
    log(LogLevel::Info, "%s after %.1f s of play (%.1f s on the clock)%s",
        wasSimulating ? "Simulate stopped" : "Play in editor: stopped", played, playClock() - playState.startedAt,
        restored ? "; the level is as it was" : "");
}

void Editor::stopPlayIfPlaying() {
    if (playing) stopPlay();
}

}  // namespace velko
