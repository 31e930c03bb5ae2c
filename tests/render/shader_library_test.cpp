#include "engine/render/shader_library.h"

#include "engine/core/files.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace velko {
namespace {

namespace fs = std::filesystem;

// The messages logged since construction.
class LogCapture {
public:
    LogCapture() : mStart(logHistory().size()) {}
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        const auto& h = logHistory();
        for (size_t i = mStart; i < h.size(); ++i) out.push_back(h[i].text);
        return out;
    }

private:
    size_t mStart;
};

// A fresh folder per test, removed afterwards.
class ShaderFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mDir = fs::temp_directory_path() /
               ("velko_shaders_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream f(mDir / name, std::ios::binary);
        f << text;
    }
    std::string dir() const { return mDir.generic_string(); }
    std::string path(const std::string& name) const { return dir() + "/" + name; }

    fs::path mDir;
};

// Built-in copies used as the fallback in these tests.
const EmbeddedShader kTable[] = {
    {"builtin.glsl", "builtin line\n"},
    {"common.glsl", "embedded common\n"},
    {"stage.frag", "embedded stage\n#include \"builtin.glsl\"\n"},
    {nullptr, nullptr},
};

TEST_F(ShaderFolder, CommonIncludeAppearsOnceWhereFirstIncluded) {
    write("common.glsl", "C\n");
    write("a.glsl", "#include \"common.glsl\"\nA\n");
    write("b.glsl", "#include \"common.glsl\"\nB\n");
    write("main.frag", "#include \"a.glsl\"\n#include \"b.glsl\"\nMAIN\n");
    ShaderLibrary lib(dir(), kTable);
    LogCapture log;
    EXPECT_EQ(lib.load("main.frag"), "C\nA\nB\nMAIN\n");
    EXPECT_TRUE(log.messages().empty());
    // Each request has its own list: a second load repeats everything.
    EXPECT_EQ(lib.load("main.frag"), "C\nA\nB\nMAIN\n");
    // `source` does no expansion.
    EXPECT_EQ(lib.source("a.glsl"), "#include \"common.glsl\"\nA\n");
}

TEST_F(ShaderFolder, IncludeCycleExpandsEachFileOnce) {
    write("x.glsl", "X1\n#include \"y.glsl\"\nX2\n");
    write("y.glsl", "Y1\n#include \"x.glsl\"\nY2\n");
    ShaderLibrary lib(dir(), kTable);
    LogCapture log;
    EXPECT_EQ(lib.load("x.glsl"), "X1\nY1\nY2\nX2\n");
    write("self.glsl", "S\n#include \"self.glsl\"\n");
    EXPECT_EQ(lib.load("self.glsl"), "S\n");
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(ShaderFolder, NestingStopsSixteenLevelsBelowTheRequest) {
    // f0 includes f1 ... f16 includes f17: f0..f16 appear, f17 is left out with a message.
    // (Strings are built with append: GCC 12 warns falsely (-Wrestrict) on "literal" + string.)
    for (int i = 0; i < 18; ++i) {
        std::string text = std::string("F").append(std::to_string(i)).append("\n");
        if (i < 17) text.append("#include \"f").append(std::to_string(i + 1)).append(".glsl\"\n");
        write(std::string("f").append(std::to_string(i)).append(".glsl"), text);
    }
    ShaderLibrary lib(dir(), kTable);
    LogCapture log;
    std::string expected;
    for (int i = 0; i <= 16; ++i) expected.append("F").append(std::to_string(i)).append("\n");
    EXPECT_EQ(lib.load("f0.glsl"), expected);
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "Shaders: f16.glsl:2: #include \"f17.glsl\" nests deeper than 16 levels; left out"});
    // Requested lower down, the whole rest of the chain fits.
    EXPECT_EQ(lib.load("f1.glsl"), expected.substr(3) + "F17\n");
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(ShaderFolder, IncludesStayInsideTheShaderFolder) {
    // A file beside the folder that an include must not be able to reach.
    const fs::path outside = mDir.parent_path() / (mDir.filename().string() + "_secret.txt");
    { std::ofstream(outside) << "SECRET\n"; }
    const std::string escape = "../" + outside.filename().string();
    fs::create_directories(mDir / "sub");
    write("sub/part.glsl", "PART\n");
    write("main.frag",
          "#include \"" + escape + "\"\n"                 // 1: up and out
          "#include \"" + outside.string() + "\"\n"       // 2: absolute
          "#include \"sub/../../" + outside.filename().string() + "\"\n"  // 3: out through a subfolder
          "#include \"..\\" + outside.filename().string() + "\"\n"       // 4: Windows separator
          "#include \"./builtin.glsl\"\n"                  // 5: not a plain path
          "#include \"sub/part.glsl\"\n"                   // 6: a subfolder is inside
          "#include \"builtin.glsl\"\n"                    // 7: the built-in set
          "MAIN\n");
    ShaderLibrary lib(dir(), kTable);
    LogCapture log;
    EXPECT_EQ(lib.load("main.frag"), "PART\nbuiltin line\nMAIN\n");
    const std::vector<std::string> expected = {
        "Shaders: main.frag:1: #include \"" + escape + "\" is not a path inside the shader folder",
        "Shaders: main.frag:2: #include \"" + outside.string() + "\" is not a path inside the shader folder",
        "Shaders: main.frag:3: #include \"sub/../../" + outside.filename().string() + "\" is not a path inside the shader folder",
        "Shaders: main.frag:4: #include \"..\\" + outside.filename().string() + "\" is not a path inside the shader folder",
        "Shaders: main.frag:5: #include \"./builtin.glsl\" is not a path inside the shader folder",
        "Shaders: " + path("builtin.glsl") + ": no such file; using the built-in copy",
    };
    EXPECT_EQ(log.messages(), expected);
    // Asked for directly, such a name is not read either.
    EXPECT_EQ(lib.source(escape), "");
    EXPECT_EQ(lib.source(outside.string()), "");
    // The same holds with the built-in table only.
    ShaderLibrary builtIn("", kTable);
    EXPECT_EQ(builtIn.source(outside.string()), "");
    fs::remove(outside);
}

