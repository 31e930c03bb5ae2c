// The audio mixer, observed through the offline mixer's output: log lines, voice ids,
// start offsets, pitch, gains and attenuation, voice lifetimes and the per-sound buffer copy.
#include "engine/world/audio.h"

#include "engine/world/assets.h"
#include "engine/world/sound.h"
#include "engine/core/log.h"
#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <AL/al.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::kSettle;
using test::makeSound;
using test::render;

// Mono ramp: sample i holds i * step.
Sound ramp(size_t frames, float step) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(i) * step;
    return makeSound(std::move(v));
}

Sound sine(size_t frames) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i) v[i] = std::sin(static_cast<float>(i) * 0.05f);
    return makeSound(std::move(v));
}

Sound constant(size_t frames, float value) { return makeSound(std::vector<float>(frames, value)); }

// Root mean square of one channel (0 left, 1 right) over frames [from, end).
double rms(const std::vector<float>& stereo, int channel, size_t from) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from; 2 * i + 1 < stereo.size(); ++i, ++n) sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
    return n > 0 ? std::sqrt(sum / double(n)) : 0.0;
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        mLogMark = logHistory().size();
        ASSERT_TRUE(mAudio.init(false));
    }

    // Messages logged since the test began, as "level:text".
    std::vector<std::string> newLogLines() const {
        std::vector<std::string> out;
        const auto& h = logHistory();
        for (size_t i = mLogMark; i < h.size(); ++i)
            out.push_back(std::to_string(h[i].level) + ":" + h[i].text);
        return out;
    }

    // Left and right RMS of a fresh voice over 2048 steady frames; the voice is stopped after.
    std::pair<double, double> loudness(const Sound& s, const PlayParams& p) {
        const int id = mAudio.play(s, p);
        EXPECT_NE(id, 0);
        render(mAudio, kSettle);
        const std::vector<float> out = render(mAudio, 2048);
        mAudio.stop(id);
        return {rms(out, 0, 0), rms(out, 1, 0)};
    }

    Audio mAudio;
    size_t mLogMark = 0;
};

// --- Start-up and shut-down ---

TEST_F(AudioTest, OfflineMixerLogsItsOutputAndEveryCallIsANoOpAfterShutdown) {
    EXPECT_TRUE(mAudio.ready());
    EXPECT_FALSE(mAudio.playsOnDevice());
    EXPECT_EQ(newLogLines(), (std::vector<std::string>{"1:Audio: offline mixer, 48 kHz stereo"}));

    const Sound s = constant(4800, 0.5f);
    EXPECT_NE(mAudio.play(s, PlayParams{}), 0);
    mAudio.shutdown();
    EXPECT_FALSE(mAudio.ready());
    EXPECT_FALSE(mAudio.playsOnDevice());
    EXPECT_EQ(mAudio.voiceCount(), 0u);
    EXPECT_EQ(mAudio.play(s, PlayParams{}), 0);
    EXPECT_FALSE(mAudio.isPlaying(1));
    mAudio.stop(1);
    mAudio.setVoicePosition(1, {1.0f, 2.0f, 3.0f});
    mAudio.setListener({}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f});
    mAudio.update();
    for (float v : render(mAudio, 64)) ASSERT_EQ(v, 0.0f);

    // A second init starts afresh, ids from 1 again.
    ASSERT_TRUE(mAudio.init(false));
    EXPECT_EQ(mAudio.play(s, PlayParams{}), 1);
}

// This machine has no sound card: asking for the device falls back to the offline mixer with
// one warning, and none of the sound libraries' own diagnostics reach standard error.
TEST(AudioDevice, MissingDeviceWarnsOnceAndMixesOffline) {
    const size_t mark = logHistory().size();
    Audio audio;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(audio.init(true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (size_t i = mark; i < logHistory().size(); ++i) lines.push_back(logHistory()[i].text);

    if (audio.playsOnDevice()) {
        // A machine with sound: the mix belongs to the device and reads back silence.
        EXPECT_EQ(lines, (std::vector<std::string>{"Audio: playing on the default device, 48 kHz stereo"}));
        const Sound s = constant(48000, 0.5f);
        EXPECT_NE(audio.play(s, PlayParams{}), 0);
        for (float v : render(audio, 256)) ASSERT_EQ(v, 0.0f);
        return;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Audio: no sound device; mixing silently",
                                               "Audio: offline mixer, 48 kHz stereo"}));
    EXPECT_EQ(err, "[velko:warn] Audio: no sound device; mixing silently\n");
    EXPECT_TRUE(audio.ready());
}

// --- Voices ---

