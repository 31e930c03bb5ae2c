#pragma once
// The field tables of the level format: a statement is a keyword, a head (the words right
// after it) and a table of fields. A field row reads and writes its values in one place, so
// a field cannot be added to the reader and forgotten in the writer. The entity statements
// (level_entities.cpp) and the level-wide settings lines (level_settings.cpp) use them.

#include "engine/formats/level_internal.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace velko {

inline void readValue(LevelReader& r, float& v) { v = r.number(); }
inline void readValue(LevelReader& r, Vec3& v) { v = r.vec3(); }
inline void readValue(LevelReader& r, bool& v) { v = r.flag(); }
inline void readValue(LevelReader& r, int32_t& v) { v = r.integer(); }
inline void readValue(LevelReader& r, uint32_t& v) { v = r.unsignedInteger(); }

inline void putValue(std::string& out, float v) { putFloat(out, v); }
inline void putValue(std::string& out, const Vec3& v) { putVec3(out, v); }
inline void putValue(std::string& out, bool v) { putFlag(out, v); }
inline void putValue(std::string& out, int32_t v) { out += std::to_string(v); }
inline void putValue(std::string& out, uint32_t v) { out += std::to_string(v); }

// Values after the first one of a field or head are separated by one blank.
template <class... V>
void putValues(std::string& out, const V&... v) {
    bool first = true;
    ((first ? void(first = false) : void(out += ' '), putValue(out, v)), ...);
}

// One field of a component statement: its keyword, how its values are read into the
// component and written from it, and when the writer writes it.
template <class C>
struct FieldRow {
    const char* keyword;
    // Reads the values after the keyword; false with `message` for a statement error.
    bool (*read)(LevelParse& p, LevelReader& r, C& c, std::string& message);
    // Writes the whole field, "  keyword values", as often as it occurs (zero times too).
    void (*write)(std::string& out, const char* keyword, const Assets& assets, const C& c);
    bool (*written)(const C& c) = nullptr;  // null: always written
    // Copies the field's members from `from` (rows of plain members have one; null for the
    // others).
    void (*assign)(C& to, const C& from) = nullptr;
};

template <class T, class C>
C classOf(T C::*);
template <auto M>
using ClassOf = decltype(classOf(M));

// A field whose values are the members M..., read and written in that order.
template <auto M0, auto... M>
constexpr FieldRow<ClassOf<M0>> row(const char* keyword,
                                    bool (*written)(const ClassOf<M0>&) = nullptr) {
    using C = ClassOf<M0>;
    return {keyword,
            [](LevelParse&, LevelReader& r, C& c, std::string&) {
                readValue(r, c.*M0);
                (readValue(r, c.*M), ...);
                return true;
            },
            [](std::string& out, const char* key, const Assets&, const C& c) {
                field(out, key);
                putValues(out, c.*M0, c.*M...);
            },
            written,
            [](C& to, const C& from) {
                to.*M0 = from.*M0;
                ((to.*M = from.*M), ...);
            }};
}

// The component's head (the words after the statement's keyword) and its fields.
template <class C>
struct Format {
    const char* keyword;
    // Reads the head into a component that holds the defaults; false with `message`.
    bool (*readHead)(LevelParse& p, LevelReader& r, C& c, std::string& message);
    // Writes what follows "  keyword ".
    void (*writeHead)(std::string& out, const Assets& assets, const C& c);
    const FieldRow<C>* fields;
    size_t fieldCount;
    bool loop;                           // fields in any order; else at most once, in table order
    bool (*written)(const C& c) = nullptr;  // null: every component is written
};

template <class C, size_t N>
constexpr Format<C> format(const char* keyword,
                           bool (*readHead)(LevelParse&, LevelReader&, C&, std::string&),
                           void (*writeHead)(std::string&, const Assets&, const C&),
                           const FieldRow<C> (&fields)[N], bool loop,
                           bool (*written)(const std::type_identity_t<C>&) = nullptr) {
    return {keyword, readHead, writeHead, fields, N, loop, written};
}

// Reads a statement's head and fields into `c` (a record of defaults, or the record the
// statement changes): in a loop in any order, or each at most once in table order with
// leftovers ignored. False with `message` for a statement error; a number that failed is
// left in r.ok for the caller to report.
template <class C>
[[nodiscard]] bool readFields(const Format<C>& F, LevelParse& p, LevelReader& r, C& c, std::string& message) {
    if (F.readHead != nullptr && !F.readHead(p, r, c, message)) return false;
    const FieldRow<C>* const end = F.fields + F.fieldCount;
    if (F.loop) {
        while (!r.done() && r.ok) {
            const std::string& w = r.word();
            const FieldRow<C>* f = F.fields;
            while (f != end && w != f->keyword) ++f;
            if (f == end) {
                message = std::string("unknown ") + F.keyword + " field '" + w + "'";
                return false;
            }
            if (!f->read(p, r, c, message)) return false;
        }
    } else {
        for (const FieldRow<C>* f = F.fields; f != end; ++f)
            if (r.match(f->keyword) && !f->read(p, r, c, message)) return false;
    }
    return true;
}

// Appends the fields of `c` the table writes, each as "  keyword values".
template <class C>
void writeFields(const Format<C>& F, std::string& out, const Assets& assets, const C& c) {
    for (size_t i = 0; i < F.fieldCount; ++i) {
        const FieldRow<C>& f = F.fields[i];
        if (f.written == nullptr || f.written(c)) f.write(out, f.keyword, assets, c);
    }
}

}  // namespace velko
