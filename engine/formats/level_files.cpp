// The files a level names, from its text: the statements that name them, the companions of a
// .gltf model, and the same text with those names replaced.
#include "engine/formats/level_files.h"

#include "engine/formats/gltf.h"
#include "engine/formats/gltf_internal.h"
#include "engine/formats/level_syntax.h"
#include "engine/world/sound.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace velko {

namespace {

// Where a statement's file word stands among its tokens, and what it names; -1 for none.
struct FileWord {
    int token = -1;
    LevelFile::Kind kind = LevelFile::Kind::Model;
};

// An empty line or a lone keyword gives no file word, and that test has to come before tokens[0]
// and tokens[1] are read. Callers look at `kind` only when `token` is not negative. The index also
// serves for the spans of the same line.
FileWord fileWordOf(const std::vector<std::string>& tokens) {
    FileWord word;
    if (tokens.size() < 2) return word;
    const std::string& keyword = tokens[0];
    if (keyword == "import") {
        word.token = 1;
    } else if (keyword == "environment") {
        // Its fields are keywords followed by numbers, so "hdri" is the sky's field.
        for (size_t i = 1; i + 1 < tokens.size(); ++i) {
            // The scan goes on after a hit, so the last field wins, as in the reader, where a
            // later hdri overwrites the earlier one. With "environment hdri a.hdr 0 1 hdri b.hdr 0
            // 1" the token ends at 6, b.hdr. A closing "hdri" with no word after it is not
            // counted.
            if (tokens[i] != "hdri") continue;
            word.token = static_cast<int>(i + 1);
            word.kind = LevelFile::Kind::Sky;
        }
    } else if (keyword == "audio" && isSoundFile(tokens[1])) {
        word.token = 1;
        word.kind = LevelFile::Kind::Sound;
    }
    if (word.token >= 0) {
        const std::string& path = tokens[static_cast<size_t>(word.token)];
        if (path.empty() || path.find('\0') != std::string::npos || !staysInsideFolder(path)) word.token = -1;
    }
    return word;
}

// Calls visit(tokens, spans, lineNumber, lineBegin, lineEnd) for every line of the text.
template <class Visit>
void eachLine(const std::string& text, Visit&& visit) {
    // Both vectors are refilled for each line, so a visitor must copy what it wants to keep.
    std::vector<std::string> tokens;
    std::vector<TokenSpan> spans;
    size_t pos = 0;
    int line = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        ++line;
        splitLevelLine(std::string_view(text).substr(pos, end - pos), tokens, &spans);
        visit(tokens, spans, line, pos, end);
        // Steps over the LF. A last line without one has end == text.size(), so pos passes the
        // size and the loop stops; a closing LF adds no empty line. parseLines counts the same
        // way, so line numbers agree with its errors.
        pos = end + 1;
    }
}

}  // namespace

const char* levelFileKindName(LevelFile::Kind kind) {
    switch (kind) {
        case LevelFile::Kind::Model: return "model";
        case LevelFile::Kind::Sky: return "sky";
        case LevelFile::Kind::Sound: return "sound";
    }
    return "file";
}

std::string takeLevelModelName(std::set<std::string>& taken, const std::string& base) {
    std::string name = base;
    // Each try starts again from `base`: with "Fox" and "Fox 2" taken, "Fox" becomes "Fox 3", not
    // "Fox 2 2".
    for (int n = 2; taken.count(name) != 0; ++n) name = base + " " + std::to_string(n);
    taken.insert(name);
    return name;
}

