// Packaging a game: planning what goes where, copying one file a step, the archive, and the
// renames that put the package in place.
#include "engine/game/package.h"

#include "engine/game/game_level.h"
#include "engine/game/shared_libraries.h"
#include "engine/formats/level_files.h"
#include "engine/formats/level_syntax.h"
#include "engine/core/archive.h"
#include "engine/core/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velko {

namespace fs = std::filesystem;

namespace {

// The path with "." and empty elements dropped and each ".." taking back the element before
// it, joined by '/'. Callers pass paths that never climb above their start.
std::string tidyPath(const std::string& path) {
    std::vector<std::string> parts;
    // The scan runs once more when i equals path.size(), so an empty path or a trailing separator
    // gives one last empty element, which is dropped. Both slashes separate:
    // "content\models/./old/../Fox.glb" becomes "content/models/Fox.glb". A leading separator
    // vanishes as well, so a caller for whom an absolute path matters must ask isAbsolute first.
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find_first_of("/\\", i);
        if (j == std::string::npos) j = path.size();
        const std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
    return out;
}

bool isAbsolute(const std::string& path) {
    // A colon in second place ("C:") counts as absolute too, so a path with a drive letter is
    // never taken for one relative to content/.
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

// Expects a path already through tidyPath: "content/../secret" begins with the right eight
// characters but tidies to "secret". The size test refuses the bare prefix, which names no file.
bool underContent(const std::string& tidy) { return tidy.compare(0, 8, "content/") == 0 && tidy.size() > 8; }

// Where a file of this kind goes when the level names it from outside content/.
const char* kindFolder(LevelFile::Kind kind) {
    switch (kind) {
        case LevelFile::Kind::Model: return "content/models";
        case LevelFile::Kind::Sky: return "content/hdri";
        case LevelFile::Kind::Sound: return "content/sounds";
    }
    // Reached only by a kind without a case above; such a file lands directly in content/.
    return "content";
}

// `text` in single quotes for a POSIX shell.
std::string shellQuoted(const std::string& text) {
    // Nothing is special to the shell inside single quotes except the quote itself, so each one
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Builds run.sh. The name also stands unquoted in a comment of the script, which stays on its line
// because packageNameProblem refuses control characters. The script's newest prints the highest N
// among a library's GLIBCXX_3.4.N marks: a system at 33 against a bundled 30 puts the system's
// runtime in LD_PRELOAD, ahead of whatever the caller had there. If either number is missing, the
// comparison fails quietly and the bundled runtime is used. The closing exec replaces the shell,
// so the exit status and signals are the program's own.
std::string launcherText(const std::string& name) {
    // $0 may be a link placed in another folder (a desktop's, ~/bin): the package is where the
    // last link in the chain points.
    return "#!/bin/sh\n"
           "# Starts " + name + " from any working folder, also through a symbolic link to this file; its\n"
           "# arguments are passed on to the program.\n"
           "self=$0\n"
           "while [ -h \"$self\" ]; do\n"
           "    link=$(readlink -- \"$self\") || exit 1\n"
           "    case $link in\n"
           "        /*) self=$link ;;\n"
           "        *) self=$(dirname -- \"$self\")/$link ;;\n"
           "    esac\n"
           "done\n"
           "here=$(CDPATH= cd -- \"$(dirname -- \"$self\")\" && pwd -P) || exit 1\n"
           "# The C++ runtime in lib/ is the one the program was built with, and the loader takes the\n"
           "# runtime it loads first for everything in the process, the system's Mesa drivers too. A\n"
           "# system whose own runtime is newer (its drivers may need the newer one) keeps its own.\n"
           "newest() { grep -ao 'GLIBCXX_3\\.4\\.[0-9]*' \"$1\" 2>/dev/null | sed 's/.*\\.//' | sort -n | tail -n 1; }\n"
           "if [ -f \"$here/lib/libstdc++.so.6\" ]; then\n"
           "    cache=$(ldconfig -p 2>/dev/null)\n"
           "    system=$(printf '%s\\n' \"$cache\" | sed -n 's/^[[:space:]]*libstdc++\\.so\\.6 (libc6,x86-64) => //p' | head -n 1)\n"
           "    if [ -n \"$system\" ] && [ \"$(newest \"$system\")\" -gt \"$(newest \"$here/lib/libstdc++.so.6\")\" ] 2>/dev/null; then\n"
           "        gcc=$(printf '%s\\n' \"$cache\" | sed -n 's/^[[:space:]]*libgcc_s\\.so\\.1 (libc6,x86-64) => //p' | head -n 1)\n"
           "        LD_PRELOAD=\"$system${gcc:+:$gcc}${LD_PRELOAD:+:$LD_PRELOAD}\"\n"
           "        export LD_PRELOAD\n"
           "    fi\n"
           "fi\n"
           "exec \"$here\"/bin/" + shellQuoted(name) + " \"$@\"\n";
}

// Builds README.txt from the package and the library plan, leaving out the parts that don't apply.
// A script gets no plan, so its text mentions neither lib/ nor licenses/.
std::string readmeText(const GamePackage& p, const LibraryPlan& plan) {
    std::string text = p.name + ", packaged by Velko Engine for Linux (x86-64).\n\n"
                       "Run it with ./run.sh from this folder, or give its path (or a link to it) from any\n"
                       "other; the arguments are passed on to the program, so\n"
                       "    ./run.sh --headless --frames 300 --screenshot shot.png\n"
                       "plays 300 frames without a window and writes the last one to shot.png.\n\n";
    // Tests the program's file name before packaging, since in the package it is called p.name. A
    // game's own program gets no such paragraph, as these settings belong to the player.
    if (fileName(p.program) == "velko-player") {
        // What velko-player does in a window, which a player may want to change.
        text += "In a window it holds 33 ms a frame (30 frames a second), drawing the scene between\n"
                "half and the whole window's size, at the quality it measured on this machine at its\n"
                "first start. That quality is kept in ~/.config/" + p.name + "/settings.prefs (under\n"
                "$XDG_CONFIG_HOME when set) as \"quality high\": write low, medium, high, epic or\n"
                "cinematic there to choose, or delete the file to measure again. --quality WORD and\n"
                "--target-ms T choose for one run.\n\n";
    }
    // Ends the caller's text with exactly one blank line when it has at most one newline of its
    // own at the end.
    if (!p.howToPlay.empty()) text += p.howToPlay + (p.howToPlay.back() == '\n' ? "\n" : "\n\n");
    text += "What the folder holds:\n"
            "    bin/" + p.name + "    the program\n"
            "    content/    the level (content/levels/" + p.name + ".vlevel) and the files it uses\n";
    if (!plan.bundled.empty())
        text += "    lib/        the libraries the program needs beyond the system's (below)\n"
                "    licenses/   their licences, one file for each Debian package they come from\n";
    text += "    run.sh      the launcher\n\n";
    text += "It needs OpenGL 3.3 (Mesa's drivers will do, its software rasteriser too) and X11 for a\n"
            "window. " + std::string(kReadmeSystemHeading) + "\n   ";
    // The text so far ends in three spaces and each name brings one before it, so this single line
    // is indented by four like the other lists.
    for (const std::string& l : plan.baseLibraries) text += " " + l;
    text += "\n";
    if (!plan.basePackages.empty()) {
        text += std::string(kReadmeAptHeading) + "\n    sudo apt-get install";
        for (const std::string& package : plan.basePackages) text += " " + package;
        text += "\n";
    }
    if (!plan.bundled.empty()) {
        text += "\n" + std::string(kReadmeLibHeading) + "\n";
        for (const BundledLibrary& l : plan.bundled) text += "    " + l.soname + " (" + l.package + ")\n";
        text += "Each is a shared library of its own, as Debian 12 builds it: another build of the same\n"
                "version may take its place (the LGPL, under which some of them are, allows it). The\n"
                "program finds them through its run path, " + std::string(kPackageRunPath) + ".\n";
    }
    return text;
}

// Makes the folder and its parents; false with the system's reason.
bool makeFolder(const std::string& path, std::string* why) {
    std::error_code ec;
    // create_directories returns false for a folder that is already there, so success is judged by
    // the error code alone.
    fs::create_directories(path, ec);
    if (ec && why != nullptr) *why = systemReason(ec.value());
    return !ec;
}

// Gives the nth candidate for a file name: "Fox.glb" stays as it is for 1 and becomes "Fox-2.glb"
// for 2. A name without a dot, or with its only dot in front, gets the suffix at its end.
std::string fileNameWithSuffix(const std::string& name, int n) {
    if (n <= 1) return name;
    const size_t dot = name.rfind('.');
    const size_t at = dot == std::string::npos || dot == 0 ? name.size() : dot;
    std::string out = name;
    // The number goes in first and the dash then at the same position, which pushes the number to
    // its right.
    out.insert(at, std::to_string(n));
    out.insert(at, 1, '-');
    return out;
}

// The work folder's name: ".NAME.packaging-PID-N" in the output folder.
constexpr const char* kWorkMark = ".packaging-";

// Removes the work folders of packagers whose process is gone (killed before they could clean
// up), leaving those of packagers still running, in this process or another.
void removeAbandonedWork(const std::string& out) {
    // Names are gathered before anything is removed, so the folder doesn't change under the
    // iterator. A listing that fails ends early, and the names found until then are still looked
    // at.
    std::vector<std::string> hidden;
    std::error_code listed;
    for (fs::directory_iterator it(out, listed), end; !listed && it != end; it.increment(listed))
        if (const std::string entry = it->path().filename().string(); !entry.empty() && entry[0] == '.') hidden.push_back(entry);
    for (const std::string& entry : hidden) {
        // Searched from the end because the game's name may itself hold the mark. At position 0
        // there would be no name before it, which is no folder of ours.
        const size_t mark = entry.rfind(kWorkMark);
        if (mark == std::string::npos || mark == 0) continue;
        const std::string rest = entry.substr(mark + std::strlen(kWorkMark));
        const size_t dash = rest.find('-');
        // What follows the mark must be digits, a dash and more of the same.
        // ".Island.packaging-4211-0" leaves "4211-0", so the dash is at 4 and the process is 4211.
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789-") != std::string::npos) continue;
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        // Zero and negative numbers address process groups in kill, so they must not get there.
        // Our own process is skipped because another GamePackager in it may still be working.
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH proves it
        // gone; a refusal for lack of permission means it is running under another user.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
        const std::string path = out + "/" + entry;
        // lstat doesn't follow links, so a symbolic link or plain file with a matching name is
        // left alone.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // The result is ignored: a leftover that can't be removed is no reason to stop a new
        // packaging.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
}

}  // namespace

std::string packageNameProblem(const std::string& name) {
    if (name.empty()) return "the name is empty";
    if (name[0] == '.') return "a name may not begin with '.'";
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return "a name may not hold '/' or '\\'";
    if (name.find("..") != std::string::npos) return "a name may not hold \"..\"";
    // Read as unsigned so that the bytes of UTF-8 letters, 0x80 and up, aren't negative and
    // mistaken for control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return "a name may not hold control characters";
    return {};
}

std::string packageArchiveName(const std::string& name) { return name + "-linux-x86_64.tar.gz"; }

std::string packageFolder() {
    const std::string bin = executableDir();
    if (bin.empty() || fileName(bin) != "bin") return {};
    const std::string folder = parentPath(bin);
    // Either mark is enough. lstat makes a link count even when what it points to is gone.
    struct stat st {};
    for (const char* mark : {"/run.sh", "/content"})
        if (::lstat((folder + mark).c_str(), &st) == 0) return folder;
    return {};
}

std::string packagedLevel() {
    const std::string folder = packageFolder();
    if (folder.empty()) return {};
    // begin gives the program and the level the same name, which is what this relies on: a program
    // renamed inside bin/ looks for a level of its new name.
    return folder + "/content/levels/" + fileName(executablePath()) + ".vlevel";
}

// A finished packaging has cleared mWork, so destroying the packager then leaves the package in
// place.
GamePackager::~GamePackager() { cancel(); }

bool GamePackager::fail(std::string why, std::string* error) {
    // Cleaning up comes first, and it deletes the whole work folder: whatever must survive a
    // failure has to be moved out of there before fail is called.
    cancel();
    if (error != nullptr) *error = std::move(why);
    return false;
}

// Asks whether `target` is free for `source` without reserving it; the entry in mCopies does that.
// A target already held by the same source is fine, so two mentions share one copy. Texts made
// here have an empty source, and the last test keeps any file from sharing their place. Sources
// are compared as text, so two spellings of one path count as different files.
bool GamePackager::claim(const std::string& target, const std::string& source) {
    for (const Copy& c : mCopies)
        if (c.target == target) return c.source == source && !source.empty();
    return true;
}

bool GamePackager::begin(const GamePackage& package, std::string* error) {
    // Drops whatever an unfinished packaging left, so one packager can be used again. All planning
    // below works in memory, and the disk is first written to when the output folder is made.
    cancel();
    mPackage = package;
    mCopies.clear();
    mFiles.clear();
    mNext = 0;
    mDone = false;
    const std::string& name = package.name;
    if (const std::string problem = packageNameProblem(name); !problem.empty())
        return fail("cannot package \"" + name + "\": " + problem, error);
    if (const std::string why = unreadableFileReason(package.program, false); !why.empty())
        return fail("cannot read the program " + package.program + ": " + why, error);
    // The libraries it needs beyond the base travel in lib/, with their licences. A script
    // (a game may start through one) is shipped as it is.
    LibraryPlan plan;
    // Holds at most four bytes, fewer for a shorter file and none if it can't be opened; compare
    // with "#!" is then simply unequal and the file is treated as a binary.
    std::string firstBytes;
    if (std::FILE* f = std::fopen(package.program.c_str(), "rb")) {
        char head[4] = {};
        firstBytes.assign(head, std::fread(head, 1, sizeof head, f));
        std::fclose(f);
    }
    const bool script = firstBytes.compare(0, 2, "#!") == 0;
    if (!script) {
        if (std::string why; !planLibraries(package.program, plan, &why)) return fail(why, error);
    }
    // The program must be entry 0 and the level entry 1, since the level's text is later filled in
    // by index. A script is not stripped, as it has no symbols to lose.
    mCopies.push_back({package.program, {}, "bin/" + name, true, !script});

    // The level's files, found as the level reader finds them.
    std::vector<FoundLevelFile> found;
    if (std::string why; !findLevelFiles(package.levelText, package.levelFolder, found, &why)) return fail(why, error);
    std::map<std::string, std::string> renamed;  // as the level writes it -> in the package
    // Plans one copy, or none when the same source already has that target. False means another
    // file holds the place and nothing was added.
    const auto add = [&](const std::string& source, const std::string& target) {
        if (!claim(target, source)) return false;
        const bool known = std::any_of(mCopies.begin(), mCopies.end(), [&](const Copy& c) { return c.target == target; });
        if (!known) mCopies.push_back({source, {}, target, false});
        return true;
    };
    // Entered before the level's files so that its place is taken and none of them can claim it.
    // The text has to wait, because it depends on where those files end up.
    mCopies.push_back({{}, {}, "content/levels/" + name + ".vlevel", false});  // its text comes below
    for (const FoundLevelFile& f : found) {
        const std::string& source = f.source;
        const std::string sourceFolder = parentPath(source);
        const auto companionSource = [&](const std::string& c) { return sourceFolder.empty() ? c : sourceFolder + "/" + c; };
        // Under content/ it keeps its place; from elsewhere it goes to the folder of its kind
        // (a model that reads files beside it into a folder of its own), under a name no
        // other file of the package has.
        const std::string tidy = isAbsolute(f.file.path) ? std::string() : tidyPath(f.file.path);
        bool placed = false;
        // Tries candidate places until one is free. Two different files called Fox.glb from
        // outside content/ become content/models/Fox.glb and content/models/Fox-2.glb. A file with
        // companions has the suffix on its folder instead, as in content/models/Fox-2/Fox.gltf: it
        // is copied unchanged and names its companions relative to itself, so their layout must
        // stay.
        for (int n = 1; !placed && n < 1000; ++n) {
            std::string target;
            if (underContent(tidy)) {
                // A place under content/ is fixed, so there is no second candidate and a conflict
                // ends in the error below.
                if (n > 1) break;
                target = tidy;
            } else if (f.companions.empty()) {
                target = std::string(kindFolder(f.file.kind)) + "/" + fileNameWithSuffix(fileName(source), n);
            } else {
                target = std::string(kindFolder(f.file.kind)) + "/" + fileNameWithSuffix(stem(source), n) + "/" +
                         fileName(source);
            }
            const std::string folder = parentPath(target);
            // The file and all its companions are checked before any is added; otherwise a
            // candidate refused halfway would leave stray entries in mCopies.
            bool free = claim(target, source);
            for (const std::string& c : f.companions) free = free && claim(folder + "/" + tidyPath(c), companionSource(c));
            if (!free) continue;
            add(source, target);
            for (const std::string& c : f.companions) add(companionSource(c), folder + "/" + tidyPath(c));
            // Keyed by the path exactly as the level writes it, since that is the text to be
            // replaced. A path already in its tidy final form needs no entry.
            if (target != f.file.path) renamed[f.file.path] = target;
            placed = true;
        }
        if (!placed)
            return fail("cannot package the level's " + std::string(levelFileKindName(f.file.kind)) + " " + f.file.path +
                            ": another file the level names takes its place in content/",
                        error);
    }

    // The game's own content, at the same places.
    for (const std::string& item : package.content) {
        const std::string tidy = isAbsolute(item) ? std::string() : tidyPath(item);
        // Both forms are tested: the tidied one for its place under content/, and the one as
        // written for staying inside the folder, which tidying could hide.
        if (!underContent(tidy) || !staysInsideFolder(item))
            return fail("cannot package " + item + ": a game's own content is named by its path under content/", error);
        const std::string source = resolvePath(item);
        std::error_code ec;
        if (fs::is_directory(source, ec)) {
            std::vector<std::string> found;
            // Links to folders are not entered, while a link to a file counts as a file. An empty
            // folder adds nothing, as the package's folders come only from the files in them.
            for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec)) found.push_back(fs::relative(it->path(), source, ec).generic_string());
            if (ec) return fail("cannot list " + source + ": " + systemReason(ec.value()), error);
            // Directory order is unspecified; sorting gives the steps and the archive the same
            // order on each run.
            std::sort(found.begin(), found.end());
            for (const std::string& f : found)
                if (!add(source + "/" + f, tidy + "/" + f))
                    return fail("cannot package " + source + "/" + f + ": another file takes " + tidy + "/" + f, error);
            continue;
        }
        if (!fileExists(source)) {
            const std::string note = contentLookupNote({item});
            return fail("cannot read " + item + ": no such file" + (note.empty() ? "" : " (" + note + ")"), error);
        }
        if (const std::string why = unreadableFileReason(source, false); !why.empty()) return fail("cannot read " + item + ": " + why, error);
        if (!add(source, tidy)) return fail("cannot package " + item + ": another file takes " + tidy, error);
    }
    // Entry 1 is the level, pushed right after the program. Every file has its place by now, so
    // `renamed` is complete.
    mCopies[1].text = renameLevelFiles(package.levelText, renamed);
    // These go in without a claim: nothing from the level or the game's content is placed outside
    // content/, so lib/, licenses/ and the two files at the top can't meet them.
    for (const BundledLibrary& l : plan.bundled) mCopies.push_back({l.source, {}, "lib/" + l.soname, false});
    for (const LicenceFile& l : plan.licences) mCopies.push_back({l.source, {}, "licenses/" + l.package + ".txt", false});
    mCopies.push_back({{}, launcherText(name), "run.sh", true});
    mCopies.push_back({{}, readmeText(package, plan), "README.txt", false});

    // The work folder: hidden, inside the output folder, so the final renames stay on one
    // file system.
    const std::string out = package.outFolder.empty() ? std::string(".") : package.outFolder;
    if (std::string why; !makeFolder(out, &why)) return fail("cannot make the folder " + out + ": " + why, error);
    removeAbandonedWork(out);
    // Shared by all packagers in the process, so two working at once under the same process number
    // still get different folders.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && mWork.empty(); ++attempt) {
        const std::string work = out + "/." + name + kWorkMark + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1));
        // mkdir fails when the name exists, so making the folder also claims it. Only EEXIST is
        // worth another number; any other error would come back on each attempt.
        if (::mkdir(work.c_str(), 0755) == 0) {
            mWork = work;
        } else if (errno != EEXIST) {
            return fail("cannot write in " + out + ": " + systemReason(errno), error);
        }
    }
    if (mWork.empty()) return fail("cannot write in " + out + ": no free name for the work folder", error);
    mFolder = out + "/" + name;
    mArchive = out + "/" + packageArchiveName(name);
    mActive = true;
    return true;
}

