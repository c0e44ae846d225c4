// The console program under test and how it names files. The end-to-end
// tests run the Linux program and tagloom.exe under wine, where the whole
// Linux file system shows as drive Z: of the wine prefix.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace tagloom::e2e {

struct Target {
  bool underWine = false;
  std::string buildWord;   // "(Linux" or "(Windows"
  std::string separator;   // between directories in a name: "/" or "\"
  char pathListSeparator;  // between the directories of PATH: ':' or ';'
  std::string program;     // the program's file, a Linux path
  std::string wine;        // the wine program, under wine
  std::string winePrefix;  // the wine prefix, under wine

  static Target Native(std::string program, std::string buildWord);
  static Target UnderWine(std::string program, std::string wine, std::string winePrefix);

  // The name under which the program sees a Linux path: "/tmp/x" or "Z:\tmp\x".
  std::string NameOf(const std::string& linuxPath) const;

  // Runs the program in directory. searchPath lists the directories of PATH
  // in the program's own notation; empty means the system's usual PATH.
  // input is standard input (none: /dev/null).
  ProcessResult Run(const std::vector<std::string>& arguments, const std::string& directory,
                    const std::vector<std::string>& searchPath = {},
                    std::function<bool()> interruptWhen = nullptr,
                    const std::optional<std::string>& input = std::nullopt) const;
};

// The program this test executable was built against (TAGLOOM_UNDER_WINE,
// TAGLOOM_BINARY, TAGLOOM_BUILD_WORD, TAGLOOM_WINE, TAGLOOM_WINE_PREFIX).
const Target& TheTarget();

// a to z in upper case, as Windows shows a name it has expanded.
std::string UpperCased(std::string text);

// Environment for wine: the given prefix (by default the test prefix), no debug output.
std::map<std::string, std::string> WineEnvironment(const std::string& prefix);
std::map<std::string, std::string> WineEnvironment();
// The wine prefix's directory of drive letters ("d:" -> a Linux directory).
std::string WineDosDevices();

}  // namespace tagloom::e2e
