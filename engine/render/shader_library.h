#pragma once

// The GLSL sources of the engine by file name: built into every program, or read from the
// data root's "engine/shaders" folder when it exists (hot reload), with `#include "x"`
// lines expanded once per requested text. Owns no GL objects; `Shader` compiles the texts.

#include <string>
#include <unordered_map>
#include <vector>

namespace velko {

// One built-in shader file: its name ("common.glsl") and its text, byte for byte.
struct EmbeddedShader {
    const char* name;
    const char* source;
};

// Every file of engine/shaders, generated at build time, in ascending byte order of name,
// ended by a record whose two pointers are null.
extern const EmbeddedShader embeddedShaders[];

// Source texts by name. One process-wide object (`instance`); tests may make their own.
class ShaderLibrary {
public:
    // The process-wide library: reads the data root's "/engine/shaders" when something
    // exists there at the first call, else only the built-in table.
    static ShaderLibrary& instance();

    // A library over `directory` (empty = built-in table only) with `table` as the built-in
    // copies (null-terminated like `embeddedShaders`). Logs "Shaders: ..." as the process-wide
    // one does. The directory is used as given and never changes.
    explicit ShaderLibrary(std::string directory, const EmbeddedShader* table = embeddedShaders);

    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // The raw text of a file (no include expansion): from the folder when it can be read
    // there (recording its last-write time), else the built-in copy; empty when neither has it.
    std::string source(const std::string& name);

    // The text with every include expanded, each file at most once; empty when the named
    // file exists nowhere. Problems are logged as "Shaders: ..." errors.
    std::string load(const std::string& name);

    // True when the last-write time of at least one file read from the folder changed since
    // it was recorded; brings every recorded time up to date.
    bool reloadChanged();

    // The folder read from ("" when only the built-in table is used).
    const std::string& shaderDirectory() const { return directory; }
    // Last-write ticks of the files read from the folder, by full path (-1 = unreadable).
    const std::unordered_map<std::string, long long>& fileTimes() const { return times; }

    // The data root's "/engine/shaders" when anything exists there, else "".
    static std::string defaultDirectory();

private:
    // Appends the expanded text of `name` to `out`; `included` lists the files entered so
    // far in this request; `depth` is 0 for the requested file.
    void expand(const std::string& name, std::string& out, std::vector<std::string>& included,
                int depth);

    std::string directory;                              // fixed at construction
    std::unordered_map<std::string, long long> times;   // full path -> last-write ticks
    const EmbeddedShader* table;                        // built-in copies
};

}  // namespace velko
