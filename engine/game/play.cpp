/*
 * Runs a level's scene, physics, sounds and walking player as one session over parts it borrows.
 * The active flag gates everything: begin and end do nothing when repeated, and a frame before
 * begin returns at once. Both spawn calls go through begin first, since starting the physics after
 * a spawn would drop the new character. Within a frame each stage feeds the next: the player
 * drives its character, the physics step moves it, and the sounds and camera follow.
 */
#include "engine/game/play.h"

#include "engine/game/player.h"
#include "engine/world/assets.h"
#include "engine/world/audio.h"
#include "engine/world/audio_sources.h"
#include "engine/world/components.h"
#include "engine/world/physics.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velko {

namespace {

constexpr float kDegreesPerRadian = 57.2957764f;

}  // namespace

std::optional<PlayerSpawn> findPlayerStart(Scene& scene) {
    const std::vector<Entity>& starts = scene.world.pool<PlayerStart>().ids;
    if (starts.empty()) return std::nullopt;
    const Mat4 m = scene.worldMatrix(starts.front());
    const Vec4 p = m * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    const Vec3 forward = transformDirection(m, {0.0f, 0.0f, 1.0f});  // the start's local +Z
    // Taking x before z makes +Z heading 0 and +X heading 90: a forward of (1, 0, 0) gives
    // atan2(1, 0), or 90 degrees.
    return PlayerSpawn{{p.x / p.w, p.y / p.w, p.z / p.w}, std::atan2(forward.x, forward.z) * kDegreesPerRadian};
}

PlaySession::~PlaySession() { end(); }

void PlaySession::begin() {
    if (mActive) return;
    world.scene.bobRests.clear();
    world.scene.bobRestIndex.clear();
    world.scene.time = 0.0;
    world.physics.start(world.scene);
    if (startSounds) world.worldAudio.start(world.scene, world.assets, world.audio);
    mActive = true;
    mWalking = false;
    mPlayTime = 0.0;
}

bool PlaySession::spawnPlayer() {
    begin();
    const std::optional<PlayerSpawn> start = findPlayerStart(world.scene);
    if (!start) return false;
    spawnPlayerAt(start->position, start->yawDegrees);
    return true;
}

void PlaySession::spawnPlayerAt(Vec3 feet, float yawDegrees) {
    begin();
    player.spawn(world.scene, world.physics, world.assets, feet, yawDegrees);
    mWalking = true;
}

void PlaySession::frame(const Input& input, float dt, Camera& camera) {
    if (!mActive) return;
    world.scene.update(dt);
    if (mWalking) player.update(world.scene, world.physics, input, dt, mouseLook);
    world.physics.step(world.scene, dt);
    if (const Sound* impact = world.assets.sound("Impact")) {
        for (const Impact& hit : world.physics.takeImpacts()) {
            // The mask keeps k in 0 to 15 for negative positions too: x = 1 gives 37 & 15 = 5 and
            // a pitch of about 0.93.
            const int k = static_cast<int>(hit.point.x * 37.0f) & 15;
            world.worldAudio.playAt(world.audio, impact, hit.point, 0.9f * std::min(hit.speed / 6.0f, 1.0f),
                                    0.8f + 0.4f * static_cast<float>(k) / 15.0f, true);
        }
    }
    if (mWalking && player.footstep) {
        if (const Sound* step = world.assets.sound("Footstep")) {
            // The time played before this frame varies the pitch.
            const int k = static_cast<int>(97.0 * mPlayTime) % 10;
            world.worldAudio.playAt(world.audio, step, player.position, 0.35f,
                                    0.85f + 0.03f * static_cast<float>(k), true);
        }
    }
    mPlayTime += dt;
    if (mWalking) player.updateCamera(world.scene, world.physics, camera);
    // Comes last because it hears from the camera placed just above.
    world.worldAudio.update(world.scene, world.audio, camera);
}

void PlaySession::end() {
    if (!mActive) return;
    world.physics.clear();
    world.worldAudio.stop(world.audio);
    world.audio.stopAll();
    // Root returns to none, so a later spawn does not destroy the actors left in the scene;
    // changed speeds return to their defaults too.
    player = Player();
    mActive = false;
    mWalking = false;
}

void applyPlayLens(Camera& camera) {
    camera.fovY = 1.047198f;  // 60 degrees
    camera.nearPlane = 0.1f;
    camera.farPlane = 3000.0f;
}

}  // namespace velko
