// The sound synthesizer: buffers, loops and normalising; the starter set's lengths, peaks
// and reference draws; and determinism of the samples.
#include "engine/content/synth.h"

#include "engine/content/synth_internal.h"
#include "tests/content/content_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velko {
namespace {

// These tests check the synthesizer from its helpers up: buffer sizes, the loop cross-fade and
// normalising first, then the finished starter sounds, the random draws behind them and a hash
// over their samples. Inputs with known sample values make the helper results exact, while the
// draws are compared with rounded reference numbers. The starter sounds use the same lengths and
// seeds in each test that builds the set, so those arguments must change together. The peak
// measured here passes over NaN, because comparisons with it are false, which is why the length
// test checks for finite samples separately.
float peak(const Sound& s) {
    float m = 0.0f;
    for (float v : s.samples) m = std::max(m, std::fabs(v));
    return m;
}

// Each sample's value is its own index, so a value found after processing tells which input sample
// it came from.
Sound ramp(std::size_t count) {
    Sound s;
    for (std::size_t i = 0; i < count; ++i) s.samples.push_back(static_cast<float>(i));
    return s;
}

TEST(Synth, MakeBufferCountsSamplesInFloat) {
    struct Case { float seconds; std::size_t samples; };
    // The product has to be rounded in float: 0.35f is slightly less than 0.35, and the exact
    // product, about 16799.9997, would be cut to 16799, while float arithmetic rounds it to 16800.
    // Negative and NaN lengths give an empty buffer, and an infinite one is held to kMaxSeconds.
    const Case cases[] = {{0.0f, 0}, {0.35f, 16800}, {0.22f, 10560}, {1.0f, 48000}, {-2.0f, 0},
                          {std::nanf(""), 0}, {INFINITY, static_cast<std::size_t>(synth::kMaxSeconds * 48000.0f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const Sound s = synth::makeBuffer(c.seconds);
        EXPECT_EQ(s.samples.size(), c.samples);
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.sampleRate, 48000);
        EXPECT_TRUE(std::all_of(s.samples.begin(), s.samples.end(), [](float v) { return v == 0.0f; }));
    }
}

TEST(Synth, MakeLoopCrossFadesTheTailIntoTheHead) {
    // Fewer than three samples: n = 0, nothing changes.
    for (std::size_t count : {0u, 1u, 2u}) {
        Sound s = ramp(count);
        synth::makeLoop(s, 1.0f);
        EXPECT_EQ(s.samples.size(), count);
    }
    // Nine samples with a long fade keep six (n = 9 / 3); the seam joins old[5] and old[6].
    Sound nine = ramp(9);
    // A fade of 1 s would be 48000 samples, so the limit of a third applies: n = 3 and 9 - 3 = 6
    // samples remain. At i = 0 the weight w is 0, which leaves old[6] alone at the front, the
    // sample that followed the new last one, old[5].
    synth::makeLoop(nine, 1.0f);
    ASSERT_EQ(nine.samples.size(), 6u);
    EXPECT_EQ(nine.samples.front(), 6.0f);
    EXPECT_EQ(nine.samples.back(), 5.0f);
    // Equal-power weights: new[i] = old[i] sqrt(w) + old[c - n + i] sqrt(1 - w), w = i / n.
    EXPECT_FLOAT_EQ(nine.samples[1], 1.0f * std::sqrt(1.0f / 3.0f) + 7.0f * std::sqrt(2.0f / 3.0f));
    // At i = 2 the weight is 2/3, so the head's old[2] now outweighs the tail's old[8].
    EXPECT_FLOAT_EQ(nine.samples[2], 2.0f * std::sqrt(2.0f / 3.0f) + 8.0f * std::sqrt(1.0f / 3.0f));
    EXPECT_EQ(nine.samples[3], 3.0f);  // past the fade: untouched

    // The fade length, not a third, limits a long sound: 48000 samples, 0.1 s fade.
    Sound long_ = ramp(48000);
    synth::makeLoop(long_, 0.1f);
    // Here 0.1 s is 4800 samples, well under the third of 16000, so 43200 remain and the seam
    // joins old[43199] to old[43200].
    ASSERT_EQ(long_.samples.size(), 48000u - 4800u);
    EXPECT_EQ(long_.samples.front(), 43200.0f);
    EXPECT_EQ(long_.samples.back(), 43199.0f);
}

TEST(Synth, MakeLoopKeepsTheChannelsOfAStereoSoundApart) {
    Sound s;
    s.channels = 2;
    for (int i = 0; i < 9; ++i) {
        s.samples.push_back(static_cast<float>(i));           // left: frame number
        s.samples.push_back(-100.0f - static_cast<float>(i)); // right: negative
    }
    synth::makeLoop(s, 1.0f);
    // Length and fade count in frames: nine frames become six, which is 12 samples. The weights
    // are not negative, so a sample that changed sign would have been mixed with the other
    // channel.
    ASSERT_EQ(s.samples.size(), 12u);
    for (std::size_t f = 0; f < 6; ++f) {
        EXPECT_GE(s.samples[2 * f], 0.0f) << f;
        EXPECT_LT(s.samples[2 * f + 1], 0.0f) << f;
    }
    EXPECT_EQ(s.samples[0], 6.0f);
    EXPECT_EQ(s.samples[1], -106.0f);
}

TEST(Synth, NormalizeScalesToThePeakAndLeavesSilenceSilent) {
    Sound s;
    s.samples = {0.1f, -0.4f, 0.2f};
    synth::normalize(s, 0.8f);
    // The largest magnitude is 0.4, so the gain is 0.8 / 0.4 = 2. The peak is negative here, which
    // shows that it is found by absolute value and that signs are kept.
    EXPECT_FLOAT_EQ(s.samples[1], -0.8f);
    EXPECT_FLOAT_EQ(s.samples[0], 0.2f);
    Sound quiet = synth::makeBuffer(0.01f);
    synth::normalize(quiet, 0.9f);
    EXPECT_EQ(peak(quiet), 0.0f);
}

// The starter set as the assets make it: kept lengths, peaks and loop seams.
TEST(Synth, StarterSetLengthsAndPeaks) {
    struct Case { const char* name; Sound sound; std::size_t samples; float peak; };
    const Case cases[] = {
        {"ocean", synth::ocean(12.0f, 1), 12 * 48000, 0.8f},
        {"wind", synth::wind(10.0f, 2), 10 * 48000, 0.7f},
        {"birds", synth::birds(14.0f, 3), 14 * 48000, 0.5f},
        {"windmill creak", synth::windmillCreak(6.0f, 4), 6 * 48000, 0.6f},
        {"impact", synth::impact(5), 16800, 0.9f},
        {"footstep", synth::footstep(6), 10560, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four loops come back at the length asked for, such as 576000 samples for 12 s.
        // Impact and footstep take no length; theirs match the 0.35 s and 0.22 s buffers tested
        // above.
        EXPECT_EQ(c.sound.samples.size(), c.samples);
        EXPECT_EQ(c.sound.channels, 1);
        EXPECT_EQ(c.sound.sampleRate, 48000);
        EXPECT_NEAR(peak(c.sound), c.peak, 1e-6f);
        EXPECT_TRUE(std::all_of(c.sound.samples.begin(), c.sound.samples.end(), [](float v) { return std::isfinite(v); }));
    }
    // A loop's seam is no louder a jump than the sound's ordinary sample steps.
    for (const Sound& s : {cases[0].sound, cases[1].sound}) {
        float largest = 0.0f;
        for (std::size_t i = 1; i < s.samples.size(); ++i) largest = std::max(largest, std::fabs(s.samples[i] - s.samples[i - 1]));
        // When the sound repeats, the last sample is followed by the first, so this difference is
        // one more sample step and may not exceed the largest step inside the sound.
        EXPECT_LE(std::fabs(s.samples.front() - s.samples.back()), largest);
    }
    // The footstep starts from silence: the attack and sin(0) are both 0 at t = 0.
    EXPECT_EQ(cases[5].sound.samples[0], 0.0f);
}

TEST(Synth, ReferenceDraws) {
    synth::detail::Rng impactRng{synth::detail::impactState(5)};
    // The tolerances in this test are half a unit of the last digit written in the reference, here
    // 0.005 for two decimals. The first wave below starts at -3, so it is already under way when
    // the sound begins.
    EXPECT_NEAR(synth::detail::impactPitch(impactRng), 95.82f, 0.005f);

    synth::detail::Rng oceanRng{synth::detail::oceanState(1)};
    const auto waves = synth::detail::oceanWaves(13.5f, oceanRng);
    ASSERT_EQ(waves.size(), 3u);
    const float starts[3] = {-3.0f, 3.392f, 10.377f}, amplitudes[3] = {0.727f, 0.765f, 0.800f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(waves[i].start, starts[i], 0.0005f) << i;
        EXPECT_NEAR(waves[i].amplitude, amplitudes[i], 0.0005f) << i;
    }

    struct Bird { float p, w, l, g; int n; float v; std::vector<float> phrases; };
    const Bird expected[3] = {
        {3430.5f, 462.4f, 0.0741f, 0.0521f, 2, 0.519f, {2.408f, 6.720f, 13.204f}},
        {4708.5f, 615.9f, 0.0509f, 0.0301f, 3, 0.488f, {0.449f, 6.197f, 12.319f}},
        {3025.7f, -320.3f, 0.0948f, 0.0704f, 3, 0.567f, {1.244f, 8.308f}},
    };
    synth::detail::Rng birdRng{synth::detail::birdsState(3)};
    // The three birds draw from one generator in turn, so an added or reordered draw also changes
    // the numbers that come after it.
    const auto birds = synth::detail::birdVoices(14.0f, birdRng);
    ASSERT_EQ(birds.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(birds[i].pitch, expected[i].p, 0.05f);
        EXPECT_NEAR(birds[i].sweep, expected[i].w, 0.05f);
        EXPECT_NEAR(birds[i].length, expected[i].l, 0.00005f);
        EXPECT_NEAR(birds[i].gap, expected[i].g, 0.00005f);
        EXPECT_EQ(birds[i].chirps, expected[i].n);
        EXPECT_NEAR(birds[i].loudness, expected[i].v, 0.0005f);
        // The count is asserted before indexing, since the third bird has two phrases and the
        // others have three.
        ASSERT_EQ(birds[i].phrases.size(), expected[i].phrases.size());
        for (std::size_t k = 0; k < birds[i].phrases.size(); ++k)
            EXPECT_NEAR(birds[i].phrases[k], expected[i].phrases[k], 0.0005f) << k;
    }

    std::vector<synth::detail::Creak> creaks;
    const Sound creak = synth::detail::windmillCreak(6.0f, 4, &creaks);
    ASSERT_FALSE(creaks.empty());
    EXPECT_EQ(creaks[0].start, 0.3f);
    EXPECT_NEAR(creaks[0].length, 0.851f, 0.0005f);
    EXPECT_NEAR(creaks[0].rate0, 48.14f, 0.005f);
    EXPECT_NEAR(creaks[0].rate1, 69.33f, 0.005f);
    for (const auto& c : creaks) EXPECT_LT(c.start, 6.0f);
    // Asking for the list of creaks must not change the sound: both calls give the same samples.
    EXPECT_EQ(creak.samples, synth::windmillCreak(6.0f, 4).samples);
}

TEST(Synth, ImpactPitchStaysInRangeForEverySeed) {
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        // The multiplier is odd and the product wraps at 32 bits, so the 2000 seeds stay distinct
        // and are spread over the whole range instead of being small neighbouring numbers.
        synth::detail::Rng rng{synth::detail::impactState(seed * 2654435761u)};
        const float f0 = synth::detail::impactPitch(rng);
        ASSERT_GE(f0, 85.0f) << seed;
        ASSERT_LE(f0, 125.0f) << seed;
    }
}

// Same arguments, same samples; another seed, other samples. The pinned hash catches any
// change to the generators: every run of every program must hear the same island.
TEST(Synth, SamplesAreDeterministic) {
    const std::vector<Sound> first = {synth::ocean(12.0f, 1), synth::wind(10.0f, 2),
                                      synth::birds(14.0f, 3), synth::windmillCreak(6.0f, 4),
                                      synth::impact(5), synth::footstep(6)};
    const std::vector<Sound> again = {synth::ocean(12.0f, 1), synth::wind(10.0f, 2),
                                      synth::birds(14.0f, 3), synth::windmillCreak(6.0f, 4),
                                      synth::impact(5), synth::footstep(6)};
    uint64_t h = test::kFnvBasis;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].samples, again[i].samples) << i;
        // Each hash is the starting value for the next sound, so the order of the list matters as
        // well as the samples. It runs over the raw bytes of the floats, and a difference in a
        // single bit alters the result.
        h = test::fnv1a(first[i].samples.data(), first[i].samples.size() * sizeof(float), h);
    }
    // On a mismatch the new hash is printed in hex, ready to compare with the pinned one.
    EXPECT_EQ(h, 0x17a515b77a0ccaf2ull) << std::hex << h;
    EXPECT_NE(synth::impact(5).samples, synth::impact(6).samples);
    EXPECT_NE(synth::ocean(3.0f, 1).samples, synth::ocean(3.0f, 2).samples);
}

}  // namespace
}  // namespace velko
