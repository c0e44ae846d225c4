// Real faults, end to end: full and read-only file systems, a source that is
// removed, cut short or replaced while it is read, a 4 GB sparse source, and
// Ctrl+C in the middle of a run or while a FIFO source waits for its writer.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"

namespace tagloom::e2e {
namespace {

const std::string kProgram = TAGLOOM_BINARY;

ProcessOptions In(const ScratchDirectory& dir) {
  ProcessOptions options;
  options.directory = dir.path();
  options.path = "/usr/bin:/bin";
  return options;
}

// A tmpfs mounted for the test's lifetime; needs root.
class ScratchMount {
 public:
  ScratchMount(const std::string& where, const std::string& options) : where_(where) {
    ::mkdir(where.c_str(), 0755);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~ScratchMount() {
    if (mounted_) ::umount(where_.c_str());
  }
  bool mounted() const { return mounted_; }
  void RemountReadOnly() { mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  std::string where_;
  bool mounted_ = false;
};

std::string NumberedLines(int count, const std::string& text) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += text + " " + std::to_string(i) + " \\b1bold\\b0\r\n";
  return bytes;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(FileSystemFaults, AFullFileSystemIsReportedAndTheSourceKept) {
  ScratchDirectory dir;
  ScratchMount small(dir / "small", "size=64k");
  if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string source = NumberedLines(20000, "a line of text");
  dir.Write("s.txt", source);
  const ProcessResult result = RunProcess(kProgram, {"s.txt", "small/t.htm", "/AUTOFULL"}, In(dir));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(EndsWith(result.output, "Error writing to small/t.htm\r\n")) << result.output.substr(0, 300);
  EXPECT_EQ(result.output.find("lines processed"), std::string::npos);
  EXPECT_EQ(dir.Read("s.txt"), source);
}

TEST(FileSystemFaults, AReadOnlyFileSystemRefusesTheTarget) {
  ScratchDirectory dir;
  ScratchMount mount(dir / "ro", "size=64k");
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::ofstream(dir / "ro/old.htm") << "old\r\n";
  mount.RemountReadOnly();
  ASSERT_TRUE(mount.mounted());
  dir.Write("s.txt", "x\r\n");
  for (const char* target : {"ro/new.htm", "ro/old.htm"}) {
    const ProcessResult result = RunProcess(kProgram, {"s.txt", target}, In(dir));
    EXPECT_EQ(result.exitCode, 1) << target;
    EXPECT_NE(result.output.find("I cannot create "), std::string::npos) << target;
  }
  EXPECT_EQ(dir.Read("ro/old.htm"), "old\r\n");
}

// Runs the program with standard output on a device that refuses every write.
ProcessResult RunIntoFullDevice(const ScratchDirectory& dir, const std::string& arguments) {
  return RunProcess("/bin/sh", {"-c", "exec \"$0\" " + arguments + " > /dev/full", kProgram}, In(dir));
}

TEST(StandardOutputFaults, AFailedWriteIsReportedOnStandardError) {
  ScratchDirectory dir;
  dir.Write("a.txt", "x\r\n");
  const std::string message = "tagloom: write error on standard output: No space left on device\n";
  for (const char* arguments : {"/TEMP My Home Page", "/CODE", "/LIST", "", "a.txt b.htm", "nope.txt b.htm"}) {
    const ProcessResult result = RunIntoFullDevice(dir, arguments);
    EXPECT_EQ(result.exitCode, 1) << arguments;
    EXPECT_EQ(result.errors, message) << arguments;
  }
  EXPECT_TRUE(EndsWith(dir.Read("b.htm"), "\r\nx\r\n\r\n\r\n\r\n")) << "the run itself went on to its end";
}

// Runs the program through the shell, which prepares the process first
// (limits, closed streams, ignored signals) and then becomes the program.
ProcessResult RunPrepared(const ScratchDirectory& dir, const std::string& before, const std::string& arguments,
                          const std::string& redirections = "", std::function<void(int)> onStart = nullptr) {
  ProcessOptions options = In(dir);
  options.onStart = std::move(onStart);
  return RunProcess("/bin/sh", {"-c", before + "exec \"$0\" " + arguments + " " + redirections, kProgram}, options);
}

TEST(ProcessLimits, AFileSizeLimitIsAWriteError) {
  ScratchDirectory dir;
  dir.Write("big.txt", NumberedLines(20000, "a line of text"));
  const ProcessResult result = RunPrepared(dir, "ulimit -f 100; ", "big.txt o.htm");
  EXPECT_EQ(result.signal, 0) << "ended by a signal";
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(EndsWith(result.output, "Error writing to o.htm\r\n")) << result.output.substr(0, 300);
}

TEST(ProcessLimits, ClosedStandardStreamsNeverReachTheTarget) {
  ScratchDirectory dir;
  const std::string source = NumberedLines(40000, "a line of text");  // more marks than the console buffers
  dir.Write("big.txt", source);
  for (const char* redirections : {"<&- >&-", "<&- >&- 2>&-", ">&-"}) {
    const ProcessResult result = RunPrepared(dir, "", "big.txt o3.htm", redirections);
    EXPECT_EQ(result.exitCode, 0) << redirections;
    const std::string target = dir.Read("o3.htm");
    EXPECT_EQ(target.find("TAGLOOM ("), std::string::npos) << redirections << ": the banner went into the target";
    EXPECT_EQ(target.find(".."), std::string::npos) << redirections << ": progress marks went into the target";
    EXPECT_TRUE(EndsWith(target, "<B>bold</B>\r\n\r\n\r\n\r\n")) << redirections;
  }
}

// Waits until the child has read part of the source, stops it, changes the
// source under it, and lets it go on.
void ChangeSourceMidRun(int pid, const std::string& sourcePath, const std::function<void()>& change) {
  for (int attempt = 0; attempt < 20000; ++attempt) {
    const std::string fdDirectory = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* fds = opendir(fdDirectory.c_str())) {
      while (dirent* entry = readdir(fds)) {
        char target[4096] = {};
        const std::string link = fdDirectory + "/" + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) <= 0 || sourcePath != target) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name);
        std::string key;
        long long position = 0;
        info >> key >> position;
        if (position > 0) {
          kill(pid, SIGSTOP);
          change();
          kill(pid, SIGCONT);
          closedir(fds);
          return;
        }
      }
      closedir(fds);
    }
    usleep(100);
  }
  ADD_FAILURE() << "the run never read its source";
}

