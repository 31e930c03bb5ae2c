// The shell's shared options.

#include "apps/shell/app.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Runs parseAppArgs over the words (argv[0] is added) on a config with frames 5 and a
// screenshot already set, so that "reads as empty" is visible.
struct ParsedArgs {
    velko::AppConfig config;
    bool ok = false;
    std::string error;
};

ParsedArgs parseArgs(std::vector<std::string> words) {
    words.insert(words.begin(), "velko-test");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    ParsedArgs p;
    p.config.frames = 5;
    p.config.startTime = 2.0;
    p.config.screenshot = "before.png";
    p.ok = velko::parseAppArgs(p.config, static_cast<int>(argv.size()), argv.data(), &p.error);
    return p;
}

TEST(AppArgs, ReadsTheSharedOptionsAndSkipsOthers) {
    const ParsedArgs p = parseArgs({"--yaw", "40", "--headless", "model.glb", "--frames", "3", "--time", "12.5",
                            "--screenshot", "out.png", "--size", "640x480", "--no-floor"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.config.headless);
    EXPECT_EQ(p.config.frames, 3);
    EXPECT_DOUBLE_EQ(p.config.startTime, 12.5);
    EXPECT_EQ(p.config.screenshot, "out.png");
    EXPECT_EQ(p.config.width, 640);
    EXPECT_EQ(p.config.height, 480);
    EXPECT_EQ(p.config.title, "Velko Engine");
    EXPECT_TRUE(p.config.vsync);
    EXPECT_TRUE(p.config.physics);
    EXPECT_TRUE(p.config.audio);
}

TEST(AppArgs, AnOptionInLastPositionReadsTheEmptyString) {
    ParsedArgs p = parseArgs({"--time"});
    EXPECT_DOUBLE_EQ(p.config.startTime, 0.0);
    p = parseArgs({"--screenshot"});
    EXPECT_EQ(p.config.screenshot, "");
    p = parseArgs({"--size"});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.config.width, 1280);
    EXPECT_EQ(p.config.height, 720);
}

TEST(AppArgs, AValueWordIsConsumedEvenWhenItLooksLikeAnOption) {
    const ParsedArgs p = parseArgs({"--screenshot", "--headless"});
    EXPECT_EQ(p.config.screenshot, "--headless");
    EXPECT_FALSE(p.config.headless);
}

TEST(AppArgs, SizeIsWxHOrTheWidthAlone) {
    struct Case {
        const char* value;
        int width, height;
    };
    const Case cases[] = {
        {"1920", 1920, 720}, {"640x480", 640, 480}, {"640X480", 640, 480}, {"1x1", 1, 1}, {"8192x8192", 8192, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ParsedArgs p = parseArgs({"--size", c.value});
        EXPECT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.config.width, c.width);
        EXPECT_EQ(p.config.height, c.height);
    }
}

// Outside the range, and malformed alike: "garbage" and "10x" were taken as the default size
// or half of it, without a word.
TEST(AppArgs, RefusesSizesOutsideTheAcceptedRangeOrMalformed) {
    for (const char* value : {"0x0", "-5x10", "100000x100000", "640x0", "0", "8193x100", "100x8193",
                              "99999999999x10", "10x-99999999999", "garbage", "10x", "x600", "800xabc",
                              "640x480junk", "640x480x2", " 640x480", "640 x 480"}) {
        SCOPED_TRACE(value);
        const ParsedArgs p = parseArgs({"--size", value});
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, std::string("--size ") + value +
                               ": width and height must be whole numbers from 1 to 8192, written WxH (or W alone)");
    }
}

