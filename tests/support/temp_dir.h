#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it
// when the object goes away. path() has no trailing separator.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace velko::test {

class TempDir {
public:
    TempDir() {
        std::error_code ec;
        std::string tmpl = (std::filesystem::temp_directory_path(ec) / "velko-test-XXXXXX").string();
        if (ec) tmpl = "/tmp/velko-test-XXXXXX";
        if (char* made = ::mkdtemp(tmpl.data())) mPath = made;
    }
    ~TempDir() {
        if (mPath.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !mPath.empty(); }
    const std::string& path() const { return mPath; }
    // path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return mPath + "/" + relative; }

private:
    std::string mPath;
};

}  // namespace velko::test
