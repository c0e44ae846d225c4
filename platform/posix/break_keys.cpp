// Ctrl+C on POSIX: SIGINT only raises a flag. Whoever writes to the console
// next, or reads the next buffer, ends the program; blocking file calls give
// up instead of retrying.
#include <signal.h>

#include "platform/system.h"

namespace tagloom {
namespace {

volatile sig_atomic_t g_breakPressed = 0;

extern "C" void OnBreak(int) { g_breakPressed = 1; }

}  // namespace

// Without SA_RESTART, so that blocking calls return. A SIGINT ignored at
// start (a background job of a shell) stays ignored.
void InstallBreakKeys(std::function<void()>) {
  struct sigaction inherited {};
  if (sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

bool BreakKeyPressed() { return g_breakPressed != 0; }

}  // namespace tagloom
