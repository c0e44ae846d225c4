// End-to-end: the built console program in scratch directories, over a table
// of cases (files, arguments, standard output, exit code, files afterwards).
// The same table runs against the Linux program and against tagloom.exe under
// wine; placeholders stand for what the two name differently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "target.h"

namespace tagloom::e2e {
namespace {

const Target& kTarget = TheTarget();
const std::string kExamples = TAGLOOM_EXAMPLES;

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

const std::string kBanner = Crlf({"", "TAGLOOM " + kTarget.buildWord + " version 1.0): Converts text file to HTML format.",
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
  std::vector<std::string> path = {};        // the directories of PATH; empty: the system's
  std::function<void(const ScratchDirectory&)> prepare = nullptr;
  const char* notOnWindows = nullptr;        // why the case cannot exist there
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// Placeholders, as the program under test names things:
//   {dir}  the scratch directory with a final separator ("/tmp/x/" or "Z:\tmp\x\"),
//   {DIR}  the same upper-cased (as source comments show it),
//   {sep}  the separator, {drive} the drive of the scratch directory ("" or "Z:"),
//   {found along PATH:name}  a name found along PATH: as it is on Linux,
//          upper-cased on Windows, whose full-name expansion does that.
std::string Expand(std::string text, const ScratchDirectory& dir) {
  const std::string native = kTarget.NameOf(dir.path()) + kTarget.separator;
  ReplaceAll(text, "{dir}", native);
  ReplaceAll(text, "{DIR}", UpperCased(native));
  ReplaceAll(text, "{sep}", kTarget.separator);
  ReplaceAll(text, "{drive}", kTarget.underWine ? "Z:" : "");
  const std::string found = "{found along PATH:";
  for (std::size_t at; (at = text.find(found)) != std::string::npos;) {
    const std::size_t end = text.find('}', at);
    const std::string name = text.substr(at + found.size(), end - at - found.size());
    text.replace(at, end + 1 - at, kTarget.underWine ? UpperCased(name) : name);
  }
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
  if (kTarget.underWine && c.notOnWindows) GTEST_SKIP() << c.notOnWindows;
  ScratchDirectory dir;
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
  if (c.prepare) c.prepare(dir);
  std::vector<std::string> arguments;
  for (const auto& argument : c.arguments) arguments.push_back(Expand(argument, dir));
  std::vector<std::string> path;
  for (const auto& directory : c.path) path.push_back(Expand(directory, dir));

  const ProcessResult result = kTarget.Run(arguments, dir.path(), path);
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
               Crlf({"<! HTML source for {DIR}TEST1.TXT >", kCredit, "", "<HTML>", "", "<HEAD>", "<TITLE>",
                     "  Replace this text with your document's DESCRIPTIVE TITLE", "</TITLE>", "</HEAD>", "", "",
                     "<BODY>", "", "<H1>Welcome</H1>", "Text in <B>bold</B>.", "", "", "</BODY>", "", "</HTML>"})},
              {"TEST1.TXT", kTest1}}},
        Case{"LF line ends, a last line without one, a long line",
             {{"lf.txt", "\\b1a\\b0\nb\n" + std::string(300, 'x') + "\nlast"}},
             {"lf.txt", "lf.htm", "/lb+"},
             kBanner + ConvertLine("lf.txt", "lf.htm", 4),
             0,
             {{"lf.htm", PlainTarget("<! HTML source for {DIR}LF.TXT >",
                                     {"<B>a</B> <BR>", "b <BR>", std::string(255, 'x'), "last <BR>"})}}},
        Case{"Ctrl-Z ends the input",
             {{"z.txt", "one\r\ntwo\x1a three\r\nfour\r\n"}},
             {"z.txt", "z.htm"},
             kBanner + ConvertLine("z.txt", "z.htm", 2),
             0,
             {{"z.htm", PlainTarget("<! HTML source for {DIR}Z.TXT >", {"one", "two"})}}},
        Case{"empty source",
             {{"e.txt", ""}},
             {"e.txt", "e.htm"},
             kBanner + ConvertLine("e.txt", "e.htm", 0),
             0,
             {{"e.htm", PlainTarget("<! HTML source for {DIR}E.TXT >", {})}}},
        Case{"reverse",
             {{"a.htm", "<A HREF=\"a.htm\">here</A>\r\n<! c >\r\n"}},
             {"a.htm", "a.txt", "/REV", "/AUTO"},
             kBanner + "Converting HTML source \"a.htm\" to TagLoom source \"a.txt\"\r\n..\r\n2 lines processed.\r\n",
             0,
             {{"a.txt", PlainTarget("<! TAGLOOM source for HTML file: {DIR}A.HTM >",
                                    {"\\link1a.htm\\img0here\\link0", "//*c*//"})}}},
        Case{"cleanup",
             {{"a.htm", "<B>Bold</B> and <i>italic</i>\r\n\\b1\\i1\r\na \\b1\\b1\\b1 b\r\n"}},
             {"a.htm", "out.txt", "/CLEANUP", "/AUTOFULL"},
             kBanner + "Decoding from {dir}a.htm to out.txt\r\n...\r\n3 lines processed.\r\n",
             0,
             {{"out.txt", "Bold and italic\r\n\r\na \\b1\\b1 b\r\n"}}},
        Case{"TAGLOOM.INI in the current directory fills a user row",
             {{"TAGLOOM.INI", std::string(61, '\n') + "\\q1=<Q>\n"}, {"q.txt", "\\q1hi\r\n"}},
             {"q.txt", "q.htm"},
             kBanner + ConvertLine("q.txt", "q.htm", 1),
             0,
             {{"q.htm", PlainTarget("<! HTML source for {DIR}Q.TXT >", {"<Q>hi"})}}},
        Case{"TAGLOOM.INI and the source found along PATH",
             {{"etc/TAGLOOM.INI", "\\i1=<EM>\r\n"}, {"docs/s.txt", "\\i1x\r\n"}},
             {"s.txt", "s.htm"},
             kBanner + ConvertLine("{found along PATH:s.txt}", "s.htm", 1),
             0,
             {{"s.htm", PlainTarget("<! HTML source for {DIR}DOCS{sep}S.TXT >", {"<EM>x"})}},
             {"{sep}nowhere", "{dir}etc", "{dir}docs{sep}"}}));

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
             {},
             [](const ScratchDirectory& d) { ASSERT_EQ(link((d / "a.txt").c_str(), (d / "hard.txt").c_str()), 0); }},
        Case{"a symbolic link to the source",
             {{"a.txt", "keep\r\n"}},
             {"a.txt", "soft.txt"},
             kBanner + "Same source and target file.\r\n",
             1,
             {{"a.txt", "keep\r\n"}},
             {},
             [](const ScratchDirectory& d) { ASSERT_EQ(symlink("a.txt", (d / "soft.txt").c_str()), 0); }},
        Case{"a source that cannot be opened",
             {},
             {"sock", "b.htm"},
             kBanner + "I cannot open {dir}sock\r\n",
             1,
             {{"b.htm", "{absent}"}},
             {},
             [](const ScratchDirectory& d) { MakeSocket(d / "sock"); }},
        Case{"a FIFO with no reader as the target",
             {{"a.txt", "a\r\n"}},
             {"a.txt", "fifo"},
             kBanner + "I cannot create {dir}fifo\r\n",
             1,
             {},
             {},
             [](const ScratchDirectory& d) { ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0); },
             "Windows has no FIFOs; wine opens one as if it had a reader, and the run goes into it"},
        // Under wine \dev\full on drive Z: is Linux's /dev/full.
        Case{"a full device as the target",
             {{"a.txt", "a\r\nb\r\n"}},
             {"a.txt", "{sep}dev{sep}full", "/AUTO"},
             kBanner +
                 "Converting TagLoom source \"a.txt\" to HTML source \"full\"\r\n..Error writing to {drive}{sep}dev{sep}full\r\n",
             1,
             {{"a.txt", "a\r\nb\r\n"}}},
        Case{"a full device as the cleanup target",
             {{"a.txt", "a\r\n"}},
             {"a.txt", "{sep}dev{sep}full", "/CLEANUP"},
             kBanner + "Decoding from {dir}a.txt to {drive}{sep}dev{sep}full\r\n.Error writing to {drive}{sep}dev{sep}full\r\n",
             1,
             {{"a.txt", "a\r\n"}}}));

