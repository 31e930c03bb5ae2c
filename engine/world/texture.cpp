// Textures: GL upload of RGBA8 and float RGB images, previews, and loading image files
// through the engine's decoders (engine/world/image_decode_internal.h).
#include "engine/world/texture.h"

#include "engine/world/image_decode_internal.h"
#include "engine/gpu/mipmaps.h"
#include "engine/platform/gl.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace velko {

namespace {

// Anisotropic filtering's most at creation. Its query is made without checking for the
// extension, so a driver without it raises GL_INVALID_ENUM, which create() drains.
constexpr float kAnisotropyCap = 8.0f;

// Reinhard, then gamma 1/2.2, to a byte: the HDR preview's tonemap.
uint8_t tonemapToByte(float v) {
    float t = v / (v + 1.0f);
    float g = std::pow(t, 0.45454544f);
    if (!(g >= 0.0f)) return 0;  // also NaN (negative or infinite input), never cast
    if (g > 1.0f) return 255;
    return static_cast<uint8_t>(static_cast<int>(g * 255.0f + 0.5f));
}

// Drops errors raised before us, so that the check after an upload blames only the upload.
void drainGlErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

const char* glErrorName(GLenum e) {
    switch (e) {
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        default: return "GL error";
    }
}

// The driver's largest texture side, or 0 when it cannot be asked.
int maxTextureSize() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

// Decoder limits for an upload of at most maxSide texels a side (Texture::uploadSideLimit).
ImageLimits uploadLimits(uint64_t maxPixels, int maxSide) {
    ImageLimits limits;
    limits.maxPixels = maxPixels;
    if (maxSide > 0 && maxSide < limits.maxSide) limits.maxSide = maxSide;
    return limits;
}

// Checks a texture size against the driver before an upload; false with the reason.
bool uploadSizeOk(int w, int h, std::string* error) {
    const int driver = maxTextureSize();
    if (w >= 1 && h >= 1 && (driver <= 0 || (w <= driver && h <= driver))) return true;
    if (error != nullptr) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "texture size %d x %d is outside the driver's limit of 1 to %d", w,
                      h, driver);
        *error = buf;
    }
    return false;
}

// Reads a whole image file; false with the reason. Paths holding a NUL byte are refused:
// the system would cut them there and open a different file.
[[nodiscard]] bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
    if (path.find('\0') != std::string::npos) {
        *error = "the path holds a NUL byte";
        return false;
    }
    std::string why;
    std::optional<std::vector<uint8_t>> file = readFile(path, kMaxImageFileBytes, &why);
    if (!file) {
        *error = why;  // "cannot open the file", "not a regular file", "larger than N bytes"
        return false;
    }
    bytes = std::move(*file);
    return true;
}

// The reason a file load failed, for the message: a file that is not there is told with the
// places its content path was looked for (the loaders are handed resolvePath's result).
std::string openedReason(const std::string& path, const std::string& error) {
    if (error != "cannot open the file") return error;
    const std::string note = contentLookupNote({path});
    return note.empty() ? error : "no such file (" + note + ")";
}

// Uploads level 0 into a new texture name and leaves it bound. On a GL error the name is
// deleted, 0 is returned and the reason goes to *reason; the caller's old texture is untouched.
GLuint uploadNewTexture(int w, int h, GLint internalFormat, GLenum format, GLenum type, const void* data,
                        std::string* reason) {
    drainGlErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, format, type, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const GLenum uploadError = glGetError();
    if (uploadError == GL_NO_ERROR) return name;
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &name);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s while uploading %d x %d texels", glErrorName(uploadError), w, h);
    *reason = buf;
    return 0;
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
      previewHeight(o.previewHeight),
      mipmapped(o.mipmapped),
      sampling(o.sampling) {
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
    mipmapped = o.mipmapped;
    sampling = o.sampling;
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

bool Texture::create(int w, int h, const uint8_t* pixels, bool srgbSpace, bool mipmaps,
                     std::string* error) {
    std::string reason;
    if (!uploadSizeOk(w, h, &reason)) {
        if (error != nullptr) *error = reason;
        else log(LogLevel::Error, "Could not create texture: %s", reason.c_str());
        return false;
    }
    // The new texture is made under a name of its own and replaces the old one only once
    // the upload worked, so a failed upload leaves this texture as it was.
    const GLuint name = uploadNewTexture(w, h, srgbSpace ? GL_SRGB8_ALPHA8 : GL_RGBA8, GL_RGBA,
                                         GL_UNSIGNED_BYTE, pixels, &reason);
    if (name == 0) {
        if (error != nullptr) *error = reason;
        else log(LogLevel::Error, "Could not create texture: %s", reason.c_str());
        return false;
    }
    if (id != 0) glDeleteTextures(1, &id);
    id = name;
    width = w;
    height = h;
    srgb = srgbSpace;
    hdr = false;
    mipmapped = mipmaps;
    sampling = TextureSampling{};

    if (mipmaps) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        const MipFormat levels = srgbSpace ? MipFormat::Srgb8Alpha8 : MipFormat::Rgba8;
        allocateMipLevels(name, w, h, levels);
        generateMipmaps(name, w, h, levels);
        GLfloat maxAniso = 0.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAniso);
        if (maxAniso > 1.0f)
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, std::min(maxAniso, kAnisotropyCap));
        // Without the extension the query above raised an error; keep it from surfacing in
        // someone else's glGetError check.
        drainGlErrors();
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // Level 0 is all there is: a sampler object that filters between levels (the
        // renderer's parallax sampler) then still reads it instead of finding it incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    if (pixels != nullptr) buildPreview(pixels, w, h);
    return true;
}

