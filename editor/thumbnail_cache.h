#pragma once
// An on-disk cache of content thumbnails. Every editor start renders the picture of every
// mesh it knows (26 for the starter island: about half a second of a Release build's start,
// over a second under the sanitizers), the same pictures as at the last start. A thumbnail
// whose inputs are all known by content is stored as its RGBA pixels under a key of those
// inputs, and read back instead of rendered when the same key comes again.
//
//     CacheDigest key;
//     const std::string folder = thumbnailCacheFolder();
//     if (!folder.empty() && thumbnailCacheKey(renderer, 256, 256, draws, boundsMin, boundsMax, key)) ...
//
// Opt-in: the folder is the environment variable VELKO_THUMBNAIL_CACHE; unset or empty means
// no cache. The key holds the program's build id (the renderer, its built-in shaders and the
// thumbnail framing are code), the driver's GL strings, the thumbnail renderer's size,
// settings and switches, the framing bounds and, for each draw, its mesh's content digest,
// world matrix and material. A thumbnail whose inputs are not all in the key is always
// rendered: while shaders are read from disk (they may change under a running editor), or when
// a material samples a texture (its pixels are not hashed). A file that fails any check
// (magic, version, key, size, checksum) is ignored and written again; storing is best effort
// and silent.

#include "engine/core/disk_cache.h"
#include "engine/core/math.h"
#include "engine/world/material.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velko {

class Mesh;
class Renderer;

// One mesh of a thumbnail as the thumbnail renderer draws it.
struct ThumbnailInput {
    const Mesh* mesh = nullptr;
    Mat4 world = Mat4::identity();
    Material material;
};

// The value of VELKO_THUMBNAIL_CACHE, empty when unset. Main thread.
std::string thumbnailCacheFolder();

// The key of the thumbnail `renderer`, with an output of width x height, makes of these draws
// framed on the box boundsMin to boundsMax; false when that thumbnail is not cached (see
// above) or the program has no build id. The renderer need not be initialised (its settings
// and switches are what counts): a picture read from the cache needs none. Main thread, with
// the GL context current.
bool thumbnailCacheKey(const Renderer& renderer, int width, int height, const std::vector<ThumbnailInput>& draws,
                       Vec3 boundsMin, Vec3 boundsMax, CacheDigest& key);

// The key's file under folder.
std::string thumbnailCacheFile(const std::string& folder, const CacheDigest& key);

// The width x height x 4 bytes of the file at path when it is a thumbnail of this key and
// size that passes every check; false otherwise.
[[nodiscard]] bool readThumbnailFile(const std::string& path, const CacheDigest& key, int width, int height,
                       std::vector<uint8_t>& rgba);

// Writes the pixels (width x height x 4 bytes, rows bottom-up as OpenGL reads them) as the
// key's file under folder, then bounds the folder's size. True when the file was put in place.
[[nodiscard]] bool storeThumbnailFile(const std::string& folder, const CacheDigest& key, int width, int height,
                        const std::vector<uint8_t>& rgba);

}  // namespace velko
