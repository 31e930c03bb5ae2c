// velko-bench's logic without a GL context: the option table, the quality list, the p95
// rule, the measurement loop on a stand-in renderer (frame counts, statistics, pass means, a
// closed window), the console line and table, the JSON report and the camera paths.

#include "apps/bench/bench_options.h"
#include "apps/bench/bench_paths.h"
#include "apps/bench/bench_results.h"
#include "apps/bench/bench_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace {

using velko::BenchOptions;
using velko::BenchResult;

// --- Options ---

// Parses the words as a command line after the program name.
bool parseWords(std::vector<std::string> words, BenchOptions& options, std::string* error) {
    // The name in front fills argv[0], the slot a real command line gives the program. The
    // const_cast only satisfies the char* element type, since writing to a string literal is
    // undefined.
    std::vector<char*> argv{const_cast<char*>("velko-bench")};
    // The pointers aim into this function's own copy of the words, so they last until it returns,
    // and words must not grow once they are taken, as growing could move the strings.
    for (std::string& w : words) argv.push_back(w.data());
    // Unlike main's argv, this one has no null pointer after the last word, so the parser has to
    // stop by the count.
    return velko::parseBenchArgs(static_cast<int>(argv.size()), argv.data(), options, error);
}

// First an empty command line, which must leave the defaults, then one that sets each of them to
// something else. The words "stray" and "--unknown" must be passed over without failing the parse,
// and "--unknown" must not take "--scene" after it as its value.
TEST(BenchOptions, DefaultsAndEveryOption) {
    BenchOptions defaults;
    std::string error;
    ASSERT_TRUE(parseWords({}, defaults, &error));
    EXPECT_EQ(defaults.width, 1280);
    EXPECT_EQ(defaults.height, 720);
    EXPECT_FALSE(defaults.headless);
    EXPECT_EQ(defaults.frames, 120);
    EXPECT_EQ(defaults.quality, "all");
    EXPECT_EQ(defaults.out, "");
    EXPECT_EQ(defaults.scene, "island");
    EXPECT_FALSE(defaults.atmosphere);
    EXPECT_EQ(defaults.volumetric, 0.0f);
    EXPECT_EQ(defaults.scale, 1.0f);
    EXPECT_EQ(defaults.targetMs, 0.0f);
    EXPECT_FALSE(defaults.exactPasses);

    BenchOptions o;
    ASSERT_TRUE(parseWords({"stray", "--headless", "--size", "320x180", "--frames", "200", "--quality", "high", "--out",
                            "r.json", "--unknown", "--scene", "atelier", "--sky", "atmosphere", "--volumetric", "0.02", "--scale", "0.75",
                            "--target-ms", "40", "--exact-passes"},
                           o, &error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 180);
    EXPECT_EQ(o.frames, 200);
    EXPECT_EQ(o.quality, "high");
    EXPECT_EQ(o.out, "r.json");
    EXPECT_EQ(o.scene, "atelier");
    EXPECT_TRUE(o.atmosphere);
    // 0.02 has no exact binary form, so it is compared with a tolerance. The 0.75 and 40 below are
    // exact in a float and are compared with plain equality.
    EXPECT_FLOAT_EQ(o.volumetric, 0.02f);
    EXPECT_EQ(o.scale, 0.75f);
    EXPECT_EQ(o.targetMs, 40.0f);
    EXPECT_TRUE(o.exactPasses);
}

// Command lines the parser accepts although the value may look odd. Too few frames are raised, not
// refused: 3 becomes 10, while 0 is an error in NumbersAreReadStrictly. Words are case-sensitive,
// so "Atmosphere" leaves the procedural sky on.
TEST(BenchOptions, ValuesFollowTheTable) {
    struct Case {
        std::vector<std::string> words;
        // Fields a row does not touch are listed with their defaults, so a row also fails if its
        // option disturbs another setting.
        int frames;
        bool atmosphere;
        float volumetric;
        std::string quality, out;
        bool headless;
    };
    const Case cases[] = {
        {{"--frames", "3"}, 10, false, 0.0f, "all", "", false},          // never below 10
        {{"--frames", "10"}, 10, false, 0.0f, "all", "", false},
        {{"--sky", "atmosphere", "--sky", "procedural"}, 120, false, 0.0f, "all", "", false},  // the last decides
        {{"--sky", "Atmosphere"}, 120, false, 0.0f, "all", "", false},
        {{"--volumetric", "-0.5"}, 120, false, -0.5f, "all", "", false},  // kept for the report
        {{"--out", "--headless"}, 120, false, 0.0f, "all", "--headless", false},  // a value is the next word
        {{"--quality"}, 120, false, 0.0f, "", "", false},                 // the last word: an empty value
        {{"--quality", "ultra"}, 120, false, 0.0f, "ultra", "", false},   // checked later, after start-up
    };
    for (const Case& c : cases) {
        // front() needs at least one word in each row. The second word is added when there is one,
        // as "--quality" stands alone in its row.
        SCOPED_TRACE(c.words.front() + " " + (c.words.size() > 1 ? c.words[1] : ""));
        BenchOptions o;
        std::string error;
        ASSERT_TRUE(parseWords(c.words, o, &error)) << error;
        EXPECT_EQ(o.frames, c.frames);
        EXPECT_EQ(o.atmosphere, c.atmosphere);
        EXPECT_EQ(o.volumetric, c.volumetric);
        EXPECT_EQ(o.quality, c.quality);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.headless, c.headless);
    }
}

