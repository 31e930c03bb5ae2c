#pragma once
// Internals of the zlib streams shared by the writer, the inflater and the PNG encoder: base
// values and extra-bit counts of the length and distance symbols (RFC 1951, 3.2.5).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velko::deflate_detail {

// Length symbols 257..285, indexed by symbol - 257.
inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbols 0..29.
inline constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The largest distance deflate can express: the sliding window, in bytes.
inline constexpr int kWindow = 32768;

// Fills *error (when given) with the printf-style message and returns false, so failures
// read `return fail(error, ...);`. Messages are cut at 511 bytes.
bool fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Marks the writer's hot functions, which no fuzz target reaches: the fuzzing build's coverage
// instrumentation (a call at every comparison, a counter at every branch) only slows them
// there. The sanitizers' own checks stay.
#if defined(__clang__) && __clang_major__ >= 13
#define VELKO_NOT_FUZZED __attribute__((no_sanitize("coverage")))
#else
#define VELKO_NOT_FUZZED
#endif

// The most bytes appendDeflate can need for `length` input bytes, its working slack included:
// nine bits a byte (the longest literal code; a match never costs more a byte) plus the header,
// the block's first and last codes and the Adler-32. Reserved ahead, the output never moves.
constexpr size_t deflateBound(size_t length) { return 2 + (3 + 9 * length + 7 + 7) / 8 + 4 + 16; }

// velko::deflate, appending the zlib stream to `out` instead of returning a new buffer (the
// PNG encoder writes it straight into the file's IDAT chunk).
void appendDeflate(std::vector<uint8_t>& out, const uint8_t* data, size_t length);

}  // namespace velko::deflate_detail
