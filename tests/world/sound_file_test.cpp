// Sound-file decoding: fixtures are written here with libsndfile, then read back through
// velko::loadSound.
#include "engine/world/sound.h"

#include "engine/core/log.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velko {
namespace {

namespace fs = std::filesystem;

// Each test here writes a file into its own scratch directory, loads it with loadSound and
// compares the samples, the format and the log lines with what it wrote. SetUp creates the
// directory and notes the length of the shared log before the test body runs, newLogLines counts
// from that mark, and TearDown deletes the directory again. The failure cases prefill the Sound,
// so that a refused load can be shown to have changed nothing.
class SoundFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep test processes that run at the same time
        // out of each other's files.
        mDir = fs::temp_directory_path() /
               ("velko_sound_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mDir);
        mLogMark = logHistory().size();
    }
    void TearDown() override {
        // With an error_code remove_all reports file system trouble there instead of throwing, so
        // a failed cleanup does not fail the test.
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }

    std::string path(const char* name) const { return (mDir / name).string(); }

    // Writes interleaved 16-bit PCM as a WAV file.
    static void writeWav(const std::string& file, int channels, int rate,
                         const std::vector<int16_t>& interleaved) {
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        // ASSERT_NE returns from this helper only; the calling test goes on and then fails at its
        // loadSound.
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        // libsndfile counts frames, one sample per channel: 20000 interleaved stereo samples are
        // 10000 frames. The channel count must not be zero, and samples that do not fill a frame
        // are not written.
        const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
        EXPECT_EQ(sf_writef_short(f, interleaved.data(), frames), frames);
        // Closing completes the header and flushes the data, so it has to happen before loadSound
        // reads the file.
        sf_close(f);
    }

    // Messages logged since the test began.
    std::vector<std::string> newLogLines() const {
        std::vector<std::string> out;
        const auto& h = logHistory();
        for (size_t i = mLogMark; i < h.size(); ++i) out.push_back(h[i].text);
        return out;
    }

    fs::path mDir;
    size_t mLogMark = 0;
};

TEST_F(SoundFileTest, DecodesMonoInt16AsFloatsOverThirtyTwoK) {
    const std::string file = path("mono.wav");
    // Both ends of the range, zero and the smallest steps: 16384 becomes 0.5, -32768 exactly -1,
    // and 32767 stays just below 1.
    const std::vector<int16_t> pcm = {0, 16384, -32768, 32767, 1, -1};
    writeWav(file, 1, 22050, pcm);

    Sound s;
    s.channels = 7;  // overwritten by the file's own format
    s.sampleRate = 1;
    ASSERT_TRUE(loadSound(file, s));
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.sampleRate, 22050);
    ASSERT_EQ(s.samples.size(), pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        EXPECT_FLOAT_EQ(s.samples[i], pcm[i] / 32768.0f) << "sample " << i;
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(SoundFileTest, DecodesLongStereoAcrossChunksInterleaved) {
    // 10000 frames needs several 2048-frame reads; the last one is partial.
    const std::string file = path("stereo.wav");
    // 10000 = 4 * 2048 + 1808, so four full reads are followed by one of 1808 frames.
    const int frames = 10000;
    std::vector<int16_t> pcm(frames * 2);
    for (int i = 0; i < frames; ++i) {
        // Values up to 9999 fit in int16_t without wrapping. Since every frame has its own value
        // and the channels differ in sign, a lost frame or a swapped channel shows up.
        pcm[i * 2] = static_cast<int16_t>(i);        // left counts up
        pcm[i * 2 + 1] = static_cast<int16_t>(-i);   // right counts down
    }
    writeWav(file, 2, 48000, pcm);

    Sound s;
    ASSERT_TRUE(loadSound(file, s));
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.sampleRate, 48000);
    ASSERT_EQ(s.samples.size(), 20000u);
    // Both sides of several chunk borders (2047 and 2048, 4095 and 4096, 8191 and 8192), then the
    // very last frame.
    for (int i : {0, 1, 2047, 2048, 4095, 4096, 8191, 8192, 9999}) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(s.samples[i * 2], i / 32768.0f);
        EXPECT_FLOAT_EQ(s.samples[i * 2 + 1], -i / 32768.0f);
    }
}

