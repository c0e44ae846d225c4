// The console program's standard streams on Windows: the standard output
// handle, written with WriteFile so that no C runtime text mode ever sees
// the bytes.
#include <windows.h>

#include <string>

#include "hosts/console/standard_streams.h"
#include "platform/windows/windows_files.h"

namespace tagloom {
namespace {

HANDLE Output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

bool StandardOutputIsTerminal() { return ::GetFileType(Output()) == FILE_TYPE_CHAR; }

// A program started without standard output writes into nothing, as into NUL.
bool WriteStandardOutput(const char* data, std::size_t size) {
  const HANDLE output = Output();
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return true;
  return WriteAll(output, data, size);
}

// The handle belongs to the process's parent as well; WriteFile has already
// reported every failure.
bool CloseStandardOutput() { return true; }

std::string LastFailureReason() {
  const DWORD code = ::GetLastError();
  char text[512] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                             reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(code) : reason;
}

void WriteErrorLine(std::string_view text) {
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  if (errors == nullptr || errors == INVALID_HANDLE_VALUE) return;
  const std::string line = std::string(text) + "\r\n";
  WriteAll(errors, line.data(), line.size());
}

// TerminateProcess rather than ExitProcess: the program's own thread may be
// stopped anywhere, even holding a lock that library clean-up would need.
void EndProcess(int exitCode) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
  while (true) ::Sleep(INFINITE);  // termination of the current process does not return
}

}  // namespace tagloom
