// The sound generators. Everything runs in single precision in the order written, so that a
// generator gives bit-identical samples on every run and every machine with IEEE floats.
//
// Sections: Helpers, Buffers and loops, One-shots, Ambient loops.
#include "engine/content/synth.h"

#include "engine/content/synth_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace velko::synth {

// --- Helpers ------------------------------------------------------------------------------

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr float kPiF = 3.14159265359f;
constexpr float kRate = static_cast<float>(kSampleRate);

// Durations outside [0, kMaxSeconds] (and NaN) would make endless plans or huge buffers.
float clampSeconds(float seconds) {
    if (!(seconds > 0.0f)) return 0.0f;
    return std::min(seconds, kMaxSeconds);
}

// Time of sample i: the index converted to float, divided by the rate.
inline float sampleTime(std::size_t i) { return static_cast<float>(i) / kRate; }

// floor(seconds * 48000) as a sample index (seconds already clamped, so never negative).
inline std::size_t sampleIndex(float seconds) {
    const float v = std::floor(seconds * kRate);
    return v > 0.0f ? static_cast<std::size_t>(v) : 0;
}

// State-variable filter: band-pass and low-pass outputs of one input at a time.
struct Svf {
    float low = 0.0f;
    float band = 0.0f;
    void step(float x, float f, float q) {
        band += f * (x - low - q * band);
        low += f * band;
    }
};

}  // namespace

namespace detail {

float impactPitch(Rng& rng) { return 85.0f + 40.0f * rng.unit(); }

std::vector<OceanWave> oceanWaves(float bufferSeconds, Rng& rng) {
    std::vector<OceanWave> waves;
    float t = -3.0f;  // the first wave is already breaking when the buffer opens
    do {
        const float amplitude = 0.6f + 0.4f * rng.unit();
        waves.push_back({t, amplitude});
        t += 4.0f + 3.0f * rng.unit();
    } while (bufferSeconds > t);
    return waves;
}

std::vector<BirdVoice> birdVoices(float seconds, Rng& rng) {
    std::vector<BirdVoice> voices(3);
    for (BirdVoice& b : voices) {
        b.pitch = 2600.0f + 2200.0f * rng.unit();
        b.sweep = 2400.0f * (rng.unit() - 0.4f);
        b.length = 0.05f + 0.07f * rng.unit();
        b.gap = 0.03f + 0.05f * rng.unit();
        b.chirps = 2 + static_cast<int>(5.0f * rng.unit());
        b.loudness = 0.3f + 0.7f * rng.unit();
        float a = 3.0f * rng.unit();
        while (seconds > a) {
            b.phrases.push_back(a);
            a += 2.5f + 5.0f * rng.unit();
        }
    }
    return voices;
}

}  // namespace detail

// --- Buffers and loops --------------------------------------------------------------------

Sound makeBuffer(float seconds) {
    Sound s;
    s.channels = 1;
    s.sampleRate = kSampleRate;
    s.samples.assign(sampleIndex(clampSeconds(seconds)), 0.0f);
    return s;
}

void makeLoop(Sound& sound, float seconds) {
    // Works on frames so that a multi-channel sound keeps its channels apart; the
    // synthesizer's own sounds are mono, where a frame is one sample.
    const std::size_t ch = sound.channels > 0 ? static_cast<std::size_t>(sound.channels) : 1;
    const std::size_t c = sound.samples.size() / ch;
    const std::size_t n = std::min(c / 3, sampleIndex(clampSeconds(seconds)));
    if (n == 0) return;
    std::vector<float>& s = sound.samples;
    for (std::size_t i = 0; i < n; ++i) {
        const float w = static_cast<float>(i) / static_cast<float>(n);
        const float head = std::sqrt(w), tail = std::sqrt(1.0f - w);
        for (std::size_t k = 0; k < ch; ++k)
            s[i * ch + k] = s[i * ch + k] * head + s[(c - n + i) * ch + k] * tail;
    }
    s.resize((c - n) * ch);
}

