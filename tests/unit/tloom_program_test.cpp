// tloom from command line to exit code over the system in memory: what
// goes to standard output, standard error and the files, for every mode,
// the title's sources, the code table file, and the failures of one file
// among several.
#include "tloom/program.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "converter/runs.h"
#include "tloom/jobs.h"
#include "tloom/messages.h"
#include "tloom_memory_system.h"

namespace tagloom::tloom {
namespace {

using testing_support::MemorySystem;

// The end goes after every element, the last one too, and an empty element gives a blank line:
// {"a", ""} becomes "a\n\n", and an empty list gives "".
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

const std::string kCredit(kCreditComment);

// Neither title nor body is escaped here, so a caller passes both as they should appear in the
// output. The title row with "Mine & <yours>" therefore passes "Mine &amp; &lt;yours&gt;".
std::string Html5(const std::string& title, const std::vector<std::string>& body) {
  std::vector<std::string> lines = {"<!DOCTYPE html>", "<html lang=\"en\">", "<head>", "<meta charset=\"utf-8\">",
                                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
                                    "<title>" + title + "</title>", "</head>", "<body>"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.insert(lines.end(), {"</body>", "</html>"});
  return Lines(lines);
}

// One row of the table below. Rows are filled by position, so a new field belongs at the end with
// a default, as after has, or every row must change. Files not listed in after are not checked.
struct ProgramCase {
  const char* name;
  // May be nullptr for a row that needs no files and no input; the test then runs on the untouched
  // system.
  std::function<void(MemorySystem&)> prepare;
  std::vector<std::string> arguments;
  int exitCode;
  std::string output;
  std::string errors;
  std::map<std::string, std::string> after = {};  // files and their bytes; "{absent}" for none
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProgramCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class Tloom : public testing::TestWithParam<ProgramCase> {};

// Each row gets a system of its own, so no file or fault carries over to the next. Both streams
// are compared whole: a row that expects "" also proves that nothing was written there.
TEST_P(Tloom, WritesWhatItShould) {
  const ProgramCase& c = GetParam();
  MemorySystem system;
  // Has to come before Run, which finds its input, files and faults already in place.
  if (c.prepare) c.prepare(system);
  TloomProgram program(system);
  EXPECT_EQ(program.Run(c.arguments, Defaults{2, false}), c.exitCode);
  EXPECT_EQ(system.standardOutput, c.output);
  EXPECT_EQ(system.standardError, c.errors);
  for (const auto& [name, bytes] : c.after) {
    // The marker keeps a missing file apart from an empty one, which a row would expect as "".
    if (bytes == "{absent}") {
      EXPECT_FALSE(system.Read(name)) << name;
    } else {
      // A missing file compares as the marker, so the check fails with a readable difference
      // instead of reading an empty optional.
      EXPECT_EQ(system.Read(name).value_or("{absent}"), bytes) << name;
    }
  }
}

// Sets only the bytes and leaves standardInputFile alone, which is what tells a pipe from a file
// redirected to standard input.
void Pipe(MemorySystem& s, const std::string& bytes) { s.standardInput = bytes; }

// The heading stands on the second line, after text that belongs in the body, so the title is
// known only once input beyond the first line has been read, yet it must be written before the
// body. The "<" shows the two treatments: "&lt;" in the title, unchanged in the heading.
const std::string kDocument = "intro\r\n\\h1The 1<2 & co\\h01\r\n\\b1bold\\b0\r\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, Tloom,
    testing::Values(
        ProgramCase{"PipeForward", [](auto& s) { Pipe(s, "\\b1a\\b0\r\nb"); }, {}, 0,
                    Lines({"<! HTML source for - >", kCredit, "", "", "<B>a</B>", "b", "", "", ""}), ""},
        ProgramCase{"PipeCrLf", [](auto& s) { Pipe(s, "a\nb\rc"); }, {"--crlf", "--fragment"}, 0, "a\r\nb\r\nc\r\n", ""},
        ProgramCase{"CtrlZEndsTheInput", [](auto& s) { Pipe(s, "a\x1a" "b\n"); }, {"--fragment"}, 0, "a\n", ""},
        ProgramCase{"TitleFromAHeadingInAPipe", [](auto& s) { Pipe(s, kDocument); }, {"--html5"}, 0,
                    Html5("The 1&lt;2 & co", {"intro", "<H1>The 1<2 & co</H1>", "<B>bold</B>"}), ""},
        ProgramCase{"TitleFromAHeadingInAFile",
                    [](auto& s) {
                      // The expected page is the same as for the pipe above; only the way the
                      // input can be read again differs.
                      s.AddFile("in.txt", kDocument);
                      s.standardInputFile = "in.txt";
                    },
                    {"--html5"}, 0,
                    Html5("The 1&lt;2 & co", {"intro", "<H1>The 1<2 & co</H1>", "<B>bold</B>"}), ""},
        ProgramCase{"TitleGiven", [](auto& s) { Pipe(s, kDocument); }, {"--html5", "--title", "Mine & <yours>", "-p"}, 0,
                    Html5("Mine &amp; &lt;yours&gt;", {"intro", "<H1>The 1<2 & co</H1>", "<B>bold</B>"}), ""},
        ProgramCase{"TitleFromTheFileName", [](auto& s) { s.AddFile("notes.v2.txt", "plain\n"); },
                    {"--full", "notes.v2.txt", "-o", "-"}, 0,
                    Lines({"<! HTML source for notes.v2.txt >", kCredit, "", "<HTML>", "", "<HEAD>", "<TITLE>",
                           "  notes.v2", "</TITLE>", "</HEAD>", "", "", "<BODY>", "", "plain", "", "", "</BODY>", "",
                           "</HTML>"}),
                    ""},
        ProgramCase{"SpoolFails", [](auto& s) {
                      // A pipe gives its bytes once, so they are kept while the title is looked
                      // for. The expected output is empty: when the copy fails, not even the head
                      // of the page has been written.
                      Pipe(s, kDocument);
                      s.spoolFails = true;
                    },
                    {"--html5"}, 1, "",
                    "tloom: -: cannot keep it for a second reading: /tmp: No space left on device\n"},
        ProgramCase{"Reverse", [](auto& s) { s.AddFile("p.htm", "<b>x</b>\n"); }, {"-r", "--fragment", "p.htm"}, 0, "",
                    "", {{"p.htm", "<b>x</b>\n"}, {"p.txt", "\\b1x\\b0\n"}}},
        ProgramCase{"Clean", [](auto& s) { s.AddFile("p.htm", "<HTML><b>x</b> \\i1y\\i0\n"); }, {"-c", "p.htm"}, 0, "",
                    "", {{"p.txt", "x y\n"}}},
        ProgramCase{"OneFailureAmongSeveral",
                    [](auto& s) {
                      // The missing b.txt stands between two good files, so c.htm shows that the
                      // jobs after a failure still run, while the exit code remains 1.
                      s.AddFile("a.txt", "a\n");
                      s.AddFile("c.txt", "c\n");
                    },
                    {"--fragment", "a.txt", "b.txt", "c.txt"}, 1, "",
                    "tloom: b.txt: No such file or directory\n",
                    {{"a.htm", "a\n"}, {"b.htm", "{absent}"}, {"c.htm", "c\n"}}},
        ProgramCase{"RefusedBeforeWriting",
                    [](auto& s) {
                      // The good file comes first on purpose. Its missing target proves that all
                      // names are checked before the first job writes anything.
                      s.AddFile("a.txt", "a\n");
                      s.AddFile("page.htm", "p\n");
                    },
                    {"a.txt", "page.htm"}, 1, "",
                    "tloom: page.htm: the target of page.htm would be the file itself; name another with -o\n",
                    {{"a.htm", "{absent}"}, {"page.htm", "p\n"}}},
        ProgramCase{"FolderMade", [](auto& s) { s.AddFile("a.txt", "a\n"); }, {"--fragment", "a.txt", "-o", "out/new/"}, 0,
                    "", "", {{"out/new/a.htm", "a\n"}}},
        ProgramCase{"ReadFailureKeepsTheOldTarget",
                    [](auto& s) {
                      // The file holds 101 bytes, so a failure at 50 falls inside its only line,
                      // after reading has begun. The old target must still be there unchanged.
                      s.AddFile("a.txt", std::string(100, 'x') + "\n");
                      s.FailReading("a.txt", 50);
                      s.AddFile("a.htm", "old");
                    },
                    {"a.txt"}, 1, "", "tloom: a.txt: read error: input/output error\n", {{"a.htm", "old"}}},
        ProgramCase{"WriteFailureKeepsTheOldTarget",
                    [](auto& s) {
                      s.AddFile("a.txt", "a\n");
                      s.AddFile("a.htm", "old");
                      // Without --fragment the output opens with the HTML source comment, which
                      // alone is longer than 10 bytes, so the write breaks off partway. The fault
                      // is set under the target's own name, and the message names that file too.
                      s.faults["a.htm"].writeFailsAt = 10;
                    },
                    {"a.txt"}, 1, "", "tloom: a.htm: write error: no space left on device\n", {{"a.htm", "old"}}},
        ProgramCase{"StandardOutputFails",
                    [](auto& s) {
                      Pipe(s, "a\n");
                      s.standardOutputFailsAt = 0;
                    },
                    {}, 1, "", "tloom: -: write error: no space left on device\n"},
        ProgramCase{"LongLinesAreConvertedWhole",
                    [](auto& s) {
                      // The lengths lie around and beyond the 255 characters of a cut line: 300,
                      // 256 and 257. The code after the 300 characters would be lost by cutting,
                      // but must come out as <B>. The lines end in all three ways, and the last,
                      // which has no end, gets one.
                      Pipe(s, "short\n" + std::string(300, 'x') + "\\b1\r\nend\r" + std::string(256, 'y') + "\n" +
                                  std::string(257, 'z'));
                    },
                    {"--fragment"}, 0,
                    "short\n" + std::string(300, 'x') + "<B>\nend\n" + std::string(256, 'y') + "\n" +
                        std::string(257, 'z') + "\n",
                    ""},
        ProgramCase{"ALineGrowingWithoutEndStopsTheJob",
                    [](auto& s) {
                      // The replacement holds the code again, matched without regard to case:
                      // \Grow becomes <\GROW>, then <<\GROW>>, and so on. The job has to stop by
                      // itself. The message counts lines from 1, and the "ok" converted before it
                      // does not reach standard output.
                      Pipe(s, "ok\n" + std::string(300, 'x') + "\\Grow\nnever\n");
                      s.AddFile("TAGLOOM.INI", "\\grow=<\\GROW>\n");
                    },
                    {"--fragment"}, 1, "", "tloom: -:2: line grows without end (code table row 1)\n"},
        ProgramCase{"CheckFindings",
                    [](auto& s) {
                      s.AddFile("a.txt", "\\b1x\n\\zz1\n");
                      s.AddFile("b.txt", "fine\n");
                    },
                    {"--check", "a.txt", "b.txt"}, 1, "",
                    "a.txt:2: \\zz1 looks like a code but is none of the code table\n"
                    "a.txt:1: \\b1 is switched on and not switched off by the end of the file\n",
                    {{"a.htm", "{absent}"}}},
        ProgramCase{"CheckClean", [](auto& s) { Pipe(s, "\\b1x\\b0\n"); }, {"--check"}, 0, "", ""},
        ProgramCase{"ConfigurationHere",
                    [](auto& s) {
                      // The file is picked up by its name alone, without --config. What -v says
                      // goes to standard error, so the converted text stays unmixed.
                      Pipe(s, "\\i1x\\i0\n");
                      s.AddFile("TAGLOOM.INI", "\\i1=<EM>\n\\i0=</EM>\n");
                    },
                    {"--fragment", "-v"}, 0, "<EM>x</EM>\n", "tloom: TAGLOOM.INI: code table file used\n"},
        ProgramCase{"NoConfiguration",
                    [](auto& s) {
                      // The file is there and would give <EM>, so the <I> in the output proves
                      // that it was passed over.
                      Pipe(s, "\\i1x\\i0\n");
                      s.AddFile("TAGLOOM.INI", "\\i1=<EM>\n");
                    },
                    {"--fragment", "--no-config", "-v"}, 0, "<I>x</I>\n",
                    "tloom: built-in code table used (--no-config)\n"},
        ProgramCase{"NamedConfigurationMissing", nullptr, {"--config", "my.ini"}, 2, "",
                    "tloom: my.ini: No such file or directory\n"},
        ProgramCase{"NamedConfigurationNotAFile", [](auto& s) { s.AddDevice("fifo"); }, {"--config", "fifo"}, 2, "",
                    "tloom: fifo: not a regular file\n"},
        ProgramCase{"ConfigurationHereUnreadable",
                    [](auto& s) {
                      // A table file found by itself but unreadable costs only a message: the
                      // built-in table is used and the exit code is 0. One named with --config
                      // that cannot be used ends the run with 2. The failure at 3 lies inside the
                      // first row, and nothing of that row may take effect.
                      Pipe(s, "\\i1x\\i0\n");
                      s.AddFile("TAGLOOM.INI", "\\i1=<EM>\n");
                      s.FailReading("TAGLOOM.INI", 3);
                    },
                    {"--fragment"}, 0, "<I>x</I>\n",
                    "tloom: TAGLOOM.INI: read error: input/output error; built-in code table used\n"},
        ProgramCase{"UsageError", nullptr, {"--html5", "--fragment"}, 2, "",
                    "tloom: --html5 excludes --fragment (try 'tloom --help')\n"},
        ProgramCase{"PlanUsageError", nullptr, {"a", "-"}, 2, "",
                    "tloom: standard input (-) is a FILE of its own: give it alone (try 'tloom --help')\n"},
        ProgramCase{"Version", nullptr, {"--version"}, 0, std::string(kVersionLine) + "\n", ""}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tagloom::tloom

namespace tagloom::tloom {
namespace {

// Missing files can fail at once, while others fail only after a long first line, so the four jobs
// may well end in another order than the files were given. The messages must follow the arguments
// all the same.
TEST(ManyJobs, SayTheirMessagesInTheOrderOfTheFiles) {
  MemorySystem system;
  std::vector<std::string> arguments = {"-j", "4", "--fragment"};
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    if (i % 3 != 0) {
      system.AddFile(name, i % 3 == 1 ? std::string(static_cast<std::size_t>(i) * 1000, 'x') + "\n\\grow" : "ok");
    }
    if (i % 3 == 0) expected += "tloom: " + name + ": No such file or directory\n";
    if (i % 3 == 1) expected += "tloom: " + name + ":2: line grows without end (code table row 1)\n";
    arguments.push_back(name);
  }
  system.AddFile("TAGLOOM.INI", "\\grow=<\\GROW>\n");
  TloomProgram program(system);
  EXPECT_EQ(program.Run(arguments, Defaults{4, false}), 1);
  EXPECT_EQ(system.standardError, expected);
}

// Each thread keeps its stripper for its next files: every target is what
// the file stripped alone gives.
TEST(ManyJobs, StripEachFileAsAlone) {
  // Some pages are built so that a removal joins what stood around it into a new code: taking the
  // inner <B> out of <<B>B> leaves <B>, and \b1 out of \b\b11 leaves \b1.
  const std::string pages[] = {"<HTML><b>x</b> \\i1y\\i0\n", "plain\n", "<<B>B>joined</</B>B>\n\\b\\b11\n",
                               "//* note *// <I>it</I>\n"};
  // Each page is stripped by a program and a system of its own, so these results cannot depend on
  // any earlier file.
  std::vector<std::string> alone;
  for (const std::string& page : pages) {
    MemorySystem system;
    system.AddFile("p.htm", page);
    TloomProgram program(system);
    EXPECT_EQ(program.Run({"-c", "p.htm"}, Defaults{1, false}), 0);
    alone.push_back(system.Read("p.txt").value_or("{absent}"));
  }
  // Ties one result to a fixed text; the comparisons below would otherwise show only that both
  // ways agree.
  EXPECT_EQ(alone[0], "x y\n");
  MemorySystem system;
  std::vector<std::string> arguments = {"-c", "-j", "3"};
  for (std::size_t i = 0; i < 24; ++i) {
    const std::string name = "f" + std::to_string(i) + ".htm";
    // The four pages take turns, so neighbouring files differ and each page occurs six times:
    // f5.htm holds page 1, as does f9.htm.
    system.AddFile(name, pages[i % std::size(pages)]);
    arguments.push_back(name);
  }
  TloomProgram program(system);
  EXPECT_EQ(program.Run(arguments, Defaults{3, false}), 0);
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(system.Read("f" + std::to_string(i) + ".txt").value_or("{absent}"), alone[i % std::size(pages)]) << i;
  }
}

// A job's reader works ahead on threads of its own where it runs alone
// (it takes the threads the machine has processors for), and where the
// jobs at once leave three processors for each.
TEST(ManyJobs, WorkAheadOnlyWhereProcessorsAreLeft) {
  struct Case {
    std::size_t workers;
    unsigned processors;
    LineReader::Ahead ahead;
  };
  // The rows sit on both sides of the limit: 15 processors give 5 jobs exactly 3 each, which is
  // enough, but 6 jobs only 2.5. One job on 2 processors has fewer than 3 and still reads ahead,
  // because it runs alone.
  const Case cases[] = {
      {1, 15, LineReader::Ahead::kOn}, {5, 15, LineReader::Ahead::kOn}, {6, 15, LineReader::Ahead::kOff},
      {2, 6, LineReader::Ahead::kOn},  {1, 2, LineReader::Ahead::kOn},  {15, 15, LineReader::Ahead::kOff},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AheadFor(c.workers, c.processors), c.ahead) << c.workers << " jobs on " << c.processors;
  }
}

// Job 0 is the earliest unfinished one at the start, so its message is written at once, whereas
// those of jobs 1 and 2 are held back.
TEST(MessageBoard, KeepsALaterJobsMessagesUntilTheEarlierAreDone) {
  MemorySystem system;
  MessageBoard board(system, 3);
  board.Say(2, "third");
  board.Say(1, "second a");
  board.Say(0, "first");
  EXPECT_EQ(system.standardError, "first\n");
  // Finishing out of turn releases nothing while job 0 is open, and a message said after it is
  // still kept, in order.
  board.Done(1);
  board.Say(1, "second b");
  EXPECT_EQ(system.standardError, "first\n");
  // Job 1 is already done, so this one call writes its two messages and moves on to job 2.
  board.Done(0);
  EXPECT_EQ(system.standardError, "first\nsecond a\nsecond b\nthird\n");
  // Job 2 is now the earliest open one, and its messages go straight out without waiting for its
  // own Done.
  board.Say(2, "third b");
  EXPECT_EQ(system.standardError, "first\nsecond a\nsecond b\nthird\nthird b\n");
}

// A carriage return moves the cursor back but erases nothing. The second bar has 6 characters
// against 10, so 4 blanks cover the rest, and it is drawn again to leave the cursor at its end.
// The message first blanks those 6 characters. The final empty bar writes nothing, since none is
// showing any more.
TEST(MessageBoard, ClearsTheBarBeforeAMessage) {
  MemorySystem system;
  MessageBoard board(system, 1);
  board.DrawBar("[##..] 50%");
  board.DrawBar("[#...]");
  board.Say(0, "message");
  board.DrawBar("");
  EXPECT_EQ(system.standardError, "\r[##..] 50%\r[#...]    \r[#...]\r      \rmessage\n");
}

// The bar has 30 places and rounds down: 1 of 4 files is 7.5 places, shown as 7. Once totalBytes
// is set, 500 of 1000 bytes fill 15, while the file count beside it stays 1/4.
TEST(ProgressBar, ShowsBytesWhenTheSizesAreKnownElseFiles) {
  Progress progress;
  progress.totalFiles = 4;
  progress.filesDone = 1;
  EXPECT_EQ(ProgressBar::Text(progress), "[#######.......................] 25%  1/4 files");
  progress.totalBytes = 1000;
  progress.bytesRead = 500;
  EXPECT_EQ(ProgressBar::Text(progress), "[###############...............] 50%  1/4 files");
  // The share would be 200%; it is held at 100%, so the bar cannot outgrow its 30 places.
  progress.bytesRead = 2000;  // a file grown while it was read
  EXPECT_EQ(ProgressBar::Text(progress), "[##############################] 100%  1/4 files");
}

}  // namespace
}  // namespace tagloom::tloom
