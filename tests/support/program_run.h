#pragma once
// Runs a program through the shell and collects what it printed, for end-to-end tests.
//
//     const velko::test::ProgramRun run = velko::test::runProgram("cd /tmp && velko-x --headless");
//     ASSERT_EQ(run.status, 0) << run.output;

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace velko::test {

struct ProgramRun {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string output;  // standard output and standard error together
};

// `command` is a shell command line; its standard error is merged into the output.
inline ProgramRun runProgram(const std::string& command) {
    ProgramRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
    const int raw = ::pclose(pipe);
    if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    return run;
}

}  // namespace velko::test
