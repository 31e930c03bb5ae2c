// The prepared-mesh cache: keys, the file format, reading and storing.
//
// Sections: Key, File format, Entry points (the hash and the build id: engine/core/disk_cache).
//
// File layout (host byte order: a key names one program build, so one machine type):
//   magic "VLKMESH\0", u32 version, 16-byte key,
//   payload: the full mesh, u64 level count, per level its f32 error and its mesh
//            (a mesh: u64 count + Vertex records, u64 count + u32 indices,
//                     u64 count + SkinWeights records),
//   16-byte checksum: the hash of the payload, added in the order written.
#include "engine/gpu/mesh_cache.h"

#include "engine/core/disk_cache.h"
#include "engine/core/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace velko {

namespace {

// Changes whenever the layout or the key's contents change.
constexpr uint32_t kMeshCacheVersion = 1;
constexpr char kMeshCacheMagic[8] = {'V', 'L', 'K', 'M', 'E', 'S', 'H', '\0'};
constexpr std::size_t kMeshCacheHeaderBytes = sizeof(kMeshCacheMagic) + 4 + 16;
constexpr std::size_t kMeshCacheChecksumBytes = 16;
// A smaller mesh is prepared in less time than its file takes to open and read.
constexpr std::size_t kMeshCacheMinTriangles = 256;
// What a folder's files may take after a store: two and a half full test runs of one build.
constexpr uint64_t kMeshCacheFolderBytes = uint64_t{512} << 20;
// The largest file the reader opens, and the reader's buffer.
constexpr uint64_t kMeshCacheReadLimit = uint64_t(1) << 34;
constexpr std::size_t kMeshCacheReadBuffer = std::size_t(256) << 10;
// Follows the build id in a recipe's key, where an array's key has the vertex count: no mesh
// has this many vertices.
constexpr uint64_t kRecipeKeyMark = ~uint64_t{0};

// Keys and files take the records' bytes as they are: padding bytes are unspecified, so there
// must be none.
static_assert(sizeof(Vertex) == 15 * sizeof(float), "Vertex must have no padding");
static_assert(sizeof(SkinWeights) == 4 * sizeof(uint16_t) + 4 * sizeof(float), "SkinWeights must have no padding");
static_assert(sizeof(float) == sizeof(uint32_t), "errors are stored as 32-bit floats");

// --- Key ----------------------------------------------------------------------------------

CacheDigest meshCacheKey(const MeshData& data, bool buildLods, const std::vector<unsigned char>& buildId) {
    CacheHash h;
    h.addWord(kMeshCacheVersion);
    h.addArray(buildId.data(), buildId.size(), 1);
    h.addWord(buildLods ? 1 : 0);
    h.addArray(data.vertices.data(), data.vertices.size(), sizeof(Vertex));
    h.addArray(data.indices.data(), data.indices.size(), sizeof(uint32_t));
    h.addArray(data.skin.data(), data.skin.size(), sizeof(SkinWeights));
    return h.finish();
}

// A generated mesh's key: its recipe's name in place of its arrays. The build id stands for
// the generator's code, and the word after it keeps these keys apart from the arrays' keys.
CacheDigest meshRecipeKey(std::string_view recipe, bool buildLods, const std::vector<unsigned char>& buildId) {
    CacheHash h;
    h.addWord(kMeshCacheVersion);
    h.addArray(buildId.data(), buildId.size(), 1);
    h.addWord(buildLods ? 1 : 0);
    h.addWord(kRecipeKeyMark);
    h.addArray(recipe.data(), recipe.size(), 1);
    return h.finish();
}

// The key's file under folder, or empty when this input is not cached.
std::string meshCachePath(const MeshData& data, bool buildLods, const std::string& folder, CacheDigest* key) {
    const std::vector<unsigned char>& buildId = programBuildId();
    if (folder.empty() || buildId.empty() || data.triangleCount() < kMeshCacheMinTriangles) return {};
    // The file holds Vertex, index and skin records: a mesh with more (extra records, morph
    // targets) or of lines or points is prepared each time.
    if (!data.extra.empty() || !data.targets.empty() || data.primitive != MeshPrimitive::Triangles) return {};
    *key = meshCacheKey(data, buildLods, buildId);
    return cacheFilePath(folder, *key, "vmesh");
}

// The recipe's file under folder, or empty when nothing is cached (no folder, no build id).
std::string meshRecipePath(std::string_view recipe, bool buildLods, const std::string& folder, CacheDigest* key) {
    const std::vector<unsigned char>& buildId = programBuildId();
    if (folder.empty() || buildId.empty()) return {};
    *key = meshRecipeKey(recipe, buildLods, buildId);
    return cacheFilePath(folder, *key, "vmesh");
}

// --- File format --------------------------------------------------------------------------

// Builds a file in memory; payload bytes also go into the checksum.
class MeshFileWriter {
public:
    explicit MeshFileWriter(std::size_t bytes) { mBytes.reserve(bytes); }

