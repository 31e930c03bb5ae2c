#pragma once
// Inside the synthesizer: its random generator and the random plans (wave times, bird
// voices, creaks) that the generators draw before or while they render. Exposed so that the
// tests can check the draws against reference values; no stability promise.

#include "engine/world/sound.h"

#include <cstdint>
#include <vector>

namespace velko::synth::detail {

// xorshift32. `next()` advances once and gives the signed value in [-1, 1]; `unit()`
// advances once and gives the value in [0, 1]. A state of 0 stays 0 (every value -1).
struct Rng {
    uint32_t state = 0;

    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // float(state) rounds the unsigned state to the nearest float.
        return static_cast<float>(state) * (1.0f / 2147483648.0f) - 1.0f;
    }
    float unit() { return 0.5f * next() + 0.5f; }
};

// Initial generator states of the six generators.
inline uint32_t impactState(uint32_t seed) { return 1103515245u * seed + 12345u; }
inline uint32_t footstepState(uint32_t seed) { return 22695477u * seed + 1u; }
inline uint32_t oceanState(uint32_t seed) { return 2654435761u * seed + 1u; }
inline uint32_t windState(uint32_t seed) { return 2246822519u * seed + 7u; }
inline uint32_t birdsState(uint32_t seed) { return 3266489917u * seed + 3u; }
inline uint32_t creakState(uint32_t seed) { return 668265263u * seed + 11u; }

// The impact's base pitch f0 in Hz (85 to 125): the first draw of its generator.
float impactPitch(Rng& rng);

// One surf wave of the ocean: it starts to rise at `start` (seconds, the first at -3).
struct OceanWave {
    float start = 0.0f;
    float amplitude = 0.0f;
};
// Waves until one starts at or after bufferSeconds.
std::vector<OceanWave> oceanWaves(float bufferSeconds, Rng& rng);

// One bird: its seven voice draws and the start times of its phrases.
struct BirdVoice {
    float pitch = 0.0f;     // base pitch P, Hz
    float sweep = 0.0f;     // pitch sweep W across a chirp, Hz
    float length = 0.0f;    // chirp length L, seconds
    float gap = 0.0f;       // gap G between chirps, seconds
    int chirps = 0;         // chirps per phrase N
    float loudness = 0.0f;  // V
    std::vector<float> phrases;  // phrase start times, seconds, each below the duration
};
// The three birds of birds(seconds, seed), in draw order.
std::vector<BirdVoice> birdVoices(float seconds, Rng& rng);

// One creak of the windmill: start, length (seconds) and click rates (clicks per second).
struct Creak {
    float start = 0.0f;
    float length = 0.0f;
    float rate0 = 0.0f;
    float rate1 = 0.0f;
};
// windmillCreak, also listing its creaks in `creaks` when that is not null.
Sound windmillCreak(float seconds, uint32_t seed, std::vector<Creak>* creaks);

}  // namespace velko::synth::detail
