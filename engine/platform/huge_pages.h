#pragma once
// Large allocations on transparent huge pages, for programs that render.
//
// The software rasteriser fills every texture and render target it makes with zeros, in
// memory fresh from the C library, so start-up pays one page fault per 4 KiB of it (a
// quarter of a viewer's start-up went to faults and zero-filling). With the kernel's huge
// pages left to programs that ask for them ("madvise"), the C library asks for them only
// when its "glibc.malloc.hugetlb" tunable is set, and tunables are read once, when the
// program starts. So a program calls this first thing in main:
//
//     int main(int argc, char** argv) {
//         velko::relaunchWithHugePages(argv);   // may start the program again, same pid
//         ...
//
// It returns at once (and changes nothing) when the tunable is already given, when the
// kernel gives huge pages to every program or to none, in sanitizer builds (whose
// allocator ignores it) and where the C library lacks it; otherwise it sets the tunable
// and executes the program's own file again with the same arguments. Should that exec
// fail, the program goes on as it is.
//
// In sanitizer builds, whose allocator maps every large block afresh, an allocation hook
// installed at start-up in every program and test process asks for huge pages inside each
// block of 2 MiB or more instead.

#include <optional>
#include <string>

namespace velko {

void relaunchWithHugePages(char** argv);

// The value GLIBC_TUNABLES must take for huge pages, given its current value (null when
// unset) and the text of the kernel's transparent_hugepage/enabled file (empty when
// unreadable); nothing when no relaunch is worth it.
std::optional<std::string> hugePageTunables(const char* current, const std::string& kernelMode);

}  // namespace velko
