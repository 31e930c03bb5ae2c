/*
 * Tests the loader that fills the table of OpenGL entry points: the order of the names, what
 * happens when some are missing, and when a driver's answer gives way to the library's own export.
 * Most tests load through a fake lookup whose addresses are computed from the table index, so a
 * pointer stored in the wrong slot is noticed. Those addresses are compared and never called.
 * Loading replaces pointers shared by the whole process, so the fixture resets the fakes before
 * each test and loads the real functions after it, which needs a working GL library on the
 * machine.
 */
#include "engine/platform/gl.h"

#include "engine/platform/gl_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

// Fake get-proc: every name gets a distinct fake address (never called) unless listed in
// gMissing.
std::set<std::string> gMissing;
// Counts lookups, including those answered with null, to show whether loading stops early.
int gAsked = 0;

// Gives -1 for a name outside the table. The address made from that, 0xFFF0, belongs to no entry,
// so asking for a wrong name shows up as a mismatch.
int indexOf(const char* name) {
    for (int i = 0; i < velko::kGlFunctionCount; ++i) {
        if (std::strcmp(velko::glFunctionName(i), name) == 0) return i;
    }
    return -1;
}

// Index 6 gives 0x10060. The base keeps every entry away from null and from the small values that
// count as driver errors.
void* fakeAddress(int index) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x10000 + 16 * index)); }

void* fakeGetProc(const char* name) {
    ++gAsked;
    if (gMissing.count(name) != 0) return nullptr;
    return fakeAddress(indexOf(name));
}

// The fakes overwrite the process-wide table; put the real entry points back afterwards so
// later GL tests in this program keep working.
class GlLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // These are globals and would otherwise carry over from the test before.
        gMissing.clear();
        gAsked = 0;
    }
    void TearDown() override { EXPECT_TRUE(velko::loadGl(velko::getGlProc, nullptr)); }
};

}  // namespace

TEST_F(GlLoader, TableKeepsItsOrder) {
    EXPECT_STREQ(velko::glFunctionName(0), "glGetString");
    EXPECT_STREQ(velko::glFunctionName(6), "glClear");
    // The required names come first and the two optional ones after them, so the required count
    // doubles as the index where the optional part begins.
    EXPECT_STREQ(velko::glFunctionName(velko::kGlRequiredFunctionCount - 1), "glIsEnabled");
    EXPECT_STREQ(velko::glFunctionName(109), "glGetQueryObjectui64v");
    EXPECT_STREQ(velko::glFunctionName(110), "glQueryCounter");
    // One past the last entry gives null instead of reading beyond the table.
    EXPECT_EQ(velko::glFunctionName(111), nullptr);
    std::set<std::string> unique;
    for (int i = 0; i < velko::kGlFunctionCount; ++i) unique.insert(velko::glFunctionName(i));
    // A name listed twice would fill two slots but count once in the set.
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(velko::kGlFunctionCount));
}

TEST_F(GlLoader, OneMissingRequiredNameFailsButEveryEntryIsAssigned) {
    gMissing = {"glBlitFramebuffer"};
    const char* missing = nullptr;
    EXPECT_FALSE(velko::loadGl(fakeGetProc, &missing));
    // The loader goes on after a failure, so no slot keeps a pointer from an earlier load.
    EXPECT_EQ(gAsked, velko::kGlFunctionCount);
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing, "glBlitFramebuffer");
    // Compares pointers and not text: the caller gets the table's own string, which outlives the
    // call and needs no freeing.
    EXPECT_EQ(missing, velko::glFunctionName(indexOf("glBlitFramebuffer")));  // the static name
    for (int i = 0; i < velko::kGlFunctionCount; ++i) {
        SCOPED_TRACE(velko::glFunctionName(i));
        const bool isMissing = std::strcmp(velko::glFunctionName(i), "glBlitFramebuffer") == 0;
        EXPECT_EQ(velko::glFunctionAddress(i), isMissing ? nullptr : fakeAddress(i));
    }
    // The entries are the callable pointers themselves.
    EXPECT_EQ(reinterpret_cast<void*>(glClear), fakeAddress(indexOf("glClear")));
    EXPECT_EQ(glBlitFramebuffer, nullptr);
}

