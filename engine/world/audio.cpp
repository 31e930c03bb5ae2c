// The audio mixer on OpenAL Soft; the only file that talks to OpenAL.
//
// Sections:
//   Library set-up   quiet diagnostics, device and context attributes
//   Sound buffers    one library copy per Sound, remade when the Sound changes
//   State and voices
//   Audio            the public operations
#include "engine/world/audio.h"

#include "engine/world/sound.h"
#include "engine/core/log.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace velko {

namespace {

// --- Library set-up ---

constexpr ALCint kSampleRate = 48000;
// The library's default of 256 sources is easy to run out of in a busy level; the context
// reserves this many voices up front.
constexpr ALCint kMonoSources = 1792;
constexpr ALCint kStereoSources = 256;
// Per-voice gain ceiling. The library's default ceiling of 1 would cap loud voices; it still
// limits the mixed gain to +24 dB on its own.
constexpr ALfloat kMaxVoiceGain = 1.0e6f;

void silentAlsaReport(const char*, int, const char*, int, const char*, ...) {}

// OpenAL Soft prints its errors (and, through ALSA, the sound system's) on standard error:
// about nine lines when a machine has no sound card. Turn both off once per process, before
// the library reads its settings on first use; a log level the user set explicitly wins.
void quietLibraryDiagnostics() {
    static bool done = false;
    if (done) return;
    done = true;
    ::setenv("ALSOFT_LOGLEVEL", "0", 0);
    // ALSA is loaded by the library at run time, so reach it the same way; it stays loaded
    // for the process because the device thread may report through it later.
    if (void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL)) {
        using Report = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetReport = int (*)(Report);
        if (auto set = reinterpret_cast<SetReport>(::dlsym(alsa, "snd_lib_error_set_handler")))
            set(&silentAlsaReport);
    }
}

// The offline mixer (a loopback device) plays through no back end, but the library looks for
// one on first use, probing sound servers: a sound-server client maps and sizes shared memory
// as it starts (64 MiB), which is slow for nothing and, under a file-size limit below that,
// used to end the process. So a process whose first use of the library is the offline mixer
// starts it with only the null back end; the user's driver list is put back afterwards. (A
// later device in the same process is then the null one, and its mixer stays offline.)
bool gLibraryStarted = false;  // the library has read its settings (main thread only)

ALCdevice* openOfflineDevice() {
    if (gLibraryStarted) return alcLoopbackOpenDeviceSOFT(nullptr);
    gLibraryStarted = true;
    const char* given = std::getenv("ALSOFT_DRIVERS");
    const std::string userDrivers = given != nullptr ? given : "";
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (given != nullptr)
        ::setenv("ALSOFT_DRIVERS", userDrivers.c_str(), 1);
    else
        ::unsetenv("ALSOFT_DRIVERS");
    return device;
}

// 48 kHz without HRTF (which would also make user config files change the output) and
// without the output limiter, so the mix is the plain sum of its voices.
std::vector<ALCint> contextAttributes(bool loopback) {
    std::vector<ALCint> a = {ALC_FREQUENCY,           kSampleRate,
                             ALC_HRTF_SOFT,           ALC_FALSE,
                             ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                             ALC_MONO_SOURCES,        kMonoSources,
                             ALC_STEREO_SOURCES,      kStereoSources};
    if (loopback) {
        a.insert(a.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                           ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT});
    }
    a.push_back(0);
    return a;
}

// The null backend opens without a sound card and plays nothing: treat it as no device.
bool isNullBackend(ALCdevice* device) {
    const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
    return name != nullptr && std::strcmp(name, "No Output") == 0;
}

// --- Sound buffers ---

// Buffer format for interleaved float samples; 0 when the library has none for the count.
ALenum floatFormat(int channels) {
    switch (channels) {
        case 1: return AL_FORMAT_MONO_FLOAT32;
        case 2: return AL_FORMAT_STEREO_FLOAT32;
        case 4: return AL_FORMAT_QUAD32;
        case 6: return AL_FORMAT_51CHN32;
        case 7: return AL_FORMAT_61CHN32;
        case 8: return AL_FORMAT_71CHN32;
        default: return 0;
    }
}

constexpr int kProbeCount = 8;

// What a Sound looked like when its buffer was made. A Sound replaced in the registry keeps
// its address but bumps its generation; a different Sound that later lives at the same
// address shows up in the sample pointer, the counts or the probed samples.
struct SoundKey {
    const float* data = nullptr;
    size_t count = 0;
    int channels = 0;
    int sampleRate = 0;
    uint32_t generation = 0;
    float probe[kProbeCount] = {};

