#pragma once
// The files a level names, read from its text alone (no GL, nothing imported): the models of
// its `import` lines, with the buffers and images a .gltf reads beside itself, the sky of its
// environment line and the sound files its audio sources play. A program checks them before
// it opens a window; packaging a game copies them and renames them in the level it ships.
//
//     for (const LevelFile& f : levelFiles(text))
//         if (!fileExists(resolvePath(f.path))) ...   // inside a ContentFolderScope of the level
//     const std::string shipped = renameLevelFiles(text, {{"/home/me/fox.glb", "content/models/fox.glb"}});

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velko {

// One file a level names.
struct LevelFile {
    enum class Kind { Model, Sky, Sound };
    Kind kind = Kind::Model;
    std::string path;  // as the level writes it
    int line = 0;      // the first line that names it
};

// "model", "sky" or "sound".
const char* levelFileKindName(LevelFile::Kind kind);

// The files the level text names, each once, in the order first named. A statement without
// its file word, or a name that the reader would refuse (one holding a NUL byte or reaching
// above its folder through ".."), is left out: checkLevelText tells what is wrong with it.
std::vector<LevelFile> levelFiles(const std::string& text);

// The files a glTF model reads besides itself: its buffers' and images' URIs that name files,
// decoded, as paths relative to the model's folder, each once in order ("data:" URIs are
// inside the file). `path` is used as given. False, with the reason in *error, when the
// model cannot be read as glTF or a URI names no file inside its folder (the import would
// leave that file out).
bool gltfCompanionFiles(const std::string& path, std::vector<std::string>& files, std::string* error = nullptr);

// The name a level's next import of model name `base` goes by, as a fresh registry names
// them: `base`, or "base 2", "base 3", ... after the names the level's earlier imports took
// (`taken`, which gets it).
std::string takeLevelModelName(std::set<std::string>& taken, const std::string& base);

// The first asset name of a model ("Fox 2/fox1": its model's name, a slash, the asset) that
// no `import` line of the level text gives, as the reader would name the imports in a fresh
// registry (each file's `as` name or its stem, " 2", " 3", ... after a name taken): "" when
// every one is given, else the name with its line ("\"Fox 2/fox1\" (line 12)"). A level
// naming it would open without that mesh, texture or skin.
std::string unimportedAssetName(const std::string& text);

// The level text with each file path of `renamed` (as the level writes it -> the new path)
// replaced wherever a statement names it as a file; every other byte stays as it was.
std::string renameLevelFiles(const std::string& text, const std::map<std::string, std::string>& renamed);

}  // namespace velko
