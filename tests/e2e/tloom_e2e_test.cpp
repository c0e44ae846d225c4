// End-to-end: the built tloom in scratch folders, over a table of cases
// (files, arguments, standard input; standard output, standard error, exit
// code, files afterwards). The same table runs against the Linux program and
// against tloom.exe under wine; placeholders stand for what differs:
//   {nl}       the line end tloom writes by default: LF, or CR LF on Windows
//   {sep}      the separator tloom puts between a folder and a name
//   {missing}  what the system says of a file that is not there
// Then what only a real system shows: permissions, links, devices, full
// disks, signals, a terminal for the progress bar, and Windows wildcards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

// Set by the build: TLOOM_UNDER_WINE (0 or 1), TLOOM_BINARY, and for wine
// TLOOM_WINE (the wine program) and TLOOM_WINE_PREFIX.

namespace tagloom::e2e {
namespace {

// Checks tloom from outside by starting it as a child process and comparing its two output
// streams, its exit code and the files it leaves with exact expected text. The table cases carry
// that text with placeholders still in it, built by Lines, Classic and Skeleton, and the one
// parameterized test expands them just before the run and the comparisons. Tests that need a
// callback, a shell redirection or a terminal bypass RunTloom and start the program themselves.
// Each test works in a scratch directory of its own, so none depends on the order of the others.
// Tests for one system skip at run time through kUnderWine, so both builds compile them all.
constexpr bool kUnderWine = TLOOM_UNDER_WINE;
const std::string kCredit = "<! Created by TAGLOOM v1.0 - plain text with backslash codes to HTML and back >";

// Starts tloom in the directory and waits for it. PATH is fixed, so the result doesn't hang on the
// caller's own search path. Without input the child reads /dev/null, where a run that reads
// standard input meets the end at once instead of waiting.
ProcessResult RunTloom(const std::vector<std::string>& arguments, const std::string& directory,
                       const std::optional<std::string>& input = std::nullopt) {
  ProcessOptions options;
  options.directory = directory;
  options.path = "/usr/bin:/bin";
  options.input = input;
  if (!kUnderWine) return RunProcess(TLOOM_BINARY, arguments, options);
  options.environment = {{"WINEPREFIX", TLOOM_WINE_PREFIX}, {"WINEDEBUG", "-all"},
                         {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  // Here wine is the program that is started, so the tloom file becomes its first argument and the
  // case's own arguments follow.
  std::vector<std::string> wineArguments = {TLOOM_BINARY};
  wineArguments.insert(wineArguments.end(), arguments.begin(), arguments.end());
  ProcessResult result = RunProcess(TLOOM_WINE, wineArguments, options);
  // wine now and then ends with exit code 1 before the program has run,
  // saying nothing (see the tagloom.exe tests); such a run is tried again.
  if (result.exitCode == 1 && result.output.empty() && result.errors.empty()) {
    std::cerr << "wine ended with exit code 1 and no output at all; running it once more\n";
    // The second result counts whatever it is, so a lasting failure still reaches the test. The
    // rerun works in the same directory and sees any file the first run left there.
    result = RunProcess(TLOOM_WINE, wineArguments, options);
  }
  return result;
}

// Replaces from left to right and goes on behind the inserted text, so a replacement that contains
// the searched text is not found again. Turning LF into CR LF in "a\nb" matches at 1, gives
// "a\r\nb" and continues at 3, past the LF now at 2. The searched text must not be empty: it would
// match at every position and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// Fills in the placeholders for the system under test; text without any comes back unchanged. No
// replacement contains a placeholder, so the order of the three calls doesn't matter.
std::string Expand(std::string text) {
  ReplaceAll(text, "{nl}", kUnderWine ? "\r\n" : "\n");
  ReplaceAll(text, "{sep}", kUnderWine ? "\\" : "/");
  ReplaceAll(text, "{missing}", kUnderWine ? "File not found" : "No such file or directory");
  return text;
}

// Messages end their lines as the system does.
std::string Messages(std::string text) {
  // This has to come before Expand. Under wine Expand already turns {nl} into CR LF, and replacing
  // LF after that would make CR CR LF of it.
  ReplaceAll(text, "\n", kUnderWine ? "\r\n" : "\n");
  return Expand(text);
}

// Ends every line with the placeholder, the last one too: {"a", ""} becomes "a{nl}{nl}". The
// result matches real output only after Expand.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "{nl}";
  return text;
}

// Expected output without an HTML frame: two comment lines, two empty lines, the body, three empty
// lines. The name is the input as the command line gives it, such as "sub/b.txt", or "-" for
// standard input. The reverse direction differs only in the wording of the first line.
std::string Classic(const std::string& name, const std::vector<std::string>& body, bool reverse = false) {
  std::vector<std::string> lines = {std::string(reverse ? "<! TAGLOOM source for HTML file: " : "<! HTML source for ") +
                                        name + " >",
                                    kCredit, "", ""};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.insert(lines.end(), {"", "", ""});
  return Lines(lines);
}

// Expected output with the classic HTML frame. The title is indented by two spaces and put in as
// it stands, so a caller passes it in the form the page should show. Unlike Classic, the page ends
// right after the closing tag, with no empty lines behind it.
std::string Skeleton(const std::string& name, const std::string& title, const std::vector<std::string>& body) {
  std::vector<std::string> lines = {"<! HTML source for " + name + " >", kCredit, "", "<HTML>", "", "<HEAD>", "<TITLE>",
                                    "  " + title, "</TITLE>", "</HEAD>", "", "", "<BODY>", ""};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.insert(lines.end(), {"", "", "</BODY>", "", "</HTML>"});
  return Lines(lines);
}

// The tables fill these fields by position, so a new field belongs at the end and needs a default
// value. Files and input reach tloom byte for byte; arguments, output, errors and the contents in
// after go through the placeholders first.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> arguments;
  std::optional<std::string> input;  // piped to standard input
  std::string output;
  std::string errors;
  int exitCode;
  std::map<std::string, std::string> after = {};  // expected contents; "{absent}" for a file that must not exist
  const char* notOnWindows = nullptr;             // why the case cannot exist there
};

// GoogleTest finds this function by the type of its argument and uses it to show the parameter.
// Without it a failing case would be listed as the raw bytes of the struct instead of its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TloomCases : public testing::TestWithParam<Case> {};

TEST_P(TloomCases, OutputErrorsExitCodeAndFiles) {
  const Case& c = GetParam();
  if (kUnderWine && c.notOnWindows) GTEST_SKIP() << c.notOnWindows;
  ScratchDirectory dir;
  // The files must be there before the run. Write also makes the folders in a name, which is how a
  // case gets a folder: it names a file inside it, as "out/keep" does.
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(Expand(argument));

  const ProcessResult result = RunTloom(arguments, dir.path(), c.input);
  EXPECT_EQ(result.output, Expand(c.output));
  EXPECT_EQ(result.errors, Messages(c.errors));
  EXPECT_EQ(result.exitCode, c.exitCode);
  // Only the files named here are compared; others that the run makes go unnoticed unless they are
  // temporary ones.
  for (const auto& [name, bytes] : c.after) {
    // Absence needs its own check, because Read gives an empty string for a missing file and could
    // not tell it from an empty one.
    if (bytes == "{absent}") {
      EXPECT_FALSE(dir.Exists(name)) << name;
    } else {
      EXPECT_EQ(dir.Read(name), Expand(bytes)) << name;
    }
  }
  // No temporary file is ever left behind.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tloom-"), std::string::npos) << entry.path();
  }
}

// A heading and two paragraphs, for the cases that take the page title from the first heading. The
// last line has no line end, yet the expected pages have one after it.
const std::string kPage = "\\h1Fish & Chips\\h01\r\nSome \\b1bold\\b0 text.\r\n\r\nEnd";

// In the first case CR LF, a lone CR and a lone LF each end a line, so the input gives four lines,
// and the last gets a line end it didn't have. In the second, Ctrl-Z (0x1a) ends the text. Its
// literal is split in two because the letters "af" of "after" are hexadecimal digits and would
// otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Streams, TloomCases,
    testing::Values(
        Case{"standard input to standard output", {}, {}, "\\b1a\\b0\r\nb\rc\nd", Classic("-", {"<B>a</B>", "b", "c", "d"}),
             "", 0},
        Case{"a dash is standard input", {}, {"-", "--fragment"}, "x\x1a" "after Ctrl-Z", Lines({"x"}), "", 0},
        Case{"a file to standard output", {{"a.txt", "\\i1a\\i0"}}, {"a.txt", "-o", "-"}, std::nullopt,
             Classic("a.txt", {"<I>a</I>"}), "", 0},
        Case{"standard input to a file", {}, {"-o", "out.htm", "--fragment"}, "a\r\n", "", "", 0, {{"out.htm", "a{nl}"}}},
        Case{"line ends chosen", {}, {"--crlf", "--fragment"}, "a\nb", "a\r\nb\r\n", "", 0},
        Case{"LF line ends chosen", {}, {"--lf", "--fragment"}, "a\r\nb", "a\nb\n", "", 0}));

