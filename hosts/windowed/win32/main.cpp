// tagloomw.exe, the windowed program for Windows: the front end joined to a
// Win32 text window. A GUI program with no console: it reads no standard
// input and writes nothing to standard output.
#include <windows.h>

#include "build_config.h"
#include "frontend/program.h"
#include "hosts/windowed/win32/win32_toolkit.h"
#include "hosts/windowed/window_host.h"
#include "platform/system.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  using namespace tagloom;
  using namespace tagloom::windowed;
  PrepareProcess();

  Win32Toolkit toolkit(instance, showCommand);
  // A break key or closing the window ends the program where it is: the
  // run's last steps are not done and the target keeps what reached it.
  TextWindowHost host(toolkit, [](int exitCode) { ::ExitProcess(static_cast<UINT>(exitCode)); });
  Program program(host, SystemFiles(), SystemPathRules(), TAGLOOM_BUILD_WORD);

  const int exitCode = program.Run(ProgramArguments(0, nullptr));
  host.EndOfProgram();
  return exitCode;
}
