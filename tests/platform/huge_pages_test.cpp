// The huge-page relaunch decides from the tunables already given and the kernel's mode.
#include "engine/platform/huge_pages.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velko