// These cases fix how -o is understood. A name that doesn't exist yet is a file for one input
// ("new.htm") but a folder to be made for several ("site/pages"), and an existing folder receives
// the target under its usual name ("out/a.htm"). Without -o the target lies beside its input, as
// "sub/b.htm" does.
INSTANTIATE_TEST_SUITE_P(
    Files, TloomCases,
    testing::Values(
        Case{"targets beside their files",
             {{"a.txt", "\\b1a\\b0"}, {"sub/b.txt", "b"}},
             {"a.txt", "sub/b.txt"},
             std::nullopt,
             "",
             "",
             0,
             {{"a.htm", Classic("a.txt", {"<B>a</B>"})}, {"sub/b.htm", Classic("sub/b.txt", {"b"})}}},
        Case{"another extension", {{"a.txt", "a"}}, {"--ext", "html", "--fragment", "a.txt"}, std::nullopt, "", "", 0,
             {{"a.html", "a{nl}"}, {"a.htm", "{absent}"}}},
        Case{"reverse gives text", {{"p.htm", "<B>x</B>"}}, {"-r", "p.htm"}, std::nullopt, "", "", 0,
             {{"p.txt", Classic("p.htm", {"\\b1x\\b0"}, true)}}},
        Case{"clean gives text", {{"p.htm", "<HTML><B>x</B> \\i1y\\i0"}}, {"--clean", "p.htm"}, std::nullopt, "", "", 0,
             {{"p.txt", "x y{nl}"}}},
        Case{"one file to a named target", {{"a.txt", "a"}}, {"a.txt", "-o", "new.htm", "--fragment"}, std::nullopt, "",
             "", 0, {{"new.htm", "a{nl}"}}},
        Case{"one file into a folder", {{"a.txt", "a"}, {"out/keep", ""}}, {"a.txt", "-o", "out", "--fragment"},
             std::nullopt, "", "", 0, {{"out/a.htm", "a{nl}"}}},
        Case{"several files into a new folder",
             {{"a.txt", "a"}, {"sub/b.txt", "b"}},
             {"a.txt", "sub/b.txt", "-o", "site/pages", "--fragment", "-j", "2"},
             std::nullopt,
             "",
             "",
             0,
             {{"site/pages/a.htm", "a{nl}"}, {"site/pages/b.htm", "b{nl}"}}},
        Case{"an old target is replaced", {{"a.txt", "new"}, {"a.htm", "old"}}, {"a.txt", "--fragment"}, std::nullopt,
             "", "", 0, {{"a.htm", "new{nl}"}}}));

