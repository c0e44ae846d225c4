// The console program: the front end joined to standard output.
#include <signal.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "frontend/posix_paths.h"
#include "frontend/program.h"
#include "hosts/console/stdout_console.h"
#include "platform/posix/break_signal.h"
#include "platform/posix/posix_files.h"


int main(int argc, char** argv) {
  using namespace tagloom;
  InstallBreakHandler();
  ::signal(SIGPIPE, SIG_IGN);  // a closed pipe on standard output must not kill a run

  StdoutConsole console(STDOUT_FILENO);
  ConsoleHost host(console);
  PosixFileServices files;
  PosixSystem system;
  PosixPathRules paths(system);
  Program program(host, files, paths, TAGLOOM_BUILD_WORD);

  const int exitCode = program.Run(std::vector<std::string>(argv + 1, argv + argc));
  console.ExitOnBreak();
  console.Flush();
  return exitCode;
}
