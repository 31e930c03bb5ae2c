// Sound-file decoding and WAV writing; the only file that talks to libsndfile.
#include "engine/world/sound.h"

#include "engine/core/files.h"
#include "engine/core/log.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace velko {

namespace {

// The refusal: the file's name, then why (libsndfile's own words, or the engine's).
bool refuse(const std::string& path, const std::string& why) {
    log(LogLevel::Error, "Could not open the sound %s: %s", printableText(path).c_str(), printableText(why).c_str());
    return false;
}

// libsndfile's reason for its last failure, on `file` or (null) on an open: "File contains
// data in an unknown format" (its messages end with a full stop, which the log line has not).
std::string libraryReason(SNDFILE* file) {
    std::string why = sf_strerror(file);
    while (!why.empty() && (why.back() == '.' || why.back() == ' ' || why.back() == '\n')) why.pop_back();
    return why.empty() ? "the sound library cannot read it" : why;
}

}  // namespace

bool isSoundFile(const std::string& name) {
    const std::string ext = extension(name);
    return ext == "wav" || ext == "ogg" || ext == "oga" || ext == "flac";
}

bool loadSound(const std::string& path, Sound& out, uint64_t maxSamples) {
    // The file is opened here, not by the library: only a regular file is handed over, so a
    // FIFO or a device can neither block nor stream forever. (A path holding a NUL byte
    // never opens.)
    std::string why;
    const std::string resolved = resolvePath(path);
    const int fd = openRegularFile(resolved, kReadLimit, &why);
    if (fd < 0) return refuse(path, why == "cannot open the file" ? openFailureReason(resolved) : why);
    SF_INFO info{};  // must be zeroed for reading
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd with the file
    if (file == nullptr) {
        ::close(fd);
        return refuse(path, libraryReason(nullptr));
    }
    const std::string tooLong = "longer than the " + std::to_string(maxSamples) + " samples a sound may have";
    // The header's frame count is only a hint (a damaged file may claim anything), but one
    // that already claims more than the cap fails before any reading.
    if (info.channels <= 0 || info.samplerate <= 0 ||
        (info.frames > 0 && uint64_t(info.frames) > maxSamples / uint64_t(info.channels))) {
        sf_close(file);
        if (info.channels <= 0 || info.samplerate <= 0)
            return refuse(path, "its header gives " + std::to_string(info.channels) + " channels at " +
                                    std::to_string(info.samplerate) + " Hz");
        return refuse(path, tooLong);
    }
    Sound decoded;
    decoded.channels = info.channels;
    decoded.sampleRate = info.samplerate;
    // Reserve from the header only up to a modest size: a tiny file may claim a length up
    // to the cap that it never delivers.
    constexpr uint64_t kReserveLimit = uint64_t(1) << 20;
    if (info.frames > 0)
        decoded.samples.reserve(size_t(std::min(uint64_t(info.frames) * uint64_t(info.channels), kReserveLimit)));

    // One fixed chunk of 4096 floats, read as whole frames, until the data ends or passes
    // the cap (a compressed file can decode to far more than its header says).
    float chunk[4096];
    const sf_count_t framesPerRead = 4096 / info.channels;
    bool overCap = false;
    for (;;) {
        const sf_count_t got = sf_readf_float(file, chunk, framesPerRead);
        if (got <= 0) break;
        const size_t count = size_t(got) * size_t(info.channels);
        if (decoded.samples.size() + count > maxSamples) {
            overCap = true;
            break;
        }
        // Float files may hold NaN or infinite samples; the mixer must never see them.
        for (size_t i = 0; i < count; ++i)
            if (!std::isfinite(chunk[i])) chunk[i] = 0.0f;
        decoded.samples.insert(decoded.samples.end(), chunk, chunk + count);
    }
    // A read that failed before any sample has the library's reason; what was read before a
    // later failure is kept.
    const std::string readError = sf_error(file) != SF_ERR_NO_ERROR ? libraryReason(file) : std::string();
    sf_close(file);
    if (overCap) return refuse(path, tooLong);
    if (decoded.samples.empty()) return refuse(path, readError.empty() ? "it holds no samples" : readError);
    out.samples = std::move(decoded.samples);
    out.channels = decoded.channels;
    out.sampleRate = decoded.sampleRate;
    return true;
}

namespace {

// A growable file in memory for libsndfile's virtual I/O: the encoder writes, seeks back to
// fill in the header's sizes, and reads nothing.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? f->position
                            : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size())
                                                 : 0;
    if (offset < 0 && -offset > base) return -1;
    f->position = base + offset;
    return f->position;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(f->bytes.size());
    const sf_count_t n = f->position >= size || count <= 0 ? 0 : std::min(count, size - f->position);
    if (n > 0) std::memcpy(out, f->bytes.data() + f->position, static_cast<size_t>(n));
    f->position += n;
    return n;
}

sf_count_t memoryWrite(const void* in, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    if (count <= 0) return 0;
    const size_t end = static_cast<size_t>(f->position + count);
    if (end > f->bytes.size()) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->position, in, static_cast<size_t>(count));
    f->position += count;
    return count;
}

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

}  // namespace

std::optional<std::vector<uint8_t>> encodeWav(const Sound& sound) {
    if (sound.channels <= 0 || sound.sampleRate <= 0) return std::nullopt;
    SF_INFO info{};
    info.samplerate = sound.sampleRate;
    info.channels = sound.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile memory;
    // 16-bit samples after a 44-byte header.
    memory.bytes.reserve(44 + sound.samples.size() * 2);
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (file == nullptr) return std::nullopt;
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = static_cast<sf_count_t>(sound.samples.size() / static_cast<size_t>(sound.channels));
    const bool written = sf_writef_float(file, sound.samples.data(), frames) == frames;
    if (sf_close(file) != 0 || !written) return std::nullopt;
    return std::move(memory.bytes);
}

bool writeWavFile(const std::string& path, const Sound& sound, std::string* error) {
    const std::optional<std::vector<uint8_t>> bytes = encodeWav(sound);
    if (!bytes) {
        if (error != nullptr) *error = "the sound cannot be encoded as WAV";
        return false;
    }
    // Replaced whole or not at all, like every other file the engine writes.
    return writeFile(path, bytes->data(), bytes->size(), error);
}

}  // namespace velko
