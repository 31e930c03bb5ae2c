#pragma once
// A level in play: what Play and Simulate in the editor, velko-player and a game on the
// engine run alike, so that a level plays (and draws) the same in each. A `PlaySession`
// holds the level's parts, the walking mannequin and the play state. Beginning forgets the
// bobbing actors' rest poses and the scene's clock, starts the physics (one body per rigid
// body and colliding mesh) and the level's play-on-start sounds, once; each frame updates the
// scene (animations, spin, bob, particles), drives the player, steps the physics, plays the
// impact and footstep sounds, puts the camera behind the player and hears the sounds from
// it, in that order; ending clears the physics and stops every sound.
//
// A game on the application shell asks the shell for the session and the shell runs it in
// place of its own scene update and physics step (apps/shell/app.h):
//
//     bool init() override {
//         ... load the level ...
//         if (!session.spawnPlayer()) { /* no player start: the level plays without one */ }
//         return true;
//     }
//     config.play = true;   // before app->run(config)
//
// A program with a loop of its own runs it itself:
//
//     PlaySession session{PlayWorld{scene, assets, physics, audio, worldAudio}};
//     session.begin();                 // or spawnPlayer(), which begins first
//     each frame: session.frame(input, dt, camera);
//                 ... render through a camera with applyPlayLens ...
//     session.end();
//
// Main thread only.

#include "engine/game/player.h"
#include "engine/core/math.h"

#include <optional>

namespace velko {

class Assets;
class Audio;
class Physics;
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

// Frames drawn with a zero step before a picture is taken (a screenshot of the editor,
// velko-player or a program on the shell), so that the temporal effects settle on the still
// image; one count for all, so that their pictures agree.
inline constexpr int kPictureSettleFrames = 8;

// Where play puts the player: the first PlayerStart of the pool's order, at its world position
// facing its local +Z axis (heading in degrees, 0 faces +Z).
struct PlayerSpawn {
    Vec3 position;
    float yawDegrees = 0.0f;
};
std::optional<PlayerSpawn> findPlayerStart(Scene& scene);

// A level in play: the level's parts, the walking mannequin and the play state.
class PlaySession {
public:
    explicit PlaySession(PlayWorld parts) : world(parts) {}
    // Ends the play that still runs.
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // Begins the level's play, once (again only after end()): bob rest poses forgotten and the
    // scene's clock at 0 (bobbing actors take their rest pose afresh), the physics started,
    // and with startSounds the level's play-on-start sounds.
    void begin();
    // The mannequin and its physics character at the level's first player start, beginning
    // play first if it has not begun (so a character made now is not cleared by the start);
    // false, with no mannequin made, when the level has none.
    [[nodiscard]] bool spawnPlayer();
    // The mannequin with its feet at `feet` facing `yawDegrees`, beginning play first if it
    // has not begun.
    void spawnPlayerAt(Vec3 feet, float yawDegrees);
    // One frame of the level in play (nothing before begin()): the scene's update, the
    // player's look, walk and animation (the look follows the mouse only with mouseLook), the
    // physics step, an "Impact" sound where bodies hit and a "Footstep" where the player
    // stepped; then `camera` is put behind the player (when one walks; its lens is left as
    // it is) and the level's sounds are heard from it. dt in seconds; 0 settles the frame
    // without moving anything on.
    void frame(const Input& input, float dt, Camera& camera);
    // Ends the level's play: the physics cleared (the character and every body go), the
    // level's sounds and every other voice of the mixer stopped, the player forgotten (its
    // actors stay in the scene). Nothing when play has not begun.
    void end();

    // Whether play has begun and not ended.
    bool active() const { return mActive; }
    // Whether the mannequin walks: spawned since play began.
    bool walking() const { return mWalking; }
    // Seconds played: the sum of the frames' steps since play began.
    double playTime() const { return mPlayTime; }

    PlayWorld world;
    Player player;           // the mannequin, while walking()
    bool startSounds = true; // begin() starts the level's play-on-start sounds
    bool mouseLook = false;  // the player's look follows the mouse

private:
    bool mActive = false;
    bool mWalking = false;
    double mPlayTime = 0.0;
};

// The lens of the play view, the editor viewport's: 60 degrees vertically, 0.1 m to 3000 m.
void applyPlayLens(Camera& camera);

}  // namespace velko
