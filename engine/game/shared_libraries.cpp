// The shared libraries a packaged program carries. Sections: ELF reading, the stripped
// program, the base, finding libraries as the loader does, Debian packages and licences, the
// plan.
#include "engine/game/shared_libraries.h"

#include "engine/core/files.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include <cerrno>

#include <elf.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velko {

namespace fs = std::filesystem;

namespace {

// --- ELF reading ---

template <typename T>
bool readAt(std::span<const uint8_t> bytes, uint64_t offset, T& out) {
    // The subtraction runs after the offset test and so cannot wrap, whereas offset + sizeof(T)
    // could overflow for a huge offset read from a file.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    // Copied rather than cast, because an offset taken from a file need not be aligned for T.
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// Checks no bounds: the caller must have the whole of T inside bytes already, either by having
// read it from that offset or by growing the vector first.
template <typename T>
void writeAt(std::vector<uint8_t>& bytes, uint64_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The names in a folder, sorted; none for a folder that cannot be read.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error while opening or advancing ends the loop without an exception, and the names
    // gathered so far are still returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting makes the configuration files and vendor files come
    // in the same order on each run.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns false so that a failing check can report and leave in one statement; a null error drops
// the text.
bool refuse(std::string* error, std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
}

// The header and program headers of an x86-64 ELF file, checked against its size.
struct ElfLayout {
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> segments;
};

// Class and byte order are tested before the header is copied, because the Elf64 structures fit
// neither a 32-bit nor a big-endian file. On false, out may be partly filled.
bool readLayout(std::span<const uint8_t> bytes, ElfLayout& out, std::string* error) {
    if (!isElf(bytes)) return refuse(error, "not an ELF file");
    if (bytes.size() < EI_NIDENT || bytes[EI_CLASS] != ELFCLASS64) return refuse(error, "a 32-bit ELF file; packages are for x86-64");
    if (bytes[EI_DATA] != ELFDATA2LSB) return refuse(error, "a big-endian ELF file; packages are for x86-64");
    Elf64_Ehdr& h = out.header;
    if (!readAt(bytes, 0, h)) return refuse(error, "the ELF header is cut short");
    if (h.e_machine != EM_X86_64)
        return refuse(error, "an ELF file for machine " + std::to_string(h.e_machine) + "; packages are for x86-64");
    // The table is read below as consecutive Elf64_Phdr records, so another entry size would put
    // every record after the first at the wrong place.
    if (h.e_phnum > 0 && h.e_phentsize != sizeof(Elf64_Phdr))
        return refuse(error, "program headers of " + std::to_string(h.e_phentsize) + " bytes, not 56");
    // The count is a 16-bit field, so a damaged header can ask for at most 65535 entries here.
    out.segments.resize(h.e_phnum);
    for (uint16_t i = 0; i < h.e_phnum; ++i)
        if (!readAt(bytes, h.e_phoff + uint64_t(i) * sizeof(Elf64_Phdr), out.segments[i]))
            return refuse(error, "program header " + std::to_string(i) + " lies outside the file");
    // Unused PT_NULL entries are exempt, as their other fields carry no meaning. For the rest,
    // p_offset + p_filesz now stays within the file and cannot overflow, which the loops over the
    // dynamic segment rely on.
    for (const Elf64_Phdr& p : out.segments)
        if (p.p_type != PT_NULL && (p.p_offset > bytes.size() || bytes.size() - p.p_offset < p.p_filesz))
            return refuse(error, "a segment lies outside the file");
    return true;
}

// The file offset of a virtual address, through the loaded segment that holds it.
std::optional<uint64_t> fileOffset(const ElfLayout& layout, uint64_t address) {
    // Compares with the size in the file, not in memory, since the zero-filled tail of a segment
    // has no bytes to point at. With p_vaddr 0x401000 and p_offset 0x1000, address 0x401234 gives
    // 0x1234.
    for (const Elf64_Phdr& p : layout.segments)
        if (p.p_type == PT_LOAD && address >= p.p_vaddr && address - p.p_vaddr < p.p_filesz)
            return p.p_offset + (address - p.p_vaddr);
    return std::nullopt;
}

// The result points into layout.segments, so it holds only while that layout lives and its vector
// is unchanged. Null means the file has no dynamic segment, as with a plain static program.
const Elf64_Phdr* dynamicSegment(const ElfLayout& layout) {
    for (const Elf64_Phdr& p : layout.segments)
        if (p.p_type == PT_DYNAMIC) return &p;
    return nullptr;
}

// Empty pieces are dropped, so ":/a::/b" gives "/a" and "/b", and an empty list gives no folders.
std::vector<std::string> splitFolders(const std::string& list) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// --- The base ---

// Libraries by soname; a name ending in '*' stands for every soname it begins.
constexpr const char* kBaseCLibrary[] = {"ld-linux-x86-64.so.2", "libc.so.6", "libm.so.6", "libmvec.so.1",
                                         "libpthread.so.0", "libdl.so.2", "librt.so.1", "libresolv.so.2",
                                         "libutil.so.1", "libanl.so.1"};
constexpr const char* kBaseX11[] = {"libX11.so.6", "libX11-xcb.so.1", "libXext.so.6", "libXi.so.6",
                                    "libXau.so.6", "libXdmcp.so.6", "libXfixes.so.3", "libXrandr.so.2",
                                    "libXrender.so.1", "libXcursor.so.1", "libXinerama.so.1", "libXxf86vm.so.1",
                                    "libxcb.so.1", "libxcb-*"};
// Also consulted by isOpenGl: one of these among a program's needs makes the plan look up the
// graphics drivers too.
constexpr const char* kBaseOpenGl[] = {"libEGL.so.1", "libGL.so.1", "libGLX.so.0", "libOpenGL.so.0",
                                       "libGLdispatch.so.0", "libGLESv2.so.2", "libgbm.so.1"};

struct BasePart {
    const char* what;
    std::span<const char* const> names;
};
// The spans view the arrays above without copying them, so a soname added to an array is matched
// with no change here.
const BasePart kBase[] = {
    {"the C library and its loader", kBaseCLibrary},
    {"the X11 client libraries", kBaseX11},
    {"OpenGL through EGL or GLX (libglvnd) with the Mesa drivers", kBaseOpenGl},
};

// For "libxcb-*" the first 7 characters are compared: "libxcb-randr.so.0" matches, while
// "libxcb.so.1" does not and needs its own entry. A soname shorter than the prefix compares
// unequal.
bool matchesBaseName(const char* pattern, const std::string& soname) {
    const size_t n = std::strlen(pattern);
    if (n > 0 && pattern[n - 1] == '*') return soname.compare(0, n - 1, pattern, n - 1) == 0;
    return soname == pattern;
}

bool isOpenGl(const std::string& soname) {
    return std::any_of(std::begin(kBaseOpenGl), std::end(kBaseOpenGl),
                       [&](const char* p) { return matchesBaseName(p, soname); });
}

// --- Finding libraries as the loader does ---

// The system's library folders: those /etc/ld.so.conf names (with its includes), then the
// loader's own.
std::vector<std::string> systemFolders() {
    std::vector<std::string> folders;
    // Paths already read, so that files including each other do not recurse without end.
    std::set<std::string> readConfs;
    // A lambda cannot name itself, so it receives itself as self for the recursion into included
    // files.
    const auto readConf = [&](const auto& self, const std::string& path) -> void {
        if (!readConfs.insert(path).second) return;
        const std::optional<std::string> text = readTextFile(path, uint64_t(1) << 20);
        if (!text) return;
        size_t at = 0;
        while (at < text->size()) {
            size_t end = text->find('\n', at);
            if (end == std::string::npos) end = text->size();
            std::string line = text->substr(at, end - at);
            at = end + 1;
            // The comment is cut before the trailing blanks are trimmed, so blanks standing in
            // front of a '#' go as well.
            if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
            size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos) continue;
            line = line.substr(start);
            if (line.compare(0, 8, "include ") == 0 || line.compare(0, 8, "include\t") == 0) {
                std::string pattern = line.substr(8);
                // The line has no trailing blanks, so matching "include" plus a blank proves that
                // something follows; the search finds a character and pattern[0] below exists.
                pattern = pattern.substr(pattern.find_first_not_of(" \t"));
                if (pattern[0] != '/') pattern = parentPath(path) + "/" + pattern;
                // Only the form the system's file uses: a folder and "*.conf" or a file.
                const std::string folder = parentPath(pattern), name = fileName(pattern);
                // For "*.conf" the suffix is ".conf", and matching files are read in name order.
                // That order matters, because folders listed earlier are searched first.
                if (name.size() > 1 && name[0] == '*') {
                    const std::string suffix = name.substr(1);
                    for (const std::string& f : folderEntries(folder))
                        if (f.size() >= suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
                            self(self, folder + "/" + f);
                } else {
                    self(self, pattern);
                }
            } else if (line[0] == '/') {
                folders.push_back(line);
            }
        }
    };
    // Configured folders go in ahead of the built-in ones and so win when both hold a library. A
    // folder may be listed twice; findLibrary skips the repeat.
    readConf(readConf, "/etc/ld.so.conf");
    for (const char* f : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib"})
        folders.push_back(f);
    return folders;
}

std::string expandOrigin(std::string folder, const std::string& origin) {
    for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
        // The search resumes behind the inserted text, so an origin that itself contains the token
        // is not expanded again. "$ORIGIN/../lib" with origin "/opt/game/bin" becomes
        // "/opt/game/bin/../lib"; the ".." stays.
        for (size_t at = folder.find(token); at != std::string::npos; at = folder.find(token, at + origin.size()))
            folder.replace(at, std::strlen(token), origin);
    }
    return folder;
}

// An object the search has read: where it is, the folder $ORIGIN stands for, its entries.
struct LoadedObject {
    std::string path;
    // For the program this is the folder of its resolved path; for a library, the folder it was
    // found in, with links left unresolved.
    std::string origin;
    ElfDynamic dynamic;
};

// A link to a regular file passes, which matters because sonames are commonly links. A file
// readElfDynamic refuses, such as a 32-bit library of the same name, counts as absent, so the
// search goes on to the next folder.
bool usableLibrary(const std::string& path, ElfDynamic& dynamic) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    return readElfDynamic(path, dynamic);
}

// Where the loader would find `soname` for `requester` (the program being `program`): the
// folders tried in *tried when it is nowhere.
std::string findLibrary(const std::string& soname, const LoadedObject& requester, const LoadedObject& program,
                        const std::vector<std::string>& system, ElfDynamic& dynamic, std::string* tried) {
    // A name with a slash is a path by itself, and no folder is searched for it.
    if (soname.find('/') != std::string::npos) return usableLibrary(soname, dynamic) ? soname : std::string();
    std::vector<std::string> folders;
    const auto add = [&](const std::vector<std::string>& list, const std::string& origin) {
        for (const std::string& f : list) folders.push_back(expandOrigin(f, origin));
    };
    // The order of the additions is the search order: DT_RPATH, LD_LIBRARY_PATH, DT_RUNPATH, then
    // the system's folders. An object with a DT_RUNPATH has its DT_RPATH ignored.
    if (requester.dynamic.runpath.empty()) {
        add(requester.dynamic.rpath, requester.origin);
        // The comparison is by address and keeps the program's own list from being added twice, so
        // the caller must pass the very same object as both arguments when the program is the
        // requester.
        if (&requester != &program && program.dynamic.runpath.empty()) add(program.dynamic.rpath, program.origin);
    }
    if (const char* env = std::getenv("LD_LIBRARY_PATH")) add(splitFolders(env), requester.origin);
    add(requester.dynamic.runpath, requester.origin);
    folders.insert(folders.end(), system.begin(), system.end());
    std::string list;
    std::set<std::string> seen;
    for (const std::string& folder : folders) {
        // A repeated folder keeps its first, higher place and is neither tried nor listed again.
        if (!seen.insert(folder).second) continue;
        const std::string candidate = folder + "/" + soname;
        if (usableLibrary(candidate, dynamic)) return candidate;
        list += (list.empty() ? "" : ", ") + folder;
    }
    *tried = list;
    return {};
}

// --- Debian packages and licences ---

// The same file as dpkg may have listed it: as found, resolved, and each with and without the
// /usr prefix (Debian 12 merges /lib into /usr/lib).
std::vector<std::string> dpkgNames(const std::string& path) {
    std::vector<std::string> names{path};
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (!ec) names.push_back(real.string());
    // The count is taken before the loop, so the names added inside it are not themselves given or
    // stripped of a prefix.
    for (size_t i = 0, n = names.size(); i < n; ++i) {
        const std::string& p = names[i];
        // Five characters are compared but four removed, which keeps the slash:
        // "/usr/lib/libz.so.1" gives "/lib/libz.so.1", and the reverse for a path without the
        // prefix. The new string is complete before push_back can move the storage p refers to.
        names.push_back(p.compare(0, 5, "/usr/") == 0 ? p.substr(4) : "/usr" + p);
    }
    return names;
}

// What `program args...` writes on its standard output (its errors go nowhere), run without a
// shell; "" when it cannot start.
std::string outputOf(const std::vector<std::string>& command) {
    int pipeEnds[2];
    // Close-on-exec shuts both original pipe ends in the started program; the copy dup2 makes as
    // descriptor 1 does not inherit the flag and stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
    // Built before the fork, so the child needs no allocation before exec. The pointers refer to
    // the strings of command, which must hold at least the program's name.
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) ::dup2(devNull, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string out;
    // A failed fork gives -1, which skips reading and waiting and leaves the result empty.
    if (child > 0) {
        char buffer[4096];
        // A read of 0 means that the last write end is closed. The parent has to close its own
        // copy first, as it does above, or this loop would wait for ever.
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        // Reaps the child, after its output is drained: waiting first could hang once the child
        // had filled the pipe. The exit status is not looked at, so the output counts even when
        // dpkg-query reports that some names were not found.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pipeEnds[0]);
    return out;
}

// The Debian package of each file, as `dpkg-query --search` finds it (one run for all of them).
// A file no package holds is left out.
std::map<std::string, std::string> debianPackages(const std::vector<std::string>& files) {
    // Several names lead back to one file, because dpkg may print another spelling than the one
    // the search found; results are keyed by the file as the caller gave it.
    std::map<std::string, std::string> wanted;  // a name dpkg may know the file by -> the file
    std::vector<std::string> command{"dpkg-query", "--search"};
    for (const std::string& f : files)
        for (const std::string& n : dpkgNames(f))
            if (wanted.emplace(n, f).second) command.push_back(n);
    std::map<std::string, std::string> found;
    // With nothing to look up, dpkg-query is not started at all.
    if (wanted.empty()) return found;
    // Lines "package[:arch][, package...]: path"; diversions' lines are of another form.
    const std::string out = outputOf(command);
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        // The blank tells the separator from the architecture's colon: in "zlib1g:amd64:
        // /lib/x86_64-linux-gnu/libz.so.1" the split falls after "amd64", and cutting at the first
        // ':' or ',' then leaves "zlib1g".
        const size_t split = line.find(": ");
        if (split == std::string::npos || line.compare(0, 10, "diversion ") == 0) continue;
        const auto it = wanted.find(line.substr(split + 2));
        if (it == wanted.end()) continue;
        std::string package = line.substr(0, split);
        package = package.substr(0, package.find_first_of(":,"));
        // The first package reported for a file stays; later lines for the same file, under
        // another of its names, change nothing.
        found.emplace(it->second, package);
    }
    return found;
}

// The Mesa drivers libEGL and libGL load at run time, which no program names: the EGL vendor
// libraries libglvnd's vendor files name, and the DRI drivers (the software rasteriser's
// stands for them all).
std::vector<std::string> openGlDriverFiles(const std::vector<std::string>& system) {
    std::vector<std::string> files;
    // Takes the first folder in search order that has the file. A driver not installed here adds
    // nothing and is no error.
    const auto findInSystem = [&](const std::string& name) {
        for (const std::string& folder : system)
            if (fileExists(folder + "/" + name)) {
                files.push_back(folder + "/" + name);
                return;
            }
    };
    for (const char* vendors : {"/etc/glvnd/egl_vendor.d", "/usr/share/glvnd/egl_vendor.d"}) {
        for (const std::string& name : folderEntries(vendors)) {
            const std::optional<std::string> text = readTextFile(std::string(vendors) + "/" + name, uint64_t(1) << 20);
            if (!text) continue;
            const size_t key = text->find("\"library_path\"");
            // Picks the quoted value after the key without a JSON parser: "library_path" :
            // "libEGL_mesa.so.0" yields libEGL_mesa.so.0. A part that is not found gives npos,
            // which carries through to the test of close.
            const size_t open = key == std::string::npos ? key : text->find('"', text->find(':', key));
            const size_t close = open == std::string::npos ? open : text->find('"', open + 1);
            if (close == std::string::npos) continue;
            const std::string library = text->substr(open + 1, close - open - 1);
            // A value with a slash is used as a path; a bare name is looked up in the system's
            // folders.
            if (library.find('/') != std::string::npos) {
                if (fileExists(library)) files.push_back(library);
            } else {
                findInSystem(library);
            }
        }
    }
    findInSystem("dri/swrast_dri.so");
    return files;
}

}  // namespace

// --- ELF reading ---

bool isElf(std::span<const uint8_t> bytes) { return bytes.size() >= 4 && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0; }

bool readElfDynamic(std::span<const uint8_t> bytes, ElfDynamic& out, std::string* error) {
    out = ElfDynamic{};
    ElfLayout layout;
    if (!readLayout(bytes, layout, error)) return false;
    const Elf64_Phdr* dynamic = dynamicSegment(layout);
    // No dynamic segment is a success with empty lists: such a program simply needs no shared
    // libraries.
    if (dynamic == nullptr) return true;
    std::vector<Elf64_Dyn> entries;
    uint64_t strtab = 0, strsz = 0;
    bool haveStrtab = false;
    // Entries are collected first and their names resolved afterwards, since the string table's
    // address and size may come after entries that refer to it. A partial entry at the segment's
    // end is not read.
    for (uint64_t at = dynamic->p_offset; at + sizeof(Elf64_Dyn) <= dynamic->p_offset + dynamic->p_filesz; at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn d{};
        if (!readAt(bytes, at, d)) return refuse(error, "the dynamic section lies outside the file");
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_STRTAB) {
            strtab = d.d_un.d_ptr;
            haveStrtab = true;
        }
        if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
        entries.push_back(d);
    }
    if (!haveStrtab) return entries.empty() ? true : refuse(error, "the dynamic section has no string table");
    // DT_STRTAB holds a virtual address, so it has to be translated before it can index the file's
    // bytes.
    const std::optional<uint64_t> table = fileOffset(layout, strtab);
    if (!table || *table > bytes.size() || bytes.size() - *table < strsz)
        return refuse(error, "the dynamic string table lies outside the file");
    const auto text = [&](uint64_t offset, std::string& s) {
        // The search for the NUL is bounded by the table's declared size, so a name without an end
        // is refused instead of being read into whatever follows.
        if (offset >= strsz) return false;
        const char* start = reinterpret_cast<const char*>(bytes.data() + *table + offset);
        const void* nul = std::memchr(start, '\0', strsz - offset);
        if (nul == nullptr) return false;
        s.assign(start, static_cast<const char*>(nul));
        return true;
    };
    for (const Elf64_Dyn& d : entries) {
        // For these four tags the value is an offset into the string table; for others it may be
        // an address or a number and must not be looked up as text.
        if (d.d_tag != DT_NEEDED && d.d_tag != DT_SONAME && d.d_tag != DT_RPATH && d.d_tag != DT_RUNPATH) continue;
        std::string s;
        if (!text(d.d_un.d_val, s)) return refuse(error, "a dynamic entry's name lies outside the string table");
        // File order is kept, and planLibraries takes up the libraries in this order.
        if (d.d_tag == DT_NEEDED) out.needed.push_back(s);
        if (d.d_tag == DT_SONAME) out.soname = s;
        if (d.d_tag == DT_RPATH) out.rpath = splitFolders(s);
        if (d.d_tag == DT_RUNPATH) out.runpath = splitFolders(s);
    }
    return true;
}

