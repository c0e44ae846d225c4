// End to end, what the cases in tests/cases cannot say: the bundled tour
// converted and back, and runs held mid-way by a FIFO source to see Ctrl+C
// and the progress marks on a terminal. The same tests run against the Linux
// program and against tagloom.exe under wine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "target.h"

namespace tagloom::e2e {
namespace {

using namespace std::chrono_literals;

const Target& kTarget = TheTarget();
const std::string kExamples = TAGLOOM_EXAMPLES;
const std::string kBanner = "\r\nTAGLOOM " + kTarget.buildWord +
                            " version 1.0): Converts text file to HTML format.\r\n"
                            "Plain text with backslash codes to HTML, and back again.\r\n\r\n";

// Whether process pid has path open (as one of its file descriptors).
bool HasOpen(int pid, const std::string& path) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
  }
  return false;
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

// On a terminal the progress marks show while the run goes on, not only at
// its end. A FIFO source that has sent one line and stays open holds the run
// after that line's mark: by then the banner and the mark must be on the
// terminal. The line is sent a while after the program opened the source, so
// that the mark does not come in the first moments of the run.
TEST(Progress, MarksShowOnATerminalWhileTheRunWaitsForMore) {
  if (kTarget.underWine) {
    GTEST_SKIP() << "it watches the program's own process open its source; wine runs tagloom.exe in processes of its own";
  }
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo((dir / "source").c_str(), 0600), 0);
  const int fifo = open((dir / "source").c_str(), O_RDWR | O_CLOEXEC);  // a writer, so the open does not wait
  ASSERT_GE(fifo, 0);
  const std::string shown = kBanner + "Converting TagLoom source \"source\" to HTML source \"target.htm\"\r\n.";
  const std::string source = std::filesystem::canonical(dir / "source").string();

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int pid = 0;
  std::optional<Clock::time_point> openedAt, sentAt;
  bool closed = false;
  std::string beforeClose;
  ProcessOptions options;
  options.directory = dir.path();
  options.path = "/usr/bin:/bin";
  options.outputToTerminal = true;
  options.onStart = [&](int child) { pid = child; };
  options.onTick = [&](const std::string& output) {
    if (closed) return;
    const Clock::time_point now = Clock::now();
    if (!openedAt && HasOpen(pid, source)) openedAt = now;
    if (openedAt && !sentAt && now - *openedAt >= 200ms) {
      ASSERT_EQ(write(fifo, "first line\r\n", 12), 12);
      sentAt = now;
    }
    // Ends the source once the mark shows, or when it has not shown in 5 s.
    if ((sentAt && (output.size() >= shown.size() || now - *sentAt >= 5s)) || now - start >= 20s) {
      beforeClose = output;
      close(fifo);
      closed = true;
    }
  };
  const ProcessResult result = RunProcess(kTarget.program, {"source", "target.htm"}, options);
  if (!closed) close(fifo);
  EXPECT_TRUE(openedAt.has_value()) << "the program never opened its source";
  EXPECT_EQ(beforeClose, shown) << "what the terminal showed while the run waited for its second line";
  EXPECT_EQ(result.output, shown + "\r\n1 lines processed.\r\n");
  EXPECT_EQ(result.exitCode, 0);
}

// Off a terminal the marks are counted and put into the console's buffer
// later; more lines than it counts at once, and a line too long for the
// limit, still give one mark per line, all before the count line.
TEST(Progress, OneMarkPerLineOffATerminal) {
  ScratchDirectory dir;
  std::string source;
  for (int i = 0; i < 9999; ++i) source += "line " + std::to_string(i) + " \\b1bold\\b0\r\n";
  source += std::string(300, 'x') + "\r\n";
  dir.Write("many.txt", source);
  const ProcessResult result = kTarget.Run({"many.txt", "many.htm"}, dir.path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + "Converting TagLoom source \"many.txt\" to HTML source \"many.htm\"\r\n" +
                               std::string(10000, '.') + "\r\n10000 lines processed.\r\n");
}

}  // namespace
}  // namespace tagloom::e2e