// A bad value must fail the parse with the exact message. Text that does not read as a number is
// told apart from a number outside the range: "12abc" is the first kind, 0 the second. "--scale"
// and "--target-ms" use one message for both. A missing value is reported as an empty word.
TEST(BenchOptions, NumbersAreReadStrictly) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // 4294967306 is 2^32 + 10: cut down to 32 bits it would pass as 10 frames, so the range has to
    // be checked before narrowing. The words "nan" and "inf" matter because the standard strtod
    // family accepts them as numbers.
    const Case cases[] = {
        {{"--frames", "abc"}, "--frames: \"abc\" is not a whole number (1 to 100000)"},
        {{"--frames", "12abc"}, "--frames: \"12abc\" is not a whole number (1 to 100000)"},
        {{"--frames", "0"}, "--frames: \"0\" is out of range (1 to 100000)"},
        {{"--frames", "4294967306"}, "--frames: \"4294967306\" is out of range (1 to 100000)"},
        {{"--frames"}, "--frames: \"\" is not a whole number (1 to 100000)"},
        {{"--size", "320"}, "--size: \"320\" is not a size WxH with sides from 1 to 8192"},
        {{"--size", "0x180"}, "--size: \"0x180\" is not a size WxH with sides from 1 to 8192"},
        {{"--volumetric", "nan"}, "--volumetric: \"nan\" is not a number (-1000 to 1000)"},
        {{"--volumetric", "inf"}, "--volumetric: \"inf\" is not a number (-1000 to 1000)"},
        {{"--volumetric", "0.02x"}, "--volumetric: \"0.02x\" is not a number (-1000 to 1000)"},
        {{"--volumetric", "1e9"}, "--volumetric: \"1e9\" is out of range (-1000 to 1000)"},
        // The report names the scene measured: a word that names none is no scene.
        {{"--scene", "bogus"}, "--scene: \"bogus\" is not island or atelier"},
        {{"--scene", "Atelier"}, "--scene: \"Atelier\" is not island or atelier"},
        {{"--scene"}, "--scene: \"\" is not island or atelier"},
        // The render scale and the frame-time target: one line that names the range.
        {{"--scale", "0"}, "--scale \"0\": must be a number from 0.25 to 1 (the share of the output size)"},
        {{"--scale", "2"}, "--scale \"2\": must be a number from 0.25 to 1 (the share of the output size)"},
        {{"--scale", "x"}, "--scale \"x\": must be a number from 0.25 to 1 (the share of the output size)"},
        {{"--target-ms", "-40"}, "--target-ms \"-40\": must be a number from 1 to 1000 milliseconds"},
        {{"--target-ms", "inf"}, "--target-ms \"inf\": must be a number from 1 to 1000 milliseconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        BenchOptions o;
        std::string error;
        EXPECT_FALSE(parseWords(c.words, o, &error));
        EXPECT_EQ(error, c.error);
    }
}

// Level numbers run from 0 (Low) to 4 (Cinematic). An unknown word gives an empty list, not a
// default, and the match is exact: another case or a trailing space ("high ") selects nothing.
TEST(BenchOptions, QualityWordsSelectLevelsExactly) {
    EXPECT_EQ(velko::benchQualities("all"), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(velko::benchQualities("low"), (std::vector<int>{0}));
    EXPECT_EQ(velko::benchQualities("cinematic"), (std::vector<int>{4}));
    for (const char* word : {"High", "ultra", "", "ALL", "high "}) EXPECT_TRUE(velko::benchQualities(word).empty()) << word;
    EXPECT_STREQ(velko::kBenchQualityUsage, "--quality: all, low, medium, high, epic, cinematic or auto\n");
}

// --- Statistics and the measurement loop ---

TEST(BenchStatistics, P95Index) {
    // The expected index is 0.95 n rounded down: 21 frames give 19.95, so 19, and 10 give 9.5, so
    // 9. It stays below n for any n above 0; with no frames it is 0, which is not a valid index
    // into an empty list.
    const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 0}, {10, 9}, {19, 18}, {20, 19}, {21, 19},
                                               {100, 95}, {120, 114}, {200, 190}};
    for (const auto& [n, index] : cases) EXPECT_EQ(velko::p95Index(n), index) << n;
}

