// Sound-file decoding; the only file that talks to libsndfile.
#include "engine/world/sound.h"

#include "engine/core/files.h"
#include "engine/core/log.h"

#include <sndfile.h>

namespace velko {

bool loadSound(const std::string& path, Sound& out) {
    const std::string resolved = resolvePath(path);
    SF_INFO info{};  // must be zeroed for reading
    SNDFILE* file = sf_open(resolved.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels <= 0) {
        if (file != nullptr) sf_close(file);
        log(LogLevel::Error, "Could not open the sound %s", path.c_str());
        return false;
    }
    out.channels = info.channels;
    out.sampleRate = info.samplerate;
    out.samples.clear();
    // The header's frame count is only a hint (a damaged file may claim anything): reserve
    // from it only up to a sane size and let the reads decide.
    constexpr sf_count_t kReserveLimit = sf_count_t(1) << 24;
    if (info.frames > 0 && info.frames <= kReserveLimit / info.channels)
        out.samples.reserve(static_cast<size_t>(info.frames * info.channels));

    // One fixed chunk of 4096 floats, read as whole frames.
    float chunk[4096];
    const sf_count_t framesPerRead = 4096 / info.channels;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, chunk, framesPerRead);
        if (got <= 0) break;
        out.samples.insert(out.samples.end(), chunk, chunk + got * info.channels);
    }
    sf_close(file);
    return !out.samples.empty();
}

}  // namespace velko
