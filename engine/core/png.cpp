#include "engine/core/png.h"

#include "engine/core/deflate_internal.h"
#include "engine/core/files.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// --- Sections ---
// Shared: signature, big-endian helpers, the Paeth predictor.
// Encoder: row filtering with the best-of-five heuristic, chunk assembly.
// Decoder: chunk walk, header checks, inflate, unfiltering.

namespace velko {

// --- Shared ---

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

void putBE32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

uint32_t readBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The Paeth predictor (PNG filter type 4): whichever of left, above and above-left is nearest
// to left + above - above-left, ties in that order.
inline uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return uint8_t(a);
    if (pb <= pc) return uint8_t(b);
    return uint8_t(c);
}

using deflate_detail::fail;

// --- Encoder ---

// Every row is scored under the five filter types in one pass and the lowest score wins, ties
// to the lower type. A row's score is the sum of its filtered bytes read as signed magnitudes.
// The rows are read from copies with `bpp` zero bytes before them, and the first row's row
// above is all zeros: the filters' rules for the first bytes of a row and for the first row
// (left, above or above-left taken as 0) then need no cases of their own.

// A filtered byte's part of the score.
inline uint32_t magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

// The filtered byte of type 1-4 from the byte x, its left a, above b and above-left c.
inline uint8_t filterByte(int type, int x, int a, int b, int c) {
    switch (type) {
        case 1: return uint8_t(x - a);
        case 2: return uint8_t(x - b);
        case 3: return uint8_t(x - ((a + b) >> 1));
        case 4: return uint8_t(x - paeth(a, b, c));
        default: return uint8_t(x);
    }
}

#if defined(__SSE2__)
// Sixteen bytes at once. The Paeth choice needs nine bits, so it works on two halves of
// sixteen-bit lanes: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |(b - c) + (a - c)|.
inline __m128i paethHalf(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i abc = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
    // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
    return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
}

inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = paethHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = paethHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(lo, hi);
}

// (a + b) >> 1 per byte: the rounding-up average less the bit it rounded up by.
inline __m128i average16(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The magnitudes of sixteen filtered bytes summed into the two 64-bit lanes of `sum`.
inline __m128i addMagnitudes(__m128i sum, __m128i v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi64(sum, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
}

inline uint64_t lanes(__m128i v) {
    uint64_t l[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(l), v);
    return l[0] + l[1];
}

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// The type whose filtered row scores lowest. `row` and `above` have bpp readable zero bytes
// before them.
int chooseFilter(const uint8_t* row, const uint8_t* above, size_t n, size_t bpp) {
    const uint8_t* left = row - bpp;
    const uint8_t* aboveLeft = above - bpp;
    uint64_t score[5] = {};
    size_t i = 0;
#if defined(__SSE2__)
    __m128i sum[5] = {};
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load16(row + i), a = load16(left + i);
        const __m128i b = load16(above + i), c = load16(aboveLeft + i);
        sum[0] = addMagnitudes(sum[0], x);
        sum[1] = addMagnitudes(sum[1], _mm_sub_epi8(x, a));
        sum[2] = addMagnitudes(sum[2], _mm_sub_epi8(x, b));
        sum[3] = addMagnitudes(sum[3], _mm_sub_epi8(x, average16(a, b)));
        sum[4] = addMagnitudes(sum[4], _mm_sub_epi8(x, paeth16(a, b, c)));
    }
    for (int t = 0; t < 5; ++t) score[t] = lanes(sum[t]);
#endif
    for (; i < n; ++i) {
        const int x = row[i], a = left[i], b = above[i], c = aboveLeft[i];
        for (int t = 0; t < 5; ++t) score[t] += magnitude(filterByte(t, x, a, b, c));
    }
    int best = 0;
    for (int t = 1; t < 5; ++t) {
        if (score[t] < score[best]) best = t;
    }
    return best;
}

// Writes the row filtered with `type` to `out`; `row` and `above` as for chooseFilter.
void filterRow(int type, const uint8_t* row, const uint8_t* above, size_t n, size_t bpp, uint8_t* out) {
    const uint8_t* left = row - bpp;
    const uint8_t* aboveLeft = above - bpp;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load16(row + i), a = load16(left + i);
        const __m128i b = load16(above + i), c = load16(aboveLeft + i);
        __m128i v = x;
        switch (type) {
            case 1: v = _mm_sub_epi8(x, a); break;
            case 2: v = _mm_sub_epi8(x, b); break;
            case 3: v = _mm_sub_epi8(x, average16(a, b)); break;
            case 4: v = _mm_sub_epi8(x, paeth16(a, b, c)); break;
            default: break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#endif
    for (; i < n; ++i) out[i] = filterByte(type, row[i], left[i], above[i], aboveLeft[i]);
}

}  // namespace

void appendPngChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    putBE32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBE32(out, crc32(out.data() + start, 4 + data.size(), 0));
}

