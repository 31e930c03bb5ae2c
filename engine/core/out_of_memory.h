#pragma once
// The programs' last line of defence against running out of memory: what the program is
// doing, and a guard around its main that turns an escaping std::bad_alloc into one log line
// "out of memory while <activity>" and exit status 1 instead of an abort.
//
//     int main(int argc, char** argv) {
//         return velko::guardOutOfMemory([&] { return run(argc, argv); });
//     }
//     ...
//     velko::setActivity("importing", path.c_str());
//
// Readers bound what outside input can make them allocate (import and particle budgets,
// file size limits); the guard catches what is left. Main thread only.

#include <new>

namespace velko {

// Sets the activity named by the out-of-memory line: `what`, then a blank and `detail` when
// given ("importing models/Duck.glb"). Copied into a fixed buffer (at most 511 bytes), so it
// allocates nothing.
void setActivity(const char* what, const char* detail = nullptr);
// The current activity; "starting" before the first setActivity.
const char* activity();
// Logs "out of memory while <activity>" at error level (straight to standard error when even
// the log cannot take the line).
void reportOutOfMemory();

// Runs a program's body; std::bad_alloc escaping it is reported and gives status 1.
template <class Body>
int guardOutOfMemory(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        return 1;
    }
}

}  // namespace velko
