// The libraries a package carries, on the build's own velko-player and the system's
// libraries: the dynamic entries as readelf reads them, files that are no x86-64 ELF refused
// with a reason, the stripped program that still runs and finds lib/ for every library, and
// the plan (what travels, what the base gives, the Debian packages and licences).
#include "engine/game/shared_libraries.h"

#include "engine/core/files.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <elf.h>
#include <sys/stat.h>

namespace velko {
namespace {

const std::string kPlayer = std::string(VELKO_BINARY_DIR) + "/apps/velko-player";
const std::string kPackageTool = std::string(VELKO_BINARY_DIR) + "/apps/velko-package";

// readelf's words for a file: the names in brackets of its lines with `tag` ("NEEDED").
std::vector<std::string> readelfNames(const std::string& path, const std::string& tag) {
    const test::ProgramRun run = test::runProgram("readelf -d '" + path + "'");
    std::vector<std::string> names;
    const std::regex line("\\(" + tag + "\\)[^\\[]*\\[([^\\]]*)\\]");
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), line), end; it != end; ++it)
        names.push_back((*it)[1].str());
    return names;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ":") + p;
    return out;
}

std::vector<uint8_t> bytesOf(const std::string& path) { return readFile(path).value_or(std::vector<uint8_t>{}); }

TEST(SharedLibraries, ReadsTheDynamicEntriesAsReadelfDoes) {
    for (const std::string& path : {kPlayer, std::string("/usr/lib/x86_64-linux-gnu/libsndfile.so.1")}) {
        SCOPED_TRACE(path);
        ElfDynamic d;
        std::string why;
        ASSERT_TRUE(readElfDynamic(path, d, &why)) << why;
        const std::vector<std::string> needed = readelfNames(path, "NEEDED");
        ASSERT_FALSE(needed.empty());
        EXPECT_EQ(d.needed, needed);
        const std::vector<std::string> soname = readelfNames(path, "SONAME");
        EXPECT_EQ(d.soname, soname.empty() ? std::string() : soname.front());
        EXPECT_EQ(joined(d.runpath), joined(readelfNames(path, "RUNPATH")));
        EXPECT_EQ(joined(d.rpath), joined(readelfNames(path, "RPATH")));
    }
    ElfDynamic player;
    ASSERT_TRUE(readElfDynamic(kPlayer, player));
    EXPECT_EQ(player.runpath, std::vector<std::string>{kPackageRunPath});
}

// Each fault planted in a copy of the program: refused with its reason, never a crash.
TEST(SharedLibraries, RefusesWhatIsNoX8664ElfFile) {
    const std::vector<uint8_t> good = bytesOf(kPlayer);
    ASSERT_GT(good.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, good.data(), sizeof header);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> plant;
        const char* errorHas;
    };
    const Case cases[] = {
        {"a script", [](std::vector<uint8_t>& b) { b.assign({'#', '!', '/', 'b'}); }, "not an ELF file"},
        {"a header cut short", [](std::vector<uint8_t>& b) { b.resize(20); }, "cut short"},
        {"32 bits", [](std::vector<uint8_t>& b) { b[EI_CLASS] = ELFCLASS32; }, "32-bit"},
        {"big-endian", [](std::vector<uint8_t>& b) { b[EI_DATA] = ELFDATA2MSB; }, "big-endian"},
        {"another machine",
         [](std::vector<uint8_t>& b) {
             const uint16_t arm = EM_AARCH64;
             std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_machine), &arm, 2);
         },
         "machine 183"},
        {"program headers past the end",
         [](std::vector<uint8_t>& b) {
             const uint64_t far = b.size() - 8;
             std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_phoff), &far, 8);
         },
         "lies outside the file"},
        {"a file cut inside its segments", [&](std::vector<uint8_t>& b) { b.resize(header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr)); },
         "outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.plant(bytes);
        ElfDynamic d;
        std::string why;
        EXPECT_FALSE(readElfDynamic(bytes, d, &why));
        EXPECT_NE(why.find(c.errorHas), std::string::npos) << why;
        std::vector<uint8_t> copy = bytes;
        EXPECT_FALSE(strippedProgram(copy, &why));
    }
}