    static SoundKey of(const Sound& s) {
        SoundKey k;
        k.data = s.samples.data();
        k.count = s.samples.size();
        k.channels = s.channels;
        k.sampleRate = s.sampleRate;
        k.generation = s.generation;
        if (k.count > 0)
            for (int i = 0; i < kProbeCount; ++i) k.probe[i] = s.samples[k.count * i / kProbeCount];
        return k;
    }
    bool operator==(const SoundKey& o) const {
        return data == o.data && count == o.count && channels == o.channels &&
               sampleRate == o.sampleRate && generation == o.generation &&
               std::memcmp(probe, o.probe, sizeof(probe)) == 0;
    }
};

// The library's copies of one Sound's whole frames, each made when a voice first needs it:
// a mono sound played only straight to both channels never has its plain copy, one played
// only positionally never has the duplicated one.
struct SoundBuffer {
    const Sound* sound = nullptr;  // null once the Sound changed while voices still played this copy
    SoundKey key;
    ALuint buffer = 0;             // the samples as stored; 0 until needed
    ALuint duplicated = 0;         // mono copied to both channels for non-spatial play; 0 until needed
    int users = 0;                 // voices playing from this copy
};

void deleteBuffers(SoundBuffer& b) {
    if (b.buffer != 0) alDeleteBuffers(1, &b.buffer);
    if (b.duplicated != 0) alDeleteBuffers(1, &b.duplicated);
    b.buffer = b.duplicated = 0;
}

// Copies `floats` interleaved samples into buffer `name`; false when the library refuses
// them (more than 2 GB, out of memory).
bool fillBuffer(ALuint name, ALenum format, const float* data, size_t floats, int rate) {
    if (floats > static_cast<size_t>(INT_MAX) / sizeof(float)) return false;
    alGetError();
    alBufferData(name, format, data, static_cast<ALsizei>(floats * sizeof(float)), rate);
    return alGetError() == AL_NO_ERROR;
}

}  // namespace

// --- State and voices ---

// One playing sound: a library source reading a SoundBuffer.
struct Voice {
    int id = 0;
    ALuint source = 0;
    SoundBuffer* buffer = nullptr;
    bool loop = false;
    bool spatial = false;
};

struct Audio::State {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool onDevice = false;                              // false for the offline (loopback) mixer
    std::vector<Voice> voices;                          // in the order they were started
    int nextId = 1;                                     // never 0
    std::vector<ALuint> idleSources;                    // stopped, detached, ready for reuse
    std::vector<std::unique_ptr<SoundBuffer>> buffers;  // at most one current copy per Sound

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Sources are stopped and detached before their buffers are deleted; the context goes
    // before the device.
    ~State() {
        if (context != nullptr) {
            bind();
            for (Voice& v : voices) {
                alSourceStop(v.source);
                alSourcei(v.source, AL_BUFFER, 0);
                alDeleteSources(1, &v.source);
            }
            if (!idleSources.empty())
                alDeleteSources(static_cast<ALsizei>(idleSources.size()), idleSources.data());
            for (auto& b : buffers) deleteBuffers(*b);
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device != nullptr) alcCloseDevice(device);
    }

    // The library has one current context per process; another mixer may have taken it.
    void bind() const {
        if (alcGetCurrentContext() != context) alcMakeContextCurrent(context);
    }

    Voice* find(int id) {
        for (Voice& v : voices)
            if (v.id == id) return &v;
        return nullptr;
    }

    // The current entry of `sound`, made, or emptied when the Sound changed and nobody plays
    // the old copies; its library copies are made by copyFor.
    SoundBuffer* bufferFor(const Sound& sound) {
        const SoundKey key = SoundKey::of(sound);
        SoundBuffer* entry = nullptr;
        for (auto& b : buffers) {
            if (b->sound != &sound) continue;
            if (b->key == key) return b.get();
            if (b->users == 0) {
                entry = b.get();  // nobody plays the old copies: make them again when needed
                deleteBuffers(*entry);
            } else {
                b->sound = nullptr;  // voices still play the old copy; it goes with the last one
            }
            break;
        }
        if (entry == nullptr) {
            buffers.push_back(std::make_unique<SoundBuffer>());
            entry = buffers.back().get();
            entry->sound = &sound;
        }
        entry->key = key;
        return entry;
    }

