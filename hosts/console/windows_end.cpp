// The console program's Windows end: the standard output handle, written
// with WriteFile so that no C runtime text mode ever sees the bytes, and a
// console control handler for Ctrl+C and Ctrl+Break.
#include <windows.h>
// windows.h maps FindFirstFile to FindFirstFileA, which would rename
// DosFileSystem::FindFirstFile in the platform header included below.
#undef FindFirstFile

#include <atomic>

#include "hosts/console/console_end.h"
#include "hosts/console/stdout_console.h"
#include "platform/windows/windows_files.h"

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

bool WriteStandardOutput(const char* data, std::size_t size) { return WriteAll(Output(), data, size); }

// TerminateProcess rather than ExitProcess: the program's own thread may be
// stopped anywhere, even holding a lock that library clean-up would need.
void EndProcess(int exitCode) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
  while (true) ::Sleep(INFINITE);  // termination of the current process does not return
}

}  // namespace tagloom
