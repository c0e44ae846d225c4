#include "target.h"

#include <cstdlib>
#include <iostream>

namespace tagloom::e2e {
namespace {

const std::string kSystemPath = "/usr/bin:/bin";

std::string Join(const std::vector<std::string>& parts, char separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? "" : std::string(1, separator)) + parts[i];
  return joined;
}

}  // namespace

Target Target::Native(std::string program, std::string buildWord) {
  return Target{false, std::move(buildWord), "/", ':', std::move(program), "", ""};
}

Target Target::UnderWine(std::string program, std::string wine, std::string winePrefix) {
  return Target{true, "(Windows", "\\", ';', std::move(program), std::move(wine), std::move(winePrefix)};
}

const Target& TheTarget() {
  static const Target target = TAGLOOM_UNDER_WINE ? Target::UnderWine(TAGLOOM_BINARY, TAGLOOM_WINE, TAGLOOM_WINE_PREFIX)
                                                  : Target::Native(TAGLOOM_BINARY, TAGLOOM_BUILD_WORD);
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
                          const std::vector<std::string>& searchPath, std::function<bool()> interruptWhen,
                          const std::optional<std::string>& input) const {
  ProcessOptions options;
  options.directory = directory;
  options.interruptWhen = std::move(interruptWhen);
  options.input = input;
  if (!underWine) {
    options.path = searchPath.empty() ? kSystemPath : Join(searchPath, pathListSeparator);
    // The memory check runs a dynamically linked build of the same program.
    const char* replacement = getenv("TAGLOOM_E2E_PROGRAM");
    return RunProcess(replacement != nullptr ? replacement : program, arguments, options);
  }
  // wine puts WINEPATH in front of the prefix's own PATH (C:\windows\...).
  options.path = kSystemPath;
  options.environment = WineEnvironment(winePrefix);
  if (!searchPath.empty()) options.environment["WINEPATH"] = Join(searchPath, pathListSeparator);
  std::vector<std::string> wineArguments = {program};
  wineArguments.insert(wineArguments.end(), arguments.begin(), arguments.end());
  ProcessResult result = RunProcess(wine, wineArguments, options);
  // Now and then (seen a few times in some thousand runs, only under ctest)
  // wine ends with exit code 1 before the program has written anything, and
  // says nothing. tagloom.exe itself never does that: it writes its banner or
  // a listing first. Such a run is tried once more, and the log says so.
  if (result.exitCode == 1 && result.output.empty() && result.errors.empty()) {
    std::cerr << "wine ended with exit code 1 and no output at all; running it once more\n";
    result = RunProcess(wine, wineArguments, options);
  }
  return result;
}

std::map<std::string, std::string> WineEnvironment(const std::string& prefix) {
  return {{"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}

std::map<std::string, std::string> WineEnvironment() { return WineEnvironment(TAGLOOM_WINE_PREFIX); }

std::string WineDosDevices() { return std::string(TAGLOOM_WINE_PREFIX) + "/dosdevices"; }

}  // namespace tagloom::e2e
