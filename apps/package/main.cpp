// velko-package: packages a game for Linux from the command line, as the editor's Platforms >
// Package Project > Linux does for velko-player: the program under the game's name, the level
// with every file it names and the game's own content, a launcher, a README and the same
// folder as a .tar.gz (engine/game/package.h). The CMake function velko_package_game runs it
// at install time; it needs no window and no GL.
//
//     velko-package --level FILE --program EXE --out FOLDER [--name NAME] [--data-root FOLDER]
//                   [--content PATH]... [--how-to-play TEXT]
//
// --name defaults to the program's file name (the program finds its level by its own name);
// --data-root is the game's folder, the level's content paths ("content/models/...") are found
// under (after the working folder, before the engine's data root, which is all without it); each --content names a file or
// folder under content/ that the game loads by itself. Exit status 0; 1 when the level or a
// file it names cannot be read, or the package cannot be written (nothing is left behind);
// 2 for a bad command line.

#include "engine/game/package.h"
#include "engine/core/command_line.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace velko;

constexpr ProgramOption kPackageOptions[] = {
    {"--level", "FILE", "the level the game plays"},
    {"--program", "EXE", "the game's program, shipped as bin/NAME"},
    {"--out", "FOLDER", "where the package folder and its archive go"},
    {"--name", "NAME", "the game's name: its folder, program and level names (default: the program's file name)"},
    {"--data-root", "FOLDER", "the game's folder, whose content/ holds what the level names"},
    {"--content", "PATH", "a file or folder under content/ that the game loads by itself (may repeat)"},
    {"--how-to-play", "TEXT", "lines for README.txt about the controls"},
};

constexpr ProgramInfo kPackageProgram{
    .name = "velko-package",
    .summary = "package a game on Velko Engine for Linux",
    .usage = "--level FILE --program EXE --out FOLDER [OPTION]...",
    .options = kPackageOptions,
    .description =
        "Writes FOLDER/NAME/ (bin/NAME, content/levels/NAME.vlevel with every file the level names, run.sh and "
        "README.txt) and FOLDER/NAME-linux-x86_64.tar.gz, as velko-editor's Platforms > Package Project > Linux "
        "does for velko-player. The level's content paths are found in the working folder, under the game's "
        "folder, under the engine's data root and beside the level. Nothing is written when a file cannot be read.",
    .sections = "Exit status:\n"
                "  0   the package is in place\n"
                "  1   the level or a file it names cannot be read, or the package cannot be written\n"
                "  2   --level, --program or --out is missing or has no value\n",
};

int usage(const std::string& problem) {
    log(LogLevel::Error, "velko-package: %s (see velko-package --help)", problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = answerHelpOrVersion(kPackageProgram, argc, argv); status >= 0) return status;
    warnUnknownOptions(kPackageProgram, argc, argv);
    ignoreFileSizeSignal();
    GamePackage package;
    std::string levelPath, dataRootFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool takesValue = word == "--level" || word == "--program" || word == "--out" || word == "--name" ||
                                word == "--data-root" || word == "--content" || word == "--how-to-play";
        if (!takesValue) continue;  // warned about above
        if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage(word + " needs a value");
        const std::string value = argv[++i];
        if (word == "--level") levelPath = value;
        if (word == "--program") package.program = value;
        if (word == "--out") package.outFolder = value;
        if (word == "--name") package.name = value;
        if (word == "--data-root") dataRootFolder = value;
        if (word == "--content") package.content.push_back(value);
        if (word == "--how-to-play") package.howToPlay = value;
    }
    if (levelPath.empty() || package.program.empty() || package.outFolder.empty())
        return usage("--level, --program and --out are needed");
    if (package.name.empty()) package.name = fileName(package.program);
    // The game's folder is its data root; the engine's data (its sample models and skies) is
    // looked in after it.
    const ContentFolderScope engineData(dataRootFolder.empty() ? std::string() : dataRoot());
    if (!dataRootFolder.empty()) setDataRoot(dataRootFolder);

    std::string why;
    std::optional<std::string> text = readTextFile(levelPath, kReadLimit, &why);
    if (!text) {
        log(LogLevel::Error, "velko-package: cannot read the level %s: %s", printableText(levelPath).c_str(),
            (why == "cannot open the file" ? openFailureReason(levelPath) : why).c_str());
        return 1;
    }
    package.levelText = std::move(*text);
    package.levelFolder = parentPath(levelPath);
    GamePackager packager;
    if (!packageGame(package, packager, &why)) {
        log(LogLevel::Error, "velko-package: %s; nothing was written", why.c_str());
        return 1;
    }
    for (const PackagedFile& f : packager.files())
        std::printf("velko-package: wrote %s (%llu bytes)\n", f.path.c_str(), static_cast<unsigned long long>(f.bytes));
    std::printf("velko-package: %s for Linux in %s and %s, %llu bytes in all\n", package.name.c_str(),
                packager.folder().c_str(), packager.archive().c_str(),
                static_cast<unsigned long long>(packager.totalBytes()));
    return 0;
}
