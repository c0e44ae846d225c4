// The console program's POSIX end: file descriptor 1 and SIGINT.
#include <unistd.h>

#include <cstdlib>

#include "hosts/console/console_end.h"
#include "platform/posix/break_signal.h"
#include "platform/posix/posix_files.h"

namespace tagloom {

void InstallBreakKeys(StdoutConsole&) { InstallBreakHandler(); }

bool BreakKeyPressed() { return BreakRequested(); }

// A pipe, a plain file or a closed descriptor does not give 1, so progress marks are then only
// counted, not shown at once.
bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool WriteStandardOutput(const char* data, std::size_t size) { return WriteAll(STDOUT_FILENO, data, size); }

// _Exit flushes no stdio buffers and runs no static destructors, so StdoutConsole flushes before
// calling this.
void EndProcess(int exitCode) { std::_Exit(exitCode); }

}  // namespace tagloom