INSTANTIATE_TEST_SUITE_P(
    Options, TloomCases,
    testing::Values(
        Case{"frame with the first heading as title", {}, {"--auto"}, kPage,
             Skeleton("-", "Fish & Chips", {"<H1>Fish & Chips</H1>", "Some <B>bold</B> text.", "", "End"}), "", 0},
        Case{"full: paragraphs too, title from the name", {{"notes.txt", "a\r\n\r\nb"}}, {"--full", "notes.txt", "-o", "-"},
             std::nullopt, Skeleton("notes.txt", "notes", {"a", "<P>", "b"}), "", 0},
        Case{"paragraphs and breaks", {}, {"-p", "-b", "--fragment"}, "a\r\n\r\nb", Lines({"a <BR>", "<P>", "b <BR>"}), "",
             0},
        Case{"reverse drops the frame unless full", {}, {"-r", "--auto"}, "<I>x</I>", Classic("-", {"\\i1x\\i0"}, true),
             "", 0},
        Case{"html5 page",
             {},
             {"--html5", "--lang", "de", "--charset", "iso-8859-1", "--css", "a.css", "--css", "b&c.css", "--title",
              "A \"quoted\" <title>"},
             "\\b1x\\b0",
             Lines({"<!DOCTYPE html>", "<html lang=\"de\">", "<head>", "<meta charset=\"iso-8859-1\">",
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
                    "<title>A \"quoted\" &lt;title&gt;</title>", "<link rel=\"stylesheet\" href=\"a.css\">",
                    "<link rel=\"stylesheet\" href=\"b&amp;c.css\">", "</head>", "<body>", "<B>x</B>", "</body>",
                    "</html>"}),
             "",
             0},
        Case{"html5 title from the first heading of a pipe", {}, {"--html5"}, kPage,
             Lines({"<!DOCTYPE html>", "<html lang=\"en\">", "<head>", "<meta charset=\"utf-8\">",
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
                    "<title>Fish & Chips</title>", "</head>", "<body>", "<H1>Fish & Chips</H1>",
                    "Some <B>bold</B> text.", "", "End", "</body>", "</html>"}),
             "", 0},
        Case{"two frames", {}, {"--html5", "--fragment"}, "", "", "tloom: --html5 excludes --fragment (try 'tloom --help')\n",
             2},
        Case{"configuration here", {{"TAGLOOM.INI", "\\i1=<EM>\r\n\\i0=</EM>"}}, {"--fragment", "-v"}, "\\i1x\\i0",
             Lines({"<EM>x</EM>"}), "tloom: TAGLOOM.INI: code table file used\n", 0},
        Case{"configuration named", {{"my.ini", "\\i1=<EM>"}, {"TAGLOOM.INI", "\\i1=<Q>"}},
             {"--fragment", "--config", "my.ini"}, "\\i1x", Lines({"<EM>x"}), "", 0},
        Case{"no configuration", {{"TAGLOOM.INI", "\\i1=<EM>"}}, {"--fragment", "--no-config", "-v"}, "\\i1x",
             Lines({"<I>x"}), "tloom: built-in code table used (--no-config)\n", 0},
        Case{"a configuration that is a folder is not used", {{"TAGLOOM.INI/x", ""}}, {"--fragment"}, "\\i1x",
             Lines({"<I>x"}), "tloom: TAGLOOM.INI: not a regular file; built-in code table used\n", 0},
        Case{"check finds", {{"a.txt", "\\b1x\r\n\\zz1 " + std::string(300, 'y') + "\r\nC:\\docs\\file"}, {"b.txt", "ok"}},
             {"--check", "a.txt", "b.txt"}, std::nullopt, "",
             "a.txt:2: line of 305 characters; tagloom keeps only the first 255\n"
             "a.txt:2: \\zz1 looks like a code but is none of the code table\n"
             "a.txt:1: \\b1 is switched on and not switched off by the end of the file\n",
             1, {{"a.htm", "{absent}"}}},
        Case{"check finds nothing", {}, {"--check"}, "\\h1a\\h01 \\p1 \\li1", "", "", 0},
        Case{"escape: text stays text, codes stay codes", {}, {"--fragment", "--escape"},
             "Fish & <Chips> in C:\\\\b1data, \\b1bold\\b0", Lines({"Fish &amp; &lt;Chips&gt; in C:&#92;b1data, <B>bold</B>"}),
             "", 0},
        Case{"escape in reverse", {}, {"-r", "--fragment", "--escape"}, "&lt;a&gt; &amp; C:&#92;b1 <B>x</B> \\i1",
             Lines({"<a> & C:\\\\b1 \\b1x\\b0 \\\\i1"}), "", 0},
        Case{"escape: a page's heading stays HTML in the title", {}, {"-r", "--full", "--escape"},
             "<H1>Fish &amp; &lt;Chips&gt;</H1>",
             Lines({"<! TAGLOOM source for HTML file: - >", kCredit, "", "<HTML>", "", "<HEAD>", "<TITLE>",
                    "  Fish &amp; &lt;Chips&gt;", "</TITLE>", "</HEAD>", "", "", "<BODY>", "",
                    "\\h1Fish & <Chips>\\h01", "", "", "</BODY>", "", "</HTML>"}),
             "", 0},
        Case{"version", {}, {"--version"}, std::nullopt, "tloom 1.0 (TAGLOOM 1.0 notation)\n", "", 0}));