// A stand-in renderer: frame times, counts and GPU samples made up from the frame index, a
// pass list that grows with the level, and a window that closes after a number of polls.
class FakeTarget final : public velko::BenchTarget {
public:
    int pollsBeforeClose = -1;       // -1: never closes
    std::vector<int> started;        // levels started, in order
    std::vector<int> framesPerLevel;  // frames rendered per started level
    std::vector<float> progress;     // p of every frame of the first level

    // Counts down one successful poll at a time and, once at 0, keeps refusing. A start value of N
    // therefore allows exactly N polls, and the negative default never reaches 0.
    bool poll() override {
        if (pollsBeforeClose == 0) return false;
        if (pollsBeforeClose > 0) --pollsBeforeClose;
        return true;
    }
    // Has to run before frame(), which counts into the last framesPerLevel entry and writes to the
    // "Shadows" pass without a null check. The pass list only grows: a pass added at one level
    // stays listed at the next with a time of 0, which is how a pass that stopped running appears
    // to the benchmark.
    void startLevel(int quality) override {
        started.push_back(quality);
        framesPerLevel.push_back(0);
        mQuality = quality;
        // "Shadows" always runs, "Lighting" from Medium on, "Fog" only at Low.
        for (const char* name : {"Shadows", "Lighting", "Fog"})
            if (find(name) == nullptr && (std::string(name) != "Lighting" || quality >= 1)) mPasses.push_back({name});
        for (velko::GpuTimer::Pass& p : mPasses) p.lastGpuMs = 0.0f;  // the timer's reset
    }
    // Derives its figures from the frame index i, so the expected statistics can be worked out by
    // hand. Negative i means warm-up; p is the camera's progress along the path and is merely
    // recorded.
    velko::BenchFrame frame(int i, float p) override {
        ++framesPerLevel.back();
        // Later levels are left out, so an index into progress maps directly to a frame of the
        // first level.
        if (started.size() == 1) progress.push_back(p);
        // The newest sample: the frame index, so the mean over i = 4 .. end is known.
        find("Shadows")->lastGpuMs = static_cast<float>(i);
        // The pass is missing from the list until a level of Medium or above has started, hence
        // the null check.
        if (velko::GpuTimer::Pass* lighting = find("Lighting")) lighting->lastGpuMs = 2.0f;
        if (mQuality == 0) find("Fog")->lastGpuMs = 0.5f;
        // Frame times: warm-up and trailing frames far off, so that counting them shows.
        const double ms = i < 0 ? 1000.0 : 10.0 + (i * 7) % 13;
        // Render scales: 0.25 in the warm-up, then 0.5 and 1 by turns.
        const float scale = i < 0 ? 0.25f : (i % 2 == 0 ? 0.5f : 1.0f);
        // Draws are 100 + i and triangles 1000 (i + 1), so a reported count tells which frame it
        // came from: 119 draws means i = 19. In the warm-up the triangle product is negative or 0,
        // and a negative one wraps to a huge unsigned number.
        return velko::BenchFrame{ms, static_cast<uint32_t>(100 + i), static_cast<uint64_t>(1000 * (i + 1)), scale};
    }
    const std::vector<velko::GpuTimer::Pass>& passes() const override { return mPasses; }

private:
    // Returns null for a pass not listed yet, which is how startLevel avoids duplicates. The
    // pointer is good until the next push_back, which may move the passes.
    velko::GpuTimer::Pass* find(const std::string& name) {
        for (velko::GpuTimer::Pass& p : mPasses)
            if (p.name == name) return &p;
        return nullptr;
    }
    int mQuality = 0;
    // Kept across levels in order of first appearance. The benchmark sees this same list through
    // passes(), so its order is the order expected in the results.
    std::vector<velko::GpuTimer::Pass> mPasses;
};

