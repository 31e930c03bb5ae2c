#pragma once
// One linked GL program (vertex + fragment stage) with a cache of uniform locations and
// typed setters by uniform name.
//
// The stage texts arrive finished (includes expanded by the shader-source library); build
// only puts "#version 330 core\n" in front. A failed build keeps the last good program, so
// a renderer rebuilding after a shader edit goes on drawing with the old one.
//
//     velko::Shader s;
//     if (!s.build("blit", vertexText, fragmentText)) { /* reason is in the log */ }
//     s.use();
//     s.setInt("uImage", 0);   // setters act on the current program; call use() first
//
// A program can also be deferred: `defer` keeps the texts and the first use() or location()
// builds it, so start-up compiles only what is drawn with.
//
// A program that fails its first build has nothing to draw with: the first such failure of
// the run is kept (`shaderFailure`), naming the program, the file and the compiler's first
// error line, for the programs to end with it before they show or write a picture.
//
// Main thread only (the one owning the GL context); destroy while the context is current.

#include "engine/core/math.h"
#include "engine/platform/gl_types.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velko {

// Where a run of a stage text's lines came from: from the text's line `line` on (1-based)
// they are `file`'s lines from `fileLine` on, until the next run. The shader-source library
// gives them with the texts it expands, so that a compiler's "0:212(3): error" names the
// included file and its own line.
struct ShaderTextOrigin {
    int line = 1;
    int fileLine = 1;
    std::string file;  // as the library read it: a path, or a name and " (built in)"
};

// Both stages' origins; empty vectors name no file.
struct ShaderOrigins {
    std::vector<ShaderTextOrigin> vertex, fragment;
};

// The first failure of the run to build a program that had no good version to keep drawing
// with, in one line ("Shader 'lighting' (fragment) failed to compile: /data/engine/shaders/
// common.glsl:44: error: syntax error, unexpected end of file"); empty while there is none.
// A picture drawn without one of its programs is wrong, so the programs end with status 1
// once this holds anything, before they present a frame or write a picture.
const std::string& shaderFailure();
// Whether failures are kept from now on (on at start). An editor's hot reload turns it off:
// from then on the texts are a developer's edits, said in the log as they fail. Also clears
// what was kept, for tests.
void keepShaderFailures(bool on);

// Compiles both stages ("#version 330 core" put in front, as Shader::build does) and links
// them into a new program; 0 when a stage does not compile or the link fails. Each failure is
// logged with the driver's log, and the first one is given in one line in *failure, as
// shaderFailure would hold it. Shader::build is made of it; a helper that keeps a program of
// its own and has another way when it fails (engine/gpu/mipmaps.cpp) calls it directly, so that
// its failure does not end the run.
[[nodiscard]] GLuint linkProgram(const std::string& name, const std::string& vertexSource,
                                 const std::string& fragmentSource, const ShaderOrigins& origins,
                                 std::string* failure);

class Shader {
public:
    Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    ~Shader();

    // Compiles both stages and links them; true when the new program is now in use. On any
    // failure the previous program and its cached locations stay (only the name changes);
    // without one, the failure is kept (shaderFailure). `origins` say which files the texts'
    // lines came from, for the messages.
    [[nodiscard]] bool build(const std::string& name, const std::string& vertexSource, const std::string& fragmentSource,
               const ShaderOrigins& origins = {});

    // Keeps the texts and builds them at the first use() or location(), as build would now
    // (a failure is logged then, and the last good program stays). Replaces any texts
    // deferred before; a build() in between drops them.
    void defer(const std::string& name, std::string vertexSource, std::string fragmentSource,
               ShaderOrigins origins = {});
    // True while deferred texts wait for their build.
    bool deferred() const { return mDeferred; }
    // Builds deferred texts now; true when a program exists afterwards.
    [[nodiscard]] bool buildDeferred();

    // glUseProgram(program), also when it is 0 (which unbinds any program).
    void use();

    // The uniform's location in the current program, asked of GL once per name and program
    // (-1 answers are cached too).
    GLint location(const char* name);

    void setInt(const char* name, int v);
    void setFloat(const char* name, float v);
    void setVec2(const char* name, Vec2 v);
    void setVec3(const char* name, const Vec3& v);
    void setVec4(const char* name, const Vec4& v);
    void setMat4(const char* name, const Mat4& m);
    void setFloatArray(const char* name, const float* values, int count);
    void setVec3Array(const char* name, const Vec3* values, int count);
    void setVec4Array(const char* name, const Vec4* values, int count);
    void setMat4Array(const char* name, const Mat4* values, int count);

    GLuint program = 0;  // the linked program; 0 until the first successful build
    std::string name;    // display name, used only in messages
    // Looked up by the caller's text without making a string (uniforms are set every frame).
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, GLint, NameHash, std::equal_to<>> locations;  // uniform name -> location

private:
    bool mDeferred = false;                          // texts below await their first use
    std::string mDeferredVertex, mDeferredFragment;
    ShaderOrigins mDeferredOrigins;
};

}  // namespace velko
