// Ctrl+C and Ctrl+Break on Windows: the system calls the handler on a thread
// of its own, which ends the program itself, since the program's own thread
// may be waiting in a read that will not return soon.
#include <windows.h>

#include <atomic>
#include <utility>

#include "platform/system.h"

namespace tagloom {
namespace {

std::atomic<bool> g_breakPressed{false};
std::function<void()> g_endProgram;

BOOL WINAPI OnConsoleControl(DWORD event) {
  // Closing the console, logging off and shutting down keep the system's handling.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  g_breakPressed = true;
  g_endProgram();
  return TRUE;  // not reached: ending the program does not return
}

}  // namespace

void InstallBreakKeys(std::function<void()> endProgram) {
  g_endProgram = std::move(endProgram);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool BreakKeyPressed() { return g_breakPressed; }

}  // namespace tagloom
