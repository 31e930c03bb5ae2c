#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velko {

// An RGBA8 image decoded ahead of its upload (Texture::decodeFile, Texture::decodeBytes).
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes, top row first; empty on failure
    std::string error;            // why decoding failed
};

// How a texture is read, as GL's enum values: the defaults are what create() sets with
// mipmaps (repeat, trilinear minification, linear magnification, anisotropic filtering);
// a file's sampler may ask otherwise (glTF: CLAMP_TO_EDGE 33071, MIRRORED_REPEAT 33648,
// NEAREST 9728, the mipmap filters 9984..9987).
struct TextureSampling {
    uint32_t wrapS = 10497;      // GL_REPEAT
    uint32_t wrapT = 10497;
    uint32_t minFilter = 9987;   // GL_LINEAR_MIPMAP_LINEAR
    uint32_t magFilter = 9729;   // GL_LINEAR
    bool operator==(const TextureSampling&) const = default;
    // Anisotropic filtering goes with the default filters only: the software rasteriser's
    // anisotropic filter ignores the magnification filter (a nearest one came out blurred and
    // streaked).
    bool filtersAnisotropically() const { return minFilter == 9987 && magFilter == 9729; }
};

// One 2D OpenGL texture plus a small RGBA8 copy of its image (the preview, at most 64x64)
// for thumbnails. Move-only; the destructor deletes the GL texture, so owners must free
// textures while the OpenGL context is still current. Every GL-touching call needs the
// context current on the calling thread.
//
// The renderer reads only `id`, which must stay the first field. Declared `class` (with
// public fields) to match the forward declarations elsewhere.
class Texture {
public:
    uint32_t id = 0;          // GL texture name; 0 = no GL texture
    int width = 0;            // texels
    int height = 0;           // texels
    bool hdr = false;         // true only for textures made by createHdr
    bool srgb = false;        // colour space chosen by create; false for HDR textures
    std::vector<uint8_t> preview;  // RGBA8, previewWidth * previewHeight * 4, source row order
    int previewWidth = 0;     // 1..64 once built
    int previewHeight = 0;    // 1..64 once built
    bool mipmapped = false;   // made by create() with mipmaps: the renderer reads it through a
                              // sampler object of its own (its texture filtering)
    TextureSampling sampling; // how it is read: create()'s defaults, or what setSampling took

    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // The source keeps its sizes and flags but gives up its GL texture and preview.
    Texture(Texture&& o) noexcept;
    Texture& operator=(Texture&& o) noexcept;
    ~Texture();

    // Uploads tightly packed RGBA8 rows (null = storage only, no preview). Colour maps use
    // srgb = true. With mipmaps: trilinear filtering, repeat wrap and up to 8x anisotropy.
    // A size outside the driver's limit or a GL error during the upload fails: the result
    // is false, the reason goes to *error (or to the log when error is null) and the
    // texture keeps what it held before.
    [[nodiscard]] bool create(int width, int height, const uint8_t* pixels, bool srgb, bool mipmaps,
                std::string* error = nullptr);
    // Sets how a texture made by create() with mipmaps is read; a value outside GL's wrap
    // and filter enums is taken as the default's (`sampling` keeps what was taken).
    // Anisotropic filtering stays only with the default filters.
    void setSampling(const TextureSampling& asked);
    // Uploads tightly packed float RGB texels as an RGB16F sky texture (repeat in s, clamp
    // in t, no mipmaps) and builds a tonemapped preview. Fails as create does.
    [[nodiscard]] bool createHdr(int width, int height, const float* rgb, std::string* error = nullptr);
    // Decodes a PNG, JPEG, TGA or BMP file to RGBA8 (top row first) and creates a
    // mipmapped texture. The path is used as given; one holding a NUL byte is refused. Other
    // formats, sizes beyond the limits of engine/world/image_decode_internal.h or the
    // driver, truncated or malformed data and upload errors fail: logs "Could not load
    // image %s: %s" with the reason, returns false and leaves the texture untouched. The
    // asset registry hands it a content path as resolvePath gave it, so a file that is not
    // there is reported with the places it was looked for (contentLookupNote).
    [[nodiscard]] bool load(const std::string& path, bool srgb);
    // The same for an encoded image held in memory (images embedded in glTF files).
    // On failure logs "Could not decode image: %s".
    [[nodiscard]] bool decode(const uint8_t* bytes, int size, bool srgb);
    // The decoding halves of load and decode, for any thread: no GL, no log. maxSide is the
    // driver's largest texture side as uploadSideLimit() gave it on the GL thread. False
    // with out.error set as load and decode would report it.
    [[nodiscard]] static bool decodeFile(const std::string& path, int maxSide, DecodedImage& out);
    [[nodiscard]] static bool decodeBytes(const uint8_t* bytes, int size, int maxSide, DecodedImage& out);
    // The largest side an upload takes: the decoders' own limit, lowered to the driver's.
    static int uploadSideLimit();
    // Decodes a Radiance HDR file to float RGB and calls createHdr. Only Radiance HDR is
    // read here. On failure logs "Could not load HDR image %s: %s", as load does.
    [[nodiscard]] bool loadHdr(const std::string& path);
    // Box-averages RGBA8 pixels (width * height * 4 bytes) into the preview; bounded cost:
    // at most 7x7 source samples per preview texel.
    void buildPreview(const uint8_t* pixels, int width, int height);
    // Deletes the GL texture only; the preview and sizes stay.
    void release();
};

}  // namespace velko