// mNext tells the stage: below the number of copies it is a file, at that number the archive, and
// one past it the renames. With 12 copies, steps 0 to 11 write files, 12 the archive and 13 puts
// both in place.
std::string GamePackager::nextItem() const {
    if (!mActive) return {};
    if (mNext < static_cast<int>(mCopies.size())) return mCopies[static_cast<size_t>(mNext)].target;
    return mNext == static_cast<int>(mCopies.size()) ? packageArchiveName(mPackage.name) : std::string("the package");
}

bool GamePackager::step(std::string* error) {
    // With no packaging under way this does no work and leaves *error alone: true after a finished
    // one, false after a failed or cancelled one or before begin.
    if (!mActive) return mDone;
    const std::string& name = mPackage.name;
    const std::string inside = mWork + "/" + name;
    const size_t copies = mCopies.size();
    if (mNext < static_cast<int>(copies)) {
        const Copy& c = mCopies[static_cast<size_t>(mNext)];
        const std::string target = inside + "/" + c.target;
        std::string why;
        if (!makeFolder(parentPath(target), &why)) return fail("cannot write " + target + ": " + why, error);
        uint64_t bytes = 0;
        if (c.source.empty()) {
            bytes = c.text.size();
            if (!writeFile(target, c.text.data(), c.text.size(), &why)) return fail("cannot write " + target + ": " + why, error);
        } else {
            std::optional<std::vector<uint8_t>> data = readFile(c.source, kReadLimit, &why);
            // Matched against readFile's own wording, to put a more exact reason in its place. If
            // that wording changes, the general reason is shown instead.
            if (!data) return fail("cannot read " + c.source + ": " + (why == "cannot open the file" ? openFailureReason(c.source) : why), error);
            // Works on the bytes in memory, so the source program stays untouched. The size is
            // taken after it, to be that of the program as shipped.
            if (c.strip && !strippedProgram(*data, &why)) return fail("cannot ship the program " + c.source + ": " + why, error);
            bytes = data->size();
            if (!writeFile(target, data->data(), data->size(), &why)) return fail("cannot write " + target + ": " + why, error);
        }
        // Set outright, so the modes don't depend on the user's umask.
        if (::chmod(target.c_str(), c.executable ? 0755 : 0644) != 0)
            return fail("cannot write " + target + ": " + systemReason(errno), error);
        // Recorded only once the file is written and has its mode; mNext moves on last, so a
        // failed step is never counted as done.
        mFiles.push_back({name + "/" + c.target, bytes});
        ++mNext;
        return true;
    }
    if (mNext == static_cast<int>(copies)) {
        // Folders first (each once, parents before children), then the files in order.
        std::set<std::string> folders = {name + "/"};
        // Walks up from each file: content/models/Fox/Fox.gltf adds the folders Fox, models and
        // content. The set drops repeats, and since a prefix sorts before anything longer, parents
        // come out before their children.
        for (const Copy& c : mCopies)
            for (std::string f = parentPath(c.target); !f.empty(); f = parentPath(f)) folders.insert(name + "/" + f + "/");
        std::vector<ArchiveEntry> entries;
        for (const std::string& f : folders) entries.push_back({f, {}, 0755});
        for (const Copy& c : mCopies) entries.push_back({name + "/" + c.target, inside + "/" + c.target, c.executable ? 0755u : 0644u});
        // Beside NAME/ in the work folder, not inside it, so the archive is no part of what it
        // packs.
        const std::string archive = mWork + "/" + packageArchiveName(name);
        std::string why;
        if (!writeTarGz(archive, entries, static_cast<int64_t>(std::time(nullptr)), &why)) return fail(why, error);
        struct stat st {};
        // If the size can't be read it is listed as 0; the archive itself was written, so the step
        // still succeeds.
        mFiles.push_back({packageArchiveName(name), ::stat(archive.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0});
        ++mNext;
        return true;
    }

    // In place: an older package of the name goes aside, the new folder and archive in, and
    // the older one away; a rename that fails puts the older one back.
    const std::string aside = mWork + "/.older";
    // The older package moves aside first because a folder can't be renamed onto one that isn't
    // empty. Its place in the work folder is ".older", which can't be the new folder's name, as a
    // package name may not begin with a dot.
    const bool older = fileExists(mFolder);
    if (older && ::rename(mFolder.c_str(), aside.c_str()) != 0)
        return fail("cannot replace " + mFolder + ": " + systemReason(errno), error);
    if (::rename(inside.c_str(), mFolder.c_str()) != 0) {
        // Saved first, since the rename that follows may change errno.
        const int code = errno;
        // Must come before fail, whose cancel deletes the work folder and with it the older
        // package if it were still in there.
        if (older) ::rename(aside.c_str(), mFolder.c_str());
        return fail("cannot write " + mFolder + ": " + systemReason(code), error);
    }
    const std::string archive = mWork + "/" + packageArchiveName(name);
    // rename replaces an existing archive in one go, so the older archive stays whole until this
    // succeeds and needs no moving aside.
    if (::rename(archive.c_str(), mArchive.c_str()) != 0) {
        const int code = errno;
        std::error_code ec;
        // The new folder already holds the name and has to go before the older one can return to
        // it.
        fs::remove_all(mFolder, ec);
        if (older) ::rename(aside.c_str(), mFolder.c_str());
        return fail("cannot write " + mArchive + ": " + systemReason(code), error);
    }
    std::error_code ec;
    // This is also where the older package is deleted. An error is ignored, as the new package is
    // already in place.
    fs::remove_all(mWork, ec);
    // Emptied so that a later cancel, or the destructor, finds nothing to remove.
    mWork.clear();
    ++mNext;
    mActive = false;
    mDone = true;
    return true;
}

// An empty mWork means there is nothing on disk to take back, so calling this twice or after a
// finished packaging changes nothing there. mDone and the list of files are left as they were.
void GamePackager::cancel() {
    if (!mWork.empty()) {
        std::error_code ec;
        fs::remove_all(mWork, ec);
        mWork.clear();
    }
    mActive = false;
}

// Counts the archive as well as the folder's files, so the content is in the sum twice, once
// packed.
uint64_t GamePackager::totalBytes() const {
    uint64_t total = 0;
    for (const PackagedFile& f : mFiles) total += f.bytes;
    return total;
}

// The packager is the caller's, so its files, folder and archive can be read afterwards. The loop
// ends because each successful step moves mNext on by one until the renames set done.
bool packageGame(const GamePackage& package, GamePackager& packager, std::string* error) {
    if (!packager.begin(package, error)) return false;
    while (!packager.done())
        if (!packager.step(error)) return false;
    return true;
}

}  // namespace velko