// What runBenchmark printed.
struct ConsoleCapture {
    // tmpfile opens a file for both writing and reading that is removed when closed, so the output
    // can be read back without choosing a path. It returns null on failure, which the destructor
    // allows for.
    ConsoleCapture() : file(std::tmpfile()) {}
    ~ConsoleCapture() {
        if (file != nullptr) std::fclose(file);
    }
    // Rewinding is needed for the content and for the stream: C requires repositioning between
    // writing and reading. It reads from the start to the end on each call, so it can be called
    // repeatedly, as the closed-window test does.
    std::string text() const {
        std::string out;
        std::rewind(file);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
        return out;
    }
    std::FILE* file;
};

// Counts newline characters, so text after the last newline would not count as a line. Result
// lines end in a newline, which makes this the number of levels printed.
size_t countLines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n' ? 1 : 0;
    return n;
}

// A level is 8 warm-up frames, the frames asked for and 6 trailing ones: 8 + 200 + 6 = 214. One
// console line is expected per level.
TEST(BenchLoop, EachLevelRendersWarmUpMeasuredAndTrailingFrames) {
    FakeTarget target;
    ConsoleCapture console;
    ASSERT_NE(console.file, nullptr);
    const velko::BenchRun run = velko::runBenchmark(target, {0, 1, 2, 3, 4}, 200, console.file);
    EXPECT_FALSE(run.closed);
    EXPECT_EQ(target.started, (std::vector<int>{0, 1, 2, 3, 4}));
    // Parentheses matter here: they make five entries of 214, where braces would make the two
    // entries 5 and 214.
    EXPECT_EQ(target.framesPerLevel, (std::vector<int>(5, 214)));
    ASSERT_EQ(run.results.size(), 5u);
    EXPECT_EQ(countLines(console.text()), 5u);

    // p: 0 through the warm-up, i / 199 over the measured frames, 1 in the trailing ones.
    ASSERT_EQ(target.progress.size(), 214u);
    // Slot k holds frame i = k - 8, so the first 8 slots are the warm-up, slot 8 is the first
    // measured frame and slot 208 the first trailing one.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(target.progress[static_cast<size_t>(k)], 0.0f);
    EXPECT_FLOAT_EQ(target.progress[8 + 100], 100.0f / 199.0f);
    EXPECT_EQ(target.progress[8 + 199], 1.0f);
    for (int k = 208; k < 214; ++k) EXPECT_EQ(target.progress[static_cast<size_t>(k)], 1.0f);
}

// The 1000 ms warm-up frames would ruin the average if counted. Trailing frames lie in the same 10
// to 22 ms range, so they show in the average alone: the 20 measured frames average 15.4 ms, and
// counting the 6 trailing ones too would give 16.0.
TEST(BenchLoop, StatisticsCountOnlyTheMeasuredFrames) {
    FakeTarget target;
    ConsoleCapture console;
    const velko::BenchRun run = velko::runBenchmark(target, {2}, 20, console.file);
    ASSERT_EQ(run.results.size(), 1u);
    const BenchResult& r = run.results[0];
    // Measured times are 10 + (7 i mod 13) for i = 0..19.
    std::vector<double> times;
    double sum = 0.0;
    for (int i = 0; i < 20; ++i) {
        times.push_back(10.0 + (i * 7) % 13);
        sum += times.back();
    }
    // The percentile is an index into the sorted times. With 20 frames p95Index gives 19, the last
    // entry, so here the 95th percentile equals the maximum of 22.
    std::sort(times.begin(), times.end());
    EXPECT_EQ(r.quality, 2);
    EXPECT_DOUBLE_EQ(r.avgMs, sum / 20.0);
    EXPECT_EQ(r.minMs, 10.0);
    EXPECT_EQ(r.maxMs, 22.0);
    EXPECT_EQ(r.p95Ms, times[19]);
    // Counts of the last measured frame (i = 19), not of a trailing one.
    EXPECT_EQ(r.drawCalls, 119u);
    EXPECT_EQ(r.triangles, 20000u);
    // The render scale over the measured frames only: 0.5 and 1 by turns, no warm-up 0.25.
    EXPECT_DOUBLE_EQ(r.scale, 0.75);
    // 0.25 here would mean a warm-up frame was counted.
    EXPECT_EQ(r.minScale, 0.5);
    EXPECT_EQ(r.maxScale, 1.0);
}

