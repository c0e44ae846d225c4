// The windowed program: the front end joined to a text window. It reads no
// standard input and writes nothing to standard output.
#include <cstdlib>

#include "build_config.h"
#include "frontend/program.h"
#include "hosts/windowed/fltk/fltk_toolkit.h"
#include "hosts/windowed/window_host.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  using namespace tagloom;
  using namespace tagloom::windowed;
  PrepareProcess();
  FltkToolkit::OpenDisplay();  // without a display: one line on standard error, exit code 1

  FltkToolkit toolkit;
  // A break key or closing the window ends the program where it is: the
  // run's last steps are not done and the target keeps what reached it.
  TextWindowHost host(toolkit, [](int exitCode) { std::_Exit(exitCode); });
  Program program(host, SystemFiles(), SystemPathRules(), TAGLOOM_BUILD_WORD);

  const int exitCode = program.Run(ProgramArguments(argc, argv));
  host.EndOfProgram();
  return exitCode;
}
