#pragma once
// Small helpers shared by the audio tests: sounds from raw samples and one mixing call.

#include "engine/world/audio.h"
#include "engine/world/sound.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace velko::test {

// The library ramps a voice's gains to new values (a start, a move, a volume change) over
// the whole next render call; measurements render this many frames first.
inline constexpr int kSettle = 256;

inline Sound makeSound(std::vector<float> samples, int channels = 1, int rate = 48000) {
    Sound s;
    s.samples = std::move(samples);
    s.channels = channels;
    s.sampleRate = rate;
    return s;
}

// Mixes `frames` stereo frames into a buffer filled with -7 first, so a sample the mixer
// failed to write stands out.
inline std::vector<float> render(Audio& audio, int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, -7.0f);
    audio.mix(out.data(), frames);
    return out;
}

}  // namespace velko::test
