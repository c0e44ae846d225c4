// tloom's command line: what each option sets, the options that cannot go
// together, and tagloom's rules for resolving the frame.
#include "tloom/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tagloom::tloom {
namespace {

// Four jobs and no CR LF, the values a command line without options must end up with.
const Defaults kDefaults{4, false};

// holds judges the parsed settings as a whole, so a failure says that some part of it is false but
// not which. The name becomes part of the test's name, for which googletest wants letters and
// digits and no duplicates.
struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;
  std::function<bool(const Settings&)> holds;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<OptionsCase> {};

// The settings are looked at after a successful parse; the ASSERT stops the test otherwise and
// shows the parser's message.
TEST_P(CommandLine, SetsWhatItSays) {
  const ParseResult result = ParseCommandLine(GetParam().arguments, kDefaults);
  ASSERT_EQ(result.kind, ParseResult::Kind::kRun) << result.text;
  EXPECT_TRUE(GetParam().holds(result.settings));
}

// The rows cover the ways to write an option: short flags run together, a value attached (-j2,
// --lang=fr) or in the next argument, and an option given twice, where --css keeps both values in
// order. A lone "-" is kept as a file, and "--" ends the options, so "-b.txt" after it is a file
// too.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    testing::Values(
        OptionsCase{"Nothing",
                    {},
                    [](const Settings& s) {
                      return s.files.empty() && !s.output && s.mode == Mode::kForward && s.jobs == 4 && !s.crlf &&
                             s.frame == Frame::kClassic && s.language == "en" && s.charset == "utf-8";
                    }},
        OptionsCase{"FilesAndStandardInput",
                    {"a.txt", "-", "--", "-b.txt"},
                    [](const Settings& s) { return s.files == std::vector<std::string>{"a.txt", "-", "-b.txt"}; }},
        OptionsCase{"ShortFlagsTogether",
                    {"-rpbq", "-j2", "-o", "out"},
                    [](const Settings& s) {
                      return s.mode == Mode::kReverse && s.paragraphs && s.breaks && s.quiet && s.jobs == 2 &&
                             s.output == "out";
                    }},
        OptionsCase{"Html5Values",
                    {"--html5", "--lang=fr", "--charset", "latin1", "--css", "a.css", "--css", "b.css", "--title", "T"},
                    [](const Settings& s) {
                      return s.frame == Frame::kHtml5 && s.language == "fr" && s.charset == "latin1" &&
                             s.stylesheets == std::vector<std::string>{"a.css", "b.css"} && s.title == "T";
                    }},
        OptionsCase{"ExtensionWithoutItsDot", {"--ext", ".html"}, [](const Settings& s) { return s.extension == "html"; }},
        OptionsCase{"LineEnds", {"--crlf"}, [](const Settings& s) { return s.crlf; }},
        OptionsCase{"CheckAndConfiguration",
                    {"--check", "--config", "my.ini", "-v"},
                    [](const Settings& s) { return s.mode == Mode::kCheck && s.configuration == "my.ini" && s.verbose; }},
        OptionsCase{"Clean", {"-c", "--no-config"}, [](const Settings& s) {
                      return s.mode == Mode::kClean && s.noConfiguration;
                    }}),
    [](const auto& test) { return std::string(test.param.name); });

// said is searched for within the message, so the rest of the wording may change without breaking
// the test.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string said;  // a part of the one line
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageErrors : public testing::TestWithParam<UsageCase> {};

// A line end anywhere in the message fails this, even at its end, so the parser must leave that to
// whoever prints the text.
TEST_P(UsageErrors, AreOneLine) {
  const ParseResult result = ParseCommandLine(GetParam().arguments, kDefaults);
  ASSERT_EQ(result.kind, ParseResult::Kind::kUsageError);
  EXPECT_NE(result.text.find(GetParam().said), std::string::npos) << result.text;
  EXPECT_EQ(result.text.find('\n'), std::string::npos) << result.text;
}

