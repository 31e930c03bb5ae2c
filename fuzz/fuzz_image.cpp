// libFuzzer entry point: arbitrary bytes through the texture image decoders, as
// Texture::decode hands them over (format chosen by the first bytes), and through each
// format's reader directly so that every reader sees every input. Any input must give true
// or false within the engine's size limits; crashes, leaks, undefined behaviour, hangs or
// oversized allocations are findings. GL is left out: the upload is not driven by the
// input's bytes beyond the checked size.

#include "engine/world/image_decode_internal.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using Decoder = bool (*)(const uint8_t*, size_t, const velko::ImageLimits&, velko::Rgba8Image&,
                         std::string*);

// `cleared`: the decoder promises an empty image on failure (decodeImage does; the
// per-format readers may leave partial rows, which decodeImage then drops).
void decodeAndCheck(Decoder decode, const uint8_t* data, size_t size, bool cleared) {
    const velko::ImageLimits limits;
    velko::Rgba8Image image;
    std::string error;
    if (decode(data, size, limits, image, &error)) {
        // A success describes exactly the pixels it returned, within the limits.
        const uint64_t texels = uint64_t(image.width) * uint64_t(image.height);
        if (image.width < 1 || image.height < 1 || image.width > limits.maxSide ||
            image.height > limits.maxSide || texels > limits.maxPixels ||
            image.pixels.size() != texels * 4) {
            __builtin_trap();
        }
    } else if (error.empty() || (cleared && !image.pixels.empty())) {
        __builtin_trap();  // every failure says why and returns nothing
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decodeAndCheck(velko::decodeImage, data, size, true);
    if (size == 0) return 0;
    decodeAndCheck(velko::decodePngImage, data, size, false);
    decodeAndCheck(velko::decodeJpegImage, data, size, false);
    decodeAndCheck(velko::decodeTgaImage, data, size, false);
    decodeAndCheck(velko::decodeBmpImage, data, size, false);
    return 0;
}
