// The thumbnail cache: keys, the file format, reading and storing.
//
// File layout (host byte order: a key names one program build, so one machine type):
//   magic "VLKTHMB\0", u32 version, 16-byte key,
//   payload: u32 width, u32 height, width x height x 4 bytes (RGBA, rows bottom-up),
//   16-byte checksum: the hash of the payload.
#include "editor/thumbnail_cache.h"

#include "engine/core/files.h"
#include "engine/gpu/mesh.h"
#include "engine/platform/gl.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_library.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace velko {

namespace {

// Changes whenever the layout or the key's contents change.
constexpr uint32_t kThumbnailCacheVersion = 3;
constexpr char kThumbnailMagic[8] = {'V', 'L', 'K', 'T', 'H', 'M', 'B', '\0'};
// The magic, the version and the key take 8 + 4 + 16 = 28 bytes, so the payload's two sizes start
// at byte 28 and its pixels at byte 36. Reading and storing both count from here.
constexpr std::size_t kHeaderBytes = sizeof(kThumbnailMagic) + 4 + 16;
constexpr std::size_t kChecksumBytes = 16;
// A thumbnail file is 64 KiB: a folder of this size holds a thousand of them.
constexpr uint64_t kThumbnailFolderBytes = uint64_t{64} << 20;
// The longest edge accepted for reading or storing, in pixels. It caps the pixel data at 4096 x
// 4096 x 4 bytes, 64 MiB, before any buffer is sized from it.
constexpr int kLargestEdge = 4096;

// Hashes the bit pattern, not the value: 0.0 and -0.0 compare equal but feed different words,
// which can cost a fresh render but not a false match.
void addFloat(CacheHash& h, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    h.addWord(bits);
}
void addVec3(CacheHash& h, Vec3 v) {
    addFloat(h, v.x);
    addFloat(h, v.y);
    addFloat(h, v.z);
}
// glGetString returns null on an error, and strlen cannot take null, so a null text is hashed as
// an empty one.
void addString(CacheHash& h, const GLubyte* text) {
    const char* s = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    h.addArray(s, std::strlen(s), 1);
}

// False when the material samples a texture or has glTF extensions (both always rendered).
// Every field goes in through the material's walk, so a new one changes the key.
bool addMaterial(CacheHash& h, const Material& m) {
    bool cacheable = true;
    forEachMaterialField(m, [&](const auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_pointer_v<T>) {
            // An address means nothing in another run, so a pointer is never hashed; one that is
            // set makes the whole material uncacheable. The walk still goes on, and the caller
            // drops the half-built hash.
            cacheable = cacheable && field == nullptr;
        } else if constexpr (std::is_same_v<T, bool>) {
            h.addWord(field ? 1 : 0);
        } else if constexpr (std::is_same_v<T, float>) {
            addFloat(h, field);
        } else if constexpr (std::is_same_v<T, Vec3>) {
            addVec3(h, field);
        } else {
            // A field of a new kind stops the build here instead of being silently left out of the
            // key.
            static_assert(std::is_same_v<T, UvTransform>, "addMaterial takes the material's kinds of field");
            for (const float f : {field.offset.x, field.offset.y, field.rotation, field.scale.x, field.scale.y})
                addFloat(h, f);
        }
    });
    return cacheable;
}

}  // namespace

std::string thumbnailCacheFolder() {
    // An unset variable and an empty one both give an empty string. The text is copied because a
    // later change to the environment may invalidate getenv's pointer.
    const char* value = std::getenv("VELKO_THUMBNAIL_CACHE");
    return value != nullptr ? std::string(value) : std::string();
}

// Hashes the build, the driver, the renderer's state, the bounds and then each draw. On false the
// caller has no key to use: `key` is written only after the last draw has been accepted.
bool thumbnailCacheKey(const Renderer& renderer, int width, int height, const std::vector<ThumbnailInput>& draws,
                       Vec3 boundsMin, Vec3 boundsMax, CacheDigest& key) {
    const std::vector<unsigned char>& buildId = programBuildId();
    // The build id stands for the program's code in the key, so there is no key without one, nor
    // while the shader library names a directory.
    if (buildId.empty() || !ShaderLibrary::instance().shaderDirectory().empty()) return false;
    CacheHash h;
    h.addWord(kThumbnailCacheVersion);
    h.addArray(buildId.data(), buildId.size(), 1);
    // Needs a current GL context. Another graphics card or driver version changes these strings,
    // and with them the key.
    for (const GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) addString(h, glGetString(name));
    h.addWord(static_cast<uint32_t>(width));
    h.addWord(static_cast<uint32_t>(height));
    hashSettings(h, renderer.settings);
    hashViewOptions(h, renderer.viewOptions);
    h.addWord(renderer.thumbnail ? 1 : 0);
    h.addWord(renderer.vignette ? 1 : 0);
    h.addWord(renderer.showGrid ? 1 : 0);
    h.addWord(static_cast<uint32_t>(renderer.viewMode));
    addFloat(h, renderer.bloomStrength);
    addVec3(h, boundsMin);
    addVec3(h, boundsMax);
    h.addWord(draws.size());
    for (const ThumbnailInput& draw : draws) {
        if (draw.mesh == nullptr) return false;
        // The mesh enters by its content digest rather than its address, so the key can match
        // again in a later run.
        h.addWord(draw.mesh->contentDigest.lo);
        h.addWord(draw.mesh->contentDigest.hi);
        for (const float f : draw.world.m) addFloat(h, f);
        if (!addMaterial(h, draw.material)) return false;
    }
    key = h.finish();
    return true;
}

