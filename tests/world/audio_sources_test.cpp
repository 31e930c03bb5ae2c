// The world's audio sources on the offline mixer: start offsets and skips, the listener and
// voices following camera and entities, one-shots, and a few seconds of a moving source
// mixed to a WAV file whose left/right balance follows the source.
#include "engine/world/audio_sources.h"

#include "engine/world/assets.h"
#include "engine/world/audio.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"
#include "engine/core/log.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::kSettle;
using test::makeSound;
using test::render;

double rms(const float* stereo, size_t frames, int channel) {
    double sum = 0.0;
    for (size_t i = 0; i < frames; ++i) sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
    return frames > 0 ? std::sqrt(sum / double(frames)) : 0.0;
}

class WorldAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mAudio.init(false));
        mLogMark = logHistory().size();
        // 8 s mono ramp: a sample's value tells the frame it came from.
        std::vector<float> r(kRampFrames);
        for (size_t i = 0; i < r.size(); ++i) r[i] = float(i) / float(kRampFrames);
        mAssets.addSound("Ramp", makeSound(std::move(r)), "Test");
        std::vector<float> tone(48000);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(float(i) * 0.06f);
        mAssets.addSound("Tone", makeSound(std::move(tone)), "Test");
    }

    Entity addSource(const std::string& name, Vec3 position, const AudioSource& source) {
        Transform t;
        t.position = position;
        const Entity e = mScene.create(name, t);
        mScene.world.pool<AudioSource>().add(e, source);
        return e;
    }

    static AudioSource source(const char* sound, bool loop, float volume = 1.0f) {
        AudioSource s;
        s.sound = sound;
        s.loop = loop;
        s.volume = volume;
        s.spatial = false;
        return s;
    }

    std::vector<std::string> newLogLines() const {
        std::vector<std::string> out;
        for (size_t i = mLogMark; i < logHistory().size(); ++i) out.push_back(logHistory()[i].text);
        return out;
    }

    static constexpr size_t kRampFrames = 8 * 48000;
    Audio mAudio;
    Assets mAssets;
    Scene mScene;
    WorldAudio mWorldAudio;
    size_t mLogMark = 0;
};

// Looping sources start 1.7 s further in for each earlier source whose sound was found;
// non-looping ones start at 0; unknown names warn and shift nothing; playOnStart false is
// skipped. Each start is heard alone by giving only one source a volume.
TEST_F(WorldAudioTest, StartStaggersLoopingSourcesAndSkipsTheRest) {
    AudioSource off = source("Ramp", true);
    off.playOnStart = false;
    const Entity a = addSource("A", {}, source("Ramp", true));
    addSource("Missing", {}, source("Nothing Here", true));
    addSource("Once", {}, source("Ramp", false));
    addSource("Off", {}, off);
    const Entity b = addSource("B", {}, source("Ramp", true));
    const Entity c = addSource("C", {}, source("Ramp", true));

    struct Case { const char* name; float seconds; };
    const Case cases[] = {{"A", 0.0f}, {"Once", 0.0f}, {"B", 3.4f}, {"C", 5.1f}};
    auto& pool = mScene.world.pool<AudioSource>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t k = 0; k < pool.size(); ++k) pool.components[k].volume = 0.0f;
        pool.get(mScene.find(c.name))->volume = 1.0f;
        mWorldAudio.start(mScene, mAssets, mAudio);  // a restart stops the earlier voices
        ASSERT_EQ(mWorldAudio.started().size(), 4u);
        EXPECT_EQ(mAudio.voiceCount(), 4u);
        render(mAudio, kSettle);
        const float at = render(mAudio, 1)[0];
        const float frame = float(uint64_t(48000.0f * c.seconds) + kSettle);
        EXPECT_NEAR(at * float(kRampFrames), frame, 0.5f);
    }
    EXPECT_EQ(mWorldAudio.started()[0].entity, a);
    EXPECT_EQ(mWorldAudio.started()[2].entity, b);
    EXPECT_EQ(mWorldAudio.started()[3].entity, c);
    int warnings = 0;
    for (const std::string& line : newLogLines()) warnings += line == "Audio: no sound named \"Nothing Here\"";
    EXPECT_EQ(warnings, 4) << "once per start";

    mWorldAudio.stop(mAudio);
    EXPECT_TRUE(mWorldAudio.started().empty());
    EXPECT_EQ(mAudio.voiceCount(), 0u);
}

TEST_F(WorldAudioTest, OneShotsAreNotTrackedAndEndOnTheirOwn) {
    addSource("Loop", {}, source("Tone", true));
    mWorldAudio.start(mScene, mAssets, mAudio);
    EXPECT_EQ(mWorldAudio.playAt(mAudio, nullptr, {}, 1.0f, 1.0f, true), 0);
    const int shot = mWorldAudio.playAt(mAudio, mAssets.sound("Tone"), {1.0f, 0.0f, 0.0f}, 1.0f, 1.0f, true);
    ASSERT_NE(shot, 0);
    EXPECT_EQ(mWorldAudio.started().size(), 1u);
    EXPECT_EQ(mAudio.voiceCount(), 2u);

    mWorldAudio.stop(mAudio);
    EXPECT_TRUE(mAudio.isPlaying(shot)) << "stop ends only the playback's own voices";
    Camera cam;
    render(mAudio, 48000 + 64);
    mWorldAudio.update(mScene, mAudio, cam);
    EXPECT_EQ(mAudio.voiceCount(), 0u) << "the one-shot was freed after it ended";
}

