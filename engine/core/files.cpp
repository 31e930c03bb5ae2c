#include "engine/core/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace velko {

namespace fs = std::filesystem;

namespace {

// The system's form of an engine path. Linux file names are bytes, so UTF-8 passes through;
// '\' is a separator inside the engine (paths written on Windows use it) and becomes '/'.
// A path with an embedded zero byte cannot be named to the system at all.
bool toNative(const std::string& path, std::string* out) {
    if (path.find('\0') != std::string::npos) return false;
    *out = path;
    std::replace(out->begin(), out->end(), '\\', '/');
    return true;
}

size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// Writes all of [data, data + size) to fd, riding out short writes and interrupts.
// False with errno set when a write fails.
[[nodiscard]] bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Temporary files of writeFile are named "." + target name + ".tmp-<pid>-<counter>".
constexpr const char* kTempTag = ".tmp-";
// A temporary file this long untouched is left over from a writer that died (or lost power).
constexpr time_t kStaleTempSeconds = 60 * 60;
// ... and one whose writer's process is gone, after this long (a live writer on another
// machine sharing the folder may carry a pid that means nothing here: give it some time).
constexpr time_t kOrphanTempSeconds = 60;

// True for "<digits>-<digits>" and nothing else.
bool isPidAndCounter(std::string_view s, long* pid) {
    const size_t dash = s.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == s.size() || dash > 10) return false;
    long value = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == dash) continue;
        if (s[i] < '0' || s[i] > '9') return false;
        if (i < dash) value = value * 10 + (s[i] - '0');
    }
    *pid = value;
    return true;
}

