// EXT_texture_webp: WebP images decoded with libwebp into RGBA8, for the importer to upload
// like any other image. libwebp is included here only.

#include "engine/formats/gltf_internal.h"

#include <webp/decode.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace velko::gltf {

namespace {

// The engine's other image decoders read no more texels than this (2^26, 256 MB of RGBA8).
constexpr uint64_t kMaxWebpPixels = uint64_t(1) << 26;

}  // namespace

bool isWebp(const uint8_t* bytes, size_t size) {
    return size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

bool decodeWebp(const uint8_t* bytes, size_t size, int maxSide, DecodedWebp& out) {
    out = DecodedWebp{};
    int width = 0, height = 0;
    if (WebPGetInfo(bytes, size, &width, &height) == 0) {
        out.error = "not a WebP image the decoder reads";
        return false;
    }
    if (width < 1 || height < 1 || width > maxSide || height > maxSide ||
        uint64_t(width) * uint64_t(height) > kMaxWebpPixels) {
        out.error = std::to_string(width) + " x " + std::to_string(height) + " exceeds the limit of " +
                    std::to_string(maxSide) + " per side";
        return false;
    }
    try {
        out.pixels.resize(size_t(width) * size_t(height) * 4);
    } catch (const std::bad_alloc&) {
        out.error = "no memory for " + std::to_string(width) + " x " + std::to_string(height) + " texels";
        return false;
    }
    if (WebPDecodeRGBAInto(bytes, size, out.pixels.data(), out.pixels.size(), width * 4) == nullptr) {
        out.pixels.clear();
        out.error = "the WebP data is broken";
        return false;
    }
    out.width = width;
    out.height = height;
    return true;
}

}  // namespace velko::gltf
