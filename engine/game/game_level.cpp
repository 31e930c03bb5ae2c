/*
 * Checks a level in stages, each resting on the one before: read the file, parse its text, find
 * the files it names, then match its asset names to its imports. The first failure ends the check,
 * and its reason is wrapped in a line naming the level. findLevelFiles also serves callers that
 * want the list of files; checkGameLevel drops that list and keeps only the path and text.
 */
#include "engine/game/game_level.h"

#include "engine/formats/level.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

namespace velko {

bool findLevelFiles(const std::string& levelText, const std::string& levelFolder, std::vector<FoundLevelFile>& found,
                    std::string* error) {
    found.clear();
    const auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    // Must outlive the loop: resolvePath is given no folder, so this scope is what brings the
    // level's folder into the search.
    const ContentFolderScope beside(levelFolder);
    for (const LevelFile& f : levelFiles(levelText)) {
        const std::string what = std::string("the level's ") + levelFileKindName(f.kind) + " " + printableText(f.path) +
                                 " (line " + std::to_string(f.line) + ")";
        FoundLevelFile entry{f, resolvePath(f.path), {}};
        if (!fileExists(entry.source)) {
            const std::string note = contentLookupNote({f.path});
            return fail("cannot read " + what + ": no such file" + (note.empty() ? "" : " (" + note + ")"));
        }
        if (const std::string why = unreadableFileReason(entry.source, false); !why.empty()) return fail("cannot read " + what + ": " + why);
        if (f.kind == LevelFile::Kind::Model) {
            std::string why;
            if (!gltfCompanionFiles(entry.source, entry.companions, &why)) return fail("cannot read " + what + ": " + why);
            const std::string folder = parentPath(entry.source);
            for (const std::string& c : entry.companions) {
                // With an empty folder the name stands alone, since "/" + c would point at the
                // filesystem root.
                const std::string path = folder.empty() ? c : folder + "/" + c;
                if (const std::string why2 = unreadableFileReason(path, false); !why2.empty())
                    return fail("cannot read " + printableText(path) + ", which " + what + " reads: " + why2);
            }
        }
        // Added only once its companions pass too, so after a failure the list holds just the
        // files before the bad one.
        found.push_back(std::move(entry));
    }
    return true;
}

// Fills level as it goes, path before the read and text before the parse, so its contents count
// only when this returns true.
bool checkGameLevel(const std::string& path, GameLevel& level, std::string* error) {
    constexpr uint64_t kMaxLevelBytes = uint64_t(256) << 20;  // as the level reader takes
    std::string why;
    level.path = resolvePath(path);
    std::optional<std::string> read = readTextFile(level.path, kMaxLevelBytes, &why);
    if (!read) {
        // Both tests compare message text, so rewording those messages where they are made would
        // lose the detailed reason or the places tried.
        if (why == "cannot open the file") why = openFailureReason(level.path);
        const std::string note = why == "no such file" ? contentLookupNote({path}) : std::string();
        if (error != nullptr)
            *error = "cannot read the level " + printableText(path) + ": " + why + (note.empty() ? "" : " (" + note + ")");
        return false;
    }
    level.text = std::move(*read);
    if (!checkLevelText(level.text, &why)) {
        if (error != nullptr) *error = "cannot read the level " + printableText(path) + ": " + why;
        return false;
    }
    std::vector<FoundLevelFile> found;
    // Takes the folder of the resolved path, not of the argument, so neighbours are sought where
    // the level was really found.
    if (!findLevelFiles(level.text, parentPath(level.path), found, &why)) {
        if (error != nullptr) *error = printableText(path) + ": " + why;
        return false;
    }
    // An actor whose mesh, texture or skin no import gives would show without it.
    if (const std::string name = unimportedAssetName(level.text); !name.empty()) {
        if (error != nullptr) *error = printableText(path) + ": the level names the asset " + name + ", which no import gives";
        return false;
    }
    return true;
}

}  // namespace velko