void Texture::setSampling(const TextureSampling& asked) {
    if (id == 0) return;
    const TextureSampling fallback;
    auto pick = [](uint32_t v, std::initializer_list<GLenum> known, uint32_t otherwise) {
        for (GLenum k : known)
            if (v == k) return v;
        return otherwise;
    };
    const std::initializer_list<GLenum> wraps = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT};
    sampling.wrapS = pick(asked.wrapS, wraps, fallback.wrapS);
    sampling.wrapT = pick(asked.wrapT, wraps, fallback.wrapT);
    sampling.minFilter = pick(asked.minFilter,
                              {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                               GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
                              fallback.minFilter);
    sampling.magFilter = pick(asked.magFilter, {GL_NEAREST, GL_LINEAR}, fallback.magFilter);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(sampling.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(sampling.wrapT));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(sampling.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(sampling.magFilter));
    // Only the default filters keep anisotropic filtering (TextureSampling::filtersAnisotropically).
    if (!sampling.filtersAnisotropically()) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, 1.0f);
        drainGlErrors();  // as in create, without the extension
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool Texture::createHdr(int w, int h, const float* rgb, std::string* error) {
    std::string reason;
    if (!uploadSizeOk(w, h, &reason)) {
        if (error != nullptr) *error = reason;
        else log(LogLevel::Error, "Could not create HDR texture: %s", reason.c_str());
        return false;
    }
    const GLuint name = uploadNewTexture(w, h, GL_RGB16F, GL_RGB, GL_FLOAT, rgb, &reason);
    if (name == 0) {
        if (error != nullptr) *error = reason;
        else log(LogLevel::Error, "Could not create HDR texture: %s", reason.c_str());
        return false;
    }
    if (id != 0) glDeleteTextures(1, &id);
    id = name;
    hdr = true;
    srgb = false;
    mipmapped = false;
    sampling = TextureSampling{};
    width = w;
    height = h;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    if (rgb == nullptr) return true;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint8_t> ldr(count * 4, 0);
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) ldr[i * 4 + c] = tonemapToByte(rgb[i * 3 + c]);
        ldr[i * 4 + 3] = 255;
    }
    buildPreview(ldr.data(), w, h);
    return true;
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

int Texture::uploadSideLimit() {
    const int driver = maxTextureSize();
    return driver > 0 && driver < kMaxImageSide ? driver : kMaxImageSide;
}

bool Texture::decodeFile(const std::string& path, int maxSide, DecodedImage& out) {
    out = DecodedImage{};
    std::vector<uint8_t> bytes;
    Rgba8Image image;
    if (!readImageFile(path, bytes, &out.error) ||
        !decodeImage(bytes.data(), bytes.size(), uploadLimits(kMaxImagePixels, maxSide), image, &out.error))
        return false;
    out.width = image.width;
    out.height = image.height;
    out.pixels = std::move(image.pixels);
    return true;
}

bool Texture::decodeBytes(const uint8_t* bytes, int size, int maxSide, DecodedImage& out) {
    out = DecodedImage{};
    out.error = "no data";
    Rgba8Image image;
    if (bytes == nullptr || size <= 0 ||
        !decodeImage(bytes, size_t(size), uploadLimits(kMaxImagePixels, maxSide), image, &out.error))
        return false;
    out.error.clear();
    out.width = image.width;
    out.height = image.height;
    out.pixels = std::move(image.pixels);
    return true;
}

bool Texture::load(const std::string& path, bool srgbSpace) {
    DecodedImage image;
    std::string error;
    if (decodeFile(path, uploadSideLimit(), image) &&
        create(image.width, image.height, image.pixels.data(), srgbSpace, true, &error))
        return true;
    if (error.empty()) error = openedReason(path, image.error);
    log(LogLevel::Error, "Could not load image %s: %s", path.c_str(), error.c_str());
    return false;
}

bool Texture::decode(const uint8_t* bytes, int size, bool srgbSpace) {
    DecodedImage image;
    std::string error;
    if (decodeBytes(bytes, size, uploadSideLimit(), image) &&
        create(image.width, image.height, image.pixels.data(), srgbSpace, true, &error))
        return true;
    if (error.empty()) error = image.error;
    log(LogLevel::Error, "Could not decode image: %s", error.c_str());
    return false;
}

bool Texture::loadHdr(const std::string& path) {
    std::string error;
    std::vector<uint8_t> bytes;
    RgbFloatImage image;
    if (!readImageFile(path, bytes, &error) ||
        !decodeHdrImage(bytes.data(), bytes.size(), uploadLimits(kMaxHdrPixels, uploadSideLimit()), image, &error)) {
        log(LogLevel::Error, "Could not load HDR image %s: %s", path.c_str(), openedReason(path, error).c_str());
        return false;
    }
    bytes = {};
    if (!createHdr(image.width, image.height, image.texels.data(), &error)) {
        log(LogLevel::Error, "Could not load HDR image %s: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace velko
