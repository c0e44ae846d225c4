#include "target.h"

#include <cstdlib>
#include <iostream>

// Set by the build: TAGLOOM_UNDER_WINE (0 or 1), TAGLOOM_BINARY, TAGLOOM_BUILD_WORD,
// and for wine TAGLOOM_WINE (the wine program) and TAGLOOM_WINE_PREFIX.

namespace tagloom::e2e {
namespace {

const std::string kSystemPath = "/usr/bin:/bin";

std::string Join(const std::vector<std::string>& parts, char separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? "" : std::string(1, separator)) + parts[i];
  return joined;
}

}  // namespace

const Target& TheTarget() {
  static const Target target = TAGLOOM_UNDER_WINE ? Target{true, TAGLOOM_BUILD_WORD, "\\", ';'}
                                                  : Target{false, TAGLOOM_BUILD_WORD, "/", ':'};
  return target;
}

std::string UpperCased(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

std::string Target::NameOf(const std::string& linuxPath) const {
  if (!underWine) return linuxPath;
  std::string name = "Z:" + linuxPath;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

ProcessResult Target::Run(const std::vector<std::string>& arguments, const std::string& directory,
                          const std::vector<std::string>& searchPath, std::function<bool()> interruptWhen) const {
  ProcessOptions options;
  options.directory = directory;
  options.interruptWhen = std::move(interruptWhen);
  if (!underWine) {
    options.path = searchPath.empty() ? kSystemPath : Join(searchPath, pathListSeparator);
    // The memory check runs a dynamically linked build of the same program.
    const char* program = getenv("TAGLOOM_E2E_PROGRAM");
    return RunProcess(program != nullptr ? program : TAGLOOM_BINARY, arguments, options);
  }
  // wine puts WINEPATH in front of the prefix's own PATH (C:\windows\...).
  options.path = kSystemPath;
  options.environment = WineEnvironment();
  if (!searchPath.empty()) options.environment["WINEPATH"] = Join(searchPath, pathListSeparator);
  std::vector<std::string> wineArguments = {TAGLOOM_BINARY};
  wineArguments.insert(wineArguments.end(), arguments.begin(), arguments.end());
  ProcessResult result = RunProcess(TAGLOOM_WINE, wineArguments, options);
  // Now and then (seen a few times in some thousand runs, only under ctest)
  // wine ends with exit code 1 before the program has written anything, and
  // says nothing. tagloom.exe itself never does that: it writes its banner or
  // a listing first. Such a run is tried once more, and the log says so.
  if (result.exitCode == 1 && result.output.empty() && result.errors.empty()) {
    std::cerr << "wine ended with exit code 1 and no output at all; running it once more\n";
    result = RunProcess(TAGLOOM_WINE, wineArguments, options);
  }
  return result;
}

std::map<std::string, std::string> WineEnvironment() {
  return {{"WINEPREFIX", TAGLOOM_WINE_PREFIX}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}

std::string WineDosDevices() { return std::string(TAGLOOM_WINE_PREFIX) + "/dosdevices"; }

}  // namespace tagloom::e2e
