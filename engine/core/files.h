#pragma once
// Paths, whole files, folders and the data root: the engine's only layer over the file
// system.
//
// A path is UTF-8 text; both '/' and '\' separate elements in the string operations, and
// paths built here use '/'. On Linux file names are byte strings, so the UTF-8 text is
// handed to the system unchanged. Nothing here logs: failures come back as null, an empty
// optional, false, -1 or an empty list, and the caller reports them in its own words.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velko {

// --- String operations (never touch the file system) ---

// Text before the last separator; empty when there is none ('a/b/c.png' -> 'a/b').
std::string parentPath(const std::string& path);
// Text after the last separator; the whole text when there is none.
std::string fileName(const std::string& path);
// Lower-cased (ASCII) text after the file name's last '.', without the dot; empty when none.
std::string extension(const std::string& path);
// File name without the part from its last '.' on; the whole file name when it has no '.'.
std::string stem(const std::string& path);

// --- File system ---

// Folder of the running program, '/'-separated; empty when it cannot be found.
std::string executableDir();
// The running program's own path ('/'-separated); empty when it cannot be found.
std::string executablePath();
// fopen with the given mode (ASCII, such as "rb"); null on failure. The caller closes it.
[[nodiscard]] std::FILE* openFile(const std::string& path, const char* mode);
// The largest file a reader takes when it names no limit of its own: 1 GiB.
inline constexpr uint64_t kReadLimit = uint64_t(1) << 30;
// A read-only descriptor of a regular file of at most maxBytes, or -1 with the reason in
// *error: "cannot open the file" (missing, no permission, ...), "not a regular file" (a
// folder, FIFO, device or socket) or "larger than <maxBytes> bytes". Opening never blocks (a FIFO without a
// writer, a device): the file is opened non-blocking and checked before it is handed out,
// in blocking mode again. The caller closes it.
[[nodiscard]] int openRegularFile(const std::string& path, uint64_t maxBytes, std::string* error = nullptr);
// Why openRegularFile answered "cannot open the file" for this path, as a user reads it:
// "no such file" (missing, or a folder on the way is not one), "permission denied", "the
// name holds a NUL byte", or the system's own words.
std::string openFailureReason(const std::string& path);
// The system's words for an errno value as a message goes on with them: lower case first
// ("no space left on device", "read-only file system", "file too large"); EACCES and
// EPERM both read "permission denied".
std::string systemReason(int code);
// The whole regular file, opened as openRegularFile does; empty optional when it cannot be
// read, with the reason in *error (openRegularFile's, or "read error").
[[nodiscard]] std::optional<std::vector<uint8_t>> readFile(const std::string& path, uint64_t maxBytes = kReadLimit,
                                             std::string* error = nullptr);
// The whole file's bytes unchanged (no line-end translation), as readFile reads them.
[[nodiscard]] std::optional<std::string> readTextFile(const std::string& path, uint64_t maxBytes = kReadLimit,
                                        std::string* error = nullptr);
