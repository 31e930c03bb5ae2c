#pragma once
// Test images written on the spot (nothing is checked in or downloaded): PNG and Radiance
// HDR files and in-memory PNGs through the stb_image_write functions of Debian's libstb,
// and a scratch folder that removes itself.

#include <stb_image_write.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velko::testutil {

// A fresh folder under the system temp folder, named after the running test; removed on
// destruction.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "velko_" + std::to_string(::getpid());
        if (info != nullptr) name += std::string("_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        mPath = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(mPath);
        std::filesystem::create_directories(mPath);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return (mPath / name).string(); }
    const std::filesystem::path& path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

// w x h RGBA8 pixels: texel (x, y) = (x * 40, y * 60, 200 - x - y, 255 - y), top row first.
inline std::vector<uint8_t> gradientRgba(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<uint8_t>(x * 40);
            p[1] = static_cast<uint8_t>(y * 60);
            p[2] = static_cast<uint8_t>(200 - x - y);
            p[3] = static_cast<uint8_t>(255 - y);
        }
    return px;
}

inline bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

inline std::vector<uint8_t> encodePng(int w, int h, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<uint8_t>*>(ctx);
            const auto* b = static_cast<const uint8_t*>(data);
            v->insert(v->end(), b, b + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

// Float RGB texels, w * h * 3.
inline bool writeHdr(const std::string& path, int w, int h, const std::vector<float>& rgb) {
    return stbi_write_hdr(path.c_str(), w, h, 3, rgb.data()) != 0;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velko::testutil
