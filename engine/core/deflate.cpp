#include "engine/core/deflate.h"

#include "engine/core/deflate_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

// --- Sections ---
// Checksums: CRC-32 and Adler-32.
// Deflate: fixed-Huffman code tables, bit writer, greedy LZ77 over a hash chain.

namespace velko {

// --- Checksums ---

namespace {

const std::array<uint32_t, 256>& crcTable() {
    // Built once; the static's initialisation is thread-safe, so no flag is needed.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc) {
    const std::array<uint32_t, 256>& table = crcTable();
    uint32_t c = ~crc;
    for (size_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return ~c;
}

uint32_t adler32(const uint8_t* data, size_t length, uint32_t adler) {
    constexpr uint32_t kMod = 65521;
    constexpr size_t kBlock = 5552;  // largest n with 255n(n+1)/2 + (n+1)(kMod-1) < 2^32
    uint32_t a = adler & 0xFFFFu;
    uint32_t b = adler >> 16;
    while (length > 0) {
        const size_t n = std::min(length, kBlock);
        for (size_t i = 0; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= kMod;
        b %= kMod;
        data += n;
        length -= n;
    }
    return a + b * 65536u;
}

// --- Deflate ---

namespace {

constexpr int kHashSize = 32768;
constexpr int kMaxChain = 32;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;

using namespace deflate_detail;

uint32_t reverseBits(uint32_t code, int bits) {
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((code >> i) & 1u) << (bits - 1 - i);
    return r;
}

// A run of bits ready for the LSB-first writer: Huffman code already bit-reversed, extra
// bits above it.
struct BitRun {
    uint32_t bits = 0;
    uint8_t count = 0;
};

// Fixed-Huffman code of a literal/length symbol (RFC 1951, 3.2.6), bit-reversed.
BitRun fixedLiteral(int symbol) {
    if (symbol < 144) return {reverseBits(0x30u + symbol, 8), 8};
    if (symbol < 256) return {reverseBits(0x190u + (symbol - 144), 9), 9};
    if (symbol < 280) return {reverseBits(symbol - 256, 7), 7};
    return {reverseBits(0xC0u + (symbol - 280), 8), 8};
}

// Everything the writer needs, precomputed once: literal codes, a full run for each match
// length 3..258 and each distance 1..32768 (code plus extra bits).
struct FixedCodes {
    BitRun literal[257];          // 0..255 and end-of-block
    BitRun length[kMaxMatch + 1]; // indexed by length
    BitRun distance[kWindow + 1]; // indexed by distance
};

const FixedCodes& fixedCodes() {
    static FixedCodes storage;
    static const FixedCodes* codes = [] {
        FixedCodes* c = &storage;
        for (int s = 0; s <= 256; ++s) c->literal[s] = fixedLiteral(s);
        for (int s = 0; s < 29; ++s) {
            const BitRun code = fixedLiteral(257 + s);
            const int first = kLengthBase[s];
            const int last = s == 28 ? 258 : (s == 27 ? 257 : kLengthBase[s + 1] - 1);
            for (int len = first; len <= last; ++len) {
                c->length[len] = {code.bits | (uint32_t(len - first) << code.count),
                                  uint8_t(code.count + kLengthExtra[s])};
            }
        }
        for (int s = 0; s < 30; ++s) {
            const uint32_t code = reverseBits(uint32_t(s), 5);
            const int first = kDistBase[s];
            const int last = first + (1 << kDistExtra[s]) - 1;
            for (int d = first; d <= last && d <= kWindow; ++d) {
                c->distance[d] = {code | (uint32_t(d - first) << 5), uint8_t(5 + kDistExtra[s])};
            }
        }
        return c;
    }();
    return *codes;
}

// Collects bits least significant first and emits whole bytes as soon as they are complete.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : mOut(out) {}
    void put(BitRun run) {
        mAcc |= uint64_t(run.bits) << mCount;
        mCount += run.count;
        while (mCount >= 8) {
            mOut.push_back(uint8_t(mAcc));
            mAcc >>= 8;
            mCount -= 8;
        }
    }
    // Pads the last byte with zero bits.
    void flush() {
        if (mCount > 0) mOut.push_back(uint8_t(mAcc));
        mAcc = 0;
        mCount = 0;
    }

private:
    std::vector<uint8_t>& mOut;
    uint64_t mAcc = 0;
    int mCount = 0;
};

uint32_t hash3(const uint8_t* p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 0x9E3779B1u) >> 17;
}

// Length of the common prefix of a and b, at most limit bytes. Compares eight bytes at a time.
int matchLength(const uint8_t* a, const uint8_t* b, int limit) {
    int n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            // Little-endian byte order: the first differing byte is the lowest differing one.
            const uint64_t diff = x ^ y;
            int byte = 0;
            if constexpr (std::endian::native == std::endian::little) {
                byte = __builtin_ctzll(diff) / 8;
            } else {
                while (a[n + byte] == b[n + byte]) ++byte;
            }
            return n + byte;
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

std::vector<uint8_t> deflate(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(length / 2 + 64);
    deflate_detail::appendDeflate(out, data, length);
    return out;
}

void deflate_detail::appendDeflate(std::vector<uint8_t>& out, const uint8_t* data, size_t length) {
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // fastest level, no dictionary; 0x7801 is a multiple of 31

    const FixedCodes& codes = fixedCodes();
    BitWriter bits(out);
    bits.put({0x3, 3});  // BFINAL = 1, BTYPE = 01 (fixed Huffman)

    // Positions are kept relative to `base` so they fit in 32 bits however long the input:
    // every 1 GiB the tables are shifted down, dropping entries too far back to be used.
    std::vector<int32_t> head(kHashSize, -1);
    std::vector<int32_t> prev(kWindow, -1);
    size_t base = 0;
    constexpr size_t kRebase = size_t(1) << 30;

    auto insert = [&](size_t j) {
        const uint32_t h = hash3(data + j);
        prev[j & (kWindow - 1)] = head[h];
        head[h] = int32_t(j - base);
    };

    size_t i = 0;
    while (i < length) {
        if (i - base >= kRebase + 2 * size_t(kWindow)) {
            for (int32_t& e : head) e = e >= int32_t(kRebase) ? e - int32_t(kRebase) : -1;
            for (int32_t& e : prev) e = e >= int32_t(kRebase) ? e - int32_t(kRebase) : -1;
            base += kRebase;
        }
        int bestLen = 0;
        int bestDist = 0;
        if (i + kMinMatch <= length) {
            const int64_t pos = int64_t(i - base);
            const int limit = int(std::min<size_t>(kMaxMatch, length - i));
            int32_t cand = head[hash3(data + i)];
            for (int chain = 0; chain < kMaxChain && cand >= 0; ++chain) {
                if (pos - cand > kWindow - 1) break;
                const uint8_t* c = data + base + size_t(cand);
                // A candidate only counts when it beats the best, so it must match there too.
                if (c[bestLen] == data[i + bestLen]) {
                    const int len = matchLength(c, data + i, limit);
                    if (len > bestLen) {
                        bestLen = len;
                        bestDist = int(pos - cand);
                        if (len == limit) break;
                    }
                }
                const int32_t next = prev[size_t(cand) & (kWindow - 1)];
                if (next >= cand) break;  // the link was overwritten by a newer position
                cand = next;
            }
        }
        if (bestLen >= kMinMatch) {
            bits.put(codes.length[bestLen]);
            bits.put(codes.distance[bestDist]);
            const size_t end = i + size_t(bestLen);
            for (size_t j = i; j < end; ++j) {
                if (j + 2 < length) insert(j);
            }
            i = end;
        } else {
            bits.put(codes.literal[data[i]]);
            if (i + 2 < length) insert(i);
            ++i;
        }
    }
    bits.put(codes.literal[256]);
    bits.flush();

    const uint32_t adler = adler32(data, length, 1);
    out.push_back(uint8_t(adler >> 24));
    out.push_back(uint8_t(adler >> 16));
    out.push_back(uint8_t(adler >> 8));
    out.push_back(uint8_t(adler));
}

}  // namespace velko
