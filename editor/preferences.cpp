// The editor's preferences file: reading, writing, and the values as switches.

#include "editor/preferences.h"

#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace velko {

namespace {

// Preferences are kept as an ordered list of key and value strings, and text is turned into a
// switch or number only when a getter asks. Loading passes each usable line through the same
// setter that the typed setters use, so a key occurs once in the list. Saving writes that list
// back as "key value" lines, the form loading splits at the first blank.
constexpr const char* kFileName = "editor.prefs";
constexpr uint64_t kMaxPreferencesBytes = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// An absolute folder from an environment variable, or empty.
std::string folderFrom(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

// With XDG_CONFIG_HOME unset or relative and HOME "/home/u", this gives
// "/home/u/.config/velko/editor.prefs"; with neither absolute, it is empty.
std::string Preferences::defaultPath() {
    std::string config = folderFrom("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = folderFrom("HOME");
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/velko/" + kFileName;
}

// A missing file counts as success with no entries. A line without a value makes the result false,
// yet the other lines are still loaded.
bool Preferences::load(const std::string& path, std::string* error) {
    mEntries.clear();
    if (!fileExists(path)) return true;
    std::string why;
    const std::optional<std::string> text = readTextFile(path, kMaxPreferencesBytes, &why);
    if (!text) {
        if (error != nullptr) *error = printableText(path) + ": " + why;
        return false;
    }
    std::string problems;
    size_t start = 0, number = 0;
    while (start <= text->size()) {
        // A last line without a newline ends at the text's size; start then passes the size and
        // the loop stops.
        const size_t end = std::min(text->find('\n', start), text->size());
        const std::string_view line = trimmed(std::string_view(*text).substr(start, end - start));
        start = end + 1;
        ++number;
        if (line.empty() || line.front() == '#') continue;
        size_t blank = 0;
        while (blank < line.size() && !isBlank(line[blank])) ++blank;
        const std::string_view value = trimmed(line.substr(blank));
        if (value.empty()) {
            // Only the first bad line is reported.
            if (problems.empty()) {
                problems = printableText(path) + " line " + std::to_string(number) + ": " +
                           printableText(std::string(line.substr(0, 64))) + " needs a value";
            }
            continue;
        }
        set(line.substr(0, blank), std::string(value));
    }
    if (problems.empty()) return true;
    if (error != nullptr) *error = problems;
    return false;
}

// Comments from a loaded file are not kept, since only this heading and the entries are written.
bool Preferences::save(const std::string& path, std::string* error) const {
    std::string text = "# velko-editor preferences\n";
    for (const auto& [key, value] : mEntries) text += key + " " + value + "\n";
    const std::string folder = parentPath(path);
    if (!folder.empty() && !createDirectories(folder)) {
        if (error != nullptr) *error = "could not make the folder " + printableText(folder);
        return false;
    }
    if (!writeFile(path, text.data(), text.size())) {
        if (error != nullptr) *error = "could not write " + printableText(path);
        return false;
    }
    return true;
}

// The words match in lower case only: "True" gives the fallback.
bool Preferences::getBool(std::string_view key, bool fallback) const {
    for (const auto& [k, v] : mEntries) {
        if (k != key) continue;
        if (v == "true" || v == "on" || v == "yes" || v == "1") return true;
        if (v == "false" || v == "off" || v == "no" || v == "0") return false;
        return fallback;
    }
    return fallback;
}

void Preferences::setBool(std::string_view key, bool value) { set(key, value ? "true" : "false"); }

// A number outside the range gives the fallback, not the nearest limit, and so does trailing text,
// as in "12px".
double Preferences::getNumber(std::string_view key, double fallback, double least, double most) const {
    for (const auto& [k, v] : mEntries) {
        if (k != key) continue;
        char* end = nullptr;
        const double value = std::strtod(v.c_str(), &end);
        const bool whole = end != nullptr && end != v.c_str() && *end == '\0';
        return whole && std::isfinite(value) && value >= least && value <= most ? value : fallback;
    }
    return fallback;
}

void Preferences::setNumber(std::string_view key, double value) {
    char text[32];
    // %g keeps six significant digits, so 1234567 is stored as 1.23457e+06.
    std::snprintf(text, sizeof text, "%g", value);
    set(key, text);
}

// Blanks in a key become "_" ("grid size" is stored as "grid_size"), because loading would take
// the second word as the value. An existing key keeps its place.
void Preferences::set(std::string_view key, std::string value) {
    std::string word(key);
    for (char& c : word) {
        if (isBlank(c) || c == '\n') c = '_';
    }
    for (auto& entry : mEntries) {
        if (entry.first == word) {
            entry.second = std::move(value);
            return;
        }
    }
    mEntries.emplace_back(std::move(word), std::move(value));
}

}  // namespace velko
