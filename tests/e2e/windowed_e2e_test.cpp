// End-to-end: the built windowed program on a private X desktop, driven with
// xdotool as its user would: titles, keys, the error box, closing, exit codes.
// Built once against tagloomw with its FLTK window and once against
// tagloomw.exe with its Win32 window, run under wine (TAGLOOM_UNDER_WINE):
// both window layers must behave alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "process.h"
#if TAGLOOM_UNDER_WINE
#include "target.h"
#endif

namespace tagloom::e2e {
namespace {

const std::string kProgram = TAGLOOMW_BINARY;
const std::string kTitle = "^TagLoom v1\\.00$";
const std::string kInactiveTitle = "^\\(Inactive TagLoom v1\\.00\\)$";
const std::string kErrorTitle = "^Error$";
constexpr milliseconds kExitTimeout(20000);
// Long enough for a short listing to be written and the prompt to wait.
constexpr milliseconds kSettle(500);

#if TAGLOOM_UNDER_WINE
// A wine session of the test's own in the tests' prefix: no wine process is
// left from before, and none outlives the test's desktop. wine's desktop
// process, started by the session's first program, takes the display of that
// program and serves every later one: a session shared with programs started
// elsewhere (without a display, or on another test's desktop) can leave the
// windows on no screen at all. The tests hold the prefix one at a time.
class WineSession {
 public:
  WineSession() { Stop(); }
  ~WineSession() { Stop(); }

 private:
  static void Stop() {
    ChildOptions options;
    for (const auto& [name, value] : WineEnvironment()) options.environment[name] = value;
    RunCommand("wineserver", {"-k"}, options);
    RunCommand("wineserver", {"-w"}, options);  // until it has ended
  }
};
#endif

class WindowedProgram : public testing::Test {
 protected:
  void SetUp() override {
    try {
      desktop_ = std::make_unique<Desktop>();
    } catch (const std::exception& problem) {
      FAIL() << "no desktop for the test: " << problem.what();
    }
#if TAGLOOM_UNDER_WINE
    wine_.emplace();
#endif
  }

