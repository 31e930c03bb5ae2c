#include "engine/render/gl_resources.h"

#include "engine/gpu/shader.h"

#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace velko {
namespace {

// Filtering and wrapping are observed by drawing: a full-window triangle samples one
// texture at a uniform coordinate, so every pixel shows the same sample. Constant
// coordinates have zero derivatives, so 2D lookups use the MAG filter.
constexpr const char* kFullscreenVert = R"(
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";
constexpr const char* kSample2D = R"(
uniform sampler2D uTex;
uniform vec2 uCoord;
out vec4 oColor;
void main() { oColor = texture(uTex, uCoord); }
)";
constexpr const char* kSampleCube = R"(
uniform samplerCube uTex;
uniform vec3 uDir;
uniform float uLod;
out vec4 oColor;
void main() { oColor = textureLod(uTex, uDir, uLod); }
)";

class GlResources : public GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        ASSERT_TRUE(m2D.build("sample 2d", kFullscreenVert, kSample2D));
        ASSERT_TRUE(mCube.build("sample cube", kFullscreenVert, kSampleCube));
        glGenVertexArrays(1, &mVao);
    }
    void TearDown() override {
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &mVao);
        glUseProgram(0);
        GlFixture::TearDown();
    }

    // The colour of texture `tex` sampled at (u, v), as drawn into the window.
    std::array<uint8_t, 4> sample2D(GLuint tex, float u, float v) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kSize, kSize);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        m2D.use();
        m2D.setInt("uTex", 0);
        m2D.setVec2("uCoord", Vec2{u, v});
        glBindVertexArray(mVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        return readFramebuffer(0, 1, 1, kSize / 2, kSize / 2).pixel(0, 0);
    }
    std::array<uint8_t, 4> sampleCube(GLuint tex, Vec3 dir, float lod) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kSize, kSize);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
        mCube.use();
        mCube.setInt("uTex", 0);
        mCube.setVec3("uDir", dir);
        mCube.setFloat("uLod", lod);
        glBindVertexArray(mVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        return readFramebuffer(0, 1, 1, kSize / 2, kSize / 2).pixel(0, 0);
    }

    Shader m2D;
    Shader mCube;
    GLuint mVao = 0;
};

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255},
    kWhite{255, 255, 255, 255};

// 2 x 2 texels, bottom row red, blue; top row green, white.
const uint8_t kQuad[] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};

bool isMix(const Rgba& c) { return c[0] > 60 && c[0] < 200 && c[2] > 60 && c[2] < 200; }

TEST_F(GlResources, DataTextureIsNearestAndClampedOnBothAxes) {
    GLuint tex = createDataTexture(2, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kQuad);
    ASSERT_NE(tex, 0u);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), tex);  // left bound

    struct Case { float u, v; Rgba expected; };
    const Case cases[] = {
        {0.25f, 0.25f, kRed},   {0.75f, 0.25f, kBlue},
        {0.25f, 0.75f, kGreen}, {0.75f, 0.75f, kWhite},
        {1.3f, 0.25f, kBlue},   // repeat would land on red
        {-0.3f, 0.25f, kRed},   // repeat would land on blue
        {0.25f, 1.3f, kGreen},  // repeat would land on red
        {0.25f, -0.3f, kRed},   // repeat would land on green
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << ", " << c.v);
        EXPECT_EQ(sample2D(tex, c.u, c.v), c.expected);
    }
    // Between the red and blue texels nearest filtering picks one of them, never a blend.
    const Rgba edge = sample2D(tex, 0.51f, 0.25f);
    EXPECT_TRUE(edge == kRed || edge == kBlue) << int(edge[0]) << " " << int(edge[2]);
    glDeleteTextures(1, &tex);
}

