#include "engine/gpu/shader.h"

#include "engine/core/log.h"
#include "engine/core/png.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A full-window triangle pair from gl_VertexID; no vertex data needed.
const char* kQuadVertex = R"(
out vec2 vUV;
void main() {
    vec2 p = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    vUV = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Left half uColor, right half uColors[1]; uses a layout qualifier that needs the 330 line.
const char* kSplitFragment = R"(
in vec2 vUV;
uniform vec4 uColor;
uniform vec4 uColors[2];
layout(location = 0) out vec4 oColor;
void main() { oColor = vUV.x < 0.5 ? uColor : uColors[1]; }
)";

// Messages logged since `from` (an index into the history).
std::vector<std::string> errorsSince(std::size_t from) {
    std::vector<std::string> out;
    const auto& h = velko::logHistory();
    for (std::size_t i = from; i < h.size(); ++i) {
        if (h[i].level == static_cast<int>(velko::LogLevel::Error)) out.push_back(h[i].text);
    }
    return out;
}

// Counts glGetUniformLocation calls by swapping the table entry for a shim.
int gLocationCalls = 0;
PFNGLGETUNIFORMLOCATIONPROC gRealGetUniformLocation = nullptr;
GLint APIENTRY countingGetUniformLocation(GLuint program, const GLchar* name) {
    ++gLocationCalls;
    return gRealGetUniformLocation(program, name);
}

struct CountLocationCalls {
    CountLocationCalls() {
        gLocationCalls = 0;
        gRealGetUniformLocation = glGetUniformLocation;
        glGetUniformLocation = countingGetUniformLocation;
    }
    ~CountLocationCalls() { glGetUniformLocation = gRealGetUniformLocation; }
};

}  // namespace

class ShaderGl : public GlFixture {};

TEST_F(ShaderGl, DrawsWithUniformsAndWritesAPng) {
    velko::Shader shader;
    ASSERT_TRUE(shader.build("split", kQuadVertex, kSplitFragment));
    EXPECT_NE(shader.program, 0u);
    EXPECT_EQ(shader.name, "split");

    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    shader.use();
    shader.setVec4("uColor", {1.0f, 0.0f, 0.0f, 1.0f});
    const velko::Vec4 colors[2] = {{0, 0, 0, 1}, {0.0f, 1.0f, 0.0f, 1.0f}};
    shader.setVec4Array("uColors", colors, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);

    GlImage image = readFramebuffer();
    EXPECT_EQ(image.pixel(2, 10), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(image.pixel(60, 50), (std::array<uint8_t, 4>{0, 255, 0, 255}));

    // Round trip through the engine's PNG codec.
    const velko::test::TempDir dir;  // a folder of this run's own: runs side by side never share the file
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "draw.png";
    ASSERT_TRUE(velko::writePng(path, image.width, image.height, 4, image.pixels.data(), false));
    velko::Image decoded;
    std::string error;
    ASSERT_TRUE(velko::loadPng(path, decoded, &error)) << error;
    EXPECT_EQ(decoded.width, kSize);
    EXPECT_EQ(decoded.height, kSize);
    EXPECT_EQ(decoded.channels, 4);
    EXPECT_EQ(decoded.pixels, image.pixels);
}

TEST_F(ShaderGl, CompileErrorsNameEachStageAndKeepNoProgram) {
    velko::Shader shader;
    const std::size_t from = velko::logHistory().size();
    EXPECT_FALSE(shader.build("broken", "void main() { gl_Position = undefinedThing; }",
                              "out vec4 o; void main() { o = alsoUndefined; }"));
    const std::vector<std::string> errors = errorsSince(from);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Shader 'broken' (vertex) failed to compile:\n", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("Shader 'broken' (fragment) failed to compile:\n", 0), 0u) << errors[1];
    EXPECT_NE(errors[0].find("undefinedThing"), std::string::npos) << "the driver's info log follows";
    EXPECT_EQ(shader.program, 0u);
    EXPECT_EQ(shader.name, "broken");

    // A source that carries its own version line fails: the wrapper puts one in front.
    const std::size_t from2 = velko::logHistory().size();
    EXPECT_FALSE(shader.build("versioned", std::string("#version 330 core\n") + kQuadVertex, kSplitFragment));
    ASSERT_EQ(errorsSince(from2).size(), 1u);
    EXPECT_NE(errorsSince(from2)[0].find("(vertex)"), std::string::npos);
}

TEST_F(ShaderGl, FailedRebuildKeepsTheLastGoodProgram) {
    velko::Shader shader;
    ASSERT_TRUE(shader.build("split", kQuadVertex, kSplitFragment));
    const GLuint good = shader.program;
    const GLint colorLoc = shader.location("uColor");
    ASSERT_GE(colorLoc, 0);

    // Link error: both stages compile, but the varying vUV changes type between them.
    const std::size_t from = velko::logHistory().size();
    EXPECT_FALSE(shader.build("split2", kQuadVertex,
                              "in vec3 vUV; out vec4 o; void main() { o = vec4(vUV, 1.0); }"));
    const std::vector<std::string> errors = errorsSince(from);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Shader 'split2' failed to link:\n", 0), 0u) << errors[0];
    EXPECT_EQ(shader.program, good);
    EXPECT_EQ(shader.name, "split2");
    {
        CountLocationCalls counter;
        EXPECT_EQ(shader.location("uColor"), colorLoc);  // still cached, still valid
        EXPECT_EQ(gLocationCalls, 0);
    }
    GLint linked = 0;
    glGetProgramiv(good, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);

    // A successful rebuild replaces the program and forgets the cache.
    ASSERT_TRUE(shader.build("split3", kQuadVertex, kSplitFragment));
    EXPECT_NE(shader.program, good);
    EXPECT_TRUE(shader.locations.empty());
    {
        CountLocationCalls counter;
        EXPECT_GE(shader.location("uColor"), 0);
        EXPECT_EQ(gLocationCalls, 1);
    }
    mCheckGlErrors = false;  // glGetProgramiv on the deleted program below
    glGetProgramiv(good, GL_LINK_STATUS, &linked);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE)) << "the old program was deleted";
}

