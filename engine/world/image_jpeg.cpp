// JPEG decoding through libjpeg-turbo; the only file that talks to it.
//
// libjpeg reports errors by calling a handler that must not return; ours longjmps back to
// decodeInto(), which therefore holds no object with a destructor between its setjmp and
// any decoder call (the output vector belongs to the caller).
#include "engine/world/image_decode_internal.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace velko {

namespace {

// The decoder's own working memory (coefficient buffers of progressive files, sample
// rows); past it the decode fails instead of growing.
constexpr long kDecoderMemoryLimit = 256L << 20;
// A progressive file may hold any number of scans, each a pass over the whole image:
// thousands of tiny scans would make a small file cost minutes. Real encoders write ten
// or so.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr base;  // first, so the decoder's pointer is also ours
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    cinfo->err->format_message(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings: the decoder goes on after data it cannot use, padding the image with grey.
// Truncated or cut-off entropy data is a failure here; the harmless ones (extra bytes
// between markers, which some cameras write) are ignored.
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC ||
        code == JWRN_NOT_SEQUENTIAL || code == JWRN_BOGUS_PROGRESSION)
        onError(cinfo);
}

void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
        std::longjmp(err->jump, 2);
    }
}

// Adobe-style CMYK is stored inverted (255 = no ink); plain CMYK is not.
void cmykToRgba(uint8_t* px, size_t texels, bool inverted) {
    for (size_t i = 0; i < texels; ++i, px += 4) {
        unsigned c = px[0], m = px[1], y = px[2], k = px[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        px[0] = uint8_t(c * k / 255);
        px[1] = uint8_t(m * k / 255);
        px[2] = uint8_t(y * k / 255);
        px[3] = 255;
    }
}

// Header, size check, then the whole decode. Returns 0 on success, else fills err.message.
int decodeInto(jpeg_decompress_struct& cinfo, ErrorManager& err, const uint8_t* data, size_t size,
               const ImageLimits& limits, Rgba8Image& out, std::string* error) {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = onProgress;
    if (int code = setjmp(err.jump)) return code;

    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    cinfo.mem->max_memory_to_use = kDecoderMemoryLimit;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (!checkImageSize(cinfo.image_width, cinfo.image_height, limits, error)) return -1;

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) {
        std::snprintf(err.message, sizeof err.message, "unexpected %d output channels",
                      cinfo.output_components);
        return 3;
    }
    const size_t w = cinfo.output_width, h = cinfo.output_height;
    out.width = int(w);
    out.height = int(h);
    out.pixels.resize(w * h * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.pixels.data() + size_t(cinfo.output_scanline) * w * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    if (cmyk) cmykToRgba(out.pixels.data(), w * h, cinfo.saw_Adobe_marker);
    return 0;
}

}  // namespace

bool decodeJpegImage(const uint8_t* data, size_t size, const ImageLimits& limits, Rgba8Image& out,
                     std::string* error) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    const int code = decodeInto(cinfo, err, data, size, limits, out, error);
    jpeg_destroy_decompress(&cinfo);
    if (code == 0) return true;
    if (code > 0 && error != nullptr) *error = std::string("JPEG: ") + err.message;
    out = Rgba8Image{};
    return false;
}

}  // namespace velko