    void raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        mBytes.insert(mBytes.end(), b, b + n);
    }
    void payload(const void* p, std::size_t n) {
        mSum.add(p, n);
        raw(p, n);
    }
    template <typename T>
    void array(const std::vector<T>& v) {
        const uint64_t count = v.size();
        payload(&count, sizeof(count));
        payload(v.data(), v.size() * sizeof(T));
    }
    void mesh(const MeshData& m) {
        array(m.vertices);
        array(m.indices);
        array(m.skin);
    }
    void checksum() {
        const CacheDigest sum = mSum.finish();
        raw(&sum, sizeof(sum));
    }
    const std::vector<unsigned char>& bytes() const { return mBytes; }

private:
    std::vector<unsigned char> mBytes;
    CacheHash mSum;
};

std::size_t meshFileBytes(const MeshData& m) {
    return 3 * sizeof(uint64_t) + m.vertices.size() * sizeof(Vertex) + m.indices.size() * sizeof(uint32_t) +
           m.skin.size() * sizeof(SkinWeights);
}

std::vector<unsigned char> encodeMeshFile(const CacheDigest& key, const PreparedMesh& prepared) {
    std::size_t size =
        kMeshCacheHeaderBytes + meshFileBytes(prepared.full) + sizeof(uint64_t) + kMeshCacheChecksumBytes;
    for (const PreparedMesh::Level& level : prepared.levels) size += sizeof(float) + meshFileBytes(level.data);
    MeshFileWriter out(size);
    out.raw(kMeshCacheMagic, sizeof(kMeshCacheMagic));
    out.raw(&kMeshCacheVersion, sizeof(kMeshCacheVersion));
    out.raw(&key, sizeof(key));
    out.mesh(prepared.full);
    const uint64_t levels = prepared.levels.size();
    out.payload(&levels, sizeof(levels));
    for (const PreparedMesh::Level& level : prepared.levels) {
        out.payload(&level.error, sizeof(level.error));
        out.mesh(level.data);
    }
    out.checksum();
    return out.bytes();
}

// Reads a file into the arrays it fills; every count is checked against the payload bytes
// left before anything is allocated. The bytes pass through a small buffer each thread keeps:
// the kernel's first write into a fresh page costs far more than a copy (several times the
// whole read on a virtual machine with shadow page tables), and a read straight into the new
// arrays would pay it for every page of them.
class MeshFileReader {
public:
    MeshFileReader(int fd, uint64_t payloadBytes) : mFd(fd), mLeft(payloadBytes) {
        thread_local std::vector<unsigned char> buffer(kMeshCacheReadBuffer);
        mBuffer = buffer.data();
    }

    // Exactly n bytes from the file, outside the payload's count.
    bool raw(void* p, std::size_t n) {
        auto* out = static_cast<unsigned char*>(p);
        while (n > 0) {
            if (mBegin == mEnd && !refill()) return false;
            const std::size_t take = std::min(n, mEnd - mBegin);
            std::memcpy(out, mBuffer + mBegin, take);
            mBegin += take;
            out += take;
            n -= take;
        }
        return true;
    }
    bool payload(void* p, std::size_t n) {
        if (n > mLeft || !raw(p, n)) return false;
        mLeft -= n;
        mSum.add(p, n);
        return true;
    }
    template <typename T>
    bool array(std::vector<T>& v) {
        uint64_t count = 0;
        if (!payload(&count, sizeof(count)) || count > mLeft / sizeof(T)) return false;
        v.resize(static_cast<std::size_t>(count));
        return payload(v.data(), v.size() * sizeof(T));
    }
    bool mesh(MeshData& m) { return array(m.vertices) && array(m.indices) && array(m.skin); }
    // True when the file has no byte left (it may have grown since its size was taken).
    bool atEnd() { return mBegin == mEnd && !refill(); }
    uint64_t left() const { return mLeft; }
    CacheDigest sum() const { return mSum.finish(); }

private:
    bool refill() {
        for (;;) {
            const ssize_t got = ::read(mFd, mBuffer, kMeshCacheReadBuffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            mBegin = 0;
            mEnd = static_cast<std::size_t>(got);
            return true;
        }
    }

    int mFd;
    uint64_t mLeft;
    CacheHash mSum;
    unsigned char* mBuffer = nullptr;
    std::size_t mBegin = 0;
    std::size_t mEnd = 0;
};

// What Mesh::prepare makes always holds whole triangles of existing vertices; a file that
// says otherwise was not written by it, whatever its checksum.
bool wholeTriangles(const MeshData& m) {
    if (m.indices.size() % 3 != 0) return false;
    const std::size_t n = m.vertices.size();
    for (uint32_t i : m.indices)
        if (i >= n) return false;
    return true;
}

[[nodiscard]] bool readMeshFile(const std::string& path, const CacheDigest& key, PreparedMesh& out) {
    const int fd = openRegularFile(path, kMeshCacheReadLimit);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 &&
              static_cast<uint64_t>(st.st_size) >= kMeshCacheHeaderBytes + kMeshCacheChecksumBytes;
    MeshFileReader in(fd, ok ? static_cast<uint64_t>(st.st_size) - kMeshCacheHeaderBytes - kMeshCacheChecksumBytes : 0);
    char magic[sizeof(kMeshCacheMagic)];
    uint32_t version = 0;
    CacheDigest fileKey;
    ok = ok && in.raw(magic, sizeof(magic)) && std::memcmp(magic, kMeshCacheMagic, sizeof(magic)) == 0 &&
         in.raw(&version, sizeof(version)) && version == kMeshCacheVersion && in.raw(&fileKey, sizeof(fileKey)) &&
         fileKey == key;
    uint64_t levels = 0;
    ok = ok && in.mesh(out.full) && wholeTriangles(out.full) && in.payload(&levels, sizeof(levels)) &&
         levels <= in.left() / (sizeof(float) + 3 * sizeof(uint64_t));
    if (ok) out.levels.resize(static_cast<std::size_t>(levels));
    for (std::size_t i = 0; ok && i < out.levels.size(); ++i) {
        PreparedMesh::Level& level = out.levels[i];
        ok = in.payload(&level.error, sizeof(level.error)) && in.mesh(level.data) && wholeTriangles(level.data);
    }
    CacheDigest sum;
    ok = ok && in.left() == 0 && in.raw(&sum, sizeof(sum)) && sum == in.sum();
    ok = ok && in.atEnd();
    ::close(fd);
    return ok;
}

// Writes a prepared mesh under its key, then keeps the folder within its bound; whether the
// file is there now.
[[nodiscard]] bool storeMeshFile(const std::string& folder, const std::string& path, const CacheDigest& key,
                   const PreparedMesh& prepared) {
    const std::vector<unsigned char> file = encodeMeshFile(key, prepared);
    const bool stored = createDirectories(folder) && writeFile(path, file.data(), file.size());
    if (stored) pruneMeshCacheFolder(folder, kMeshCacheFolderBytes);
    return stored;
}

}  // namespace

