// Textures on a headless GL context: formats, sampling state, anisotropy, decoding, HDR
// previews, error messages and GL object ownership.
#include "engine/world/texture.h"

#include "engine/core/log.h"
#include "engine/platform/gl.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace velko {
namespace {

using testutil::ScratchDir;

// Sampling state and storage of one texture, read back from GL.
struct TexState {
    // level1Width stays 0 when the texture has no second mip level, which is how the tests detect
    // a missing mip chain.
    GLint internalFormat = 0, width = 0, height = 0, level1Width = 0;
    GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    GLfloat anisotropy = 0;
};

TexState readState(GLuint id, bool withAnisotropy = true) {
    const GlQueries& q = GlQueries::get();
    TexState s;
    glBindTexture(GL_TEXTURE_2D, id);
    q.getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &s.internalFormat);
    q.getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &s.width);
    q.getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &s.height);
    q.getTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &s.level1Width);
    q.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &s.minFilter);
    q.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &s.magFilter);
    q.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s.wrapS);
    q.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &s.wrapT);
    // Without the anisotropy extension this query would raise GL_INVALID_ENUM, and the error would
    // stay pending for a later glGetError. Callers in that situation pass false, and the field
    // keeps its 0.
    if (withAnisotropy) q.getTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &s.anisotropy);
    glBindTexture(GL_TEXTURE_2D, 0);
    return s;
}

// Level 0 of a 2D texture as RGBA8, rows in upload order.
std::vector<uint8_t> readTexels(GLuint id, int w, int h) {
    // GL writes the whole level into this buffer and is not told its size, so w and h must be the
    // real size of level 0.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    // Packing is context state shared by all later reads, so it goes back to GL's default of 4
    // afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GlQueries::get().getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// GL reports false for a deleted name, so this tells whether a texture object is still alive.
bool isTexture(GLuint id) { return GlQueries::get().isTexture(id) == GL_TRUE; }

// The newest log line, or "" when nothing was logged since `mark`.
std::string lastLogSince(size_t mark) {
    // Callers take the mark just before the action they test, so an old message is never mistaken
    // for a new one.
    const auto& h = logHistory();
    return h.size() > mark ? h.back().text : std::string();
}

// The class name is also part of the --gtest_filter string in
// AnisotropyIsSkippedWithoutTheExtension; renaming it means changing that string too.
class TextureGl : public GlFixture {};

TEST_F(TextureGl, CreateChoosesFormatFilteringAndAnisotropy) {
    GLfloat maxAniso = 0;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAniso);
    // The cases below expect a level of exactly 8, which a driver with a lower maximum could not
    // give.
    ASSERT_GE(maxAniso, 8.0f) << "this driver is expected to offer 16x anisotropy";
    const std::vector<uint8_t> px = testutil::gradientRgba(4, 4);

    struct Case {
        bool srgb, mipmaps;
        GLint format, minFilter;
        GLfloat anisotropy;
    };
    // sRGB only selects the storage format, while mipmaps select both the minifying filter and the
    // anisotropy. Without mipmaps the anisotropy stays at 1, GL's default.
    const Case cases[] = {
        {true, true, GL_SRGB8_ALPHA8, GL_LINEAR_MIPMAP_LINEAR, 8.0f},
        {false, true, GL_RGBA8, GL_LINEAR_MIPMAP_LINEAR, 8.0f},
        {true, false, GL_SRGB8_ALPHA8, GL_LINEAR, 1.0f},
        {false, false, GL_RGBA8, GL_LINEAR, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "srgb " << c.srgb << " mipmaps " << c.mipmaps);
        Texture t;
        // ASSERT, because the queries below need a valid texture name.
        ASSERT_TRUE(t.create(4, 4, px.data(), c.srgb, c.mipmaps));
        ASSERT_NE(t.id, 0u);
        EXPECT_EQ(t.width, 4);
        EXPECT_EQ(t.height, 4);
        EXPECT_EQ(t.srgb, c.srgb);
        EXPECT_FALSE(t.hdr);
        const TexState s = readState(t.id);
        EXPECT_EQ(s.internalFormat, c.format);
        EXPECT_EQ(s.minFilter, c.minFilter);
        EXPECT_EQ(s.magFilter, GL_LINEAR);
        EXPECT_EQ(s.wrapS, GL_REPEAT);
        EXPECT_EQ(s.wrapT, GL_REPEAT);
        EXPECT_EQ(s.anisotropy, c.anisotropy);
        EXPECT_EQ(s.level1Width, c.mipmaps ? 2 : 0);  // mip chain only when asked for
        EXPECT_EQ(readTexels(t.id, 4, 4), px);        // rows as given, tight packing
        EXPECT_EQ(t.preview, px);
        EXPECT_EQ(t.previewWidth, 4);
    }
}

