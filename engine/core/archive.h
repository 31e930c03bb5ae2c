#pragma once
// .tar.gz archives, written with the engine's own deflate: a POSIX (ustar) tar stream of
// folders and files, compressed into one gzip member (RFC 1952), as `tar -xzf` unpacks it.
//
//     std::vector<ArchiveEntry> entries = {{"Game/", "", 0755}, {"Game/run.sh", "/tmp/x/run.sh", 0755}};
//     std::string why;
//     if (!writeTarGz("Game.tar.gz", entries, &why)) log(LogLevel::Error, "%s", why.c_str());

#include <cstdint>
#include <string>
#include <vector>

namespace velko {

// One member of an archive.
struct ArchiveEntry {
    std::string name;    // inside the archive, '/'-separated; a folder's ends in '/'
    std::string source;  // the file whose bytes it holds; empty for a folder
    uint32_t mode = 0644;  // permission bits
};

// The archive's bytes: each entry in order with its permission bits, owner root, the time of
// its source file (folders: `folderTime`, seconds since 1970), then the end-of-archive blocks,
// gzip-compressed. False with the reason in *error when a name does not fit the tar header
// (at most 255 bytes, cut at a '/' into 155 and 100) or holds a NUL byte, or a source file
// cannot be read (its name and why).
bool tarGzBytes(const std::vector<ArchiveEntry>& entries, int64_t folderTime, std::vector<uint8_t>& out,
                std::string* error = nullptr);

// tarGzBytes written to `path` with writeFile (all or nothing).
bool writeTarGz(const std::string& path, const std::vector<ArchiveEntry>& entries, int64_t folderTime,
                std::string* error = nullptr);

// The data of a gzip member (RFC 1952) holding `data`: header, deflate stream, CRC-32 and size.
std::vector<uint8_t> gzip(const uint8_t* data, size_t length);

}  // namespace velko
