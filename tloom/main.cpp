// tloom: the converter as a filter and for many files. The program itself
// is TloomProgram; this joins it to the system.
#include <string>
#include <thread>
#include <vector>

#include "tloom/program.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  using namespace tagloom::tloom;
  System& system = PrepareSystem();
  Defaults defaults;
  defaults.jobs = std::max(1u, std::thread::hardware_concurrency());
#ifdef _WIN32
  defaults.crlf = true;
#else
  defaults.crlf = false;
#endif
  TloomProgram program(system);
  return program.Run(std::vector<std::string>(argv + 1, argv + argc), defaults);
}
