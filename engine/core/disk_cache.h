#pragma once
// What the engine's on-disk caches share: a fast 128-bit hash for keys and checksums, the
// running program's build id (every key carries it, so a rebuilt program never reads what
// another build stored), file names from keys, and a size bound for a cache folder.
//
//     CacheHash h;
//     h.addWord(kVersion);
//     h.add(programBuildId().data(), programBuildId().size());
//     h.add(bytes, size);
//     const std::string path = cacheFilePath(folder, h.finish(), "vmesh");

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velko {

// A 128-bit value: a key or a checksum.
struct CacheDigest {
    uint64_t lo = 0;
    uint64_t hi = 0;
    bool operator==(const CacheDigest&) const = default;
};

// Four independent 64-bit lanes take one word each per 32-byte stripe (xxHash64's round, so
// the multiplies of the lanes overlap); finish() folds them into 128 bits. Each add() pads
// its own tail with zeros, so callers that must agree (a writer's checksum and a reader's)
// make the same calls in the same order. Not for anything an attacker chooses: it only tells
// stored files apart.
class CacheHash {
public:
    void add(const void* bytes, std::size_t size);
    void addWord(uint64_t word) { add(&word, sizeof(word)); }
    // A count, then that many records of recordBytes each.
    void addArray(const void* data, std::size_t count, std::size_t recordBytes) {
        addWord(count);
        add(data, count * recordBytes);
    }
    CacheDigest finish() const;

private:
    static constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
    static constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
    static constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
    static constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
    void stripe(const unsigned char* p);

    uint64_t mLane[4] = {kPrime1 + kPrime2, kPrime2, kPrime4, 0 - kPrime1};
    uint64_t mLength = 0;
};

// MurmurHash3's 64-bit finaliser: a bijective mix in which every input bit reaches every
// output bit (for hashes chained value by value, where the order counts).
uint64_t mixBits(uint64_t k);

// The running program's GNU build id; empty when it has none (then nothing may be cached).
const std::vector<unsigned char>& programBuildId();

// folder + "/" + the key in 32 hex digits + "." + extension.
std::string cacheFilePath(const std::string& folder, const CacheDigest& key, const char* extension);

// Removes the folder's files with this extension, those written longest ago first, until the
// rest take at most limitBytes.
void pruneCacheFolder(const std::string& folder, const char* extension, uint64_t limitBytes);

}  // namespace velko
