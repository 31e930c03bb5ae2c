#include "engine/gpu/shader.h"
#include "engine/platform/gl.h"

#include "engine/core/log.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velko {

// Compiles one stage with the version line in front; 0 (after logging the info log) when
// it does not compile. File-local: only build uses it.
static GLuint compileStage(const std::string& name, GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* texts[2] = {"#version 330 core\n", source.c_str()};
    glShaderSource(shader, 2, texts, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != 0) return shader;

    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> info(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, std::max(length, 1), nullptr, info.data());
    info.back() = '\0';  // a driver that ignores the maximum still leaves a C string
    log(LogLevel::Error, "Shader '%s' (%s) failed to compile:\n%s", name.c_str(),
        type == GL_VERTEX_SHADER ? "vertex" : "fragment", info.data());
    glDeleteShader(shader);
    return 0;
}

Shader::Shader(Shader&& other) noexcept
    : program(std::exchange(other.program, 0)),
      name(std::move(other.name)),
      locations(std::move(other.locations)),
      mDeferred(std::exchange(other.mDeferred, false)),
      mDeferredVertex(std::move(other.mDeferredVertex)),
      mDeferredFragment(std::move(other.mDeferredFragment)) {
    other.locations.clear();
    other.mDeferredVertex.clear();
    other.mDeferredFragment.clear();
}

Shader& Shader::operator=(Shader&& other) noexcept {
    std::swap(program, other.program);
    std::swap(name, other.name);
    std::swap(locations, other.locations);
    std::swap(mDeferred, other.mDeferred);
    std::swap(mDeferredVertex, other.mDeferredVertex);
    std::swap(mDeferredFragment, other.mDeferredFragment);
    return *this;
}

Shader::~Shader() {
    if (program != 0) glDeleteProgram(program);
}

void Shader::defer(const std::string& newName, std::string vertexSource, std::string fragmentSource) {
    name = newName;
    mDeferredVertex = std::move(vertexSource);
    mDeferredFragment = std::move(fragmentSource);
    mDeferred = true;
}

bool Shader::buildDeferred() {
    if (mDeferred) {
        // Taken out first: a failed build is not tried again at every use.
        const std::string vertex = std::move(mDeferredVertex), fragment = std::move(mDeferredFragment);
        build(name, vertex, fragment);
    }
    return program != 0;
}

bool Shader::build(const std::string& newName, const std::string& vertexSource, const std::string& fragmentSource) {
    name = newName;
    mDeferred = false;
    mDeferredVertex.clear();
    mDeferredFragment.clear();
    // Both stages are compiled so that one run reports every broken stage.
    GLuint vertex = compileStage(name, GL_VERTEX_SHADER, vertexSource);
    GLuint fragment = compileStage(name, GL_FRAGMENT_SHADER, fragmentSource);
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        return false;
    }

    GLuint linked = glCreateProgram();
    glAttachShader(linked, vertex);
    glAttachShader(linked, fragment);
    glLinkProgram(linked);
    glDeleteShader(vertex);  // the program keeps them alive as long as it needs them
    glDeleteShader(fragment);

    GLint status = 0;
    glGetProgramiv(linked, GL_LINK_STATUS, &status);
    if (status != 0) {
        if (program != 0) glDeleteProgram(program);
        program = linked;
        locations.clear();
        return true;
    }

    GLint length = 0;
    glGetProgramiv(linked, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> info(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(linked, std::max(length, 1), nullptr, info.data());
    info.back() = '\0';
    log(LogLevel::Error, "Shader '%s' failed to link:\n%s", name.c_str(), info.data());
    glDeleteProgram(linked);
    return false;
}

void Shader::use() {
    if (mDeferred) buildDeferred();
    glUseProgram(program);
}

GLint Shader::location(const char* uniform) {
    if (mDeferred) buildDeferred();
    auto it = locations.find(std::string_view(uniform));
    if (it != locations.end()) return it->second;
    GLint loc = glGetUniformLocation(program, uniform);
    locations.emplace(uniform, loc);
    return loc;
}

void Shader::setInt(const char* n, int v) { glUniform1i(location(n), v); }
void Shader::setFloat(const char* n, float v) { glUniform1f(location(n), v); }
void Shader::setVec2(const char* n, Vec2 v) { glUniform2f(location(n), v.x, v.y); }
void Shader::setVec3(const char* n, const Vec3& v) { glUniform3f(location(n), v.x, v.y, v.z); }
void Shader::setVec4(const char* n, const Vec4& v) { glUniform4f(location(n), v.x, v.y, v.z, v.w); }
void Shader::setMat4(const char* n, const Mat4& m) { glUniformMatrix4fv(location(n), 1, GL_FALSE, m.m); }
void Shader::setFloatArray(const char* n, const float* values, int count) {
    glUniform1fv(location(n), count, values);
}
void Shader::setVec3Array(const char* n, const Vec3* values, int count) {
    glUniform3fv(location(n), count, &values->x);
}
void Shader::setVec4Array(const char* n, const Vec4* values, int count) {
    glUniform4fv(location(n), count, &values->x);
}
void Shader::setMat4Array(const char* n, const Mat4* values, int count) {
    glUniformMatrix4fv(location(n), count, GL_FALSE, values->m);
}

}  // namespace velko