// A program's whole command line in one call (what games use): --help and --version end the
// program with status 0 before any value is checked, a refused value with status 2, and each
// word that is no option of the program or the shell (nor the value of one) draws one warning
// naming it and listing the options; the run goes on.
TEST(AppArgs, OneCallAnswersHelpRefusesValuesAndWarnsAboutUnknownOptions) {
    static constexpr velko::AppOption own[] = {{"--quality", "WORD", "how good"}, {"--no-floor", nullptr, "no floor"}};
    static constexpr velko::ProgramInfo program{.name = "velko-test", .summary = "test", .usage = "", .options = own};
    struct Result {
        std::optional<int> status;
        std::string printed;
        std::vector<std::string> warnings;
        velko::AppConfig config;
    };
    const auto run = [](std::vector<std::string> words, bool frameTarget) {
        words.insert(words.begin(), "velko-test");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        Result r;
        r.config.takesFrameTarget = frameTarget;
        const size_t from = velko::logHistory().size();
        ::testing::internal::CaptureStdout();
        r.status = velko::parseAppArgs(r.config, program, static_cast<int>(argv.size()), argv.data());
        r.printed = ::testing::internal::GetCapturedStdout();
        for (size_t i = from; i < velko::logHistory().size(); ++i) r.warnings.push_back(velko::logHistory()[i].text);
        return r;
    };

    const std::string list = " ignored (the options: --quality WORD, --no-floor, --headless, --frames N, --time T, "
                             "--screenshot PATH, --size WxH, --scale S";
    // "--frames" after "--quality" is its value, "-5" the value of the second "--frames",
    // "--scale" the value of "--size" (which then refuses it: the run ends before any warning).
    Result r = run({"--qualty", "low", "--quality", "--frames", "--frames", "7", "model.glb", "--no-floor", "-x",
                    "--target-ms", "40"},
                   false);
    EXPECT_FALSE(r.status.has_value());
    EXPECT_EQ(r.config.frames, 7);
    const std::string tail = ", --help, --version)";
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"Unknown option \"--qualty\"," + list + tail,
                                                    "Unknown option \"-x\"," + list + tail,
                                                    "Unknown option \"--target-ms\"," + list + tail}));
    // A program that takes "--target-ms" lists it with the shell's options and reads it.
    r = run({"--target-ms", "40", "--bogus"}, true);
    EXPECT_FALSE(r.status.has_value());
    EXPECT_FLOAT_EQ(r.config.frameTargetMs, 40.0f);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"Unknown option \"--bogus\"," + list + ", --target-ms T" + tail}));

    r = run({"--frames", "x", "--help"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.printed.rfind("Usage: velko-test\nTest.\n\nOptions:\n  --quality WORD          how good\n", 0), 0u)
        << r.printed;
    EXPECT_NE(r.printed.find("\n  --scale S  "), std::string::npos) << r.printed;
    EXPECT_EQ(r.printed.find("--target-ms"), std::string::npos) << r.printed;
    r = run({"--version"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.printed, std::string("velko-test ") + velko::engineVersion() + "\n");

    r = run({"--bogus", "--frames", "x"}, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{"--frames x: must be a whole number of frames from 0 (no limit) to 1000000"}));
}

TEST(AppArgs, TimesThatDoNotParseReadAsZero) {
    const ParsedArgs p = parseArgs({"--time", "soon"});
    EXPECT_TRUE(p.ok);
    EXPECT_DOUBLE_EQ(p.config.startTime, 0.0);
}

// A frame count that is not one, or one that saturated, would have meant a run without end:
// only a whole number from 0 (no limit) to a million is taken, and a "--frames" without its
// value is refused too.
TEST(AppArgs, FrameCountsAreWholeNumbersInRange) {
    struct Case { const char* value; int frames; };
    const Case taken[] = {{"0", 0}, {"3", 3}, {"+7", 7}, {"007", 7}, {"1000000", 1000000}, {"0001000000", 1000000}};
    for (const Case& c : taken) {
        SCOPED_TRACE(c.value);
        const ParsedArgs p = parseArgs({"--frames", c.value});
        EXPECT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.config.frames, c.frames);
    }
    for (const char* value : {"many", "", "-1", "-99999999999", "3x", "1.5", " 3", "+", "nan", "1000001",
                              "99999999999", "2147483648", "99999999999999999999999"}) {
        SCOPED_TRACE(value);
        const ParsedArgs p = parseArgs({"--frames", value, "--headless"});
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, std::string("--frames ") + value +
                               ": must be a whole number of frames from 0 (no limit) to 1000000");
        EXPECT_EQ(p.config.frames, 5);
    }
    const ParsedArgs last = parseArgs({"--headless", "--frames"});
    EXPECT_FALSE(last.ok);
    EXPECT_EQ(last.error, "--frames: must be a whole number of frames from 0 (no limit) to 1000000");
}