// Pass times are averaged over a different window than frame times: from frame 4 to the last
// trailing frame. With 10 frames that is i = 4 to 15, 12 samples that add up to 114, so the mean
// is 9.5. Frames 0 to 9 alone would give 4.5.
TEST(BenchLoop, PassMeansStartAtFrameFourAndFollowTheTimersList) {
    FakeTarget target;
    ConsoleCapture console;
    const velko::BenchRun run = velko::runBenchmark(target, {0, 1}, 10, console.file);
    ASSERT_EQ(run.results.size(), 2u);
    // "Shadows" samples are the frame index, i = 4 .. 15: mean 9.5.
    using Passes = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(run.results[0].passes, (Passes{{"Shadows", 9.5}, {"Fog", 0.5}}));
    // The GPU total is the sum of the pass means: 9.5 + 0.5 here, and 9.5 + 0 + 2 at Medium.
    EXPECT_DOUBLE_EQ(run.results[0].gpuMs, 10.0);
    // At Medium "Fog" no longer runs (0 after the reset) and "Lighting" is new to the list.
    EXPECT_EQ(run.results[1].passes, (Passes{{"Shadows", 9.5}, {"Fog", 0.0}, {"Lighting", 2.0}}));
    EXPECT_DOUBLE_EQ(run.results[1].gpuMs, 11.5);
}

// A level cut short is still reported if at least one measured frame was rendered, with statistics
// over the frames it got; one closed during its warm-up is dropped. The loop polls once before
// each frame, so the number of polls picks the exact frame at which the window closes.
TEST(BenchLoop, AClosedWindowEndsTheRunWithOnlyTheLevelsMeasured) {
    struct Case {
        int polls;            // polls that succeed before the window closes
        size_t results;       // levels reported
        size_t lastFrames;    // measured frames of the last level reported
        size_t started;       // levels started
    };
    // 24 frames per level at --frames 10.
    const Case cases[] = {
        {0, 0, 0, 1},        // closed before the first frame
        {5, 0, 0, 1},        // closed during the first warm-up
        {24 + 8 + 3, 2, 3, 2},  // three frames into the second level's measurement
        {24 + 8 + 10, 2, 10, 2},  // during the second level's trailing frames
        {48, 2, 10, 3},      // closed at the third level's first poll
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.polls);
        FakeTarget target;
        target.pollsBeforeClose = c.polls;
        ConsoleCapture console;
        const velko::BenchRun run = velko::runBenchmark(target, {0, 1, 2, 3, 4}, 10, console.file);
        EXPECT_TRUE(run.closed);
        // A level is started before its first poll. That is why 0 polls still start one level, and
        // 48 polls, two full levels of 24, start a third that yields no result.
        EXPECT_EQ(target.started.size(), c.started);
        ASSERT_EQ(run.results.size(), c.results);
        EXPECT_EQ(countLines(console.text()), c.results);
        // back() on an empty vector is undefined, so the rows that expect no result skip this
        // part.
        if (c.results > 0) {
            const BenchResult& last = run.results.back();
            EXPECT_GT(last.avgMs, 0.0);
            // The last measured frame is i = lastFrames - 1 and reports 100 + i draws: 102 after
            // three measured frames, 109 after all ten, even when the window closes among the
            // trailing frames.
            EXPECT_EQ(last.drawCalls, 100u + static_cast<uint32_t>(c.lastFrames) - 1);
        }
        const std::string text = console.text();
        // Dividing by a frame count or an average of zero would print as "inf".
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    }
}

// --- Console ---

BenchResult sampleResult(int quality) {
    BenchResult r;
    r.quality = quality;
    r.avgMs = 16.6666;
    r.p95Ms = 21.257;
    r.minMs = 14.0;
    r.maxMs = 30.5;
    r.passes = {{"Shadows", 2.5}, {"Lighting", 4.25}};
    r.gpuMs = 6.75;
    r.drawCalls = 412;
    r.triangles = 1234567;
    r.scale = 0.625;
    r.minScale = 0.5;
    r.maxScale = 0.75;
    return r;
}