bool readElfDynamic(const std::string& path, ElfDynamic& out, std::string* error) {
    std::string why;
    const std::optional<std::vector<uint8_t>> bytes = readFile(path, kReadLimit, &why);
    // The comparison depends on the exact wording readFile uses; if that text changes, the more
    // detailed reason from openFailureReason is no longer given.
    if (!bytes) return refuse(error, why == "cannot open the file" ? openFailureReason(path) : why);
    return readElfDynamic(*bytes, out, error);
}

// --- The stripped program ---

bool strippedProgram(std::vector<uint8_t>& bytes, std::string* error) {
    // Works in two stages: the run path is edited inside bytes, then a shorter copy without the
    // unmapped sections replaces them. A refusal in the second stage comes after the first has
    // written, so on false the caller must not take bytes as unchanged.
    ElfDynamic dynamic;
    if (!readElfDynamic(bytes, dynamic, error)) return false;
    ElfLayout layout;
    if (!readLayout(bytes, layout, error)) return false;

    // The run path as DT_RPATH: one tag changed in place (a program with both keeps them).
    // An empty folder in it would have the loader look in the working folder: such are
    // dropped, the text shortened in place (a build's run path may end in ':').
    if (const Elf64_Phdr* d = dynamicSegment(layout); d != nullptr) {
        uint64_t strtab = 0;
        // Each entry is kept with its file offset, so that the changed tag can be written back to
        // the place it was read from.
        std::vector<std::pair<uint64_t, Elf64_Dyn>> paths;
        for (uint64_t at = d->p_offset; at + sizeof(Elf64_Dyn) <= d->p_offset + d->p_filesz; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn e{};
            (void)readAt(std::span<const uint8_t>(bytes), at, e);  // inside the segment, checked above
            if (e.d_tag == DT_NULL) break;
            if (e.d_tag == DT_STRTAB) strtab = e.d_un.d_ptr;
            if (e.d_tag == DT_RPATH || e.d_tag == DT_RUNPATH) paths.emplace_back(at, e);
        }
        const std::optional<uint64_t> table = fileOffset(layout, strtab);
        for (auto& [at, e] : paths) {
            // The loader also uses a program's DT_RPATH for the libraries its libraries need, and
            // before LD_LIBRARY_PATH; a DT_RUNPATH serves the program's direct needs and comes
            // after that variable.
            if (e.d_tag == DT_RUNPATH && dynamic.rpath.empty()) {
                e.d_tag = DT_RPATH;
                writeAt(bytes, at, e);
            }
            if (!table) continue;
            // readElfDynamic found the text whole and NUL-ended inside the table.
            char* text = reinterpret_cast<char*>(bytes.data() + *table + e.d_un.d_val);
            // A copy, because the text is overwritten below while its old length is still needed.
            const std::string was = text;
            std::string tidy;
            for (const std::string& folder : splitFolders(was)) tidy += (tidy.empty() ? "" : ":") + folder;
            // Dropping empty folders can only shorten the text, so it fits where it was.
            // "$ORIGIN/../lib:" has 15 characters and its tidy form 14; the one byte left over is
            // cleared, and no other string in the table moves.
            if (tidy != was) std::memset(text + std::strlen(std::strcpy(text, tidy.c_str())), 0, was.size() - tidy.size());
        }
    }

    const Elf64_Ehdr& h = layout.header;
    // Success, with the run path changes above already in bytes.
    if (h.e_shoff == 0 || h.e_shnum == 0) return true;  // no section table: nothing to strip
    if (h.e_shentsize != sizeof(Elf64_Shdr) || h.e_shstrndx == SHN_UNDEF || h.e_shstrndx >= h.e_shnum)
        return refuse(error, "its section table is of a form the packager does not rewrite");
    std::vector<Elf64_Shdr> sections(h.e_shnum);
    for (uint16_t i = 0; i < h.e_shnum; ++i)
        if (!readAt(std::span<const uint8_t>(bytes), h.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr), sections[i]))
            return refuse(error, "section header " + std::to_string(i) + " lies outside the file");
    // A SHT_NOBITS section such as .bss takes no room in the file, so its offset and size say
    // nothing about the file's bounds.
    for (const Elf64_Shdr& s : sections)
        if (s.sh_type != SHT_NOBITS && (s.sh_offset > bytes.size() || bytes.size() - s.sh_offset < s.sh_size))
            return refuse(error, "a section lies outside the file");

    // Kept: the null section, every section the loader maps, and the section names. The file
    // ends after the last byte a segment or kept section holds; the names and the new section
    // table follow.
    std::vector<int> newIndex(h.e_shnum, 0);
    // Maps new positions to old ones, as newIndex maps old to new. If section 2 of four is
    // dropped, kept is {0, 1, 3} and newIndex {0, 1, 0, 2}; a dropped section thus maps to 0, the
    // null section.
    std::vector<uint16_t> kept;
    uint64_t end = sizeof(Elf64_Ehdr);
    end = std::max<uint64_t>(end, h.e_phoff + uint64_t(h.e_phnum) * sizeof(Elf64_Phdr));
    for (const Elf64_Phdr& p : layout.segments) end = std::max<uint64_t>(end, p.p_offset + p.p_filesz);
    for (uint16_t i = 0; i < h.e_shnum; ++i) {
        const Elf64_Shdr& s = sections[i];
        // Symbol tables and debug information normally lack SHF_ALLOC and are dropped here; the
        // loader does not need them.
        if (i != 0 && i != h.e_shstrndx && (s.sh_flags & SHF_ALLOC) == 0) continue;
        newIndex[i] = static_cast<int>(kept.size());
        kept.push_back(i);
        // The section names are left out of the end because they are copied behind it, and
        // SHT_NOBITS sections because they hold no bytes in the file.
        if (i != h.e_shstrndx && s.sh_type != SHT_NOBITS) end = std::max<uint64_t>(end, s.sh_offset + s.sh_size);
    }
    if (kept.size() == sections.size()) return true;  // stripped already
    const Elf64_Shdr& names = sections[h.e_shstrndx];
    // Everything up to end keeps its position, so the offsets in the program headers and in the
    // kept sections stay right without being rewritten.
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    const uint64_t namesAt = out.size();
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(names.sh_offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(names.sh_offset + names.sh_size));
    // Rounds up to a multiple of 8, the alignment of the section headers that follow: 1001 becomes
    // 1008, padded with zeros.
    out.resize((out.size() + 7) & ~uint64_t(7));
    const uint64_t tableAt = out.size();
    for (const uint16_t i : kept) {
        Elf64_Shdr s = sections[i];
        if (i == h.e_shstrndx) s.sh_offset = namesAt;
        // The link is an old section index and has to follow the renumbering: in the example
        // above, 3 becomes 2. A link to a dropped section or outside the table becomes 0.
        s.sh_link = s.sh_link < h.e_shnum ? static_cast<uint32_t>(newIndex[s.sh_link]) : 0;
        // For relocation sections and those flagged SHF_INFO_LINK, sh_info is a section index.
        // Elsewhere it may be something else, such as a symbol count in a dynamic symbol table,
        // and is left as it is.
        if ((s.sh_type == SHT_REL || s.sh_type == SHT_RELA || (s.sh_flags & SHF_INFO_LINK) != 0) && s.sh_info != 0)
            s.sh_info = s.sh_info < h.e_shnum ? static_cast<uint32_t>(newIndex[s.sh_info]) : 0;
        out.resize(out.size() + sizeof(Elf64_Shdr));
        writeAt(out, out.size() - sizeof(Elf64_Shdr), s);
    }
    // Starts from the old header, so the entry point and the program header position carry over;
    // only the three section table fields change. It goes over the old header's copy at the start
    // of out.
    Elf64_Ehdr header = h;
    header.e_shoff = tableAt;
    header.e_shnum = static_cast<uint16_t>(kept.size());
    header.e_shstrndx = static_cast<uint16_t>(newIndex[h.e_shstrndx]);
    writeAt(out, 0, header);
    bytes = std::move(out);
    return true;
}