TEST_F(TextureGl, OddWidthRowsUploadTightlyPacked) {
    // 3 x 2 RGBA rows are 12 bytes: fine at any alignment; a 3 x 3 sRGB image tests the
    // unpack alignment is restored to 4 afterwards.
    const std::vector<uint8_t> px = testutil::gradientRgba(3, 3);
    Texture t;
    ASSERT_TRUE(t.create(3, 3, px.data(), true, true));
    // GL returns the stored bytes of an sRGB texture without converting them to linear, so they
    // can be compared directly with the input.
    EXPECT_EQ(readTexels(t.id, 3, 3), px);
    GLint align = 0;
    // A changed unpack alignment would outlive create and affect later uploads in the same
    // context.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 4);
}

TEST_F(TextureGl, NullPixelsMakeStorageWithoutPreview) {
    Texture t;
    // Null pixels only reserve storage of the given size. There is nothing to average, so the
    // preview stays empty, which is still a success.
    ASSERT_TRUE(t.create(16, 8, nullptr, false, false));
    EXPECT_NE(t.id, 0u);
    EXPECT_TRUE(t.preview.empty());
    EXPECT_EQ(t.previewWidth, 0);
    const TexState s = readState(t.id);
    EXPECT_EQ(s.width, 16);
    EXPECT_EQ(s.height, 8);
}

