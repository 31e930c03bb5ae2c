#include "engine/core/deflate.h"

#include "engine/core/deflate_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdarg>

// --- Sections ---
// Bit reading and Huffman tables: the reader, table building, symbol decoding.
// Output: the growing output buffer with its optional keep limit.
// Blocks: compressed block decoding, dynamic table reading.
// Stream: the zlib wrapper and the block loop.

namespace velko {

using namespace deflate_detail;

namespace {

constexpr size_t kWindowBytes = kWindow;

// --- Bit reading and Huffman tables ---

// Takes n (at most 16) bits, least significant first, loading bytes only as needed.
uint32_t getBits(BitReader& in, int n) {
    while (in.bitCount < n) {
        uint32_t byte = 0;
        if (in.pos < in.size) {
            byte = in.data[in.pos++];
        } else {
            in.outOfInput = true;  // past the end: zero bits
        }
        in.bitBuffer |= byte << in.bitCount;
        in.bitCount += 8;
    }
    const uint32_t v = in.bitBuffer & ((1u << n) - 1u);
    in.bitBuffer >>= n;
    in.bitCount -= n;
    return v;
}

// Loads whole bytes while they fit and exist; never sets outOfInput.
void refill(BitReader& in) {
    while (in.bitCount <= 24 && in.pos < in.size) {
        in.bitBuffer |= uint32_t(in.data[in.pos++]) << in.bitCount;
        in.bitCount += 8;
    }
}

// Builds a canonical code from per-symbol lengths (0 = no code). Fails only on an
// over-subscribed code; an incomplete one is accepted.
[[nodiscard]] bool buildTable(HuffmanTable& t, const uint8_t* lengths, int n) {
    std::fill(std::begin(t.counts), std::end(t.counts), uint16_t(0));
    std::fill(std::begin(t.fast), std::end(t.fast), uint16_t(0));
    for (int s = 0; s < n; ++s) ++t.counts[lengths[s]];
    t.counts[0] = 0;
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left = left * 2 - t.counts[len];
        if (left < 0) return false;
    }
    uint16_t offset[16] = {};
    for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + t.counts[len]);
    for (int s = 0; s < n; ++s) {
        if (lengths[s] != 0) t.symbols[offset[lengths[s]]++] = uint16_t(s);
    }

    // The look-up table: walk the codes in canonical order (the order of `symbols`).
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= HuffmanTable::kFastBits; ++len) {
        for (int k = 0; k < t.counts[len]; ++k, ++code, ++index) {
            uint32_t reversed = 0;  // input arrives least significant bit first
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            const uint16_t entry = uint16_t(t.symbols[index] | len << 12);
            for (uint32_t fill = reversed; fill < (1u << HuffmanTable::kFastBits); fill += 1u << len) {
                t.fast[fill] = entry;
            }
        }
        code <<= 1;
    }
    return true;
}

// Decodes one symbol; -1 when no code matches within 15 bits.
int decodeSymbol(BitReader& in, const HuffmanTable& t) {
    refill(in);
    if (in.bitCount >= HuffmanTable::kFastBits) {
        const uint16_t entry = t.fast[in.bitBuffer & ((1u << HuffmanTable::kFastBits) - 1u)];
        if (entry != 0) {
            const int len = entry >> 12;
            in.bitBuffer >>= len;
            in.bitCount -= len;
            return entry & 0x1FF;
        }
    }
    // Bit by bit: longer codes, unused patterns and the last few bits of the input.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
        code |= int(getBits(in, 1));
        const int count = t.counts[len];
        if (code - first < count) return t.symbols[index + code - first];
        index += count;
        first = (first + count) * 2;
        code *= 2;
    }
    return -1;
}

// --- Output ---

// Where decoded bytes go. The first `keep` bytes are stored in the caller's vector; bytes past
// that are kept only in a window of the last 32 KiB (enough for any distance) and folded into
// the running Adler-32 as they leave it.
class Output {
public:
    Output(std::vector<uint8_t>& out, size_t keep) : mOut(out), mKeep(keep) {}

    // Bytes available for back-references.
    size_t reach() const { return mOverflow ? mTail.size() : mOut.size(); }

    void literal(uint8_t b) {
        if (!mOverflow && mOut.size() < mKeep) {
            grow(1);
            mOut.push_back(b);
        } else {
            putSlow(b);
        }
    }

    // Copies len bytes from dist bytes back, one at a time so that overlaps repeat.
    void copy(size_t dist, size_t len) {
        if (!mOverflow && len <= mKeep - mOut.size()) {
            const size_t start = mOut.size();
            grow(len);
            mOut.resize(start + len);
            uint8_t* p = mOut.data() + start;
            const uint8_t* s = p - dist;
            for (size_t i = 0; i < len; ++i) p[i] = s[i];
        } else {
            for (size_t i = 0; i < len; ++i) {
                putSlow(mOverflow ? mTail[mTail.size() - dist] : mOut[mOut.size() - dist]);
            }
        }
    }