// --- The base ---

bool isBaseLibrary(const std::string& soname) {
    for (const BasePart& part : kBase)
        for (const char* name : part.names)
            if (matchesBaseName(name, soname)) return true;
    return false;
}

// --- The plan ---

bool planLibraries(const std::string& program, LibraryPlan& plan, std::string* error) {
    // Walks the needed libraries breadth first from the program, sorting each soname into the base
    // or the bundle, then checks the run path, and last asks dpkg for packages and licences. On
    // false, plan may be partly filled.
    plan = LibraryPlan{};
    LoadedObject root;
    root.path = program;
    std::error_code ec;
    // The loader takes $ORIGIN from the resolved path, so a program started through a link looks
    // beside the real file. If resolving fails, the path as given is used.
    const fs::path real = fs::canonical(program, ec);
    root.origin = parentPath(ec ? program : real.string());
    if (std::string why; !readElfDynamic(program, root.dynamic, &why))
        return refuse(error, "cannot read the program " + program + ": " + why);

    const std::vector<std::string> system = systemFolders();
    std::deque<LoadedObject> objects;  // stable addresses while the queue grows
    objects.push_back(root);
    // Each soname is handled once, for the first object that needs it, as the loader loads one
    // library per soname; this also ends cycles between libraries.
    std::set<std::string> seen;
    std::vector<std::string> baseFiles;
    for (size_t next = 0; next < objects.size(); ++next) {
        const LoadedObject& requester = objects[next];
        for (const std::string& soname : requester.dynamic.needed) {
            if (!seen.insert(soname).second) continue;
            LoadedObject found;
            std::string tried;
            // Passes objects.front() and not root, so that for the program's own needs both
            // arguments are the same object, as the address test in findLibrary requires.
            found.path = findLibrary(soname, requester, objects.front(), system, found.dynamic, &tried);
            // Tested after the search because the path found is still wanted for naming the
            // package. Base libraries are not queued, so what they need themselves is neither
            // followed nor bundled.
            if (isBaseLibrary(soname)) {
                plan.baseLibraries.push_back(soname);
                // A base library missing here is the player's to install; its package is named
                // when this machine has it.
                if (!found.path.empty()) baseFiles.push_back(found.path);
                continue;
            }
            if (found.path.empty())
                return refuse(error, "cannot find " + soname + ", which " + fileName(requester.path) + " needs (tried " + tried + ")");
            found.origin = parentPath(found.path);
            plan.bundled.push_back({soname, found.path, {}});
            // Queued so that its own needs are followed in turn. The move comes last, since
            // found.path is still read above.
            objects.push_back(std::move(found));
        }
    }
    // A program with nothing bundled needs no run path, and the check below is skipped for it.
    plan.needsRunPath = !plan.bundled.empty();
    if (plan.needsRunPath) {
        const std::vector<std::string>& list = root.dynamic.rpath.empty() ? root.dynamic.runpath : root.dynamic.rpath;
        // The text itself is compared, unexpanded: an absolute folder that happens to be the right
        // one on this machine does not count, as it would not follow the package elsewhere.
        const bool found = std::any_of(list.begin(), list.end(), [](const std::string& f) {
            return f == kPackageRunPath || f == "${ORIGIN}/../lib" || f == "$ORIGIN/../lib/";
        });
        if (!found)
            return refuse(error, "the program " + program + " does not look for libraries in the package's lib/: link it with the run path " +
                                     kPackageRunPath + " (velko_package_game sets it; -Wl,-rpath,'" + kPackageRunPath + "')");
    }

    // Debian's packages: of each bundled library (for its licence) and of the base's libraries
    // and drivers (for README.txt's apt-get line).
    const bool openGl = std::any_of(plan.baseLibraries.begin(), plan.baseLibraries.end(), isOpenGl);
    // The order matters: base libraries and drivers first, bundled libraries last, because the
    // loop over base packages below tells them apart by position.
    std::vector<std::string> files = baseFiles;
    if (openGl)
        for (const std::string& f : openGlDriverFiles(system)) files.push_back(f);
    for (const BundledLibrary& l : plan.bundled) files.push_back(l.source);
    const std::map<std::string, std::string> packages = debianPackages(files);
    std::set<std::string> basePackages, licensed;
    // Stops before the bundled files: with 5 files of which 2 are bundled, i runs over 0, 1 and 2.
    // A base file that no package lists is passed over, while a bundled one is refused further
    // down.
    for (size_t i = 0; i + plan.bundled.size() < files.size(); ++i)
        if (const auto it = packages.find(files[i]); it != packages.end()) basePackages.insert(it->second);
    // The set has removed repeats and sorted the names, so the list does not depend on the order
    // in which libraries were found.
    plan.basePackages.assign(basePackages.begin(), basePackages.end());
    for (BundledLibrary& l : plan.bundled) {
        const auto it = packages.find(l.source);
        if (it == packages.end())
            return refuse(error, "cannot find the licence of " + l.source + " (" + l.soname +
                                     "): no Debian package lists it, and a package carries every library's licence");
        l.package = it->second;
        // Libraries from one package share one licence entry; the package name is stored on each
        // of them before the repeat is skipped.
        if (!licensed.insert(l.package).second) continue;
        const std::string copyright = "/usr/share/doc/" + l.package + "/copyright";
        if (!fileExists(copyright))
            return refuse(error, "cannot find the licence of " + l.soname + ": " + copyright + " is missing");
        plan.licences.push_back({l.package, copyright});
    }
    return true;
}

}  // namespace velko
