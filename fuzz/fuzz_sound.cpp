// libFuzzer entry point: arbitrary bytes as a sound file through velko::loadSound (WAV,
// FLAC, Ogg and the rest of what libsndfile reads). The bytes sit in an anonymous memory
// file reached by its /proc path, so no disk is touched. Any input must give true or false
// under the length cap, with only finite samples; crashes, leaks, undefined behaviour and
// allocations past the cap are findings.

#include "engine/world/sound.h"

#include "engine/core/log.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        velko::setLogLevel(velko::LogLevel::Error);
        return true;
    }();
    (void)quiet;
    const int fd = memfd_create("velko_fuzz_sound", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    velko::Sound sound;
    if (velko::loadSound(path, sound)) {
        if (sound.samples.empty() || sound.samples.size() > velko::kMaxSoundSamples ||
            sound.channels < 1 || sound.sampleRate < 1 || sound.samples.size() % size_t(sound.channels) != 0)
            __builtin_trap();
        for (float v : sound.samples)
            if (!std::isfinite(v)) __builtin_trap();
    }
    close(fd);
    return 0;
}
