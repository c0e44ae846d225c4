#include "hosts/console/stdout_console.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "frontend/program.h"
#include "platform/posix/break_signal.h"
#include "platform/posix/posix_files.h"

namespace tagloom {
namespace {

constexpr std::size_t kBufferSize = 16 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

}  // namespace

StdoutConsole::StdoutConsole(int fd)
    : fd_(fd), terminal_(::isatty(fd) == 1), buffer_(kBufferSize), lastFlush_(std::chrono::steady_clock::now()) {}

void StdoutConsole::Write(std::string_view text) {
  ExitOnBreak();
  if (text.size() <= buffer_.size() - used_) {  // the usual case, a progress mark
    if (!text.empty()) std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
    return;
  }
  while (!text.empty()) {
    if (used_ == buffer_.size()) Flush();
    const std::size_t chunk = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), chunk);
    used_ += chunk;
    text.remove_prefix(chunk);
  }
}

void StdoutConsole::ProgressMark() {
  if (used_ == buffer_.size()) {
    Write(".");
  } else {
    ExitOnBreak();
    buffer_[used_++] = '.';
  }
  ShowProgress();
}

void StdoutConsole::ShowProgress() {
  ExitOnBreak();
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= kProgressInterval) Flush();
}

void StdoutConsole::Flush() {
  if (used_ != 0) WriteAll(fd_, buffer_.data(), used_);
  used_ = 0;
  lastFlush_ = std::chrono::steady_clock::now();
}

void StdoutConsole::ExitOnBreak() {
  if (!BreakRequested()) return;
  Flush();
  std::_Exit(kExitBreak);
}

void ConsoleHost::ReportError(std::string_view message) {
  console_.WriteLine(message);
  console_.Flush();
}

}  // namespace tagloom
