// The console program's Windows end: the standard output handle, written
// with WriteFile so that no C runtime text mode ever sees the bytes, and a
// console control handler for Ctrl+C and Ctrl+Break.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "hosts/console/console_end.h"
#include "hosts/console/stdout_console.h"

namespace tagloom {
namespace {

std::atomic<bool> g_breakPressed{false};
StdoutConsole* g_console = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  // Closing the console, logging off and shutting down keep the system's handling.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  g_breakPressed = true;
  // The program's own thread may be waiting in a read that will not return
  // soon, so this thread flushes and ends the program itself.
  g_console->EndOnBreak();
}

HANDLE Output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

void InstallBreakKeys(StdoutConsole& console) {
  g_console = &console;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool BreakKeyPressed() { return g_breakPressed; }

bool StandardOutputIsTerminal() { return ::GetFileType(Output()) == FILE_TYPE_CHAR; }

bool WriteStandardOutput(const char* data, std::size_t size) {
  const HANDLE output = Output();
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    if (!::WriteFile(output, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// TerminateProcess rather than ExitProcess: the program's own thread may be
// stopped anywhere, even holding a lock that library clean-up would need.
void EndProcess(int exitCode) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
  while (true) ::Sleep(INFINITE);  // termination of the current process does not return
}

}  // namespace tagloom
