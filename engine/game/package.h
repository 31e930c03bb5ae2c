#pragma once
// Packaging a game for Linux: a folder that runs the game on a machine without the engine's
// source or editor, and the same folder as a .tar.gz beside it. The editor's Platforms >
// Package Project > Linux, its `package` console word and `--package`, velko-package and the
// CMake function velko_package_game all write it:
//
//   OUT/NAME/bin/NAME                    the program that runs the level (velko-player,
//                                        or a game's own), under the game's name, stripped
//   OUT/NAME/lib/                        every library the program needs beyond the base
//                                        (shared_libraries.h), found through its run path
//   OUT/NAME/licenses/PACKAGE.txt        their licences, one per Debian package
//   OUT/NAME/content/levels/NAME.vlevel  the level, its file names pointing into content/
//   OUT/NAME/content/...                 every file the level names (models with their
//                                        buffers and images, the sky, sound files) and
//                                        the game's own content
//   OUT/NAME/run.sh                      starts the program from any working folder (also
//                                        through a link) and passes its arguments on
//   OUT/NAME/README.txt                  how to run it, what it needs from the system (the
//                                        base's libraries it loads, one apt-get line) and
//                                        what lib/ holds
//   OUT/NAME-linux-x86_64.tar.gz         the folder NAME/ as an archive
//
// No shaders: every program on the engine carries them built in. The program finds the
// folder's content/ as its data root (the folder above bin/) and its level by its own name
// (packagedLevel()).
//
// Everything is written into a hidden folder inside OUT and put in place by renames at the
// end: a packaging that fails (a file the level names that cannot be read, a full disk) leaves
// nothing behind, and an earlier package of the same name stays until the new one is whole.
// A packager killed before it could clean up leaves its folder; the next packaging into OUT
// removes it (only the folders of packagers whose process is gone).
//
//     GamePackage p{"Island", levelText, "", executableDir() + "/velko-player", "packages"};
//     GamePackager packager;
//     std::string why;
//     bool ok = packager.begin(p, &why);
//     while (ok && !packager.done()) ok = packager.step(&why);   // one file a step

#include <cstdint>
#include <string>
#include <vector>

namespace velko {

// What to package.
struct GamePackage {
    std::string name;                  // the game's folder, program and level name ("Island")
    std::string levelText;             // the level as it is played
    std::string levelFolder;           // the level file's folder, where its files are looked
                                       // for after the data root ("" = none)
    std::string program;               // the program to ship as bin/NAME
    std::string outFolder;             // where the folder and the archive go (made if missing)
    std::vector<std::string> content;  // a game's own files or folders under content/, as
                                       // content paths ("content/music"), copied to the
                                       // same place
    std::string howToPlay;             // lines for README.txt about the controls; may be empty
};

// One file of a finished package: its place relative to the output folder, and its size.
struct PackagedFile {
    std::string path;
    uint64_t bytes = 0;
};

// Why `name` cannot name a package (empty when it can): it must not be empty, hold '/', '\',
// "..", a control character, or begin with '.'.
std::string packageNameProblem(const std::string& name);

// The archive's file name for a game: "NAME-linux-x86_64.tar.gz".
std::string packageArchiveName(const std::string& name);

// README.txt's headings before the lists a player (or a test) reads: the base's libraries the
// program loads (one line of names), the apt-get line, and what lib/ holds (a line each).
inline constexpr const char* kReadmeSystemHeading = "It loads these libraries from the system:";
inline constexpr const char* kReadmeAptHeading = "On Debian and Ubuntu they come with:";
inline constexpr const char* kReadmeLibHeading = "lib/ holds, with the Debian package each comes from:";

// The folder of the package the program runs from: the folder above its own when that is
// named bin/ and sits beside the package's run.sh or content/ (whatever is left of them); ""
// when the program runs from no package.
std::string packageFolder();

// The level a packaged program runs when it is given none: content/levels/PROGRAM.vlevel
// (PROGRAM its file name) in its package folder, where packaging puts it, whether or not the
// file is still there (a program that cannot read it says so and ends; it never plays
// another level); empty when the program runs from no package.
std::string packagedLevel();

// Packaging, one piece of work a step, so that a program with a window can show the progress.
class GamePackager {
public:
    GamePackager() = default;
    ~GamePackager();  // cancel()
    GamePackager(const GamePackager&) = delete;
    GamePackager& operator=(const GamePackager&) = delete;

    // Plans the package and makes its hidden work folder: every file the level names is found
    // (as the level reader finds it: the working folder, the data root, beside the level) and
    // opened, with a glTF model's buffers and images. False, with nothing left behind and the
    // reason in *error, for a bad name, a program or file that cannot be read (its name, what
    // names it and the places tried) or an output folder that cannot be made.
    [[nodiscard]] bool begin(const GamePackage& package, std::string* error = nullptr);
    // The next piece of work: one file, then the archive, then the renames that put both in
    // place. False, with what was written removed and the reason in *error, when it fails.
    [[nodiscard]] bool step(std::string* error = nullptr);
    // Stops a packaging that has not finished and removes what it wrote.
    void cancel();

    bool active() const { return mActive; }  // begun, neither done nor failed nor cancelled
    bool done() const { return mDone; }      // the folder and archive are in place
    int stepsDone() const { return mNext; }
    int stepsTotal() const { return static_cast<int>(mCopies.size()) + 2; }
    // What the next step writes, for a progress line ("content/models/Fox.glb").
    std::string nextItem() const;

    // Once done: the files written (the folder's files, then the archive), their total size,
    // and the folder and archive made.
    const std::vector<PackagedFile>& files() const { return mFiles; }
    uint64_t totalBytes() const;
    const std::string& folder() const { return mFolder; }
    const std::string& archive() const { return mArchive; }

private:
    struct Copy {
        std::string source;  // "" for a text made here (the level, run.sh, README.txt)
        std::string text;    // that text
        std::string target;  // relative to the package folder
        bool executable = false;
        bool strip = false;  // the program: stripped, its run path made the package's
    };
    bool fail(std::string why, std::string* error);
    bool claim(const std::string& target, const std::string& source);

    GamePackage mPackage;
    std::vector<Copy> mCopies;
    std::vector<PackagedFile> mFiles;
    std::string mWork;     // the hidden work folder inside the output folder
    std::string mFolder;   // OUT/NAME
    std::string mArchive;  // OUT/NAME-linux-x86_64.tar.gz
    int mNext = 0;
    bool mActive = false;
    bool mDone = false;
};

// begin, then step until done: the whole packaging at once. False with the reason in *error.
[[nodiscard]] bool packageGame(const GamePackage& package, GamePackager& packager, std::string* error = nullptr);

}  // namespace velko
