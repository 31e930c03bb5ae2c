#pragma once
// The audio mixer: 48 kHz stereo output on the default playback device, or an offline mixer
// (headless runs, or when no device opens) that advances only when `mix` reads from it.
// Sounds from the asset registry play as voices addressed by ids that are never 0; a voice
// has a volume, a pitch, looping, a start offset and, when positional, inverse-distance
// attenuation relative to the listener.
//
// Usage:
//     Audio audio;
//     audio.init(!headless);                 // logs which output it uses
//     PlayParams p;
//     p.spatial = true;
//     p.position = {4.0f, 0.0f, -2.0f};
//     int voice = audio.play(*assets.sound("Wind"), p);
//     ...                                    // each frame:
//     audio.setListener(eye, forward, up);
//     audio.update();                        // frees voices that played to their end
//
// Main thread only. On a device the library mixes on its own thread and the mixer changes
// voices only through the library's thread-safe calls. Several mixers may exist; each call
// makes its own mixer's context current first.

#include "engine/core/math.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velko {

struct Sound;

// How one voice plays; callers start from these defaults.
struct PlayParams {
    float volume = 1.0f;               // linear gain; above 1 is not clamped, below 0 plays silent
    float pitch = 1.0f;                // playback-rate factor; values below 0.01 play at 0.01
    bool loop = false;
    bool spatial = false;              // positional voice with attenuation; else plain stereo
    Vec3 position{0.0f, 0.0f, 0.0f};   // world position of a positional voice (metres)
    float minDistance = 3.0f;          // no attenuation up to this distance (metres)
    float maxDistance = 80.0f;         // attenuation stops growing beyond this distance
    float startOffset = 0.0f;          // seconds into the sound; wraps around its length
};

class Audio {
public:
    struct State;  // the library's device, context, voices and buffers (audio.cpp)

    Audio();
    ~Audio();  // shutdown()
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // (Re)starts the mixer: on the default playback device when useDevice is set and one
    // opens (else warns "Audio: no sound device; mixing silently"), otherwise offline.
    // Returns false, logging "Audio: could not start the mixer", when not even the offline
    // mixer starts; every other call is then a no-op.
    [[nodiscard]] bool init(bool useDevice);
    // Stops every voice and frees the library's device and context.
    void shutdown();

    bool ready() const;          // true between a successful init and shutdown
    bool playsOnDevice() const;  // false for the offline mixer and without a state

    // Starts a voice of `sound` and returns its id, or 0 when there is no state, the sound
    // holds no whole frame, its channel count or rate is unusable, or the library has no
    // voice left. The samples are copied into a library buffer once per sound and reused
    // while the sound is unchanged (a sound replaced in the registry is copied again).
    int play(const Sound& sound, const PlayParams& params);
    // Stops and frees one voice; ids that match no voice are ignored.
    void stop(int id);
    void stopAll();
    // True while the voice exists and has not played to its end.
    bool isPlaying(int id) const;
    void setVoicePosition(int id, Vec3 position);  // world space, metres
    void setVoiceVolume(int id, float volume);
    // Places the listener; `direction` is the facing (the caller normalises it, a zero
    // vector is accepted), `up` the up vector.
    void setListener(Vec3 position, Vec3 direction, Vec3 up);
    void setVolume(float volume);  // master gain
    // Frees the voices that are not looping and have played to their end.
    void update();
    size_t voiceCount() const;

    // Renders `frames` frames of interleaved stereo floats (frames * 2 values) from the
    // offline mixer into `out`; a device-backed mixer, or none, writes silence.
    void mix(float* out, int frames);

    // Test hook: the id the next voice gets (ids wrap past the largest int to the most
    // negative one and skip 0).
    void setNextVoiceId(int id);

private:
    std::unique_ptr<State> mState;  // null until init succeeds and after shutdown
};

}  // namespace velko