// Removes the temporary files that earlier writes of the target `base` in `folder` left
// behind (a writer killed between creating and renaming its file): those untouched for an
// hour, and those whose writing process no longer exists once they are a minute old. A
// write in progress keeps its file. Failures are ignored: this only frees space.
void removeStaleTemporaries(const std::string& folder, const std::string& base) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = "." + base + kTempTag;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        long pid = 0;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            !isPidAndCounter(name.substr(prefix.size()), &pid))
            continue;
        const std::string path = folder + std::string(name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const time_t age = now - st.st_mtime;
        const bool writerGone = pid > 0 && pid <= INT_MAX && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (age >= kStaleTempSeconds || (writerGone && age >= kOrphanTempSeconds)) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

// Blocks SIGXFSZ on this thread while it lives, so that writing past the file-size limit
// (RLIMIT_FSIZE) fails with EFBIG instead of killing the process. A SIGXFSZ raised meanwhile
// is taken off the thread before the old mask returns.
class FileSizeSignalBlock {
public:
    FileSizeSignalBlock() {
        sigemptyset(&mSet);
        sigaddset(&mSet, SIGXFSZ);
        sigset_t pending;
        mWasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
        mBlocked = ::pthread_sigmask(SIG_BLOCK, &mSet, &mOld) == 0;
    }
    ~FileSizeSignalBlock() {
        if (!mBlocked) return;
        sigset_t pending;
        if (!mWasPending && ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
            const struct timespec none = {0, 0};
            while (::sigtimedwait(&mSet, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &mOld, nullptr);
    }
    FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
    FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;

private:
    sigset_t mSet;
    sigset_t mOld;
    bool mWasPending = false;
    bool mBlocked = false;
};

}  // namespace

// --- String operations ---

std::string parentPath(const std::string& path) {
    size_t pos = lastSeparator(path);
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string fileName(const std::string& path) {
    size_t pos = lastSeparator(path);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string extension(const std::string& path) {
    std::string name = fileName(path);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string stem(const std::string& path) {
    std::string name = fileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// --- File system ---

std::string executablePath() {
    // A name that fills the whole buffer may have been cut, so it is not trusted.
    std::string buffer(32768, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::string();
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

std::string executableDir() {
    const std::string path = executablePath();
    return path.empty() ? std::string() : fs::path(path).parent_path().generic_string();
}

std::FILE* openFile(const std::string& path, const char* mode) {
    std::string native;
    if (!toNative(path, &native)) return nullptr;
    return std::fopen(native.c_str(), mode);
}

int openRegularFile(const std::string& path, uint64_t maxBytes, std::string* error) {
    auto fail = [error](std::string why) {
        if (error != nullptr) *error = std::move(why);
        return -1;
    };
    std::string native;
    if (!toNative(path, &native)) return fail("cannot open the file");
    // Non-blocking, so that a FIFO without a writer (or a device that waits) cannot hang the
    // open; nothing is read before the file is known to be a regular one.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail("cannot open the file");
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = "cannot open the file";
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (static_cast<uint64_t>(st.st_size) > maxBytes)
        why = "larger than " + std::to_string(maxBytes) + " bytes";
    else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        why = "cannot open the file";
    if (why.empty()) return fd;
    ::close(fd);
    return fail(std::move(why));
}

std::string systemReason(int code) {
    if (code == EACCES || code == EPERM) return "permission denied";
    std::string words = std::strerror(code);
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

std::string openFailureReason(const std::string& path) {
    std::string native;
    if (!toNative(path, &native)) return "the name holds a NUL byte";
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return "cannot open the file";  // it opens now
    }
    const int code = errno;
    if (code == ENOENT || code == ENOTDIR) return "no such file";
    return systemReason(code);
}

std::optional<std::vector<uint8_t>> readFile(const std::string& path, uint64_t maxBytes, std::string* error) {
    const int fd = openRegularFile(path, maxBytes, error);
    if (fd < 0) return std::nullopt;
    // The size is known but may change while reading: read to the end, never past maxBytes.
    struct stat st {};
    std::vector<uint8_t> bytes;
    if (::fstat(fd, &st) == 0) bytes.reserve(static_cast<size_t>(std::min<uint64_t>(st.st_size, maxBytes)));
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            if (error != nullptr) *error = n < 0 ? "read error" : "larger than " + std::to_string(maxBytes) + " bytes";
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> readTextFile(const std::string& path, uint64_t maxBytes, std::string* error) {
    std::optional<std::vector<uint8_t>> bytes = readFile(path, maxBytes, error);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool writeFile(const std::string& path, const void* data, size_t size, std::string* error) {
    // Each failure keeps the system's reason for the caller's message.
    auto fail = [error](std::string why) {
        if (error != nullptr) *error = std::move(why);
        return false;
    };
    auto failErrno = [&fail]() { return fail(systemReason(errno)); };
    std::string target;
    if (!toNative(path, &target)) return fail("the name holds a NUL byte");
    if (target.empty()) return fail("no file name");
    if (size > 0 && data == nullptr) return fail("no data");
    const FileSizeSignalBlock noFileSizeSignal;

    // Write through a symbolic link rather than replacing the link itself.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) return fail("not a regular file (a folder)");
    if (existed && !S_ISREG(st.st_mode)) {
        // A device, pipe or socket is written in place: renaming a file over it would
        // replace the node itself (as root, even /dev/null).
        // Non-blocking open: a FIFO nobody reads fails (ENXIO) instead of waiting forever.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENXIO && S_ISFIFO(st.st_mode)) return fail("not a regular file (a FIFO that nothing reads)");
            return failErrno();
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            const int code = errno;
            ::close(fd);
            return fail(systemReason(code));
        }
        if (!writeAll(fd, static_cast<const uint8_t*>(data), size)) {
            const int code = errno;
            ::close(fd);
            return fail(systemReason(code));
        }
        if (::close(fd) != 0) return failErrno();
        return true;
    }

    // The temporary file sits beside the target (a rename never crosses file systems) and
    // is hidden from listings by its leading dot. The name is cut so that the suffix never
    // pushes it past the system's file-name limit.
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > 180) base.resize(180);
    removeStaleTemporaries(folder, base);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "." + base + kTempTag + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            // Folder missing, read-only, full, ... A folder that is there but takes no new
            // file (/proc says ENOENT) is named as such, not as missing.
            const int code = errno;
            if (code != ENOENT && code != ENOTDIR) return fail(systemReason(code));
            struct stat dir {};
            const bool folderThere = ::stat(folder.empty() ? "." : folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode);
            return fail(folderThere ? "the folder takes no new files (" + systemReason(code) + ")" : "no such folder");
        }
    }
    if (fd < 0) return fail("no free name for the temporary file beside it");

    int code = 0;
    bool ok = writeAll(fd, static_cast<const uint8_t*>(data), size);
    // Keep the permissions of the file being replaced (a new file gets 0666 minus umask).
    if (ok && existed) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    if (ok) ok = ::fsync(fd) == 0;
    if (!ok) code = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(systemReason(code));
    }
    return true;
}

void ignoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

std::vector<std::string> listDirectory(const std::string& folder,
                                       const std::vector<std::string>& extensions) {
    std::vector<std::string> result;
    std::string native;
    if (!toNative(folder, &native)) return result;
    std::error_code ec;
    fs::directory_iterator it(native, ec);
    // Any error ends the listing quietly; what was collected so far stays.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::string ext = extension(name);
        if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
        result.push_back(folder + "/" + name);
    }
    std::sort(result.begin(), result.end());
    return result;
}

int64_t fileTime(const std::string& path) {
    std::string native;
    if (!toNative(path, &native)) return -1;
    std::error_code ec;
    fs::file_time_type t = fs::last_write_time(native, ec);
    if (ec) return -1;
    return static_cast<int64_t>(t.time_since_epoch().count());
}

bool createDirectories(const std::string& path, std::string* error) {
    std::string native;
    if (!toNative(path, &native)) {
        if (error != nullptr) *error = "the name holds a NUL byte";
        return false;
    }
    std::error_code ec;
    fs::create_directories(native, ec);
    if (ec && error != nullptr) *error = systemReason(ec.value());
    return !ec;
}

bool fileExists(const std::string& path) {
    std::string native;
    if (!toNative(path, &native)) return false;
    std::error_code ec;
    fs::file_status s = fs::status(native, ec);
    return s.type() != fs::file_type::not_found && s.type() != fs::file_type::none;
}

bool resolvesInsideFolder(const std::string& folder, const std::string& path) {
    std::string nativeFolder, nativePath;
    if (!toNative(folder.empty() ? std::string(".") : folder, &nativeFolder) || !toNative(path, &nativePath))
        return false;
    char* realPath = ::realpath(nativePath.c_str(), nullptr);
    if (realPath == nullptr) return true;
    const std::string target(realPath);
    std::free(realPath);
    char* realFolder = ::realpath(nativeFolder.c_str(), nullptr);
    if (realFolder == nullptr) return false;
    std::string base(realFolder);
    std::free(realFolder);
    if (target == base) return true;  // the folder itself
    if (base.back() != '/') base += '/';
    return target.compare(0, base.size(), base) == 0;
}

// --- Data root ---

namespace {

// The folder a program installed under a prefix finds its data in, from its own folder.
constexpr const char* kInstalledData = "/../share/velko";

// The search made at the first use, or what setDataRoot put in its place.
DataRootSearch& currentSearch() {
    static DataRootSearch search = [] {
        const char* env = std::getenv("VELKO_DATA_DIR");
        return searchDataRoot(executableDir(), env != nullptr ? env : "");
    }();
    return search;
}

// The folders of this thread's ContentFolderScopes, outermost first.
std::vector<std::string>& scopeFolders() {
    thread_local std::vector<std::string> folders;
    return folders;
}

// Absolute: a leading separator, or a drive-letter root ('C:/') carried over from a path
// written on Windows; resolvePath uses both as they stand.
bool isAbsolutePath(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

std::string joinedList(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

bool holdsData(const std::string& folder) { return fileExists(folder + "/content"); }

DataRootSearch searchDataRoot(const std::string& exeDir, const std::string& envDir) {
    DataRootSearch search;
    search.envDir = envDir;
    if (!envDir.empty()) search.candidates.push_back(envDir);
    for (const std::string& c : {std::string("."), exeDir + "/..", exeDir, exeDir + "/../..", exeDir + kInstalledData})
        search.candidates.push_back(c);
    for (const std::string& c : search.candidates) {
        if (!holdsData(c)) continue;
        search.root = c;
        search.found = true;
        return search;
    }
    search.root = ".";
    return search;
}

bool setDataRoot(const std::string& folder) {
    DataRootSearch& search = currentSearch();
    search = DataRootSearch{};
    search.root = folder.empty() ? std::string(".") : folder;
    search.found = true;
    search.setFromCode = true;
    return holdsData(search.root);
}

const std::string& dataRoot() { return currentSearch().root; }

std::string resolvePathIn(const std::string& path, const std::string& root) {
    if (path.empty() || isAbsolutePath(path) || fileExists(path)) return path;
    std::string underRoot = root + "/" + path;
    if (fileExists(underRoot)) return underRoot;
    for (const std::string& folder : scopeFolders()) {
        std::string beside = folder + "/" + path;
        if (fileExists(beside)) return beside;
    }
    return path;
}

std::string resolvePath(const std::string& path) {
    if (path.empty()) return path;
    return resolvePathIn(path, dataRoot());
}

std::string contentLookupNoteIn(const std::vector<std::string>& paths, const DataRootSearch& search) {
    std::vector<std::string> tried;
    for (const std::string& path : paths) {
        if (path.empty() || isAbsolutePath(path) || fileExists(resolvePathIn(path, search.root))) continue;
        tried.push_back(path);
        if (search.found && search.root != ".") tried.push_back(search.root + "/" + path);
        for (const std::string& folder : scopeFolders()) tried.push_back(folder + "/" + path);
    }
    if (tried.empty()) return {};
    std::string note = "tried " + joinedList(tried);
    if (!search.found)
        note += "; no data folder in " + joinedList(search.candidates);
    else if (!search.setFromCode && !search.envDir.empty() && search.envDir != search.root)
        note += "; VELKO_DATA_DIR " + search.envDir + " is not a data folder";
    return note;
}

std::string contentLookupNote(const std::vector<std::string>& paths) {
    return contentLookupNoteIn(paths, currentSearch());
}

ContentFolderScope::ContentFolderScope(std::string folder) {
    if (folder.empty()) return;
    scopeFolders().push_back(std::move(folder));
    mAdded = true;
}

ContentFolderScope::~ContentFolderScope() {
    if (mAdded) scopeFolders().pop_back();
}

const std::vector<std::string>& contentFolders() { return scopeFolders(); }

std::string unreadableFileReason(const std::string& path, bool underDataRoot) {
    const std::string resolved = underDataRoot ? resolvePath(path) : path;
    std::string why;
    const int fd = openRegularFile(resolved, kReadLimit, &why);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (why == "cannot open the file") why = openFailureReason(resolved);
    if (why != "no such file") return why;
    std::string tried = underDataRoot ? contentLookupNote({path}) : std::string();
    if (tried.empty()) {
        std::error_code ec;
        const fs::path absolute = isAbsolutePath(resolved) ? fs::path(resolved) : fs::absolute(resolved, ec);
        tried = "tried " + (ec ? resolved : absolute.lexically_normal().generic_string());
    }
    return why + " (" + tried + ")";
}

}  // namespace velko
