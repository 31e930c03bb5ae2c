/*
 * Lays out a program's help and version texts from its option tables and checks argv against the
 * same tables. The search for a help or version request and the warning about unknown options both
 * walk argv through eachOptionWord, so they agree on which words are options and which are values.
 * Option values are skipped here, not interpreted, and nothing here ends the program: the caller
 * acts on the returned numbers. All help text is wrapped by fill.
 */
#include "engine/core/command_line.h"

#include "engine/core/log.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifndef VELKO_VERSION
#error "VELKO_VERSION is given by the build (the project's version)"
#endif

namespace velko {

namespace {

constexpr size_t kHelpWidth = 79;      // columns of the help text
constexpr size_t kOptionColumn = 26;  // where an option's explanation starts

// Words of `text` filled into lines of at most kHelpWidth columns, each line after `indent`
// spaces; the first line starts at column `first` (text already written before it).
void fill(std::string& out, std::string_view text, size_t indent, size_t first) {
    size_t column = first;
    // When the text already written ends exactly at the indent, the first word follows it without
    // a separating space.
    bool lineStart = first == indent;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        // Only trailing whitespace was left, so no word remains.
        if (end == i) break;
        const std::string_view word = text.substr(i, end - i);
        // The 1 is the space before the word. A word too long for any line is not split: it gets a
        // line of its own and runs past the width.
        if (!lineStart && column + 1 + word.size() > kHelpWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
        i = end;
    }
    out += '\n';
}

std::string optionLabel(const ProgramOption& o) {
    std::string label = o.name;
    if (o.value != nullptr) label += std::string(" ") + o.value;
    return label;
}

void listOption(std::string& out, const std::string& label, const char* help) {
    out += "  " + label;
    if (help == nullptr || *help == '\0') {
        out += '\n';
        return;
    }
    // At least two spaces must separate label and explanation. A label of 22 characters still fits
    // (2 + 22 + 2 = 26); with 23 the explanation moves to the next line.
    if (2 + label.size() + 2 > kOptionColumn) {
        out += '\n';
        out.append(kOptionColumn, ' ');
    } else {
        out.append(kOptionColumn - 2 - label.size(), ' ');
    }
    fill(out, help, kOptionColumn, kOptionColumn);
}

// The options of the program, own ones first, for the scan and the warning's list.
template <typename F>
void eachOption(const ProgramInfo& program, F&& f) {
    for (const ProgramOption& o : program.options) f(o);
    for (const ProgramOption& o : program.shared) f(o);
}

const ProgramOption* findOption(const ProgramInfo& program, std::string_view word) {
    const ProgramOption* found = nullptr;
    eachOption(program, [&](const ProgramOption& o) {
        // Keeps the first match, so a program's own option takes precedence over a shared one of
        // the same name.
        if (found == nullptr && word == o.name) found = &o;
    });
    return found;
}

bool isHelp(std::string_view word) { return word == "--help" || word == "-h"; }

// Calls f(index) for each word of argv[1..] in option position (not taken as an option's value).
template <typename F>
void eachOptionWord(const ProgramInfo& program, int argc, const char* const* argv, F&& f) {
    for (int i = 1; i < argc; ++i) {
        const ProgramOption* o = findOption(program, argv[i]);
        f(i);
        // With one value word at index 4, an option at index 3 moves i to 4 and the loop's
        // increment to 5. In this way a "--help" given as a value is not taken as a request. If
        // the values are missing at the end of argv, i just passes argc and the loop ends.
        if (o != nullptr && o->value != nullptr) i += o->words;  // its values, whatever they look like
    }
}

}  // namespace

const char* engineVersion() { return VELKO_VERSION; }

std::string programHelp(const ProgramInfo& program) {
    std::string out = std::string("Usage: ") + program.name;
    if (program.usage != nullptr && *program.usage != '\0') out += std::string(" ") + program.usage;
    out += '\n';
    std::string summary = program.summary != nullptr ? program.summary : "";
    if (!summary.empty()) {
        // The cast matters because toupper is undefined for negative char values. The full stop is
        // added below, so a summary is written without one.
        summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
        fill(out, summary + ".", 0, 0);
    }
    if (program.description != nullptr) {
        std::string_view rest = program.description;
        while (!rest.empty()) {
            // A blank line separates paragraphs; single newlines inside one count as whitespace to
            // fill and disappear in the wrapping. Without a further blank line, end is npos and
            // substr takes all that is left.
            const size_t end = rest.find("\n\n");
            out += '\n';
            fill(out, rest.substr(0, end), 0, 0);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        }
    }
    out += "\nOptions:\n";
    eachOption(program, [&](const ProgramOption& o) { listOption(out, optionLabel(o), o.help); });
    listOption(out, "-h, --help", "show this help and exit");
    listOption(out, "--version", "show the version and exit");
    if (program.sections != nullptr) {
        // A line "  TAG   text" is an item: its text wraps under where it starts; any other
        // line (a heading, a paragraph's text) wraps at the margin.
        std::string_view rest = program.sections;
        out += '\n';
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // For "  FILE   the map" tag is 2, gap is 6 and text is 9, so wrapped lines continue
            // at column 9. The npos checks pass a failed search along, so a line without a double
            // space after its tag ends up as plain text.
            const size_t tag = line.find_first_not_of(' ');
            const size_t gap = tag == std::string_view::npos ? tag : line.find("  ", tag);
            const size_t text = gap == std::string_view::npos ? gap : line.find_first_not_of(' ', gap);
            if (tag == 2 && text != std::string_view::npos) {
                out += line.substr(0, text);
                fill(out, line.substr(text), text, text);
            } else if (line.empty()) {
                out += '\n';
            } else {
                // Each line is filled separately and not joined with the next. Leading spaces are
                // lost, so a line indented by four starts at the margin.
                fill(out, line, 0, 0);
            }
        }
    }
    return out;
}

std::string programVersion(const ProgramInfo& program) {
    return std::string(program.name) + " " + (program.version != nullptr ? program.version : engineVersion()) + "\n";
}

// Returns 0 when a text was printed and -1 when neither was asked for and the program should carry
// on. With both on the command line, the earlier one decides.
int answerHelpOrVersion(const ProgramInfo& program, int argc, const char* const* argv) {
    int asked = 0;  // 1 help, 2 version: the first one given
    eachOptionWord(program, argc, argv, [&](int i) {
        if (asked == 0 && isHelp(argv[i])) asked = 1;
        if (asked == 0 && std::strcmp(argv[i], "--version") == 0) asked = 2;
    });
    if (asked == 0) return -1;
    const std::string text = asked == 1 ? programHelp(program) : programVersion(program);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
}

int warnUnknownOptions(const ProgramInfo& program, int argc, const char* const* argv) {
    std::string list;
    // Every label leaves a trailing ", ", which the two built-in options then complete.
    eachOption(program, [&](const ProgramOption& o) { list += optionLabel(o) + ", "; });
    list += "--help, --version";
    int unknown = 0;
    eachOptionWord(program, argc, argv, [&](int i) {
        const std::string_view word = argv[i];
        // A negative number in option position also starts with '-', so "-5" is reported unless an
        // option has that name.
        if (word.size() < 2 || word[0] != '-') return;  // a bare word (a file) or "-"
        if (findOption(program, word) != nullptr || isHelp(word) || word == "--version") return;
        log(LogLevel::Warn, "Unknown option \"%s\", ignored (the options: %s)", printableText(word).c_str(),
            list.c_str());
        ++unknown;
    });
    return unknown;
}

}  // namespace velko
