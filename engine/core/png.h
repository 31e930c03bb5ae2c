#pragma once
// The engine's own PNG codec. The encoder writes 8-bit RGB or RGBA screenshots (one IDAT of
// one fixed-Huffman deflate block); the decoder reads the small subset the engine itself
// needs: 8-bit, non-interlaced, grey, grey-alpha, RGB or RGBA, every CRC and the Adler-32
// verified. Everything else is rejected, never guessed at.

#include "engine/core/deflate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velko {

// A decoded picture; meaningful only after a call that returned true.
struct Image {
    int width = 0;               // pixels per row
    int height = 0;              // rows
    int channels = 0;            // bytes per pixel: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::vector<uint8_t> pixels; // width * channels * height bytes, rows top-down, unpadded
};

// The decoder refuses pictures larger than this in either direction, so that a header can
// never ask for more than 16384 * 16384 * 4 bytes (1 GiB) of pixels.
inline constexpr int kPngMaxDimension = 16384;

// Appends one chunk: big-endian length, type, data, CRC-32 of type and data.
void appendPngChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data);

// A complete PNG file in memory of width x height pixels of `channels` (3 or 4) bytes, rows
// packed. `bottomUp` means the first row in memory is the bottom of the picture (as read back
// from OpenGL). Returns an empty buffer only for arguments that describe no such picture:
// channels other than 3 or 4, or a negative width or height.
std::vector<uint8_t> encodePng(int width, int height, int channels, const uint8_t* pixels, bool bottomUp);

// encodePng, then writes the whole file to `path` (used unchanged). True when every byte was
// written and the file closed. Logs nothing; the caller reports success or failure, with the
// reason writeFile gives in *error.
[[nodiscard]] bool writePng(const std::string& path, int width, int height, int channels, const uint8_t* pixels,
              bool bottomUp, std::string* error = nullptr);

// Decodes a PNG held in memory. False on anything outside the supported subset or any
// damage, with the reason in *error when given; never logs.
[[nodiscard]] bool decodePng(const uint8_t* data, size_t size, Image& image, std::string* error = nullptr);

// Reads the whole file and decodes it. False when the file cannot be read or decoded; the
// reason, starting with the path, goes to *error when given.
[[nodiscard]] bool loadPng(const std::string& path, Image& image, std::string* error = nullptr);

}  // namespace velko