TEST(SourceChanges, RemovedCutShortOrReplacedWhileRead) {
  const int lines = 400000;
  const std::string source = NumberedLines(lines, "some text to convert");
  struct Change {
    const char* name;
    std::function<void(const ScratchDirectory&)> apply;
    bool allLines;  // the run still sees the whole original file
  };
  const std::vector<Change> changes = {
      {"removed", [](const ScratchDirectory& d) { unlink((d / "s.txt").c_str()); }, true},
      {"replaced", [](const ScratchDirectory& d) {
         d.Write("other.txt", "other\r\n");
         rename((d / "other.txt").c_str(), (d / "s.txt").c_str());
       }, true},
      {"cut short", [](const ScratchDirectory& d) { truncate((d / "s.txt").c_str(), 0); }, false},
  };
  for (const Change& change : changes) {
    ScratchDirectory dir;
    dir.Write("s.txt", source);
    ProcessOptions options = In(dir);
    options.onStart = [&](int pid) { ChangeSourceMidRun(pid, dir / "s.txt", [&] { change.apply(dir); }); };
    const ProcessResult result = RunProcess(kProgram, {"s.txt", "t.htm"}, options);
    EXPECT_EQ(result.exitCode, 0) << change.name;
    EXPECT_TRUE(EndsWith(result.output, " lines processed.\r\n")) << change.name;
    const std::string target = dir.Read("t.htm");
    EXPECT_TRUE(EndsWith(target, "\r\n\r\n\r\n\r\n")) << change.name;  // the closing lines
    if (change.allLines) {
      EXPECT_TRUE(EndsWith(result.output, std::to_string(lines) + " lines processed.\r\n")) << change.name;
      EXPECT_TRUE(EndsWith(target, "<B>bold</B>\r\n\r\n\r\n\r\n")) << change.name;
    }
  }
}