void normalize(Sound& sound, float peak) {
    float m = 1e-6f;
    for (float v : sound.samples) m = std::max(m, std::fabs(v));
    const float gain = peak / m;
    for (float& v : sound.samples) v *= gain;
}

// --- One-shots ----------------------------------------------------------------------------

Sound impact(uint32_t seed) {
    Sound s = makeBuffer(0.35f);
    detail::Rng rng{detail::impactState(seed)};
    const float omega = kTwoPi * detail::impactPitch(rng);
    float phase = 0.0f, out = 0.0f;
    Svf knock;
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const float t = sampleTime(i);
        phase += (1.0f + 0.6f * std::exp(-40.0f * t)) * omega / kRate;  // glides 1.6 f0 -> f0
        const float body = std::sin(phase);
        const float n = rng.next();
        const float v = rng.next();
        knock.step(n * std::exp(-60.0f * t), 0.1177416f, 0.15f);  // 900 Hz
        const float x = 0.3f * v * std::exp(-120.0f * t) + std::exp(-22.0f * t) * body + 0.6f * knock.band;
        out += (x - out) * 0.3247681f;  // one-pole low-pass at 3000 Hz
        s.samples[i] = out;
    }
    normalize(s, 0.9f);
    return s;
}

Sound footstep(uint32_t seed) {
    Sound s = makeBuffer(0.22f);
    detail::Rng rng{detail::footstepState(seed)};
    float low = 0.0f, band = 0.0f;
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const float t = sampleTime(i);
        const float attack = std::min(1.0f, t / 0.008f);
        const float n = rng.next();
        low += (n - low) * 0.11113483f;            // 900 Hz
        band += ((n - low) - band) * 0.4802974f;   // what is above 900 Hz, smoothed at 5000 Hz
        s.samples[i] = attack * std::exp(-26.0f * t) * band +
                       0.4f * std::exp(-45.0f * t) * std::sin(439.823f * t);  // 70 Hz thump
    }
    normalize(s, 0.7f);
    return s;
}

// --- Ambient loops ------------------------------------------------------------------------

Sound ocean(float seconds, uint32_t seed) {
    const float S = clampSeconds(seconds);
    Sound s = makeBuffer(S + 1.5f);
    detail::Rng rng{detail::oceanState(seed)};
    const std::vector<detail::OceanWave> waves = detail::oceanWaves(S + 1.5f, rng);
    // Waves start in order and last 6 s, so the ones before `first` are over for good.
    std::size_t first = 0;
    float brown = 0.0f, lp = 0.0f, hp = 0.0f;
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const float t = sampleTime(i);
        const float n = rng.next();
        float swell = 0.18f, foam = 0.0f;
        while (first < waves.size() && t - waves[first].start > 6.0f) ++first;
        for (std::size_t w = first; w < waves.size(); ++w) {
            const float l = t - waves[w].start;
            if (l < 0.0f) break;  // later waves start later still
            if (l > 6.0f) continue;
            const float a = waves[w].amplitude;
            if (l < 1.6f) {
                const float r = l / 1.6f;
                swell += a * r * r;
            } else {
                swell += a * std::exp(-0.9f * (l - 1.6f));
                if (l > 1.6f) foam += a * std::exp(-1.6f * (l - 1.6f));
            }
        }
        brown = 0.996f * brown + 0.04f * n;
        const float fc = swell <= 1.0f ? 500.0f + 700.0f * swell : 1200.0f;  // bigger swells are brighter
        lp += (1.0f - std::exp(-kTwoPi * fc / kRate)) * (n - lp);
        hp += (n - hp) * 0.27909595f;  // 2500 Hz; n - hp is the hiss
        s.samples[i] = (0.8f * lp + 0.6f * brown) * swell + 0.25f * (n - hp) * foam;
    }
    makeLoop(s, 1.5f);
    normalize(s, 0.8f);
    return s;
}