  Child& Start(const std::vector<std::string>& arguments) {
    ChildOptions options = desktop_->OptionsFor(dir_.path());
#if TAGLOOM_UNDER_WINE
    for (const auto& [name, value] : WineEnvironment()) options.environment[name] = value;
    std::vector<std::string> wineArguments = {kProgram};
    wineArguments.insert(wineArguments.end(), arguments.begin(), arguments.end());
    program_ = std::make_unique<Child>(TAGLOOM_WINE, wineArguments, options);
#else
    options.environment["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" TAGLOOM_LSAN_SUPPRESSIONS;  // for the sanitizer build
    program_ = std::make_unique<Child>(kProgram, arguments, options);
#endif
    return *program_;
  }

  // The program's window; fails the test when it does not appear.
  std::string WindowTitled(const std::string& pattern) {
    const std::optional<std::string> window = desktop_->WaitForWindow(pattern);
    if (!window) ADD_FAILURE() << "no window titled " << pattern << "; stderr: " << program_->Errors();
    return window.value_or("");
  }

  // The program ends with exitCode, having written nothing to standard output
  // and nothing to standard error.
  void ExpectExitCode(int exitCode) {
    EXPECT_EQ(program_->Wait(kExitTimeout), exitCode) << program_->Errors();
    EXPECT_EQ(program_->Output(), "");
    EXPECT_EQ(program_->Errors(), "");
  }

  ScratchDirectory dir_;
  std::unique_ptr<Desktop> desktop_;
#if TAGLOOM_UNDER_WINE
  std::optional<WineSession> wine_;  // ends after the program, before the desktop
#endif
  std::unique_ptr<Child> program_;  // destroyed before the desktop
};

TEST_F(WindowedProgram, ListingShowsTheTitleAtOnceAndAKeyEndsItWithExitCode0) {
  Start({"/LIST"});
  const std::string window = WindowTitled(kTitle);
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(desktop_->Title(window), "TagLoom v1.00");
  EXPECT_TRUE(desktop_->FindWindows("tagloomw").empty()) << "the program's path shows in no title";

  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(program_->Running()) << "the prompt waits for a key";
  desktop_->Type(window, "a");
  ExpectExitCode(0);
  EXPECT_TRUE(desktop_->FindWindows(".").empty()) << "the window closed";
}

TEST_F(WindowedProgram, HelpTextThenAKeyEndsWithExitCode1) {
  Start({});
  const std::string window = WindowTitled(kTitle);
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(kSettle);
  desktop_->Type(window, "Return");
  ExpectExitCode(1);
}

TEST_F(WindowedProgram, KeysThatTypeNoCharacterDoNotEndThePrompt) {
  Start({"/CODE"});
  const std::string window = WindowTitled(kTitle);
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(kSettle);
  desktop_->Type(window, "Up Page_Up F5 shift Home");
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(program_->Running());
  desktop_->Type(window, "space");
  ExpectExitCode(0);
}

// Feeds a conversion run through a FIFO, so that the test decides when the
// run can end: the program reads what was written and then waits for more
// until End.
class FifoSource {
 public:
  explicit FifoSource(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // A writer from the start, without waiting for the reader; not inherited,
    // or the program would hold a writer itself and never see the end.
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the FIFO");
  }
  ~FifoSource() { End(); }
  void Write(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void End() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST_F(WindowedProgram, AKeyTypedWhileARunWritesEndsThePromptAtOnce) {
  FifoSource source(dir_ / "source.txt");
  source.Write("\\b1one\\b0\r\ntwo\r\n");
  Start({"source.txt", "target.htm"});
  const std::string window = WindowTitled(kTitle);
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(kSettle);

  desktop_->Type(window, "k");  // the run still waits for more lines
  source.Write("three\r\n");
  source.End();
  ExpectExitCode(0);  // no key after the run: the one typed during it ended the prompt
  EXPECT_NE(dir_.Read("target.htm").find("<B>one</B>\r\ntwo\r\nthree\r\n"), std::string::npos);
}

TEST_F(WindowedProgram, CtrlCWhileARunWritesEndsItAtTheNextWriteWithExitCode255) {
  FifoSource source(dir_ / "source.txt");
  source.Write("one\r\n");
  Start({"source.txt", "target.htm", "/AUTO"});
  const std::string window = WindowTitled(kTitle);
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(kSettle);

  desktop_->Type(window, "ctrl+c");
  source.Write("two\r\n");  // its progress mark is the next write
  const std::string inactive = WindowTitled(kInactiveTitle);
  ASSERT_FALSE(inactive.empty());
  EXPECT_TRUE(program_->Running()) << "the inactive window waits to be closed";
  desktop_->Close(inactive);
  ExpectExitCode(255);
  EXPECT_EQ(dir_.Read("target.htm").find("</HTML>"), std::string::npos) << "the run did not end";
}

TEST_F(WindowedProgram, CleanupRunGoesInactiveAndEndsWithExitCode0WhenClosed) {
  dir_.Write("a.htm", "<B>Bold</B> and \\i1italic\\i0\r\n");
  Start({"a.htm", "out.txt", "/CLEANUP"});
  const std::string window = WindowTitled(kInactiveTitle);
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(program_->Running());
  EXPECT_EQ(dir_.Read("out.txt"), "Bold and italic\r\n");

  desktop_->Type(window, "a ctrl+c Return");  // neither a key nor a break key closes it
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(program_->Running());
  desktop_->Close(window);
  ExpectExitCode(0);
}

TEST_F(WindowedProgram, MissingSourceShowsTheErrorBoxThenAnInactiveWindowAndExitCode1) {
  Start({"nope.txt", "b.htm"});
  const std::string box = WindowTitled(kErrorTitle);
  ASSERT_FALSE(box.empty());
  const std::vector<std::string> textWindows = desktop_->FindWindows(kTitle);
  ASSERT_EQ(textWindows.size(), 1u) << "the text window stays active while the box is up";
  EXPECT_EQ(desktop_->Owner(box), textWindows.front()) << "the box is owned by the focused text window";

  desktop_->Type(box, "Return");  // OK
  const std::string inactive = WindowTitled(kInactiveTitle);
  ASSERT_FALSE(inactive.empty());
  EXPECT_TRUE(desktop_->FindWindows(kErrorTitle).empty());
  EXPECT_TRUE(program_->Running());
  desktop_->Close(inactive);
  ExpectExitCode(1);
  EXPECT_FALSE(dir_.Exists("b.htm"));
}

TEST_F(WindowedProgram, BreakKeysAtThePromptGiveExitCode255AndAnInactiveWindow) {
  for (const std::string breakKey : {"ctrl+c", "ctrl+Break"}) {
    SCOPED_TRACE(breakKey);
    Start({"/LIST"});
    const std::string window = WindowTitled(kTitle);
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(kSettle);
    desktop_->Type(window, breakKey);
    const std::string inactive = WindowTitled(kInactiveTitle);
    ASSERT_FALSE(inactive.empty());
    EXPECT_TRUE(program_->Running());
    desktop_->Close(inactive);
    ExpectExitCode(255);
  }
}

TEST_F(WindowedProgram, ClosingTheWindowAtThePromptGivesExitCode255) {
  Start({"/TEMP", "My", "Page"});
  const std::string window = WindowTitled(kTitle);
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(kSettle);
  desktop_->Close(window);
  ExpectExitCode(255);
  EXPECT_TRUE(desktop_->FindWindows(".").empty()) << "no inactive window is left";
}

#if !TAGLOOM_UNDER_WINE
// A target whose reader goes away in the middle of the run is a failed
// write like any other: the error box, not a silent end by SIGPIPE.
TEST_F(WindowedProgram, ATargetPipeClosedByItsReaderShowsTheWriteErrorBox) {
  std::string source;
  for (int i = 0; i < 200000; ++i) source += "line \\b1" + std::to_string(i) + "\\b0\r\n";
  dir_.Write("s.txt", source);
  ASSERT_EQ(mkfifo((dir_ / "t.htm").c_str(), 0600), 0);
  const int reader = open((dir_ / "t.htm").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Start({"s.txt", "t.htm"});
  // Once the run has written something, the reader leaves.
  char bytes[4096];
  bool read = false;
  for (int attempt = 0; attempt < 20000 && !read && program_->Running(); ++attempt) {
    read = ::read(reader, bytes, sizeof bytes) > 0;
    if (!read) std::this_thread::sleep_for(milliseconds(1));
  }
  close(reader);
  ASSERT_TRUE(read) << "the run wrote nothing to the target";

  const std::string box = WindowTitled(kErrorTitle);
  ASSERT_FALSE(box.empty());
  desktop_->Type(box, "Return");  // OK
  const std::string inactive = WindowTitled(kInactiveTitle);
  ASSERT_FALSE(inactive.empty());
  desktop_->Close(inactive);
  ExpectExitCode(1);
}

// Under wine the display is wine's business, not the program's.
TEST(WindowedProgramWithoutDisplay, SaysSoInOneLineOnStandardErrorWithExitCode1) {
  ScratchDirectory dir;
  dir.Write("a.txt", "a\r\n");
  for (const std::optional<std::string>& display : {std::optional<std::string>(), std::optional<std::string>(":")}) {
    ChildOptions options;
    options.directory = dir.path();
    options.environment["DISPLAY"] = display;
    Child program(kProgram, {"a.txt", "b.htm"}, options);
    EXPECT_EQ(program.Wait(kExitTimeout), 1);
    EXPECT_EQ(program.Output(), "");
    const std::string errors = program.Errors();
    EXPECT_EQ(errors.rfind("I cannot open the display", 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
    EXPECT_FALSE(dir.Exists("b.htm")) << "nothing was run";
  }
}
#endif

}  // namespace
}  // namespace tagloom::e2e