TEST_F(ShaderFolder, IncludeLineSyntax) {
    write("inc.glsl", "INC\n");
    write("other.glsl", "OTHER\n");
    write("main.frag",
          "first\n"                                        // 1
          "\n"                                             // 2
          "#include <inc.glsl>\n"                          // 3: angle brackets
          " \t #include \"inc.glsl\" // trailing comment\n"  // 4: valid
          "// #include \"other.glsl\"\n"                   // 5: ordinary line
          "x = 1; #include \"other.glsl\"\n"               // 6: ordinary line
          "#include \"other.glsl\n"                        // 7: one quote
          "#include \"\n"                                  // 8: quote is the last character
          "#includ \"other.glsl\"\n"                       // 9: not an include
          "last");                                         // 10: no line end
    ShaderLibrary lib(dir(), kTable);
    LogCapture log;
    EXPECT_EQ(lib.load("main.frag"),
              "first\n\nINC\n// #include \"other.glsl\"\nx = 1; #include \"other.glsl\"\n"
              "#includ \"other.glsl\"\nlast\n");
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Shaders: main.frag:3: bad #include",
                                        "Shaders: main.frag:7: bad #include",
                                        "Shaders: main.frag:8: bad #include"}));
}

TEST_F(ShaderFolder, LineEndsAreNormalisedOnlyAtTheEnd) {
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {"a\n\nb", "a\n\nb\n"},        // last line without '\n' still taken
        {"a\n\nb\n", "a\n\nb\n"},      // no extra empty line
        {"a\r\nb\r\n", "a\r\nb\r\n"},  // CR stays in the line
        {"\n\n", "\n\n"},
    };
    ShaderLibrary lib(dir(), kTable);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write("t.glsl", c.text);
        EXPECT_EQ(lib.load("t.glsl"), c.expected);
    }
}

TEST_F(ShaderFolder, MissingFilesAreReportedOncePerRequest) {
    write("a.glsl", "#include \"gone.glsl\"\nA\n");
    write("main.frag", "#include \"gone.glsl\"\n#include \"a.glsl\"\nM\n");
    ShaderLibrary lib(dir(), kTable);
    LogCapture log;
    EXPECT_EQ(lib.load("main.frag"), "A\nM\n");
    EXPECT_EQ(lib.load("nowhere.frag"), "");
    EXPECT_EQ(lib.load(""), "");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Shaders: gone.glsl: no such file",
                                                        "Shaders: nowhere.frag: no such file",
                                                        "Shaders: an empty file name"}));
}

