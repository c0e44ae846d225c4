#include "hosts/console/stdout_console.h"

#include <algorithm>
#include <cstring>

#include "frontend/exit_codes.h"
#include "hosts/console/standard_streams.h"
#include "platform/system.h"

namespace tagloom {
namespace {

constexpr std::size_t kBufferSize = 16 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

}  // namespace

StdoutConsole::StdoutConsole()
    : terminal_(StandardOutputIsTerminal()), buffer_(kBufferSize), lastFlush_(std::chrono::steady_clock::now()) {}

void StdoutConsole::Write(std::string_view text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  WriteLocked(text);
}

void StdoutConsole::WriteLocked(std::string_view text) {
  ExitOnBreakLocked();
  PutMarksLocked();
  while (!text.empty()) {
    if (used_ == buffer_.size()) WriteOutLocked();
    const std::size_t chunk = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), chunk);
    used_ += chunk;
    text.remove_prefix(chunk);
  }
}

void StdoutConsole::ProgressMark() { ProgressMarks(1); }

// Off a terminal nothing is shown before the buffer fills, so the lines'
// marks are only counted there, by the program's thread: no lock. The
// marks counted go into the buffer, in their place, before anything else
// does. On a terminal (and once a break is pending or many marks are
// counted): one lock, the marks and at most one clock reading.
void StdoutConsole::ProgressMarks(std::size_t count) {
  if (count == 0) return;
  if (!terminal_ && !BreakKeyPressed()) {
    const std::size_t marks = pendingMarks_.load(std::memory_order_relaxed) + count;
    if (marks < kMarksCounted) {
      pendingMarks_.store(marks, std::memory_order_relaxed);
      return;
    }
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  ExitOnBreakLocked();
  pendingMarks_.store(pendingMarks_.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
  PutMarksLocked();
  ShowProgressLocked();
}

void StdoutConsole::ShowProgressLocked() {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= kProgressInterval) FlushLocked();
}

void StdoutConsole::Flush() {
  const std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked();
}

void StdoutConsole::ExitOnBreak() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ExitOnBreakLocked();
}

void StdoutConsole::EndOnBreak() {
  mutex_.lock();  // held until the process ends
  FlushLocked();
  EndProcess(kExitBreak);
}

bool StdoutConsole::Close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked();
  if (!CloseStandardOutput()) Fail();
  return !failed_;
}

void StdoutConsole::Fail() {
  if (failed_) return;
  failed_ = true;
  failureReason_ = LastFailureReason();
}

void StdoutConsole::PutMarksLocked() {
  std::size_t marks = pendingMarks_.load(std::memory_order_relaxed);
  if (marks == 0) return;
  pendingMarks_.store(0, std::memory_order_relaxed);
  while (marks != 0) {
    if (used_ == buffer_.size()) WriteOutLocked();
    const std::size_t chunk = std::min(marks, buffer_.size() - used_);
    std::memset(buffer_.data() + used_, '.', chunk);
    used_ += chunk;
    marks -= chunk;
  }
}

void StdoutConsole::FlushLocked() {
  PutMarksLocked();
  WriteOutLocked();
}

void StdoutConsole::WriteOutLocked() {
  if (used_ != 0 && !failed_ && !WriteStandardOutput(buffer_.data(), used_)) Fail();
  used_ = 0;
  lastFlush_ = std::chrono::steady_clock::now();
}

void StdoutConsole::ExitOnBreakLocked() {
  if (!BreakKeyPressed()) return;
  FlushLocked();
  EndProcess(kExitBreak);
}

void ConsoleHost::ReportError(std::string_view message) {
  console_.WriteLine(message);
  console_.Flush();
}

}  // namespace tagloom