// Most rows are pairs that exclude each other; the others are values that are missing or refused,
// such as 0 jobs or an extension with a slash. Short options may be reported by their long name,
// as -o is by --output. In ReverseAutoHasNoFrame the title is refused although --auto is given,
// because -r drops the frame that --auto would bring.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageErrors,
    testing::Values(UsageCase{"UnknownOption", {"--frobnicate"}, "--frobnicate"},
                    UsageCase{"TwoModes", {"-r", "-c"}, "excludes"},
                    UsageCase{"CheckWritesNothing", {"--check", "-o", "x"}, "excludes"},
                    UsageCase{"TwoFrames", {"--html5", "--fragment"}, "excludes"},
                    UsageCase{"Html5Reverse", {"--html5", "-r"}, "excludes"},
                    UsageCase{"CleanHasNoFrame", {"-c", "--auto"}, "excludes"},
                    UsageCase{"CssNeedsHtml5", {"--css", "a.css"}, "--html5"},
                    UsageCase{"TitleNeedsAFrame", {"--title", "T"}, "--title needs a document frame"},
                    UsageCase{"ReverseAutoHasNoFrame", {"-r", "--auto", "--title", "T"}, "--title needs"},
                    UsageCase{"NoJobs", {"-j", "0"}, "-j"},
                    UsageCase{"JobsAreANumber", {"-j", "many"}, "many"},
                    UsageCase{"OutputNeedsAValue", {"-o"}, "--output"},
                    UsageCase{"BareExtension", {"--ext", "a/b"}, "--ext"},
                    UsageCase{"TwoLineEnds", {"--crlf", "--lf"}, "excludes"},
                    UsageCase{"CleanHasNoEscape", {"-c", "--escape"}, "excludes"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CommandLine, HelpAndVersionAreText) {
  // Help is given even with -x ahead of it on the command line.
  const ParseResult help = ParseCommandLine({"-x", "--help"}, kDefaults);
  EXPECT_EQ(help.kind, ParseResult::Kind::kHelp);
  EXPECT_NE(help.text.find("--html5"), std::string::npos);
  const ParseResult version = ParseCommandLine({"--version"}, kDefaults);
  EXPECT_EQ(version.kind, ParseResult::Kind::kVersion);
  EXPECT_EQ(version.text, kVersionLine);
}

// The second member of Defaults decides when no option speaks of line ends, and --lf overrules it.
TEST(CommandLine, LineEndsDefaultToTheSystems) {
  EXPECT_TRUE(ParseCommandLine({}, Defaults{1, true}).settings.crlf);
  EXPECT_FALSE(ParseCommandLine({"--lf"}, Defaults{1, true}).settings.crlf);
}

// The three flags are expected results: autoHeaders and paragraphs are compared with the resolved
// RunOptions, title with the answer of NeedsTitle.
struct ResolveCase {
  const char* name;
  std::vector<std::string> arguments;
  bool autoHeaders;
  bool paragraphs;
  bool title;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class Resolution : public testing::TestWithParam<ResolveCase> {};

TEST_P(Resolution, FollowsTagloomsRules) {
  const ResolveCase& c = GetParam();
  const ParseResult result = ParseCommandLine(c.arguments, kDefaults);
  ASSERT_EQ(result.kind, ParseResult::Kind::kRun) << result.text;
  const RunOptions options = ResolveRunOptions(result.settings);
  EXPECT_EQ(options.autoHeaders, c.autoHeaders);
  EXPECT_EQ(options.blankLineParagraphs, c.paragraphs);
  // NeedsTitle is asked with the parsed settings, not with the resolved options, so it has to
  // apply the rules for -r and --check on its own.
  EXPECT_EQ(NeedsTitle(result.settings), c.title);
}

// With -r, --auto loses its headers and its title, while --full keeps headers, paragraphs and
// title. --html5 needs a title although autoHeaders stays false, and --check keeps autoHeaders on
// but needs no title, so neither answer can be worked out from the other.
INSTANTIATE_TEST_SUITE_P(Options, Resolution,
                         testing::Values(ResolveCase{"Plain", {}, false, false, false},
                                         ResolveCase{"Auto", {"--auto"}, true, false, true},
                                         ResolveCase{"Full", {"--full"}, true, true, true},
                                         ResolveCase{"ReverseDropsAuto", {"-r", "--auto"}, false, false, false},
                                         ResolveCase{"ReverseKeepsFull", {"-r", "--full"}, true, true, true},
                                         ResolveCase{"Html5", {"--html5", "-p"}, false, true, true},
                                         ResolveCase{"FragmentHasNoTitle", {"--fragment", "-p"}, false, true, false},
                                         ResolveCase{"CheckHasNoTitle", {"--check", "--auto"}, true, false, false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tagloom::tloom
