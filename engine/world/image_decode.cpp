// Image format dispatch, the shared size check, and the TGA and BMP readers.
// Sections: size check and dispatch, TGA, BMP.
#include "engine/world/image_decode_internal.h"

#include <cstdio>
#include <cstring>

namespace velko {

namespace {

void setError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

// The arguments are typed long long, so narrower integers passed by callers are converted and
// match %lld. Values the pattern does not use are ignored, and text past 255 characters is cut
// off.
std::string format(const char* fmt, long long a, long long b = 0, long long c = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The caller
// must have checked that 2 bytes, or 4 for le32, are there. Bytes 0x34 0x12 give 0x1234.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The length is passed in because some signatures contain NUL bytes, at which strlen would stop.
// Data shorter than the signature never matches, so memcmp does not read past the end.
bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// Formats the engine does not read, recognised by their first bytes so that the error can
// name them instead of calling them unknown.
const char* refusedFormat(const uint8_t* d, size_t n) {
    if (startsWith(d, n, "GIF8", 4)) return "GIF";
    if (startsWith(d, n, "8BPS", 4)) return "PSD";
    if (startsWith(d, n, "\x53\x80\xF6\x34", 4)) return "PIC";
    if (n >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7') return "PNM";
    if (startsWith(d, n, "RIFF", 4) && n >= 12 && std::memcmp(d + 8, "WEBP", 4) == 0) return "WebP";
    if (startsWith(d, n, "II*\0", 4) || startsWith(d, n, "MM\0*", 4)) return "TIFF";
    if (startsWith(d, n, "\0\0\0\x0C" "jP", 6)) return "JPEG 2000";
    if (startsWith(d, n, "qoif", 4)) return "QOI";
    if (startsWith(d, n, "\x76\x2F\x31\x01", 4)) return "OpenEXR";
    return nullptr;
}

}  // namespace

// --- Size check and dispatch ---

bool checkImageSize(int64_t width, int64_t height, const ImageLimits& limits, std::string* error) {
    if (width < 1 || height < 1) {
        setError(error, format("invalid image size %lld x %lld", width, height));
        return false;
    }
    if (width > limits.maxSide || height > limits.maxSide) {
        setError(error, format("image size %lld x %lld exceeds the limit of %lld per side", width,
                               height, limits.maxSide));
        return false;
    }
    if (uint64_t(width) * uint64_t(height) > limits.maxPixels) {
        setError(error, format("image size %lld x %lld exceeds the limit of %lld texels", width,
                               height, static_cast<long long>(limits.maxPixels)));
        return false;
    }
    return true;
}

// The order of the tests matters: refused formats must come before the TGA fallback, which judges
// by header fields alone and could report them only as unknown.
bool decodeImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                 std::string* error) {
    out = Rgba8Image{};
    bool ok = false;
    if (data == nullptr || size == 0) {
        setError(error, "no data");
    } else if (startsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) {
        ok = decodePngImage(data, size, limits, out, error);
    } else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        ok = decodeJpegImage(data, size, limits, out, error);
    } else if (startsWith(data, size, "BM", 2)) {
        ok = decodeBmpImage(data, size, limits, out, error);
    } else if (startsWith(data, size, "#?", 2)) {
        setError(error, "Radiance HDR images are read only as skies (PNG, JPEG, TGA or BMP expected)");
    } else if (const char* name = refusedFormat(data, size)) {
        setError(error, std::string(name) + " images are not supported (PNG, JPEG, TGA or BMP only)");
    } else {
        // TGA has no signature: it is the fallback, and its header must look right.
        ok = decodeTgaImage(data, size, limits, out, error);
    }
    // A reader can fail after it has allocated and partly filled the image, for example on a bad
    // colour index, so the result is emptied on every failure.
    if (!ok) out = Rgba8Image{};
    return ok;
}

// --- TGA ---

namespace {

// Filled by position in decodeTgaImage, so the order of the fields must match that initialiser.
// One- and two-byte values are widened to 32 bits, which keeps the later arithmetic unsigned.
struct TgaHeader {
    uint32_t idLength, mapType, imageType, mapFirst, mapLength, mapBits;
    uint32_t width, height, bits, descriptor;
};

// One stored TGA pixel (or colour-map entry) of `bits` bits to RGBA.
void tgaTexel(const uint8_t* p, uint32_t bits, bool grey, uint8_t* o) {
    if (grey) {
        o[0] = o[1] = o[2] = p[0];
        o[3] = bits == 16 ? p[1] : 255;
    } else if (bits == 15 || bits == 16) {
        const uint32_t v = le16(p);
        // Five bits are scaled so that the largest value reaches full brightness: 31 gives 255 and
        // 16 gives 16 * 255 / 31 = 131.
        o[0] = uint8_t(((v >> 10) & 31) * 255 / 31);
        o[1] = uint8_t(((v >> 5) & 31) * 255 / 31);
        o[2] = uint8_t((v & 31) * 255 / 31);
        o[3] = 255;  // the attribute bit is commonly unset in opaque files: ignore it
    } else {
        o[0] = p[2];
        o[1] = p[1];
        o[2] = p[0];
        o[3] = bits == 32 ? p[3] : 255;
    }
}

}  // namespace

bool decodeTgaImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                    std::string* error) {
    const char* unknown = "unknown image format (PNG, JPEG, TGA or BMP expected)";
    if (size < 18) {
        setError(error, unknown);
        return false;
    }
    const TgaHeader h{data[0],         data[1],         data[2],  le16(data + 3),
                      le16(data + 5),  data[7],         le16(data + 12), le16(data + 14),
                      data[16],        data[17]};
    const uint32_t base = h.imageType & 7u;  // 1 colour-mapped, 2 true colour, 3 grey
    const bool rle = (h.imageType & 8u) != 0;
    // Clearing bit 3 folds the run-length types 9 to 11 onto 1 to 3. A type such as 17 has the low
    // bits of 1 but is still refused, because its higher bit survives.
    const bool typeOk = (h.imageType & ~8u) >= 1 && (h.imageType & ~8u) <= 3;
    bool bitsOk = false;
    if (base == 1) bitsOk = h.mapType == 1 && (h.bits == 8 || h.bits == 16) &&
                            (h.mapBits == 15 || h.mapBits == 16 || h.mapBits == 24 || h.mapBits == 32);
    // A true-colour or grey file may still carry a colour map; it is not used, but its bytes are
    // skipped below to reach the pixels.
    if (base == 2) bitsOk = h.mapType <= 1 && (h.bits == 15 || h.bits == 16 || h.bits == 24 || h.bits == 32);
    if (base == 3) bitsOk = h.mapType <= 1 && (h.bits == 8 || h.bits == 16);
    if (!typeOk || !bitsOk) {
        setError(error, unknown);
        return false;
    }
    if (!checkImageSize(h.width, h.height, limits, error)) return false;

    const size_t pixelBytes = (h.bits + 7) / 8;
    const size_t mapEntryBytes = h.mapType == 1 ? (h.mapBits + 7) / 8 : 0;
    const size_t mapBytes = size_t(h.mapLength) * mapEntryBytes;
    size_t pos = 18 + size_t(h.idLength);
    // mapBytes is compared with size first so that the unsigned subtraction cannot wrap. Once this
    // passes, pos stays at or below size, which every later size - pos relies on.
    if (mapBytes > size || pos > size - mapBytes) {
        setError(error, "truncated TGA colour map");
        return false;
    }
    const uint8_t* map = data + pos;
    pos += mapBytes;
    if (base == 1 && h.mapLength == 0) {
        setError(error, "TGA colour-mapped image without a colour map");
        return false;
    }

    // The least data that can describe the declared size: whole pixels, or for run-length
    // data one packet header and one pixel per 128 texels. Checked before allocating.
    const uint64_t texels = uint64_t(h.width) * h.height;
    // For 300 texels of 24 bits, run-length data needs at least 3 packets of 4 bytes, 12 in all,
    // against 900 bytes when stored plainly.
    const uint64_t least = rle ? (texels + 127) / 128 * (1 + pixelBytes) : texels * pixelBytes;
    if (least > size - pos) {
        setError(error, format("truncated TGA data: %lld x %lld needs at least %lld bytes", h.width,
                               h.height, static_cast<long long>(least)));
        return false;
    }

    out.width = int(h.width);
    out.height = int(h.height);
    out.pixels.assign(size_t(texels) * 4, 0);
    // Bit 5 of the descriptor says that the top row comes first; otherwise rows are stored bottom
    // up and are flipped when written.
    const bool topFirst = (h.descriptor & 0x20) != 0;
    const bool grey = base == 3;

    uint8_t texel[4] = {0, 0, 0, 0};
    uint32_t runLeft = 0;   // texels still to emit from the current packet
    bool runRepeat = false; // repeat packet: emit `texel` again without reading
    // Counts texels over the whole image, not per row, so a packet may run across a row end.
    // Texels that the last packet has beyond the image are dropped.
    for (uint64_t i = 0; i < texels; ++i) {
        bool fresh = true;
        if (rle) {
            if (runLeft == 0) {
                if (pos >= size) {
                    setError(error, "truncated TGA run-length data");
                    return false;
                }
                const uint8_t packet = data[pos++];
                // The low seven bits hold the count less one: 0x83 is a repeat packet of 4 texels,
                // 0x03 a packet of 4 separate ones.
                runLeft = (packet & 0x7Fu) + 1;
                runRepeat = (packet & 0x80u) != 0;
            } else if (runRepeat) {
                fresh = false;
            }
            --runLeft;
        }
        if (fresh) {
            if (pixelBytes > size - pos) {
                setError(error, "truncated TGA pixel data");
                return false;
            }
            const uint8_t* p = data + pos;
            pos += pixelBytes;
            if (base == 1) {
                const uint32_t index = pixelBytes == 1 ? p[0] : le16(p);
                // The lower bound is tested first, because index - h.mapFirst would wrap below it.
                // With 240 entries from 16, index 20 uses entry 4 and index 256 is refused.
                if (index < h.mapFirst || index - h.mapFirst >= h.mapLength) {
                    setError(error, format("TGA colour index %lld outside the colour map (%lld entries from %lld)",
                                           index, h.mapLength, h.mapFirst));
                    return false;
                }
                tgaTexel(map + size_t(index - h.mapFirst) * mapEntryBytes, h.mapBits, false, texel);
            } else {
                tgaTexel(p, h.bits, grey, texel);
            }
        }
        const uint64_t y = i / h.width, x = i % h.width;
        const uint64_t row = topFirst ? y : h.height - 1 - y;
        std::memcpy(&out.pixels[size_t((row * h.width + x) * 4)], texel, 4);
    }
    return true;
}

