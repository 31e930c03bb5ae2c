#pragma once
// The engine's own zlib streams: CRC-32 and Adler-32, a fixed-Huffman deflate writer and a
// strict inflater. Used by the PNG encoder and decoder (engine/core/png.h); no compression
// library is linked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velko {

// Continues a CRC-32 (ISO 3309, as used by PNG and zlib) over more bytes; 0 starts a new one.
uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc);
// Continues an Adler-32 (RFC 1950) over more bytes; 1 starts a new one.
uint32_t adler32(const uint8_t* data, size_t length, uint32_t adler);

// A complete zlib stream (RFC 1950) of the data: greedy LZ77 over a 32 KiB window, written as
// one final block with the fixed Huffman codes of RFC 1951.
std::vector<uint8_t> deflate(const uint8_t* data, size_t length);

// A canonical Huffman code: how many codes each length 1..15 has, then the coded symbols
// ordered by code length and, within a length, by symbol value. `fast` resolves codes of up
// to kFastBits bits with one look-up; longer codes are decoded bit by bit from the counts.
struct HuffmanTable {
    static constexpr int kFastBits = 9;
    uint16_t counts[16] = {};            // counts[0] stays 0
    uint16_t symbols[288] = {};          // room for the literal/length alphabet, the largest one
    uint16_t fast[1 << kFastBits] = {};  // by the next kFastBits input bits: symbol | length << 12, 0 if none
};

// Input cursor of one inflate call. Bits are taken least significant first; bytes are loaded
// only when more bits are needed, and reading past the end yields zero bits and sets
// outOfInput, which fails the decode step that finds it.
struct BitReader {
    const uint8_t* data = nullptr;  // start of the compressed data
    size_t size = 0;                // its length in bytes
    size_t pos = 0;                 // next unread byte
    uint32_t bitBuffer = 0;         // loaded bits not yet consumed, next bit lowest
    int bitCount = 0;               // number of valid bits in bitBuffer
    bool outOfInput = false;
};

// Decodes a complete zlib stream into `out` (emptied first). True only when the stream
// decodes and its Adler-32 matches; on failure `*error` (when given) says why.
//
// `keep` bounds the memory the caller is willing to spend: only the first `keep` bytes of the
// output are stored in `out`. The rest of the stream is still decoded and checked (its
// Adler-32 included) through a 32 KiB window, then dropped, so a stream that inflates far
// beyond what the caller needs costs time in proportion to its size but no memory.
[[nodiscard]] bool inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
             std::string* error = nullptr, size_t keep = SIZE_MAX);

// Decodes the symbols of one compressed block, appending to `out`, up to and including its
// end-of-block symbol. The whole of `out` is the window for back-references.
[[nodiscard]] bool inflateBlock(BitReader& in, std::vector<uint8_t>& out, const HuffmanTable& literals,
                  const HuffmanTable& distances);

}  // namespace velko
