#pragma once

// The GLSL sources of the engine by file name: built into every program, or read from the
// data root's "engine/shaders" folder when it exists (hot reload), with `#include "x"`
// lines expanded once per requested text. Owns no GL objects; `Shader` compiles the texts.

#include "engine/gpu/shader.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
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
    // A built-in copy taken in place of a file the folder lacks (or cannot give) is said once
    // per name, in one line naming it.
    std::string source(const std::string& name);

    // The text with every include expanded, each file at most once; empty when the named
    // file exists nowhere. Problems are logged as "Shaders: ..." errors. With `origins`, also
    // which file each run of the text's lines came from (for a compiler's message).
    std::string load(const std::string& name, std::vector<ShaderTextOrigin>* origins = nullptr);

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
    // One load: the text so far, the files entered so far, and where its lines came from.
    struct Request {
        std::string out;
        std::vector<std::string> included;
        std::vector<ShaderTextOrigin>* origins = nullptr;
        int lines = 0;  // lines of `out`
    };
    // Appends the expanded text of `name` to the request; `depth` is 0 for the requested file.
    void expand(const std::string& name, Request& request, int depth);
    // source(), also saying where the text came from (the file's path, or the name and
    // " (built in)").
    std::string read(const std::string& name, std::string* from);

    std::string directory;                              // fixed at construction
    std::unordered_map<std::string, long long> times;   // full path -> last-write ticks
    const EmbeddedShader* table;                        // built-in copies
    std::unordered_set<std::string> builtInNoted;       // names whose built-in copy was said
};

}  // namespace velko
