// Radiance HDR (RGBE) reader for sky images.
//
// Scanlines are flat RGBE quadruples or, for widths 8 to 32767, the run-length form: a
// 2, 2, width-high, width-low marker, then each of the four channels as packets of either
// a run (count above 128: one byte repeated count - 128 times) or a dump (count 1 to 128:
// that many literal bytes). A packet of count 0 or 128 + 0 moves nothing: it is malformed,
// and a reader that accepted it would spin forever at the end of the data.
#include "engine/world/image_decode_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velko {

namespace {

void setError(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
}

// One header line (without its '\n'), or false at the end of the data. Lines are bounded
// by the data, so a header without an end fails instead of reading on.
[[nodiscard]] bool readLine(const uint8_t* data, size_t size, size_t& pos, std::string& line) {
    if (pos >= size) return false;
    const void* nl = std::memchr(data + pos, '\n', size - pos);
    if (nl == nullptr) return false;
    const size_t end = size_t(static_cast<const uint8_t*>(nl) - data);
    line.assign(reinterpret_cast<const char*>(data + pos), end - pos);
    pos = end + 1;
    return true;
}

// Reads `prefix` then a decimal count from line at `at`; the count saturates at a value
// far beyond any limit, so long digit strings cannot overflow.
[[nodiscard]] bool readResolution(const std::string& line, const char* prefix, size_t& at, long long& value) {
    const size_t n = std::strlen(prefix);
    if (line.compare(at, n, prefix) != 0) return false;
    at += n;
    const size_t start = at;
    value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        value = std::min(value * 10 + (line[at] - '0'), 1LL << 40);
        ++at;
    }
    return at > start;
}

// RGBE to linear float RGB: mantissas scaled by 2^(exponent - 136).
void rgbeToFloat(const uint8_t* rgbe, float* out) {
    if (rgbe[3] == 0) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const float f = std::ldexp(1.0f, int(rgbe[3]) - (128 + 8));
    out[0] = rgbe[0] * f;
    out[1] = rgbe[1] * f;
    out[2] = rgbe[2] * f;
}

}  // namespace

namespace {

[[nodiscard]] bool decodeHdr(const uint8_t* data, size_t size, const ImageLimits& limits, RgbFloatImage& out,
               std::string* error) {
    if (data == nullptr || size == 0) {
        setError(error, "no data");
        return false;
    }
    size_t pos = 0;
    std::string line;
    if (!readLine(data, size, pos, line) || (line != "#?RADIANCE" && line != "#?RGBE")) {
        setError(error, "not a Radiance HDR file");
        return false;
    }
    bool rgbe = false;
    for (;;) {
        if (!readLine(data, size, pos, line)) {
            setError(error, "truncated HDR header");
            return false;
        }
        if (line.empty()) break;
        if (line.rfind("FORMAT=", 0) == 0) rgbe = line == "FORMAT=32-bit_rle_rgbe";
    }
    if (!rgbe) {
        setError(error, "unsupported HDR format (FORMAT=32-bit_rle_rgbe expected)");
        return false;
    }
    if (!readLine(data, size, pos, line)) {
        setError(error, "truncated HDR header");
        return false;
    }
    long long height = 0, width = 0;
    size_t at = 0;
    if (!readResolution(line, "-Y ", at, height) || !readResolution(line, " +X ", at, width) ||
        at != line.size()) {
        setError(error, "unsupported HDR orientation (only \"-Y height +X width\")");
        return false;
    }
    if (!checkImageSize(width, height, limits, error)) return false;

    // The least data that can describe the declared size: every run packet is two bytes
    // and sets at most 127 values of one channel. Checked before allocating.
    const uint64_t texels = uint64_t(width) * uint64_t(height);
    const bool mayRle = width >= 8 && width < 32768;
    const uint64_t least = mayRle ? uint64_t(height) * (4 + 4 * 2 * ((uint64_t(width) + 126) / 127))
                                  : texels * 4;
    if (least > size - pos) {
        setError(error, "truncated HDR pixel data");
        return false;
    }

    out.width = int(width);
    out.height = int(height);
    out.texels.assign(size_t(texels) * 3, 0.0f);
    std::vector<uint8_t> scanline(size_t(width) * 4);
    bool flat = !mayRle;
    for (long long y = 0; y < height; ++y) {
        float* dst = &out.texels[size_t(y) * size_t(width) * 3];
        if (!flat) {
            if (size - pos < 4) {
                setError(error, "truncated HDR pixel data");
                return false;
            }
            const uint8_t* m = data + pos;
            // Not a run-length marker: the rest of the image is flat (as old writers did).
            if (m[0] != 2 || m[1] != 2 || (m[2] & 0x80) != 0) {
                flat = true;
            } else if ((long long)(uint32_t(m[2]) << 8 | m[3]) != width) {
                setError(error, "HDR scanline length does not match the image width");
                return false;
            }
        }
        if (flat) {
            if (uint64_t(size - pos) / 4 < uint64_t(width)) {
                setError(error, "truncated HDR pixel data");
                return false;
            }
            for (long long x = 0; x < width; ++x, pos += 4) rgbeToFloat(data + pos, dst + x * 3);
            continue;
        }
        pos += 4;
        for (int c = 0; c < 4; ++c) {
            long long x = 0;
            while (x < width) {
                if (pos >= size) {
                    setError(error, "truncated HDR run-length data");
                    return false;
                }
                uint32_t count = data[pos++];
                const bool run = count > 128;
                if (run) count -= 128;
                if (count == 0 || count > uint64_t(width - x)) {
                    setError(error, "bad HDR run-length packet");
                    return false;
                }
                if (run) {
                    if (pos >= size) {
                        setError(error, "truncated HDR run-length data");
                        return false;
                    }
                    const uint8_t v = data[pos++];
                    for (uint32_t k = 0; k < count; ++k) scanline[size_t(x++) * 4 + size_t(c)] = v;
                } else {
                    if (count > size - pos) {
                        setError(error, "truncated HDR run-length data");
                        return false;
                    }
                    for (uint32_t k = 0; k < count; ++k) scanline[size_t(x++) * 4 + size_t(c)] = data[pos++];
                }
            }
        }
        for (long long x = 0; x < width; ++x) rgbeToFloat(&scanline[size_t(x) * 4], dst + x * 3);
    }
    return true;
}

}  // namespace

bool decodeHdrImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                    RgbFloatImage& out, std::string* error) {
    out = RgbFloatImage{};
    if (decodeHdr(data, size, limits, out, error)) return true;
    out = RgbFloatImage{};
    return false;
}

}  // namespace velko
