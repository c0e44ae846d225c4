// End to end, what the cases in tests/cases cannot say: the bundled tour
// converted and back, and a run held mid-way by a FIFO source to see Ctrl+C.
// The same tests run against the Linux program and against tagloom.exe
// under wine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "target.h"

namespace tagloom::e2e {
namespace {

const Target& kTarget = TheTarget();
const std::string kExamples = TAGLOOM_EXAMPLES;
const std::string kBanner = "\r\nTAGLOOM " + kTarget.buildWord +
                            " version 1.0): Converts text file to HTML format.\r\n"
                            "Plain text with backslash codes to HTML, and back again.\r\n\r\n";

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
