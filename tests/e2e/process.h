// Runs the built program as a child process in a scratch directory.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tagloom::e2e {

struct ProcessResult {
  std::string output;  // standard output
  std::string errors;  // standard error
  int exitCode = -1;   // -1 when killed by a signal
  int signal = 0;      // the signal that ended the child, if one did
  long peakMemoryKilobytes = 0;  // the child's maximum resident set
};

struct ProcessOptions {
  std::string directory;
  std::optional<std::string> path;  // the PATH variable; unset when empty optional
  std::map<std::string, std::string> environment;  // further variables to set
  // Sends the child SIGINT (Ctrl+C) once this says yes; asked every 10 ms.
  std::function<bool()> interruptWhen;
  // Called once with the child's pid right after it started.
  std::function<void(int pid)> onStart;
  // What the child reads on standard input; /dev/null when unset.
  std::optional<std::string> input;
  // Standard output is a pseudo-terminal in raw mode (no byte changed on the
  // way) instead of a pipe, so the program sees a terminal.
  bool outputToTerminal = false;
  // Called every 10 ms while the child runs, with what it wrote so far to
  // standard output.
  std::function<void(const std::string& outputSoFar)> onTick;
};

// When TAGLOOM_E2E_WRAPPER is set (for example to "valgrind -q --error-exitcode=99"),
// every program runs under that command.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options);

// A fresh directory under the system's temporary directory, removed on destruction.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace tagloom::e2e
