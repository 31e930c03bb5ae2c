#pragma once
// A binary glTF container around a JSON text and one binary chunk, for benchmarks that make
// their models at run time instead of keeping large files in the repository.

#include "engine/core/files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velko::bench {

// Writes the .glb (header, JSON chunk padded with spaces, BIN chunk) to path; false when it
// cannot be written. `bin` must already be a multiple of four bytes long.
inline bool writeGlbFile(const std::string& path, std::string json, const std::vector<uint8_t>& bin) {
    while (json.size() % 4 != 0) json += ' ';
    std::vector<uint8_t> glb;
    const auto word = [&glb](uint32_t v) {
        for (int i = 0; i < 4; ++i) glb.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    word(0x46546C67);  // "glTF"
    word(2);
    word(static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    word(static_cast<uint32_t>(json.size()));
    word(0x4E4F534A);  // "JSON"
    glb.insert(glb.end(), json.begin(), json.end());
    word(static_cast<uint32_t>(bin.size()));
    word(0x004E4942);  // "BIN\0"
    glb.insert(glb.end(), bin.begin(), bin.end());
    return writeFile(path, glb.data(), glb.size());
}

}  // namespace velko::bench
