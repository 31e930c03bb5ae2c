// Mipmap levels drawn by the engine's program against the driver's glGenerateMipmap: every
// level the same bytes, for each format the engine mipmaps, at sides that halve evenly and
// sides that do not; the GL state a caller set is as it was; and a new context gets a program
// of its own.

#include "engine/gpu/mipmaps.h"

#include "engine/gpu/shader.h"

#include "tests/support/color_target.h"
#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace velko;

namespace {

struct MipCase {
    MipFormat format;
    GLint internalFormat;
    GLenum type;  // of level 0's texels and of the read-back
    int bytesPerTexel;
    const char* name;
};

constexpr MipCase kMipCases[] = {
    {MipFormat::Rgba8, GL_RGBA8, GL_UNSIGNED_BYTE, 4, "RGBA8"},
    {MipFormat::Srgb8Alpha8, GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, 4, "SRGB8_ALPHA8"},
    {MipFormat::Rgba16f, GL_RGBA16F, GL_HALF_FLOAT, 8, "RGBA16F"},
};

struct Side {
    int w, h;
};
constexpr Side kSides[] = {{64, 64}, {160, 90}, {100, 60}, {37, 19}, {5, 3}, {1, 7}};

// Level 0 of random texels: bytes, or half floats from 0 to 4 (sign bit clear, exponent
// below 2^2).
std::vector<uint8_t> randomTexels(const MipCase& c, int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * c.bytesPerTexel);
    if (c.type == GL_HALF_FLOAT) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const uint16_t half = static_cast<uint16_t>(random() % 0x4400u);
            bytes[i] = static_cast<uint8_t>(half & 0xFF);
            bytes[i + 1] = static_cast<uint8_t>(half >> 8);
        }
    } else {
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    }
    return bytes;
}

