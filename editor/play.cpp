// Play in editor and Simulate: both run on a copy of the level. Starting takes the level
// text; stopping reads it back, so whatever moved, fell or changed meanwhile is discarded.
// The per-frame work while they run (simulation, the player, sounds) is the frame's.

#include "editor/editor.h"

#include "engine/core/log.h"
#include "engine/formats/level.h"

#include <cmath>

namespace velko {

namespace {

constexpr float kDegreesPerRadian = 57.2957764f;

}  // namespace

void Editor::startPlay(bool simulate) {
    if (playing) return;
    playSnapshot = serializeLevel(scene, assets, sun, environment);
    // The selection by its place in the level text too: names can repeat.
    const SelectionMark mark = markSelection();
    playSelection = mark.name;
    playState.selectionIndex = mark.index;

    // Bobbing actors take their rest pose afresh on the first update.
    scene.bobRests.clear();
    scene.bobRestIndex.clear();
    scene.time = 0.0;

    playing = true;
    simulating = simulate;
    playTime = 0.0;
    playState.startedAt = playClock();
    physics.start(scene);
    worldAudio.start(scene, assets, audio);
    playerActive = false;

    if (simulate) {
        log(LogLevel::Info, "%s: started (Esc to stop)%s", "Simulate", "");
        return;
    }
    // The first player start in the pool's order; without one, Play runs with no player.
    const std::vector<Entity>& starts = scene.world.pool<PlayerStart>().ids;
    if (!starts.empty()) {
        const Mat4 m = scene.worldMatrix(starts.front());
        const Vec4 p = m * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        const Vec3 at{p.x / p.w, p.y / p.w, p.z / p.w};
        const Vec3 forward = transformDirection(m, {0.0f, 0.0f, 1.0f});  // the start's local +Z
        const float yaw = std::atan2(forward.x, forward.z) * kDegreesPerRadian;
        select(kNoEntity);
        player.spawn(scene, physics, assets, at, yaw);
        playerActive = true;
        mouseCaptured = !options.headless;
        if (window) window->setMouseCaptured(mouseCaptured);
    }
    log(LogLevel::Info, "%s: started (Esc to stop)%s", "Play in editor",
        playerActive ? "; WASD to move, Shift to run, Space to jump, Shift+F1 frees the mouse" : "");
}

double Editor::playClock() const { return frameClocked() ? frameState.frameClock : seconds(); }

void Editor::stopPlay() {
    const bool wasSimulating = simulating;
    physics.clear();
    worldAudio.stop(audio);
    audio.stopAll();  // the previews too
    player = Player();  // its entities go with the restored level
    if (playerActive && window) window->setMouseCaptured(false);
    mouseCaptured = false;
    playerActive = false;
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
        wasSimulating ? "Simulate stopped" : "Play in editor: stopped", playTime, playClock() - playState.startedAt,
        restored ? "; the level is as it was" : "");
}

void Editor::stopPlayIfPlaying() {
    if (playing) stopPlay();
}

}  // namespace velko
