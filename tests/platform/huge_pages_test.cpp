// The huge-page relaunch decides from the tunables already given and the kernel's mode.
#include "engine/platform/huge_pages.h"

#include "tests/support/sanitized_build.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace velko {
namespace {

TEST(HugePages, TunablesFollowTheKernelModeAndKeepTheUsersOwn) {
    const std::string madvise = "always [madvise] never\n";
    struct Case {
        const char* what;
        const char* current;
        std::string mode;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"unset", nullptr, madvise, "glibc.malloc.hugetlb=1"},
        {"empty", "", madvise, "glibc.malloc.hugetlb=1"},
        {"other tunables kept", "glibc.malloc.arena_max=2", madvise, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"the user's hugetlb=0 stands", "glibc.malloc.hugetlb=0", madvise, std::nullopt},
        {"already relaunched", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", madvise, std::nullopt},
        {"kernel gives them to all", nullptr, "[always] madvise never\n", std::nullopt},
        {"kernel gives none", nullptr, "always madvise [never]\n", std::nullopt},
        {"mode unreadable", nullptr, "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(hugePageTunables(c.current, c.mode), c.expected) << c.what;
}

#if defined(VELKO_TEST_SANITIZED) && defined(__linux__)
// The kernel's flags of the mapping that holds `address` (the VmFlags line of
// /proc/self/smaps), empty when no mapping does.
std::string mappingFlags(const void* address) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = a >= begin && a < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}
#endif

// Sanitizer builds: the allocator's hook asks for huge pages inside large blocks (every
// whole 2 MiB page of them), for every process of the build (this one included), and leaves
// smaller blocks alone.
TEST(HugePages, SanitizerBuildsAskForThemInsideLargeBlocks) {
#if !defined(VELKO_TEST_SANITIZED) || !defined(__linux__)
    GTEST_SKIP() << "only sanitizer builds install the allocation hook";
#else
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    char* large = static_cast<char*>(std::malloc(9 * kMiB));
    char* small = static_cast<char*>(std::malloc(kMiB + kMiB / 2));
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    // The first whole 2 MiB page inside the large block, and the block's last byte's page.
    const std::uintptr_t huge = 2 * kMiB;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(large) + huge - 1) & ~(huge - 1);
    EXPECT_NE(mappingFlags(reinterpret_cast<void*>(first)).find(" hg"), std::string::npos) << mappingFlags(large);
    EXPECT_NE(mappingFlags(reinterpret_cast<void*>(first + 2 * huge)).find(" hg"), std::string::npos);
    const std::string smallFlags = mappingFlags(small + kMiB);
    EXPECT_FALSE(smallFlags.empty());
    EXPECT_EQ(smallFlags.find(" hg"), std::string::npos) << smallFlags;
    std::free(small);
    std::free(large);
#endif
}

}  // namespace
}  // namespace velko