// A headless run has no window to close. With a screenshot and no frame limit it takes the
// shot of its first frame; with neither it is refused, as nothing would end it.
TEST(AppArgs, AHeadlessRunNeedsAFrameLimitOrAScreenshot) {
    // On the defaults (no frame limit).
    const auto parseFresh = [](std::vector<std::string> words, std::string& error) {
        words.insert(words.begin(), "velko-test");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        velko::AppConfig config;
        config.frames = velko::parseAppArgs(config, static_cast<int>(argv.size()), argv.data(), &error) ? config.frames
                                                                                                      : -1;
        return config.frames;
    };
    std::string error;
    EXPECT_EQ(parseFresh({"--headless"}, error), -1);
    EXPECT_EQ(error, "--headless needs --frames N or --screenshot PATH: a run without a window has nothing else to end it");
    EXPECT_EQ(parseFresh({"--headless", "--frames", "0", "--screenshot"}, error), -1);  // no screenshot after all

    struct Case {
        std::vector<std::string> words;
        int frames;
    };
    const Case cases[] = {
        {{"--headless", "--screenshot", "x.png"}, 1},                  // the first frame, settled
        {{"--screenshot", "x.png", "--frames", "0", "--headless"}, 1},  // 0 is no limit
        {{"--headless", "--frames", "4"}, 4},
        {{"--frames", "0"}, 0},  // a window: closing it ends the run
        {{}, 0},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& w : c.words) joined += w + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(parseFresh(c.words, error), c.frames) << error;
    }
}

// The animation clock counts float seconds: far out, the animations reach infinity and the
// picture went black, and from 2^17 s on one frame no longer differs from the next.
TEST(AppArgs, RefusesTimesBeyondWhatTheAnimationClockHolds) {
    for (const char* value : {"nan", "inf", "-inf", "infinity", "1e999", "1e38", "3.5e38", "100000.5", "-1e6"}) {
        SCOPED_TRACE(value);
        const ParsedArgs p = parseArgs({"--time", value});
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, std::string("--time ") + value +
                               ": must be a number of seconds from -100000 to 100000 (beyond, the animation clock "
                               "no longer tells one frame from the next)");
        EXPECT_DOUBLE_EQ(p.config.startTime, 2.0);
    }
    for (const double t : {100000.0, -100000.0, 86400.0}) {
        const ParsedArgs p = parseArgs({"--time", std::to_string(t)});
        EXPECT_TRUE(p.ok) << p.error;
        EXPECT_DOUBLE_EQ(p.config.startTime, t);
    }
}

// The render scale and the frame-time target: a number in range, else one line that names the
// range; --target-ms only for a program that says it takes it (velko-showcase; the viewer
// does not).
TEST(AppArgs, ScaleAndFrameTargetAreNumbersInTheirRanges) {
    struct Case {
        std::vector<std::string> words;
        bool takesTarget;
        bool ok;
        float scale, targetMs;
        std::string error;
    };
    const std::string scaleRange = ": must be a number from 0.25 to 1 (the share of the output size)";
    const std::string targetRange = ": must be a number from 1 to 1000 milliseconds";
    const Case cases[] = {
        {{"--scale", "0.5"}, false, true, 0.5f, 0.0f, ""},
        {{"--scale", "0.25", "--target-ms", "40"}, true, true, 0.25f, 40.0f, ""},
        {{"--scale", "1"}, false, true, 1.0f, 0.0f, ""},
        {{"--scale", "0.2"}, false, false, 1.0f, 0.0f, "--scale \"0.2\"" + scaleRange},
        {{"--scale", "1.5"}, false, false, 1.0f, 0.0f, "--scale \"1.5\"" + scaleRange},
        {{"--scale", "half"}, false, false, 1.0f, 0.0f, "--scale \"half\"" + scaleRange},
        {{"--scale", "nan"}, false, false, 1.0f, 0.0f, "--scale \"nan\"" + scaleRange},
        {{"--scale"}, false, false, 1.0f, 0.0f, "--scale \"\"" + scaleRange},
        {{"--target-ms", "0"}, true, false, 1.0f, 0.0f, "--target-ms \"0\"" + targetRange},
        {{"--target-ms", "5000"}, true, false, 1.0f, 0.0f, "--target-ms \"5000\"" + targetRange},
        // Not the viewer's: skipped with its value like any other word of the program's own.
        {{"--target-ms", "40"}, false, true, 1.0f, 0.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "velko-test");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        velko::AppConfig config;
        config.takesFrameTarget = c.takesTarget;
        std::string error;
        EXPECT_EQ(velko::parseAppArgs(config, static_cast<int>(argv.size()), argv.data(), &error), c.ok);
        EXPECT_EQ(error, c.error);
        if (!c.ok) continue;
        EXPECT_EQ(config.renderScale, c.scale);
        EXPECT_EQ(config.frameTargetMs, c.targetMs);
    }
}

}  // namespace
