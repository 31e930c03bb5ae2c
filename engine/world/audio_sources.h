#pragma once
// Playback of a scene's AudioSource components through the audio mixer: `start` plays every
// source marked to play on start, `update` moves the listener to the camera and the
// positional voices to their entities each frame, `stop` ends the voices it started.
// `playAt` plays untracked one-shot sounds (impacts, footsteps).
//
// Main thread only.

#include "engine/world/entity.h"
#include "engine/core/math.h"

#include <vector>

namespace velko {

class Assets;
class Audio;
class Scene;
struct Camera;
struct Sound;

class WorldAudio {
public:
    // One voice started by the playback.
    struct Started {
        Entity entity = kNoEntity;
        int voice = 0;  // mixer voice id
    };

    // Stops the voices of any earlier start, then plays each play-on-start source in the
    // AudioSource pool's dense order at its entity's world position. Looping sources start
    // 1.7 s further into their sound for every earlier started source whose sound was found.
    // A name missing from the registry logs "Audio: no sound named \"%s\"" and is skipped.
    void start(const Scene& scene, const Assets& assets, Audio& audio);
    // Listener at the camera (facing its target), positional voices at their entities, then
    // frees finished voices. Once per frame while the playback runs.
    void update(const Scene& scene, Audio& audio, const Camera& camera);
    // Stops the voices the playback started (not those of playAt).
    void stop(Audio& audio);

    // One non-looping voice at `position` (attenuated between 2 and 60 m when spatial);
    // returns its id, or 0 when the sound is null or the mixer has no state.
    int playAt(Audio& audio, const Sound* sound, Vec3 position, float volume, float pitch,
               bool spatial);

    const std::vector<Started>& started() const { return mStarted; }

private:
    std::vector<Started> mStarted;  // in start order; not pruned when voices end
};

}  // namespace velko
