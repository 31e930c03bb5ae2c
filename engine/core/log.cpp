#include "engine/core/log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

namespace velko {

namespace {

constexpr size_t kHistoryLimit = 1000;  // entries kept at most
constexpr size_t kHistoryTrim = 100;    // oldest entries dropped when a message finds it full
constexpr size_t kLineBytes = 1024;     // formatting buffer, terminator included

// Constant-initialised so that logging works even from other static initialisers.
constinit std::vector<LogEntry> gHistory;
constinit int gMinLevel = static_cast<int>(LogLevel::Info);

const char* const kLevelNames[4] = {"debug", "info", "warn", "error"};

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendEscapedByte(std::string& out, unsigned char b) {
    out += "\\x";
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
}

// Bytes in the well-formed UTF-8 sequence that starts at text[at] (Unicode's table 3-7: no
// overlong forms, no surrogates, nothing past U+10FFFF); 0 when none starts there.
size_t utf8SequenceAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    const unsigned b0 = byte(0);
    const auto follows = [&](size_t i, unsigned lo, unsigned hi) { return byte(i) >= lo && byte(i) <= hi; };
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        return follows(1, lo, hi) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return follows(1, lo, hi) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// The text with every byte that belongs to no well-formed UTF-8 sequence written as \xHH
// (and, with `controls`, every control byte too), so that a terminal, a log file reader or
// the editor's font never meets bytes of another encoding. At most `limit` bytes come out,
// cut before a sequence or an escape that would not fit whole.
std::string escapedText(std::string_view text, bool controls, size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit));
    for (size_t at = 0; at < text.size();) {
        const auto b = static_cast<unsigned char>(text[at]);
        const size_t n = utf8SequenceAt(text, at);
        const bool escape = n == 0 || (controls && (b < 32 || b == 127));
        if (out.size() + (escape ? 4 : n) > limit) break;
        if (escape) {
            appendEscapedByte(out, b);
            ++at;
        } else {
            out.append(text.substr(at, n));
            at += n;
        }
    }
    return out;
}

// True when the whole text is well-formed UTF-8 (the common case, which then needs no copy).
bool isUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8SequenceAt(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

}  // namespace

void log(LogLevel level, const char* format, ...) {
    char buffer[kLineBytes];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) buffer[0] = '\0';  // an encoding error: record an empty line rather than garbage
    std::string_view formatted(buffer);
    // A message cut at the buffer's end may have lost the last bytes of a character: that is
    // the cut's doing, not bad input, so the stub goes rather than being escaped.
    if (n >= static_cast<int>(sizeof buffer)) {
        const auto at = [&](size_t i) { return static_cast<unsigned char>(formatted[i]); };
        size_t lead = formatted.size();
        while (lead > 0 && formatted.size() - lead < 3 && (at(lead - 1) & 0xC0) == 0x80) --lead;
        if (lead > 0 && at(lead - 1) >= 0xC2 && at(lead - 1) <= 0xF4) {
            const unsigned b = at(lead - 1);
            const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            if (formatted.size() - (lead - 1) < length) formatted = formatted.substr(0, lead - 1);
        }
    }
    // Bytes of another encoding (a Latin-1 file name, a broken line of a file) are written as
    // \xHH: the terminal, whatever reads the output as UTF-8, and the editor's log panel all
    // see the same text.
    std::string text = isUtf8(formatted) ? std::string(formatted) : escapedText(formatted, false, kLineBytes - 1);

    if (gHistory.size() >= kHistoryLimit)
        gHistory.erase(gHistory.begin(), gHistory.begin() + kHistoryTrim);
    const int value = static_cast<int>(level);
    gHistory.push_back(LogEntry{value, seconds(), text});

    if (value >= gMinLevel) {
        std::FILE* stream = value >= static_cast<int>(LogLevel::Warn) ? stderr : stdout;
        const char* name = (value >= 0 && value <= 3) ? kLevelNames[value] : "?";
        // The text is an argument, never a format: a '%' in it prints as itself.
        std::fprintf(stream, "[velko:%s] %s\n", name, text.c_str());
        std::fflush(stream);
    }
}

void setLogLevel(LogLevel level) { gMinLevel = static_cast<int>(level); }

const std::vector<LogEntry>& logHistory() { return gHistory; }

double seconds() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point origin = Clock::now();
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin).count();
    return static_cast<double>(ns) / 1000000000.0;
}

std::string printableText(std::string_view text) {
    return escapedText(text, true, std::numeric_limits<size_t>::max());
}

}  // namespace velko
