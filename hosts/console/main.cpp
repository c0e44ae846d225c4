// The console program: the front end joined to standard output, the same on
// every system; platform/ and the console's platform end supply the rest.
#include <new>
#include <string>
#include <vector>

#include "build_config.h"
#include "frontend/program.h"
#include "hosts/console/standard_streams.h"
#include "hosts/console/stdout_console.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  using namespace tagloom;
  PrepareProcess();
  StdoutConsole console;
  InstallBreakKeys([&console] { console.EndOnBreak(); });
  ConsoleHost host(console);
  Program program(host, SystemFiles(), SystemPathRules(), TAGLOOM_BUILD_WORD);

  int exitCode = kExitFailure;
  try {
    exitCode = program.Run(ProgramArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    // Before any file was open: nothing was changed, and the program has no
    // message of its own for it.
    console.ExitOnBreak();
    console.Close();
    WriteErrorLine("tagloom: memory exhausted");
    return kExitFailure;
  }
  console.ExitOnBreak();
  // Output that never arrived is a failure, whatever the path reported.
  if (!console.Close()) {
    console.ExitOnBreak();  // the close gave up because of a Ctrl+C
    WriteErrorLine("tagloom: write error on standard output: " + console.failureReason());
    exitCode = kExitFailure;
  }
  return exitCode;
}
