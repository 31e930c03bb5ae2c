#include "engine/gpu/shader.h"
#include "engine/platform/gl.h"

#include "engine/core/log.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace velko {

namespace {

std::string gShaderFailure;  // the first failure of the run, or empty
bool gKeepShaderFailures = true;

// The info log's first line that reports an error (else its first line), without the line end.
std::string_view firstErrorLine(std::string_view log) {
    std::string_view first;
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find('\n', start);
        if (end == std::string_view::npos) end = log.size();
        const std::string_view line = log.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        if (first.empty()) first = line;
        if (line.find("error") != std::string_view::npos || line.find("ERROR") != std::string_view::npos) return line;
    }
    return first;
}

// Reads the whole number at `text[at]` on; false when there is none.
[[nodiscard]] bool readNumberAt(std::string_view text, size_t& at, int& value) {
    const size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) value = value * 10 + (text[at++] - '0');
    return at > start;
}

// A compiler's error line with its place ("0:44(12): error: ..." as Mesa writes it, "0(44) :
// error ..." as others do) given as the file and line of `origins` it came from
// ("/data/engine/shaders/common.glsl:43: error: ..."). The texts handed to GL have the version
// line in front, so the compiler's line N is the text's line N - 1. Anything else stays as
// it is.
std::string placedErrorLine(std::string_view line, const std::vector<ShaderTextOrigin>& origins) {
    size_t at = 0;
    int source = 0, number = 0, column = 0;
    size_t rest = std::string_view::npos;
    if (readNumberAt(line, at, source) && at < line.size()) {
        if (line[at] == ':' && readNumberAt(line, ++at, number) && line.substr(at, 1) == "(" &&
            readNumberAt(line, ++at, column) && line.substr(at, 3) == "): ") {
            rest = at + 3;
        } else if (line[at] == '(' && readNumberAt(line, ++at, number) && line.substr(at, 4) == ") : ") {
            rest = at + 4;
        }
    }
    const int textLine = number - 1;
    if (rest == std::string_view::npos || origins.empty() || textLine < origins.front().line) return std::string(line);
    const ShaderTextOrigin* from = &origins.front();
    for (const ShaderTextOrigin& o : origins)
        if (o.line <= textLine) from = &o;
    return from->file + ":" + std::to_string(from->fileLine + textLine - from->line) + ": " +
           std::string(line.substr(rest));
}

// Keeps the first failure of a program that has nothing else to draw with.
void keepFailure(std::string what) {
    if (gKeepShaderFailures && gShaderFailure.empty()) gShaderFailure = std::move(what);
}

// Compiles one stage with the version line in front; 0 (after logging the info log) when
// it does not compile, with *firstError the compiler's first error line, placed in its file.
GLuint compileStage(const std::string& name, GLenum type, const std::string& source,
                    const std::vector<ShaderTextOrigin>& origins, std::string* firstError) {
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
    const char* stage = type == GL_VERTEX_SHADER ? "vertex" : "fragment";
    log(LogLevel::Error, "Shader '%s' (%s) failed to compile:\n%s", name.c_str(), stage, info.data());
    *firstError = "Shader '" + name + "' (" + stage + ") failed to compile: " +
                  placedErrorLine(firstErrorLine(info.data()), origins);
    glDeleteShader(shader);
    return 0;
}

}  // namespace

const std::string& shaderFailure() { return gShaderFailure; }

void keepShaderFailures(bool on) {
    gKeepShaderFailures = on;
    gShaderFailure.clear();
}

Shader::Shader(Shader&& other) noexcept
    : program(std::exchange(other.program, 0)),
      name(std::move(other.name)),
      locations(std::move(other.locations)),
      mDeferred(std::exchange(other.mDeferred, false)),
      mDeferredVertex(std::move(other.mDeferredVertex)),
      mDeferredFragment(std::move(other.mDeferredFragment)),
      mDeferredOrigins(std::move(other.mDeferredOrigins)) {
    other.locations.clear();
    other.mDeferredVertex.clear();
    other.mDeferredFragment.clear();
    other.mDeferredOrigins = {};
}