TEST_F(TextureGl, HdrTexturesAreHalfFloatWithTonemappedPreview) {
    // Texels: 1 -> 186, 0 -> 0, very bright -> 255, and per-channel tonemapping.
    const std::vector<float> rgb = {1.0f, 1.0f, 1.0f,   0.0f, 0.0f, 0.0f,
                                    1e6f, 1e6f, 1e6f,   1.0f, 0.0f, 3.0f};
    Texture t;
    ASSERT_TRUE(t.createHdr(2, 2, rgb.data()));
    EXPECT_TRUE(t.hdr);
    EXPECT_FALSE(t.srgb);
    const TexState s = readState(t.id);
    EXPECT_EQ(s.internalFormat, GL_RGB16F);
    EXPECT_EQ(s.minFilter, GL_LINEAR);
    EXPECT_EQ(s.wrapS, GL_REPEAT);
    // The horizontal direction repeats but the vertical one clamps, so filtering at the top edge
    // does not mix in the bottom row.
    EXPECT_EQ(s.wrapT, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(s.level1Width, 0);
    ASSERT_EQ(t.previewWidth, 2);
    ASSERT_EQ(t.previewHeight, 2);
    // Each channel goes through x / (1 + x) and then a power of 1 / 2.2: 3 becomes 0.75, then
    // about 0.877, which rounds to 224. In the same way 1 becomes 0.5, then about 0.73, and ends
    // as 186.
    const int three = static_cast<int>(std::pow(0.75f, 0.45454544f) * 255.0f + 0.5f);
    // The source has three channels, so the preview fills alpha with 255. The last texel shows
    // that each channel is mapped on its own: 1, 0 and 3 give 186, 0 and 224.
    const std::vector<uint8_t> want = {186, 186, 186, 255,  0, 0, 0, 255,
                                       255, 255, 255, 255,  186, 0, static_cast<uint8_t>(three), 255};
    EXPECT_EQ(t.preview, want);
}

TEST_F(TextureGl, LoadKeepsTopRowFirstAndDecodeMatchesIt) {
    ScratchDir dir;
    // The sizes are odd and unequal, so swapped dimensions or rows in reverse order would not
    // match.
    const std::vector<uint8_t> px = testutil::gradientRgba(5, 3);
    const std::string file = dir.file("grad.png");
    ASSERT_TRUE(testutil::writePng(file, 5, 3, px));

    Texture fromFile;
    ASSERT_TRUE(fromFile.load(file, true));
    EXPECT_EQ(fromFile.width, 5);
    EXPECT_EQ(fromFile.height, 3);
    EXPECT_TRUE(fromFile.srgb);
    EXPECT_EQ(readState(fromFile.id).minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(readTexels(fromFile.id, 5, 3), px);
    EXPECT_EQ(fromFile.preview, px);

    const std::vector<uint8_t> encoded = testutil::encodePng(5, 3, px);
    Texture fromMemory;
    // The same pixels through the in-memory path, this time without sRGB: the storage format
    // changes, but the bytes must not.
    ASSERT_TRUE(fromMemory.decode(encoded.data(), static_cast<int>(encoded.size()), false));
    EXPECT_FALSE(fromMemory.srgb);
    EXPECT_EQ(readState(fromMemory.id).internalFormat, GL_RGBA8);
    EXPECT_EQ(readTexels(fromMemory.id, 5, 3), px);
}

TEST_F(TextureGl, UploadsBeyondTheDriverLimitFailAndKeepTheOldTexture) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    const std::vector<uint8_t> px = testutil::gradientRgba(2, 2);
    Texture t;
    ASSERT_TRUE(t.create(2, 2, px.data(), true, true));
    const GLuint id = t.id;
    std::string err;
    // One texel past the limit. No pixels are passed, so only the size can be the reason for the
    // refusal.
    EXPECT_FALSE(t.create(maxSize + 1, 1, nullptr, true, true, &err));
    EXPECT_NE(err.find("outside the driver's limit of 1 to " + std::to_string(maxSize)), std::string::npos) << err;
    // The HDR path has to apply the same limit, here exceeded in height instead of width.
    EXPECT_FALSE(t.createHdr(1, maxSize + 1, nullptr, &err));
    EXPECT_EQ(t.id, id);
    EXPECT_TRUE(isTexture(id));
    EXPECT_EQ(t.width, 2);
    // Reading the texels back shows that the GL storage itself survived, not just the fields of
    // the object.
    EXPECT_EQ(readTexels(t.id, 2, 2), px);
    // The refusals must not leave a GL error pending either, or a later, unrelated check would
    // report it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureGl, LoadHdrReadsRadianceFiles) {
    ScratchDir dir;
    const std::string file = dir.file("sky.hdr");
    // 1.0 and 0.0 survive the Radiance encoding exactly, so the preview can be expected to hold
    // the same 186 and 0 as one made with createHdr.
    ASSERT_TRUE(testutil::writeHdr(file, 2, 1, {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}));
    Texture t;
    ASSERT_TRUE(t.loadHdr(file));
    EXPECT_TRUE(t.hdr);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 1);
    EXPECT_EQ(readState(t.id).internalFormat, GL_RGB16F);
    const std::vector<uint8_t> want = {186, 186, 186, 255, 0, 0, 0, 255};
    EXPECT_EQ(t.preview, want);
}

