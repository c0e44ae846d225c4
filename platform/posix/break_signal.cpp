#include "platform/posix/break_signal.h"

#include <signal.h>

namespace tagloom {
namespace {

volatile sig_atomic_t g_breakRequested = 0;

extern "C" void OnBreak(int) { g_breakRequested = 1; }

}  // namespace

void InstallBreakHandler() {
  // A SIGINT ignored at start (a background job of a shell) stays ignored.
  struct sigaction inherited {};
  if (sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

bool BreakRequested() { return g_breakRequested != 0; }

}  // namespace tagloom
