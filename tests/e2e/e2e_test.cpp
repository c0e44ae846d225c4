// End-to-end: the built console program in scratch directories, over a table
// of cases (files, arguments, standard output, exit code, files afterwards).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace tagloom::e2e {
namespace {

const std::string kProgram = TAGLOOM_BINARY;
const std::string kExamples = TAGLOOM_EXAMPLES;
const std::string kSystemPath = "/usr/bin:/bin";

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

const std::string kBanner = Crlf({"", "TAGLOOM (Linux version 1.0): Converts text file to HTML format.",
                                  "Plain text with backslash codes to HTML, and back again.", ""});
const std::string kCredit = "<! Created by TAGLOOM v1.0 - plain text with backslash codes to HTML and back >";

const std::string kHelp = Crlf({
    "  Syntax = TAGLOOM [ [/TEMP] [/CODE] ]  [>outfile]",
    "  or       TAGLOOM <sourcefile> <target file> [PARAMETER]",
    "    /TEMP  = show a template HTML source (can be redirected to a file).",
    "    /CODE  = show the available codes (can be redirected to a file).",
    "",
    "  Parameters  = [/AUTO] [/AUTOFULL] [/CLEANUP] [/REV] [/BL+]",
    "    /AUTO     = create HTML headers automatically",
    "    /AUTOFULL = create working HTML file automatically",
    "    /BL+      = auto-convert blank lines to paragraphs",
    "    /LB+      = add the line break code after each line of text",
    "    /REV      = convert HTML file back to TAGLOOM source",
    "    /CLEANUP  = remove all embedded formatting codes from file",
    "",
    "  Examples:",
    "  TAGLOOM /TEMP > tmp.htm",
    "  TAGLOOM TEST1.TXT TEST1.HTM",
    "  TAGLOOM TEST1.TXT TEST1.HTM /AUTO",
    "  TAGLOOM TEST1.TXT TEST1.HTM /AUTO /BL+",
    "  TAGLOOM TEST1.TXT TEST1.HTM /AUTOFULL",
    "  TAGLOOM TEST1.TXT TEST1.HTM /AUTOFULL /LB+",
    "  TAGLOOM TEST3.HTM TEST2.SRC /REV",
    "  TAGLOOM TEST1.HTM TEST1.TXT /CLEANUP",
});

// A conversion target without the skeleton: header lines, body, closing lines.
std::string PlainTarget(const std::string& sourceComment, const std::vector<std::string>& body) {
  std::vector<std::string> lines = {sourceComment, kCredit, "", ""};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.insert(lines.end(), {"", "", ""});
  return Crlf(lines);
}

std::string ConvertLine(const std::string& source, const std::string& target, int lines) {
  return "Converting TagLoom source \"" + source + "\" to HTML source \"" + target + "\"\r\n" +
         std::string(static_cast<std::size_t>(lines), '.') + "\r\n" + std::to_string(lines) +
         " lines processed.\r\n";
}

struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> arguments;
  std::string output;
  int exitCode;
  std::map<std::string, std::string> after;  // expected contents; "{absent}" for a file that must not exist
  std::optional<std::string> path = kSystemPath;
  std::function<void(const ScratchDirectory&)> prepare = nullptr;
};

// "{dir}" stands for the scratch directory, "{DIR}" for it upper-cased (as source comments show it).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Expand(std::string text, const ScratchDirectory& dir) {
  std::string upper = dir.path();
  for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.path());
  for (std::size_t at; (at = text.find("{DIR}")) != std::string::npos;) text.replace(at, 5, upper);
  return text;
}

void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

class ProgramCases : public testing::TestWithParam<Case> {};

TEST_P(ProgramCases, OutputExitCodeAndFiles) {
  const Case& c = GetParam();
  ScratchDirectory dir;
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
  if (c.prepare) c.prepare(dir);
  std::vector<std::string> arguments;
  for (const auto& argument : c.arguments) arguments.push_back(Expand(argument, dir));
  ProcessOptions options;
  options.directory = dir.path();
  options.path = c.path ? std::optional<std::string>(Expand(*c.path, dir)) : std::nullopt;

  const ProcessResult result = RunProcess(kProgram, arguments, options);
  EXPECT_EQ(result.output, Expand(c.output, dir));
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.errors, "");  // nothing ever goes to standard error
  for (const auto& [name, bytes] : c.after) {
    if (bytes == "{absent}") {
      EXPECT_FALSE(dir.Exists(name)) << name;
    } else {
      EXPECT_EQ(dir.Read(name), Expand(bytes, dir)) << name;
    }
  }
}