TEST_F(SoundFileTest, ReloadReplacesPreviousSamples) {
    const std::string a = path("a.wav"), b = path("b.wav");
    // The first sound is the longer one: 300 samples, then 2. If the second load appended or kept
    // old samples, the size check would see more than 2.
    writeWav(a, 1, 48000, std::vector<int16_t>(300, 100));
    writeWav(b, 2, 44100, {5, 6});
    Sound s;
    ASSERT_TRUE(loadSound(a, s));
    ASSERT_TRUE(loadSound(b, s));
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.sampleRate, 44100);
    ASSERT_EQ(s.samples.size(), 2u);
    EXPECT_FLOAT_EQ(s.samples[1], 6 / 32768.0f);
}

// A refusal names the file and then says why: the system's reason when it does not open,
// else libsndfile's own words (Debian 12's libsndfile), which it used to drop.
TEST_F(SoundFileTest, UnreadableFilesFailWithTheirReasonAndLeaveSoundUntouched) {
    // Contents with NUL bytes are built with an explicit length, because std::string would
    // otherwise stop at the first NUL of the literal.
    const struct {
        const char* name;
        std::string bytes;  // the file's contents; none: the file is missing
        const char* why;
    } cases[] = {
        {"missing.wav", "", "no such file"},
        {"text.wav", "hello, this is no sound", "Format not recognised"},
        {"empty.wav", "", "Format not recognised"},
        {"noise.wav", std::string("RIFF\x10\0\0\0WAVEjunkjunkjunkjunk not a sound at all", 44),
         "Error in WAV file. No 'data' chunk marker"},
        {"bad.ogg", std::string("OggS\0\2junkjunkjunkjunkjunkjunkjunk", 34),
         "File contains data in an unimplemented format"},
        {"silent.wav",
         std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\0\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0", 44),
         "Channel count is zero"},
    };
    for (const auto& c : cases) {
        const std::string file = path(c.name);
        SCOPED_TRACE(file);
        // The name decides here, not the empty contents: empty.wav must exist with zero bytes,
        // while missing.wav must not exist at all. The temporary stream closes at the end of the
        // statement, so the bytes are on disk before the load.
        if (std::string(c.name) != "missing.wav") std::ofstream(file, std::ios::binary) << c.bytes;
        // Taken anew for each case, since the refusals of earlier cases are already in the log.
        const size_t mark = logHistory().size();
        Sound s;
        s.samples = {0.25f};
        s.channels = 3;
        s.sampleRate = 1234;
        EXPECT_FALSE(loadSound(file, s));
        EXPECT_EQ(s.samples, std::vector<float>{0.25f});
        EXPECT_EQ(s.channels, 3);
        EXPECT_EQ(s.sampleRate, 1234);
        // Exactly one line per refusal, which also makes back() below the line of this case.
        ASSERT_EQ(logHistory().size(), mark + 1);
        EXPECT_EQ(logHistory().back().text, "Could not open the sound " + file + ": " + c.why);
        EXPECT_EQ(logHistory().back().level, static_cast<int>(LogLevel::Error));
    }
}

TEST_F(SoundFileTest, NonFiniteFloatSamplesBecomeSilence) {
    const std::string file = path("float.wav");
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const float in[] = {0.5f, NAN, INFINITY, -INFINITY, -0.25f, 2.0f};
    // sf_write_float counts single samples, not frames; with one channel the two are the same.
    ASSERT_EQ(sf_write_float(f, in, 6), 6);
    sf_close(f);

    Sound s;
    ASSERT_TRUE(loadSound(file, s));
    // NaN and both infinities turn into 0, but 2.0 comes through: loading does not clamp finite
    // values. Exact comparison works because these values have exact float forms.
    EXPECT_EQ(s.samples, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, -0.25f, 2.0f}));
}

