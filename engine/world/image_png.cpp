// PNG decoding through libspng; the only file that talks to it.
#include "engine/world/image_decode_internal.h"

#include <spng.h>

#include <cstdio>
#include <memory>

namespace velko {

namespace {

// Chunk limits: no single ancillary chunk above 16 MB, at most 64 MB of them cached. Image
// data (IDAT) is streamed and bounded by the image size instead.
constexpr size_t kChunkLimit = size_t(16) << 20;
constexpr size_t kChunkCacheLimit = size_t(64) << 20;

struct CtxFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

bool fail(std::string* error, const char* what, int code) {
    if (error != nullptr) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "PNG %s: %s", what, spng_strerror(code));
        *error = buf;
    }
    return false;
}

}  // namespace

bool decodePngImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                    std::string* error) {
    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
    if (!ctx) return fail(error, "decoder", SPNG_EMEM);
    spng_ctx* c = ctx.get();
    int rc = spng_set_png_buffer(c, data, size);
    if (rc == 0) rc = spng_set_chunk_limits(c, kChunkLimit, kChunkCacheLimit);
    if (rc != 0) return fail(error, "decoder", rc);

    spng_ihdr ihdr{};
    rc = spng_get_ihdr(c, &ihdr);
    if (rc != 0) return fail(error, "header", rc);
    // libspng allocates nothing for the image itself: the size is ours to check.
    if (!checkImageSize(ihdr.width, ihdr.height, limits, error)) return false;

    size_t bytes = 0;
    rc = spng_decoded_image_size(c, SPNG_FMT_RGBA8, &bytes);
    if (rc != 0) return fail(error, "header", rc);
    if (bytes != size_t(ihdr.width) * ihdr.height * 4) return fail(error, "header", SPNG_EOVERFLOW);

    out.width = int(ihdr.width);
    out.height = int(ihdr.height);
    out.pixels.resize(bytes);
    // 16-bit channels come out scaled to 8 bits; palette and tRNS keys become alpha; no
    // gamma is applied (the texture's colour space says how to read the bytes).
    rc = spng_decode_image(c, out.pixels.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (rc != 0) return fail(error, "data", rc);
    return true;
}

}  // namespace velko
