#include "engine/core/disk_cache.h"

#include "engine/core/files.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace velko {

namespace {

// --- Hash ---------------------------------------------------------------------------------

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

}  // namespace

uint64_t mixBits(uint64_t k) { return avalanche(k); }

const std::vector<unsigned char>& programBuildId() {
    static const std::vector<unsigned char> id = [] {
        std::vector<unsigned char> found;
        dl_iterate_phdr(readProgramBuildId, &found);
        return found;
    }();
    return id;
}

void CacheHash::add(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    mLength += size;
    for (; size >= 32; p += 32, size -= 32) stripe(p);
    if (size > 0) {
        unsigned char tail[32] = {};
        std::memcpy(tail, p, size);
        stripe(tail);
    }
}

void CacheHash::stripe(const unsigned char* p) {
    uint64_t w[4];
    std::memcpy(w, p, sizeof(w));
    // xxHash64's round on each lane.
    for (int i = 0; i < 4; ++i) mLane[i] = rotateLeft(mLane[i] + w[i] * kPrime2, 31) * kPrime1;
}

CacheDigest CacheHash::finish() const {
    uint64_t a = rotateLeft(mLane[0], 1) + rotateLeft(mLane[1], 7) + rotateLeft(mLane[2], 12) + rotateLeft(mLane[3], 18);
    uint64_t b = mLane[0] ^ rotateLeft(mLane[1], 29) ^ rotateLeft(mLane[2], 41) ^ rotateLeft(mLane[3], 53);
    a ^= mLength;
    b ^= mLength * kPrime3;
    a += b;
    b += a;
    a = avalanche(a);
    b = avalanche(b);
    a += b;
    b += a;
    return {a, b};
}

std::string cacheFilePath(const std::string& folder, const CacheDigest& key, const char* extension) {
    static const char kHex[] = "0123456789abcdef";
    std::string name(32, '0');
    for (int i = 0; i < 16; ++i) {
        name[static_cast<std::size_t>(i)] = kHex[(key.hi >> (60 - 4 * i)) & 15];
        name[static_cast<std::size_t>(16 + i)] = kHex[(key.lo >> (60 - 4 * i)) & 15];
    }
    return folder + "/" + name + "." + extension;
}

// Every relink of a program writes its own set of files (its build id is part of every key),
// so without a bound a developer's build folder would grow with each build. The files written
// longest ago go first, which are the older builds' (a current build wrote its own since its
// last relink). Removing a file another process is reading does not harm that read; a file
// removed under a process that wanted it is only a miss.
void pruneCacheFolder(const std::string& folder, const char* extension, uint64_t limitBytes) {
    struct Entry {
        std::string path;
        struct timespec written;
        uint64_t bytes;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    for (const std::string& path : listDirectory(folder, {extension})) {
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

}  // namespace velko
