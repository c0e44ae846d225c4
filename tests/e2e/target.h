// The console program under test and how it names files. The end-to-end
// tests are built once against the Linux program and once against
// tagloom.exe run under wine (TAGLOOM_UNDER_WINE), where the whole Linux file
// system shows as drive Z: of the wine prefix.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace tagloom::e2e {

struct Target {
  bool underWine;
  std::string buildWord;  // "(Linux" or "(Windows"
  std::string separator;  // between directories in a name: "/" or "\"
  char pathListSeparator;  // between the directories of PATH: ':' or ';'

  // The name under which the program sees a Linux path: "/tmp/x" or "Z:\tmp\x".
  std::string NameOf(const std::string& linuxPath) const;

  // Runs the program in directory. searchPath lists the directories of PATH
  // in the program's own notation; empty means the system's usual PATH.
  ProcessResult Run(const std::vector<std::string>& arguments, const std::string& directory,
                    const std::vector<std::string>& searchPath = {},
                    std::function<bool()> interruptWhen = nullptr) const;
};

const Target& TheTarget();

// a to z in upper case, as Windows shows a name it has expanded.
std::string UpperCased(std::string text);

// Environment for wine: the test prefix, no debug output.
std::map<std::string, std::string> WineEnvironment();
// The wine prefix's directory of drive letters ("d:" -> a Linux directory).
std::string WineDosDevices();

}  // namespace tagloom::e2e