const std::string kTest1 = "\\h1Welcome\\h01\r\nText in \\b1bold\\b0.\r\n";

INSTANTIATE_TEST_SUITE_P(
    Dispatch, ProgramCases,
    testing::Values(
        Case{"no parameters: banner and help text", {}, {}, kBanner + kHelp, 1, {}},
        Case{"one parameter that is no command", {{"TEST1.TXT", kTest1}}, {"TEST1.TXT"}, kBanner + kHelp, 1, {}},
        Case{"/TEMP with title words",
             {},
             {"/Temp", "My", "Home", "Page"},
             kBanner + Crlf({"", "", "<HTML>", "<HEAD>", "<TITLE>", "My Home Page ", "</TITLE>", "</HEAD>", "", "",
                             "<BODY>", "   Your document's body belongs here", "</BODY>", "", "</HTML>"}),
             0,
             {}},
        Case{"/TEMP alone",
             {},
             {"/TEMP"},
             kBanner + Crlf({"", "", "<HTML>", "<HEAD>", "<TITLE>", "   THIS IS YOUR DOCUMENT'S TITLE", "</TITLE>",
                             "</HEAD>", "", "", "<BODY>", "   Your document's body belongs here", "</BODY>", "",
                             "</HTML>"}),
             0,
             {}}));

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramCases,
    testing::Values(
        Case{"worked example: two lines with /AUTO",
             {{"TEST1.TXT", kTest1}},
             {"TEST1.TXT", "TEST1.HTM", "/AUTO"},
             kBanner + ConvertLine("TEST1.TXT", "TEST1.HTM", 2),
             0,
             {{"TEST1.HTM",
               Crlf({"<! HTML source for {DIR}/TEST1.TXT >", kCredit, "", "<HTML>", "", "<HEAD>", "<TITLE>",
                     "  Replace this text with your document's DESCRIPTIVE TITLE", "</TITLE>", "</HEAD>", "", "",
                     "<BODY>", "", "<H1>Welcome</H1>", "Text in <B>bold</B>.", "", "", "</BODY>", "", "</HTML>"})},
              {"TEST1.TXT", kTest1}}},
        Case{"LF line ends, a last line without one, a long line",
             {{"lf.txt", "\\b1a\\b0\nb\n" + std::string(300, 'x') + "\nlast"}},
             {"lf.txt", "lf.htm", "/lb+"},
             kBanner + ConvertLine("lf.txt", "lf.htm", 4),
             0,
             {{"lf.htm", PlainTarget("<! HTML source for {DIR}/LF.TXT >",
                                     {"<B>a</B> <BR>", "b <BR>", std::string(255, 'x'), "last <BR>"})}}},
        Case{"Ctrl-Z ends the input",
             {{"z.txt", "one\r\ntwo\x1a three\r\nfour\r\n"}},
             {"z.txt", "z.htm"},
             kBanner + ConvertLine("z.txt", "z.htm", 2),
             0,
             {{"z.htm", PlainTarget("<! HTML source for {DIR}/Z.TXT >", {"one", "two"})}}},
        Case{"empty source",
             {{"e.txt", ""}},
             {"e.txt", "e.htm"},
             kBanner + ConvertLine("e.txt", "e.htm", 0),
             0,
             {{"e.htm", PlainTarget("<! HTML source for {DIR}/E.TXT >", {})}}},
        Case{"reverse",
             {{"a.htm", "<A HREF=\"a.htm\">here</A>\r\n<! c >\r\n"}},
             {"a.htm", "a.txt", "/REV", "/AUTO"},
             kBanner + "Converting HTML source \"a.htm\" to TagLoom source \"a.txt\"\r\n..\r\n2 lines processed.\r\n",
             0,
             {{"a.txt", PlainTarget("<! TAGLOOM source for HTML file: {DIR}/A.HTM >",
                                    {"\\link1a.htm\\img0here\\link0", "//*c*//"})}}},
        Case{"cleanup",
             {{"a.htm", "<B>Bold</B> and <i>italic</i>\r\n\\b1\\i1\r\na \\b1\\b1\\b1 b\r\n"}},
             {"a.htm", "out.txt", "/CLEANUP", "/AUTOFULL"},
             kBanner + "Decoding from {dir}/a.htm to out.txt\r\n...\r\n3 lines processed.\r\n",
             0,
             {{"out.txt", "Bold and italic\r\n\r\na \\b1\\b1 b\r\n"}}},
        Case{"TAGLOOM.INI in the current directory fills a user row",
             {{"TAGLOOM.INI", std::string(61, '\n') + "\\q1=<Q>\n"}, {"q.txt", "\\q1hi\r\n"}},
             {"q.txt", "q.htm"},
             kBanner + ConvertLine("q.txt", "q.htm", 1),
             0,
             {{"q.htm", PlainTarget("<! HTML source for {DIR}/Q.TXT >", {"<Q>hi"})}}},
        Case{"TAGLOOM.INI and the source found along PATH",
             {{"etc/TAGLOOM.INI", "\\i1=<EM>\r\n"}, {"docs/s.txt", "\\i1x\r\n"}},
             {"s.txt", "s.htm"},
             kBanner + ConvertLine("s.txt", "s.htm", 1),
             0,
             {{"s.htm", PlainTarget("<! HTML source for {DIR}/DOCS/S.TXT >", {"<EM>x"})}},
             "/nowhere:{dir}/etc:{dir}/docs/"}));

