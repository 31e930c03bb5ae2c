#pragma once
// A level run as the game: what Play in the editor, velko-player and a game on the engine do
// alike, so that a level plays (and draws) the same in each. Starting forgets the bobbing
// actors' rest poses and the scene's clock, starts the physics (one body per rigid body and
// colliding mesh) and the level's play-on-start sounds, and puts the mannequin at the first
// player start; each frame, after the scene's update (animations, spin, bob, particles), drives
// the player, steps the physics and plays the impact and footstep sounds, in that order.
//
//     PlayWorld world{scene, assets, physics, audio, worldAudio};
//     beginPlay(world, true);
//     Player player;
//     const bool walking = spawnPlayer(world, player);   // false: the level has no player start
//     double played = 0.0;
//     each frame: scene.update(dt);
//                 stepPlay(world, walking ? &player : nullptr, input, dt, mouseLook, played);
//                 played += dt;
//                 if (walking) player.updateCamera(scene, physics, camera);
//                 worldAudio.update(scene, audio, camera);
//                 ... render the frame through a camera with applyPlayLens ...
//     endPlay(world);
//
// Main thread only.

#include "engine/core/math.h"

#include <optional>

namespace velko {

class Assets;
class Audio;
class Physics;
class Player;
class Scene;
class WorldAudio;
struct Camera;
struct Input;

// The parts of a level in play; the caller owns them.
struct PlayWorld {
    Scene& scene;
    Assets& assets;
    Physics& physics;
    Audio& audio;
    WorldAudio& worldAudio;
};

// The time step of a frame whose time does not come from a clock (a headless run, a test), in
// seconds: the editor's and velko-player's alike, so that their pictures agree frame for frame.
inline constexpr float kPlayFrameStep = 1.0f / 60.0f;

// Where play puts the player: the first PlayerStart of the pool's order, at its world position
// facing its local +Z axis (heading in degrees, 0 faces +Z).
struct PlayerSpawn {
    Vec3 position;
    float yawDegrees = 0.0f;
};
std::optional<PlayerSpawn> findPlayerStart(Scene& scene);

// Starts the level's play: bob rest poses forgotten and the scene's clock at 0 (bobbing actors
// take their rest pose afresh), the physics started, and with `startSounds` the level's
// play-on-start sounds.
void beginPlay(PlayWorld& world, bool startSounds);

// The mannequin and its physics character at the level's first player start (building the
// mannequin's meshes the first time); false, with nothing made, when the level has none.
bool spawnPlayer(PlayWorld& world, Player& player);

// One frame of the level in play, after the scene's update of the frame: the player's look,
// walk and animation (when `player` is not null; the look follows the mouse only with
// mouseLook), the physics step, then an "Impact" sound where bodies hit and a "Footstep" where
// the player stepped. `playTime` is the time played before this frame, in seconds (it varies
// the footsteps' pitch).
void stepPlay(PlayWorld& world, Player* player, const Input& input, float dt, bool mouseLook, double playTime);

// Ends the level's play: the physics cleared (the character and every body go), the level's
// sounds and every other voice of the mixer stopped.
void endPlay(PlayWorld& world);

// The lens of the play view, the editor viewport's: 60 degrees vertically, 0.1 m to 3000 m.
void applyPlayLens(Camera& camera);

}  // namespace velko