    // The library copy a voice plays: the samples as stored, or for a mono sound played
    // straight to both channels, duplicated to two. Made on first use; 0 when the library
    // refuses it (an entry left without any copy is dropped).
    ALuint copyFor(SoundBuffer& b, const Sound& sound, ALenum format, bool duplicate) {
        ALuint& name = duplicate ? b.duplicated : b.buffer;
        if (name != 0) return name;
        std::vector<float> both;
        const float* data = sound.samples.data();
        size_t floats = sound.samples.size() / static_cast<size_t>(sound.channels) * static_cast<size_t>(sound.channels);
        if (duplicate) {
            if (floats > static_cast<size_t>(INT_MAX) / (2 * sizeof(float))) return dropIfEmpty(b);
            both.resize(floats * 2);
            for (size_t i = 0; i < floats; ++i) both[2 * i] = both[2 * i + 1] = sound.samples[i];
            data = both.data();
            floats = both.size();
            format = AL_FORMAT_STEREO_FLOAT32;
        }
        alGetError();
        alGenBuffers(1, &name);
        if (alGetError() != AL_NO_ERROR) {
            name = 0;
            return dropIfEmpty(b);
        }
        if (!fillBuffer(name, format, data, floats, sound.sampleRate)) {
            alDeleteBuffers(1, &name);
            name = 0;
            return dropIfEmpty(b);
        }
        return name;
    }

    // Drops an entry that holds no library copy and has no voice; returns 0 for copyFor.
    ALuint dropIfEmpty(SoundBuffer& b) {
        if (b.buffer == 0 && b.duplicated == 0 && b.users == 0) release(&b);
        return 0;
    }

    // Drops a copy that no Sound or voice needs any more.
    void release(SoundBuffer* b) {
        deleteBuffers(*b);
        buffers.erase(std::find_if(buffers.begin(), buffers.end(),
                                   [b](const auto& p) { return p.get() == b; }));
    }

    // Stops a voice's source and returns it, detached and rewound, to the idle list.
    void retire(Voice& v) {
        alSourceStop(v.source);
        alSourcei(v.source, AL_BUFFER, 0);
        alSourceRewind(v.source);
        idleSources.push_back(v.source);
        SoundBuffer* b = v.buffer;
        if (--b->users == 0 && b->sound == nullptr) release(b);
    }

    bool finished(const Voice& v) const {
        ALint state = AL_STOPPED;
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        return state == AL_STOPPED;
    }
};

// --- Audio ---

namespace {

// Gains must not be negative for the library (it would ignore the call and keep the old one).
ALfloat gainOf(float volume) { return volume > 0.0f ? volume : 0.0f; }

// The frame `seconds` into a sound of `frames` frames, wrapped around its length.
ALint startFrame(float seconds, int sampleRate, size_t frames) {
    if (!(seconds > 0.0f) || frames == 0) return 0;
    const float at = static_cast<float>(sampleRate) * seconds;  // in float, then truncated
    if (!(at < 18446744073709551616.0f)) return 0;              // beyond 64 bits (or infinite)
    return static_cast<ALint>(static_cast<uint64_t>(at) % frames);
}

}  // namespace

Audio::Audio() = default;
Audio::~Audio() { shutdown(); }

