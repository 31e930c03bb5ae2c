// --help, --version and the unknown-option rule every program shares.

#include "engine/core/command_line.h"
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

constexpr velko::ProgramOption kCliOptions[] = {
    {"--size", "WxH", "window size in pixels"},
    {"--camera", "X Y Z [YAW PITCH]", "place the camera", 5},
    {"--a-rather-long-option-name", "VALUE",
     "an explanation long enough to need a second line, which starts under the first one's start"},
    {"--play", nullptr, "play at once"},
};
constexpr velko::ProgramOption kCliShared[] = {{"--headless", nullptr, "no window"}};

constexpr velko::ProgramInfo kCliProgram{
    .name = "velko-test",
    .summary = "try the command line",
    .usage = "[OPTION]... [FILE]",
    .options = kCliOptions,
    .shared = kCliShared,
    .description = "The first paragraph, long enough to be filled into two lines of the help text at seventy-nine "
                   "columns.\n\nThe second.",
    .sections = "Exit status:\n"
                "  0   the run ended\n"
                "  2   a refused value, with a reason that is long enough to go on in a second line under its start\n",
    .version = nullptr,
};

struct Words {
    std::vector<std::string> words;
    std::vector<const char*> argv;
    explicit Words(std::vector<std::string> w) : words(std::move(w)) {
        words.insert(words.begin(), "velko-test");
        for (const std::string& s : words) argv.push_back(s.c_str());
    }
    int argc() const { return static_cast<int>(argv.size()); }
};

// The help's layout is what the build turns into each program's manual page
// (cmake/velko_man_page.cmake): usage, summary, paragraphs, one option a line with its
// explanation from column 26 (a long label on a line of its own), sections whose items wrap
// under their text, all within 79 columns.
TEST(CommandLine, HelpHasTheLayoutTheManualPagesAreMadeFrom) {
    EXPECT_EQ(velko::programHelp(kCliProgram),
              "Usage: velko-test [OPTION]... [FILE]\n"
              "Try the command line.\n"
              "\n"
              "The first paragraph, long enough to be filled into two lines of the help text\n"
              "at seventy-nine columns.\n"
              "\n"
              "The second.\n"
              "\n"
              "Options:\n"
              "  --size WxH              window size in pixels\n"
              "  --camera X Y Z [YAW PITCH]\n"
              "                          place the camera\n"
              "  --a-rather-long-option-name VALUE\n"
              "                          an explanation long enough to need a second line,\n"
              "                          which starts under the first one's start\n"
              "  --play                  play at once\n"
              "  --headless              no window\n"
              "  -h, --help              show this help and exit\n"
              "  --version               show the version and exit\n"
              "\n"
              "Exit status:\n"
              "  0   the run ended\n"
              "  2   a refused value, with a reason that is long enough to go on in a second\n"
              "      line under its start\n");
}

TEST(CommandLine, VersionIsTheNameAndTheProjectsVersion) {
    EXPECT_TRUE(std::regex_match(velko::engineVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
        << velko::engineVersion();
    EXPECT_EQ(velko::programVersion(kCliProgram), std::string("velko-test ") + velko::engineVersion() + "\n");
    velko::ProgramInfo game = kCliProgram;
    game.version = "1.2";
    EXPECT_EQ(velko::programVersion(game), "velko-test 1.2\n");
}

// --help, -h and --version are answered on standard output with status 0 wherever they stand
// as options, the first one given deciding; as another option's value they are not.
TEST(CommandLine, HelpAndVersionAreAnsweredOnlyInOptionPosition) {
    const struct {
        std::vector<std::string> words;
        int asked;  // 0 none, 1 help, 2 version
    } cases[] = {
        {{}, 0},
        {{"--help"}, 1},
        {{"-h"}, 1},
        {{"file.glb", "--play", "--version"}, 2},
        {{"--version", "--help"}, 2},
        {{"--bogus", "-h"}, 1},
        {{"--size", "--help"}, 0},                                  // the value of --size
        {{"--camera", "1", "2", "3", "4", "--help"}, 0},            // --camera takes up to five words
        {{"--camera", "1", "2", "3", "4", "5", "--version"}, 2},
        {{"-help"}, 0},
        {{"--Help"}, 0},
    };
    for (const auto& c : cases) {
        Words w(c.words);
        SCOPED_TRACE(::testing::PrintToString(c.words));
        ::testing::internal::CaptureStdout();
        const int status = velko::answerHelpOrVersion(kCliProgram, w.argc(), w.argv.data());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.asked == 0 ? -1 : 0);
        const std::string expected = c.asked == 1   ? velko::programHelp(kCliProgram)
                                     : c.asked == 2 ? velko::programVersion(kCliProgram)
                                                    : "";
        EXPECT_EQ(printed, expected);
    }
}

// One warning per word that begins with '-' and is no option (nor an option's value), naming
// the word and listing the options; bare words and "-" are not options.
TEST(CommandLine, EachUnknownOptionIsWarnedAboutOnce) {
    const std::string list = "\", ignored (the options: --size WxH, --camera X Y Z [YAW PITCH], "
                             "--a-rather-long-option-name VALUE, --play, --headless, --help, --version)";
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> warned;
    } cases[] = {
        {{"file.glb", "--play", "--headless", "--size", "-5", "-", "--help"}, {}},
        {{"--qualty", "low", "--play", "-x"}, {"--qualty", "-x"}},
        {{"--camera", "-1", "-2", "-3", "--nope", "-9", "-y"}, {"-y"}},
        {{"--bogus", "--size", "--bogus2", "--bogus"}, {"--bogus", "--bogus"}},
        {{"--size"}, {}},
        {{"--play=1", "--PLAY"}, {"--play=1", "--PLAY"}},
    };
    for (const auto& c : cases) {
        Words w(c.words);
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const size_t from = velko::logHistory().size();
        EXPECT_EQ(velko::warnUnknownOptions(kCliProgram, w.argc(), w.argv.data()), static_cast<int>(c.warned.size()));
        std::vector<std::string> warnings, expected;
        for (size_t i = from; i < velko::logHistory().size(); ++i) {
            EXPECT_EQ(velko::logHistory()[i].level, static_cast<int>(velko::LogLevel::Warn));
            warnings.push_back(velko::logHistory()[i].text);
        }
        for (const std::string& word : c.warned) expected.push_back("Unknown option \"" + word + list);
        EXPECT_EQ(warnings, expected);
    }
}

}  // namespace
