#include "platform/system.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "frontend/posix_paths.h"
#include "platform/posix/posix_files.h"

namespace tagloom {

namespace {

// A closed standard stream would be the descriptor that the next open gets,
// and console text would go into that file: give each one /dev/null first.
void OpenMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower ones are open by now, so the lowest free descriptor is fd.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

// A closed pipe and a file-size limit make the write fail (EPIPE, EFBIG),
// and the program reports it, instead of the signal ending the process.
void PrepareProcess() {
  OpenMissingStandardStreams();
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// The shell has already split the command line into arguments.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

FileServices& SystemFiles() {
  static PosixFileServices files;
  return files;
}

PathRules& SystemPathRules() {
  static PosixSystem system;
  static PosixPathRules rules(system);
  return rules;
}

}  // namespace tagloom