std::vector<uint8_t> encodePng(int width, int height, int channels, const uint8_t* pixels, bool bottomUp) {
    if ((channels != 3 && channels != 4) || width < 0 || height < 0) return {};
    const size_t bpp = size_t(channels);
    const size_t r = size_t(width) * bpp;
    const size_t rows = size_t(height);

    // The filtered rows, each after its type byte; the rows themselves are read from two
    // zero-led copies that trade places (the current row becomes the next one's row above).
    std::vector<uint8_t> stream;
    stream.reserve(rows * (r + 1));
    std::vector<uint8_t> copies(2 * (bpp + r), 0);
    uint8_t* above = copies.data() + bpp;
    uint8_t* current = above + bpp + r;
    for (size_t y = 0; y < rows; ++y) {
        if (r > 0) std::memcpy(current, pixels + r * (bottomUp ? rows - 1 - y : y), r);
        const int type = chooseFilter(current, above, r, bpp);
        stream.resize(stream.size() + r + 1);  // zeroes a row's bytes while they are in the cache
        uint8_t* out = stream.data() + y * (r + 1);
        out[0] = uint8_t(type);
        filterRow(type, current, above, r, bpp, out + 1);
        std::swap(current, above);
    }

    std::vector<uint8_t> header;
    putBE32(header, uint32_t(width));
    putBE32(header, uint32_t(height));
    header.push_back(8);                       // bit depth
    header.push_back(channels == 4 ? 6 : 2);   // colour type: RGBA or RGB
    header.push_back(0);                       // compression: deflate
    header.push_back(0);                       // filter method: adaptive
    header.push_back(0);                       // no interlace

    std::vector<uint8_t> file;
    file.reserve(8 + 25 + 12 + deflate_detail::deflateBound(stream.size()) + 12);
    file.assign(kSignature, kSignature + 8);
    appendPngChunk(file, "IHDR", header);
    // The IDAT chunk by hand, so the compressed stream is written in place rather than copied:
    // length placeholder, type, data, then the length patched and the CRC appended.
    const size_t lengthAt = file.size();
    putBE32(file, 0);
    file.insert(file.end(), {'I', 'D', 'A', 'T'});
    deflate_detail::appendDeflate(file, stream.data(), stream.size());
    const size_t dataSize = file.size() - lengthAt - 8;
    for (int i = 0; i < 4; ++i) file[lengthAt + size_t(i)] = uint8_t(dataSize >> (24 - 8 * i));
    putBE32(file, crc32(file.data() + lengthAt + 4, 4 + dataSize, 0));
    appendPngChunk(file, "IEND", {});
    return file;
}

bool writePng(const std::string& path, int width, int height, int channels, const uint8_t* pixels,
              bool bottomUp, std::string* error) {
    const std::vector<uint8_t> file = encodePng(width, height, channels, pixels, bottomUp);
    if (file.empty()) {
        if (error != nullptr) *error = "no picture to write";
        return false;
    }
    return writeFile(path, file.data(), file.size(), error);
}

// --- Decoder ---

namespace {

// A chunk type for messages: four letters, anything unprintable as '?'.
std::string chunkName(const uint8_t* type) {
    std::string name(4, '?');
    for (int i = 0; i < 4; ++i) {
        if (type[i] >= 0x20 && type[i] < 0x7F) name[size_t(i)] = char(type[i]);
    }
    return name;
}

}  // namespace

