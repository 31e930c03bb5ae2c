#pragma once
// Shared by the level reader, writer and entity statements; no stability promise.

#include "engine/formats/level_syntax.h"
#include "engine/world/entity.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velko {

class Assets;

// State of one parse. Statements change only `scene`, `sun` and `env`; the caller's objects
// take them over when the whole text has parsed.
struct LevelParse {
    Assets& assets;
    Scene scene;                    // fresh scene all entities are created in
    Sun sun;                        // copy of the caller's sun
    Environment env;                // copy of the caller's environment
    std::vector<Entity> entities;   // in the order of the `entity` statements; `parent` indexes it
    Entity current = kNoEntity;     // open entity block, or none
    bool readsFiles = true;         // false: a check of the text alone (checkLevelText): no
                                    // file is read and no asset name looked up
    // The model names this level gives its imports (each file's `as` name or its stem, " 2",
    // " 3", ... after a name an earlier import of the level took), and those the registry
    // holds under another name (another file had it first): the level's name -> the registry's.
    std::set<std::string> levelModelNames;
    std::map<std::string, std::string> modelNames;
};

// An asset name as the level writes it ("Fox 2/fox1"), as the registry knows it: the model's
// part renamed when the import took another name (LevelParse::modelNames).
std::string registryAssetName(const LevelParse& p, const std::string& name);

// True for the keywords that need an open entity block (transform ... bob).
bool isComponentKeyword(const std::string& keyword);

// Runs one component statement on the current entity (which must exist), the reader placed
// after the keyword. Returns false with the statement's own message; a number that failed is
// left in r.ok for the caller to report.
[[nodiscard]] bool readComponent(LevelParse& p, const std::string& keyword, LevelReader& r,
                   std::string& message);

// Appends the component lines of `e`, each indented by two blanks and ending in LF, in the
// written order. `index` maps every written entity to its position in the file.
void writeComponents(std::string& out, Scene& scene, const Assets& assets, Entity e,
                     const std::map<Entity, uint32_t>& index);

// The file word of an `import` or `hdri` field (`what`), or null with `message` set when the
// statement ends before it or the path reaches outside its folder through "..".
const std::string* readFilePath(LevelReader& r, const char* what, std::string& message);

// True for the level-wide settings keywords (sun, environment, post, atmosphere).
bool isSettingsKeyword(const std::string& keyword);

// Runs one settings statement into p.sun or p.env, the reader placed after the keyword.
// Returns false with the statement's own message; a number that failed is left in r.ok.
// An environment line puts every post and atmosphere value back to its default.
[[nodiscard]] bool readSettings(LevelParse& p, const std::string& keyword, LevelReader& r, std::string& message);

// Appends the sun, environment and post lines, and the atmosphere line while it is on.
void writeSettings(std::string& out, const Assets& assets, const Sun& sun, const Environment& env);

// Two blanks, the keyword and one blank: the start of every field after the first.
inline void field(std::string& out, const char* keyword) {
    out += "  ";
    out += keyword;
    out += ' ';
}

// Values as the writer prints them: floats with "%.6g", flags as 0 or 1.
inline void putFloat(std::string& out, float v) { appendFloat(out, v); }
inline void putVec3(std::string& out, const Vec3& v) {
    appendFloat(out, v.x);
    out += ' ';
    appendFloat(out, v.y);
    out += ' ';
    appendFloat(out, v.z);
}
inline void putFlag(std::string& out, bool v) { out += v ? '1' : '0'; }

}  // namespace velko