    void append(const uint8_t* data, size_t n) {
        const size_t direct = mOverflow ? 0 : std::min(n, mKeep - mOut.size());
        if (direct > 0) {
            grow(direct);
            mOut.insert(mOut.end(), data, data + direct);
        }
        for (size_t i = direct; i < n; ++i) putSlow(data[i]);
    }

    // Adler-32 of everything produced, stored or not.
    uint32_t adler() const {
        if (!mOverflow) return adler32(mOut.data(), mOut.size(), 1);
        return adler32(mTail.data() + mCounted, mTail.size() - mCounted, mAdler);
    }

private:
    // Grows capacity geometrically but never past `keep`, so a limit is also a bound on memory.
    void grow(size_t n) {
        const size_t need = mOut.size() + n;
        if (need <= mOut.capacity()) return;
        const size_t doubled = std::max<size_t>(mOut.capacity() * 2, 65536);
        mOut.reserve(std::max(need, std::min(doubled, mKeep)));
    }

    void putSlow(uint8_t b) {
        if (!mOverflow) {
            if (mOut.size() < mKeep) {
                grow(1);
                mOut.push_back(b);
                return;
            }
            mOverflow = true;
            mAdler = adler32(mOut.data(), mOut.size(), 1);
            const size_t n = std::min(mOut.size(), kWindowBytes);
            mTail.reserve(3 * kWindowBytes);
            mTail.assign(mOut.end() - ptrdiff_t(n), mOut.end());
            mCounted = n;
        }
        mTail.push_back(b);
        if (mTail.size() >= 3 * kWindowBytes) {
            const size_t drop = mTail.size() - kWindowBytes;
            mAdler = adler32(mTail.data() + mCounted, drop - mCounted, mAdler);
            mTail.erase(mTail.begin(), mTail.begin() + ptrdiff_t(drop));
            mCounted = 0;
        }
    }

    std::vector<uint8_t>& mOut;
    size_t mKeep;
    bool mOverflow = false;
    std::vector<uint8_t> mTail;  // the last bytes produced once past `keep`
    size_t mCounted = 0;         // leading bytes of mTail already in mAdler
    uint32_t mAdler = 1;
};

// --- Blocks ---

[[nodiscard]] bool decodeBlock(BitReader& in, Output& out, const HuffmanTable& literals, const HuffmanTable& distances,
                 std::string* error) {
    for (;;) {
        const int symbol = decodeSymbol(in, literals);
        if (in.outOfInput) return fail(error, "deflate data ends inside a block");
        if (symbol < 0) return fail(error, "invalid literal/length code near byte %zu", in.pos);
        if (symbol < 256) {
            out.literal(uint8_t(symbol));
            continue;
        }
        if (symbol == 256) return true;
        if (symbol > 285) return fail(error, "invalid literal/length symbol %d", symbol);
        const int li = symbol - 257;
        const size_t length = kLengthBase[li] + getBits(in, kLengthExtra[li]);
        const int ds = decodeSymbol(in, distances);
        if (in.outOfInput) return fail(error, "deflate data ends inside a block");
        if (ds < 0) return fail(error, "invalid distance code near byte %zu", in.pos);
        if (ds > 29) return fail(error, "invalid distance symbol %d", ds);
        const size_t distance = kDistBase[ds] + getBits(in, kDistExtra[ds]);
        if (in.outOfInput) return fail(error, "deflate data ends inside a block");
        if (distance > out.reach()) {
            return fail(error, "distance %zu reaches before the start of the output (%zu bytes)", distance,
                        out.reach());
        }
        out.copy(distance, length);
    }
}