TEST_F(ShaderGl, LocationsAreAskedOncePerNameIncludingMissingOnes) {
    velko::Shader shader;
    {
        // Before any build: asked against program 0, -1 cached.
        CountLocationCalls counter;
        mCheckGlErrors = false;  // program 0 is not a program: GL flags that, as the design accepts
        EXPECT_EQ(shader.location("uColor"), -1);
        EXPECT_EQ(shader.location("uColor"), -1);
        EXPECT_EQ(gLocationCalls, 1);
        glGetError();
        mCheckGlErrors = true;
    }
    ASSERT_TRUE(shader.build("split", kQuadVertex, kSplitFragment));
    CountLocationCalls counter;
    EXPECT_EQ(shader.location("uNoSuchUniform"), -1);
    EXPECT_EQ(shader.location("uNoSuchUniform"), -1);
    const GLint a = shader.location("uColors");
    EXPECT_EQ(shader.location("uColors"), a);
    EXPECT_GE(a, 0);
    EXPECT_EQ(gLocationCalls, 2);
    // Setters on a missing uniform pass -1, which GL ignores without an error.
    shader.use();
    shader.setFloat("uNoSuchUniform", 1.0f);
    shader.setMat4("uNoSuchMatrix", velko::Mat4{});
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderGl, UseOnANeverBuiltShaderUnbindsPrograms) {
    velko::Shader built, empty;
    ASSERT_TRUE(built.build("split", kQuadVertex, kSplitFragment));
    built.use();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), built.program);
    empty.use();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}