TEST_F(SoundFileTest, RefusesNulPathsAndSoundsPastTheLengthCap) {
    const std::string file = path("long.wav");
    // 10000 samples in two channels are 5000 frames. The cap counts samples over all channels, so
    // 9998 is just one frame too few.
    writeWav(file, 2, 48000, std::vector<int16_t>(10000, 7));
    struct Case { const char* what; std::string path; uint64_t cap; std::string says; };
    // The NUL is appended as a one-character string, because a literal would end at it. The log is
    // expected to spell it out as \x00.
    const Case cases[] = {
        // The library would cut the path at the NUL and open long.wav.
        {"NUL in path", file + std::string(1, '\0') + ".ogg", kMaxSoundSamples,
         file + "\\x00.ogg: the name holds a NUL byte"},
        {"longer than the cap", file, 9998, file + ": longer than the 9998 samples a sound may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = logHistory().size();
        Sound s;
        s.samples = {0.25f};
        EXPECT_FALSE(loadSound(c.path, s, c.cap));
        EXPECT_EQ(s.samples, std::vector<float>{0.25f});
        ASSERT_GT(logHistory().size(), mark);
        EXPECT_EQ(logHistory().back().text, "Could not open the sound " + c.says);
    }
    // A sound exactly as long as the cap is still accepted.
    Sound s;
    EXPECT_TRUE(loadSound(file, s, 10000));
    EXPECT_EQ(s.samples.size(), 10000u);
}

// Every refusal names the file, this one too (a sound that decodes to nothing is as
// useless to the user as one that does not open).
TEST_F(SoundFileTest, FileWithoutSamplesIsRefusedByName) {
    const std::string file = path("empty.wav");
    // With no frames written, the result is a well-formed WAV that opens normally, so the refusal
    // comes from the missing samples and not from the format.
    writeWav(file, 1, 48000, {});
    Sound s;
    EXPECT_FALSE(loadSound(file, s));
    EXPECT_TRUE(s.samples.empty());
    EXPECT_EQ(newLogLines(), std::vector<std::string>{"Could not open the sound " + file + ": it holds no samples"});
}

TEST_F(SoundFileTest, WritesSixteenBitWavThatReadsBackClipped) {
    Sound s;
    s.channels = 2;
    s.sampleRate = 44100;
    // Seven samples in two channels make three whole frames, so six samples come back. 1.5 and
    // -2.0 lie outside the 16-bit range and have to be clipped instead of wrapping round.
    s.samples = {0.5f, -0.25f, 1.5f, -2.0f, 0.0f, 0.125f, 0.75f};  // the odd last sample is no frame
    const std::string file = path("mix.wav");
    ASSERT_TRUE(velko::writeWavFile(file, s));
    Sound back;
    ASSERT_TRUE(loadSound(file, back));
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.sampleRate, 44100);
    const std::vector<float> expected = {0.5f, -0.25f, 1.0f, -1.0f, 0.0f, 0.125f};
    ASSERT_EQ(back.samples.size(), expected.size());
    // The tolerance is one 16-bit step: the largest sample, 32767, reads back as 32767 / 32768 and
    // not as 1.0.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(back.samples[i], expected[i], 1.0f / 32768.0f) << i;

    // Nothing to write with, or nowhere to write to.
    Sound none = s;
    none.channels = 0;
    EXPECT_FALSE(velko::writeWavFile(path("none.wav"), none));
    // The parent directory does not exist, and the writer is expected to fail instead of creating
    // it.
    EXPECT_FALSE(velko::writeWavFile(path("missing/dir.wav"), s));
    // The length 12 keeps the NUL and what follows it in the string; without it the path would
    // just be "bad".
    EXPECT_FALSE(velko::writeWavFile(std::string("bad\0name.wav", 12), s));
    // A refused write must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(path("none.wav")));
}

}  // namespace
}  // namespace velko
