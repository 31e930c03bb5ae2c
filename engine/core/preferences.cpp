// A preferences file: where it lives, reading, writing, and the values as switches, numbers
// and words.

#include "engine/core/preferences.h"

#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace velko {

namespace {

constexpr uint64_t kMaxPreferencesBytes = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// An absolute folder from an environment variable, or empty.
std::string folderFrom(const char* variable) {
    const char* value = std::getenv(variable);
    // A relative path counts as unset, so pathIn moves on to its next choice.
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

// Builds the path of a preferences file without touching the disk. With XDG_CONFIG_HOME unset and
// HOME=/home/u, "velko" and "editor.prefs" give /home/u/.config/velko/editor.prefs. An empty
// result means the folder name was refused or neither variable holds an absolute path.
std::string Preferences::pathIn(std::string_view folder, std::string_view file) {
    // The folder must be a single plain path component: a slash or ".." would lead out of the
    // configuration folder.
    const bool plain = !folder.empty() && folder != "." && folder != ".." &&
                       std::none_of(folder.begin(), folder.end(), [](char c) {
                           return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                       });
    if (!plain) return {};
    std::string config = folderFrom("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = folderFrom("HOME");
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/" + std::string(folder) + "/" + std::string(file);
}

std::string Preferences::defaultPath() { return pathIn("velko", "editor.prefs"); }

// Replaces the current entries with those of the file. A missing file is a success with no
// entries. False does not always mean that nothing was read: after a bad line or too many entries,
// the good entries are kept and the message only tells what was left out.
bool Preferences::load(const std::string& path, std::string* error) {
    mEntries.clear();
    mIndex.clear();
    mSetHere.clear();
    if (!fileExists(path)) return true;
    std::string why;
    const std::optional<std::string> text = readTextFile(path, kMaxPreferencesBytes, &why);
    if (!text) {
        if (error != nullptr) *error = printableText(path) + ": " + why;
        return false;
    }
    std::string problems;
    size_t start = 0, number = 0, ignored = 0;
    // The last line needs no newline: without one, end becomes the text's size and start ends up
    // one past it, which stops the loop.
    while (start <= text->size()) {
        const size_t end = std::min(text->find('\n', start), text->size());
        const std::string_view line = trimmed(std::string_view(*text).substr(start, end - start));
        start = end + 1;
        ++number;
        if (line.empty() || line.front() == '#') continue;
        // The key ends at the first blank and the value is the rest, inner blanks included: "title
        // My scene" gives "title" and "My scene".
        size_t blank = 0;
        while (blank < line.size() && !isBlank(line[blank])) ++blank;
        const std::string_view value = trimmed(line.substr(blank));
        if (value.empty()) {
            // Only the first line without a value is described; later ones are skipped without a
            // message.
            if (problems.empty()) {
                problems = printableText(path) + " line " + std::to_string(number) + ": " +
                           printableText(std::string(line.substr(0, 64))) + " needs a value";
            }
            continue;
        }
        const std::string_view key = line.substr(0, blank);
        // At the cap a known key is still accepted, since it replaces a value and adds no entry; a
        // repeated key therefore ends with its last value.
        if (mEntries.size() >= kMaxPreferenceEntries && find(key) == nullptr) {
            ++ignored;
            continue;
        }
        // set marks the entry as set by this run, so the mark is taken back here; save relies on
        // it to tell which entries it may drop.
        mSetHere[set(key, std::string(value))] = false;  // read, not set
    }
    if (ignored > 0) {
        problems += (problems.empty() ? printableText(path) + ": " : std::string("; ")) + std::to_string(ignored) +
                    (ignored == 1 ? " entry" : " entries") + " past the first " + std::to_string(kMaxPreferenceEntries) +
                    " ignored";
    }
    if (problems.empty()) return true;
    if (error != nullptr) *error = problems;
    return false;
}

bool Preferences::save(const std::string& path, std::string* error) const {
    // A file read full gets no more entries: those it gave last that this run never set make
    // room for the ones it did (a key added at the end would be past the cap next time).
    std::vector<bool> written(mEntries.size(), true);
    size_t over = mEntries.size() > kMaxPreferenceEntries ? mEntries.size() - kMaxPreferenceEntries : 0;
    // Walks from the end, so the latest unset entries go first. With a cap of 4, entries a b c d
    // read from the file and e set in this run, d is left out and the file gets a b c e. mEntries
    // itself keeps all five.
    for (size_t i = mEntries.size(); i-- > 0 && over > 0;) {
        if (!mSetHere[i]) {
            written[i] = false;
            --over;
        }
    }
    // The '#' makes load skip the heading as a comment.
    std::string text = "# " + mHeading + "\n";
    for (size_t i = 0; i < mEntries.size(); ++i)
        if (written[i]) text += mEntries[i].first + " " + mEntries[i].second + "\n";
    const std::string folder = parentPath(path);
    std::string why;
    if (!folder.empty() && !createDirectories(folder, &why)) {
        if (error != nullptr) *error = "could not make the folder " + printableText(folder) + ": " + why;
        return false;
    }
    if (!writeFile(path, text.data(), text.size(), &why)) {
        if (error != nullptr) *error = "could not write " + printableText(path) + ": " + why;
        return false;
    }
    return true;
}

// Returns a pointer into mEntries, or null for an unknown key. Adding or erasing entries can make
// the pointer invalid, so use it before the next change.
const std::string* Preferences::find(std::string_view key) const {
    const auto found = mIndex.find(std::string(key));
    return found == mIndex.end() ? nullptr : &mEntries[found->second].second;
}

// The words match in lower case only; "True" or any other text gives the fallback, just as a
// missing key does.
bool Preferences::getBool(std::string_view key, bool fallback) const {
    const std::string* v = find(key);
    if (v == nullptr) return fallback;
    if (*v == "true" || *v == "on" || *v == "yes" || *v == "1") return true;
    if (*v == "false" || *v == "off" || *v == "no" || *v == "0") return false;
    return fallback;
}

void Preferences::setBool(std::string_view key, bool value) { set(key, value ? "true" : "false"); }

double Preferences::getNumber(std::string_view key, double fallback, double least, double most) const {
    const std::string* v = find(key);
    if (v == nullptr) return fallback;
    char* end = nullptr;
    const double value = std::strtod(v->c_str(), &end);
    // The number must fill the whole value, so "12px" gives the fallback. A value outside least to
    // most also gives the fallback and is not clamped: with 0 to 1, "1.5" is ignored.
    const bool whole = end != nullptr && end != v->c_str() && *end == '\0';
    return whole && std::isfinite(value) && value >= least && value <= most ? value : fallback;
}

void Preferences::setNumber(std::string_view key, double value) {
    char text[32];
    // %g keeps six significant digits, so 1234567 is stored as 1.23457e+06 and reads back as
    // 1234570.
    std::snprintf(text, sizeof text, "%g", value);
    set(key, text);
}

std::string Preferences::getText(std::string_view key, std::string_view fallback) const {
    const std::string* v = find(key);
    return v != nullptr ? *v : std::string(fallback);
}

void Preferences::setText(std::string_view key, std::string_view value) {
    std::string line(value);
    for (char& c : line) {
        // An entry is one line of the file, so a line break inside the value would end it early
        // and make load read the rest as another entry.
        if (c == '\n' || c == '\r') c = ' ';
    }
    set(key, std::string(trimmed(line)));
}

void Preferences::erase(std::string_view key) {
    const auto found = mIndex.find(std::string(key));
    if (found == mIndex.end()) return;
    const size_t at = found->second;
    mIndex.erase(found);
    mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(at));
    mSetHere.erase(mSetHere.begin() + static_cast<std::ptrdiff_t>(at));
    // Entries behind the erased one moved down a place, so their positions must follow: after
    // erasing a from a b c, b goes from 1 to 0 and c from 2 to 1.
    for (auto& [name, place] : mIndex) {
        if (place > at) --place;
    }
}

// Adds or replaces an entry, marks it as set by this run and returns its position. mIndex maps a
// key to its place in mEntries, and mSetHere runs parallel to mEntries, so the three must change
// together.
size_t Preferences::set(std::string_view key, std::string value) {
    std::string word(key);
    for (char& c : word) {
        // A blank would end the key early when load splits the line, so "last file" is stored as
        // "last_file".
        if (isBlank(c) || c == '\n') c = '_';
    }
    // The size before the append is the position the new entry gets below; a known key keeps its
    // old place, and so its order in the file.
    const auto [at, added] = mIndex.try_emplace(word, mEntries.size());
    if (!added) {
        mEntries[at->second].second = std::move(value);
        mSetHere[at->second] = true;
        return at->second;
    }
    mEntries.emplace_back(std::move(word), std::move(value));
    mSetHere.push_back(true);
    return mEntries.size() - 1;
}

}  // namespace velko
