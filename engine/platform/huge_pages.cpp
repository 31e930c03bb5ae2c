#include "engine/platform/huge_pages.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

// The allocator of a sanitizer build replaces the C library's, which then reads no tunable.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELKO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELKO_OWN_ALLOCATOR 1
#endif
#endif

namespace velko {

std::optional<std::string> hugePageTunables(const char* current, const std::string& kernelMode) {
    // "always [madvise] never": the brackets mark the mode in force. Under "always" every
    // program has huge pages already; under "never" (or unknown) nobody gets them.
    if (kernelMode.find("[madvise]") == std::string::npos) return std::nullopt;
    if (current == nullptr || current[0] == '\0') return std::string("glibc.malloc.hugetlb=1");
    // A hugetlb setting of the user's own stands, whatever its value.
    if (std::strstr(current, "glibc.malloc.hugetlb=") != nullptr) return std::nullopt;
    return std::string(current) + ":glibc.malloc.hugetlb=1";
}

void relaunchWithHugePages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__) && !defined(VELKO_OWN_ALLOCATOR) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
    if (argv == nullptr || argv[0] == nullptr) return;
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string mode((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::optional<std::string> tunables = hugePageTunables(std::getenv("GLIBC_TUNABLES"), mode);
    if (!tunables) return;
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
    // No exec: run on as we are. The variable stays set, so a child program does not try.
#else
    (void)argv;
#endif
}

}  // namespace velko
