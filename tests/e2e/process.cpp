#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tagloom::e2e {

namespace {

// The ends of the child's standard streams: the parent's side to read from
// (or write to) and the child's side.
struct StandardStreams {
  int outputRead = -1, outputChild = -1;
  int errorsRead = -1, errorsChild = -1;
  int inputWrite = -1, inputChild = -1;
};

// A pseudo-terminal in raw mode: what the child writes arrives unchanged.
void OpenTerminal(StandardStreams& streams) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  termios settings{};
  tcgetattr(slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(slave, TCSANOW, &settings);
  streams.outputRead = master;
  streams.outputChild = slave;
}

StandardStreams OpenStreams(const ProcessOptions& options) {
  StandardStreams streams;
  int fds[2];
  if (options.outputToTerminal) {
    OpenTerminal(streams);
  } else {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    streams.outputRead = fds[0];
    streams.outputChild = fds[1];
  }
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  streams.errorsRead = fds[0];
  streams.errorsChild = fds[1];
  if (options.input) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    streams.inputChild = fds[0];
    streams.inputWrite = fds[1];
    fcntl(streams.inputWrite, F_SETFL, O_NONBLOCK);
  } else {
    streams.inputChild = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  return streams;
}

[[noreturn]] void StartChild(const std::string& program, const std::vector<std::string>& arguments,
                             const ProcessOptions& options, const StandardStreams& streams) {
  dup2(streams.inputChild, 0);
  dup2(streams.outputChild, 1);
  dup2(streams.errorsChild, 2);
  // Only the three standard streams, whatever the test runner left open: the
  // program's own files then get the descriptors a shell would give them.
  close_range(3, ~0U, 0);
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  if (chdir(options.directory.c_str()) != 0) _exit(126);
  if (options.path) {
    setenv("PATH", options.path->c_str(), 1);
  } else {
    unsetenv("PATH");
  }
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  std::vector<std::string> wrapper;
  if (const char* words = getenv("TAGLOOM_E2E_WRAPPER")) {
    std::istringstream split(words);
    for (std::string word; split >> word;) wrapper.push_back(word);
  }
  for (std::string& word : wrapper) argv.push_back(word.data());
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  StandardStreams streams = OpenStreams(options);
  if (options.input) signal(SIGPIPE, SIG_IGN);  // a child that stops reading makes the write fail instead
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) StartChild(program, arguments, options, streams);
  for (int fd : {streams.outputChild, streams.errorsChild, streams.inputChild}) close(fd);
  if (options.onStart) options.onStart(pid);

  ProcessResult result;
  // Standard output, standard error, and standard input while some is left to write.
  pollfd fds[3] = {{streams.outputRead, POLLIN, 0}, {streams.errorsRead, POLLIN, 0}, {streams.inputWrite, POLLOUT, 0}};
  std::size_t inputWritten = 0;
  if (fds[2].fd >= 0 && options.input->empty()) {
    close(fds[2].fd);
    fds[2].fd = -1;
  }
  char buffer[65536];
  bool interrupted = !options.interruptWhen;
  bool exited = false;
  int status = 0;
  rusage usage{};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (!interrupted && options.interruptWhen()) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    if (options.onTick) options.onTick(result.output);
    const int ready = poll(fds, 3, interrupted && !options.onTick ? 100 : 10);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t count = write(fds[2].fd, options.input->data() + inputWritten, options.input->size() - inputWritten);
      if (count > 0) inputWritten += static_cast<std::size_t>(count);
      if (count < 0 || inputWritten == options.input->size()) {  // all written, or the child closed its end
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A terminal whose other side has closed reports an error (EIO) instead of the end.
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      (i == 0 ? result.output : result.errors).append(buffer, static_cast<std::size_t>(count));
    }
    if (!exited) exited = wait4(pid, &status, WNOHANG, &usage) == pid;
    // Once the child has ended and its output is read, stop: a process it
    // left behind (wine starts system services) may hold the pipes open.
    if (exited && ready == 0) break;
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (!exited) wait4(pid, &status, 0, &usage);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.peakMemoryKilobytes = usage.ru_maxrss;
  return result;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tagloom-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
  std::ofstream file(*this / name, std::ios::binary);
  file << bytes;
}

std::string ScratchDirectory::Read(const std::string& name) const {
  std::ifstream file(*this / name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool ScratchDirectory::Exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(*this / name));
}

}  // namespace tagloom::e2e
