#include "platform/system.h"

#include <signal.h>

#include "frontend/posix_paths.h"
#include "platform/posix/posix_files.h"

namespace tagloom {

void PrepareProcess() { ::signal(SIGPIPE, SIG_IGN); }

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
