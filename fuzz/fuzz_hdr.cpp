// libFuzzer entry point: arbitrary bytes through the Radiance HDR reader that loads sky
// images. Any input must give true or false within the size limits; a run-length packet
// that moves nothing must not make it spin (libFuzzer's -timeout catches that).

#include "engine/world/image_decode_internal.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const velko::ImageLimits limits{velko::kMaxImageSide, velko::kMaxHdrPixels};
    velko::RgbFloatImage image;
    std::string error;
    if (velko::decodeHdrImage(data, size, limits, image, &error)) {
        const uint64_t texels = uint64_t(image.width) * uint64_t(image.height);
        if (image.width < 1 || image.height < 1 || image.width > limits.maxSide ||
            image.height > limits.maxSide || texels > limits.maxPixels ||
            image.texels.size() != texels * 3) {
            __builtin_trap();
        }
        for (float v : image.texels)
            if (!(v >= 0.0f) || !std::isfinite(v)) __builtin_trap();  // RGBE gives finite, >= 0
    } else if (error.empty() || !image.texels.empty()) {
        __builtin_trap();
    }
    return 0;
}
