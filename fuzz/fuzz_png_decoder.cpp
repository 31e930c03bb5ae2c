// libFuzzer entry point: arbitrary bytes through the PNG decoder and inflate. Any input must
// give true or false; crashes, leaks, undefined behaviour or oversized allocations are
// findings. Each input is tried three ways: as it is; with every chunk CRC repaired, so that
// mutations reach the header checks, inflate and unfiltering instead of dying at the first
// CRC; and as a bare zlib stream.

#include "engine/core/deflate.h"
#include "engine/core/png.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void decodeAndCheck(const uint8_t* data, size_t size) {
    velko::Image image;
    std::string error;
    if (velko::decodePng(data, size, image, &error)) {
        // A success must describe exactly the pixels it returned.
        const size_t expected = size_t(image.width) * size_t(image.height) * size_t(image.channels);
        if (image.width < 1 || image.height < 1 || image.channels < 1 || image.channels > 4 ||
            image.pixels.size() != expected) {
            __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();  // every failure says why
    }
}

// Rewrites the CRC of every chunk that fits, walking like the decoder does.
std::vector<uint8_t> withRepairedCrcs(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    for (size_t off = 8; size >= 8 && size - off >= 12;) {
        const uint32_t len = uint32_t(file[off]) << 24 | uint32_t(file[off + 1]) << 16 |
                             uint32_t(file[off + 2]) << 8 | file[off + 3];
        if (len > size - off - 12) break;
        const uint32_t crc = velko::crc32(&file[off + 4], 4 + size_t(len), 0);
        for (int i = 0; i < 4; ++i) file[off + 8 + len + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        off += size_t(len) + 12;
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decodeAndCheck(data, size);
    const std::vector<uint8_t> repaired = withRepairedCrcs(data, size);
    decodeAndCheck(repaired.data(), repaired.size());

    std::vector<uint8_t> out;
    std::string error;
    constexpr size_t kKeep = 1 << 20;
    if (velko::inflate(data, size, out, &error, kKeep)) {
        if (out.size() > kKeep) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
