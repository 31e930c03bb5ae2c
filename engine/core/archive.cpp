/*
 * Builds the whole tar stream in memory, member by member, and compresses it in one go at the end.
 * Each member is a 512-byte header block followed by the file's bytes, padded to a whole block so
 * that the next header, which is simply appended, starts on a block boundary. The first entry that
 * fails ends the work with a reason in *error; the caller's output is assigned only once the last
 * entry has succeeded, and the target file is written only after that.
 */
#include "engine/core/archive.h"

#include "engine/core/deflate.h"
#include "engine/core/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace velko {

namespace {

constexpr size_t kBlock = 512;
// tar readers expect whole records of twenty blocks.
constexpr size_t kRecord = 20 * kBlock;

// A number in an octal header field of `width` bytes: digits, then a NUL.
void putOctal(uint8_t* field, size_t width, uint64_t value) {
    // Digits are filled in from the right over a row of zeros: 0755 in a field of 8 bytes becomes
    // "0000755" and the NUL.
    std::string digits(width - 1, '0');
    for (size_t i = width - 1; i-- > 0 && value > 0; value >>= 3) digits[i] = static_cast<char>('0' + (value & 7));
    std::memcpy(field, digits.data(), width - 1);
    field[width - 1] = 0;
}

// The ustar header of one member; false when its name cannot be written there.
bool putHeader(std::vector<uint8_t>& out, const std::string& name, bool folder, uint32_t mode, uint64_t size,
               int64_t time, std::string* error) {
    const auto fail = [&](const char* why) {
        if (error != nullptr) *error = "cannot archive " + name + ": " + why;
        return false;
    };
    if (name.empty() || name.find('\0') != std::string::npos) return fail("the name is empty or holds a NUL byte");
    // Names beyond 100 bytes are cut at a '/' into a prefix of at most 155 and a rest of at
    // most 100.
    std::string prefix, rest = name;
    if (rest.size() > 100) {
        size_t cut = std::string::npos;
        // The earliest usable '/' wins: a 120-byte name can be cut from index 19 on, where 100
        // bytes remain. Ending at size - 2 keeps the rest from being empty, so a folder's closing
        // '/' is never the cut.
        for (size_t i = 1; i <= std::min<size_t>(name.size() - 2, 155) && cut == std::string::npos; ++i)
            if (name[i] == '/' && name.size() - i - 1 <= 100) cut = i;
        if (cut == std::string::npos) return fail("the name is too long for a tar archive");
        prefix = name.substr(0, cut);
        rest = name.substr(cut + 1);
    }
    // The zeros end every string shorter than its field; a rest of exactly 100 bytes fills its
    // field and has no NUL.
    uint8_t h[kBlock] = {};
    std::memcpy(h, rest.data(), rest.size());
    putOctal(h + 100, 8, mode & 07777);
    putOctal(h + 108, 8, 0);  // uid
    putOctal(h + 116, 8, 0);  // gid
    putOctal(h + 124, 12, folder ? 0 : size);
    putOctal(h + 136, 12, static_cast<uint64_t>(std::max<int64_t>(time, 0)));
    std::memset(h + 148, ' ', 8);  // the checksum counts its own field as blanks
    h[156] = folder ? '5' : '0';
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memcpy(h + 265, "root", 4);
    std::memcpy(h + 297, "root", 4);
    std::memcpy(h + 345, prefix.data(), prefix.size());
    uint32_t sum = 0;
    for (uint8_t b : h) sum += b;
    // Six digits and a NUL, then a blank in the eighth byte. This has to come after all other
    // fields are set, because the sum covers the whole block.
    putOctal(h + 148, 7, sum);
    h[155] = ' ';
    out.insert(out.end(), h, h + kBlock);
    return true;
}

void putLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> gzip(const uint8_t* data, size_t length) {
    // The zlib stream's deflate data without its two-byte header and Adler-32 trailer.
    const std::vector<uint8_t> zlib = deflate(data, length);
    static constexpr uint8_t kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};  // deflate, no name or time, Unix
    // Allocates room for the 8 trailer bytes as well; the later resize drops them but keeps the
    // capacity, so putLE32 appends without reallocating.
    std::vector<uint8_t> out(sizeof kHeader + (zlib.size() - 6) + 8);
    std::memcpy(out.data(), kHeader, sizeof kHeader);
    std::memcpy(out.data() + sizeof kHeader, zlib.data() + 2, zlib.size() - 6);
    out.resize(sizeof kHeader + (zlib.size() - 6));
    putLE32(out, crc32(data, length, 0));
    // The gzip size field holds the length modulo 2^32, hence the narrowing.
    putLE32(out, static_cast<uint32_t>(length));
    return out;
}

bool tarGzBytes(const std::vector<ArchiveEntry>& entries, int64_t folderTime, std::vector<uint8_t>& out,
                std::string* error) {
    std::vector<uint8_t> tar;
    for (const ArchiveEntry& e : entries) {
        const bool folder = e.source.empty();
        if (folder) {
            if (!putHeader(tar, e.name.back() == '/' ? e.name : e.name + "/", true, e.mode, 0, folderTime, error))
                return false;
            continue;
        }
        std::string why;
        const std::optional<std::vector<uint8_t>> bytes = readFile(e.source, kReadLimit, &why);
        if (!bytes) {
            if (error != nullptr)
                *error = "cannot read " + e.source + ": " + (why == "cannot open the file" ? openFailureReason(e.source) : why);
            return false;
        }
        struct stat st {};
        // A failed stat does not fail the archive; the member then gets the folders' time.
        const int64_t time = ::stat(e.source.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : folderTime;
        // The size comes from the bytes just read and not from stat, so the header always matches
        // the data that follows it.
        if (!putHeader(tar, e.name, false, e.mode, bytes->size(), time, error)) return false;
        tar.insert(tar.end(), bytes->begin(), bytes->end());
        // Rounds up to whole blocks: 700 bytes of data take 1024, and an exact multiple gets no
        // padding.
        tar.resize((tar.size() + kBlock - 1) / kBlock * kBlock, 0);
    }
    tar.resize(tar.size() + 2 * kBlock, 0);  // the end of the archive
    // A lone folder makes 512 + 1024 = 1536 bytes, which grow to one record of 10240.
    tar.resize((tar.size() + kRecord - 1) / kRecord * kRecord, 0);
    out = gzip(tar.data(), tar.size());
    return true;
}

bool writeTarGz(const std::string& path, const std::vector<ArchiveEntry>& entries, int64_t folderTime,
                std::string* error) {
    std::vector<uint8_t> bytes;
    if (!tarGzBytes(entries, folderTime, bytes, error)) return false;
    std::string why;
    if (!writeFile(path, bytes.data(), bytes.size(), &why)) {
        if (error != nullptr) *error = "cannot write " + path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace velko