TEST_F(GlLoader, ReportsTheFirstMissingNameInTableOrder) {
    // The set sorts its names and puts glViewport last, so reporting it first can only come from
    // the table's order.
    gMissing = {"glSamplerParameteri", "glViewport", "glTexImage3D"};
    const char* missing = "untouched";
    EXPECT_FALSE(velko::loadGl(fakeGetProc, &missing));
    EXPECT_STREQ(missing, "glViewport");
}

TEST_F(GlLoader, NullMissingPointerAndOptionalEntries) {
    gMissing = {"glGetString"};
    // The output pointer may be null; a failure is then reported by the return value alone.
    EXPECT_FALSE(velko::loadGl(fakeGetProc, nullptr));

    // A driver without the two optional entry points loads, leaving both null.
    gMissing = {"glGetQueryObjectui64v", "glQueryCounter"};
    // The marker text shows that a successful load does not write to the output, even when
    // optional names are absent.
    const char* missing = "untouched";
    EXPECT_TRUE(velko::loadGl(fakeGetProc, &missing));
    EXPECT_STREQ(missing, "untouched");
    EXPECT_EQ(glGetQueryObjectui64v, nullptr);
    EXPECT_EQ(glQueryCounter, nullptr);

    gMissing.clear();
    // Loading again fills the entries that the load before had left null.
    EXPECT_TRUE(velko::loadGl(fakeGetProc, nullptr));
    EXPECT_NE(glGetQueryObjectui64v, nullptr);
}

namespace {
// Set by the test before each lookup, since the plain function below has no other way to be told
// its answer.
std::intptr_t gPrimaryAnswer = 0;
void* primary(const char*) { return reinterpret_cast<void*>(gPrimaryAnswer); }
// Exports glClear alone, so any other name shows what happens when both sources fail.
void* fallback(const char* name) {
    return std::strcmp(name, "glClear") == 0 ? reinterpret_cast<void*>(std::uintptr_t{0xC1EA0}) : nullptr;
}
}  // namespace

TEST_F(GlLoader, DriverErrorValuesFallBackToTheLibraryExports) {
    // 0 to 3 and -1 all mean failure, although four of them are not null. Taken as addresses, they
    // would crash at the first call.
    for (std::intptr_t answer : {std::intptr_t{0}, std::intptr_t{1}, std::intptr_t{2}, std::intptr_t{3}, std::intptr_t{-1}}) {
        SCOPED_TRACE(answer);
        gPrimaryAnswer = answer;
        EXPECT_EQ(velko::resolveGlProc("glClear", primary, fallback), reinterpret_cast<void*>(std::uintptr_t{0xC1EA0}));
        EXPECT_EQ(velko::resolveGlProc("glNotExported", primary, fallback), nullptr);
    }
    // Any other answer is the driver's own address, even a small one.
    for (std::intptr_t answer : {std::intptr_t{4}, std::intptr_t{-2}, std::intptr_t{0x7f0000001000}}) {
        gPrimaryAnswer = answer;
        EXPECT_EQ(velko::resolveGlProc("glClear", primary, fallback), reinterpret_cast<void*>(answer));
    }
}

TEST_F(GlLoader, RealCallbackResolvesEveryEntry) {
    // EGL answers by name even without a current context; the full table must resolve.
    const char* missing = nullptr;
    // The name is printed only on failure, when the loader has set it; on success the pointer is
    // still null.
    EXPECT_TRUE(velko::loadGl(velko::getGlProc, &missing)) << missing;
    EXPECT_NE(velko::getGlProc("glClear"), nullptr);
}