// Replaces the file with exactly these bytes. The bytes go to a temporary file beside the
// target, which is then renamed over it, so a failed write leaves the old file untouched.
// True only when every byte was written and the file was put in place. A device or pipe is
// written in place instead (it has no old content to keep, and must not be replaced); a FIFO
// that nobody reads fails at once instead of blocking. On failure *error (when given) says
// why, as the system does: "no space left on device", "read-only file system", "file too
// large", "permission denied", "no such folder", "not a regular file (a folder)", "the folder
// takes no new files (...)" (a folder that is there, such as /proc, but refuses a new name)...
[[nodiscard]] bool writeFile(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
// Makes a write past the process's file-size limit (RLIMIT_FSIZE) fail with EFBIG, for its
// caller to report, instead of ending the process with SIGXFSZ: the limit then costs the
// file being written, not the program and its unsaved work. Libraries are covered too (a
// sound server's client sizes its shared memory at start-up, the GL driver writes its
// shader cache). Programs call it once, first thing in main; the setting is the process's.
void ignoreFileSizeSignal();
// 'folder/name' for every entry not starting with '.' whose extension() is in the list
// (lower case, no dots), sorted by bytes. A missing or unreadable folder gives what was
// collected so far (usually nothing).
std::vector<std::string> listDirectory(const std::string& folder,
                                       const std::vector<std::string>& extensions);
// Opaque last-write tick count, only for comparing with an earlier value; -1 on error.
int64_t fileTime(const std::string& path);
// True when the folder and all its parents exist afterwards; else false with the system's
// reason in *error ("permission denied", "not a directory", "read-only file system", ...).
[[nodiscard]] bool createDirectories(const std::string& path, std::string* error = nullptr);
// True when the path names an existing file or folder.
bool fileExists(const std::string& path);
// True when `path`, with every symbolic link resolved, lies inside `folder` (resolved the
// same way; empty means the working directory). A path that does not resolve (missing, a
// dangling link) counts as inside: there is nothing to read outside. Used where a file's
// name was checked to stay inside a folder, so that a link cannot lead elsewhere.
bool resolvesInsideFolder(const std::string& folder, const std::string& path);

// --- Data root ---
//
// The data root is the folder that holds the programs' content ("content/models", ...) and,
// for the engine's own programs, their shader folder. Where a content path is looked for, in
// this order (the one place the order is written; the README repeats it):
//
//   1. the working folder, as the path stands;
//   2. the data root: the folder setDataRoot named, else the first of $VELKO_DATA_DIR (when
//      set), ".", BIN/.., BIN, BIN/../.. and BIN/../share/velko that holds a "content"
//      folder, where BIN is the running program's folder (searched once, cached);
//   3. the folders of the files being read that name it (ContentFolderScope): a level's
//      imports, sky and sounds beside the level file.
//
// So a game folder holding content/ beside its bin/ runs from any working folder, the
// installed programs find PREFIX/share/velko, and a level carries its own files beside it.

// What a data root search tried and found.
struct DataRootSearch {
    std::string root;                     // the first candidate that holdsData; "." when none
    bool found = false;                   // false: no candidate did, and root is the fallback
    bool setFromCode = false;             // setDataRoot named it: nothing was searched
    std::string envDir;                   // the VELKO_DATA_DIR the search was given ("" = unset)
    std::vector<std::string> candidates;  // the folders tried, in order
};

// True when `folder` holds "content".
bool holdsData(const std::string& folder);
// The search, without the cache. The candidates, in order: `envDir` when it is not empty (the
// user's VELKO_DATA_DIR), ".", exeDir + "/..", exeDir, exeDir + "/../.." and, last, the
// installed data folder exeDir + "/../share/velko" (found from the program's own place, so
// a moved install still finds its data). Paths are kept as built, not normalised.
DataRootSearch searchDataRoot(const std::string& exeDir, const std::string& envDir = {});
// Makes `folder` the data root from now on, in place of the search (a game calls it first
// thing, before anything loads; main thread). True when the folder holds "content"; it is
// the data root either way, so a path found nowhere says where it was looked for.
bool setDataRoot(const std::string& folder);
// The data root: the folder setDataRoot named, else searchDataRoot(executableDir(),
// $VELKO_DATA_DIR) at the first call.
const std::string& dataRoot();
// The path to use for a content path: unchanged when empty, absolute or existing; else the
// same path under the data root when it exists there; else under the first folder of the
// current ContentFolderScopes where it exists; else unchanged.
std::string resolvePath(const std::string& path);
// resolvePath against a given data root instead of the cached one.
std::string resolvePathIn(const std::string& path, const std::string& root);
// Where resolvePath looked for relative content paths that it found nowhere, in one line
// for the caller's message: "tried PATH, ROOT/PATH, FOLDER/PATH, ..." (ROOT the data root, FOLDER each scope's)
// for each such path, followed by the folders the search tried when none was a data folder
// ("; no data folder in ., ..."), or by a note that the given VELKO_DATA_DIR was passed
// over. Paths that are empty, absolute or there are left out; empty when that leaves none.
std::string contentLookupNote(const std::vector<std::string>& paths);
// contentLookupNote against a given search instead of the cached one.
std::string contentLookupNoteIn(const std::vector<std::string>& paths, const DataRootSearch& search);
// Why a file named on a program's command line cannot be read, in one phrase for the line
// that refuses it: "no such file (tried content/x.hdr, /usr/share/velko/content/x.hdr)",
// "not a regular file", "permission denied", ...; empty when it opens. `underDataRoot`: the
// program looks for it under the data root too (content); else only where the path points
// (tried is then the path made absolute).
std::string unreadableFileReason(const std::string& path, bool underDataRoot);

// While it lives, resolvePath (and its note) also look in `folder` after the data root: the
// level reader opens one for the level file's folder, so that its imports, sky and sounds are
// found beside it. Scopes nest (the innermost is tried last) and belong to the thread that
// made them; an empty folder adds nothing.
class ContentFolderScope {
public:
    explicit ContentFolderScope(std::string folder);
    ~ContentFolderScope();
    ContentFolderScope(const ContentFolderScope&) = delete;
    ContentFolderScope& operator=(const ContentFolderScope&) = delete;

private:
    bool mAdded = false;
};
// The folders of the current thread's ContentFolderScopes, outermost first.
const std::vector<std::string>& contentFolders();

}  // namespace velko
