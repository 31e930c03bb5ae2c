// The prepared-mesh cache: keys, the file format, reading and storing.
//
// Sections: Hash, Build id, Key, File format, Entry points.
//
// File layout (host byte order: a key names one program build, so one machine type):
//   magic "VLKMESH\0", u32 version, 16-byte key,
//   payload: the full mesh, u64 level count, per level its f32 error and its mesh
//            (a mesh: u64 count + Vertex records, u64 count + u32 indices,
//                     u64 count + SkinWeights records),
//   16-byte checksum: the hash of the payload, added in the order written.
#include "engine/gpu/mesh_cache.h"

#include "engine/core/files.h"

#include <elf.h>
#include <link.h>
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

// Keys and files take the records' bytes as they are: padding bytes are unspecified, so there
// must be none.
static_assert(sizeof(Vertex) == 15 * sizeof(float), "Vertex must have no padding");
static_assert(sizeof(SkinWeights) == 4 * sizeof(uint16_t) + 4 * sizeof(float), "SkinWeights must have no padding");
static_assert(sizeof(float) == sizeof(uint32_t), "errors are stored as 32-bit floats");

// --- Hash ---------------------------------------------------------------------------------

// A 128-bit value: a key or a checksum.
struct MeshCacheDigest {
    uint64_t lo = 0;
    uint64_t hi = 0;
    bool operator==(const MeshCacheDigest&) const = default;
};

constexpr uint64_t kHashPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kHashPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kHashPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kHashPrime4 = 0x85EBCA77C2B2AE63ull;

constexpr uint64_t rotateLeft(uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

// MurmurHash3's 64-bit finaliser: every input bit reaches every output bit.
constexpr uint64_t avalanche(uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return k;
}

// Four independent 64-bit lanes take one word each per 32-byte stripe (xxHash64's round, so
// the multiplies of the lanes overlap); finish() folds them into 128 bits. Each add() pads
// its own tail with zeros, so callers that must agree (the writer's checksum and the
// reader's) make the same calls in the same order.
class MeshCacheHash {
public:
    void add(const void* bytes, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        mLength += size;
        for (; size >= 32; p += 32, size -= 32) stripe(p);
        if (size > 0) {
            unsigned char tail[32] = {};
            std::memcpy(tail, p, size);
            stripe(tail);
        }
    }
    void addWord(uint64_t word) { add(&word, sizeof(word)); }

    MeshCacheDigest finish() const {
        uint64_t a = rotateLeft(mLane[0], 1) + rotateLeft(mLane[1], 7) + rotateLeft(mLane[2], 12) +
                     rotateLeft(mLane[3], 18);
        uint64_t b = mLane[0] ^ rotateLeft(mLane[1], 29) ^ rotateLeft(mLane[2], 41) ^ rotateLeft(mLane[3], 53);
        a ^= mLength;
        b ^= mLength * kHashPrime3;
        a += b;
        b += a;
        a = avalanche(a);
        b = avalanche(b);
        a += b;
        b += a;
        return {a, b};
    }

private:
    static uint64_t round(uint64_t acc, uint64_t word) {
        acc += word * kHashPrime2;
        acc = rotateLeft(acc, 31);
        return acc * kHashPrime1;
    }
    void stripe(const unsigned char* p) {
        uint64_t w[4];
        std::memcpy(w, p, sizeof(w));
        for (int i = 0; i < 4; ++i) mLane[i] = round(mLane[i], w[i]);
    }

    uint64_t mLane[4] = {kHashPrime1 + kHashPrime2, kHashPrime2, kHashPrime4, 0 - kHashPrime1};
    uint64_t mLength = 0;
};

// --- Build id -----------------------------------------------------------------------------

std::size_t alignUp(std::size_t n, std::size_t alignment) { return (n + alignment - 1) / alignment * alignment; }

// dl_iterate_phdr visits the main program first: its NT_GNU_BUILD_ID note goes into the
// vector, and the walk stops there.
int readProgramBuildId(dl_phdr_info* info, std::size_t, void* out) {
    auto& id = *static_cast<std::vector<unsigned char>*>(out);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        // Notes are 4-byte aligned, except in a segment aligned to 8.
        const std::size_t alignment = segment.p_align == 8 ? 8 : 4;
        const auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
        std::size_t left = segment.p_memsz;
        while (left >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) note;
            std::memcpy(&note, p, sizeof(note));
            const std::size_t nameBytes = alignUp(note.n_namesz, alignment);
            const std::size_t descBytes = alignUp(note.n_descsz, alignment);
            if (nameBytes > left - sizeof(note) || descBytes > left - sizeof(note) - nameBytes) break;
            const unsigned char* name = p + sizeof(note);
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                note.n_descsz > 0) {
                id.assign(name + nameBytes, name + nameBytes + note.n_descsz);
                return 1;
            }
            const std::size_t whole = sizeof(note) + nameBytes + descBytes;
            p += whole;
            left -= whole;
        }
    }
    return 1;
}

// The running program's build id; empty when it has none (then nothing is cached).
const std::vector<unsigned char>& programBuildId() {
    static const std::vector<unsigned char> id = [] {
        std::vector<unsigned char> found;
        dl_iterate_phdr(readProgramBuildId, &found);
        return found;
    }();
    return id;
}

// --- Key ----------------------------------------------------------------------------------

void hashArray(MeshCacheHash& h, const void* data, std::size_t count, std::size_t recordBytes) {
    h.addWord(count);
    h.add(data, count * recordBytes);
}

