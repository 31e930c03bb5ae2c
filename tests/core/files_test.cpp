#include "engine/core/files.h"

#include "tests/support/temp_dir.h"
#include "tests/support/working_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

bool put(const std::string& path, const std::string& text) {
    return writeFile(path, text.data(), text.size());
}

// Every name in a folder, hidden ones included.
std::vector<std::string> allNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using test::WorkingDir;

TEST(Paths, StringOperations) {
    struct Case { const char* path; const char* parent; const char* name; const char* ext; const char* stem; };
    const Case cases[] = {
        {"a/b/c.png", "a/b", "c.png", "png", "c"},
        {"a\\b", "a", "b", "", "b"},
        {"models\\tree.glb", "models", "tree.glb", "glb", "tree"},
        {"/x", "", "x", "", "x"},
        {"file", "", "file", "", "file"},
        {"a/b/", "a/b", "", "", ""},
        {"a/Model.GLTF", "a", "Model.GLTF", "gltf", "Model"},
        {"photo.JPG", "", "photo.JPG", "jpg", "photo"},
        {"a/x.tar.gz", "a", "x.tar.gz", "gz", "x.tar"},
        {".hidden", "", ".hidden", "hidden", ""},
        {"name.", "", "name.", "", "name"},
        {"dir.d/readme", "dir.d", "readme", "", "readme"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(parentPath(c.path), c.parent);
        EXPECT_EQ(fileName(c.path), c.name);
        EXPECT_EQ(extension(c.path), c.ext);
        EXPECT_EQ(stem(c.path), c.stem);
    }
}

TEST(Files, ReadWholeFiles) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    EXPECT_FALSE(readFile(dir / "missing.bin").has_value());
    EXPECT_FALSE(readTextFile(dir / "missing.txt").has_value());
    EXPECT_FALSE(readFile(dir.path()).has_value());  // a folder is not a file

    ASSERT_TRUE(writeFile(dir / "empty.bin", nullptr, 0));
    std::optional<std::vector<uint8_t>> empty = readFile(dir / "empty.bin");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    // Larger than one 64 KiB chunk, with every byte value, read back in order.
    std::vector<uint8_t> big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    ASSERT_TRUE(writeFile(dir / "big.bin", big.data(), big.size()));
    std::optional<std::vector<uint8_t>> back = readFile(dir / "big.bin");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, big);

    // Text is returned byte for byte: no line-end translation.
    const std::string withNul("x\0y\r\n", 5);
    ASSERT_TRUE(put(dir / "nul.txt", withNul));
    EXPECT_EQ(readTextFile(dir / "nul.txt"), withNul);
}

// Only regular files are read, and none larger than the reader's limit; a FIFO without a
// writer or a device never blocks the open and is never read.
TEST(Files, ReadsOnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_TRUE(put(dir / "ten.bin", "0123456789"));
    struct Case {
        const char* what;
        std::string path;
        uint64_t limit;
        const char* why;  // empty: read
    };
    const Case cases[] = {
        {"missing", dir / "missing.bin", kReadLimit, "cannot open the file"},
        {"folder", dir.path(), kReadLimit, "not a regular file"},
        {"FIFO without a writer", dir / "fifo", kReadLimit, "not a regular file"},
        {"endless device", "/dev/zero", kReadLimit, "not a regular file"},
        {"over the limit", dir / "ten.bin", 9, "larger than 9 bytes"},
        {"at the limit", dir / "ten.bin", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        const std::optional<std::vector<uint8_t>> bytes = readFile(c.path, c.limit, &why);
        EXPECT_EQ(bytes.has_value(), std::string(c.why).empty());
        EXPECT_EQ(why, c.why);
        std::string textWhy;
        EXPECT_EQ(readTextFile(c.path, c.limit, &textWhy).has_value(), std::string(c.why).empty());
        EXPECT_EQ(textWhy, c.why);
    }
    // A descriptor for libraries that open nothing themselves: blocking again once handed out.
    const int fd = openRegularFile(dir / "ten.bin", 10);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(openRegularFile(dir / "fifo", kReadLimit), -1);
}

// Writing to a FIFO that nobody reads fails at once instead of waiting for a reader.
TEST(Files, WritingToAnUnreadFifoFailsAtOnce) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::mkfifo((dir / "shot.png").c_str(), 0600), 0);
    EXPECT_FALSE(put(dir / "shot.png", "image"));
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "shot.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // still the FIFO, not replaced by a file
}