// Exit code 2 stands for a command line or a named configuration that can't be used, 1 for trouble
// with the files. A missing input doesn't stop the others: a.htm and c.htm are still written. A
// clash of targets is different: a.htm must be absent even where a.txt alone would have been fine,
// so the clash is found before anything is written.
INSTANTIATE_TEST_SUITE_P(
    Errors, TloomCases,
    testing::Values(
        Case{"usage error", {}, {"--frobnicate"}, std::nullopt, "",
             "tloom: The following argument was not expected: --frobnicate (try 'tloom --help')\n", 2},
        Case{"clean takes no escape", {}, {"--clean", "--escape"}, "", "",
             "tloom: --clean excludes --escape (try 'tloom --help')\n", 2},
        Case{"a named configuration missing", {}, {"--config", "no.ini"}, "", "", "tloom: no.ini: {missing}\n", 2},
        Case{"a missing file among others", {{"a.txt", "a"}, {"c.txt", "c"}}, {"--fragment", "a.txt", "b.txt", "c.txt"},
             std::nullopt, "", "tloom: b.txt: {missing}\n", 1, {{"a.htm", "a{nl}"}, {"b.htm", "{absent}"}, {"c.htm", "c{nl}"}}},
        Case{"a page without -o would be its own target", {{"a.txt", "a"}, {"page.htm", "p"}}, {"a.txt", "page.htm"},
             std::nullopt, "",
             "tloom: page.htm: the target of page.htm would be the file itself; name another with -o\n", 1,
             {{"a.htm", "{absent}"}, {"page.htm", "p"}}},
        Case{"two inputs for one target", {{"a.txt", "a"}, {"a.md", "m"}}, {"a.txt", "a.md"}, std::nullopt, "",
             "tloom: a.htm: the target of both a.txt and a.md\n", 1, {{"a.htm", "{absent}"}}},
        Case{"a target that is a folder", {{"a.txt", "a"}, {"a.htm/x", ""}}, {"a.txt"}, std::nullopt, "",
             "tloom: a.htm: is a folder\n", 1},
        Case{"several files to standard output", {{"a.txt", "a"}, {"b.txt", "b"}}, {"a.txt", "b.txt", "-o", "-"},
             std::nullopt, "",
             "tloom: -o - takes one FILE: several files make several targets (give -o a folder) (try 'tloom --help')\n",
             2}));

