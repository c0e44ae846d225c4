/*
 * Starts an X server without a screen and a window manager on it, then finds and drives windows by
 * running xdotool and xprop. Everything but the server runs as a Child, a forked process whose
 * output goes to temporary files; RunCommand wraps one Child from start to exit. Start must learn
 * the display number before anything else can connect, since OptionsFor passes display_ to every
 * later command. Waiting is done by polling against a deadline, and Stop takes things down in the
 * reverse order.
 */
#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tagloom::e2e {
namespace {

constexpr milliseconds kPoll(20);

// mkstemp creates the file, which reserves the name; the descriptor is closed because the child
// opens the file again by name. The caller has to unlink it.
std::string TemporaryFile(const char* stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

// Gives an empty string when the file cannot be opened, just as for an empty file.
std::string ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// In a forked child: sets up the environment and directory and runs program.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& arguments,
                       const ChildOptions& options) {
  for (const auto& [name, value] : options.environment) {
    // An empty optional removes the variable; variables not listed are inherited.
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // Ignored signals stay ignored across exec, so a parent that ignores these would pass that on to
  // the program.
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  // This comes before execvp, so a relative program path with a slash is looked up from the new
  // directory. Exit code 126 means the directory failed, 127 that the program could not be run.
  if (chdir(options.directory.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execvp(program.c_str(), argv.data());
  _exit(127);
}

bool Installed(const std::string& program) {
  return RunCommand("sh", {"-c", "command -v " + program}, {}, milliseconds(5000)).exitCode == 0;
}

}  // namespace

// Files instead of pipes let the child write any amount while the parent only waits; a full pipe
// would block it. A program that cannot be run is not noticed here but shows as exit code 127 in
// Wait.
Child::Child(const std::string& program, const std::vector<std::string>& arguments, const ChildOptions& options)
    : outputFile_(TemporaryFile("tagloom-out")), errorFile_(TemporaryFile("tagloom-err")) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(outputFile_.c_str(), O_WRONLY | O_TRUNC);
    const int errors = open(errorFile_.c_str(), O_WRONLY | O_TRUNC);
    dup2(input, 0);
    dup2(output, 1);
    dup2(errors, 2);
    Exec(program, arguments, options);
  }
}

Child::~Child() {
  Kill();
  unlink(outputFile_.c_str());
  unlink(errorFile_.c_str());
}

// Gives nullopt while the child still runs. The exit code is kept because a process can be reaped
// only once; later calls return it at once.
std::optional<int> Child::Wait(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exitCode_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An exit with 3 gives 3; death by a signal gives -1.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (done < 0 && errno != EINTR) {
      exitCode_ = -1;
      break;
    }
    // Checked after waitpid, so even a timeout of zero looks once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPoll);
  }
  return exitCode_;
}

void Child::Kill() {
  // A reaped pid may already belong to another process, and kill with 0 or -1 would signal a whole
  // group or every process it may reach.
  if (exitCode_ || pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Wait(milliseconds(5000));
}

std::string Child::Output() const { return ReadFile(outputFile_); }
std::string Child::Errors() const { return ReadFile(errorFile_); }

// A timeout gives -1, as death by a signal does, with the output so far; the Child's destructor
// then kills the program.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const ChildOptions& options, milliseconds timeout) {
  Child child(program, arguments, options);
  const std::optional<int> exitCode = child.Wait(timeout);
  return {exitCode.value_or(-1), child.Output()};
}

Desktop::Desktop() {
  try {
    Start();
  } catch (...) {
    // The destructor does not run when a constructor throws, so a server already started would be
    // left behind.
    Stop();
    throw;
  }
}

Desktop::~Desktop() { Stop(); }