// A file the folder holds but that is never read says why (it used to say "not found"), and
// a name's control bytes reach the log escaped, never as raw terminal codes or a stray CR.
TEST_F(ShaderFolder, IncludesThatGiveNoTextSayWhy) {
    ASSERT_EQ(::mkfifo(path("fifo.glsl").c_str(), 0600), 0);
    { std::ofstream(mDir / "huge.glsl"); }
    fs::resize_file(mDir / "huge.glsl", uint64_t(300) << 20);  // sparse: nothing is written
    fs::create_directories(mDir / "folder.glsl");
    write("empty.glsl", "");
    write("main.frag",
          "#include \"fifo.glsl\"\n"
          "#include \"huge.glsl\"\n"
          "#include \"folder.glsl\"\n"
          "#include \"empty.glsl\"\n"
          "#include \"gone.glsl\"\n"
          "#include \"red\x1b[31m.glsl\r\"\n"
          "#include \"../x\x07.glsl\"\n"
          "M\n");
    ShaderLibrary lib(dir(), kTable);
    LogCapture log;
    EXPECT_EQ(lib.load("main.frag"), "M\n");
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Shaders: fifo.glsl: not a regular file",
                  "Shaders: huge.glsl: larger than 4194304 bytes",
                  "Shaders: folder.glsl: not a regular file",
                  "Shaders: empty.glsl: the file is empty",
                  "Shaders: gone.glsl: no such file",
                  "Shaders: red\\x1B[31m.glsl\\x0D: no such file",
                  "Shaders: main.frag:7: #include \"../x\\x07.glsl\" is not a path inside the shader folder",
              }));
}

// A file the folder lacks (one deleted from an installed prefix, say) is read from the copy
// built into the program, and that is said once, in one line naming the file.
TEST_F(ShaderFolder, FolderOverridesPerFileWithBuiltInFallback) {
    write("stage.frag", "disk stage\n#include \"common.glsl\"\n#include \"builtin.glsl\"\n");
    write("common.glsl", "disk common\n");
    ShaderLibrary lib(dir(), kTable);
    EXPECT_EQ(lib.shaderDirectory(), dir());
    LogCapture log;
    EXPECT_EQ(lib.load("stage.frag"), "disk stage\ndisk common\nbuiltin line\n");
    EXPECT_EQ(lib.load("stage.frag"), "disk stage\ndisk common\nbuiltin line\n");
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Shaders: " + path("builtin.glsl") + ": no such file; using the built-in copy"});
    // Only files read from disk get a time; the fallback's name is never watched.
    EXPECT_EQ(lib.fileTimes().size(), 2u);
    EXPECT_EQ(lib.fileTimes().count(path("stage.frag")), 1u);
    EXPECT_EQ(lib.fileTimes().count(path("common.glsl")), 1u);
    EXPECT_EQ(lib.fileTimes().count(path("builtin.glsl")), 0u);
    // Creating the missing file later is not a change that reloadChanged reports.
    write("builtin.glsl", "new disk builtin\n");
    EXPECT_FALSE(lib.reloadChanged());
    EXPECT_EQ(lib.load("builtin.glsl"), "new disk builtin\n");  // but the next load reads it
}

// Where each run of an expanded text's lines came from, for a compiler's message: the file
// read (its path, or its name as built in) and its own line, again after every include.
TEST_F(ShaderFolder, OriginsNameTheFileAndLineOfEveryRunOfLines) {
    write("a.glsl", "A1\n#include \"builtin.glsl\"\n\nA4\n");
    write("main.frag", "M1\n#include \"a.glsl\"\n#include \"a.glsl\"\nM4\n");
    ShaderLibrary lib(dir(), kTable);
    std::vector<ShaderTextOrigin> origins;
    EXPECT_EQ(lib.load("main.frag", &origins), "M1\nA1\nbuiltin line\n\nA4\nM4\n");
    struct Run {
        int line, fileLine;
        std::string file;
    };
    const Run want[] = {{1, 1, path("main.frag")},
                        {2, 1, path("a.glsl")},
                        {3, 1, "builtin.glsl (built in)"},
                        {4, 3, path("a.glsl")},
                        {6, 4, path("main.frag")}};
    ASSERT_EQ(origins.size(), std::size(want));
    for (size_t i = 0; i < origins.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(origins[i].line, want[i].line);
        EXPECT_EQ(origins[i].fileLine, want[i].fileLine);
        EXPECT_EQ(origins[i].file, want[i].file);
    }
}