MeshCacheDigest meshCacheKey(const MeshData& data, bool buildLods, const std::vector<unsigned char>& buildId) {
    MeshCacheHash h;
    h.addWord(kMeshCacheVersion);
    hashArray(h, buildId.data(), buildId.size(), 1);
    h.addWord(buildLods ? 1 : 0);
    hashArray(h, data.vertices.data(), data.vertices.size(), sizeof(Vertex));
    hashArray(h, data.indices.data(), data.indices.size(), sizeof(uint32_t));
    hashArray(h, data.skin.data(), data.skin.size(), sizeof(SkinWeights));
    return h.finish();
}

// The key's file under folder, or empty when this input is not cached.
std::string meshCachePath(const MeshData& data, bool buildLods, const std::string& folder, MeshCacheDigest* key) {
    const std::vector<unsigned char>& buildId = programBuildId();
    if (folder.empty() || buildId.empty() || data.triangleCount() < kMeshCacheMinTriangles) return {};
    *key = meshCacheKey(data, buildLods, buildId);
    static const char kHex[] = "0123456789abcdef";
    std::string name(32, '0');
    for (int i = 0; i < 16; ++i) {
        name[static_cast<std::size_t>(i)] = kHex[(key->hi >> (60 - 4 * i)) & 15];
        name[static_cast<std::size_t>(16 + i)] = kHex[(key->lo >> (60 - 4 * i)) & 15];
    }
    return folder + "/" + name + ".vmesh";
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
        const MeshCacheDigest sum = mSum.finish();
        raw(&sum, sizeof(sum));
    }
    const std::vector<unsigned char>& bytes() const { return mBytes; }

private:
    std::vector<unsigned char> mBytes;
    MeshCacheHash mSum;
};

std::size_t meshFileBytes(const MeshData& m) {
    return 3 * sizeof(uint64_t) + m.vertices.size() * sizeof(Vertex) + m.indices.size() * sizeof(uint32_t) +
           m.skin.size() * sizeof(SkinWeights);
}

std::vector<unsigned char> encodeMeshFile(const MeshCacheDigest& key, const PreparedMesh& prepared) {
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
    MeshCacheDigest sum() const { return mSum.finish(); }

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
    MeshCacheHash mSum;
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

bool readMeshFile(const std::string& path, const MeshCacheDigest& key, PreparedMesh& out) {
    const int fd = openRegularFile(path, kMeshCacheReadLimit);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 &&
              static_cast<uint64_t>(st.st_size) >= kMeshCacheHeaderBytes + kMeshCacheChecksumBytes;
    MeshFileReader in(fd, ok ? static_cast<uint64_t>(st.st_size) - kMeshCacheHeaderBytes - kMeshCacheChecksumBytes : 0);
    char magic[sizeof(kMeshCacheMagic)];
    uint32_t version = 0;
    MeshCacheDigest fileKey;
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
    MeshCacheDigest sum;
    ok = ok && in.left() == 0 && in.raw(&sum, sizeof(sum)) && sum == in.sum();
    ok = ok && in.atEnd();
    ::close(fd);
    return ok;
}

}  // namespace

// Every relink of a program that prepares meshes writes its own set of files (its build id is
// part of every key), so without a bound a developer's build folder would grow by the
// island's size with each build. The files written longest ago go first, which are the older
// builds' (a current build wrote its own since its last relink). Removing a file another
// process is reading does not harm that read; a file removed under a process that wanted it
// is only a miss.
void pruneMeshCacheFolder(const std::string& folder, uint64_t limitBytes) {
    struct Entry {
        std::string path;
        struct timespec written;
        uint64_t bytes;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    for (const std::string& path : listDirectory(folder, {"vmesh"})) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        entries.push_back({path, st.st_mtim, static_cast<uint64_t>(st.st_size)});
        total += static_cast<uint64_t>(st.st_size);
    }
    if (total <= limitBytes) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec < b.written.tv_sec;
        return a.written.tv_nsec < b.written.tv_nsec;
    });
    for (const Entry& e : entries) {
        if (total <= limitBytes) break;
        if (::unlink(e.path.c_str()) == 0 || errno == ENOENT) total -= e.bytes;
    }
}

// --- Entry points -------------------------------------------------------------------------

std::string meshCacheFolder() {
    const char* value = std::getenv("VELKO_MESH_CACHE");
    return value != nullptr ? std::string(value) : std::string();
}

std::string meshCacheFile(const MeshData& data, bool buildLods, const std::string& folder) {
    MeshCacheDigest key;
    return meshCachePath(data, buildLods, folder, &key);
}

PreparedMesh prepareMeshCached(MeshData&& data, bool buildLods, const std::string& folder,
                               MeshCacheOutcome* outcome) {
    MeshCacheOutcome made = MeshCacheOutcome::Off;
    MeshCacheDigest key;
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
        const std::vector<unsigned char> file = encodeMeshFile(key, prepared);
        const bool stored = createDirectories(folder) && writeFile(path, file.data(), file.size());
        made = stored ? MeshCacheOutcome::Stored : MeshCacheOutcome::NotStored;
        if (stored) pruneMeshCacheFolder(folder, kMeshCacheFolderBytes);
    }
    if (outcome != nullptr) *outcome = made;
    return prepared;
}

PreparedMesh prepareMeshCached(MeshData&& data, bool buildLods) {
    return prepareMeshCached(std::move(data), buildLods, meshCacheFolder());
}

}  // namespace velko
