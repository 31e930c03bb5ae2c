/*
 * Checks the word parsers for whole numbers, counts, decimals and WxH sizes, which take user text
 * and give either a value or a message. The table tests share one pattern: the output is preset to
 * a marker, the parser runs on one word, and then either the value or the exact error text is
 * compared. A refused word must leave the marker in place, so callers can keep a default in the
 * output variable. The messages are compared in full, so rewording one in the parsers means
 * changing these tables too.
 */
#include "engine/core/parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The range -5 to 100 is narrow on purpose of the cases: 100 passes and 101 fails, and -6 fails
// just below the lower end. Digits beyond the range get "out of range", while text that is no
// number gets "not a whole number", even when it starts with digits like "12abc". 4294967297 is
// 2^32 + 1, which would pass as 1 if it were cut to 32 bits.
TEST(Parse, IntAcceptsOnlyWholeWordsInRange) {
    struct Case {
        const char* word;
        bool ok;
        int value;            // when ok
        const char* message;  // when not ok
    };
    const Case cases[] = {
        {"12", true, 12, ""},
        {"+7", true, 7, ""},
        {"-3", true, -3, ""},
        {"0010", true, 10, ""},
        {"100", true, 100, ""},
        {"101", false, 0, "\"101\" is out of range (-5 to 100)"},
        {"-6", false, 0, "\"-6\" is out of range (-5 to 100)"},
        {"4294967297", false, 0, "\"4294967297\" is out of range (-5 to 100)"},
        {"99999999999999999999999", false, 0, "\"99999999999999999999999\" is out of range (-5 to 100)"},
        {"", false, 0, "\"\" is not a whole number (-5 to 100)"},
        {"12abc", false, 0, "\"12abc\" is not a whole number (-5 to 100)"},
        {" 12", false, 0, "\" 12\" is not a whole number (-5 to 100)"},
        {"12 ", false, 0, "\"12 \" is not a whole number (-5 to 100)"},
        {"1.5", false, 0, "\"1.5\" is not a whole number (-5 to 100)"},
        {"0x10", false, 0, "\"0x10\" is not a whole number (-5 to 100)"},
        {"+", false, 0, "\"+\" is not a whole number (-5 to 100)"},
        {"+-1", false, 0, "\"+-1\" is not a whole number (-5 to 100)"},
        {"--1", false, 0, "\"--1\" is not a whole number (-5 to 100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The marker 42 lies inside the accepted range but is no expected value in the table, so a
        // parser that wrote nothing on success would be noticed.
        int value = 42;
        std::string error;
        EXPECT_EQ(velko::parseInt(c.word, -5, 100, &value, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, 42) << "a refused word leaves the output alone";
            EXPECT_EQ(error, c.message);
        }
    }
}

TEST(Parse, IntCoversTheWholeLongLongRangeAndToleratesNoErrorPointer) {
    long long v = 0;
    EXPECT_TRUE(velko::parseInt("-9223372036854775808", LLONG_MIN, LLONG_MAX, &v, nullptr));
    // -9223372036854775808 has no positive counterpart in long long, so a parser that reads the
    // digits first and negates afterwards would overflow here.
    EXPECT_EQ(v, LLONG_MIN);
    // One more than LLONG_MAX. It must be refused without an error pointer to write to, and v
    // keeps the value from the call before.
    EXPECT_FALSE(velko::parseInt("9223372036854775808", LLONG_MIN, LLONG_MAX, &v, nullptr));
    EXPECT_EQ(v, LLONG_MIN);
    // A long argument is cut in the message.
    std::string error;
    // The word is 5001 characters long and ends in a letter, so it is refused; the message must
    // stay under 120 characters instead of quoting it whole.
    EXPECT_FALSE(velko::parseInt(std::string(5000, '7') + "z", 0, 1, &v, &error));
    EXPECT_LT(error.size(), 120u);
}

// A leading plus is accepted but a minus is not, even for "-0". Leading zeros do not count against
// the limit: "007" gives 7.
TEST(Parse, CountTakesDigitsOnlyUpToItsLimit) {
    struct Case {
        const char* word;
        bool ok;
        long long value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"+12", true, 12},
        {"007", true, 7},
        {"1000", true, 1000},
        {"1001", false, 0},
        {"99999999999999999999999999", false, 0},  // stops reading past the limit, no overflow
        {"-0", false, 0},
        {"-1", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"++1", false, 0},
        {" 1", false, 0},
        {"1.0", false, 0},
        {"12abc", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        long long value = 42;
        std::string error;
        EXPECT_EQ(velko::parseCount(c.word, 1000, &value, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, 42) << "a refused word leaves the output alone";
            // Bad syntax and a value over the limit share this one message, unlike parseInt, which
            // tells them apart.
            EXPECT_EQ(error, "\"" + std::string(c.word) + "\" is not a whole number from 0 to 1000");
        }
    }
}

// "1e400" is written as a number but is too large for a double, so it counts as out of range,
// while "nan" and "inf" count as no number at all. Hexadecimal, a decimal comma and a trailing "f"
// are refused as well.
TEST(Parse, FloatAcceptsFiniteNumbersInRange) {
    struct Case {
        const char* word;
        bool ok;
        double value;
        const char* message;
    };
    const Case cases[] = {
        {"0.5", true, 0.5, ""},
        {"+2", true, 2.0, ""},
        {"-1e2", true, -100.0, ""},
        {".25", true, 0.25, ""},
        {"1000", true, 1000.0, ""},
        {"1000.5", false, 0, "\"1000.5\" is out of range (-1000 to 1000)"},
        {"1e400", false, 0, "\"1e400\" is out of range (-1000 to 1000)"},
        {"nan", false, 0, "\"nan\" is not a number (-1000 to 1000)"},
        {"inf", false, 0, "\"inf\" is not a number (-1000 to 1000)"},
        {"-infinity", false, 0, "\"-infinity\" is not a number (-1000 to 1000)"},
        {"1,5", false, 0, "\"1,5\" is not a number (-1000 to 1000)"},
        {"2.0f", false, 0, "\"2.0f\" is not a number (-1000 to 1000)"},
        {"", false, 0, "\"\" is not a number (-1000 to 1000)"},
        {"0x1p3", false, 0, "\"0x1p3\" is not a number (-1000 to 1000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        double value = 42.0;
        std::string error;
        EXPECT_EQ(velko::parseFloat(c.word, -1000.0, 1000.0, &value, &error), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value);
        } else {
            // An exact comparison is right here, since 42.0 must be untouched and not merely
            // close.
            EXPECT_EQ(value, 42.0);
            EXPECT_EQ(error, c.message);
        }
    }
}

// Either case of the letter x separates the sides, and both sides must lie from 1 to 8192. "0x10"
// is therefore read as a width of 0 and refused, not taken as a hexadecimal number.
TEST(Parse, SizeNeedsTwoSidesInRange) {
    struct Case {
        const char* word;
        bool ok;
        int width, height;
    };
    const Case cases[] = {
        {"640x360", true, 640, 360},
        {"1X1", true, 1, 1},
        {"8192x8192", true, 8192, 8192},
        {"4294967297x10", false, 0, 0},  // no wrap-around to 1x10
        {"8193x10", false, 0, 0},
        {"0x10", false, 0, 0},
        {"-640x360", false, 0, 0},
        {"640x360x2", false, 0, 0},
        {"640x360junk", false, 0, 0},
        {"640", false, 0, 0},
        {"640x", false, 0, 0},
        {"x360", false, 0, 0},
        {"640 x 360", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Two different markers, so that writing only one side shows up: in "640x" the width is
        // fine by itself, yet w must still be 7 afterwards.
        int w = 7, h = 9;
        std::string error;
        EXPECT_EQ(velko::parseSize(c.word, 8192, &w, &h, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        } else {
            EXPECT_EQ(w, 7);
            EXPECT_EQ(h, 9);
            EXPECT_EQ(error, std::string("\"").append(c.word).append("\" is not a size WxH with sides from 1 to 8192"));
        }
    }
}

}  // namespace