std::string thumbnailCacheFile(const std::string& folder, const CacheDigest& key) {
    return cacheFilePath(folder, key, "vthumb");
}

// Accepts a file only if its size, magic, version, key, dimensions and checksum all match; on any
// failure `rgba` keeps what it held.
bool readThumbnailFile(const std::string& path, const CacheDigest& key, int width, int height,
                       std::vector<uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || width > kLargestEdge || height > kLargestEdge) return false;
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    const std::size_t fileBytes = kHeaderBytes + 8 + pixelBytes + kChecksumBytes;
    const std::optional<std::vector<uint8_t>> file = readFile(path, fileBytes);
    // The exact size is what keeps every fixed offset below inside the buffer. A 128 x 128
    // thumbnail must be 28 + 8 + 65536 + 16 = 65588 bytes.
    if (!file || file->size() != fileBytes) return false;
    const uint8_t* p = file->data();
    uint32_t version = 0, fileWidth = 0, fileHeight = 0;
    CacheDigest fileKey, sum;
    std::memcpy(&version, p + sizeof(kThumbnailMagic), 4);
    std::memcpy(&fileKey, p + sizeof(kThumbnailMagic) + 4, sizeof(fileKey));
    std::memcpy(&fileWidth, p + kHeaderBytes, 4);
    std::memcpy(&fileHeight, p + kHeaderBytes + 4, 4);
    std::memcpy(&sum, p + fileBytes - kChecksumBytes, sizeof(sum));
    CacheHash payload;
    // The sum covers the two sizes and the pixels. The magic, version and key lie outside it and
    // are compared directly.
    payload.add(p + kHeaderBytes, 8 + pixelBytes);
    if (std::memcmp(p, kThumbnailMagic, sizeof(kThumbnailMagic)) != 0 || version != kThumbnailCacheVersion ||
        !(fileKey == key) || fileWidth != static_cast<uint32_t>(width) || fileHeight != static_cast<uint32_t>(height) ||
        !(sum == payload.finish()))
        return false;
    rgba.assign(p + kHeaderBytes + 8, p + kHeaderBytes + 8 + pixelBytes);
    return true;
}

// Builds the whole file in memory, in the order the reader's offsets expect, then writes it in one
// call. Pixels that do not fill width x height x 4 bytes exactly are refused.
bool storeThumbnailFile(const std::string& folder, const CacheDigest& key, int width, int height,
                        const std::vector<uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || width > kLargestEdge || height > kLargestEdge ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return false;
    std::vector<uint8_t> file;
    file.reserve(kHeaderBytes + 8 + rgba.size() + kChecksumBytes);
    const auto raw = [&file](const void* bytes, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        file.insert(file.end(), b, b + n);
    };
    const uint32_t size[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    raw(kThumbnailMagic, sizeof(kThumbnailMagic));
    raw(&kThumbnailCacheVersion, sizeof(kThumbnailCacheVersion));
    raw(&key, sizeof(key));
    raw(size, sizeof(size));
    raw(rgba.data(), rgba.size());
    CacheHash payload;
    // Must run before the sum is appended, and over the same range the reader hashes: 8 bytes of
    // sizes plus the pixels, from the end of the header.
    payload.add(file.data() + kHeaderBytes, 8 + rgba.size());
    const CacheDigest sum = payload.finish();
    raw(&sum, sizeof(sum));
    if (!createDirectories(folder) || !writeFile(thumbnailCacheFile(folder, key), file.data(), file.size())) return false;
    // Runs after the write, so the new file is in the folder when it is pruned; a failed write
    // skips it. The extension must stay the one thumbnailCacheFile gives.
    pruneCacheFolder(folder, "vthumb", kThumbnailFolderBytes);
    return true;
}

}  // namespace velko
