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
// Main thread only (the one owning the GL context); destroy while the context is current.

#include "engine/core/math.h"
#include "engine/platform/gl_types.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace velko {

class Shader {
public:
    Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    ~Shader();

    // Compiles both stages and links them; true when the new program is now in use. On any
    // failure the previous program and its cached locations stay (only the name changes).
    bool build(const std::string& name, const std::string& vertexSource, const std::string& fragmentSource);

    // Keeps the texts and builds them at the first use() or location(), as build would now
    // (a failure is logged then, and the last good program stays). Replaces any texts
    // deferred before; a build() in between drops them.
    void defer(const std::string& name, std::string vertexSource, std::string fragmentSource);
    // True while deferred texts wait for their build.
    bool deferred() const { return mDeferred; }
    // Builds deferred texts now; true when a program exists afterwards.
    bool buildDeferred();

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
};

}  // namespace velko