INSTANTIATE_TEST_SUITE_P(
    Errors, ProgramCases,
    testing::Values(
        Case{"missing source", {}, {"nope.txt", "b.htm"}, kBanner + "I cannot find nope.txt\r\n", 1,
             {{"b.htm", "{absent}"}}},
        Case{"an option as the source", {}, {"/AUTO", "b.htm"}, kBanner + "I cannot find /AUTO\r\n", 1, {}},
        Case{"a directory as the source", {{"sub/x", ""}}, {"sub", "b.htm"}, kBanner + "I cannot find sub\r\n", 1, {}},
        Case{"a directory as the target", {{"a.txt", "a\r\n"}, {"sub/x", ""}}, {"a.txt", "sub"},
             kBanner + "I cannot create sub\r\n", 1, {{"a.txt", "a\r\n"}}},
        Case{"a target in a missing directory", {{"a.txt", "a\r\n"}}, {"a.txt", "no/such/t.htm"},
             kBanner + "I cannot create no/such/t.htm\r\n", 1, {}},
        Case{"names equal apart from case, both existing",
             {{"a.txt", "a\r\n"}, {"A.TXT", "other\r\n"}},
             {"a.txt", "A.TXT"},
             kBanner + "Same source and target file.\r\n",
             1,
             {{"a.txt", "a\r\n"}, {"A.TXT", "other\r\n"}}},
        Case{"the source again through ./",
             {{"a.txt", "keep\r\n"}},
             {"a.txt", "./a.txt"},
             kBanner + "Same source and target file.\r\n",
             1,
             {{"a.txt", "keep\r\n"}}},
        Case{"a hard link to the source",
             {{"a.txt", "keep\r\n"}},
             {"a.txt", "hard.txt"},
             kBanner + "Same source and target file.\r\n",
             1,
             {{"a.txt", "keep\r\n"}},
             kSystemPath,
             [](const ScratchDirectory& d) { ASSERT_EQ(link((d / "a.txt").c_str(), (d / "hard.txt").c_str()), 0); }},
        Case{"a symbolic link to the source",
             {{"a.txt", "keep\r\n"}},
             {"a.txt", "soft.txt"},
             kBanner + "Same source and target file.\r\n",
             1,
             {{"a.txt", "keep\r\n"}},
             kSystemPath,
             [](const ScratchDirectory& d) { ASSERT_EQ(symlink("a.txt", (d / "soft.txt").c_str()), 0); }},
        Case{"a source that cannot be opened",
             {},
             {"sock", "b.htm"},
             kBanner + "I cannot open {dir}/sock\r\n",
             1,
             {{"b.htm", "{absent}"}},
             kSystemPath,
             [](const ScratchDirectory& d) { MakeSocket(d / "sock"); }},
        Case{"a FIFO with no reader as the target",
             {{"a.txt", "a\r\n"}},
             {"a.txt", "fifo"},
             kBanner + "I cannot create {dir}/fifo\r\n",
             1,
             {},
             kSystemPath,
             [](const ScratchDirectory& d) { ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0); }},
        Case{"a full device as the target",
             {{"a.txt", "a\r\nb\r\n"}},
             {"a.txt", "/dev/full", "/AUTO"},
             kBanner + "Converting TagLoom source \"a.txt\" to HTML source \"full\"\r\n..Error writing to /dev/full\r\n",
             1,
             {{"a.txt", "a\r\nb\r\n"}}},
        Case{"a full device as the cleanup target",
             {{"a.txt", "a\r\n"}},
             {"a.txt", "/dev/full", "/CLEANUP"},
             kBanner + "Decoding from {dir}/a.txt to /dev/full\r\n.Error writing to /dev/full\r\n",
             1,
             {{"a.txt", "a\r\n"}}}));