TEST(OwnCodeListing, ShowsTheBuiltInRowsWithoutBanner) {
  ScratchDirectory dir;
  dir.Write("TAGLOOM.INI", "\\i1=<EM>\r\n");
  const ProcessResult result = kTarget.Run({"/LIST"}, dir.path());
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_GT(result.output.size(), 30u);
  EXPECT_EQ(result.output.substr(0, 45), "List of my own codes:\r\n\\i1          = <I>\r\n\\i");
  EXPECT_EQ(result.output.substr(result.output.size() - 19), "*//          =  >\r\n");
}

TEST(CodeListing, QuestionMarkGivesTheSameListingAsCode) {
  ScratchDirectory dir;
  const ProcessResult code = kTarget.Run({"/CODE"}, dir.path());
  const ProcessResult question = kTarget.Run({"/?"}, dir.path());
  EXPECT_EQ(code.exitCode, 0);
  EXPECT_EQ(question.exitCode, 0);
  EXPECT_EQ(code.output, question.output);
  EXPECT_EQ(code.output.substr(0, kBanner.size() + 44), kBanner + "       MY CODES   HTML CODES       Meaning\r\n");
}

TEST(Tour, ConvertsTheBundledExampleAndBack) {
  ScratchDirectory dir;
  const ProcessResult forward = kTarget.Run({kTarget.NameOf(kExamples + "/tour.txt"), "tour.htm", "/AUTOFULL"}, dir.path());
  EXPECT_EQ(forward.exitCode, 0);
  const std::string html = dir.Read("tour.htm");
  for (const char* expected : {"<H1>A tour of TAGLOOM</H1>\r\n", "<LI> Numbered automatically\r\n",
                               "<A HREF=\"other.htm\">another document</A>", "<IMG SRC=\"logo.gif\" ALT=\"The TAGLOOM logo\">",
                               "\r\n<BODY>\r\n", "\r\n</HTML>\r\n"}) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  }
  // Past the source comment, which names the source (with backslashes on Windows).
  EXPECT_EQ(html.find('\\', html.find("\r\n")), std::string::npos) << "every own code was converted";

  const ProcessResult back = kTarget.Run({"tour.htm", "tour.txt", "/REV"}, dir.path());
  EXPECT_EQ(back.exitCode, 0);
  EXPECT_NE(dir.Read("tour.txt").find("\\h1A tour of TAGLOOM\\h01\r\n"), std::string::npos);
}

TEST(Break, CtrlCEndsARunWithExitCode255AndFlushedOutput) {
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo((dir / "source").c_str(), 0600), 0);
  // The test holds the FIFO open for writing (read-write, so the open does not
  // wait), feeds one line and keeps it open: the run reads that line and then
  // waits in its next read.
  const int fifo = open((dir / "source").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  const std::string line = "first line\r\n";
  ASSERT_EQ(write(fifo, line.data(), line.size()), static_cast<ssize_t>(line.size()));

  // Ctrl+C once the program has read the line and had 200 ms to show its progress mark.
  std::optional<std::chrono::steady_clock::time_point> readAt;
  const auto lineRead = [&] {
    int unread = 0;
    if (ioctl(fifo, FIONREAD, &unread) != 0 || unread > 0) return false;
    if (!readAt) readAt = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - *readAt >= std::chrono::milliseconds(200);
  };
  const ProcessResult result = kTarget.Run({"source", "target.htm"}, dir.path(), {}, lineRead);
  close(fifo);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.output, kBanner + "Converting TagLoom source \"source\" to HTML source \"target.htm\"\r\n.");
}

}  // namespace
}  // namespace tagloom::e2e