TEST(LargeFiles, A4GigabyteSparseSourceInConstantMemory) {
  if (TAGLOOM_SANITIZED) GTEST_SKIP() << "too slow in a sanitizer build; the release suite runs it";
  ScratchDirectory dir;
  dir.Write("small.txt", NumberedLines(1000, "x"));
  const ProcessResult small = RunProcess(kProgram, {"small.txt", "small.htm"}, In(dir));
  ASSERT_EQ(small.exitCode, 0);

  // Four lines, each a gigabyte of NUL bytes and an x before its line end.
  const int fd = open((dir / "huge.txt").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  constexpr long long kGigabyte = 1LL << 30;
  for (long long end = 1; end <= 4; ++end) {
    ASSERT_EQ(pwrite(fd, "x\r\n", 3, end * kGigabyte - 1), 3);
  }
  close(fd);
  const ProcessResult huge = RunProcess(kProgram, {"huge.txt", "huge.htm", "/CLEANUP"}, In(dir));
  EXPECT_EQ(huge.exitCode, 0);
  EXPECT_TRUE(EndsWith(huge.output, "....\r\n4 lines processed.\r\n"));
  EXPECT_EQ(dir.Read("huge.htm"), [] {
    std::string line(255, '\0');
    return line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n";
  }());
  EXPECT_LE(huge.peakMemoryKilobytes, small.peakMemoryKilobytes + 512)
      << "small source: " << small.peakMemoryKilobytes << " KB";
}

TEST(Break, CtrlCInTheMiddleOfARun) {
  ScratchDirectory dir;
  dir.Write("s.txt", NumberedLines(400000, "text"));
  ProcessOptions options = In(dir);
  options.onStart = [&](int pid) {
    ChangeSourceMidRun(pid, dir / "s.txt", [pid] { kill(pid, SIGINT); });
  };
  const ProcessResult result = RunProcess(kProgram, {"s.txt", "t.htm", "/AUTO"}, options);
  EXPECT_EQ(result.exitCode, 255);
  const std::string console = "Converting TagLoom source \"s.txt\" to HTML source \"t.htm\"\r\n";
  ASSERT_NE(result.output.find(console), std::string::npos);
  const std::string marks = result.output.substr(result.output.find(console) + console.size());
  EXPECT_EQ(marks.find_first_not_of('.'), std::string::npos) << "only progress marks, no count line";
  EXPECT_EQ(dir.Read("t.htm").find("</HTML>"), std::string::npos) << "the run stopped where it was";
}

// Address-space limits from just too small to start up to enough for the
// run: wherever memory runs out, the program ends with its own message, and
// the target keeps its bytes unless the run had begun writing it.
TEST(ProcessLimits, RunningOutOfMemoryNeverAbortsNorEmptiesTheTargetFirst) {
  if (TAGLOOM_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
  ScratchDirectory dir;
  const std::string source = NumberedLines(20000, "text");
  dir.Write("big.txt", source);
  for (const std::string run : {"", " /CLEANUP"}) {
    bool finished = false;
    for (int kilobytes = 512; kilobytes <= 4096 && !finished; kilobytes += 32) {
      const std::string limit = std::to_string(kilobytes) + run;
      dir.Write("keep.htm", "keep\r\n");
      const ProcessResult result =
          RunPrepared(dir, "ulimit -v " + std::to_string(kilobytes) + "; ", "big.txt keep.htm" + run);
      EXPECT_EQ(dir.Read("big.txt"), source) << limit << " KB";
      const std::string target = dir.Read("keep.htm");
      // Too small to start: the shell cannot load the program (127), or its
      // stack cannot grow before it has written anything.
      if (result.output.empty() && (result.exitCode == 127 || result.signal == SIGSEGV)) {
        EXPECT_EQ(target, "keep\r\n") << limit << " KB";
        continue;
      }
      ASSERT_EQ(result.signal, 0) << limit << " KB: " << result.errors;
      if (result.exitCode == 0) {
        finished = true;
        EXPECT_TRUE(EndsWith(result.output, "\r\n20000 lines processed.\r\n")) << limit << " KB";
      } else {
        ASSERT_EQ(result.exitCode, 1) << limit << " KB: " << result.output << result.errors;
        const bool writeError = result.output.find("Error writing to ") != std::string::npos;
        EXPECT_TRUE(writeError || target == "keep\r\n") << limit << " KB: emptied without a write error";
      }
    }
    EXPECT_TRUE(finished) << run << ": the run never had enough memory";
  }
}

// A working folder whose full name is longer than PATH_MAX (4096 bytes):
// the names typed relative to it still open, as they do for any other program.
TEST(ProcessLimits, AWorkingFolderDeeperThanPathMax) {
  ScratchDirectory dir;
  const std::string level(200, 'd');
  const int depth = 24;
  int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string cdCommands;
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdirat(folder, level.c_str(), 0755), 0);
    const int inner = openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = inner;
    ASSERT_GE(folder, 0);
    cdCommands += "cd -P " + level + " && ";  // -P: the shell keeps no full name of its own
  }
  const auto writeFile = [folder](const char* name, const std::string& bytes) {
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  const auto readFile = [folder](const char* name) {
    std::string bytes;
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t count; fd >= 0 && (count = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, count);
    if (fd >= 0) close(fd);
    return bytes;
  };
  writeFile("a.txt", "\\b1bold\\b0\r\n");
  writeFile("old.htm", "old\r\n");
  writeFile("TAGLOOM.INI", "\\b1=<STRONG>\r\n");
  for (const char* target : {"new.htm", "old.htm"}) {
    const ProcessResult result = RunPrepared(dir, cdCommands, std::string("a.txt ") + target);
    EXPECT_EQ(result.exitCode, 0) << target << ": " << result.output;
    EXPECT_TRUE(EndsWith(result.output, "\r\n1 lines processed.\r\n")) << target;
    EXPECT_NE(readFile(target).find("\r\n<STRONG>bold</B>\r\n"), std::string::npos) << target << ": TAGLOOM.INI";
  }
  close(folder);
}

// A background job of a shell without job control ignores SIGINT, and the
// program keeps that: Ctrl+C at the terminal is not meant for it.
TEST(Break, AnInheritedIgnoreOfCtrlCIsKept) {
  ScratchDirectory dir;
  dir.Write("s.txt", NumberedLines(400000, "text"));
  const ProcessResult result = RunPrepared(dir, "trap '' INT; ", "s.txt t.htm", "", [&](int pid) {
    ChangeSourceMidRun(pid, dir / "s.txt", [pid] { kill(pid, SIGINT); });
  });
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(EndsWith(result.output, "\r\n400000 lines processed.\r\n"));
}

// Whether the process has ended (a zombie not yet waited for).
bool HasEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  stat >> pidField >> name >> state;
  return !stat || state == "Z";
}

