#include "engine/core/out_of_memory.h"

#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace velko {
namespace {

// A program body that runs out of memory ends with status 1 and one line naming what it was
// doing, instead of an abort; a body that returns keeps its status.
TEST(OutOfMemory, TheGuardTurnsBadAllocIntoOneLineAndStatusOne) {
    setActivity("importing", "models/Huge.glb");
    EXPECT_STREQ(activity(), "importing models/Huge.glb");
    const size_t mark = logHistory().size();
    EXPECT_EQ(guardOutOfMemory([]() -> int { throw std::bad_alloc(); }), 1);
    ASSERT_EQ(logHistory().size(), mark + 1);
    EXPECT_EQ(logHistory().back().text, "out of memory while importing models/Huge.glb");
    EXPECT_EQ(logHistory().back().level, static_cast<int>(LogLevel::Error));
    EXPECT_EQ(guardOutOfMemory([] { return 7; }), 7);

    setActivity(std::string(600, 'x').c_str());  // cut to the buffer, never past it
    EXPECT_EQ(std::string(activity()).size(), 511u);
    setActivity("running the frames");
}

}  // namespace
}  // namespace velko
