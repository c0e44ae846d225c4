// The console program's standard streams on POSIX: descriptors 1 and 2.
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "hosts/console/standard_streams.h"
#include "platform/posix/posix_files.h"

namespace tagloom {

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool WriteStandardOutput(const char* data, std::size_t size) { return WriteAll(STDOUT_FILENO, data, size); }

// An interrupted close counts as done and is not retried: Linux has already released the
// descriptor.
bool CloseStandardOutput() { return ::close(STDOUT_FILENO) == 0 || errno == EINTR; }

// Reads errno, so it must run before another call changes it; Fail() asks right after the failure.
std::string LastFailureReason() { return std::strerror(errno); }

void WriteErrorLine(std::string_view text) {
  const std::string line = std::string(text) + "\n";
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

// No destructor runs, so the caller may still hold the console's mutex.
void EndProcess(int exitCode) { std::_Exit(exitCode); }

}  // namespace tagloom