// Ctrl+C, then five seconds to end; after that SIGKILL, so that a program
// that does not stop fails its test (exit code -1) instead of hanging it.
void InterruptOrKill(int pid) {
  kill(pid, SIGINT);
  for (int i = 0; i < 500 && !HasEnded(pid); ++i) usleep(10000);
  if (!HasEnded(pid)) kill(pid, SIGKILL);
}

// Waits until the process has name open (or two seconds), then a little more.
void WaitUntilOpen(int pid, const std::string& name) {
  const std::string fdDirectory = "/proc/" + std::to_string(pid) + "/fd";
  for (int attempt = 0; attempt < 2000; ++attempt) {
    bool open = false;
    if (DIR* fds = opendir(fdDirectory.c_str())) {
      while (dirent* entry = readdir(fds)) {
        char target[4096] = {};
        if (readlink((fdDirectory + "/" + entry->d_name).c_str(), target, sizeof target - 1) > 0 && name == target) {
          open = true;
        }
      }
      closedir(fds);
    }
    if (open) break;
    usleep(1000);
  }
  usleep(100000);
}

// A source whose line never ends: the run reads buffer after buffer and
// never writes a progress mark, where the break used to be looked at.
TEST(Break, CtrlCWhileALineNeverEnds) {
  ScratchDirectory dir;
  ProcessOptions options = In(dir);
  options.onStart = [](int pid) {
    WaitUntilOpen(pid, "/dev/zero");
    InterruptOrKill(pid);
  };
  const ProcessResult result = RunProcess(kProgram, {"/dev/zero", "z.htm"}, options);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.output.find("lines processed"), std::string::npos) << result.output;
}

