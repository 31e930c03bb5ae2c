#pragma once
// The lexical layer of ".vlevel" text: lines cut into tokens, the token cursor that
// statements read numbers and words through, how values are printed and names quoted,
// and the one form of a parse error ("line N: message").
//
// Lines end at LF only; CR is an ordinary byte. Numbers go through strtof (C locale), so
// "0x10", "1e3", "inf" and "nan" read, and a token with a valid prefix ("2.5m") reads that
// prefix without complaint.

#include "engine/core/math.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velko {

// Cuts one line (without its LF) into tokens: blanks and tabs separate, '#' where a token
// would begin starts a comment, double quotes make one token of everything up to the next
// unescaped quote (or the end of the line). Inside quotes a backslash takes the next byte
// literally, except that "\x" followed by two hex digits stands for that byte (how the
// writer keeps control characters in names off the line). Clears and fills `out`, and
// `spans` (when given) with where each token stands in the line, quotes included.
struct TokenSpan {
    size_t begin = 0;  // first byte
    size_t end = 0;    // one past the last
};
void splitLevelLine(std::string_view line, std::vector<std::string>& out, std::vector<TokenSpan>* spans = nullptr);

// Cursor over the tokens of one statement. `ok` is cleared by every number that fails to
// read (missing, or no convertible prefix); the statement reader checks it once at the end.
struct LevelReader {
    const std::vector<std::string>* tokens = nullptr;  // the line's tokens; not owned
    size_t next = 1;                                   // next unread token; 1 skips the keyword
    bool ok = true;

    // True when every token has been read.
    bool done() const { return next >= tokens->size(); }
    // Tokens not read yet.
    size_t left() const { return done() ? 0 : tokens->size() - next; }
    // The next token, consumed. Call only when !done().
    const std::string& word() { return (*tokens)[next++]; }

    // The next token through strtof; 0 and `ok` cleared when none is left (the cursor then
    // stays) or it has no convertible prefix (the token is consumed either way).
    float number();
    // Consumes the next token when it equals `word` byte for byte.
    bool match(const char* word);
    // Three numbers: x, y, z.
    Vec3 vec3();
    // One number; true unless it is 0 (NaN counts as true).
    bool flag();
    // One number truncated toward zero, clamped to the int32 range first (NaN reads as 0).
    int32_t integer();
    // One number as an unsigned 32-bit value: truncated and clamped to [0, 2^32 - 1], except
    // that a negative value wraps as the int32 it truncates to (so -1 is 4294967295).
    uint32_t unsignedInteger();
};

// "%.6g".
std::string formatFloat(float value);
// formatFloat appended to `out` without a temporary string.
void appendFloat(std::string& out, float value);
// formatFloat of x, y, z joined by single blanks.
std::string formatVec3(const Vec3& v);
// The name in double quotes, with a backslash before every '"' and '\', and every control
// byte (below 0x20, and 0x7F) written as "\x" and two lower-case hex digits, so that a name
// with a line break cannot break its line. splitLevelLine reverses it exactly.
std::string quoteString(const std::string& name);

// Stores "line <line>: <message>" in *error when error is not null; returns false, so a
// reader can `return levelError(...)`.
bool levelError(std::string* error, int line, const std::string& message);

// True when walking the path's elements ('/' or '\' separated) never climbs above where it
// started through "..": "a/../b" stays, "../b" and "a/../../b" leave. A level may name
// files below its folder or the data root, not beside or above them.
bool staysInsideFolder(std::string_view path);

}  // namespace velko
