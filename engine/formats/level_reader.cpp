// Level reader: the line loop, the header and imports, and the commit of a complete parse;
// the scene-wide settings lines are read in level_settings.cpp, the entity statements in
// level_entities.cpp.
#include "engine/formats/level.h"

#include "engine/formats/gltf.h"
#include "engine/formats/level_files.h"
#include "engine/formats/level_internal.h"
#include "engine/world/assets.h"
#include "engine/world/model.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace velko {

namespace {

// --- Scene-wide statements ---

// `import FILE [as NAME] [scale S]`: the model's name when the import was given another than
// its file's stem (another file had that name first), and the size it is placed at.
bool readImport(LevelParse& p, LevelReader& r, std::string& message) {
    const std::string* file = readFilePath(r, "import", message);
    if (file == nullptr) return false;
    const std::string& path = *file;
    std::string name;
    float scale = 1.0f;
    while (!r.done()) {
        if (r.match("as")) {
            if (r.done()) {
                message = "import: 'as' needs a name";
                return false;
            }
            name = r.word();
            if (name.empty() || name.find('/') != std::string::npos) {
                message = "import: the name '" + name + "' must not be empty or hold '/'";
                return false;
            }
        } else if (r.match("scale")) {
            scale = r.number();
            if (!r.ok) return true;  // "expected a number", said by the caller
            if (!(scale > 0.0f) || !std::isfinite(scale)) {
                message = "import: scale must be a positive number";
                return false;
            }
        } else {
            (void)r.word();  // another word is passed over, as it always was
        }
    }
    if (!p.readsFiles) return true;
    // The name the level's assets of this file go by, as a fresh registry would give it.
    const std::string levelName = takeLevelModelName(p.levelModelNames, name.empty() ? modelNameForFile(path) : name);
    std::string err;
    if (path.find('\0') != std::string::npos) {
        // Never read under the name cut at the NUL; kept as written, like a missing file.
        log(LogLevel::Warn, "Level: cannot import \"%s\": a file name cannot hold a NUL byte",
            printableText(path).c_str());
    } else if (Model* model = importGltf(path, p.assets, &err, name)) {
        // Imported before under another name, or the name is another file's: the level's
        // assets of that name are the registry's under the model's.
        if (model->name != levelName) p.modelNames[levelName] = model->name;
        model->importScale = scale;
        return true;
    } else {
        log(LogLevel::Warn, "Level: %s", printableText(err).c_str());
    }
    // Kept for the writer: the file may be missing only for a moment.
    std::vector<std::string>& kept = p.scene.unresolvedImports;
    if (std::find(kept.begin(), kept.end(), path) == kept.end()) kept.push_back(path);
    return true;
}

bool readEntity(LevelParse& p, LevelReader& r, std::string& message) {
    if (r.done()) {
        message = "entity needs a name";
        return false;
    }
    const Entity e = p.scene.create(r.word(), Transform{});
    if (e == kNoEntity) {
        message = "too many entities";
        return false;
    }
    p.entities.push_back(e);
    p.current = e;
    return true;
}

// Runs the statement of `tokens` (token 0 is the keyword). False with `message` set.
bool readStatement(LevelParse& p, const std::vector<std::string>& tokens, std::string& message) {
    const std::string& keyword = tokens[0];
    LevelReader r;
    r.tokens = &tokens;
    bool fine = true;
    if (keyword == "import") {
        fine = readImport(p, r, message);
    } else if (isSettingsKeyword(keyword)) {
        fine = readSettings(p, keyword, r, message);
    } else if (keyword == "entity") {
        fine = readEntity(p, r, message);
    } else if (keyword == "end") {
        p.current = kNoEntity;
    } else if (p.current == kNoEntity) {
        message = "'" + keyword + "' outside an entity";
        return false;
    } else if (isComponentKeyword(keyword)) {
        fine = readComponent(p, keyword, r, message);
    } else {
        message = "unknown keyword '" + keyword + "'";
        return false;
    }
    if (!fine) return false;
    if (!r.ok) {
        message = "expected a number";
        return false;
    }
    return true;
}

}  // namespace

