#include "engine/core/out_of_memory.h"

#include "engine/core/log.h"

#include <cstdio>
#include <cstring>

namespace velko {

namespace {

char gActivity[512] = "starting";

}  // namespace

void setActivity(const char* what, const char* detail) {
    if (detail == nullptr)
        std::snprintf(gActivity, sizeof gActivity, "%s", what);
    else
        std::snprintf(gActivity, sizeof gActivity, "%s %s", what, detail);
}

const char* activity() { return gActivity; }

void reportOutOfMemory() {
    // The failed allocation was never made and unwinding freed what the frames held, so the
    // log usually has room again; if not, the line still reaches standard error.
    try {
        log(LogLevel::Error, "out of memory while %s", gActivity);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "[velko:error] out of memory while %s\n", gActivity);
        std::fflush(stderr);
    }
}

}  // namespace velko