// --- BMP ---

namespace {

// A channel of a bit-field pixel: its mask, shift and the largest value it holds.
struct BitField {
    uint32_t mask = 0, shift = 0, max = 0;
    explicit BitField(uint32_t m = 0) : mask(m) {
        // An empty mask must return here: it has no set bit, so the search for the lowest one
        // would never end.
        if (m == 0) return;
        while (((m >> shift) & 1u) == 0) ++shift;
        max = m >> shift;
    }
    // The channel scaled to 0..255, or `none` when the mask is empty.
    uint8_t read(uint32_t v, uint8_t none) const {
        if (mask == 0) return none;
        // Multiplied in 64 bits because a mask may be up to 32 bits wide. A non-empty mask has a
        // max of at least 1, so the division is defined.
        return uint8_t(uint64_t((v & mask) >> shift) * 255 / max);
    }
};

}  // namespace

bool decodeBmpImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                    std::string* error) {
    // 14 bytes of file header and the 12 of the smallest info header, so every read down to the
    // core branch is in range.
    if (size < 26) {
        setError(error, "truncated BMP header");
        return false;
    }
    const uint32_t offset = le32(data + 10);
    const uint32_t headerSize = le32(data + 14);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0, paletteUsed = 0;
    const bool core = headerSize == 12;
    if (core) {
        width = int16_t(le16(data + 18));
        height = int16_t(le16(data + 20));
        bits = le16(data + 24);
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        if (size < 14 + size_t(headerSize)) {
            setError(error, "truncated BMP header");
            return false;
        }
        width = int32_t(le32(data + 18));
        height = int32_t(le32(data + 22));
        bits = le16(data + 28);
        compression = le32(data + 30);
        paletteUsed = le32(data + 46);
    } else {
        setError(error, format("unsupported BMP header of %lld bytes", headerSize));
        return false;
    }
    const bool topFirst = height < 0;
    // height is 64 bits wide, so even the lowest 32-bit value can be negated. A negative width is
    // not flipped and fails checkImageSize.
    if (height < 0) height = -height;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        setError(error, format("unsupported BMP depth of %lld bits", bits));
        return false;
    }
    const bool bitfields = compression == 3 || compression == 6;
    if (compression == 1 || compression == 2) {
        setError(error, "run-length compressed BMP is not supported");
        return false;
    }
    if (!(compression == 0 || (bitfields && (bits == 16 || bits == 32)))) {
        setError(error, format("unsupported BMP compression %lld at %lld bits", compression, bits));
        return false;
    }
    if (!checkImageSize(width, height, limits, error)) return false;

    // Channel masks: in the header from version 2 on, else right after a 40-byte header.
    size_t tableAt = 14 + size_t(headerSize);
    BitField r, g, b, a;
    if (bitfields) {
        size_t at = 54;
        const int count = compression == 6 || headerSize >= 56 ? 4 : 3;
        if (headerSize == 40) tableAt += size_t(count) * 4;
        if (size < at + size_t(count) * 4) {
            setError(error, "truncated BMP channel masks");
            return false;
        }
        r = BitField(le32(data + at));
        g = BitField(le32(data + at + 4));
        b = BitField(le32(data + at + 8));
        if (count == 4) a = BitField(le32(data + at + 12));
        for (const BitField* f : {&r, &g, &b, &a}) {
            // A mask without gaps shifts down to a number one below a power of two, which shares
            // no bits with its successor: 31 & 32 is 0, while 11 & 12 is 8.
            if (f->mask != 0 && (f->max & (f->max + 1)) != 0) {
                setError(error, "BMP channel mask with a gap");
                return false;
            }
        }
    } else if (bits == 16) {
        r = BitField(0x7C00), g = BitField(0x03E0), b = BitField(0x001F);
    } else if (bits == 32) {
        r = BitField(0xFF0000), g = BitField(0xFF00), b = BitField(0xFF), a = BitField(0xFF000000u);
    }

    // Palette for 1, 4 and 8 bits.
    const size_t entryBytes = core ? 3 : 4;
    size_t paletteSize = 0;
    if (bits <= 8) {
        // A count of 0, or one not below the depth's maximum, means a full palette: at 4 bits, 0
        // and 300 both give 16 entries, while 10 gives 10.
        paletteSize = paletteUsed != 0 && paletteUsed < (1u << bits) ? paletteUsed : (1u << bits);
        if (core) paletteSize = 1u << bits;
        if (tableAt > size || paletteSize * entryBytes > size - tableAt) {
            setError(error, "truncated BMP palette");
            return false;
        }
    }
    const uint8_t* palette = data + tableAt;

    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, rounded up to 96,
    // or 12 bytes.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    // Once this passes, every row lies inside the data, padding included, so the pixel loop needs
    // no size tests of its own.
    if (offset > size || stride * uint64_t(height) > size - offset) {
        setError(error, format("truncated BMP pixel data: %lld x %lld needs %lld bytes", width, height,
                               static_cast<long long>(stride * uint64_t(height))));
        return false;
    }

    out.width = int(width);
    out.height = int(height);
    out.pixels.assign(size_t(width) * size_t(height) * 4, 0);
    bool anyAlpha = false;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* src = data + offset + size_t(stride) * size_t(y);
        const int64_t row = topFirst ? y : height - 1 - y;
        uint8_t* dst = &out.pixels[size_t(row * width * 4)];
        for (int64_t x = 0; x < width; ++x, dst += 4) {
            if (bits <= 8) {
                const uint64_t bit = uint64_t(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 starts at bit
                // 12: byte 1, shifted by 8 - 4 - 4 = 0, so the low half.
                const uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // Indexes are limited only by the depth, so a palette shorter than the depth
                // allows could be overrun: with 10 entries at 4 bits, index 12 ends here.
                if (index >= paletteSize) {
                    setError(error, format("BMP colour index %lld beyond the %lld-entry palette", index,
                                           static_cast<long long>(paletteSize)));
                    return false;
                }
                const uint8_t* e = palette + index * entryBytes;
                dst[0] = e[2], dst[1] = e[1], dst[2] = e[0], dst[3] = 255;
            } else if (bits == 24) {
                const uint8_t* p = src + x * 3;
                dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = 255;
            } else {
                const uint32_t v = bits == 16 ? le16(src + x * 2) : le32(src + x * 4);
                dst[0] = r.read(v, 0), dst[1] = g.read(v, 0), dst[2] = b.read(v, 0);
                dst[3] = a.read(v, 255);
                // Stays false while every alpha read is zero; an image with an empty a mask is
                // left out, since its 255 was not read from the file.
                anyAlpha |= a.mask != 0 && dst[3] != 0;
            }
        }
    }
    // Many writers leave the fourth byte of 32-bit pixels zero: an image whose alpha is zero
    // everywhere is taken as opaque rather than invisible.
    if (a.mask != 0 && !anyAlpha)
        for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return true;
}

}  // namespace velko
