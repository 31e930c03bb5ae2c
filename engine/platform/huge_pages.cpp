#include "engine/platform/huge_pages.h"

#include <cstdint>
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

#if defined(VELKO_OWN_ALLOCATOR) && defined(__linux__) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>

// The sanitizer's allocator maps every large block afresh and unmaps it when it is freed, so
// each one is faulted in 4 KiB at a time. Its allocation hook asks for huge pages on the
// whole 2 MiB pages inside every block of 2 MiB or more, before anything touches them (the
// allocator has written only the block's first page by then). A system call, no allocation:
// the hook runs inside the allocator. It is installed by a constructor, so every program and
// test process of a sanitizer build has it; the sanitizer link options name
// velko_sanitizer_huge_pages, which brings this file into every link.
namespace {

constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{1} << 21;

void adviseHugePages(const volatile void* block, std::size_t size) {
    if (size < kHugePageBytes) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t begin = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePageBytes - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void ignoreFree(const volatile void*) {}

[[gnu::constructor]] void installHugePageHook() { __sanitizer_install_malloc_and_free_hooks(adviseHugePages, ignoreFree); }

}  // namespace

extern "C" {
extern const int velko_sanitizer_huge_pages;
const int velko_sanitizer_huge_pages = 1;
}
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