void pruneMeshCacheFolder(const std::string& folder, uint64_t limitBytes) {
    pruneCacheFolder(folder, "vmesh", limitBytes);
}

// --- Entry points -------------------------------------------------------------------------

std::string meshCacheFolder() {
    const char* value = std::getenv("VELKO_MESH_CACHE");
    return value != nullptr ? std::string(value) : std::string();
}

std::string meshCacheFile(const MeshData& data, bool buildLods, const std::string& folder) {
    CacheDigest key;
    return meshCachePath(data, buildLods, folder, &key);
}

PreparedMesh prepareMeshCached(MeshData&& data, bool buildLods, const std::string& folder,
                               MeshCacheOutcome* outcome) {
    MeshCacheOutcome made = MeshCacheOutcome::Off;
    CacheDigest key;
    const std::string path = meshCachePath(data, buildLods, folder, &key);
    if (path.empty()) {
        if (outcome != nullptr) *outcome = made;
        return Mesh::prepare(std::move(data), buildLods);
    }
    PreparedMesh prepared;
    if (readMeshFile(path, key, prepared)) {
        made = MeshCacheOutcome::Read;
        data = MeshData{};  // consumed, as Mesh::prepare consumes it
    } else {
        prepared = Mesh::prepare(std::move(data), buildLods);
        made = storeMeshFile(folder, path, key, prepared) ? MeshCacheOutcome::Stored : MeshCacheOutcome::NotStored;
    }
    if (outcome != nullptr) *outcome = made;
    return prepared;
}

PreparedMesh prepareMeshCached(std::string_view recipe, const std::function<MeshData()>& make, bool buildLods,
                               const std::string& folder, MeshCacheOutcome* outcome) {
    MeshCacheOutcome made = MeshCacheOutcome::Off;
    CacheDigest key;
    const std::string path = meshRecipePath(recipe, buildLods, folder, &key);
    PreparedMesh prepared;
    if (!path.empty() && readMeshFile(path, key, prepared)) {
        made = MeshCacheOutcome::Read;
    } else {
        MeshData data = make();
        // A small mesh is made again each time, as the arrays' cache does with it.
        const bool worthFile = !path.empty() && data.triangleCount() >= kMeshCacheMinTriangles;
        prepared = Mesh::prepare(std::move(data), buildLods);
        if (worthFile)
            made = storeMeshFile(folder, path, key, prepared) ? MeshCacheOutcome::Stored : MeshCacheOutcome::NotStored;
    }
    if (outcome != nullptr) *outcome = made;
    return prepared;
}

PreparedMesh prepareMeshCached(MeshData&& data, bool buildLods) {
    return prepareMeshCached(std::move(data), buildLods, meshCacheFolder());
}

}  // namespace velko