TEST(BenchConsole, ResultLineFormat) {
    const std::regex line(
        R"(^(\S+) +(\d+\.\d\d) ms avg  +(\d+\.\d\d) ms p95  +(\d+\.\d) fps   GPU +(\d+\.\d\d) ms   (\d+) draws  (\d+)k tris   scale (\d\.\d\d)\n$)");
    std::smatch m;
    // The match object keeps iterators into the string it searched, so the text needs a name and
    // must outlive the checks on m. The same holds for the second line below.
    const std::string text = velko::benchResultLine(sampleResult(3));
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_EQ(m[1], "Epic");
    EXPECT_EQ(m[2], "16.67");
    EXPECT_EQ(m[3], "21.26");
    // 1000 / 16.6666 is 60.0002, shown with one decimal.
    EXPECT_EQ(m[4], "60.0");
    EXPECT_EQ(m[5], "6.75");
    EXPECT_EQ(m[6], "412");
    // Triangles are printed in thousands and rounded, not cut: 1234567 gives 1235.
    EXPECT_EQ(m[7], "1235");
    // 0.625 is exact in binary, a true tie between 0.62 and 0.63, and is expected to go to the
    // even digit. A formatter that rounds halves up would break this and the pass table.
    EXPECT_EQ(m[8], "0.62");
    // Column widths: the name in 10, the average in 8.
    EXPECT_EQ(text.substr(0, 20), "Epic          16.67 ");

    // A result with no times set: the frame rate must come out as 0.0 and not as 1000 divided by
    // zero. "Cinematic" is also the longest level name, 9 characters in the column of 10.
    BenchResult empty;
    empty.quality = 4;
    const std::string zero = velko::benchResultLine(empty);
    EXPECT_TRUE(std::regex_match(zero, m, line)) << zero;
    EXPECT_EQ(m[4], "0.0") << "no infinite frame rate";
}

// The rows are the union of the passes of all levels, in order of first appearance. "Ambient
// Occlusion" is known only to the second level, so the first gets 0.00 in that row instead of a
// gap that would shift the columns.
TEST(BenchConsole, PassTableListsEveryPassOnceWithZerosWhereALevelLacksIt) {
    BenchResult low = sampleResult(0);
    low.passes = {{"Shadows", 1.0}};
    BenchResult high = sampleResult(2);
    high.passes = {{"Shadows", 2.0}, {"Ambient Occlusion", 0.25}};
    const std::string table = velko::benchPassTable({low, high});
    EXPECT_EQ(table,
              "\nGPU ms per pass             Low       High\n"
              "Render scale               0.62       0.62\n"
              "Shadows                    1.00       2.00\n"
              "Ambient Occlusion          0.00       0.25\n");
}

// --- JSON report ---

nlohmann::json parseReport(const std::string& text) {
    // The last argument turns exceptions off: text that is not JSON gives a discarded value
    // instead of a throw. The check below reports it but does not stop the caller, which still
    // receives that value.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << text;
    return json;
}

// The layout is checked on the raw text first, because the parsed object sorts its keys and drops
// spacing and trailing zeros, so neither the key order nor "14.000" could be seen there. The
// parsed values are checked afterwards.
TEST(BenchReport, HoldsEveryKeyInTheDocumentedLayout) {
    velko::BenchReportInfo info;
    info.scene = "island";
    info.gpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
    info.volumetricFog = 0.02;
    info.width = 320;
    info.height = 180;
    info.frames = 10;
    info.targetMs = 40.0;
    std::vector<BenchResult> results;
    for (int q = 0; q < 5; ++q) results.push_back(sampleResult(q));
    const std::string text = velko::benchJsonReport(info, results);
    EXPECT_TRUE(text.starts_with("{\n  \"engine\": \"Velko Engine 0.3\",\n  \"scene\": \"island\",\n  \"gpu\": \"llvmpipe"))
        << text;
    EXPECT_NE(text.find("\n    {\"quality\": \"Low\", \"avg_ms\": 16.667, \"p95_ms\": 21.257, \"min_ms\": 14.000, "
                        "\"max_ms\": 30.500, \"gpu_ms\": 6.750, \"scale\": 0.625, \"min_scale\": 0.500, \"max_scale\": 0.750, "
                        "\"draw_calls\": 412, \"triangles\": 1234567, "
                        "\"passes\": {\"Shadows\": 2.500, \"Lighting\": 4.250}},\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Cinematic\""), std::string::npos);
    // The last result must have no comma after it, unlike the Low line above, since JSON forbids a
    // trailing comma.
    EXPECT_TRUE(text.ends_with("4.250}}\n  ]\n}\n")) << text;

    const nlohmann::json json = parseReport(text);
    EXPECT_EQ(json["engine"], "Velko Engine 0.3");
    EXPECT_EQ(json["gpu"], info.gpu);
    // The sky was never set in info, so this is the default.
    EXPECT_EQ(json["sky"], "procedural");
    EXPECT_DOUBLE_EQ(json["volumetric_fog"].get<double>(), 0.02);
    EXPECT_EQ(json["resolution"], nlohmann::json::array({320, 180}));
    EXPECT_EQ(json["frames"], 10);
    EXPECT_EQ(json["target_ms"], 40.0);
    EXPECT_EQ(json["pass_times"], "gpu_timer");
    info.exactPasses = true;
    EXPECT_EQ(parseReport(velko::benchJsonReport(info, results))["pass_times"], "exact");
    ASSERT_EQ(json["results"].size(), 5u);
    const char* keys[] = {"quality",   "avg_ms",    "p95_ms",     "min_ms",    "max_ms",   "gpu_ms",
                          "scale",     "min_scale", "max_scale",  "draw_calls", "triangles", "passes"};
    for (const nlohmann::json& r : json["results"]) {
        // Twelve members here and the twelve names found below together prove that a result holds
        // these keys and no others.
        EXPECT_EQ(r.size(), 12u);
        for (const char* key : keys) EXPECT_TRUE(r.contains(key)) << key;
    }
    EXPECT_EQ(json["results"][4]["quality"], "Cinematic");
    EXPECT_EQ(json["results"][4]["passes"]["Lighting"], 4.25);

    // No result (a window closed at once) is still a report.
    const nlohmann::json none = parseReport(velko::benchJsonReport(info, {}));
    // The key must still be there and hold an empty array, so a reader can loop over it without a
    // special case.
    EXPECT_TRUE(none["results"].is_array() && none["results"].empty());
}

