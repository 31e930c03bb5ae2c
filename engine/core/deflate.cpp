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

// Eight tables for reading eight bytes a step ("slicing by eight"): table k gives the CRC of a
// byte followed by k zero bytes. Built once; the static's initialisation is thread-safe.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
const CrcTables& crcTables() {
    static const CrcTables tables = [] {
        CrcTables t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n) {
            for (size_t k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFFu] ^ (t[k - 1][n] >> 8);
        }
        return t;
    }();
    return tables;
}

// Eight bytes as a little-endian number, whatever the machine's order.
inline uint64_t loadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc) {
    const CrcTables& t = crcTables();
    uint32_t c = ~crc;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t v = loadLE64(data + i) ^ c;
        c = t[7][v & 0xFFu] ^ t[6][(v >> 8) & 0xFFu] ^ t[5][(v >> 16) & 0xFFu] ^ t[4][(v >> 24) & 0xFFu] ^
            t[3][(v >> 32) & 0xFFu] ^ t[2][(v >> 40) & 0xFFu] ^ t[1][(v >> 48) & 0xFFu] ^ t[0][v >> 56];
    }
    for (; i < length; ++i) c = t[0][(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return ~c;
}

uint32_t adler32(const uint8_t* data, size_t length, uint32_t adler) {
    constexpr uint32_t kMod = 65521;
    constexpr size_t kBlock = 5552;  // largest n with 255n(n+1)/2 + (n+1)(kMod-1) < 2^32
    uint32_t a = adler & 0xFFFFu;
    uint32_t b = adler >> 16;
    while (length > 0) {
        const size_t n = std::min(length, kBlock);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const uint64_t v = loadLE64(data + i);
            for (int k = 0; k < 64; k += 8) {
                a += uint32_t(v >> k) & 0xFFu;
                b += a;
            }
        }
        for (; i < n; ++i) {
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

// Collects bits least significant first and stores them four bytes at a time straight into
// the output, which grows in steps ahead of the writing (room() before every symbol pair).
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : mOut(out), mAt(out.size()) { grow(); }
    // Room for what one step writes: two runs of at most 31 bits, plus the four-byte store.
    VELKO_NOT_FUZZED void room() {
        if (mOut.size() - mAt < 16) grow();
    }
    VELKO_NOT_FUZZED void put(BitRun run) {
        mAcc |= uint64_t(run.bits) << mCount;
        mCount += run.count;
        if (mCount >= 32) {
            uint8_t* p = mOut.data() + mAt;
            p[0] = uint8_t(mAcc);
            p[1] = uint8_t(mAcc >> 8);
            p[2] = uint8_t(mAcc >> 16);
            p[3] = uint8_t(mAcc >> 24);
            mAt += 4;
            mAcc >>= 32;
            mCount -= 32;
        }
    }
    // Pads the last byte with zero bits and cuts the output to what was written.
    void finish() {
        room();
        for (; mCount > 0; mCount -= 8) {
            mOut[mAt++] = uint8_t(mAcc);
            mAcc >>= 8;
        }
        mCount = 0;
        mOut.resize(mAt);
    }

private:
    // Zero-filled in steps of at least 64 KiB (or an eighth of what is there), so the pages
    // beyond the end of what is written are never touched; within the reserved room only, as
    // long as that holds a step's needs.
    void grow() {
        size_t step = std::max<size_t>(size_t(1) << 16, mOut.size() / 8);
        if (mOut.capacity() - mOut.size() >= 16) step = std::min(step, mOut.capacity() - mOut.size());
        mOut.resize(mOut.size() + step);
    }

    std::vector<uint8_t>& mOut;
    size_t mAt;  // the next byte to write
    uint64_t mAcc = 0;
    int mCount = 0;
};

// The hash of the three bytes at p; `four` when a fourth byte may be read after them.
VELKO_NOT_FUZZED inline uint32_t hash3(const uint8_t* p, bool four) {
    uint32_t v;
    if (four) {
        std::memcpy(&v, p, 4);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
        v &= 0xFFFFFFu;
    } else {
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    return (v * 0x9E3779B1u) >> 17;
}

// Length of the common prefix of a and b, at most limit bytes. Compares eight bytes at a time.
VELKO_NOT_FUZZED int matchLength(const uint8_t* a, const uint8_t* b, int limit) {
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
    out.reserve(deflateBound(length));
    deflate_detail::appendDeflate(out, data, length);
    return out;
}

VELKO_NOT_FUZZED void deflate_detail::appendDeflate(std::vector<uint8_t>& out, const uint8_t* data, size_t length) {
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // fastest level, no dictionary; 0x7801 is a multiple of 31

    const FixedCodes& codes = fixedCodes();
    BitWriter bits(out);
    bits.put({0x3, 3});  // BFINAL = 1, BTYPE = 01 (fixed Huffman)

    // Greedy matching: at each position the chain of earlier positions with the same hash is
    // walked newest first, at most kMaxChain of them and none further back than the window;
    // the first of the longest matches wins, and a match of three or more is taken.
    // Positions are kept relative to `base` so they fit in 32 bits however long the input:
    // every 1 GiB the tables are shifted down, dropping entries too far back to be used.
    std::vector<int32_t> headStore(kHashSize, -1);
    std::vector<int32_t> prevStore(kWindow, -1);
    int32_t* const head = headStore.data();
    int32_t* const prev = prevStore.data();
    size_t base = 0;
    constexpr size_t kRebase = size_t(1) << 30;
    // Positions below `hashable` start three bytes that hash; below `quad`, four to read.
    const size_t hashable = length >= 2 ? length - 2 : 0;
    const size_t quad = length >= 3 ? length - 3 : 0;

    size_t i = 0;
    while (i < length) {
        if (i - base >= kRebase + 2 * size_t(kWindow)) {
            for (int32_t& e : headStore) e = e >= int32_t(kRebase) ? e - int32_t(kRebase) : -1;
            for (int32_t& e : prevStore) e = e >= int32_t(kRebase) ? e - int32_t(kRebase) : -1;
            base += kRebase;
        }
        bits.room();
        const uint8_t* const here = data + i;
        if (i >= hashable) {  // too near the end for a match or a hash
            bits.put(codes.literal[*here]);
            ++i;
            continue;
        }
        const uint32_t h = hash3(here, i < quad);
        const int64_t pos = int64_t(i - base);
        const int limit = int(std::min<size_t>(kMaxMatch, length - i));
        const uint8_t* const window = data + base;
        int bestLen = 0;
        int bestDist = 0;
        // With eight bytes to read at every candidate, the common prefix within them is
        // found without a branch (most candidates share a few bytes at most); only a candidate
        // that matches all eight and also where the best so far ends is compared further.
        const bool wide = std::endian::native == std::endian::little && i + 8 <= length;
        const uint64_t first8 = wide ? loadLE64(here) : 0;
        int32_t cand = head[h];
        for (int chain = 0; chain < kMaxChain && cand >= 0; ++chain) {
            if (pos - cand > kWindow - 1) break;
            const uint8_t* c = window + cand;
            int len = 0;
            if (wide) {
                len = std::countr_zero(loadLE64(c) ^ first8) >> 3;
                if (len == 8 && c[bestLen] == here[bestLen]) len = 8 + matchLength(c + 8, here + 8, limit - 8);
            } else if (c[bestLen] == here[bestLen]) {
                // A candidate only counts when it beats the best, so it must match there too.
                len = matchLength(c, here, limit);
            }
            if (len > bestLen) {
                bestLen = len;
                bestDist = int(pos - cand);
                if (len == limit) break;
            }
            const int32_t next = prev[cand & (kWindow - 1)];
            if (next >= cand) break;  // the link was overwritten by a newer position
            cand = next;
        }
        prev[i & (kWindow - 1)] = head[h];
        head[h] = int32_t(pos);
        if (bestLen >= kMinMatch) {
            bits.put(codes.length[bestLen]);
            bits.put(codes.distance[bestDist]);
            const size_t end = std::min(i + size_t(bestLen), hashable);
            for (size_t j = i + 1; j < end; ++j) {
                const uint32_t hj = hash3(data + j, j < quad);
                prev[j & (kWindow - 1)] = head[hj];
                head[hj] = int32_t(j - base);
            }
            i += size_t(bestLen);
        } else {
            bits.put(codes.literal[*here]);
            ++i;
        }
    }
    bits.put(codes.literal[256]);
    bits.finish();

    const uint32_t adler = adler32(data, length, 1);
    out.push_back(uint8_t(adler >> 24));
    out.push_back(uint8_t(adler >> 16));
    out.push_back(uint8_t(adler >> 8));
    out.push_back(uint8_t(adler));
}

}  // namespace velko
