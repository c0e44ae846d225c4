// Console output on standard output: buffered, with progress marks shown on
// a terminal at least every 50 ms instead of one system call per line.
// A break key (Ctrl+C) ends the program with exit code 255 after what was
// written so far has been flushed: at the next write, or at once from the
// thread that reports the break where the system uses one.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "converter/console.h"
#include "frontend/services.h"

namespace tagloom {

class StdoutConsole : public Console {
 public:
  StdoutConsole();
  void Write(std::string_view text) override;
  void ProgressMark() override;
  void ProgressMarks(std::size_t count) override;
  // Writes out the buffer. A failure does not stop the run; it is kept, and
  // nothing more is written.
  void Flush();
  // Flushes and closes standard output; false when any write or the close
  // failed, with the system's reason in failureReason().
  bool Close();
  const std::string& failureReason() const { return failureReason_; }
  // Ends the program with exit code 255 if a break is pending.
  void ExitOnBreak();
  // Flushes and ends the program with exit code 255; may be called from any thread.
  [[noreturn]] void EndOnBreak();

 private:
  void WriteLocked(std::string_view text);
  void ShowProgressLocked();
  // Puts the marks counted into the buffer, then writes the buffer out.
  void FlushLocked();
  void PutMarksLocked();
  void WriteOutLocked();
  void ExitOnBreakLocked();
  // Keeps the first failure and the system's reason for it.
  void Fail();

  std::mutex mutex_;  // the buffer, between the program's thread and a break handler's
  // Progress marks counted but not yet in the buffer (off a terminal). Only
  // the program's thread counts; a break handler takes them under the lock
  // and ends the program.
  static constexpr std::size_t kMarksCounted = 4096;
  std::atomic<std::size_t> pendingMarks_{0};
  bool terminal_;
  ByteBuffer buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  std::string failureReason_;
  std::chrono::steady_clock::time_point lastFlush_;
};

class ConsoleHost : public Host {
 public:
  explicit ConsoleHost(StdoutConsole& console) : console_(console) {}
  Console& Output() override { return console_; }
  void EndOnBreak() override { console_.ExitOnBreak(); }
  void ReportError(std::string_view message) override;

 private:
  StdoutConsole& console_;
};

}  // namespace tagloom
