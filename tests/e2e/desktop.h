// What the windowed program's end-to-end tests run on: child processes in
// the background, and a private X desktop (Xvfb on a free display, with the
// openbox window manager) that xdotool drives as a user would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tagloom::e2e {

using std::chrono::milliseconds;

struct ChildOptions {
  std::string directory = ".";
  // Variables to set in the child's environment; an empty optional removes one.
  std::map<std::string, std::optional<std::string>> environment;
};

// A process started in the background, with no standard input and its
// standard output and error kept in files. Killed, if still running, when
// the object goes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& arguments, const ChildOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits up to timeout for the process to end. Its exit code (-1 when a
  // signal ended it), or nothing while it still runs.
  std::optional<int> Wait(milliseconds timeout);
  bool Running() { return !Wait(milliseconds(0)).has_value(); }
  void Kill();
  std::string Output() const;
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  std::string outputFile_;
  std::string errorFile_;
};

// Runs a short command to its end, killing it after timeout. Exit code and standard output.
struct CommandResult {
  int exitCode = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const ChildOptions& options = {}, milliseconds timeout = milliseconds(10000));

// Xvfb and openbox on a display of their own, for one test.
class Desktop {
 public:
  // Starts both and waits until the window manager is ready; throws
  // std::runtime_error with the reason when that fails.
  Desktop();
  ~Desktop();

  // Options with DISPLAY set to this desktop.
  ChildOptions OptionsFor(const std::string& directory) const;

  // xdotool with the arguments on this display; its output, or nothing when it failed.
  std::optional<std::string> Xdotool(const std::vector<std::string>& arguments) const;
  // The ids of the visible windows whose title matches the regular expression.
  std::vector<std::string> FindWindows(const std::string& titlePattern) const;
  // The first such window to appear within timeout, or nothing.
  std::optional<std::string> WaitForWindow(const std::string& titlePattern, milliseconds timeout = milliseconds(20000)) const;
  std::string Title(const std::string& window) const;
  // Makes the window the active one, with the keyboard focus, and types keys
  // into it: xdotool key names such as "a", "Return", "ctrl+c", separated by blanks.
  void Type(const std::string& window, const std::string& keys) const;
  // Closes the window as its user would, with Alt+F4 through the window manager.
  void Close(const std::string& window) const;
  // The window that the window is transient for (its owner), or nothing.
  std::optional<std::string> Owner(const std::string& window) const;

 private:
  void Start();
  void Stop();
  void Activate(const std::string& window) const;

  std::string display_;
  pid_t server_ = -1;
  std::optional<Child> windowManager_;
};

}  // namespace tagloom::e2e
