#pragma once
// What every program tells about its command line: `--help` (or `-h`) prints its usage and
// every option on standard output, `--version` prints "NAME VERSION", both with exit status 0
// and before anything else happens (no window, no file read). Any other word that begins with
// '-' and is no option of the program (nor the value of one) draws one warning naming it and
// listing the options; the program goes on without it.
//
//     constexpr velko::ProgramOption kOptions[] = {
//         {"--level", "FILE", "the level to open"},
//         {"--walk", nullptr, "walk ahead for the whole run"},
//     };
//     constexpr velko::ProgramInfo kProgram{"my-game", "walk a level", "[OPTION]...", kOptions};
//
//     int main(int argc, char** argv) {
//         if (const int status = velko::answerHelpOrVersion(kProgram, argc, argv); status >= 0) return status;
//         velko::warnUnknownOptions(kProgram, argc, argv);
//         ...
//
// (Programs on the application shell do both through its parseAppArgs.) The help text has the
// layout the build turns into each program's manual page: the usage line, the summary, the
// description's paragraphs, "Options:" with one option a line, then further sections, each a
// paragraph whose first line is its heading ("Exit status:").

#include <span>
#include <string>

namespace velko {

// The engine's version, "MAJOR.MINOR.PATCH" (the project's version).
const char* engineVersion();

// One option of a program.
struct ProgramOption {
    const char* name;             // "--size"
    const char* value = nullptr;  // what the following word stands for ("WxH"); null for a flag
    const char* help = nullptr;   // what it does, for --help (a sentence without a full stop)
    int words = 1;                // words taken after it when `value` is set ("--camera": up to 5)
};

// What --help and --version say about a program.
struct ProgramInfo {
    const char* name;                          // "velko-viewer"
    const char* summary;                       // "show a glTF 2.0 model under an HDR sky" (lower case, no full stop)
    const char* usage;                         // what follows the name on the usage line
    std::span<const ProgramOption> options;    // the program's own, in the order --help lists them
    std::span<const ProgramOption> shared{};   // options it shares with other programs, listed after
    const char* description = nullptr;         // paragraphs after the summary, "\n\n" between them
    const char* sections = nullptr;            // paragraphs after the options ("Exit status:\n  0 ...")
    const char* version = nullptr;             // null: the engine's version
};

// The --help text (ending in a newline) and the --version line ("velko-viewer 0.3.0\n").
std::string programHelp(const ProgramInfo& program);
std::string programVersion(const ProgramInfo& program);

// When the command line asks for --help, -h or --version (as an option, not as another
// option's value), prints the answer on standard output and returns 0, the exit status;
// otherwise returns -1 and prints nothing.
int answerHelpOrVersion(const ProgramInfo& program, int argc, const char* const* argv);

// One warning (the log's, "Unknown option \"--qualty\", ignored (the options: ...)") for each
// word that begins with '-', is longer than "-" and is neither an option of the program (its
// own and shared ones, --help, -h and --version) nor a word an option takes as its value.
// Returns how many it warned about.
int warnUnknownOptions(const ProgramInfo& program, int argc, const char* const* argv);

}  // namespace velko
