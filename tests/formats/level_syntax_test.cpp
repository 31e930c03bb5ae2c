// Level text lexical layer: tokens, numbers, printing, quoting, error lines and the path rule.
#include "engine/formats/level_syntax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velko {
namespace {

using Tokens = std::vector<std::string>;

Tokens split(std::string_view line) {
    Tokens t;
    splitLevelLine(line, t);
    return t;
}

TEST(LevelSyntax, SplitsLinesIntoTokens) {
    struct Case {
        std::string line;
        Tokens tokens;
    };
    const Case cases[] = {
        {"mesh \"Crate 1\" color 1 0.5 0", {"mesh", "Crate 1", "color", "1", "0.5", "0"}},
        {"  \tsun\t0 -1  0  ", {"sun", "0", "-1", "0"}},
        {R"(a "say \"hi\"" "back\\slash")", {"a", "say \"hi\"", "back\\slash"}},
        {R"(a "\n\q")", {"a", "nq"}},                      // a backslash takes the next byte
        {R"(a "open to the end)", {"a", "open to the end"}},  // unclosed quote: rest of line
        {"a \"trail\\", {"a", "trail\\"}},                 // lone backslash at the end stays
        {"a \"", {"a", ""}},                               // a quote as last byte: empty token
        {"a \"\" b", {"a", "", "b"}},
        {"\"q\"tail", {"q", "tail"}},                      // scanning resumes after the quote
        {"ab\"cd", {"ab\"cd"}},                            // quotes inside unquoted text stay
        {"x#y", {"x#y"}},
        {"x #y z", {"x"}},
        {"# only a comment", {}},
        {" \t ", {}},
        {"", {}},
        {"end\r", {"end\r"}},                              // CR is an ordinary byte
        {"color 0.5\r", {"color", "0.5\r"}},
        {R"(n "\x41\x0a\x7F!" "\x4g" "\x")", {"n", "A\n\x7f!", "x4g", "x"}},
        {std::string("n \"a\0b\"", 7), {"n", std::string("a\0b", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split(c.line), c.tokens);
    }
}

TEST(LevelSyntax, ReadsNumbersWithStrtofRules) {
    struct Case {
        std::string token;
        float value;
        bool ok;
    };
    const Case cases[] = {
        {"1", 1.0f, true},       {"-0.25", -0.25f, true}, {"0x10", 16.0f, true},
        {"0x1p3", 8.0f, true},   {"1e3", 1000.0f, true},  {"2.5m", 2.5f, true},
        {"0.5\r", 0.5f, true},   {" 7", 7.0f, true},      {"INF", INFINITY, true},
        {"-infinity", -INFINITY, true},
        {"", 0.0f, false},       {"-", 0.0f, false},      {"abc", 0.0f, false},
        {"#1", 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("token '" + c.token + "'");
        const Tokens t{"kw", c.token, "after"};
        LevelReader r;
        r.tokens = &t;
        EXPECT_EQ(r.number(), c.value);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.next, 2u);  // consumed whatever the outcome
    }

    const Tokens nan{"kw", "nan"};
    LevelReader r;
    r.tokens = &nan;
    EXPECT_TRUE(std::isnan(r.number()));
    EXPECT_TRUE(r.ok);

    // Nothing left: 0, ok cleared, the cursor stays.
    EXPECT_EQ(r.number(), 0.0f);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.next, 2u);

    // A short vec3 reads its missing components as 0.
    const Tokens two{"kw", "1", "2"};
    LevelReader v;
    v.tokens = &two;
    const Vec3 got = v.vec3();
    EXPECT_EQ(got.x, 1.0f);
    EXPECT_EQ(got.y, 2.0f);
    EXPECT_EQ(got.z, 0.0f);
    EXPECT_FALSE(v.ok);
}

TEST(LevelSyntax, MatchIsExactAndConsumesOnlyOnSuccess) {
    const Tokens t{"sun", "Color", "color"};
    LevelReader r;
    r.tokens = &t;
    EXPECT_FALSE(r.match("color"));
    EXPECT_EQ(r.next, 1u);
    EXPECT_FALSE(r.match("Colo"));
    r.next = 2;
    EXPECT_TRUE(r.match("color"));
    EXPECT_TRUE(r.done());
    EXPECT_FALSE(r.match("color"));
    EXPECT_TRUE(r.ok);
}