TEST(Files, BackslashesSeparateOnThisSystemToo) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(createDirectories(dir.path() + "\\sub\\deeper"));
    EXPECT_TRUE(fileExists(dir / "sub/deeper"));
    ASSERT_TRUE(put(dir.path() + "\\sub\\deeper\\x.txt", "hi"));
    EXPECT_EQ(readTextFile(dir / "sub/deeper/x.txt"), std::string("hi"));
}

TEST(Files, WriteIntoMissingFolderCreatesNothing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    EXPECT_FALSE(put(dir / "no/such/folder/x.txt", "data"));
    EXPECT_FALSE(fileExists(dir / "no"));
    EXPECT_TRUE(allNames(dir.path()).empty());
    // A folder in the way of the file is not replaced.
    ASSERT_TRUE(createDirectories(dir / "taken.txt"));
    EXPECT_FALSE(put(dir / "taken.txt", "data"));
    EXPECT_TRUE(fs::is_directory(dir / "taken.txt"));
    // Paths that cannot be named to the system.
    EXPECT_FALSE(writeFile("", "x", 1));
    EXPECT_FALSE(writeFile(std::string("a\0b", 3), "x", 1));
    EXPECT_EQ(openFile(std::string(dir / "a") + std::string("\0b", 2), "wb"), nullptr);
}

TEST(Files, FailedWriteKeepsTheOldContent) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "level.vlevel";
    ASSERT_TRUE(put(path, "old content"));

    // Cap the size of files this process may write, so the new bytes cannot all be written
    // (this works for every user, root included, unlike a read-only folder). SIGXFSZ keeps
    // its default action, which ends the process: the write must fail, not kill us.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit capped = old;
    capped.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    const std::string big(100000, 'n');
    const bool wrote = writeFile(path, big.data(), big.size());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wrote);
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGXFSZ), 0) << "no signal is left to strike later";
    EXPECT_EQ(readTextFile(path), std::string("old content"));
    // The temporary file is gone too.
    EXPECT_EQ(allNames(dir.path()), std::vector<std::string>{"level.vlevel"});

    // A successful write replaces the content whole and leaves nothing beside it.
    ASSERT_TRUE(put(path, "new"));
    EXPECT_EQ(readTextFile(path), std::string("new"));
    EXPECT_EQ(allNames(dir.path()), std::vector<std::string>{"level.vlevel"});
}

// Every failed write says why, in the system's words; the old file stays as it was.
TEST(Files, AFailedWriteSaysWhy) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    ASSERT_TRUE(createDirectories(dir / "folder.png"));
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {"/dev/full", "no space left on device"},
        {dir / "fifo.png", "not a regular file (a FIFO that nothing reads)"},
        {dir / "folder.png", "not a regular file (a folder)"},
        {dir / "missing/shot.png", "no such folder"},
        {dir / "folder.png/deeper/shot.png", "no such folder"},
        // There, but taking no new name: the system's ENOENT is no missing folder.
        {"/proc/shot.png", "the folder takes no new files (no such file or directory)"},
        {dir / std::string("a\0b.png", 7), "the name holds a NUL byte"},
        {"", "no file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_FALSE(writeFile(c.path, "image", 5, &why));
        EXPECT_EQ(why, c.why);
    }

    // A file-size limit: the bytes past it are refused (EFBIG); the old file stays.
    ASSERT_TRUE(put(dir / "level.vlevel", "old content"));
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit capped = old;
    capped.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    const std::string big(100000, 'n');
    std::string why;
    const bool wrote = writeFile(dir / "level.vlevel", big.data(), big.size(), &why);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(why, "file too large");
    EXPECT_EQ(readTextFile(dir / "level.vlevel"), std::string("old content"));

    // A folder without write permission (only when that stops this user: not root).
    if (::geteuid() != 0) {
        ASSERT_TRUE(createDirectories(dir / "locked"));
        ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
        EXPECT_FALSE(writeFile(dir / "locked/shot.png", "image", 5, &why));
        EXPECT_EQ(why, "permission denied");
        EXPECT_FALSE(createDirectories(dir / "locked/inner", &why));
        EXPECT_EQ(why, "permission denied");
        ::chmod((dir / "locked").c_str(), 0755);
    }
    // A folder that cannot be made says why too.
    EXPECT_FALSE(createDirectories(dir / "level.vlevel/inner", &why));
    EXPECT_EQ(why, "not a directory");
}