// Goes from text to page, back to text and to a page again, and compares the two pages. The input
// mixes what escaping could damage: bare & and <, a doubled backslash before a code, a ready-made
// &#92; and an unknown code.
TEST(Tloom, EscapedPagesComeBackTheSameThroughTheirText) {
  ScratchDirectory dir;
  dir.Write("a.txt", "\\h1Fish & <Chips>\\h01\r\n\\ULIST1\r\nC:\\\\b1data \\b1bold\\b0\r\n &#92; alt=x\\ULIST0\r\n"
                     "\r\n\\AUTONL0\\AUTONL0 \\zz");
  for (const std::vector<std::string>& frame : {std::vector<std::string>{"--fragment"}, {"--html5"}}) {
    std::vector<std::string> forward = {"--escape", "a.txt", "-o", "a.htm"};
    forward.insert(forward.end(), frame.begin(), frame.end());
    ASSERT_EQ(RunTloom(forward, dir.path()).exitCode, 0);
    if (frame.front() == "--html5") continue;  // a reverse run keeps no HTML5 frame
    ASSERT_EQ(RunTloom({"-r", "--escape", "--fragment", "a.htm", "-o", "b.txt"}, dir.path()).exitCode, 0);
    ASSERT_EQ(RunTloom({"--escape", "--fragment", "b.txt", "-o", "b.htm"}, dir.path()).exitCode, 0);
    EXPECT_EQ(dir.Read("b.htm"), dir.Read("a.htm"));
    // Guards the comparison above, which would also hold for two pages that are wrong in the same
    // way, or for two missing files that both read as empty.
    EXPECT_NE(dir.Read("a.htm").find("<H1>Fish &amp; &lt;Chips&gt;</H1>"), std::string::npos) << dir.Read("a.htm");
  }
  // The loop ends with --html5, so a.htm now holds that page, the only one of the two with a
  // title. Swapping the frames would break this check.
  EXPECT_NE(dir.Read("a.htm").find("<title>Fish &amp; &lt;Chips&gt;</title>"), std::string::npos) << dir.Read("a.htm");
}