GLuint uploadLevel0(const MipCase& c, int w, int h, const std::vector<uint8_t>& texels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, c.internalFormat, w, h, 0, GL_RGBA, c.type, texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

std::vector<uint8_t> readLevel(const MipCase& c, GLuint texture, int level, int w, int h) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(w >> level, 1)) * std::max(h >> level, 1) * c.bytesPerTexel);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GlQueries::get().getTexImage(GL_TEXTURE_2D, level, GL_RGBA, c.type, bytes.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

// Levels 1 on of a random texture made both ways; the first level that differs, or -1.
int firstLevelUnlikeTheDrivers(const MipCase& c, Side side, unsigned seed) {
    const std::vector<uint8_t> texels = randomTexels(c, side.w, side.h, seed);
    const GLuint driver = uploadLevel0(c, side.w, side.h, texels);
    glBindTexture(GL_TEXTURE_2D, driver);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    const GLuint ours = uploadLevel0(c, side.w, side.h, texels);
    allocateMipLevels(ours, side.w, side.h, c.format);
    generateMipmaps(ours, side.w, side.h, c.format);
    int differs = -1;
    for (int level = 1; level < mipLevelCount(side.w, side.h) && differs < 0; ++level)
        if (readLevel(c, driver, level, side.w, side.h) != readLevel(c, ours, level, side.w, side.h)) differs = level;
    glDeleteTextures(1, &driver);
    glDeleteTextures(1, &ours);
    return differs;
}

// The chain runs down to 1 x 1 along the longer side, whichever side that is.
TEST(MipLevelCount, HalvesTheLongerSideDownToOne) {
    const struct {
        Side side;
        int levels;
    } cases[] = {{{1, 1}, 1}, {{2, 1}, 2}, {{1, 7}, 3}, {{5, 3}, 3}, {{64, 64}, 7}, {{65, 2}, 7}, {{160, 90}, 8},
                 {{1280, 720}, 11}, {{8192, 1}, 14}};
    for (const auto& c : cases)
        EXPECT_EQ(mipLevelCount(c.side.w, c.side.h), c.levels) << c.side.w << " x " << c.side.h;
}

class MipmapsGl : public GlFixture {};

TEST_F(MipmapsGl, EveryLevelHasTheDriversBytes) {
    ASSERT_NE(GlQueries::get().getTexImage, nullptr);
    unsigned seed = 1;
    for (const MipCase& c : kMipCases)
        for (const Side side : kSides)
            EXPECT_EQ(firstLevelUnlikeTheDrivers(c, side, seed++), -1)
                << c.name << " " << side.w << " x " << side.h << ": the first level that differs";
}

TEST_F(MipmapsGl, TheCallersStateIsLeftAsItWas) {
    Shader program;
    ASSERT_TRUE(program.build("caller", "void main() { gl_Position = vec4(0.0); }\n",
                              "out vec4 o; void main() { o = vec4(1.0); }\n"));
    program.use();
    const test::ColorTarget target(8, 8);
    const GLuint framebuffer = target.framebuffer;
    GLuint vertexArray = 0, unitZero = 0, sampler = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenTextures(1, &unitZero);
    glGenSamplers(1, &sampler);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, unitZero);
    glBindSampler(0, sampler);
    glActiveTexture(GL_TEXTURE3);
    glViewport(3, 4, 20, 30);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    const GLenum on[] = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_FRAMEBUFFER_SRGB};
    for (GLenum s : on) glEnable(s);

    for (const MipCase& c : kMipCases) {
        const Side side{16, 8};
        const GLuint texture = uploadLevel0(c, side.w, side.h, randomTexels(c, side.w, side.h, 7));
        allocateMipLevels(texture, side.w, side.h, c.format);
        generateMipmaps(texture, side.w, side.h, c.format);
        glDeleteTextures(1, &texture);
    }
    glDisable(GL_FRAMEBUFFER_SRGB);  // and once with sRGB writes off, which an sRGB level turns on
    const GLuint texture = uploadLevel0(kMipCases[1], 4, 4, randomTexels(kMipCases[1], 4, 4, 8));
    allocateMipLevels(texture, 4, 4, MipFormat::Srgb8Alpha8);
    generateMipmaps(texture, 4, 4, MipFormat::Srgb8Alpha8);
    glDeleteTextures(1, &texture);

    auto integer = [](GLenum name) {
        GLint v = 0;
        glGetIntegerv(name, &v);
        return v;
    };
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program.program));
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer));
    EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer));
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(vertexArray));
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(unitZero));
    EXPECT_EQ(integer(GL_SAMPLER_BINDING), static_cast<GLint>(sampler));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 4, 20, 30}));
    GLint mask[4] = {};
    glGetIntegerv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(std::vector<GLint>(mask, mask + 4), (std::vector<GLint>{1, 0, 1, 0}));
    for (GLenum s : on) EXPECT_EQ(glIsEnabled(s), s != GL_FRAMEBUFFER_SRGB) << "switch 0x" << std::hex << s;

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (GLenum s : on) glDisable(s);
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(1, &unitZero);
    glDeleteVertexArrays(1, &vertexArray);
}

// The program and its objects belong to the context they were made in: after that context
// is gone, a new one makes its own (else the draws would name objects it does not have).
TEST(MipmapsNewContext, ALaterContextDrawsTheDriversBytesToo) {
    setenv("LP_NUM_THREADS", "2", 0);
    for (int round = 0; round < 2; ++round) {
        WindowDesc desc;
        desc.width = desc.height = 16;
        desc.headless = true;
        std::unique_ptr<Window> window = Window::create(desc);
        ASSERT_NE(window, nullptr);
        if (round == 1) {
            // Objects of the new context, so the old context's names would now name these.
            GLuint taken[4] = {};
            glGenTextures(4, taken);
            glGenFramebuffers(4, taken);
        }
        for (const MipCase& c : kMipCases)
            EXPECT_EQ(firstLevelUnlikeTheDrivers(c, Side{37, 19}, 11), -1) << c.name << ", context " << round + 1;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "context " << round + 1;
    }
}

}  // namespace