std::string registryAssetName(const LevelParse& p, const std::string& name) {
    if (p.modelNames.empty()) return name;
    const size_t slash = name.find('/');
    if (slash == std::string::npos) return name;
    const auto it = p.modelNames.find(name.substr(0, slash));
    return it == p.modelNames.end() ? name : it->second + name.substr(slash);
}

const std::string* readFilePath(LevelReader& r, const char* what, std::string& message) {
    if (r.done()) {
        message = std::string(what) + " needs a file";
        return nullptr;
    }
    const std::string& path = r.word();
    if (!staysInsideFolder(path)) {
        message = std::string(what) + ": '" + path + "' reaches outside its folder through '..'";
        return nullptr;
    }
    return &path;
}

// --- Entry points ---

namespace {

// The line loop of parseLevel into `p`: false, with the error set, at the first statement that
// fails or when the text has no header.
bool parseLines(LevelParse& p, const std::string& text, std::string* error) {
    std::vector<std::string> tokens;
    std::string message;
    bool header = false;
    int line = 0;
    const std::string_view all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view content = all.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        splitLevelLine(content, tokens);
        if (tokens.empty()) continue;
        if (tokens[0] == "velko-level") {
            header = true;
            continue;
        }
        if (!header) return levelError(error, line, "not a Velko level (missing 'velko-level')");
        if (!readStatement(p, tokens, message)) return levelError(error, line, message);
    }
    if (!header) return levelError(error, line, "empty level");
    return true;
}

}  // namespace

bool parseLevel(Scene& scene, Assets& assets, const std::string& text, Sun& sun, Environment& env,
                std::string* error) {
    LevelParse p{assets, Scene{}, sun, env, {}, kNoEntity, true, {}, {}};
    if (!parseLines(p, text, error)) return false;

    // Commit: the caller's previous world goes away with all its entities.
    scene.reset();
    scene.world = std::move(p.scene.world);
    scene.unresolvedImports = std::move(p.scene.unresolvedImports);
    sun = p.sun;
    env = p.env;
    return true;
}

bool loadLevel(const std::string& path, Scene& scene, Assets& assets, Sun& sun, Environment& env,
               std::string* error) {
    // A level is text: a file far larger than any level is refused before it is read.
    constexpr uint64_t kMaxLevelBytes = uint64_t(256) << 20;
    std::string why;
    const std::optional<std::string> text = readTextFile(path, kMaxLevelBytes, &why);
    if (!text) {
        if (why == "cannot open the file") why = openFailureReason(path);
        if (error != nullptr) *error = "cannot read " + printableText(path) + ": " + why;
        return false;
    }
    // The files it names are looked for beside it too (after the working folder and the
    // data root), so a level carries its own models, sky and sounds in its folder.
    const ContentFolderScope beside(parentPath(path));
    if (!parseLevel(scene, assets, *text, sun, env, error)) return false;
    // A level of an older editor may name files by absolute paths: it opens, and says which
    // of them will not come along to another machine.
    for (const LevelFile& f : levelFiles(*text)) {
        if (f.path.empty() || f.path[0] != '/') continue;
        log(LogLevel::Warn, "Level: %s names the %s %s (line %d) by an absolute path, which will not travel with it%s",
            printableText(path).c_str(), levelFileKindName(f.kind), printableText(f.path).c_str(), f.line,
            portableFilePath(f.path) == f.path ? "; import it again to copy it into content/models"
                                               : "; the next save writes it relative to the project");
    }
    return true;
}

bool checkLevelText(const std::string& text, std::string* error) {
    Assets none;
    LevelParse p{none, Scene{}, Sun{}, Environment{}, {}, kNoEntity, false, {}, {}};
    p.readsFiles = false;
    return parseLines(p, text, error);
}

}  // namespace velko