TEST_F(AudioTest, IdsCountFromOneAndWrapPastTheLargestIntSkippingZero) {
    const Sound s = constant(480, 0.1f);
    EXPECT_EQ(mAudio.play(s, PlayParams{}), 1);
    EXPECT_EQ(mAudio.play(s, PlayParams{}), 2);
    mAudio.setNextVoiceId(INT_MAX);
    EXPECT_EQ(mAudio.play(s, PlayParams{}), INT_MAX);
    EXPECT_EQ(mAudio.play(s, PlayParams{}), INT_MIN);
    mAudio.setNextVoiceId(-1);
    EXPECT_EQ(mAudio.play(s, PlayParams{}), -1);
    EXPECT_EQ(mAudio.play(s, PlayParams{}), 1);
    EXPECT_EQ(mAudio.voiceCount(), 6u);
}

TEST_F(AudioTest, RefusesSoundsWithoutAWholeFrameOrAUsableFormat) {
    struct Case { const char* what; Sound sound; };
    const Case cases[] = {
        {"no samples", makeSound({})},
        {"channels 0", makeSound({0.1f, 0.2f}, 0)},
        {"channels -2", makeSound({0.1f, 0.2f}, -2)},
        {"less than one frame", makeSound({0.1f}, 2)},
        {"rate 0", makeSound({0.1f, 0.2f}, 1, 0)},
        {"three channels", makeSound(std::vector<float>(30, 0.1f), 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mAudio.play(c.sound, PlayParams{}), 0);
    }
    EXPECT_EQ(mAudio.voiceCount(), 0u);
    EXPECT_TRUE(newLogLines().size() == 1) << "refusals are silent";
}

// A non-positional mono voice reaches both channels at the sound's own level, wherever its
// position says, starting at the frame its offset names (wrapped around the length).
TEST_F(AudioTest, NonSpatialMonoPlaysAtUnityGainFromItsStartFrame) {
    const Sound s = ramp(48000, 1.0f / 48000.0f);
    struct Case { float offset; size_t frame; };
    const Case cases[] = {{0.0f, 0}, {2.5f, 24000}, {1.0f, 0}, {0.25f, 12000}, {-3.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        PlayParams p;
        p.startOffset = c.offset;
        p.position = {50.0f, 0.0f, 0.0f};  // ignored: not spatial
        const int id = mAudio.play(s, p);
        ASSERT_NE(id, 0);
        render(mAudio, kSettle);
        const std::vector<float> out = render(mAudio, 64);
        for (int i = 0; i < 64; ++i) {
            const float want = s.samples[c.frame + static_cast<size_t>(kSettle + i)];
            ASSERT_NEAR(out[2 * i], want, 1e-6f) << "frame " << i;
            ASSERT_NEAR(out[2 * i + 1], want, 1e-6f) << "frame " << i;
        }
        mAudio.stop(id);
    }
}

TEST_F(AudioTest, PitchBelowAHundredthPlaysAtAHundredth) {
    // After n output frames at pitch r the voice has read about r * n frames of the ramp.
    const Sound s = ramp(48000, 1.0f);
    struct Case { float pitch; float frames; };
    const Case cases[] = {{0.0f, 48.0f}, {-2.0f, 48.0f}, {0.01f, 48.0f}, {0.02f, 96.0f}, {1.0f, 4800.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        PlayParams p;
        p.pitch = c.pitch;
        const int id = mAudio.play(s, p);
        const std::vector<float> out = render(mAudio, 4801);
        EXPECT_NEAR(out[2 * 4800], c.frames, c.frames * 0.02f);
        mAudio.stop(id);
    }
}

// Gains above 1 are kept, negative ones silence the voice, and master and voice volumes scale
// the output linearly.
TEST_F(AudioTest, VolumesScaleTheOutputLinearly) {
    const Sound s = constant(48000, 0.25f);
    struct Case { float volume; float master; float later; float want; };
    const Case cases[] = {
        {1.0f, 1.0f, -1.0f, 0.25f},
        {3.0f, 1.0f, -1.0f, 0.75f},
        {-1.0f, 1.0f, -1.0f, 0.0f},
        {1.0f, 0.5f, -1.0f, 0.125f},
        {1.0f, 1.0f, 2.0f, 0.5f},   // setVoiceVolume after the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.master << " " << c.later);
        mAudio.setVolume(c.master);
        PlayParams p;
        p.volume = c.volume;
        const int id = mAudio.play(s, p);
        if (c.later >= 0.0f) mAudio.setVoiceVolume(id, c.later);
        render(mAudio, kSettle);
        const std::vector<float> out = render(mAudio, 64);
        EXPECT_NEAR(out[0], c.want, 1e-5f);
        EXPECT_NEAR(out[2 * 63 + 1], c.want, 1e-5f);
        mAudio.stop(id);
    }
}

// Inverse distance clamped to [min, max], measured as a ratio to the same voice at 1 m (the
// library's panning law sets the absolute level).
TEST_F(AudioTest, SpatialVoicesFollowTheInverseDistanceLaw) {
    const Sound s = sine(48000);
    PlayParams near;
    near.spatial = true;
    near.position = {0.0f, 0.0f, -1.0f};  // ahead of the default listener
    const double reference = loudness(s, near).first;
    ASSERT_GT(reference, 0.1);

    struct Case { float distance, minDistance, maxDistance, volume; double ratio; };
    const Case cases[] = {
        {3.0f, 3.0f, 80.0f, 1.0f, 1.0},      // at min: full gain
        {6.0f, 3.0f, 80.0f, 1.0f, 0.5},      // twice min: half
        {12.0f, 3.0f, 80.0f, 1.0f, 0.25},
        {200.0f, 3.0f, 80.0f, 1.0f, 3.0 / 80.0},  // clamped at max
        {12.0f, 6.0f, 3.0f, 1.0f, 1.0},      // min >= max: no attenuation
        {12.0f, 4.0f, 4.0f, 1.0f, 1.0},
        {6.0f, 3.0f, 80.0f, 2.0f, 1.0},      // volume multiplies the attenuated gain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " m, min " << c.minDistance << " max " << c.maxDistance);
        PlayParams p;
        p.spatial = true;
        p.position = {0.0f, 0.0f, -c.distance};
        p.minDistance = c.minDistance;
        p.maxDistance = c.maxDistance;
        p.volume = c.volume;
        const auto [left, right] = loudness(s, p);
        EXPECT_NEAR(left / reference, c.ratio, c.ratio * 0.01);
        EXPECT_NEAR(right / reference, c.ratio, c.ratio * 0.01);
    }
}

TEST_F(AudioTest, StereoSoundsAttenuateWhenSpatial) {
    std::vector<float> both(2 * 48000);
    for (size_t i = 0; i < 48000; ++i) both[2 * i] = both[2 * i + 1] = std::sin(float(i) * 0.05f);
    const Sound s = makeSound(std::move(both), 2);
    PlayParams p;
    p.spatial = true;
    p.position = {0.0f, 0.0f, -3.0f};
    const double atMin = loudness(s, p).first;
    p.position = {0.0f, 0.0f, -6.0f};
    EXPECT_NEAR(loudness(s, p).first / atMin, 0.5, 0.005);
}

// Moving the voice or turning the listener moves the sound between the channels.
TEST_F(AudioTest, PanningFollowsVoiceAndListener) {
    const Sound s = sine(48000);
    PlayParams p;
    p.spatial = true;
    p.loop = true;
    p.position = {5.0f, 0.0f, 0.0f};
    const int id = mAudio.play(s, p);
    auto balance = [&] {
        render(mAudio, kSettle);
        const std::vector<float> out = render(mAudio, 2048);
        return std::make_pair(rms(out, 0, 0), rms(out, 1, 0));
    };
    auto [l1, r1] = balance();
    EXPECT_GT(r1, 4.0 * l1) << "right of a listener facing -z";
    mAudio.setVoicePosition(id, {-5.0f, 0.0f, 0.0f});
    auto [l2, r2] = balance();
    EXPECT_GT(l2, 4.0 * r2);
    mAudio.setListener({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});  // turn round
    auto [l3, r3] = balance();
    EXPECT_GT(r3, 4.0 * l3);
}

// --- Lifetimes ---

TEST_F(AudioTest, UpdateFreesVoicesOnlyAfterTheMixPlayedThemToTheEnd) {
    const Sound shortSound = constant(4800, 0.1f);  // 0.1 s
    const Sound loopSound = constant(480, 0.1f);
    const int once = mAudio.play(shortSound, PlayParams{});
    PlayParams looping;
    looping.loop = true;
    const int loop = mAudio.play(loopSound, looping);

    mAudio.update();  // nothing mixed yet: nothing ended
    EXPECT_EQ(mAudio.voiceCount(), 2u);
    render(mAudio, 2400);
    mAudio.update();
    EXPECT_TRUE(mAudio.isPlaying(once));
    EXPECT_EQ(mAudio.voiceCount(), 2u);

    render(mAudio, 4800);
    EXPECT_FALSE(mAudio.isPlaying(once));  // ended but not yet freed
    EXPECT_EQ(mAudio.voiceCount(), 2u);
    mAudio.update();
    EXPECT_EQ(mAudio.voiceCount(), 1u);
    EXPECT_FALSE(mAudio.isPlaying(once));
    EXPECT_TRUE(mAudio.isPlaying(loop));
}

TEST_F(AudioTest, StopFreesOneVoiceAndIgnoresUnknownIds) {
    const Sound s = constant(48000, 0.25f);
    const int a = mAudio.play(s, PlayParams{});
    const int b = mAudio.play(s, PlayParams{});
    const int c = mAudio.play(s, PlayParams{});
    mAudio.stop(b);
    mAudio.stop(b);
    mAudio.stop(12345);
    EXPECT_EQ(mAudio.voiceCount(), 2u);
    EXPECT_TRUE(mAudio.isPlaying(a));
    EXPECT_FALSE(mAudio.isPlaying(b));
    EXPECT_TRUE(mAudio.isPlaying(c));
    const std::vector<float> out = render(mAudio, 256);
    EXPECT_NEAR(out[2 * 255], 0.5f, 1e-5f) << "two voices left";

    // Sources go back to a pool: many short lives need no more than a few at once.
    for (int i = 0; i < 4000; ++i) {
        const int id = mAudio.play(s, PlayParams{});
        ASSERT_NE(id, 0) << "play " << i;
        mAudio.stop(id);
    }
    mAudio.stopAll();
    EXPECT_EQ(mAudio.voiceCount(), 0u);
    for (float v : render(mAudio, 64)) ASSERT_EQ(v, 0.0f);
}

// Past the library's voice limit play refuses with 0; a stopped voice makes room again.
TEST_F(AudioTest, RunningOutOfVoicesRefusesWithZero) {
    const Sound s = constant(480, 0.0f);
    std::vector<int> ids;
    for (int i = 0; i < 20000; ++i) {
        const int id = mAudio.play(s, PlayParams{});
        if (id == 0) break;
        ids.push_back(id);
    }
    EXPECT_GE(ids.size(), 1024u) << "well beyond the library's default of 256";
    ASSERT_LT(ids.size(), 20000u);
    EXPECT_EQ(mAudio.voiceCount(), ids.size());
    EXPECT_EQ(mAudio.play(s, PlayParams{}), 0);
    mAudio.stop(ids[ids.size() / 2]);
    EXPECT_NE(mAudio.play(s, PlayParams{}), 0);
    EXPECT_EQ(mAudio.voiceCount(), ids.size());
}

// The registry replaces a sound in place: the next voice plays the new samples, while a voice
// started before the replacement keeps its own copy.
TEST_F(AudioTest, KeepsOnlyTheLibraryCopiesItsVoicesPlay) {
    // A mono sound played straight to both channels needs only its two-channel copy, one
    // played positionally only its plain copy. The copies are counted as the library's
    // buffer names of this mixer's device (handed out from 1).
    const auto buffers = [] {
        int n = 0;
        for (ALuint name = 1; name <= 64; ++name) n += alIsBuffer(name) ? 1 : 0;
        return n;
    };
    const Sound mono = sine(48000);
    ASSERT_NE(mAudio.play(mono, PlayParams{}), 0);
    EXPECT_EQ(buffers(), 1);
    ASSERT_NE(mAudio.play(mono, PlayParams{}), 0);
    EXPECT_EQ(buffers(), 1);  // a second voice shares the copy
    PlayParams positional;
    positional.spatial = true;
    ASSERT_NE(mAudio.play(mono, positional), 0);
    EXPECT_EQ(buffers(), 2);
}

TEST_F(AudioTest, RegistryReplacementIsCopiedAgain) {
    Assets assets;
    Sound* s = assets.addSound("Tone", constant(48000, 0.25f), "Test");
    const int before = mAudio.play(*s, PlayParams{});
    assets.addSound("Tone", constant(48000, 0.75f), "Test");
    const int after = mAudio.play(*s, PlayParams{});
    std::vector<float> out = render(mAudio, 256);
    EXPECT_NEAR(out[2 * 255], 1.0f, 1e-5f) << "old copy 0.25 + new copy 0.75";

    mAudio.stop(before);
    mAudio.stop(after);
    assets.addSound("Tone", constant(48000, -0.5f), "Test");  // no voice holds a copy now
    mAudio.play(*s, PlayParams{});
    out = render(mAudio, 256);
    EXPECT_NEAR(out[2 * 255], -0.5f, 1e-5f);
}

TEST_F(AudioTest, TwoMixersKeepTheirOwnVoices) {
    Audio other;
    ASSERT_TRUE(other.init(false));
    const Sound s = constant(48000, 0.25f);
    mAudio.play(s, PlayParams{});
    EXPECT_EQ(other.voiceCount(), 0u);
    for (float v : render(other, 128)) ASSERT_EQ(v, 0.0f);
    EXPECT_NEAR(render(mAudio, 128)[2 * 127], 0.25f, 1e-6f);
    other.shutdown();
    EXPECT_NEAR(render(mAudio, 128)[2 * 127], 0.25f, 1e-6f) << "still plays after the other went";
    EXPECT_NE(mAudio.play(s, PlayParams{}), 0);
}

}  // namespace
}  // namespace velko
