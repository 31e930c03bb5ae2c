#pragma once
// Decoded sound samples as the asset registry holds them and the audio mixer plays them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velko {

// Float samples, interleaved by channel. Registry sounds are replaced in place (same
// address) when a sound of the same name is added again; `generation` then grows by one, so
// a mixer that copied or cached the samples can tell its copy is stale.
struct Sound {
    std::vector<float> samples;  // interleaved
    int channels = 1;
    int sampleRate = 48000;      // Hz
    uint32_t generation = 0;     // bumped by each in-place replacement in the registry
};

// Longest decoded sound, in samples (all channels): 2^25 floats, 128 MiB, which holds
// 5 min 49 s of 48 kHz stereo. Sounds are decoded whole into memory, so without a cap a
// small compressed file could claim gigabytes.
constexpr uint64_t kMaxSoundSamples = uint64_t(1) << 25;

// Decodes a sound file (WAV, FLAC, Ogg and the other formats libsndfile reads) into `out`
// as floats in the file's own channel count and rate. The path goes through resolvePath.
// Returns true when at least one sample was read. NaN and infinite samples (float files)
// become 0. When the file cannot be opened, its path holds a NUL byte, or it decodes to
// more than `maxSamples` (kMaxSoundSamples unless a caller asks for less), logs "Could not
// open the sound %s" with the caller's path; `out` is changed only on success.
[[nodiscard]] bool loadSound(const std::string& path, Sound& out, uint64_t maxSamples = kMaxSoundSamples);

// True for a name with the extension of a sound file the engine reads: .wav, .ogg, .oga or
// .flac (any case). A level's audio source that names one plays that file; other names are
// sounds of the registry.
bool isSoundFile(const std::string& name);

// The sound's whole frames encoded as a 16-bit PCM WAV file, in its own channel count and
// rate; samples beyond full scale are clipped, not wrapped. Empty when the sound has no
// usable channel count or rate.
[[nodiscard]] std::optional<std::vector<uint8_t>> encodeWav(const Sound& sound);

// Writes encodeWav's bytes to `path` (used as given) with writeFile: the old file stays
// untouched unless the new one was written completely, and a FIFO nobody reads fails at
// once. Returns false, without a message, when the sound has no usable channel count or
// rate, the path holds a NUL byte, or the file cannot be written completely; *error (when
// given) then says why, in writeFile's words.
[[nodiscard]] bool writeWavFile(const std::string& path, const Sound& sound, std::string* error = nullptr);

}  // namespace velko
