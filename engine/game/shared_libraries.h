#pragma once
// The shared libraries a packaged program carries: what an ELF file names in its dynamic
// section, the base a package takes from the system, the libraries found beyond it (from the
// program's own entries, recursively) with the Debian packages that installed them and their
// licences, and the stripped copy of a program that looks for them in the package's lib/.
//
//     LibraryPlan plan;
//     std::string why;
//     if (!planLibraries("apps/velko-player", plan, &why)) { ... why ... }
//     for (const BundledLibrary& l : plan.bundled) ... copy l.source to lib/l.soname ...
//
// Linux x86-64 only: the packages are "linux-x86_64".

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velko {

// What an ELF file's dynamic section names.
struct ElfDynamic {
    std::string soname;                 // DT_SONAME ("" for a program)
    std::vector<std::string> needed;    // DT_NEEDED, in order
    std::vector<std::string> rpath;     // DT_RPATH's folders
    std::vector<std::string> runpath;   // DT_RUNPATH's folders
};

// True when the bytes begin as an ELF file does.
bool isElf(std::span<const uint8_t> bytes);

// Reads the dynamic section of a 64-bit little-endian x86-64 ELF file. False, with the
// reason in *error, for another kind of file, a machine other than x86-64 or entries that
// point outside the file. A file without a dynamic section (a static program) gives no entries.
[[nodiscard]] bool readElfDynamic(std::span<const uint8_t> bytes, ElfDynamic& out, std::string* error = nullptr);
[[nodiscard]] bool readElfDynamic(const std::string& path, ElfDynamic& out, std::string* error = nullptr);

// The run path a packaged program finds its libraries through: lib/ beside its bin/.
inline constexpr const char* kPackageRunPath = "$ORIGIN/../lib";

// The program as a package ships it: without its symbol tables and other sections the loader
// never reads (as `strip` leaves a program), and with its run path as DT_RPATH, which the
// loader also follows for the libraries' own dependencies (a DT_RUNPATH serves only the
// program's direct ones). False, with the reason, for a file readElfDynamic refuses or whose
// section table lies outside it.
[[nodiscard]] bool strippedProgram(std::vector<uint8_t>& bytes, std::string* error = nullptr);

// --- The base ---
//
// What a package takes from the system, as any Linux desktop has it and as it must come from
// the system: the C library and its loader, the X11 client libraries, and OpenGL through EGL
// or GLX (libglvnd) with the Mesa drivers. Every other library a program needs travels in the
// package's lib/, the C++ runtime (libstdc++, libgcc_s) too.

// True when the library of this name (its soname, "libX11.so.6") is part of the base.
bool isBaseLibrary(const std::string& soname);

// --- The plan ---

// A library the package carries.
struct BundledLibrary {
    std::string soname;   // its name in lib/
    std::string source;   // the file it is copied from
    std::string package;  // the Debian package that installed it
};

// A licence file the package carries.
struct LicenceFile {
    std::string package;  // the Debian package whose copyright file it is
    std::string source;   // /usr/share/doc/PACKAGE/copyright
};

// What a program needs beyond itself.
struct LibraryPlan {
    std::vector<BundledLibrary> bundled;     // in the order found, breadth first
    std::vector<LicenceFile> licences;       // one per package of a bundled library
    std::vector<std::string> baseLibraries;  // the base's libraries the program and the
                                             // bundled ones name, in the order found
    std::vector<std::string> basePackages;   // the Debian packages that hold them, with the
                                             // Mesa drivers' when OpenGL is among them, sorted
    bool needsRunPath = false;               // the program needs libraries from lib/
};

// Follows the program's DT_NEEDED entries, and those of every library found, as the loader
// would on this machine (the object's run paths, LD_LIBRARY_PATH, /etc/ld.so.conf's folders,
// the system folders), stopping at the base. False, with the reason in *error, for a file that
// cannot be read or is not an x86-64 ELF file, a library found nowhere (its name, who needs it
// and the folders tried), one whose Debian package or copyright file cannot be found, or a
// program that needs libraries without the run path kPackageRunPath.
[[nodiscard]] bool planLibraries(const std::string& program, LibraryPlan& plan, std::string* error = nullptr);

}  // namespace velko