// A full file system and a read-only one: a small tmpfs mounted in a mount namespace of a
// child process's own (as root, or as root of a user namespace), filled, then remounted
// read-only. The child reports each write's reason, and whether the old file survived, on a
// pipe. Where no namespace can be had the test is skipped: AFailedWriteSaysWhy's /dev/full
// and file-size limit stand in for the full disk.
TEST(Files, WritesIntoAFullOrReadOnlyFileSystemSayWhy) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string mountPoint = dir / "small";
    ASSERT_TRUE(createDirectories(mountPoint));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        auto say = [&](const std::string& text) { (void)!::write(fds[1], text.data(), text.size()); };
        auto file = [](const std::string& path, const std::string& text) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        bool inNamespace = ::unshare(CLONE_NEWNS) == 0;
        if (!inNamespace && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            inNamespace = file("/proc/self/setgroups", "deny") && file("/proc/self/uid_map", "0 " + uid + " 1") &&
                          file("/proc/self/gid_map", "0 " + gid + " 1");
        }
        if (!inNamespace || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
            say("no namespace");
            ::_exit(0);
        }
        const std::string level = mountPoint + "/level.vlevel";
        std::string why;
        const std::string big(1 << 20, 'n');
        say(std::string(put(level, "old content") ? "" : "no first write") + "|");
        say(std::string(writeFile(level, big.data(), big.size(), &why) ? "written" : why) + "|");
        say(readTextFile(level).value_or("lost") + "|");
        ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        say(std::string(writeFile(level, "new", 3, &why) ? "written" : why) + "|");
        say(readTextFile(level).value_or("lost"));
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    if (report == "no namespace") GTEST_SKIP() << "no mount namespace for a tmpfs of the test's own";
    EXPECT_EQ(report, "|no space left on device|old content|read-only file system|old content");
}

TEST(Files, WriteRemovesStaleTemporariesOfTheSameTarget) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string self = std::to_string(::getpid());
    const std::string noSuchPid = "2147483647";  // above any pid_max: names no process
    // Makes a file whose last write was `ageSeconds` ago.
    auto leave = [&](const std::string& name, int ageSeconds) {
        ASSERT_TRUE(put(dir / name, "partial"));
        const fs::file_time_type t = fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds);
        fs::last_write_time(dir / name, t);
    };
    leave(".shot.png.tmp-" + self + "-7", 2 * 3600);       // untouched for hours: stale
    leave(".shot.png.tmp-" + noSuchPid + "-1", 5 * 60);    // its writer is gone: stale
    leave(".shot.png.tmp-" + noSuchPid + "-2", 0);         // just written: maybe a live writer elsewhere
    leave(".shot.png.tmp-" + self + "-9", 5 * 60);         // a live writer (this process)
    leave(".other.png.tmp-" + noSuchPid + "-1", 2 * 3600);  // another target's
    leave(".shot.png.tmp-x-1", 2 * 3600);                  // not our name pattern
    leave(".shot.png.tmp-1-1-1", 2 * 3600);
    leave("shot.png.tmp-1-1", 2 * 3600);                   // not hidden: a user's file
    fs::create_directory(dir / (".shot.png.tmp-" + noSuchPid + "-3"));  // not a file
    fs::last_write_time(dir / (".shot.png.tmp-" + noSuchPid + "-3"),
                        fs::file_time_type::clock::now() - std::chrono::hours(2));

    ASSERT_TRUE(put(dir / "shot.png", "image"));
    std::vector<std::string> kept{
        ".other.png.tmp-" + noSuchPid + "-1", ".shot.png.tmp-" + noSuchPid + "-2",
        ".shot.png.tmp-" + noSuchPid + "-3",  ".shot.png.tmp-" + self + "-9",
        ".shot.png.tmp-1-1-1",                ".shot.png.tmp-x-1",
        "shot.png",                           "shot.png.tmp-1-1",
    };
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(allNames(dir.path()), kept);
    EXPECT_EQ(readTextFile(dir / "shot.png"), std::string("image"));
}