TEST_F(TextureGl, DecodeFailuresLogTheReasonAndLeaveTheTextureAlone) {
    ScratchDir dir;
    const std::string missing = dir.file("missing.png");
    const std::string corrupt = dir.file("corrupt.png");
    // The file begins with a real PNG signature and breaks off into nonsense only after it.
    testutil::writeBytes(corrupt, std::string("\x89PNG\r\n\x1a\n", 8) + "truncated nonsense");
    const std::string notHdr = dir.file("plain.hdr");
    testutil::writeBytes(notHdr, "#?NOTRADIANCE\n");
    const std::string garbage = "definitely not an image";
    // A real image at a path that a NUL byte would cut to: it must not be opened.
    const std::string good = dir.file("good.png");
    ASSERT_TRUE(testutil::writePng(good, 2, 2, testutil::gradientRgba(2, 2)));
    // Cut at the NUL, this path would name good.png, which loads. A loader that hands it to a C
    // function unchecked would therefore succeed, and the case would fail.
    const std::string withNul = good + std::string(1, '\0') + ".hdr";
    const std::string pnm = dir.file("grass.png");
    // 2 * 2 texels * 3 channels * 2 bytes are 24 bytes, so the image data is complete. The refusal
    // is due to the PNM format, and the .png name must not hide it.
    testutil::writeBytes(pnm, "P6\n2 2\n65535\n" + std::string(24, '\x7f'));

    struct Case {
        const char* what;
        // The lambdas capture the local paths by reference, so they may only run while this test
        // is on the stack.
        std::function<bool(Texture&)> run;
        std::string prefix;
    };
    const Case cases[] = {
        {"missing file", [&](Texture& t) { return t.load(missing, true); },
         "Could not load image " + missing + ": "},
        {"corrupt file", [&](Texture& t) { return t.load(corrupt, false); },
         "Could not load image " + corrupt + ": "},
        {"corrupt memory",
         [&](Texture& t) {
             return t.decode(reinterpret_cast<const uint8_t*>(garbage.data()), static_cast<int>(garbage.size()), true);
         },
         "Could not decode image: "},
        {"missing HDR", [&](Texture& t) { return t.loadHdr(missing); }, "Could not load HDR image " + missing + ": "},
        {"corrupt HDR", [&](Texture& t) { return t.loadHdr(notHdr); }, "Could not load HDR image " + notHdr + ": "},
        {"NUL in path", [&](Texture& t) { return t.load(withNul, true); },
         "Could not load image " + good + ": the path holds"},
        {"NUL in HDR path", [&](Texture& t) { return t.loadHdr(withNul); },
         "Could not load HDR image " + good + ": the path holds"},
        {"PNM renamed .png", [&](Texture& t) { return t.load(pnm, true); },
         "Could not load image " + pnm + ": PNM images are not supported"},
    };
    const std::vector<uint8_t> px = testutil::gradientRgba(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texture t;
        // Each case starts with a working texture, so there is something a failed load could
        // damage.
        ASSERT_TRUE(t.create(2, 2, px.data(), true, false));
        const GLuint id = t.id;
        // Taken after create, so that only lines logged by the failing call count.
        const size_t mark = logHistory().size();
        EXPECT_FALSE(c.run(t));
        EXPECT_EQ(t.id, id);
        EXPECT_TRUE(isTexture(id));
        EXPECT_EQ(t.width, 2);
        EXPECT_TRUE(t.srgb);
        EXPECT_EQ(t.preview, px);
        const std::string line = lastLogSince(mark);
        // rfind with position 0 tests for a prefix. If nothing was logged, the line is empty and
        // the test stops here, before back() is used.
        ASSERT_EQ(line.rfind(c.prefix, 0), 0u) << line;
        // The prefix alone is not enough: some text has to follow it to say why the load failed.
        EXPECT_GT(line.size(), c.prefix.size()) << "the reason is missing: " << line;
        EXPECT_EQ(logHistory().back().level, static_cast<int>(LogLevel::Error));
    }
}

