#pragma once
// The engine log (one channel for every diagnostic message, with an in-memory history)
// and the engine clock.
//
// The log takes no lock: call it from the main thread only (job-pool batches never log).
// A message is UTF-8: bytes that are no part of well-formed UTF-8 are written as \xHH. Every
// message goes into the history (at most 1000 entries; when a message arrives while
// it is full, the oldest 100 are dropped first). Messages at or above the minimum console
// level (Info by default) are also printed as "[velko:<level>] <text>\n", Debug and Info on
// standard output, Warn and Error on standard error, and flushed at once.

#include <string>
#include <string_view>
#include <vector>

namespace velko {

// Message level; stored in the history as its int value.
enum class LogLevel : int {
    Debug = 0,
    Info = 1,
    Warn = 2,
    Error = 3,
};

// One history record.
struct LogEntry {
    int level = 0;     // a LogLevel value
    double time = 0;   // seconds() when the message was logged
    std::string text;  // the formatted message, at most 1023 bytes, no line end
};

// Formats (printf-style, cut to 1023 bytes) and records one message; prints it when the
// level is at or above the minimum console level.
void log(LogLevel level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Text from outside the program (a file name, a line of a file) as a message quotes it:
// every control byte (below 32, and 127) and every byte that is no part of well-formed UTF-8
// written as \xHH, so that a carriage return, an escape sequence or a NUL neither moves the
// terminal nor cuts the message, and a name in another encoding shows as its bytes.
std::string printableText(std::string_view text);

// Sets the minimum console level; lower entries still reach the history.
void setLogLevel(LogLevel level);

// The history, oldest first. The reference lives for the whole run; iterators are
// invalidated by the next log call.
const std::vector<LogEntry>& logHistory();

// Monotonic seconds since the first call of seconds() in the process. Thread-safe.
double seconds();

}  // namespace velko
