#pragma once
// A level a game runs, checked before anything opens: the file reads, its text parses, and
// every file it names (models with their buffers and images, the sky, sound files) is found
// and opens, as the level reader will look for it (the working folder, the data root, beside
// the level). velko-player checks its level so before it opens a window; packaging finds the
// files it copies the same way.
//
//     GameLevel level;
//     std::string why;
//     if (!checkGameLevel("levels/cove.vlevel", level, &why)) { log(LogLevel::Error, "%s", why.c_str()); return 1; }
//     ... loadLevel(level.path, ...) ...

#include "engine/formats/level_files.h"

#include <string>
#include <vector>

namespace velko {

// One file a level names, found.
struct FoundLevelFile {
    LevelFile file;
    std::string source;                   // where it is read from
    std::vector<std::string> companions;  // a glTF model's buffers and images, relative to
                                          // the model's folder
};

// Finds every file the level text names, with `levelFolder` (the level file's folder; "" for
// none) searched after the data root. False at the first that cannot be read, with a line
// naming it, the statement that names it and where it was looked for in *error:
// "cannot read the level's model content/models/Fox.glb (line 3): no such file (tried ...)".
[[nodiscard]] bool findLevelFiles(const std::string& levelText, const std::string& levelFolder, std::vector<FoundLevelFile>& found,
                    std::string* error = nullptr);

// A level file found and read.
struct GameLevel {
    std::string path;  // where it was found
    std::string text;
};

// Finds the level file as a content path (resolvePath: the working folder, then the data
// root), reads it into `level` and checks it: its text parses (checkLevelText) and every file
// it names can be read (findLevelFiles, beside the level file too), and every model asset it
// names is given by one of its imports (unimportedAssetName). False with one line in
// *error naming the level and what is wrong, with the places tried for a file not found.
[[nodiscard]] bool checkGameLevel(const std::string& path, GameLevel& level, std::string* error = nullptr);

}  // namespace velko
