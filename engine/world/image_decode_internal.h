#pragma once
// Image decoding for textures: the only image formats the engine reads. PNG (libspng),
// JPEG (libjpeg-turbo), TGA and BMP decode to RGBA8; Radiance HDR decodes to float RGB for
// skies. Everything else (GIF, PSD, PNM, PIC, ...) is refused by name.
//
// Files come from users and downloaded models, so every decoder here holds to the same
// rules: declared sizes are checked against the limits before anything is allocated,
// truncated or malformed data is a failure (never a success with invented pixels), and no
// input loops without consuming data. Rows are returned top row first, as the image is
// seen; nothing is flipped. No GL here: the texture code uploads the result.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velko {

// Largest width or height decoded (the texture code lowers it to the driver's limit).
constexpr int kMaxImageSide = 16384;
// Largest RGBA8 image in texels: 2^26, 256 MB of pixels (8192 x 8192).
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 26;
// Largest HDR image in texels: 2^25, 384 MB of float RGB (8192 x 4096, an "8K" sky).
constexpr uint64_t kMaxHdrPixels = uint64_t(1) << 25;
// Largest image file read: room for the largest image stored uncompressed (a 32-bit BMP or
// TGA of kMaxImagePixels), and more than any compressed one needs.
constexpr uint64_t kMaxImageFileBytes = uint64_t(320) << 20;

// Bounds on the declared size, checked before any pixel memory is allocated.
struct ImageLimits {
    int maxSide = kMaxImageSide;
    uint64_t maxPixels = kMaxImagePixels;
};

// Decoded RGBA8 image, `width * height * 4` bytes, top row first.
struct Rgba8Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Decoded float RGB image, `width * height * 3` floats (linear radiance), top row first.
struct RgbFloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> texels;
};

// Decodes a PNG, JPEG, TGA or BMP held in memory, chosen by its bytes. Returns false and
// says why in *error (never empty) on any other format or bad data; `out` is then empty.
[[nodiscard]] bool decodeImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                 std::string* error);

// Decodes a Radiance HDR ("#?RADIANCE" or "#?RGBE", FORMAT=32-bit_rle_rgbe, "-Y h +X w")
// in flat or run-length scanlines. Same failure rules as decodeImage.
[[nodiscard]] bool decodeHdrImage(const uint8_t* data, size_t size, const ImageLimits& limits,
                    RgbFloatImage& out, std::string* error);

// --- Per-format decoders, called by decodeImage after the signature test ---
// On failure they may leave partial data in `out`; decodeImage clears it.

[[nodiscard]] bool decodePngImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                    std::string* error);
[[nodiscard]] bool decodeJpegImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                     std::string* error);
[[nodiscard]] bool decodeTgaImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                    std::string* error);
[[nodiscard]] bool decodeBmpImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                    std::string* error);

// "4000 x 3000 exceeds the limit of 2048 per side" style check shared by the decoders:
// true when w and h are at least 1 and within the limits; else false with the reason.
[[nodiscard]] bool checkImageSize(int64_t width, int64_t height, const ImageLimits& limits, std::string* error);

}  // namespace velko