void Desktop::Start() {
  for (const char* program : {"Xvfb", "openbox", "xdotool", "xprop"}) {
    if (!Installed(program)) {
      throw std::runtime_error(std::string(program) + " is missing: scripts/test.sh installs it");
    }
  }

  // Xvfb picks a free display itself and reports its number on a pipe, so
  // tests that run at the same time never share one.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  server_ = fork();
  if (server_ < 0) throw std::runtime_error("fork failed");
  if (server_ == 0) {
    close(pipeFds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(pipeFds[1]);
    // -noreset: the server must not start afresh whenever its last client
    // (a short xdotool call) goes, or openbox may lose its connection.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
           nullptr);
    _exit(127);
  }
  // With the parent's copy of the write end closed, read returns 0 as soon as the server dies,
  // instead of the loop lasting the full 20 seconds.
  close(pipeFds[1]);
  std::string number;
  pollfd readable{pipeFds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(20000);
  // The number may come in pieces, so only the newline ends it: "7\n" gives display ":7".
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&readable, 1, static_cast<int>(kPoll.count())) <= 0) continue;
    char buffer[32];
    const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
    if (count <= 0) break;
    number.append(buffer, static_cast<std::size_t>(count));
  }
  close(pipeFds[0]);
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number.substr(0, number.find('\n'));

  windowManager_.emplace("openbox", std::vector<std::string>{}, OptionsFor("/"));
  // openbox is ready once it has published the number of desktops.
  for (auto until = std::chrono::steady_clock::now() + milliseconds(20000);;) {
    if (Xdotool({"get_num_desktops"})) break;
    if (std::chrono::steady_clock::now() >= until || !windowManager_->Running()) {
      throw std::runtime_error("openbox did not start: " + windowManager_->Errors());
    }
    std::this_thread::sleep_for(kPoll);
  }
}

void Desktop::Stop() {
  // The window manager goes first, while its server still runs.
  windowManager_.reset();
  if (server_ > 0) {
    kill(server_, SIGTERM);
    int status = 0;
    // Up to 250 waits of 20 ms, about 5 seconds, for the server to end by itself.
    for (int i = 0; i < 250 && waitpid(server_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(kPoll);
    // If the loop has reaped the server, waitpid now gives -1, not 0, and SIGKILL is skipped.
    if (waitpid(server_, &status, WNOHANG) == 0) {
      kill(server_, SIGKILL);
      waitpid(server_, &status, 0);
    }
    // Makes a second Stop do nothing.
    server_ = -1;
  }
}

ChildOptions Desktop::OptionsFor(const std::string& directory) const {
  ChildOptions options;
  options.directory = directory;
  options.environment["DISPLAY"] = display_;
  return options;
}

std::optional<std::string> Desktop::Xdotool(const std::vector<std::string>& arguments) const {
  const CommandResult result = RunCommand("xdotool", arguments, OptionsFor("/"));
  if (result.exitCode != 0) return std::nullopt;
  return result.output;
}

std::vector<std::string> Desktop::FindWindows(const std::string& titlePattern) const {
  std::vector<std::string> windows;
  const std::optional<std::string> found = Xdotool({"search", "--onlyvisible", "--name", titlePattern});
  // A failed search counts as no windows, which lets WaitForWindow keep trying.
  if (!found) return windows;
  std::istringstream lines(*found);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) windows.push_back(line);
  }
  return windows;
}

std::optional<std::string> Desktop::WaitForWindow(const std::string& titlePattern, milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::vector<std::string> windows = FindWindows(titlePattern);
    if (!windows.empty()) return windows.front();
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPoll);
  }
}

std::string Desktop::Title(const std::string& window) const {
  std::string title = Xdotool({"getwindowname", window}).value_or("");
  if (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

void Desktop::Activate(const std::string& window) const {
  // --sync returns once the window manager has made it active.
  if (!Xdotool({"windowactivate", "--sync", window})) throw std::runtime_error("cannot activate window " + window);
}

// Keys are xdotool key names separated by spaces, such as "ctrl+s Return". They go to whichever
// window has the focus, so the window is activated first.
void Desktop::Type(const std::string& window, const std::string& keys) const {
  Activate(window);
  std::vector<std::string> arguments = {"key"};
  std::istringstream names(keys);
  for (std::string name; names >> name;) arguments.push_back(name);
  if (!Xdotool(arguments)) throw std::runtime_error("xdotool cannot type " + keys);
}

// Asks through the window manager's key binding and does not wait for the window to go.
void Desktop::Close(const std::string& window) const { Type(window, "alt+F4"); }

std::optional<std::string> Desktop::Owner(const std::string& window) const {
  const CommandResult result = RunCommand("xprop", {"-id", window, "WM_TRANSIENT_FOR"}, OptionsFor("/"));
  const std::size_t at = result.output.find("# 0x");
  if (result.exitCode != 0 || at == std::string::npos) return std::nullopt;
  // xprop prints hexadecimal but xdotool decimal, so "# 0x1400007" becomes "20971527", which can
  // be compared with the ids from FindWindows.
  return std::to_string(std::stoul(result.output.substr(at + 2), nullptr, 16));
}

}  // namespace tagloom::e2e