TEST(LevelSyntax, FlagsAndIntegersAreDecidedAfterConversion) {
    struct Case {
        std::string token;
        bool flag;
        int32_t integer;
        uint32_t unsignedValue;
    };
    const Case cases[] = {
        {"0", false, 0, 0u},
        {"-0", false, 0, 0u},
        {"0.0", false, 0, 0u},
        {"0.5", true, 0, 0u},
        {"2.9", true, 2, 2u},
        {"-1.5", true, -1, 4294967295u},  // a negative seed wraps as its int32
        {"nan", true, 0, 0u},
        // Out of range: clamped before conversion instead of undefined behaviour.
        {"1e10", true, INT32_MAX, UINT32_MAX},
        {"-1e10", true, INT32_MIN, 2147483648u},
        {"inf", true, INT32_MAX, UINT32_MAX},
        {"-inf", true, INT32_MIN, 2147483648u},
        {"2147483648", true, INT32_MAX, 2147483648u},
        {"3000000000", true, INT32_MAX, 3000000000u},  // the upper half of the seed range
        {"4294967295", true, INT32_MAX, UINT32_MAX},   // rounds to 2^32 as a float
        {"16777217", true, 16777216, 16777216u},       // integers pass through a float
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("token '" + c.token + "'");
        const Tokens t{"kw", c.token, c.token, c.token};
        LevelReader r;
        r.tokens = &t;
        EXPECT_EQ(r.flag(), c.flag);
        EXPECT_EQ(r.integer(), c.integer);
        EXPECT_EQ(r.unsignedInteger(), c.unsignedValue);
        EXPECT_TRUE(r.ok);
    }
}

TEST(LevelSyntax, FormatsFloatsWithSixSignificantDigits) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, "1"},           {0.5f, "0.5"},        {1000000.0f, "1e+06"},
        {0.00001f, "1e-05"},   {123456789.0f, "1.23457e+08"},
        {-0.0f, "-0"},         {0.1f, "0.1"},        {0.123456789f, "0.123457"},
        {INFINITY, "inf"},     {-INFINITY, "-inf"},  {NAN, "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatFloat(c.value), c.text);

    // The fast path must print exactly what printf does, across the whole float range.
    int mismatches = 0;
    for (uint32_t i = 0; i < 300000; ++i) {
        const uint32_t bits = i * 14317u + (i >> 3);  // wraps through every exponent and sign
        float f = 0.0f;
        std::memcpy(&f, &bits, sizeof f);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.6g", static_cast<double>(f));
        if (formatFloat(f) != expected && ++mismatches <= 5) ADD_FAILURE() << expected << " vs " << formatFloat(f);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(formatVec3(Vec3{1.0f, 0.7f, -0.4f}), "1 0.7 -0.4");

    // What %.6g prints reads back as the same float for values that fit in six digits.
    const Tokens t{"kw", formatFloat(0.1f)};
    LevelReader r;
    r.tokens = &t;
    EXPECT_EQ(r.number(), 0.1f);
}

TEST(LevelSyntax, QuotedNamesReadBackExactly) {
    const std::string names[] = {
        "plain",
        "Crate 1",
        "say \"hi\"",
        "back\\slash\\",
        "line\nbreak",
        std::string("tab\tcr\rnul\0del\x7f", 15),
        "\\x41 is not an escape",
        "#hash",
        "",
        "caf\xc3\xa9",  // UTF-8 bytes are copied unchanged
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string quoted = quoteString(name);
        EXPECT_EQ(quoted.find('\n'), std::string::npos);
        EXPECT_EQ(split("entity " + quoted + " extra"), (Tokens{"entity", name, "extra"}));
    }
    // Names without control bytes are quoted exactly as before: only '"' and '\' escaped.
    EXPECT_EQ(quoteString("a\"b\\c d#"), "\"a\\\"b\\\\c d#\"");
    EXPECT_EQ(quoteString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    EXPECT_EQ(quoteString("a\nb"), "\"a\\x0ab\"");
}

TEST(LevelSyntax, ErrorsNameTheLine) {
    std::string err;
    EXPECT_FALSE(levelError(&err, 12, "expected a number"));
    EXPECT_EQ(err, "line 12: expected a number");
    EXPECT_FALSE(levelError(nullptr, 1, "ignored"));
}

TEST(LevelSyntax, PathsMayNotClimbOutOfTheirFolder) {
    struct Case {
        const char* path;
        bool inside;
    };
    const Case cases[] = {
        {"content/models/duck.gltf", true},
        {"content/models/../hdri/sky.hdr", true},
        {"./a/./b/../c.gltf", true},
        {"a/b/../../c.gltf", true},
        {"..x/y", true},  // only a whole ".." element climbs
        {"", true},
        {"/abs/models/duck.gltf", true},
        {"../duck.gltf", false},
        {"..", false},
        {"a/../../duck.gltf", false},
        {"content\\..\\..\\duck.gltf", false},
        {"a//..//..//b", false},
        {"/abs/../../etc/x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(staysInsideFolder(c.path), c.inside) << c.path;
}

}  // namespace
}  // namespace velko