TEST_F(TextureGl, OwnershipCreateTwiceMoveReleaseDestroy) {
    const std::vector<uint8_t> px = testutil::gradientRgba(2, 2);
    GLuint first = 0;
    {
        Texture t;
        ASSERT_TRUE(t.create(2, 2, px.data(), false, true));
        first = t.id;
        Texture keep;  // holds a name so the next create cannot simply get `first` back unseen
        ASSERT_TRUE(keep.create(1, 1, px.data(), false, false));
        ASSERT_TRUE(t.create(2, 2, px.data(), false, true));
        // GL may hand a freed name out again. If the second create got the same name, isTexture
        // would rightly be true, so a leak can only be detected when the names differ.
        if (t.id != first) {
            EXPECT_FALSE(isTexture(first)) << "first GL texture leaked";
        }

        // Move construction: the source keeps sizes and flags, loses name and preview.
        const GLuint owned = t.id;
        Texture moved(std::move(t));
        // Exactly one object may own the name after the move. The source must hold 0, or both
        // destructors would delete the same texture.
        EXPECT_EQ(moved.id, owned);
        EXPECT_EQ(moved.preview, px);
        EXPECT_EQ(t.id, 0u);
        EXPECT_TRUE(t.preview.empty());
        EXPECT_EQ(t.width, 2);

        // Move assignment deletes the target's own texture.
        const GLuint kept = keep.id;
        keep = std::move(moved);
        // The target had a 1 x 1 texture of its own, and nothing else would delete it once its
        // name is overwritten.
        EXPECT_FALSE(isTexture(kept));
        EXPECT_EQ(keep.id, owned);
        EXPECT_EQ(moved.id, 0u);
        Texture& self = keep;
        // The reference makes this a move of the object onto itself. An assignment that first
        // deletes its own texture and then takes over the name would end up with a dead one.
        keep = std::move(self);
        EXPECT_EQ(keep.id, owned);
        EXPECT_TRUE(isTexture(owned));

        // Release drops the GL texture only.
        keep.release();
        EXPECT_EQ(keep.id, 0u);
        EXPECT_FALSE(isTexture(owned));
        // The preview and the sizes live in ordinary memory and stay usable without the GL
        // texture.
        EXPECT_EQ(keep.preview, px);
        EXPECT_EQ(keep.width, 2);

        // A released object can be filled again. The new name is kept outside the block so that it
        // can be checked once the destructor has run.
        ASSERT_TRUE(keep.create(2, 2, px.data(), false, false));
        first = keep.id;
    }
    // No texture is created after the block ends, so the name cannot be in use again and a true
    // result would mean a leak.
    EXPECT_FALSE(isTexture(first)) << "destructor left the GL texture behind";
}

// Runs in a child process whose driver hides EXT_texture_filter_anisotropic (see
// AnisotropyIsSkippedWithoutTheExtension); disabled in normal runs.
TEST_F(TextureGl, DISABLED_WithoutAnisotropyExtension) {
    // Prove the environment took effect: the query itself must now be an error.
    GLfloat probe = 0;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &probe);
    // glGetError also clears the flag, so the check after create starts without this deliberate
    // error.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << "extension still present";

    const std::vector<uint8_t> px = testutil::gradientRgba(4, 4);
    Texture t;
    ASSERT_TRUE(t.create(4, 4, px.data(), true, true));
    EXPECT_NE(t.id, 0u);
    // The failed query inside create must not reach the caller's error checks.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Skips the anisotropy query, which would raise the very error this test provokes above.
    const TexState s = readState(t.id, false);
    EXPECT_EQ(s.minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(s.level1Width, 2);
}

// The override has to be in the environment before the driver starts, so the test runs its own
// executable again as a child with the variable set for that command alone.
TEST(TextureProcess, AnisotropyIsSkippedWithoutTheExtension) {
    char exe[4096] = {};
    // readlink does not add a terminating NUL. Reading one byte less than the zero-filled buffer
    // holds leaves a zero at the end.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // The quotes keep a path with spaces together as one word for the shell. 2>&1 sends error
    // output into the same pipe, so the failure messages below include it.
    const std::string cmd = std::string("MESA_EXTENSION_OVERRIDE=-GL_EXT_texture_filter_anisotropic '") + exe +
                            "' --gtest_also_run_disabled_tests"
                            " --gtest_filter=TextureGl.DISABLED_WithoutAnisotropyExtension 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[512];
    while (size_t got = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, got);
    // pclose waits for the child and returns a wait status, not an exit code, so it has to be
    // taken apart with the macros below.
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // An exit status of 0 is not proof enough, because a filter that matches no test also
    // succeeds. The summary line shows that the one test really ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace velko
