#pragma once
// Strict reading of numbers and sizes from command-line words.
//
// A word is accepted only when all of it is the number (no blanks, no trailing letters, no
// fraction where a whole number is wanted) and the value lies in the caller's range; there is
// no silent wrap-around ("4294967297" is not 1) and no partial read ("12abc" is not 12). On
// failure the functions return false, leave the output untouched and put a message that quotes
// the word and gives the range into *error (when error is not null: "\"nan\" is not a number
// (0 to 600)", "\"-1\" is out of range (1 to 100000)"); the caller prefixes the option name:
//
//     std::string err;
//     if (!velko::parseInt(value, 1, 10000, &frames, &err)) {
//         std::fprintf(stderr, "velko-render-test: --frames: %s\n", err.c_str());
//         return 1;
//     }

#include <string>
#include <string_view>

namespace velko {

// A decimal integer ("12", "-3", "+7") from min to max inclusive.
[[nodiscard]] bool parseInt(std::string_view word, long long min, long long max, long long* value, std::string* error);
[[nodiscard]] bool parseInt(std::string_view word, int min, int max, int* value, std::string* error);

// A count ("--frames N"): decimal digits only, one leading '+' allowed, from 0 to max; no
// '-' (not even "-0"), blank or fraction. Digits past max stop the reading, so any length
// is safe.
[[nodiscard]] bool parseCount(std::string_view word, long long max, long long* value, std::string* error = nullptr);

// A finite decimal number ("0.5", "-2", "1e3", ".25") from min to max inclusive; "nan" and
// "inf" are refused.
[[nodiscard]] bool parseFloat(std::string_view word, double min, double max, double* value, std::string* error);

// A size "WxH" (or "WXH"): two whole numbers, each from 1 to maxSide.
[[nodiscard]] bool parseSize(std::string_view word, int maxSide, int* width, int* height, std::string* error);

// The word as the messages above show it: in double quotes, cut after 64 bytes ("...") so
// that a huge argument cannot make a huge message.
std::string quotedWord(std::string_view word);

// Lenient reading for options whose partial values mean something ("--size 800" sets only the
// width): reads a decimal integer the way scanf's %d starts one (leading blanks, a sign, at
// least one digit) and moves `p` past it. Large values saturate instead of overflowing, so
// they are still seen as too large. False, with `p` unchanged, when no digit follows.
[[nodiscard]] bool scanInt(const char*& p, long long& value);

}  // namespace velko
