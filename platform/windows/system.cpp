#include "platform/system.h"

#include <windows.h>

#include "frontend/dos_paths.h"
#include "platform/windows/windows_files.h"

namespace tagloom {

// A drive that is not ready, or a disk error, fails the call at once with an
// error code instead of the system asking the user what to do.
void PrepareProcess() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

// The command line as the system holds it, less the program's name: the
// program splits it into words at blanks itself and knows no quoting, so
// quotes stay ordinary characters and no wildcard is expanded.
std::vector<std::string> ProgramArguments(int, char**) {
  const char* line = ::GetCommandLineA();
  if (*line == '"') {
    ++line;
    while (*line != '\0' && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
  }
  return {std::string(line)};
}

FileServices& SystemFiles() {
  static WindowsFileServices files;
  return files;
}

PathRules& SystemPathRules() {
  static WindowsDrives drives;
  static DosPathRules rules(drives);
  return rules;
}

}  // namespace tagloom
