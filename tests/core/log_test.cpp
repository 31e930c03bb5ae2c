#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace velko {
namespace {

// The history cannot be cleared, so each test works from whatever earlier tests left.
const LogEntry& lastEntry() { return logHistory().back(); }

// Restores the default console level when a test ends.
struct LogLevelGuard {
    ~LogLevelGuard() { setLogLevel(LogLevel::Info); }
};

TEST(Log, PrintsByLevelToTheRightStream) {
    LogLevelGuard guard;
    struct Case { LogLevel level; const char* out; const char* err; };
    const Case cases[] = {
        {LogLevel::Debug, "", ""},  // recorded only
        {LogLevel::Info, "[velko:info] Editor: 3 actors\n", ""},
        {LogLevel::Warn, "", "[velko:warn] Editor: 3 actors\n"},
        {LogLevel::Error, "", "[velko:error] Editor: 3 actors\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        log(c.level, "Editor: %d actors", 3);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(lastEntry().level, static_cast<int>(c.level));
        EXPECT_EQ(lastEntry().text, "Editor: 3 actors");
    }
}

TEST(Log, MinimumLevelFiltersTheConsoleOnly) {
    LogLevelGuard guard;
    setLogLevel(LogLevel::Debug);
    testing::internal::CaptureStdout();
    log(LogLevel::Debug, "probe %s", "d");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[velko:debug] probe d\n");

    setLogLevel(LogLevel::Error);
    const size_t before = logHistory().size();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log(LogLevel::Info, "quiet info");
    log(LogLevel::Warn, "quiet warn");
    log(LogLevel::Error, "loud error");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[velko:error] loud error\n");
    // Every level still reaches the history (unless a trim happened, which needs 1000).
    if (before < 997) {
        ASSERT_EQ(logHistory().size(), before + 3);
        EXPECT_EQ(logHistory()[before].text, "quiet info");
        EXPECT_EQ(logHistory()[before + 1].text, "quiet warn");
    } else {
        EXPECT_EQ(logHistory()[logHistory().size() - 3].text, "quiet info");
    }
}

TEST(Log, TextIsNeverFormattedTwice) {
    testing::internal::CaptureStdout();
    log(LogLevel::Info, "%s", "100%d %s %n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[velko:info] 100%d %s %n\n");
    EXPECT_EQ(lastEntry().text, "100%d %s %n");
}

TEST(Log, LongMessagesAreCutTo1023Bytes) {
    LogLevelGuard guard;
    setLogLevel(LogLevel::Error);  // keep the console quiet
    struct Case { size_t length; size_t kept; };
    const Case cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'x');
        text[0] = 'A';
        log(LogLevel::Info, "%s", text.c_str());
        EXPECT_EQ(lastEntry().text, text.substr(0, c.kept));
    }
    // The printed line carries the cut text too.
    setLogLevel(LogLevel::Info);
    testing::internal::CaptureStderr();
    log(LogLevel::Warn, "%s", std::string(2000, 'y').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[velko:warn] " + std::string(1023, 'y') + "\n");
}

// Bytes of another encoding (a Latin-1 name, a broken line of a preferences file) reach the
// terminal and the history as \xHH; well-formed UTF-8 passes unchanged. printableText escapes
// the same bytes and the control bytes besides.
TEST(Log, BytesThatAreNoUtf8AreWrittenAsEscapes) {
    LogLevelGuard guard;
    struct Case {
        const char* text;
        const char* logged;
        const char* printable;
    };
    const Case cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82"},                                    // 2, 3 and 4 bytes
        {"caf\xE9 ok", "caf\\xE9 ok", "caf\\xE9 ok"},                                      // Latin-1
        {"\xC0\xAF|\xE0\x80\xAF", "\\xC0\\xAF|\\xE0\\x80\\xAF", "\\xC0\\xAF|\\xE0\\x80\\xAF"},  // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},                            // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},              // past U+10FFFF
        {"end \xE2\x82", "end \\xE2\\x82", "end \\xE2\\x82"},                              // cut short
        {"\x80 \xFF\xFE", "\\x80 \\xFF\\xFE", "\\x80 \\xFF\\xFE"},                         // no lead byte
        {"tab\there\x1B[2J", "tab\there\x1B[2J", "tab\\x09here\\x1B[2J"},                  // controls
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printableText(c.text));
        testing::internal::CaptureStderr();
        log(LogLevel::Warn, "prefs: %s", c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("[velko:warn] prefs: ") + c.logged + "\n");
        EXPECT_EQ(lastEntry().text, std::string("prefs: ") + c.logged);
        EXPECT_EQ(printableText(c.text), c.printable);
    }

    // A message cut at 1023 bytes inside a character loses the stub instead of escaping it;
    // one whose escapes would pass the limit is cut before an escape, never inside one.
    setLogLevel(LogLevel::Error);
    log(LogLevel::Info, "%s\xE2\x82\xAC", std::string(1021, 'a').c_str());
    EXPECT_EQ(lastEntry().text, std::string(1021, 'a'));
    log(LogLevel::Info, "%s", (std::string(1000, 'b') + std::string(40, '\xFF')).c_str());
    EXPECT_EQ(lastEntry().text.size(), 1020u);
    EXPECT_TRUE(lastEntry().text.ends_with("\\xFF")) << lastEntry().text.substr(990);
}

TEST(Log, HistoryKeepsAtMost1000AndDropsTheOldest100) {
    LogLevelGuard guard;
    setLogLevel(LogLevel::Error);  // keep the console quiet
    // Bring the history to exactly 999 entries from wherever earlier tests left it.
    for (int i = 0; logHistory().size() != 999; ++i) {
        ASSERT_LT(i, 2000);
        log(LogLevel::Debug, "fill %d", i);
    }
    log(LogLevel::Info, "entry 1000");
    ASSERT_EQ(logHistory().size(), 1000u);
    const std::string the101st = logHistory()[100].text;
    const std::string the102nd = logHistory()[101].text;

    log(LogLevel::Info, "entry 1001");
    const std::vector<LogEntry>& h = logHistory();
    ASSERT_EQ(h.size(), 901u);
    EXPECT_EQ(h[0].text, the101st);
    EXPECT_EQ(h[1].text, the102nd);
    EXPECT_EQ(h[899].text, "entry 1000");
    EXPECT_EQ(h[900].text, "entry 1001");
    for (size_t i = 1; i < h.size(); ++i) EXPECT_LE(h[i - 1].time, h[i].time);

    // It never grows past 1000 however much is logged.
    for (int i = 0; i < 2500; ++i) {
        log(LogLevel::Debug, "more %d", i);
        ASSERT_LE(logHistory().size(), 1000u);
    }
    EXPECT_EQ(logHistory().back().text, "more 2499");
}

TEST(Clock, SecondsIsMonotonicAndInSeconds) {
    double a = seconds();
    double b = seconds();
    EXPECT_GE(b, a);
    EXPECT_GE(a, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double c = seconds();
    // Only a lower bound: a busy machine may sleep longer, never shorter.
    EXPECT_GE(c - b, 0.195);
    EXPECT_LT(c - b, 30.0);  // and the unit is seconds, not milliseconds or nanoseconds
}

}  // namespace
}  // namespace velko