// The stripped program runs as the original does, holds no symbol table, and its run path is
// a DT_RPATH (which the loader follows for the libraries' own needs too) without an empty
// folder (which would be the working folder).
TEST(SharedLibraries, TheStrippedProgramRunsAndFindsItsLibrariesForAll) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<uint8_t> bytes = bytesOf(kPlayer);
    const size_t before = bytes.size();
    // A run path that ends in ':', as a build may leave it: "$ORIGIN/../lib" becomes
    // "$ORIGIN/../li:" in place.
    const std::string runPath = std::string(kPackageRunPath) + '\0';
    const auto at = std::search(bytes.begin(), bytes.end(), runPath.begin(), runPath.end());
    ASSERT_NE(at, bytes.end());
    *(at + static_cast<std::ptrdiff_t>(runPath.size()) - 2) = ':';
    std::string why;
    ASSERT_TRUE(strippedProgram(bytes, &why)) << why;
    EXPECT_LT(bytes.size(), before);
    const std::string stripped = dir / "velko-player";
    ASSERT_TRUE(writeFile(stripped, bytes.data(), bytes.size()));
    ASSERT_EQ(::chmod(stripped.c_str(), 0755), 0);

    EXPECT_EQ(readelfNames(stripped, "RPATH"), std::vector<std::string>{"$ORIGIN/../li"});
    EXPECT_TRUE(readelfNames(stripped, "RUNPATH").empty());
    const test::ProgramRun sections = test::runProgram("readelf -S -W '" + stripped + "'");
    EXPECT_EQ(sections.status, 0) << sections.output;
    EXPECT_NE(sections.output.find(".dynsym"), std::string::npos) << sections.output;
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << sections.output;
    EXPECT_EQ(sections.output.find("readelf: Warning"), std::string::npos) << sections.output;

    const test::ProgramRun original = test::runProgram("'" + kPlayer + "' --version");
    const test::ProgramRun copy = test::runProgram("'" + stripped + "' --version");
    ASSERT_EQ(original.status, 0) << original.output;
    EXPECT_EQ(copy.status, 0) << copy.output;
    EXPECT_EQ(copy.output, original.output);

    // Stripping again changes nothing.
    std::vector<uint8_t> again = bytes;
    ASSERT_TRUE(strippedProgram(again, &why)) << why;
    EXPECT_TRUE(again == bytes);
}

TEST(SharedLibraries, PlansWhatTravelsAndWhatTheBaseGives) {
    LibraryPlan plan;
    std::string why;
    ASSERT_TRUE(planLibraries(kPlayer, plan, &why)) << why;
    std::set<std::string> bundled;
    for (const BundledLibrary& l : plan.bundled) {
        SCOPED_TRACE(l.soname);
        EXPECT_FALSE(isBaseLibrary(l.soname));
        EXPECT_TRUE(fileExists(l.source));
        EXPECT_FALSE(l.package.empty());
        bundled.insert(l.soname);
    }
    // The engine's libraries, those they load in turn, and the C++ runtime travel.
    for (const char* name : {"libBulletDynamics.so.3.24", "libLinearMath.so.3.24", "libdraco.so.7", "libwebp.so.7",
                             "libmeshoptimizer.so.2d", "libsndfile.so.1", "libFLAC.so.12", "libopenal.so.1",
                             "libstdc++.so.6", "libgcc_s.so.1"})
        EXPECT_EQ(bundled.count(name), 1u) << name;
    EXPECT_TRUE(plan.needsRunPath);
    // The base: the C library, X11, EGL; libX11's own libraries are the system's business.
    const std::set<std::string> base(plan.baseLibraries.begin(), plan.baseLibraries.end());
    for (const char* name : {"libc.so.6", "libX11.so.6", "libXext.so.6", "libXi.so.6", "libEGL.so.1"})
        EXPECT_EQ(base.count(name), 1u) << name;
    EXPECT_EQ(base.count("libxcb.so.1"), 0u);
    const std::set<std::string> packages(plan.basePackages.begin(), plan.basePackages.end());
    for (const char* name : {"libc6", "libx11-6", "libxext6", "libxi6", "libegl1", "libegl-mesa0", "libgl1-mesa-dri"})
        EXPECT_EQ(packages.count(name), 1u) << name;
    std::set<std::string> licensed;
    for (const LicenceFile& l : plan.licences) {
        EXPECT_TRUE(fileExists(l.source)) << l.source;
        licensed.insert(l.package);
    }
    for (const BundledLibrary& l : plan.bundled) EXPECT_EQ(licensed.count(l.package), 1u) << l.package;

    // A program that needs libraries but does not look in lib/ for them is refused.
    EXPECT_FALSE(planLibraries(kPackageTool, plan, &why));
    EXPECT_NE(why.find("does not look for libraries in the package's lib/"), std::string::npos) << why;
    EXPECT_NE(why.find("$ORIGIN/../lib"), std::string::npos) << why;
}

TEST(SharedLibraries, TheBaseIsTheCLibraryX11AndOpenGl) {
    for (const char* name : {"libc.so.6", "ld-linux-x86-64.so.2", "libm.so.6", "libX11.so.6", "libxcb-dri3.so.0",
                             "libEGL.so.1", "libGL.so.1", "libGLdispatch.so.0"})
        EXPECT_TRUE(isBaseLibrary(name)) << name;
    for (const char* name : {"libstdc++.so.6", "libgcc_s.so.1", "libz.so.1", "libasound.so.2", "libxcb", "libc.so.7"})
        EXPECT_FALSE(isBaseLibrary(name)) << name;
}

}  // namespace
}  // namespace velko
