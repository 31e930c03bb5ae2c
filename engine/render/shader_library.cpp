#include "engine/render/shader_library.h"

#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace velko {

namespace {

// Files nest at most this many levels below the requested one; deeper ones are left out.
constexpr int kMaxIncludeDepth = 16;

// Shader sources are small: a larger file in the folder is never read.
constexpr uint64_t kMaxShaderFileBytes = uint64_t(4) << 20;

// True when `name` names a file inside the shader folder: a relative path of ordinary
// elements. An absolute path, a ".." element, a backslash (a separator on Windows) or a
// zero byte could reach any file on disk, so such names are refused.
bool isInsideShaderFolder(std::string_view name) {
    if (name.empty()) return true;  // found nowhere, as any missing name
    if (name.front() == '/' || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view element = name.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") return false;
        start = end + 1;
    }
    return true;
}

// Why `name` gave no text from the folder `directory` (empty: the built-in table only), for
// the message: "no such file", "not a regular file", "larger than N bytes", ...
std::string whyShaderNotRead(const std::string& directory, const std::string& name) {
    if (!isInsideShaderFolder(name)) return "not a path inside the shader folder";
    if (directory.empty()) return "no such file";
    const std::string path = directory + "/" + name;
    if (!resolvesInsideFolder(directory, path)) return "leads outside the shader folder";
    if (!fileExists(path)) return "no such file";
    std::string why;
    const std::optional<std::string> text = readTextFile(path, kMaxShaderFileBytes, &why);
    if (text && text->empty()) return "the file is empty";
    return text ? "cannot be read" : why;
}

}  // namespace

ShaderLibrary& ShaderLibrary::instance() {
    static ShaderLibrary library(defaultDirectory());
    return library;
}

std::string ShaderLibrary::defaultDirectory() {
    std::string candidate = dataRoot() + "/engine/shaders";
    return fileExists(candidate) ? candidate : std::string();
}

ShaderLibrary::ShaderLibrary(std::string dir, const EmbeddedShader* builtIn)
    : directory(std::move(dir)), table(builtIn) {
    log(LogLevel::Info, "Shaders: %s",
        directory.empty() ? "built in" : (directory + " (hot reload on)").c_str());
}

std::string ShaderLibrary::source(const std::string& name) { return read(name, nullptr); }

std::string ShaderLibrary::read(const std::string& name, std::string* from) {
    if (!isInsideShaderFolder(name)) return std::string();
    std::string why;  // why the folder gave no text, when it has none
    if (!directory.empty()) {
        std::string path = directory + "/" + name;
        // A link inside the folder may not lead out of it either: such a file, a device or a
        // huge file is never read (the built-in copy of the name is used, when there is one).
        const bool inside = resolvesInsideFolder(directory, path);
        if (!inside)
            log(LogLevel::Warn, "Shaders: %s leads outside the shader folder and is not read",
                printableText(name).c_str());
        if (std::optional<std::string> text = inside ? readTextFile(path, kMaxShaderFileBytes, &why) : std::nullopt) {
            times[path] = static_cast<long long>(fileTime(path));
            if (from != nullptr) *from = std::move(path);
            return std::move(*text);
        }
        if (inside && why == "cannot open the file") why = openFailureReason(path);
    }
    if (table != nullptr) {
        for (const EmbeddedShader* e = table; e->name != nullptr; ++e) {
            if (std::strlen(e->name) == name.size() &&
                std::memcmp(e->name, name.data(), name.size()) == 0) {
                // An installed folder missing a file runs on the copy built into the program,
                // which may be older or newer than the rest of the folder: said, once.
                if (!directory.empty() && !why.empty() && builtInNoted.insert(name).second)
                    log(LogLevel::Info, "Shaders: %s/%s: %s; using the built-in copy", directory.c_str(),
                        printableText(name).c_str(), why.c_str());
                if (from != nullptr) *from = name + " (built in)";
                return e->source != nullptr ? std::string(e->source) : std::string();
            }
        }
    }
    return std::string();
}

std::string ShaderLibrary::load(const std::string& name, std::vector<ShaderTextOrigin>* origins) {
    Request request;
    request.origins = origins;
    if (origins != nullptr) origins->clear();
    expand(name, request, 0);
    return std::move(request.out);
}

void ShaderLibrary::expand(const std::string& name, Request& request, int depth) {
    std::vector<std::string>& included = request.included;
    std::string& out = request.out;
    for (const std::string& done : included) {
        if (done == name) return;
    }
    // Entered before the text is fetched, so a missing file is reported once per request.
    included.push_back(name);

    std::string from;
    const std::string text = read(name, request.origins != nullptr ? &from : nullptr);
    if (text.empty()) {
        if (name.empty())
            log(LogLevel::Error, "Shaders: an empty file name");
        else
            log(LogLevel::Error, "Shaders: %s: %s", printableText(name).c_str(),
                whyShaderNotRead(directory, name).c_str());
        return;
    }

    static constexpr char kInclude[] = "#include";
    static constexpr size_t kIncludeLen = sizeof(kInclude) - 1;

    // The lines from here on are this file's, from `lineNumber + 1` on (again after each
    // include line, whose own text is left out).
    bool segmentOpen = false;
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos) lineEnd = text.size();  // last line, not empty here
        ++lineNumber;
        const std::string_view line(text.data() + start, lineEnd - start);
        start = lineEnd + 1;

        // An include line has "#include" first, after nothing but blanks and tabs; the
        // first occurrence decides, so "// #include" stays an ordinary line.
        size_t at = line.find(kInclude);
        bool isInclude = at != std::string_view::npos && line.find_first_not_of(" \t") == at;
        if (!isInclude) {
            if (request.origins != nullptr && !segmentOpen)
                request.origins->push_back({request.lines + 1, lineNumber, from});
            segmentOpen = true;
            out.append(line);
            out.push_back('\n');
            ++request.lines;
            continue;
        }
        segmentOpen = false;
        size_t open = line.find('"', at + kIncludeLen);
        size_t close = (open == std::string_view::npos || open + 1 >= line.size())
                           ? std::string_view::npos
                           : line.find('"', open + 1);
        if (close == std::string_view::npos) {
            log(LogLevel::Error, "Shaders: %s:%d: bad #include", printableText(name).c_str(), lineNumber);
            continue;
        }
        const std::string includedName(line.substr(open + 1, close - open - 1));
        if (!isInsideShaderFolder(includedName)) {
            log(LogLevel::Error, "Shaders: %s:%d: #include \"%s\" is not a path inside the shader folder",
                printableText(name).c_str(), lineNumber, printableText(includedName).c_str());
            continue;
        }
        if (depth + 1 > kMaxIncludeDepth) {
            // A file already present would be left out anyway; only a lost one is news.
            if (std::find(included.begin(), included.end(), includedName) == included.end()) {
                log(LogLevel::Error, "Shaders: %s:%d: #include \"%s\" nests deeper than %d levels; left out",
                    printableText(name).c_str(), lineNumber, printableText(includedName).c_str(),
                    kMaxIncludeDepth);
            }
            continue;
        }
        expand(includedName, request, depth + 1);
    }
}

bool ShaderLibrary::reloadChanged() {
    bool changed = false;
    for (auto& [path, stored] : times) {
        long long now = static_cast<long long>(fileTime(path));
        if (now != stored) {
            stored = now;
            changed = true;
        }
    }
    return changed;
}

}  // namespace velko
