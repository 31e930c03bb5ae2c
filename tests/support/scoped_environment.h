#pragma once
// Sets or clears an environment variable for one test and puts the old value back.
//
//     const velko::test::ScopedEnvironment cache("VELKO_MESH_CACHE", dir.path().c_str());

#include <cstdlib>
#include <optional>
#include <string>

namespace velko::test {

class ScopedEnvironment {
public:
    // value null: the variable is unset.
    ScopedEnvironment(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (mOld)
            ::setenv(mName, mOld->c_str(), 1);
        else
            ::unsetenv(mName);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* mName;
    std::optional<std::string> mOld;
};

}  // namespace velko::test