// The same string is used as scene, GPU name and pass name, so it is tested both as a JSON value
// and as an object key. Unescaped, the second row would end its string early and add a second
// "scene" key.
TEST(BenchReport, HostileStringsAreEscaped) {
    struct Case {
        std::string raw;
        // Bytes that are not valid UTF-8 are replaced one for one: the two bytes of the cut
        // sequence give two U+FFFD, the three of the surrogate give three. The row with a NUL
        // passes its length, 8, because a plain literal would end at the NUL.
        std::string parsed;  // what a JSON reader gets back
    };
    const Case cases[] = {
        {"forest", "forest"},
        {"\"}, \"scene\": \"x", "\"}, \"scene\": \"x"},
        {"back\\slash", "back\\slash"},
        {"two\nlines\r\tand\x01\x1f\x7f", "two\nlines\r\tand\x01\x1f\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // UTF-8 kept
        {"bad\xff", "bad\xef\xbf\xbd"},                  // not UTF-8: U+FFFD
        {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},  // a sequence cut short
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},        // an overlong '/'
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        velko::BenchReportInfo info;
        info.scene = c.raw;
        info.gpu = c.raw;
        BenchResult r = sampleResult(0);
        r.passes = {{c.raw, 1.0}};
        const nlohmann::json json = parseReport(velko::benchJsonReport(info, {r}));
        // Stops before the lookups, which need a real object to work on.
        ASSERT_FALSE(json.is_discarded());
        EXPECT_EQ(json["scene"], c.parsed);
        EXPECT_EQ(json["gpu"], c.parsed);
        EXPECT_TRUE(json["results"][0]["passes"].contains(c.parsed));
    }
}

// JSON has no way to write infinity or NaN, so a single such number printed as it is would make
// the whole report unreadable. Each is replaced by null on its own, and a finite neighbour such as
// min_ms keeps its value.
TEST(BenchReport, NumbersThatAreNotFiniteBecomeNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    velko::BenchReportInfo info;
    info.volumetricFog = nan;
    BenchResult r = sampleResult(1);
    r.avgMs = inf;
    r.p95Ms = -inf;
    r.gpuMs = nan;
    r.passes = {{"Fog", nan}};
    const std::string text = velko::benchJsonReport(info, {r});
    const nlohmann::json json = parseReport(text);
    EXPECT_TRUE(json["volumetric_fog"].is_null());
    EXPECT_TRUE(json["results"][0]["avg_ms"].is_null());
    EXPECT_TRUE(json["results"][0]["p95_ms"].is_null());
    EXPECT_TRUE(json["results"][0]["gpu_ms"].is_null());
    EXPECT_TRUE(json["results"][0]["passes"]["Fog"].is_null());
    EXPECT_EQ(json["results"][0]["min_ms"], 14.0);
}

// --- Camera paths ---

