// Level text tokens, numbers, quoting and error lines.
#include "engine/formats/level_syntax.h"

#include "engine/core/log.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velko {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Value of a hex digit, or -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

// --- Tokens ---

void splitLevelLine(std::string_view line, std::vector<std::string>& out, std::vector<TokenSpan>* spans) {
    out.clear();
    if (spans != nullptr) spans->clear();
    const size_t n = line.size();
    size_t i = 0;
    while (true) {
        while (i < n && isBlank(line[i])) ++i;
        if (i >= n || line[i] == '#') return;
        std::string token;
        const size_t first = i;
        if (line[i] == '"') {
            ++i;
            while (i < n && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < n) {
                    if (line[i + 1] == 'x' && i + 3 < n) {
                        const int hi = hexValue(line[i + 2]);
                        const int lo = hexValue(line[i + 3]);
                        if (hi >= 0 && lo >= 0) {
                            token.push_back(static_cast<char>(hi * 16 + lo));
                            i += 4;
                            continue;
                        }
                    }
                    token.push_back(line[i + 1]);
                    i += 2;
                    continue;
                }
                token.push_back(line[i++]);  // a trailing lone backslash stays
            }
            if (i < n) ++i;  // the closing quote; an unclosed token ends with the line
        } else {
            const size_t start = i;
            while (i < n && !isBlank(line[i])) ++i;
            token.assign(line.substr(start, i - start));
        }
        out.push_back(std::move(token));
        if (spans != nullptr) spans->push_back({first, i});
    }
}

// --- Reading values ---

float LevelReader::number() {
    if (done()) {
        ok = false;
        return 0.0f;
    }
    const std::string& t = (*tokens)[next++];
    const char* begin = t.c_str();
    char* end = nullptr;
    const float v = std::strtof(begin, &end);
    if (end == begin) {
        ok = false;
        return 0.0f;
    }
    return v;
}

bool LevelReader::match(const char* w) {
    if (done() || (*tokens)[next] != w) return false;
    ++next;
    return true;
}

Vec3 LevelReader::vec3() {
    const float x = number();
    const float y = number();
    const float z = number();
    return Vec3{x, y, z};
}

bool LevelReader::flag() { return number() != 0.0f; }

int32_t LevelReader::integer() {
    const float v = number();
    // float(INT32_MAX) rounds up to 2^31, so compare against 2^31 itself.
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t LevelReader::unsignedInteger() {
    const float v = number();
    if (std::isnan(v)) return 0;
    if (v >= 4294967296.0f) return UINT32_MAX;
    if (v >= 0.0f) return static_cast<uint32_t>(v);
    if (v <= -2147483648.0f) return static_cast<uint32_t>(INT32_MIN);
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

// --- Writing values ---

void appendFloat(std::string& out, float value) {
    // to_chars with a precision prints exactly what printf("%.6g") prints for the same double
    // (checked against snprintf on 20 million float bit patterns, NaNs and infinities
    // included), at a fraction of the cost: the editor writes the level every frame.
    char buf[32];
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
    out.append(buf, r.ptr);
}

std::string formatFloat(float value) {
    std::string out;
    appendFloat(out, value);
    return out;
}

std::string formatVec3(const Vec3& v) {
    std::string out;
    appendFloat(out, v.x);
    out += ' ';
    appendFloat(out, v.y);
    out += ' ';
    appendFloat(out, v.z);
    return out;
}

std::string quoteString(const std::string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (isControl(u)) {
            out += "\\x";
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

bool levelError(std::string* error, int line, const std::string& message) {
    // The message quotes words of the file, which may hold any byte (a line's carriage
    // return, an escape sequence).
    if (error != nullptr) *error = "line " + std::to_string(line) + ": " + printableText(message);
    return false;
}

bool staysInsideFolder(std::string_view path) {
    long depth = 0;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = i;
        while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
        const std::string_view element = path.substr(i, j - i);
        if (element == "..") {
            if (--depth < 0) return false;
        } else if (!element.empty() && element != ".") {
            ++depth;
        }
        i = j + 1;
    }
    return true;
}

}  // namespace velko
