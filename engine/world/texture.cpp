// Textures: GL upload of RGBA8 and float RGB images, previews, and image decoding.
// This is the only file that talks to stb_image.
#include "engine/world/texture.h"

#include "engine/platform/gl.h"
#include "engine/core/log.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velko {

namespace {

// EXT_texture_filter_anisotropic; the query is made without checking the extension string,
// so a driver without it raises GL_INVALID_ENUM, which create() drains.
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;
constexpr float kAnisotropyCap = 8.0f;

// Reinhard, then gamma 1/2.2, to a byte: the HDR preview's tonemap.
uint8_t tonemapToByte(float v) {
    float t = v / (v + 1.0f);
    float g = std::pow(t, 0.45454544f);
    if (!(g >= 0.0f)) return 0;  // also NaN (negative or infinite input), never cast
    if (g > 1.0f) return 255;
    return static_cast<uint8_t>(static_cast<int>(g * 255.0f + 0.5f));
}

// stb_image's reason for the last failure, never null.
const char* failureReason() {
    const char* reason = stbi_failure_reason();
    return reason != nullptr ? reason : "unknown error";
}

}  // namespace

// --- Lifetime ---

Texture::Texture(Texture&& o) noexcept
    : id(std::exchange(o.id, 0u)),
      width(o.width),
      height(o.height),
      hdr(o.hdr),
      srgb(o.srgb),
      preview(std::move(o.preview)),
      previewWidth(o.previewWidth),
      previewHeight(o.previewHeight) {
    o.preview.clear();
}

Texture& Texture::operator=(Texture&& o) noexcept {
    if (this == &o) return *this;
    if (id != 0) glDeleteTextures(1, &id);
    id = std::exchange(o.id, 0u);
    width = o.width;
    height = o.height;
    hdr = o.hdr;
    srgb = o.srgb;
    preview = std::move(o.preview);  // frees our old buffer
    o.preview.clear();
    previewWidth = o.previewWidth;
    previewHeight = o.previewHeight;
    return *this;
}

Texture::~Texture() {
    if (id != 0) glDeleteTextures(1, &id);
}

void Texture::release() {
    if (id != 0) glDeleteTextures(1, &id);
    id = 0;
}

// --- Upload ---

void Texture::create(int w, int h, const uint8_t* pixels, bool srgbSpace, bool mipmaps) {
    if (id != 0) glDeleteTextures(1, &id);
    width = w;
    height = h;
    srgb = srgbSpace;
    hdr = false;
    id = 0;

    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, srgbSpace ? GL_SRGB8_ALPHA8 : GL_RGBA8, w, h, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (mipmaps) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glGenerateMipmap(GL_TEXTURE_2D);
        GLfloat maxAniso = 0.0f;
        glGetFloatv(kMaxTextureMaxAnisotropy, &maxAniso);
        if (maxAniso > 1.0f)
            glTexParameterf(GL_TEXTURE_2D, kTextureMaxAnisotropy, std::min(maxAniso, kAnisotropyCap));
        // Without the extension the query above raised an error; keep it from surfacing in
        // someone else's glGetError check.
        while (glGetError() != 0) {
        }
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    if (pixels != nullptr) buildPreview(pixels, w, h);
}

void Texture::createHdr(int w, int h, const float* rgb) {
    if (id != 0) glDeleteTextures(1, &id);
    hdr = true;
    srgb = false;
    id = 0;
    width = w;
    height = h;

    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F, w, h, 0, GL_RGB, GL_FLOAT, rgb);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    if (rgb == nullptr || w <= 0 || h <= 0) return;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint8_t> ldr(count * 4, 0);
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) ldr[i * 4 + c] = tonemapToByte(rgb[i * 3 + c]);
        ldr[i * 4 + 3] = 255;
    }
    buildPreview(ldr.data(), w, h);
}

// --- Preview ---

void Texture::buildPreview(const uint8_t* pixels, int w, int h) {
    if (pixels == nullptr || w <= 0 || h <= 0) {
        preview.clear();
        previewWidth = 0;
        previewHeight = 0;
        return;
    }
    // 64-bit products: a 64 x 2^26 image would overflow int in height * previewWidth.
    int64_t pw = std::min(w, 64);
    int64_t ph = static_cast<int64_t>(h) * pw / w;
    if (ph <= 1) ph = 1;
    if (ph > 64) {
        ph = 64;
        pw = std::max<int64_t>(1, static_cast<int64_t>(w) * 64 / h);
    }
    previewWidth = static_cast<int>(pw);
    previewHeight = static_cast<int>(ph);
    preview.assign(static_cast<size_t>(pw * ph * 4), 0);

    // Column spans are the same for every row: compute them once.
    struct Span { int64_t begin, end, step; };
    Span columns[64];
    for (int64_t j = 0; j < pw; ++j) {
        const int64_t x0 = j * w / pw;
        const int64_t x1 = std::max((j + 1) * w / pw, x0 + 1);
        columns[j] = {x0, x1, (x1 - x0) < 8 ? 1 : (x1 - x0) / 4};
    }

    const size_t stride = static_cast<size_t>(w) * 4;
    for (int64_t i = 0; i < ph; ++i) {
        const int64_t y0 = i * h / ph;
        const int64_t y1 = std::max((i + 1) * h / ph, y0 + 1);
        const int64_t ys = (y1 - y0) < 8 ? 1 : (y1 - y0) / 4;
        for (int64_t j = 0; j < pw; ++j) {
            const Span& c = columns[j];
            uint32_t sum[4] = {0, 0, 0, 0};
            uint32_t n = 0;
            for (int64_t y = y0; y < y1; y += ys) {
                const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
                for (int64_t x = c.begin; x < c.end; x += c.step) {
                    const uint8_t* p = row + static_cast<size_t>(x) * 4;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += p[3];
                    ++n;
                }
            }
            uint8_t* out = &preview[static_cast<size_t>((i * pw + j) * 4)];
            for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(sum[k] / n);
        }
    }
}

// --- Decoding ---

bool Texture::load(const std::string& path, bool srgbSpace) {
    stbi_set_flip_vertically_on_load(0);
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (pixels == nullptr) {
        log(LogLevel::Error, "Could not load image %s: %s", path.c_str(), failureReason());
        return false;
    }
    create(w, h, pixels, srgbSpace, true);
    stbi_image_free(pixels);
    return true;
}

bool Texture::decode(const uint8_t* bytes, int size, bool srgbSpace) {
    stbi_set_flip_vertically_on_load(0);
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = nullptr;
    if (bytes != nullptr && size > 0)
        pixels = stbi_load_from_memory(bytes, size, &w, &h, &channels, 4);
    if (pixels == nullptr) {
        const char* reason = (bytes == nullptr || size <= 0) ? "no data" : failureReason();
        log(LogLevel::Error, "Could not decode image: %s", reason);
        return false;
    }
    create(w, h, pixels, srgbSpace, true);
    stbi_image_free(pixels);
    return true;
}

bool Texture::loadHdr(const std::string& path) {
    stbi_set_flip_vertically_on_load(0);
    int w = 0, h = 0, channels = 0;
    float* data = stbi_loadf(path.c_str(), &w, &h, &channels, 3);
    if (data == nullptr) {
        log(LogLevel::Error, "Could not load HDR image %s: %s", path.c_str(), failureReason());
        return false;
    }
    createHdr(w, h, data);
    stbi_image_free(data);
    return true;
}

}  // namespace velko