Shader& Shader::operator=(Shader&& other) noexcept {
    std::swap(program, other.program);
    std::swap(name, other.name);
    std::swap(locations, other.locations);
    std::swap(mDeferred, other.mDeferred);
    std::swap(mDeferredVertex, other.mDeferredVertex);
    std::swap(mDeferredFragment, other.mDeferredFragment);
    std::swap(mDeferredOrigins, other.mDeferredOrigins);
    return *this;
}

Shader::~Shader() {
    if (program != 0) glDeleteProgram(program);
}

void Shader::defer(const std::string& newName, std::string vertexSource, std::string fragmentSource,
                   ShaderOrigins origins) {
    name = newName;
    mDeferredVertex = std::move(vertexSource);
    mDeferredFragment = std::move(fragmentSource);
    mDeferredOrigins = std::move(origins);
    mDeferred = true;
}

bool Shader::buildDeferred() {
    if (mDeferred) {
        // Taken out first: a failed build is not tried again at every use.
        const std::string vertex = std::move(mDeferredVertex), fragment = std::move(mDeferredFragment);
        const ShaderOrigins origins = std::move(mDeferredOrigins);
        (void)build(name, vertex, fragment, origins);  // what counts is whether a program is there
    }
    return program != 0;
}

GLuint linkProgram(const std::string& name, const std::string& vertexSource, const std::string& fragmentSource,
                   const ShaderOrigins& origins, std::string* failure) {
    // Both stages are compiled so that one run reports every broken stage.
    std::string vertexError, fragmentError;
    GLuint vertex = compileStage(name, GL_VERTEX_SHADER, vertexSource, origins.vertex, &vertexError);
    GLuint fragment = compileStage(name, GL_FRAGMENT_SHADER, fragmentSource, origins.fragment, &fragmentError);
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        *failure = vertex == 0 ? vertexError : fragmentError;
        return 0;
    }

    GLuint linked = glCreateProgram();
    glAttachShader(linked, vertex);
    glAttachShader(linked, fragment);
    glLinkProgram(linked);
    glDeleteShader(vertex);  // the program keeps them alive as long as it needs them
    glDeleteShader(fragment);

    GLint status = 0;
    glGetProgramiv(linked, GL_LINK_STATUS, &status);
    if (status != 0) return linked;

    GLint length = 0;
    glGetProgramiv(linked, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> info(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(linked, std::max(length, 1), nullptr, info.data());
    info.back() = '\0';
    log(LogLevel::Error, "Shader '%s' failed to link:\n%s", name.c_str(), info.data());
    std::string files;
    for (const std::vector<ShaderTextOrigin>* o : {&origins.vertex, &origins.fragment})
        if (!o->empty()) files += (files.empty() ? " (" : ", ") + o->front().file;
    *failure = "Shader '" + name + "' failed to link" + (files.empty() ? "" : files + ")") + ": " +
               std::string(firstErrorLine(info.data()));
    glDeleteProgram(linked);
    return 0;
}

bool Shader::build(const std::string& newName, const std::string& vertexSource, const std::string& fragmentSource,
                   const ShaderOrigins& origins) {
    name = newName;
    mDeferred = false;
    mDeferredVertex.clear();
    mDeferredFragment.clear();
    mDeferredOrigins = {};
    std::string failure;
    const GLuint linked = linkProgram(name, vertexSource, fragmentSource, origins, &failure);
    if (linked == 0) {
        if (program == 0) keepFailure(std::move(failure));
        return false;
    }
    if (program != 0) glDeleteProgram(program);
    program = linked;
    locations.clear();
    return true;
}

void Shader::use() {
    if (mDeferred) (void)buildDeferred();  // a failed build is logged; program 0 draws nothing
    glUseProgram(program);
}

GLint Shader::location(const char* uniform) {
    if (mDeferred) (void)buildDeferred();  // a failed build is logged; program 0 has no uniforms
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