// Whether the process is blocked in a write to a full pipe or FIFO, within five seconds.
bool BlocksInAPipeWrite(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    if (where == "pipe_write" || where == "anon_pipe_write") return true;  // the name differs between kernels
    usleep(1000);
  }
  return false;
}

// One Ctrl+C ends the program while its write waits for a reader that does
// not read, whether that is the target's or standard output's.
TEST(Break, OneCtrlCWhileAWriteIsBlocked) {
  for (const bool targetBlocks : {true, false}) {
    ScratchDirectory dir;
    dir.Write("s.txt", NumberedLines(200000, "text"));
    const std::string fifo = targetBlocks ? "t.htm" : "out";
    ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0);
    const int reader = open((dir / fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never reads
    ASSERT_GE(reader, 0);
    bool blocked = false;
    const ProcessResult result =
        RunPrepared(dir, "", targetBlocks ? "s.txt t.htm" : "s.txt t.htm > out", "", [&](int pid) {
          blocked = BlocksInAPipeWrite(pid);
          InterruptOrKill(pid);
        });
    close(reader);
    EXPECT_TRUE(blocked) << fifo;
    EXPECT_EQ(result.exitCode, 255) << fifo;
  }
}

// Whether the process waits in the open of a FIFO for its other end.
bool WaitsForFifoPartner(int pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  return where == "wait_for_partner";
}

// Opens the FIFO for writing once a reader has it open; -1 after five seconds without one.
int OpenFifoWriterWhenRead(const std::string& fifo) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    usleep(1000);
  }
  return -1;
}

// A FIFO as the source is read like any pipe: the run waits for the writer
// and converts what it writes, rather than finding an empty file.
TEST(FifoSource, WaitsForItsWriterAndConvertsWhatItWrites) {
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo((dir / "source").c_str(), 0600), 0);
  ProcessOptions options = In(dir);
  bool written = false;
  options.onStart = [&](int) {
    const int fd = OpenFifoWriterWhenRead(dir / "source");
    if (fd < 0) return;
    const std::string lines = "\\b1one\\b0\r\ntwo\r\n";
    written = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    close(fd);
  };
  const ProcessResult result = RunProcess(kProgram, {"source", "t.htm"}, options);
  ASSERT_TRUE(written) << "the program never opened its source";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(EndsWith(result.output, "..\r\n2 lines processed.\r\n")) << result.output;
  EXPECT_NE(dir.Read("t.htm").find("\r\n<B>one</B>\r\ntwo\r\n"), std::string::npos);
}

TEST(Break, CtrlCWhileTheSourceWaitsForItsWriter) {
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo((dir / "source").c_str(), 0600), 0);
  ProcessOptions options = In(dir);
  bool waited = false;
  options.onStart = [&](int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(waited = WaitsForFifoPartner(pid)) && std::chrono::steady_clock::now() < deadline) usleep(1000);
    kill(pid, SIGINT);
  };
  const ProcessResult result = RunProcess(kProgram, {"source", "t.htm"}, options);
  ASSERT_TRUE(waited) << "the program never waited in the open";
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.output.find("source"), std::string::npos) << "nothing after the banner: " << result.output;
  EXPECT_FALSE(dir.Exists("t.htm"));
}

}  // namespace
}  // namespace tagloom::e2e
