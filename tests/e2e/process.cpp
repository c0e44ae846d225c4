#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tagloom::e2e {

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  int out[2];
  int err[2];
  int in[2] = {-1, -1};
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  if (options.input && pipe(in) != 0) throw std::runtime_error("pipe failed");
  // A child that ends before reading all its input must not end the tests.
  if (options.input) ::signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(options.input ? in[0] : null, 0);
    if (options.input) {
      close(in[0]);
      close(in[1]);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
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
  close(out[1]);
  close(err[1]);
  std::thread feeder;
  if (options.input) {
    close(in[0]);
    // A thread of its own, so that a child that writes before it has read
    // everything cannot block on a full pipe.
    feeder = std::thread([fd = in[1], &bytes = *options.input] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
      }
      close(fd);
    });
  }
  if (options.onStart) options.onStart(pid);

  ProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  bool interrupted = !options.interruptWhen;
  bool exited = false;
  int status = 0;
  rusage usage{};
  while (open_count > 0) {
    if (!interrupted && options.interruptWhen()) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    const int ready = poll(fds, 2, interrupted ? 100 : 10);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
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
  if (feeder.joinable()) feeder.join();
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