TEST_F(ShaderFolder, EmptyDiskFileDoesNotFallBack) {
    write("common.glsl", "");
    ShaderLibrary lib(dir(), kTable);
    LogCapture log;
    EXPECT_EQ(lib.load("common.glsl"), "");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Shaders: common.glsl: the file is empty"});
    EXPECT_EQ(lib.fileTimes().count(path("common.glsl")), 1u);
}

TEST_F(ShaderFolder, ReloadChangedFollowsLastWriteTimes) {
    write("common.glsl", "v1\n");
    write("a.glsl", "A\n");
    ShaderLibrary lib(dir(), kTable);
    EXPECT_FALSE(lib.reloadChanged());  // nothing read yet
    EXPECT_EQ(lib.load("common.glsl"), "v1\n");
    EXPECT_EQ(lib.load("a.glsl"), "A\n");
    EXPECT_FALSE(lib.reloadChanged());

    // Both files touched: one call reports it and brings every time up to date.
    for (const char* name : {"common.glsl", "a.glsl"}) {
        const fs::path p = mDir / name;
        fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
    }
    EXPECT_TRUE(lib.reloadChanged());
    EXPECT_FALSE(lib.reloadChanged());
    EXPECT_EQ(lib.fileTimes().at(path("a.glsl")), fileTime(path("a.glsl")));

    // A deleted file counts as a change once; the rebuild then uses the built-in copy.
    fs::remove(mDir / "common.glsl");
    EXPECT_TRUE(lib.reloadChanged());
    EXPECT_EQ(lib.load("common.glsl"), "embedded common\n");
    EXPECT_FALSE(lib.reloadChanged());
    EXPECT_EQ(lib.fileTimes().at(path("common.glsl")), -1);
    // Its return is a change again.
    write("common.glsl", "v2\n");
    EXPECT_TRUE(lib.reloadChanged());
    EXPECT_EQ(lib.load("common.glsl"), "v2\n");
}

TEST(ShaderLibrary, BuiltInOnly) {
    LogCapture log;
    ShaderLibrary lib("", kTable);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Shaders: built in"});
    EXPECT_EQ(lib.load("stage.frag"), "embedded stage\nbuiltin line\n");
    EXPECT_EQ(lib.source("stage.frag"), kTable[2].source);
    EXPECT_EQ(lib.source("stage"), "");  // whole names only
    EXPECT_EQ(lib.source("stage.frag2"), "");
    EXPECT_FALSE(lib.reloadChanged());
    EXPECT_TRUE(lib.fileTimes().empty());
}

TEST(ShaderLibrary, FolderLibraryAnnouncesHotReload) {
    LogCapture log;
    ShaderLibrary lib("some/dir", kTable);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Shaders: some/dir (hot reload on)"});
    // A folder that vanished makes every read fall back to the table.
    EXPECT_EQ(lib.load("common.glsl"), "embedded common\n");
    EXPECT_TRUE(lib.fileTimes().empty());
}

// The generated table is the repository's engine/shaders folder, byte for byte, sorted.
TEST(ShaderLibrary, EmbeddedTableMatchesTheShaderFolder) {
    const fs::path folder = fs::path(VELKO_SOURCE_DIR) / "engine" / "shaders";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".vert" || ext == ".frag" || ext == ".glsl") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());

    size_t count = 0;
    while (embeddedShaders[count].name != nullptr) ++count;
    EXPECT_EQ(embeddedShaders[count].source, nullptr);
    ASSERT_EQ(count, names.size());
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(embeddedShaders[i].name, names[i].c_str());
        if (i > 0) {
            EXPECT_LT(std::strcmp(embeddedShaders[i - 1].name, embeddedShaders[i].name), 0);
        }
        const auto disk = readTextFile((folder / names[i]).generic_string());
        ASSERT_TRUE(disk.has_value());
        EXPECT_EQ(std::string(embeddedShaders[i].source), *disk);
    }
}

}  // namespace
}  // namespace velko