TEST(Files, WriteKeepsPermissionsAndFollowsLinks) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "shot.png";
    ASSERT_TRUE(put(path, "v1"));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(put(path, "v2"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Writing through a link updates the file it points at and keeps the link.
    fs::create_symlink(path, dir / "link.png");
    ASSERT_TRUE(put(dir / "link.png", "v3"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(readTextFile(path), std::string("v3"));
}

TEST(Files, PipesAndDevicesAreWrittenInPlace) {
    // Replacing a device or pipe by renaming a file over it would destroy the node (as root,
    // even /dev/null); such targets take the bytes directly.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Hold the read end open (without blocking) so that the write end opens at once.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    const std::string text = "frame 42";
    EXPECT_TRUE(put(fifo, text));
    char buffer[64] = {};
    const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
    ::close(readEnd);
    EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), text);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(allNames(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(Files, ListDirectory) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    EXPECT_TRUE(listDirectory(dir / "missing", {"glb"}).empty());

    for (const char* name : {"b.gltf", "A.GLB", ".x.glb", "c.png", "noext"}) ASSERT_TRUE(put(dir / name, "x"));
    ASSERT_TRUE(createDirectories(dir / "folder.glb"));  // folders are not filtered out

    const std::vector<std::string> expected = {dir / "A.GLB", dir / "b.gltf", dir / "folder.glb"};
    EXPECT_EQ(listDirectory(dir.path(), {"glb", "gltf"}), expected);
    EXPECT_TRUE(listDirectory(dir.path(), {}).empty());
    EXPECT_TRUE(listDirectory(dir.path(), {"GLB"}).empty());  // the list is compared exactly
    // The folder string is used as given.
    EXPECT_EQ(listDirectory(dir.path() + "/", {"png"}), std::vector<std::string>{dir.path() + "//c.png"});
}

TEST(Files, TimesExistenceAndFolders) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "shader.frag";
    EXPECT_EQ(fileTime(path), -1);
    EXPECT_FALSE(fileExists(path));
    ASSERT_TRUE(put(path, "void main() {}"));
    EXPECT_TRUE(fileExists(path));
    EXPECT_TRUE(fileExists(dir.path()));
    const int64_t first = fileTime(path);
    EXPECT_NE(first, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the file system's tick
    ASSERT_TRUE(put(path, "void main() { }"));
    EXPECT_NE(fileTime(path), first);

    EXPECT_TRUE(createDirectories(dir / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(createDirectories(dir / "a/b/c"));  // already there
    EXPECT_TRUE(createDirectories(dir / "a/b/"));
    EXPECT_FALSE(createDirectories(path + "/sub"));  // a file is in the way
}

TEST(Files, ExecutableDirIsThisProgramsFolder) {
    const std::string exe = executableDir();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe, fs::canonical("/proc/self/exe").parent_path().generic_string());
    EXPECT_TRUE(fileExists(exe + "/velko_core_tests"));
}

// --- Data root ---

// Makes the given folders (and a file where the name ends in '!') inside root.
void makeTree(const TempDir& root, std::initializer_list<const char*> entries) {
    for (const char* e : entries) {
        std::string s = e;
        if (s.back() == '!') {
            s.pop_back();
            ASSERT_TRUE(createDirectories(parentPath(root / s)));
            ASSERT_TRUE(put(root / s, "file"));
        } else {
            ASSERT_TRUE(createDirectories(root / s));
        }
    }
}

TEST(DataRoot, SearchOrder) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> tree;  // inside the temp folder
        const char* cwd;                          // working directory, relative to it
        const char* exe;                          // executable folder, relative to it
        const char* expected;                     // "." or relative to the temp folder
        const char* env = "";                     // VELKO_DATA_DIR, relative to it; "" = unset
    };
    const Case cases[] = {
        {"working directory with content", {"w/content", "repo/content", "repo/bin"}, "w", "repo/bin", "."},
        {"a game folder: content beside bin, from any working folder", {"w", "game/content", "game/bin"}, "w",
         "game/bin", "game/bin/.."},
        {"parent before the executable's own folder", {"w", "repo/content", "repo/bin/content"}, "w", "repo/bin",
         "repo/bin/.."},
        {"the executable's own folder", {"w", "repo/bin/content"}, "w", "repo/bin", "repo/bin"},
        {"the grandparent", {"w", "repo/content", "repo/out/bin"}, "w", "repo/out/bin", "repo/out/bin/../.."},
        {"a file named content counts", {"w", "repo/content!", "repo/bin"}, "w", "repo/bin", "repo/bin/.."},
        {"shaders and docs without content do not count", {"w/engine/shaders", "w/docs", "repo/bin"}, "w", "repo/bin",
         "."},
        {"the installed data folder, found from the program's folder",
         {"w", "p/share/velko/content", "p/share/velko/engine/shaders", "p/bin"}, "w", "p/bin", "p/bin/../share/velko"},
        {"the installed data folder comes last",
         {"w", "p/content", "p/share/velko/content", "p/bin"}, "w", "p/bin", "p/bin/.."},
        {"VELKO_DATA_DIR before the working directory",
         {"w/content", "data/content", "repo/bin"}, "w", "repo/bin", "data", "data"},
        {"a VELKO_DATA_DIR without content is passed over",
         {"w/content", "data/docs", "repo/bin"}, "w", "repo/bin", ".", "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        makeTree(dir, c.tree);
        WorkingDir cwd(dir / c.cwd);
        const std::string expected = std::string(c.expected) == "." ? "." : dir / c.expected;
        const DataRootSearch search = searchDataRoot(dir / c.exe, *c.env != 0 ? dir / c.env : "");
        EXPECT_EQ(search.root, expected);
        EXPECT_EQ(search.found, holdsData(search.root));
    }
}

TEST(DataRoot, ResolvePath) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    makeTree(dir, {"repo/content/models", "w/content/hdri", "w/levels"});
    WorkingDir cwd(dir / "w");
    const std::string root = dir / "repo";

    struct Case { const char* path; std::string expected; };
    const Case cases[] = {
        {"", ""},
        {"C:/x/y.png", "C:/x/y.png"},                      // absolute wherever written
        {"/no/such/file.png", "/no/such/file.png"},
        {"content/hdri", "content/hdri"},                   // exists in the working directory
        {"content/models", root + "/content/models"},       // only under the data root
        {"content/nowhere.png", "content/nowhere.png"},     // nowhere: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(resolvePathIn(c.path, root), c.expected);
    }
    // The cached form agrees on the cases that do not depend on the root.
    EXPECT_EQ(resolvePath(""), "");
    EXPECT_EQ(resolvePath("content/hdri"), "content/hdri");
    EXPECT_EQ(&dataRoot(), &dataRoot());
}

// A content path found nowhere is reported with every place it was looked for, in one line.
TEST(DataRoot, LookupNoteNamesThePathsTried) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    makeTree(dir, {"w/sky/here.hdr!", "p/share/velko/content/hdri/installed.hdr!", "p/bin", "x/docs"});
    WorkingDir cwd(dir / "w");
    const std::string exe = dir / "p/bin";
    const std::string installed = exe + "/../share/velko";
    const std::string w = dir / "w";
    const DataRootSearch atInstall = searchDataRoot(exe);
    const DataRootSearch passedOver = searchDataRoot(exe, dir / "x");
    const DataRootSearch nowhere = searchDataRoot(w);
    ASSERT_EQ(atInstall.root, installed);
    ASSERT_FALSE(nowhere.found);

    struct Case {
        const char* what;
        std::vector<std::string> paths;
        const DataRootSearch& search;
        std::string expected;
    };
    const Case cases[] = {
        {"the working folder, then the data root", {"content/hdri/a.hdr"}, atInstall,
         "tried content/hdri/a.hdr, " + installed + "/content/hdri/a.hdr"},
        {"a VELKO_DATA_DIR that was passed over is named", {"content/hdri/a.hdr"}, passedOver,
         "tried content/hdri/a.hdr, " + installed + "/content/hdri/a.hdr; VELKO_DATA_DIR " + (dir / "x") +
             " is not a data folder"},
        {"no data folder: the folders searched", {"content/hdri/a.hdr"}, nowhere,
         "tried content/hdri/a.hdr; no data folder in ., " + w + "/.., " + w + ", " + w + "/../.., " + w +
             "/../share/velko"},
        {"several paths, those that are there left out",
         {"content/hdri/a.hdr", "sky/here.hdr", "content/hdri/installed.hdr", "content/b.hdr"}, atInstall,
         "tried content/hdri/a.hdr, " + installed + "/content/hdri/a.hdr, content/b.hdr, " + installed +
             "/content/b.hdr"},
        {"found in the working folder", {"sky/here.hdr"}, atInstall, ""},
        {"found under the data root", {"content/hdri/installed.hdr"}, atInstall, ""},
        {"an absolute path is only itself", {w + "/none.hdr"}, atInstall, ""},
        {"an empty path", {""}, atInstall, ""},
        {"no paths", {}, atInstall, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(contentLookupNoteIn(c.paths, c.search), c.expected);
    }
}

// A game names its own data root: the search is passed over, the working folder still comes
// first, and a folder without content is taken all the same (so that what is missing there is
// reported from it).
TEST(DataRoot, SetFromCodeWinsOverTheSearch) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    makeTree(dir, {"w/content/a.txt!", "game/content/a.txt!", "game/content/b.txt!", "bare"});
    WorkingDir cwd(dir / "w");
    const std::string before = dataRoot();
    ASSERT_TRUE(setDataRoot(dir / "game"));
    EXPECT_EQ(dataRoot(), dir / "game");
    EXPECT_EQ(resolvePath("content/b.txt"), dir / "game" + "/content/b.txt");
    EXPECT_EQ(resolvePath("content/a.txt"), "content/a.txt");
    EXPECT_FALSE(setDataRoot(dir / "bare"));
    EXPECT_EQ(dataRoot(), dir / "bare");
    EXPECT_EQ(contentLookupNote({"content/c.txt"}), "tried content/c.txt, " + (dir / "bare") + "/content/c.txt");
    setDataRoot(before);
}

// A level's files beside it: each scope's folder is tried after the working folder and the
// data root, outermost first, and only while the scope lives; the note names it too.
TEST(DataRoot, ContentFolderScopesAreTriedAfterTheDataRoot) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    makeTree(dir, {"root/content/m.glb!", "outer/models/m.glb!", "outer/content/m.glb!", "inner/models/m.glb!",
                   "inner/sky.hdr!", "w"});
    WorkingDir cwd(dir / "w");
    const std::string root = dir / "root";
    EXPECT_EQ(resolvePathIn("models/m.glb", root), "models/m.glb");
    {
        const ContentFolderScope outer(dir / "outer");
        const ContentFolderScope inner(dir / "inner");
        const ContentFolderScope none("");
        EXPECT_EQ(contentFolders(), (std::vector<std::string>{dir / "outer", dir / "inner"}));
        EXPECT_EQ(resolvePathIn("content/m.glb", root), root + "/content/m.glb");
        EXPECT_EQ(resolvePathIn("models/m.glb", root), dir / "outer" + "/models/m.glb");
        EXPECT_EQ(resolvePathIn("sky.hdr", root), dir / "inner" + "/sky.hdr");
        DataRootSearch search;
        search.root = root;
        search.found = true;
        EXPECT_EQ(contentLookupNoteIn({"x.wav"}, search), "tried x.wav, " + root + "/x.wav, " + (dir / "outer") +
                                                               "/x.wav, " + (dir / "inner") + "/x.wav");
    }
    EXPECT_TRUE(contentFolders().empty());
    EXPECT_EQ(resolvePathIn("models/m.glb", root), "models/m.glb");
}

}  // namespace
}  // namespace velko