TEST(BenchPaths, IslandCameraAlongThePath) {
    struct Case {
        float p;
        velko::Vec3 target, position;
    };
    const Case cases[] = {
        {0.0f, {-14.0f, 6.0f, 20.0f}, {-65.3030f, 76.0f, -120.9539f}},
        {0.5f, {-10.0f, 6.0f, 15.0f}, {-50.0f, 24.0f, 15.0f}},
        {1.0f, {-6.0f, 6.0f, 10.0f}, {-57.3029f, 75.99986f, 150.9536f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        const velko::Camera cam = velko::islandBenchCamera(c.p);
        EXPECT_NEAR(cam.target.x, c.target.x, 1e-4f);
        EXPECT_NEAR(cam.target.y, c.target.y, 1e-4f);
        EXPECT_NEAR(cam.target.z, c.target.z, 1e-4f);
        // The position gets a wider tolerance than the target, as its expected values are rounded
        // and larger.
        EXPECT_NEAR(cam.position.x, c.position.x, 2e-3f);
        EXPECT_NEAR(cam.position.y, c.position.y, 2e-3f);
        EXPECT_NEAR(cam.position.z, c.position.z, 2e-3f);
        EXPECT_EQ(cam.up.y, 1.0f);
        // 55 degrees in radians.
        EXPECT_FLOAT_EQ(cam.fovY, 0.9599311f);
        EXPECT_EQ(cam.nearPlane, 0.1f);
        EXPECT_EQ(cam.farPlane, 2000.0f);
    }
}

// Five shots leave four gaps, each a quarter of p, so p = 0, 0.25, 0.5, 0.75 and 1 fall exactly on
// a shot. In between, position, target and field of view are all blended with the same eased
// factor.
TEST(BenchPaths, AtelierCameraThroughTheShots) {
    const std::vector<velko::ShowcaseShot>& shots = velko::atelierShots();
    ASSERT_EQ(shots.size(), 5u);
    // Takes the field of view in degrees, as it is easier to read, and converts it to the radians
    // the camera holds.
    auto expectOn = [](const velko::Camera& cam, const velko::Vec3& position, const velko::Vec3& target, float fovDeg) {
        EXPECT_NEAR(cam.position.x, position.x, 1e-5f);
        EXPECT_NEAR(cam.position.y, position.y, 1e-5f);
        EXPECT_NEAR(cam.position.z, position.z, 1e-5f);
        EXPECT_NEAR(cam.target.x, target.x, 1e-5f);
        EXPECT_NEAR(cam.target.y, target.y, 1e-5f);
        EXPECT_NEAR(cam.target.z, target.z, 1e-5f);
        EXPECT_NEAR(cam.fovY, fovDeg * 0.017453292f, 1e-6f);
        EXPECT_EQ(cam.up.y, 1.0f);
        EXPECT_EQ(cam.nearPlane, 0.1f);
        EXPECT_EQ(cam.farPlane, 2000.0f);
    };
    // p = 0: "hall"; p = 0.5: "hearth", the middle shot; p = 1: "floor", exactly.
    expectOn(velko::atelierBenchCamera(shots, 0.0f), {4.3f, 1.75f, 5.4f}, {-1.2f, 1.15f, -1.8f}, 62.0f);
    expectOn(velko::atelierBenchCamera(shots, 0.5f), {1.5f, 1.25f, -2.3f}, {-0.05f, 0.75f, -5.6f}, 52.0f);
    const velko::Camera last = velko::atelierBenchCamera(shots, 1.0f);
    // Compared exactly, without a tolerance: p = 1 has to end on the last shot itself, although no
    // gap starts there to blend into.
    EXPECT_EQ(last.position.x, 1.6f);
    EXPECT_EQ(last.position.y, 0.32f);
    EXPECT_EQ(last.target.z, -2.0f);
    expectOn(last, {1.6f, 0.32f, 5.3f}, {-2.6f, 0.6f, -2.0f}, 60.0f);
    // Eased within a gap: halfway between "hearth" and "chess" at p = 0.625, and a quarter of
    // the way there (f = 0.25) only 0.15625 of the distance (smoothstep).
    expectOn(velko::atelierBenchCamera(shots, 0.625f), {1.225f, 1.15f, -0.725f}, {0.135f, 0.805f, -2.66f}, 46.0f);
    // p = 0.5625 is 2.25 gaps along, so f = 0.25 in the gap after "hearth", and smoothstep gives 3
    // · 0.0625 - 2 · 0.015625 = 0.15625. Halfway through a gap smoothstep equals plain blending,
    // so only a point like this one shows the easing.
    const velko::Camera eased = velko::atelierBenchCamera(shots, 0.5625f);
    EXPECT_NEAR(eased.position.x, 1.5f + (0.95f - 1.5f) * 0.15625f, 1e-5f);
    // The field of view narrows from 52 to 40 degrees over this gap, giving 50.125 here.
    EXPECT_NEAR(eased.fovY, (52.0f - 12.0f * 0.15625f) * 0.017453292f, 1e-6f);
}

}  // namespace
