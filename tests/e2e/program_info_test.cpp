// Every installed program answers --help, -h and --version on standard output with status 0,
// before it opens a window or reads a file.

#include "engine/core/command_line.h"

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Without a display a program that opened a window (the editor and the viewer open visible
// ones without --headless) would fail; standard error must stay empty.
TEST(ProgramInfo, EveryProgramAnswersHelpAndVersionWithoutAWindow) {
    const struct {
        const char* folder;
        const char* name;
    } programs[] = {
        {"editor", "velko-editor"}, {"apps", "velko-showcase"},       {"apps", "velko-viewer"},
        {"apps", "velko-bench"},    {"tools", "velko-gltf-render"}, {"tools", "velko-island"},
    };
    velko::test::TempDir dir;
    for (const auto& p : programs) {
        for (const char* word : {"--help", "-h", "--version"}) {
            SCOPED_TRACE(std::string(p.name) + " " + word);
            const std::string err = dir / "stderr.txt";
            // A refused value after it changes nothing: the answer comes before the values are read.
            const velko::test::ProgramRun run = velko::test::runProgram(
                "cd '" + dir.path() + "' && { env -u DISPLAY timeout 60 " + VELKO_BINARY_DIR + "/" + p.folder + "/" +
                p.name + " " + word + " --frames never 2>'" + err + "'; }");
            EXPECT_EQ(run.status, 0) << run.output << readText(err);
            EXPECT_EQ(readText(err), "");
            if (std::string(word) == "--version") {
                EXPECT_EQ(run.output, std::string(p.name) + " " + velko::engineVersion() + "\n");
            } else {
                EXPECT_EQ(run.output.rfind(std::string("Usage: ") + p.name + " ", 0), 0u) << run.output;
                EXPECT_NE(run.output.find("\nOptions:\n"), std::string::npos) << run.output;
                EXPECT_NE(run.output.find("\nExit status:\n"), std::string::npos) << run.output;
            }
        }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << "no file but the captured standard error";
}

}  // namespace