[[nodiscard]] bool readDynamicTables(BitReader& in, HuffmanTable& literals, HuffmanTable& distances, std::string* error) {
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int hlit = int(getBits(in, 5)) + 257;
    const int hdist = int(getBits(in, 5)) + 1;
    const int hclen = int(getBits(in, 4)) + 4;
    uint8_t codeLengths[19] = {};
    for (int k = 0; k < hclen; ++k) codeLengths[kOrder[k]] = uint8_t(getBits(in, 3));
    if (in.outOfInput) return fail(error, "deflate data ends inside a block header");
    HuffmanTable lengthCode;
    if (!buildTable(lengthCode, codeLengths, 19)) return fail(error, "over-subscribed code-length code");

    uint8_t lengths[288 + 32] = {};
    const int total = hlit + hdist;
    int n = 0;
    while (n < total) {
        const int symbol = decodeSymbol(in, lengthCode);
        if (in.outOfInput) return fail(error, "deflate data ends inside a block header");
        if (symbol < 0) return fail(error, "invalid code-length code near byte %zu", in.pos);
        if (symbol < 16) {
            lengths[n++] = uint8_t(symbol);
            continue;
        }
        uint8_t value = 0;
        int repeat = 0;
        if (symbol == 16) {
            if (n == 0) return fail(error, "code-length repeat with no previous length");
            value = lengths[n - 1];
            repeat = 3 + int(getBits(in, 2));
        } else if (symbol == 17) {
            repeat = 3 + int(getBits(in, 3));
        } else {
            repeat = 11 + int(getBits(in, 7));
        }
        if (in.outOfInput) return fail(error, "deflate data ends inside a block header");
        if (n + repeat > total) {
            return fail(error, "code-length repeat runs past the %d lengths of the block", total);
        }
        std::fill(lengths + n, lengths + n + repeat, value);
        n += repeat;
    }
    if (!buildTable(literals, lengths, hlit)) return fail(error, "over-subscribed literal/length code");
    if (!buildTable(distances, lengths + hlit, hdist)) return fail(error, "over-subscribed distance code");
    return true;
}

struct FixedTables {
    HuffmanTable literals;
    HuffmanTable distances;
};

const FixedTables& fixedTables() {
    static const FixedTables* tables = [] {
        static FixedTables t;
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, uint8_t(8));
        std::fill(lengths + 144, lengths + 256, uint8_t(9));
        std::fill(lengths + 256, lengths + 280, uint8_t(7));
        std::fill(lengths + 280, lengths + 288, uint8_t(8));
        (void)buildTable(t.literals, lengths, 288);  // the fixed code's lengths always build
        std::fill(lengths, lengths + 30, uint8_t(5));
        (void)buildTable(t.distances, lengths, 30);
        return &t;
    }();
    return *tables;
}

}  // namespace

bool inflateBlock(BitReader& in, std::vector<uint8_t>& out, const HuffmanTable& literals,
                  const HuffmanTable& distances) {
    Output sink(out, SIZE_MAX);
    return decodeBlock(in, sink, literals, distances, nullptr);
}

// --- Stream ---

bool inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string* error, size_t keep) {
    out.clear();
    if (size < 6) return fail(error, "zlib stream too short (%zu bytes)", size);
    if ((data[0] & 0x0F) != 8) return fail(error, "zlib compression method %d is not deflate", data[0] & 0x0F);
    const unsigned header = unsigned(data[0]) << 8 | data[1];
    if (header % 31 != 0) return fail(error, "zlib header check fails (0x%04x)", header);
    if (data[1] & 0x20) return fail(error, "zlib preset dictionaries are not supported");

    BitReader in;
    in.data = data + 2;
    in.size = size - 6;  // the last four bytes are the Adler-32
    Output sink(out, keep);
    HuffmanTable literals, distances;
    for (;;) {
        const uint32_t final = getBits(in, 1);
        const uint32_t type = getBits(in, 2);
        if (in.outOfInput) return fail(error, "deflate data ends before its final block");
        if (type == 0) {
            // Stored: give back the whole bytes already loaded, drop the partial one.
            in.pos -= size_t(in.bitCount / 8);
            in.bitBuffer = 0;
            in.bitCount = 0;
            if (in.size - in.pos < 4) return fail(error, "stored block header ends early");
            const uint8_t* p = in.data + in.pos;
            const unsigned len = p[0] | unsigned(p[1]) << 8;
            const unsigned nlen = p[2] | unsigned(p[3]) << 8;
            in.pos += 4;
            if (len != (~nlen & 0xFFFFu)) {
                return fail(error, "stored block length 0x%04x does not match its complement 0x%04x", len, nlen);
            }
            if (in.size - in.pos < len) {
                return fail(error, "stored block of %u bytes has only %zu left", len, in.size - in.pos);
            }
            sink.append(in.data + in.pos, len);
            in.pos += len;
        } else if (type == 1) {
            const FixedTables& fixed = fixedTables();
            if (!decodeBlock(in, sink, fixed.literals, fixed.distances, error)) return false;
        } else if (type == 2) {
            if (!readDynamicTables(in, literals, distances, error)) return false;
            if (!decodeBlock(in, sink, literals, distances, error)) return false;
        } else {
            return fail(error, "invalid deflate block type 3");
        }
        if (final) break;
    }
    const uint8_t* a = data + size - 4;
    const uint32_t expected = uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
    const uint32_t actual = sink.adler();
    if (actual != expected) {
        return fail(error, "Adler-32 mismatch (stream says %08x, data gives %08x)", expected, actual);
    }
    return true;
}

bool deflate_detail::fail(std::string* error, const char* format, ...) {
    if (error == nullptr) return false;
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    *error = buffer;
    return false;
}

}  // namespace velko
