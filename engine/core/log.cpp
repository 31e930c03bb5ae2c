#include "engine/core/log.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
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

}  // namespace

void log(LogLevel level, const char* format, ...) {
    char buffer[kLineBytes];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) buffer[0] = '\0';  // an encoding error: record an empty line rather than garbage

    if (gHistory.size() >= kHistoryLimit)
        gHistory.erase(gHistory.begin(), gHistory.begin() + kHistoryTrim);
    const int value = static_cast<int>(level);
    gHistory.push_back(LogEntry{value, seconds(), std::string(buffer)});

    if (value >= gMinLevel) {
        std::FILE* stream = value >= static_cast<int>(LogLevel::Warn) ? stderr : stdout;
        const char* name = (value >= 0 && value <= 3) ? kLevelNames[value] : "?";
        // The text is an argument, never a format: a '%' in it prints as itself.
        std::fprintf(stream, "[velko:%s] %s\n", name, buffer);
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
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace velko
