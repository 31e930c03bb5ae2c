/*
 * Turns words from the command line into numbers held to a range the caller passes. parseInt and
 * parseFloat drop a leading plus and convert with std::from_chars, then check that the conversion
 * reached the end of the word and that the value is in range; parseCount walks the digits itself,
 * and parseSize splits the word and hands both sides to parseInt. Outputs are written after the
 * last check, and refusals leave through fail. scanInt works differently: it walks a
 * null-terminated string, takes no range and gives no message.
 */
#include "engine/core/parse.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

namespace velko {

namespace {

// " (min to max)": whole bounds as whole numbers (1000000, not 1e+06), others as %g.
std::string rangeText(double min, double max) {
    auto number = [](double v) {
        char text[48];
        // Below 1e15 the whole form needs at most 16 characters; a bound such as 1e300 would
        // overrun the buffer that way and so goes to %g.
        if (v == std::floor(v) && std::fabs(v) < 1e15)
            std::snprintf(text, sizeof text, "%.0f", v);
        else
            std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    return " (" + number(min) + " to " + number(max) + ")";
}

bool fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

// from_chars takes no '+'; a sign followed by a digit (or '.') is allowed here.
std::string_view withoutPlus(std::string_view word) {
    // A plus before another sign stays, so "+-5" fails in from_chars instead of reading as -5.
    if (word.size() >= 2 && word[0] == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
    return word;
}

}  // namespace

std::string quotedWord(std::string_view word) {
    constexpr size_t kMaxShown = 64;
    std::string out = "\"";
    out.append(word.substr(0, kMaxShown));
    if (word.size() > kMaxShown) out.append("...");
    out.push_back('"');
    return out;
}

bool parseInt(std::string_view word, long long min, long long max, long long* value, std::string* error) {
    const std::string_view digits = withoutPlus(word);
    long long v = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, v, 10);
    const std::string range = " (" + std::to_string(min) + " to " + std::to_string(max) + ")";
    // On overflow from_chars still moves ptr past all the digits, so a number too long for long
    // long passes this test and is refused below as out of range, while "12abc" stops at the 'a'
    // and fails here.
    if (digits.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return fail(error, quotedWord(word) + " is not a whole number" + range);
    if (ec == std::errc::result_out_of_range || v < min || v > max)
        return fail(error, quotedWord(word) + " is out of range" + range);
    *value = v;
    return true;
}

bool parseInt(std::string_view word, int min, int max, int* value, std::string* error) {
    long long v = 0;
    if (!parseInt(word, static_cast<long long>(min), static_cast<long long>(max), &v, error)) return false;
    *value = static_cast<int>(v);
    return true;
}

bool parseCount(std::string_view word, long long max, long long* value, std::string* error) {
    const size_t start = word.starts_with('+') ? 1 : 0;
    // Stays -1 when the word is not plain digits, so one test below refuses both bad words and
    // large values.
    long long v = -1;
    if (word.size() > start && word.find_first_not_of("0123456789", start) == std::string_view::npos) {
        v = 0;
        // With max 100, "99999" reads 9, 99, 999 and stops there, already known to be too large.
        for (size_t k = start; k < word.size() && v <= max; ++k) v = v * 10 + (word[k] - '0');
    }
    if (v < 0 || v > max) return fail(error, quotedWord(word) + " is not a whole number from 0 to " + std::to_string(max));
    *value = v;
    return true;
}

bool parseFloat(std::string_view word, double min, double max, double* value, std::string* error) {
    const std::string_view text = withoutPlus(word);
    double v = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
    // from_chars accepts "inf" and "nan", which isfinite refuses here. For "1e999" it leaves v at
    // 0, so that word passes and is reported as out of range below.
    if (text.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
        !std::isfinite(v))
        return fail(error, quotedWord(word) + " is not a number" + rangeText(min, max));
    if (ec == std::errc::result_out_of_range || v < min || v > max)
        return fail(error, quotedWord(word) + " is out of range" + rangeText(min, max));
    *value = v;
    return true;
}

bool parseSize(std::string_view word, int maxSide, int* width, int* height, std::string* error) {
    const size_t x = word.find_first_of("xX");
    int w = 0, h = 0;
    // The split is at the first x, so "8x6x4" leaves "6x4" as the height, which parseInt refuses.
    if (x == std::string_view::npos || !parseInt(word.substr(0, x), 1, maxSide, &w, nullptr) ||
        !parseInt(word.substr(x + 1), 1, maxSide, &h, nullptr)) {
        return fail(error, quotedWord(word) + " is not a size WxH with sides from 1 to " + std::to_string(maxSide));
    }
    *width = w;
    *height = h;
    return true;
}

bool scanInt(const char*& p, long long& value) {
    const char* q = p;
    while (std::isspace(static_cast<unsigned char>(*q))) ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
    long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*q)); ++q) {
        // Once v exceeds LLONG_MAX / 100, further digits are stepped over but not added: v stays
        // huge, cannot overflow and can be negated, and p still ends after the whole number.
        if (v <= LLONG_MAX / 100) v = v * 10 + (*q - '0');
    }
    value = negative ? -v : v;
    p = q;
    return true;
}

}  // namespace velko