bool decodePng(const uint8_t* data, size_t size, Image& image, std::string* error) {
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return fail(error, "not a PNG file (bad signature)");
    if (size < 20) return fail(error, "file too short for a PNG (%zu bytes)", size);

    bool haveHeader = false;
    uint32_t width = 0, height = 0;
    int colourType = 0;
    std::vector<uint8_t> compressed;
    size_t offset = 8;
    while (size - offset >= 12) {
        const uint32_t length = readBE32(data + offset);
        const uint8_t* type = data + offset + 4;
        if (length > size - offset - 12) {
            return fail(error, "chunk '%s' at byte %zu: length %u runs past the end of the file (%zu bytes)",
                        chunkName(type).c_str(), offset, length, size);
        }
        const uint8_t* body = type + 4;
        const uint32_t stored = readBE32(body + length);
        if (crc32(type, 4 + size_t(length), 0) != stored) {
            return fail(error, "chunk '%s' at byte %zu: CRC mismatch", chunkName(type).c_str(), offset);
        }
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length < 13) return fail(error, "IHDR chunk too short (%u bytes)", length);
            width = readBE32(body);
            height = readBE32(body + 4);
            if (body[8] != 8) return fail(error, "unsupported bit depth %d (only 8-bit images are read)", body[8]);
            if (body[12] != 0) return fail(error, "interlaced images are not supported");
            colourType = body[9];
            haveHeader = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            compressed.insert(compressed.end(), body, body + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        offset += size_t(length) + 12;
    }

    if (!haveHeader) return fail(error, "no IHDR chunk");
    int channels = 0;
    switch (colourType) {
        case 0: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        case 3: return fail(error, "palette images are not supported (colour type 3)");
        default: return fail(error, "invalid colour type %d", colourType);
    }
    image.channels = channels;
    if (width < 1 || height < 1) return fail(error, "image of %ux%u pixels has no pixels", width, height);
    if (width > uint32_t(kPngMaxDimension) || height > uint32_t(kPngMaxDimension)) {
        return fail(error, "image of %ux%u pixels exceeds the %dx%d limit", width, height, kPngMaxDimension,
                    kPngMaxDimension);
    }
    image.width = int(width);
    image.height = int(height);

    // Both sizes are bounded above, so none of this can overflow: at most 16384 x 65537 bytes.
    const size_t rowBytes = size_t(width) * size_t(channels);
    const size_t stride = rowBytes + 1;
    const size_t needed = size_t(height) * stride;
    if (compressed.empty()) return fail(error, "no IDAT chunk");
    std::vector<uint8_t> raw;
    std::string why;
    // Keep no more than the picture needs: a stream that inflates further is still checked
    // to its end, but its excess is never stored.
    if (!inflate(compressed.data(), compressed.size(), raw, &why, needed)) {
        return fail(error, "image data: %s", why.c_str());
    }
    if (raw.size() < needed) {
        return fail(error, "image data holds %zu bytes; %ux%u with %d channels needs %zu", raw.size(), width,
                    height, channels, needed);
    }

    image.pixels.assign(rowBytes * size_t(height), 0);
    const size_t bpp = size_t(channels);
    for (size_t y = 0; y < size_t(height); ++y) {
        const uint8_t* in = raw.data() + y * stride;
        const int type = in[0];
        ++in;
        uint8_t* out = image.pixels.data() + y * rowBytes;
        const uint8_t* up = y > 0 ? out - rowBytes : nullptr;
        const size_t lead = bpp < rowBytes ? bpp : rowBytes;
        switch (type) {
            case 0:
                std::memcpy(out, in, rowBytes);
                break;
            case 1:
                for (size_t i = 0; i < lead; ++i) out[i] = in[i];
                for (size_t i = bpp; i < rowBytes; ++i) out[i] = uint8_t(in[i] + out[i - bpp]);
                break;
            case 2:
                if (up == nullptr) {
                    std::memcpy(out, in, rowBytes);
                } else {
                    for (size_t i = 0; i < rowBytes; ++i) out[i] = uint8_t(in[i] + up[i]);
                }
                break;
            case 3:
                if (up == nullptr) {
                    for (size_t i = 0; i < lead; ++i) out[i] = in[i];
                    for (size_t i = bpp; i < rowBytes; ++i) out[i] = uint8_t(in[i] + (out[i - bpp] >> 1));
                } else {
                    for (size_t i = 0; i < lead; ++i) out[i] = uint8_t(in[i] + (up[i] >> 1));
                    for (size_t i = bpp; i < rowBytes; ++i) {
                        out[i] = uint8_t(in[i] + ((out[i - bpp] + up[i]) >> 1));
                    }
                }
                break;
            case 4:
                if (up == nullptr) {
                    // Above and above-left are 0: the predictor is the left byte.
                    for (size_t i = 0; i < lead; ++i) out[i] = in[i];
                    for (size_t i = bpp; i < rowBytes; ++i) out[i] = uint8_t(in[i] + out[i - bpp]);
                } else {
                    for (size_t i = 0; i < lead; ++i) out[i] = uint8_t(in[i] + up[i]);
                    for (size_t i = bpp; i < rowBytes; ++i) {
                        out[i] = uint8_t(in[i] + paeth(out[i - bpp], up[i], up[i - bpp]));
                    }
                }
                break;
            default:
                return fail(error, "row %zu: invalid filter type %d", y, type);
        }
    }
    return true;
}

bool loadPng(const std::string& path, Image& image, std::string* error) {
    std::string why;
    const std::optional<std::vector<uint8_t>> bytes = readFile(path, kReadLimit, &why);
    if (!bytes) return fail(error, "%s: %s", path.c_str(), why.c_str());
    if (!decodePng(bytes->data(), bytes->size(), image, &why)) return fail(error, "%s: %s", path.c_str(), why.c_str());
    return true;
}

}  // namespace velko
