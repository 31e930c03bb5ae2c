// EXT_texture_webp: WebP images decoded with libwebp into RGBA8, for the importer to upload
// like any other image; of an animated one, its first frame (libwebpdemux). libwebp is
// included here only.

#include "engine/formats/gltf_internal.h"

#include <webp/decode.h>
#include <webp/demux.h>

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
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) {
        out.error = "not a WebP image the decoder reads";
        return false;
    }
    const int width = features.width, height = features.height;
    const std::string dimensions = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1 || width > maxSide || height > maxSide) {
        out.error = "image size " + dimensions + " exceeds the limit of " + std::to_string(maxSide) + " per side";
        return false;
    }
    if (uint64_t(width) * uint64_t(height) > kMaxWebpPixels) {
        out.error = "image size " + dimensions + " (" + std::to_string(uint64_t(width) * uint64_t(height)) +
                    " texels) exceeds the limit of " + std::to_string(kMaxWebpPixels) + " texels";
        return false;
    }
    try {
        out.pixels.resize(size_t(width) * size_t(height) * 4);
    } catch (const std::bad_alloc&) {
        out.error = "no memory for " + dimensions + " texels";
        return false;
    }
    if (features.has_animation != 0) {
        // The frames are drawn onto a canvas of the image's size; the first is what a
        // still picture shows.
        out.animated = true;
        WebPAnimDecoderOptions options;
        WebPData data{bytes, size};
        uint8_t* frame = nullptr;
        int timestamp = 0;
        WebPAnimDecoder* decoder = nullptr;
        if (WebPAnimDecoderOptionsInit(&options) != 0) {
            options.color_mode = MODE_RGBA;
            options.use_threads = 0;
            decoder = WebPAnimDecoderNew(&data, &options);
        }
        const bool decoded = decoder != nullptr && WebPAnimDecoderGetNext(decoder, &frame, &timestamp) != 0;
        if (decoded) std::memcpy(out.pixels.data(), frame, out.pixels.size());
        WebPAnimDecoderDelete(decoder);
        if (!decoded) {
            out.pixels.clear();
            out.error = "the animated WebP's first frame is broken";
            return false;
        }
    } else if (WebPDecodeRGBAInto(bytes, size, out.pixels.data(), out.pixels.size(), width * 4) == nullptr) {
        out.pixels.clear();
        out.error = "the WebP data is broken";
        return false;
    }
    out.width = width;
    out.height = height;
    return true;
}

}  // namespace velko::gltf