// Only Linux has these.
TEST(TloomOnLinux, AReplacedTargetKeepsItsPermissionsAndANewOneFollowsTheUmask) {
  if (kUnderWine) GTEST_SKIP() << "POSIX permissions";
  ScratchDirectory dir;
  dir.Write("a.txt", "a");
  dir.Write("b.txt", "b");
  dir.Write("a.htm", "old");
  // Set explicitly, because the mode Write gives a file depends on the umask of the test runner.
  ASSERT_EQ(chmod((dir / "a.htm").c_str(), 0640), 0);
  // The umask belongs to the whole process and the child inherits it. It is put back right after
  // the run, before an ASSERT can leave the test and pass it on to later ones.
  const mode_t mask = umask(0027);
  const ProcessResult result = RunTloom({"a.txt", "b.txt"}, dir.path());
  umask(mask);
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  struct stat info {};
  ASSERT_EQ(stat((dir / "a.htm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ASSERT_EQ(stat((dir / "b.htm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // 0666 less the umask 0027
}

TEST(TloomOnLinux, ALinkAsTargetKeepsLeadingToTheNewText) {
  if (kUnderWine) GTEST_SKIP() << "symbolic links";
  ScratchDirectory dir;
  dir.Write("a.txt", "a");
  dir.Write("real/a.htm", "old");
  // A relative link is resolved from the folder that holds it, so both links lead to places inside
  // the scratch directory.
  ASSERT_EQ(symlink("real/a.htm", (dir / "a.htm").c_str()), 0);
  ASSERT_EQ(symlink("nowhere/x.htm", (dir / "dangling.htm").c_str()), 0);
  ASSERT_EQ(RunTloom({"a.txt", "--fragment"}, dir.path()).exitCode, 0);
  // Renaming a finished file over a.htm would put a plain file in place of the link and leave the
  // old text in real/a.htm. This line and the next rule that out.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.htm"));
  EXPECT_EQ(dir.Read("real/a.htm"), "a\n");
  // A link that leads to no file yet: the file is made where it leads.
  std::filesystem::create_directory(dir / "nowhere");
  ASSERT_EQ(RunTloom({"a.txt", "-o", "dangling.htm", "--fragment"}, dir.path()).exitCode, 0);
  EXPECT_EQ(dir.Read("nowhere/x.htm"), "a\n");
}

TEST(TloomOnLinux, AnInputReachedThroughALinkIsNeverTheTarget) {
  if (kUnderWine) GTEST_SKIP() << "symbolic links";
  ScratchDirectory dir;
  dir.Write("a.txt", "a");
  ASSERT_EQ(symlink("a.txt", (dir / "a.htm").c_str()), 0);
  // The symbolic link a.htm is where a.txt goes by default, so the first run needs no -o. A hard
  // link has no path to follow: it is seen to be the same file only by comparing the files'
  // identity, not their names.
  ASSERT_EQ(link((dir / "a.txt").c_str(), (dir / "hard.htm").c_str()), 0);
  const ProcessResult viaLink = RunTloom({"a.txt"}, dir.path());
  EXPECT_EQ(viaLink.exitCode, 1);
  EXPECT_EQ(viaLink.errors, "tloom: a.htm: the target of a.txt would be the file itself; name another with -o\n");
  const ProcessResult viaHardLink = RunTloom({"a.txt", "-o", "hard.htm"}, dir.path());
  EXPECT_EQ(viaHardLink.exitCode, 1);
  EXPECT_EQ(dir.Read("a.txt"), "a");
}

TEST(TloomOnLinux, DevicesAreWrittenInPlace) {
  if (kUnderWine) GTEST_SKIP() << "POSIX devices";
  ScratchDirectory dir;
  dir.Write("a.txt", "a");
  const ProcessResult null = RunTloom({"a.txt", "-o", "/dev/null"}, dir.path());
  EXPECT_EQ(null.exitCode, 0) << null.errors;
  // A program that replaced its target by renaming, run as root, would turn the device into a
  // plain file for the whole system.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  // Opening /dev/full works, but each write to it fails with "No space left on device", so this
  // reaches the write error without filling a disk.
  const ProcessResult full = RunTloom({"a.txt", "-o", "/dev/full"}, dir.path());
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.errors, "tloom: /dev/full: write error: No space left on device\n");
}

TEST(TloomOnLinux, AFailingStandardOutputIsAnError) {
  if (kUnderWine) GTEST_SKIP() << "/dev/full";
  ScratchDirectory dir;
  ProcessOptions options;
  options.directory = dir.path();
  options.input = "a\r\n";
  // With sh -c the word after the script becomes $0, so the program's path needs no quoting inside
  // the script. The exec puts tloom in the shell's place, and the exit code is tloom's own.
  const ProcessResult result =
      RunProcess("/bin/sh", {"-c", std::string("exec \"$0\" > /dev/full"), TLOOM_BINARY}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "tloom: -: write error: No space left on device\n");
}

TEST(TloomOnLinux, StandardOutputAppendedToTheInputIsRefused) {
  if (kUnderWine) GTEST_SKIP() << "shell redirection";
  ScratchDirectory dir;
  dir.Write("a.txt", "a\n");
  ProcessOptions options;
  options.directory = dir.path();
  // The redirection has to append: a single > would empty a.txt before tloom starts, and the last
  // check could not hold.
  const ProcessResult result =
      RunProcess("/bin/sh", {"-c", std::string("exec \"$0\" a.txt -o - >> a.txt"), TLOOM_BINARY}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "tloom: -: standard output is the input a.txt\n");
  EXPECT_EQ(dir.Read("a.txt"), "a\n");
}

TEST(TloomOnLinux, AConfigurationThatIsAFifoIsNotWaitedFor) {
  if (kUnderWine) GTEST_SKIP() << "FIFOs";
  ScratchDirectory dir;
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, which nobody
  // does here, so a tloom that simply opened it would hang the test. The file found by its usual
  // name is passed over with a message; the one named by --config ends the run with 2.
  ASSERT_EQ(mkfifo((dir / "TAGLOOM.INI").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "my.ini").c_str(), 0600), 0);
  const ProcessResult here = RunTloom({"--fragment"}, dir.path(), "\\i1x");
  EXPECT_EQ(here.exitCode, 0);
  EXPECT_EQ(here.output, "<I>x\n");
  EXPECT_EQ(here.errors, "tloom: TAGLOOM.INI: not a regular file; built-in code table used\n");
  const ProcessResult named = RunTloom({"--config", "my.ini"}, dir.path(), "x");
  EXPECT_EQ(named.exitCode, 2);
  EXPECT_EQ(named.errors, "tloom: my.ini: not a regular file\n");
}

// A tmpfs mounted for the test's lifetime; needs root.
class SmallDisk {
 public:
  // A failed mkdir is not reported by itself: if the folder is missing, the mount fails too and
  // mounted() says so. The caller must ask mounted() before relying on the size limit.
  SmallDisk(const std::string& where, const std::string& size) : where_(where) {
    ::mkdir(where.c_str(), 0755);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    // Unmounts only what this object mounted, so a failed mount leaves the place alone.
    if (mounted_) ::umount(where_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_ = false;
};

TEST(TloomOnLinux, AFullDiskLeavesTheOldTargetAsItWas) {
  if (kUnderWine) GTEST_SKIP() << "mounting a tmpfs";
  ScratchDirectory dir;
  // Declared after dir and so destroyed before it: the disk is unmounted first, since a directory
  // that is still a mount point can't be removed.
  SmallDisk disk(dir / "disk", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  // Written after mounting, because the mount would hide a file put there earlier.
  dir.Write("disk/a.htm", "old target");
  std::string big;
  // Each line takes 13 bytes plus the digits of its number, 348,890 bytes in all, and far more
  // than the 64k of the disk. The input lies outside the disk, so only the target runs out of
  // space.
  for (int i = 0; i < 20000; ++i) big += "line \\b1" + std::to_string(i) + "\\b0\r\n";
  dir.Write("a.txt", big);
  const ProcessResult result = RunTloom({"a.txt", "-o", "disk/a.htm"}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "tloom: disk/a.htm: write error: No space left on device\n");
  EXPECT_EQ(dir.Read("disk/a.htm"), "old target");
  // One entry is left, the old target, so the unfinished temporary file is gone as well.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "disk"), {}), 1);
}

// Ctrl+C and kill while tloom writes a target: the temporary file goes, the
// old target stays, and the program ends by the signal.
bool HasTemporaryFile(const ScratchDirectory& dir) {
  // Looks only at the top level, which is enough here because the target a.htm lies there.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().find(".tloom-") != std::string::npos) return true;
  }
  return false;
}

TEST(TloomOnLinux, ASignalLeavesNoHalfFile) {
  if (kUnderWine) GTEST_SKIP() << "POSIX signals";
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchDirectory dir;
    dir.Write("a.htm", "old target");
    ASSERT_EQ(mkfifo((dir / "in.txt").c_str(), 0600), 0);
    ProcessOptions options;
    options.directory = dir.path();
    int fifo = -1;
    int pid = 0;
    bool sent = false;
    // The writer's end, once tloom reads the FIFO: then it has its temporary file.
    options.onStart = [&](int child) {
      pid = child;
      // Opening the writing end blocks until tloom opens the FIFO for reading, so RunProcess
      // enters its loop only when tloom has reached its input.
      fifo = open((dir / "in.txt").c_str(), O_WRONLY);
    };
    options.interruptWhen = [&] {
      // RunProcess asks this again and again. Nothing is sent until the temporary file exists, and
      // sent keeps it to a single signal, while a failed write or kill is tried again at the next
      // call.
      if (!sent && HasTemporaryFile(dir)) {
        const std::string lines(1000, 'x');
        sent = write(fifo, lines.data(), lines.size()) > 0 && kill(pid, number) == 0;
      }
      // Saying yes would make RunProcess send a SIGINT of its own, which would spoil the runs for
      // SIGTERM and SIGHUP.
      return false;
    };
    const ProcessResult result = RunProcess(TLOOM_BINARY, {"in.txt", "-o", "a.htm"}, options);
    // Held open until the child has ended. Closed earlier, it would give tloom the end of its
    // input, and the program could finish normally before the signal arrives.
    if (fifo >= 0) close(fifo);
    EXPECT_TRUE(sent);
    EXPECT_EQ(result.signal, number);
    EXPECT_EQ(dir.Read("a.htm"), "old target");
    EXPECT_FALSE(HasTemporaryFile(dir));
  }
}

// The progress bar, on a terminal only. The second file is a FIFO that
// stays open for a while, so that the bar has time to show.
std::string ErrorsOnATerminal(const std::vector<std::string>& arguments, const ScratchDirectory& dir) {
  // The helper runs twice in one directory, and mkfifo fails when the name is already taken.
  std::filesystem::remove(dir / "slow.txt");
  if (mkfifo((dir / "slow.txt").c_str(), 0600) != 0) return "no FIFO";
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);  // only standard error stays on the terminal
    std::vector<char*> argv = {const_cast<char*>(TLOOM_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Waits until tloom opens slow.txt, so the 700 ms that follow are spent with tloom on that file.
  // Closing the FIFO then gives it the end of the input and lets it finish.
  const int fifo = open((dir / "slow.txt").c_str(), O_WRONLY);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  close(fifo);
  std::string errors;
  char buffer[4096];
  // The loop also ends on an error, as Linux reports one here once the child's side is closed. The
  // terminal is emptied before waitpid: a child that blocks on a full terminal would never end.
  for (ssize_t count; (count = read(terminal, buffer, sizeof buffer)) > 0;) {
    errors.append(buffer, static_cast<std::size_t>(count));
  }
  close(terminal);
  waitpid(pid, nullptr, 0);
  return errors;
}

TEST(TloomOnLinux, ShowsAProgressBarOnATerminalOnly) {
  if (kUnderWine) GTEST_SKIP() << "a pseudo-terminal";
  ScratchDirectory dir;
  dir.Write("small.txt", "s");
  // One job at a time takes the files in order, so small.txt is done while slow.txt still waits: 1
  // of 2 files, or 50%.
  const std::string shown = ErrorsOnATerminal({"small.txt", "slow.txt", "-j", "1"}, dir);
  EXPECT_NE(shown.find("] 50%  1/2 files"), std::string::npos) << shown;
  EXPECT_EQ(ErrorsOnATerminal({"small.txt", "slow.txt", "-q"}, dir), "");

  ProcessOptions options;  // standard error a pipe: no bar
  options.directory = dir.path();
  std::filesystem::remove(dir / "slow.txt");
  // A plain file this time, as nobody would open a FIFO for writing and tloom would wait for it
  // without end.
  dir.Write("slow.txt", "now a file");
  EXPECT_EQ(RunProcess(TLOOM_BINARY, {"small.txt", "slow.txt"}, options).errors, "");
}

// Windows leaves * and ? to the program.
TEST(TloomOnWindows, ExpandsWildcardsAndWritesDevicesInPlace) {
  if (!kUnderWine) GTEST_SKIP() << "a POSIX shell expands wildcards itself";
  ScratchDirectory dir;
  dir.Write("one.txt", "1");
  dir.Write("two.txt", "2");
  dir.Write("sub/x1.txt", "x");
  dir.Write("sub/x22.txt", "y");
  dir.Write("dir.txt/keep", "");  // a folder is no match
  // No shell stands between the test and the program, so the patterns arrive as written. The ?
  // stands for exactly one character: x1.txt matches and x22.txt doesn't. Matches from both
  // folders land directly in out, without the sub folder.
  const ProcessResult result = RunTloom({"--fragment", "*.txt", "sub\\x?.txt", "-o", "out"}, dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(dir.Read("out/one.htm"), "1\r\n");
  EXPECT_EQ(dir.Read("out/two.htm"), "2\r\n");
  EXPECT_EQ(dir.Read("out/x1.htm"), "x\r\n");
  EXPECT_FALSE(dir.Exists("out/x22.htm"));
  const ProcessResult device = RunTloom({"one.txt", "-o", "NUL"}, dir.path());
  EXPECT_EQ(device.exitCode, 0) << device.errors;
  // A program that took NUL for an ordinary name would leave a file called that in the scratch
  // directory.
  EXPECT_FALSE(dir.Exists("NUL"));
  const ProcessResult none = RunTloom({"*.md"}, dir.path());
  EXPECT_EQ(none.exitCode, 1);
  // When nothing matches, the message names the pattern itself. The system's words after it are
  // not compared.
  EXPECT_NE(none.errors.find("tloom: *.md: "), std::string::npos) << none.errors;
}

}  // namespace
}  // namespace tagloom::e2e
