#pragma once
// Small glTF files written by the tests: a binary buffer grown view by view, accessors over
// it, and the document text around caller-written JSON members. The same content comes out
// as a .gltf with a "data:" buffer or as a .glb with a binary chunk.
//
//     GltfFixture f;
//     int pos = f.accessor(f.view(positions), gltf::kFloat, 3, "VEC3");
//     std::string text = f.gltf("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
//                               std::to_string(pos) + "}}]}]");

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace velko::test {

inline std::string base64(const uint8_t* data, size_t size) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < size) v |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < size) v |= data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[v & 63] : '=';
    }
    return out;
}

inline std::string base64(const std::vector<uint8_t>& data) { return base64(data.data(), data.size()); }

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct GltfFixture {
    std::vector<uint8_t> bin;
    std::vector<std::string> views;      // JSON objects
    std::vector<std::string> accessors;  // JSON objects

    // Appends raw bytes as a new buffer view (4-byte aligned); returns its index.
    int view(const void* data, size_t bytes, size_t stride = 0) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        const size_t offset = bin.size();
        const auto* p = static_cast<const uint8_t*>(data);
        bin.insert(bin.end(), p, p + bytes);
        std::string v = "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                        ",\"byteLength\":" + std::to_string(bytes);
        if (stride != 0) v += ",\"byteStride\":" + std::to_string(stride);
        views.push_back(v + "}");
        return static_cast<int>(views.size() - 1);
    }
    template <class T>
    int view(const std::vector<T>& values, size_t stride = 0) {
        return view(values.data(), values.size() * sizeof(T), stride);
    }

    // An accessor; `extra` is more JSON members (",\"normalized\":true", a sparse block).
    int accessor(int bufferView, int componentType, size_t count, const std::string& type,
                 const std::string& extra = "", size_t byteOffset = 0) {
        std::string a = "{";
        if (bufferView >= 0) a += "\"bufferView\":" + std::to_string(bufferView) + ",";
        if (byteOffset != 0) a += "\"byteOffset\":" + std::to_string(byteOffset) + ",";
        a += "\"componentType\":" + std::to_string(componentType) + ",\"count\":" + std::to_string(count) +
             ",\"type\":\"" + type + "\"" + extra + "}";
        accessors.push_back(a);
        return static_cast<int>(accessors.size() - 1);
    }
    int floats(const std::vector<float>& values, int components, const std::string& type) {
        return accessor(view(values), 5126, values.size() / static_cast<size_t>(components), type);
    }

    std::string arrays() const {
        std::string s;
        auto list = [&](const char* key, const std::vector<std::string>& items) {
            if (items.empty()) return;
            s += std::string(",\"") + key + "\":[";
            for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
            s += "]";
        };
        list("bufferViews", views);
        list("accessors", accessors);
        return s;
    }

    // The .gltf text: the buffer as a "data:" URI, then `members` (no leading comma).
    std::string gltf(const std::string& members) const {
        std::string s = "{\"asset\":{\"version\":\"2.0\"}";
        if (!bin.empty())
            s += ",\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
                 ",\"uri\":\"data:application/octet-stream;base64," + base64(bin) + "\"}]";
        s += arrays();
        if (!members.empty()) s += "," + members;
        return s + "}";
    }

    // The .glb bytes: JSON chunk and the buffer as the binary chunk.
    std::vector<uint8_t> glb(const std::string& members) const {
        std::string json = "{\"asset\":{\"version\":\"2.0\"}";
        if (!bin.empty()) json += ",\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]";
        json += arrays();
        if (!members.empty()) json += "," + members;
        json += "}";
        while (json.size() % 4 != 0) json += ' ';
        std::vector<uint8_t> padded = bin;
        while (padded.size() % 4 != 0) padded.push_back(0);
        return glbBytes(json, padded, !bin.empty());
    }

    static void put32(std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // A GLB container around the given chunks, lengths as they are.
    static std::vector<uint8_t> glbBytes(const std::string& json, const std::vector<uint8_t>& binChunk, bool withBin,
                                         uint32_t version = 2) {
        std::vector<uint8_t> out;
        const uint32_t total = static_cast<uint32_t>(12 + 8 + json.size() + (withBin ? 8 + binChunk.size() : 0));
        put32(out, 0x46546C67);
        put32(out, version);
        put32(out, total);
        put32(out, static_cast<uint32_t>(json.size()));
        put32(out, 0x4E4F534A);
        out.insert(out.end(), json.begin(), json.end());
        if (withBin) {
            put32(out, static_cast<uint32_t>(binChunk.size()));
            put32(out, 0x004E4942);
            out.insert(out.end(), binChunk.begin(), binChunk.end());
        }
        return out;
    }
};

}  // namespace velko::test