bool Audio::init(bool useDevice) {
    shutdown();
    quietLibraryDiagnostics();
    auto s = std::make_unique<State>();

    if (useDevice) {
        gLibraryStarted = true;
        s->device = alcOpenDevice(nullptr);
        if (s->device != nullptr && isNullBackend(s->device)) {
            alcCloseDevice(s->device);
            s->device = nullptr;
        }
        if (s->device != nullptr) {
            const std::vector<ALCint> attrs = contextAttributes(false);
            s->context = alcCreateContext(s->device, attrs.data());
            if (s->context == nullptr) {
                alcCloseDevice(s->device);
                s->device = nullptr;
            }
        }
        s->onDevice = s->context != nullptr;
        if (!s->onDevice) log(LogLevel::Warn, "Audio: no sound device; mixing silently");
    }

    if (!s->onDevice) {
        s->device = openOfflineDevice();
        if (s->device != nullptr &&
            alcIsRenderFormatSupportedSOFT(s->device, kSampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
            const std::vector<ALCint> attrs = contextAttributes(true);
            s->context = alcCreateContext(s->device, attrs.data());
        }
        if (s->context == nullptr) {
            log(LogLevel::Error, "Audio: could not start the mixer");
            return false;  // the state's destructor closes the device
        }
    }

    s->bind();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alDopplerFactor(0.0f);
    log(LogLevel::Info, "Audio: %s, 48 kHz stereo",
        s->onDevice ? "playing on the default device" : "offline mixer");
    mState = std::move(s);
    return true;
}

void Audio::shutdown() { mState.reset(); }

bool Audio::ready() const { return mState != nullptr; }

bool Audio::playsOnDevice() const { return mState != nullptr && mState->onDevice; }

int Audio::play(const Sound& sound, const PlayParams& params) {
    if (!mState || sound.channels <= 0 || sound.sampleRate <= 0) return 0;
    const size_t frames = sound.samples.size() / static_cast<size_t>(sound.channels);
    const ALenum format = floatFormat(sound.channels);
    if (frames == 0 || format == 0) return 0;
    State& s = *mState;
    s.bind();

    SoundBuffer* buffer = s.bufferFor(sound);
    // Mono and stereo play straight to the output channels when not positional: mono at
    // unity gain on both sides (panned from the centre it would lose 4.5 dB).
    const bool direct = !params.spatial && sound.channels <= 2;
    const ALuint data = s.copyFor(*buffer, sound, format, direct && sound.channels == 1);
    if (data == 0) return 0;

    ALuint source = 0;
    alGetError();
    if (!s.idleSources.empty()) {
        source = s.idleSources.back();
        s.idleSources.pop_back();
    } else {
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) return 0;  // out of voices
    }

    alSourcei(source, AL_BUFFER, static_cast<ALint>(data));
    alSourcef(source, AL_MAX_GAIN, kMaxVoiceGain);
    alSourcef(source, AL_GAIN, gainOf(params.volume));
    alSourcef(source, AL_PITCH, std::max(0.01f, params.pitch));
    alSourcei(source, AL_LOOPING, params.loop ? AL_TRUE : AL_FALSE);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    if (params.spatial) {
        // Inverse distance, clamped to [min, max]; min >= max means no attenuation at all.
        const float minDistance = std::max(0.0f, params.minDistance);
        const float maxDistance = std::max(0.0f, params.maxDistance);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
        alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);  // stereo sounds attenuate too
        alSource3f(source, AL_POSITION, params.position.x, params.position.y, params.position.z);
        alSourcef(source, AL_REFERENCE_DISTANCE, minDistance);
        alSourcef(source, AL_MAX_DISTANCE, maxDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, minDistance < maxDistance ? 1.0f : 0.0f);
    } else {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(source, AL_DIRECT_CHANNELS_SOFT, direct ? AL_TRUE : AL_FALSE);
        alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    alSourcei(source, AL_SAMPLE_OFFSET, startFrame(params.startOffset, sound.sampleRate, frames));
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alSourceRewind(source);
        s.idleSources.push_back(source);
        return 0;
    }
    ++buffer->users;

    Voice v;
    v.id = s.nextId;
    v.source = source;
    v.buffer = buffer;
    v.loop = params.loop;
    v.spatial = params.spatial;
    // Counted in unsigned arithmetic: past the largest int the ids continue at the most
    // negative one, and 0 is never handed out.
    s.nextId = static_cast<int>(static_cast<uint32_t>(s.nextId) + 1u);
    if (s.nextId == 0) s.nextId = 1;
    s.voices.push_back(v);
    return v.id;
}

void Audio::stop(int id) {
    if (!mState) return;
    State& s = *mState;
    for (auto it = s.voices.begin(); it != s.voices.end(); ++it) {
        if (it->id != id) continue;
        s.bind();
        s.retire(*it);
        s.voices.erase(it);
        return;
    }
}

void Audio::stopAll() {
    if (!mState) return;
    State& s = *mState;
    s.bind();
    for (Voice& v : s.voices) s.retire(v);
    s.voices.clear();
}

bool Audio::isPlaying(int id) const {
    if (!mState) return false;
    const Voice* v = mState->find(id);
    if (v == nullptr) return false;
    mState->bind();
    return !mState->finished(*v);
}

void Audio::setVoicePosition(int id, Vec3 position) {
    if (!mState) return;
    Voice* v = mState->find(id);
    // A non-positional voice plays relative to the listener and ignores positions.
    if (v == nullptr || !v->spatial) return;
    mState->bind();
    alSource3f(v->source, AL_POSITION, position.x, position.y, position.z);
}

void Audio::setVoiceVolume(int id, float volume) {
    if (!mState) return;
    Voice* v = mState->find(id);
    if (v == nullptr) return;
    mState->bind();
    alSourcef(v->source, AL_GAIN, gainOf(volume));
}

void Audio::setListener(Vec3 position, Vec3 direction, Vec3 up) {
    if (!mState) return;
    mState->bind();
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    const ALfloat orientation[6] = {direction.x, direction.y, direction.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

void Audio::setVolume(float volume) {
    if (!mState) return;
    mState->bind();
    alListenerf(AL_GAIN, gainOf(volume));
}

void Audio::update() {
    if (!mState) return;
    State& s = *mState;
    s.bind();
    for (size_t i = 0; i < s.voices.size();) {
        Voice& v = s.voices[i];
        if (!v.loop && s.finished(v)) {
            s.retire(v);
            s.voices.erase(s.voices.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

size_t Audio::voiceCount() const { return mState ? mState->voices.size() : 0; }

void Audio::mix(float* out, int frames) {
    if (out == nullptr || frames <= 0) return;
    if (mState && !mState->onDevice) {
        alcRenderSamplesSOFT(mState->device, out, frames);
        return;
    }
    std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
}

void Audio::setNextVoiceId(int id) {
    if (mState) mState->nextId = id != 0 ? id : 1;
}

}  // namespace velko