TEST(OwnCodeListing, ShowsTheBuiltInRowsWithoutBanner) {
  ScratchDirectory dir;
  dir.Write("TAGLOOM.INI", "\\i1=<EM>\r\n");
  ProcessOptions options;
  options.directory = dir.path();
  options.path = kSystemPath;
  const ProcessResult result = RunProcess(kProgram, {"/LIST"}, options);
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_GT(result.output.size(), 30u);
  EXPECT_EQ(result.output.substr(0, 45), "List of my own codes:\r\n\\i1          = <I>\r\n\\i");
  EXPECT_EQ(result.output.substr(result.output.size() - 19), "*//          =  >\r\n");
}

TEST(CodeListing, QuestionMarkGivesTheSameListingAsCode) {
  ScratchDirectory dir;
  ProcessOptions options;
  options.directory = dir.path();
  options.path = kSystemPath;
  const ProcessResult code = RunProcess(kProgram, {"/CODE"}, options);
  const ProcessResult question = RunProcess(kProgram, {"/?"}, options);
  EXPECT_EQ(code.exitCode, 0);
  EXPECT_EQ(question.exitCode, 0);
  EXPECT_EQ(code.output, question.output);
  EXPECT_EQ(code.output.substr(0, kBanner.size() + 44), kBanner + "       MY CODES   HTML CODES       Meaning\r\n");
}

TEST(Tour, ConvertsTheBundledExampleAndBack) {
  ScratchDirectory dir;
  ProcessOptions options;
  options.directory = dir.path();
  options.path = kSystemPath;
  const ProcessResult forward =
      RunProcess(kProgram, {kExamples + "/tour.txt", "tour.htm", "/AUTOFULL"}, options);
  EXPECT_EQ(forward.exitCode, 0);
  const std::string html = dir.Read("tour.htm");
  for (const char* expected : {"<H1>A tour of TAGLOOM</H1>\r\n", "<LI> Numbered automatically\r\n",
                               "<A HREF=\"other.htm\">another document</A>", "<IMG SRC=\"logo.gif\" ALT=\"The TAGLOOM logo\">",
                               "\r\n<BODY>\r\n", "\r\n</HTML>\r\n"}) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(html.find('\\'), std::string::npos) << "every own code was converted";

  const ProcessResult back = RunProcess(kProgram, {"tour.htm", "tour.txt", "/REV"}, options);
  EXPECT_EQ(back.exitCode, 0);
  EXPECT_NE(dir.Read("tour.txt").find("\\h1A tour of TAGLOOM\\h01\r\n"), std::string::npos);
}

TEST(Break, CtrlCEndsARunWithExitCode255AndFlushedOutput) {
  if (RunsUnderWrapper()) GTEST_SKIP() << "start-up under a wrapper is too slow for the timing";
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo((dir / "source").c_str(), 0600), 0);
  ProcessOptions options;
  options.directory = dir.path();
  options.path = kSystemPath;

  // A writer feeds one line and keeps the FIFO open, so the run waits in its read.
  // This end makes sure that the program meets a writer even when it opens
  // the FIFO before the writer below has: a FIFO without one reads as empty.
  const int early = open((dir / "source").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(early, 0);
  const pid_t writer = fork();
  if (writer == 0) {
    std::ofstream fifo(dir / "source", std::ios::binary);
    fifo << "first line\r\n" << std::flush;
    sleep(30);
    _exit(0);
  }
  options.interruptAfterMilliseconds = 500;  // the run has read the first line and waits for more
  const ProcessResult result = RunProcess(kProgram, {"source", "target.htm"}, options);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  close(early);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.output, kBanner + "Converting TagLoom source \"source\" to HTML source \"target.htm\"\r\n.");
}

}  // namespace
}  // namespace tagloom::e2e