TEST_F(GlResources, TextureMagFilterFollowsTheMinFilter) {
    struct Case { GLenum minFilter; bool blends; };
    const Case cases[] = {
        {GL_NEAREST, false},
        {GL_LINEAR, true},
        {GL_LINEAR_MIPMAP_LINEAR, true},
        {GL_NEAREST_MIPMAP_NEAREST, true},  // only NEAREST itself magnifies with NEAREST
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minFilter);
        GLuint tex = createTexture(2, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, c.minFilter, kQuad);
        if (c.minFilter != GL_NEAREST && c.minFilter != GL_LINEAR) glGenerateMipmap(GL_TEXTURE_2D);
        const Rgba mid = sample2D(tex, 0.5f, 0.25f);  // halfway between red and blue
        EXPECT_EQ(isMix(mid), c.blends) << int(mid[0]) << " " << int(mid[2]);
        EXPECT_EQ(sample2D(tex, 1.3f, 0.25f), kBlue);  // clamped
        glDeleteTextures(1, &tex);
    }
}

TEST_F(GlResources, ColorTargetIsRgbaLinearAndRenderable) {
    // A 2 x 1 half-float target cleared red on the left and blue on the right.
    GLuint tex = createColorTexture(2, 1, GL_RGBA16F, GL_HALF_FLOAT);
    GLuint fbo = createFramebuffer(tex, 0);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), fbo);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 2, 1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(1, 0, 1, 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    EXPECT_TRUE(isMix(sample2D(tex, 0.5f, 0.5f)));
    EXPECT_EQ(sample2D(tex, 1.3f, 0.5f), kBlue);
    EXPECT_EQ(sample2D(tex, -0.3f, 0.5f), kRed);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
}

TEST_F(GlResources, FramebufferAttachesColourAndDepth) {
    GLuint color = createDataTexture(8, 8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint depth = createDataTexture(8, 8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                                     nullptr);
    GLuint fbo = createFramebuffer(color, depth);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Depth is attached: a clear to 0 followed by a LESS-tested draw at z = 0 writes nothing.
    glViewport(0, 0, 8, 8);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const GLfloat nearest = 0.0f;
    glClearBufferfv(GL_DEPTH, 0, &nearest);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    GLuint red = createDataTexture(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kQuad);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, red);
    m2D.use();
    m2D.setInt("uTex", 0);
    m2D.setVec2("uCoord", Vec2{0.5f, 0.5f});
    glBindVertexArray(mVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(readFramebuffer(fbo, 1, 1, 4, 4).pixel(0, 0), kGreen);

    // Zero names attach nothing: a framebuffer without attachments is incomplete.
    GLuint empty = createFramebuffer(0, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLuint fbos[] = {fbo, empty};
    glDeleteFramebuffers(2, fbos);
    GLuint texs[] = {color, depth, red};
    glDeleteTextures(3, texs);
}

// Every level of every face exists at its size and the chain stops at the mip count: a
// cube of 16 with 3 levels (16, 8, 4) is only complete when MAX_LEVEL is 2.
TEST_F(GlResources, CubeMapHasEveryFaceAndLevel) {
    struct Case { int size, mips; };
    for (const Case& c : {Case{16, 3}, Case{16, 5}, Case{8, 1}, Case{6, 3}}) {
        SCOPED_TRACE(testing::Message() << c.size << " x " << c.mips);
        GLuint cube = createCubeMap(c.size, c.mips);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), cube);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        for (int level = 0; level < c.mips; ++level) {
            const int edge = std::max(c.size >> level, 1);
            for (int face = 0; face < 6; ++face) {
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                       static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                                       cube, level);
                ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE))
                    << "level " << level << " face " << face;
                glViewport(0, 0, edge, edge);
                // Level l is cleared to (l / 8, face / 8, 1): half floats keep these exactly.
                glClearColor(float(level) / 8.0f, float(face) / 8.0f, 1.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        for (int level = 0; level < c.mips; ++level) {
            const Rgba px = sampleCube(cube, Vec3{0, 0, 1}, float(level));  // +Z is face 4
            EXPECT_NEAR(px[0], level * 255 / 8, 1) << "level " << level;
            EXPECT_NEAR(px[1], 4 * 255 / 8, 1) << "level " << level;
            EXPECT_EQ(px[2], 255) << "level " << level;
        }
        glDeleteTextures(1, &cube);
    }
}

}  // namespace
}  // namespace velko