std::string unimportedAssetName(const std::string& text) {
    std::set<std::string> given;
    std::string first;
    eachLine(text, [&](const std::vector<std::string>& tokens, const std::vector<TokenSpan>&, int line, size_t, size_t) {
        // eachLine cannot be stopped early, so the lines after the first find are passed over
        // here.
        if (tokens.size() < 2 || !first.empty()) return;
        const std::string& keyword = tokens[0];
        if (keyword == "import") {
            std::string base = modelNameForFile(tokens[1]);
            for (size_t i = 2; i + 1 < tokens.size(); ++i)
                if (tokens[i] == "as") base = tokens[i + 1];
            // `given` grows as the lines are walked, so an import counts only for the statements
            // below it.
            takeLevelModelName(given, base);
            return;
        }
        // A name without a slash belongs to no model and passes. One mesh line can check several
        // names, so `first` is tested here again to keep the earliest.
        const auto check = [&](const std::string& asset) {
            const size_t slash = asset.find('/');
            if (!first.empty() || slash == std::string::npos || given.count(asset.substr(0, slash)) != 0) return;
            first = quoteString(asset) + " (line " + std::to_string(line) + ")";
        };
        if (keyword == "animator") {
            check(tokens[1]);
        } else if (keyword == "mesh") {
            check(tokens[1]);
            // The texture fields of the line: five maps, a height map and a detail map.
            for (size_t i = 2; i < tokens.size(); ++i) {
                const size_t names = tokens[i] == "maps" ? 5 : tokens[i] == "height" || tokens[i] == "detail" ? 1 : 0;
                for (size_t k = 1; k <= names && i + k < tokens.size(); ++k) check(tokens[i + k]);
            }
        }
    });
    return first;
}

std::vector<LevelFile> levelFiles(const std::string& text) {
    std::vector<LevelFile> files;
    eachLine(text, [&](const std::vector<std::string>& tokens, const std::vector<TokenSpan>&, int line, size_t, size_t) {
        const FileWord word = fileWordOf(tokens);
        if (word.token < 0) return;
        const std::string& path = tokens[static_cast<size_t>(word.token)];
        // Only the path is compared, so a repeated file keeps the kind and line of its first
        // mention.
        const bool known = std::any_of(files.begin(), files.end(), [&](const LevelFile& f) { return f.path == path; });
        if (!known) files.push_back({word.kind, path, line});
    });
    return files;
}

bool gltfCompanionFiles(const std::string& path, std::vector<std::string>& files, std::string* error) {
    // After a false return the list may still hold the names taken before the failing URI.
    files.clear();
    gltf::Document doc;
    std::string why;
    const gltf::Result result = gltf::parseFile(path, doc, &why);
    if (result != gltf::Result::Success) {
        if (error != nullptr) *error = why.empty() ? gltf::resultName(static_cast<int>(result)) : why;
        return false;
    }
    const auto take = [&](const std::optional<std::string>& uri, const char* what, size_t index) {
        // A buffer or image without a URI names no file, and a "data:" URI carries its bytes
        // itself; neither is a companion.
        if (!uri || uri->compare(0, 5, "data:") == 0) return true;
        const std::string name = gltf::decodeUri(*uri);
        const std::string problem = gltf::fileUriProblem(*uri, name);
        if (!problem.empty() || uri->find("://") != std::string::npos) {
            if (error != nullptr)
                *error = std::string(what) + "[" + std::to_string(index) + "].uri" +
                         (problem.empty() ? gltf::uriText(*uri) + " is a web address" : problem);
            return false;
        }
        // Compared after decoding, so two spellings of one name give one entry.
        if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
        return true;
    };
    for (size_t i = 0; i < doc.buffers.size(); ++i)
        if (!take(doc.buffers[i].uri, "buffers", i)) return false;
    for (size_t i = 0; i < doc.images.size(); ++i)
        if (!take(doc.images[i].uri, "images", i)) return false;
    return true;
}

std::string renameLevelFiles(const std::string& text, const std::map<std::string, std::string>& renamed) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;  // text before this has gone to `out`
    eachLine(text, [&](const std::vector<std::string>& tokens, const std::vector<TokenSpan>& spans, int, size_t begin,
                       size_t) {
        const FileWord word = fileWordOf(tokens);
        if (word.token < 0) return;
        const auto it = renamed.find(tokens[static_cast<size_t>(word.token)]);
        if (it == renamed.end()) return;
        const TokenSpan& span = spans[static_cast<size_t>(word.token)];
        // Spans count from the start of their line, hence `begin`. For "import a.glb" on the first
        // line the word spans 7 to 12: "import " is copied, the new name follows, and `copied`
        // becomes 12. A line has at most one file word, so `copied` never moves back.
        out.append(text, copied, begin + span.begin - copied);
        out += quoteString(it->second);
        copied = begin + span.end;
    });
    // Copies the rest after the last replacement, or the whole text when nothing was renamed.
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace velko