// A deferred program is compiled by its first use or location query, travels with a move,
// and a deferred build that fails keeps the last good program and is not tried again.
TEST_F(ShaderGl, DeferredTextsBuildAtFirstUseAndAFailureIsLoggedOnce) {
    velko::Shader waiting;
    waiting.defer("split", kQuadVertex, kSplitFragment);
    EXPECT_TRUE(waiting.deferred());
    EXPECT_EQ(waiting.program, 0u);
    velko::Shader moved = std::move(waiting);
    EXPECT_FALSE(waiting.deferred());
    ASSERT_TRUE(moved.deferred());
    EXPECT_GE(moved.location("uColor"), 0);  // the query builds it first
    EXPECT_FALSE(moved.deferred());
    const GLuint good = moved.program;
    ASSERT_NE(good, 0u);

    moved.defer("split broken", kQuadVertex, "out vec4 o; void main() { o = alsoUndefined; }");
    const std::size_t from = velko::logHistory().size();
    moved.use();
    moved.use();
    EXPECT_EQ(errorsSince(from).size(), 1u);
    EXPECT_EQ(moved.program, good);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), good);

    // A build in between drops the deferred texts.
    moved.defer("broken again", kQuadVertex, "void main() { nothing; }");
    ASSERT_TRUE(moved.build("split", kQuadVertex, kSplitFragment));
    const std::size_t from2 = velko::logHistory().size();
    moved.use();
    EXPECT_TRUE(errorsSince(from2).empty());
}
// A program that fails its first build has nothing to draw with: the first such failure of
// the run is kept in one line naming the program, the file and line its text came from and
// the compiler's first error line. A failed rebuild that keeps a good program is not kept,
// and none is once failures stop being kept (a hot reload's edits).
TEST_F(ShaderGl, TheFirstProgramWithoutAGoodBuildIsKeptWithItsFileAndLine) {
    velko::keepShaderFailures(true);
    velko::ShaderOrigins origins;
    origins.fragment = {{1, 1, "engine/shaders/stage.frag"}, {3, 10, "engine/shaders/common.glsl"}};
    const std::string broken = "out vec4 o;\n"           // stage.frag:1
                               "void helper();\n"         // stage.frag:2
                               "float a = 1.0;\n"         // common.glsl:10
                               "float b = a +* 2.0;\n"    // common.glsl:11, the error
                               "void main() { o = vec4(b); }\n";

    velko::Shader good;
    ASSERT_TRUE(good.build("split", kQuadVertex, kSplitFragment));
    EXPECT_FALSE(good.build("split", kQuadVertex, broken, origins));
    EXPECT_EQ(velko::shaderFailure(), "") << "the last good program still draws";

    velko::Shader first, second;
    first.defer("lighting", kQuadVertex, broken, origins);
    first.use();
    const std::string kept = velko::shaderFailure();
    EXPECT_EQ(kept.rfind("Shader 'lighting' (fragment) failed to compile: engine/shaders/common.glsl:11: ", 0), 0u)
        << kept;
    EXPECT_NE(kept.find("error"), std::string::npos) << kept;
    EXPECT_EQ(kept.find('\n'), std::string::npos) << kept;
    EXPECT_FALSE(second.build("post", "void main() { nothing; }", kSplitFragment));
    EXPECT_EQ(velko::shaderFailure(), kept) << "the first one stays";

    // A link failure names both files.
    velko::keepShaderFailures(true);
    origins.vertex = {{1, 1, "quad.vert"}};
    origins.fragment = {{1, 1, "vec3.frag"}};
    velko::Shader unlinked;
    EXPECT_FALSE(unlinked.build("split2", kQuadVertex, "in vec3 vUV; out vec4 o; void main() { o = vec4(vUV, 1.0); }",
                                origins));
    EXPECT_EQ(velko::shaderFailure().rfind("Shader 'split2' failed to link (quad.vert, vec3.frag): ", 0), 0u)
        << velko::shaderFailure();

    velko::keepShaderFailures(false);
    velko::Shader edited;
    EXPECT_FALSE(edited.build("edited", kQuadVertex, broken, origins));
    EXPECT_EQ(velko::shaderFailure(), "");
    velko::keepShaderFailures(true);
}

namespace {
// Stage stubs for a driver that reports a failed compile with an empty info log.
GLuint APIENTRY fakeCreateShader(GLenum) { return 7; }
void APIENTRY fakeShaderSource(GLuint, GLsizei, const GLchar* const*, const GLint*) {}
void APIENTRY fakeCompileShader(GLuint) {}
void APIENTRY fakeGetShaderiv(GLuint, GLenum, GLint* v) { *v = 0; }  // status 0, log length 0
int gInfoLogMax = -1;
void APIENTRY fakeGetShaderInfoLog(GLuint, GLsizei max, GLsizei*, GLchar*) { gInfoLogMax = max; }
void APIENTRY fakeDeleteShader(GLuint) {}
}  // namespace

TEST(ShaderFake, EmptyInfoLogStillGivesTheMessage) {
    const auto create = glCreateShader;
    const auto source = glShaderSource;
    const auto compile = glCompileShader;
    const auto getiv = glGetShaderiv;
    const auto info = glGetShaderInfoLog;
    const auto del = glDeleteShader;
    glCreateShader = fakeCreateShader;
    glShaderSource = fakeShaderSource;
    glCompileShader = fakeCompileShader;
    glGetShaderiv = fakeGetShaderiv;
    glGetShaderInfoLog = fakeGetShaderInfoLog;
    glDeleteShader = fakeDeleteShader;

    velko::Shader shader;
    const std::size_t from = velko::logHistory().size();
    const bool built = shader.build("quiet", "x", "y");
    glCreateShader = create;
    glShaderSource = source;
    glCompileShader = compile;
    glGetShaderiv = getiv;
    glGetShaderInfoLog = info;
    glDeleteShader = del;

    EXPECT_FALSE(built);
    EXPECT_EQ(gInfoLogMax, 1);
    const std::vector<std::string> errors = errorsSince(from);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Shader 'quiet' (vertex) failed to compile:\n");
    EXPECT_EQ(errors[1], "Shader 'quiet' (fragment) failed to compile:\n");
}