Sound wind(float seconds, uint32_t seed) {
    const float S = clampSeconds(seconds);
    Sound s = makeBuffer(S + 1.0f);
    detail::Rng rng{detail::windState(seed)};
    const float phi1 = kTwoPi * rng.unit();
    const float phi2 = kTwoPi * rng.unit();
    // The filter's coefficient stops growing at 7680 Hz, where it stays stable.
    auto coefficient = [](float fc) { return fc <= 7680.0f ? 2.0f * std::sin(kPiF * fc / kRate) : 0.9635074f; };
    float brown = 0.0f;
    Svf hiss, rumble;
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const float t = sampleTime(i);
        const float g = 0.55f + 0.3f * std::sin(0.37f * t + phi1) + 0.15f * std::sin(1.13f * t + phi2);
        const float n = rng.next();
        brown = 0.995f * brown + 0.05f * n;
        hiss.step(n, coefficient(380.0f + 420.0f * g), 0.35f);
        rumble.step(brown, coefficient(200.0f + 900.0f * g), 0.6f);
        s.samples[i] = (0.5f * rumble.band + 0.6f * hiss.band) * g * g;
    }
    makeLoop(s, 1.0f);
    normalize(s, 0.7f);
    return s;
}

Sound birds(float seconds, uint32_t seed) {
    const float S = clampSeconds(seconds);
    Sound s = makeBuffer(S + 1.0f);
    detail::Rng rng{detail::birdsState(seed)};
    const std::size_t count = s.samples.size();
    for (const detail::BirdVoice& b : detail::birdVoices(S, rng)) {
        for (float a : b.phrases) {
            for (int k = 0; k < b.chirps; ++k) {
                const float d = a + static_cast<float>(k) * (b.length + b.gap);
                const std::size_t end = std::min(sampleIndex(d + b.length), count);
                float phase = 0.0f;
                for (std::size_t j = sampleIndex(d); j < end; ++j) {
                    const float e = (sampleTime(j) - d) / b.length;
                    // Sweep by W across the chirp, with a +-300 Hz warble, under sin^2.
                    phase += (b.pitch + b.sweep * e + 300.0f * std::sin(18.0f * e)) * kTwoPi / kRate;
                    const float env = std::sin(kPiF * e);
                    s.samples[j] += 0.3f * b.loudness * std::sin(phase) * env * env;
                }
            }
        }
    }
    makeLoop(s, 1.0f);
    normalize(s, 0.5f);
    return s;
}

namespace detail {

Sound windmillCreak(float seconds, uint32_t seed, std::vector<Creak>* creaks) {
    const float S = clampSeconds(seconds);
    Sound s = makeBuffer(S + 0.5f);
    Rng rng{creakState(seed)};
    const std::size_t count = s.samples.size();
    float c = 0.3f;
    while (S > c) {
        const float length = 0.5f + 0.5f * rng.unit();
        const float r0 = 35.0f + 30.0f * rng.unit();
        const float r1 = (1.4f + 0.8f * rng.unit()) * r0;
        if (creaks != nullptr) creaks->push_back({c, length, r0, r1});
        // One-sample clicks that speed up from r0 to r1 under a half-sine swell.
        float acc = 0.0f;
        const std::size_t end = std::min(sampleIndex(c + length), count);
        for (std::size_t i = sampleIndex(c); i < end; ++i) {
            const float m = (sampleTime(i) - c) / length;
            acc += (r0 + (r1 - r0) * m) / kRate;
            if (acc >= 1.0f) {
                acc -= 1.0f;
                const float n = rng.next();
                s.samples[i] += (0.7f + 0.3f * n) * std::sin(kPiF * m);
            }
        }
        c += 2.6f + 0.8f * rng.unit();
    }
    // The wooden body: two resonances at 620 and 1450 Hz, excited by the clicks and a
    // little noise.
    Svf a, b;
    for (float& v : s.samples) {
        const float x = v + 0.002f * rng.next();
        a.step(x, 0.08113554f, 0.12f);
        b.step(x, 0.18951979f, 0.2f);
        v = a.band + 0.5f * b.band;
    }
    makeLoop(s, 0.5f);
    normalize(s, 0.6f);
    return s;
}

}  // namespace detail

Sound windmillCreak(float seconds, uint32_t seed) { return detail::windmillCreak(seconds, seed, nullptr); }

}  // namespace velko::synth