TEST_F(WorldAudioTest, WithoutAMixerNothingPlays) {
    addSource("Loop", {}, source("Tone", true));
    mAudio.shutdown();
    mWorldAudio.start(mScene, mAssets, mAudio);
    EXPECT_TRUE(mWorldAudio.started().empty());
    EXPECT_EQ(mWorldAudio.playAt(mAudio, mAssets.sound("Tone"), {}, 1.0f, 1.0f, false), 0);
    mWorldAudio.update(mScene, mAudio, Camera{});
    EXPECT_TRUE(newLogLines().empty());
}

// Voices follow their entities (through the parent chain) until the entity dies or the source
// stops being spatial; a camera whose target is its position leaves a finite mix.
TEST_F(WorldAudioTest, UpdateMovesSpatialVoicesWithTheirEntities) {
    AudioSource s = source("Tone", true);
    s.spatial = true;
    const Entity parent = mScene.create("Cart", Transform{});
    Transform t;
    t.position = {6.0f, 0.0f, 0.0f};
    t.parent = parent;
    const Entity e = mScene.create("Bell", t);
    mScene.world.pool<AudioSource>().add(e, s);
    mWorldAudio.start(mScene, mAssets, mAudio);
    ASSERT_EQ(mWorldAudio.started().size(), 1u);

    Camera cam;
    cam.position = {0.0f, 0.0f, 0.0f};
    cam.target = {0.0f, 0.0f, -1.0f};
    auto balance = [&] {
        mWorldAudio.update(mScene, mAudio, cam);
        render(mAudio, kSettle);
        const std::vector<float> out = render(mAudio, 2048);
        return rms(out.data(), 2048, 1) - rms(out.data(), 2048, 0);  // > 0: right louder
    };
    EXPECT_GT(balance(), 0.1);
    mScene.world.get<Transform>(parent)->position = {-12.0f, 0.0f, 0.0f};  // bell now at x -6
    EXPECT_LT(balance(), -0.1);

    mScene.world.get<AudioSource>(e)->spatial = false;  // stops the position updates
    mScene.world.get<Transform>(parent)->position = {0.0f, 0.0f, 0.0f};
    EXPECT_LT(balance(), -0.1);
    mScene.world.get<AudioSource>(e)->spatial = true;
    mScene.destroy(e);  // a dead entity's voice plays on where it was
    EXPECT_LT(balance(), -0.1);
    EXPECT_EQ(mAudio.voiceCount(), 1u);

    cam.target = cam.position;  // no facing: the listener gets a zero direction
    mWorldAudio.update(mScene, mAudio, cam);
    for (float v : render(mAudio, 1024)) ASSERT_TRUE(std::isfinite(v));
}

// Three seconds of a source passing from left to right in front of the listener, at 60
// updates a second, written as a stereo WAV and read back: the balance follows the source.
TEST_F(WorldAudioTest, MovingSourceMixedToAWavPansFromLeftToRight) {
    AudioSource s = source("Tone", true);
    s.spatial = true;
    s.minDistance = 2.0f;
    const Entity e = addSource("Passer", {-20.0f, 0.0f, -3.0f}, s);
    mWorldAudio.start(mScene, mAssets, mAudio);
    Camera cam;
    cam.position = {0.0f, 1.0f, 0.0f};
    cam.target = {0.0f, 1.0f, -10.0f};

    constexpr int kFramesPerUpdate = 800;  // 1/60 s
    constexpr int kUpdates = 180;
    std::vector<float> mixed;
    for (int u = 0; u < kUpdates; ++u) {
        const float x = -20.0f + 40.0f * float(u) / float(kUpdates - 1);
        mScene.world.get<Transform>(e)->position = {x, 0.0f, -3.0f};
        mWorldAudio.update(mScene, mAudio, cam);
        const std::vector<float> block = render(mAudio, kFramesPerUpdate);
        mixed.insert(mixed.end(), block.begin(), block.end());
    }

    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "passing.wav";
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const sf_count_t frames = sf_count_t(mixed.size() / 2);
    ASSERT_EQ(sf_writef_float(f, mixed.data(), frames), frames);
    sf_close(f);

    SF_INFO readInfo{};
    f = sf_open(path.c_str(), SFM_READ, &readInfo);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(readInfo.channels, 2);
    ASSERT_EQ(readInfo.frames, frames);
    std::vector<float> back(mixed.size());
    ASSERT_EQ(sf_readf_float(f, back.data(), frames), frames);
    sf_close(f);

    // Balance (right - left) / (right + left) per quarter second: rises from clearly left
    // to clearly right, passing the centre in the middle.
    const size_t window = 12000;
    std::vector<double> pan;
    for (size_t w = 0; (w + 1) * window <= size_t(frames); ++w) {
        const float* p = back.data() + 2 * w * window;
        const double l = rms(p, window, 0), r = rms(p, window, 1);
        ASSERT_GT(l + r, 0.001) << "window " << w << " is silent";
        pan.push_back((r - l) / (r + l));
    }
    ASSERT_EQ(pan.size(), 12u);
    EXPECT_LT(pan.front(), -0.5);
    EXPECT_GT(pan.back(), 0.5);
    EXPECT_NEAR(0.5 * (pan[5] + pan[6]), 0.0, 0.2);
    for (size_t w = 1; w < pan.size(); ++w) EXPECT_GT(pan[w], pan[w - 1] - 0.02) << "window " << w;
}

}  // namespace
}  // namespace velko
