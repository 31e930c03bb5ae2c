#pragma once
// Preferences: choices of the user that outlive a run and belong to no level or project file (the
// editor's Realtime switch and panels, a game's quality). One small text file, one "key value"
// per line, '#' starting a comment line:
//
//     # velko-editor preferences
//     viewport.realtime false
//
//     Preferences prefs;
//     std::string error;
//     if (!prefs.load(Preferences::defaultPath(), &error)) log it;   // a missing file is fine
//     const bool realtime = prefs.getBool("viewport.realtime", true);
//     prefs.setBool("viewport.realtime", false);
//     if (!prefs.save(Preferences::defaultPath(), &error)) log it;
//
// Keys this build does not read are kept and written back in their place, so an older program
// never drops what a newer one stored; a key given twice is one entry (the last value wins),
// and a file is read in one pass up to kMaxPreferenceEntries entries. Main thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velko {

// Entries a preferences file gives at most; the keys past them are ignored (and so never
// written back). The editor keeps a few dozen: the rest can only be junk, which would
// otherwise be read at every start and written again with every change.
inline constexpr size_t kMaxPreferenceEntries = 1000;

class Preferences {
public:
    // `heading` is the comment line a saved file starts with ("velko-editor preferences").
    explicit Preferences(std::string heading = "velko-editor preferences") : mHeading(std::move(heading)) {}

    // "$XDG_CONFIG_HOME/FOLDER/FILE", or "$HOME/.config/FOLDER/FILE" when
    // XDG_CONFIG_HOME is unset or empty (or not an absolute path); empty when neither gives a
    // folder, or when `folder` is no single plain name (empty, "." or "..", or holding '/' or
    // a control byte), and then nothing is read or written.
    static std::string pathIn(std::string_view folder, std::string_view file);
    // The editor's: pathIn("velko", "editor.prefs").
    static std::string defaultPath();

    // Replaces the entries with the file's. A missing file is no error: no entries. A file
    // that cannot be read (or is larger than 1 MB) keeps no entries; a line without a key
    // and a value is left out, and so is every new key past kMaxPreferenceEntries. Either is
    // reported in *error, in one line ("editor.prefs line 3: lonely needs a value; 2 entries
    // past the first 1000 ignored"), and the function returns false; the entries read are kept.
    [[nodiscard]] bool load(const std::string& path, std::string* error);
    // Writes every entry (creating the folder when needed) in place of the old file, which a
    // failed write leaves as it was; past kMaxPreferenceEntries, the last entries the file gave
    // and this run never set are left out, so that the next run reads every one it set. False,
    // with the file and the system's reason in *error ("could not write PATH: no space left on
    // device"), when it fails.
    [[nodiscard]] bool save(const std::string& path, std::string* error) const;

    // The entry's value read as a switch: "true", "on", "yes" or "1"; "false", "off", "no"
    // or "0". `fallback` when there is no entry or it holds anything else.
    bool getBool(std::string_view key, bool fallback) const;
    // Sets (or adds, at the end) the entry. A key is one word: blanks in it become '_'.
    void setBool(std::string_view key, bool value);
    // The entry's value read as a finite number within [least, most]; `fallback` when there is
    // no entry, it is no number or it lies outside the range.
    double getNumber(std::string_view key, double fallback, double least, double most) const;
    void setNumber(std::string_view key, double value);
    // The entry's value as it stands; `fallback` without one. A value is one line: line breaks
    // set in it become blanks.
    std::string getText(std::string_view key, std::string_view fallback) const;
    void setText(std::string_view key, std::string_view value);
    // Removes the entry (nothing when there is none): the next save leaves it out.
    void erase(std::string_view key);

    const std::vector<std::pair<std::string, std::string>>& entries() const { return mEntries; }

private:
    // Sets (or adds) the entry; its place in mEntries.
    size_t set(std::string_view key, std::string value);
    // The entry of `key`, or null.
    const std::string* find(std::string_view key) const;

    std::vector<std::pair<std::string, std::string>> mEntries;  // key, value; in file order
    std::unordered_map<std::string, size_t> mIndex;             // key -> its place in mEntries
    std::vector<bool> mSetHere;                                 // per entry: set by this run (not only read)
    std::string mHeading;                                       // the saved file's first comment
};

}  // namespace velko
