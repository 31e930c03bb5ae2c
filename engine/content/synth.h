#pragma once
// The sound synthesizer: every sound the programs play is generated here at start-up, so no
// sound file ships with the engine. Four seamless ambient loops (ocean, wind, birds, windmill
// creak) and two one-shots (impact, footstep), each a mono 48 kHz `Sound`.
//
//     Sound ocean = synth::ocean(12.0f, 1);   // exactly 12 s, loops without a click
//     assets.addSound("Ocean", std::move(ocean), "Island/Sounds");
//
// Every generator is a pure function of its arguments: the same arguments give the same
// samples on every run (no clock, no shared generator). Durations are clamped to
// [0, kMaxSeconds]; a non-finite duration counts as 0.

#include "engine/world/sound.h"

#include <cstdint>

namespace velko::synth {

// Sample rate of every synthesized sound, Hz.
inline constexpr int kSampleRate = 48000;
// Longest buffer a generator makes, seconds (about 66 MB of floats).
inline constexpr float kMaxSeconds = 360.0f;

// Mono 48 kHz sound of floor(seconds * 48000) zero samples (product taken in float).
Sound makeBuffer(float seconds);

// Makes the sound loop seamlessly, in place: the last n frames, n = min(frames / 3,
// floor(seconds * 48000)), are cross-faded (equal power) into the first n and then dropped.
// The new first frame is the old frame c - n, so the loop seam joins two neighbours.
void makeLoop(Sound& sound, float seconds);

// Scales the samples so that the largest magnitude becomes `peak` (silence stays silent).
void normalize(Sound& sound, float peak);

// A short knock with a falling pitch: 0.35 s, peak 0.9.
Sound impact(uint32_t seed);
// A soft scuff with a low thump: 0.22 s, peak 0.7; the first sample is 0.
Sound footstep(uint32_t seed);
// Surf swells over filtered noise; loops, `seconds` long (peak 0.8).
Sound ocean(float seconds, uint32_t seed);
// Two noise bands under a slow gust envelope; loops, `seconds` long (peak 0.7).
Sound wind(float seconds, uint32_t seed);
// Three birds singing phrases of chirps; loops, `seconds` long (peak 0.5).
Sound birds(float seconds, uint32_t seed);
// Wooden creaks (click trains that speed up) through two body resonances; loops (peak 0.6).
Sound windmillCreak(float seconds, uint32_t seed);

}  // namespace velko::synth
