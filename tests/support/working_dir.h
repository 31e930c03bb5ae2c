#pragma once
// Makes a folder the working folder while it lives, and goes back to the old one.

#include <filesystem>
#include <string>

namespace velko::test {

class WorkingDir {
public:
    explicit WorkingDir(const std::string& dir) : mOld(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() { std::filesystem::current_path(mOld); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    std::filesystem::path mOld;
};

}  // namespace velko::test
