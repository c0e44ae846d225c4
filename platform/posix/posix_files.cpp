#include "platform/posix/posix_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>


namespace tagloom {
namespace {

// An interrupted call is retried unless the user asked the program to stop.
bool ShouldRetry() { return errno == EINTR && !BreakKeyPressed(); }

// Opens, retrying an interrupted open unless a break was asked for.
int Open(const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && ShouldRetry());
  return fd;
}

// Opens without waiting for a FIFO's other end (a target FIFO with no reader
// fails at once), then switches back to blocking reads and writes.
int OpenNonBlocking(const std::string& name, int flags, mode_t mode) {
  const int fd = Open(name, flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool IsDirectory(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Closes fd the first time only; later calls succeed without a call.
bool CloseOnce(int& fd) {
  if (fd < 0) return true;
  const int result = ::close(fd);
  fd = -1;
  return result == 0;
}

class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { Close(); }
  int fd() const { return fd_; }
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    while (true) {
      const ssize_t count = ::read(fd_, buffer, size);
      if (count >= 0) return count;
      if (!ShouldRetry()) return -1;
    }
  }
  bool Close() override { return CloseOnce(fd_); }

 private:
  int fd_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  ~FileSink() override { Close(); }
  bool Write(const char* data, std::size_t size) override { return WriteAll(fd_, data, size); }
  bool Close() override { return CloseOnce(fd_); }

 private:
  int fd_;
};

}  // namespace

std::optional<FileIdentity> IdentityOfOpenFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

namespace {

// How long a write after Ctrl+C may wait for room, at most, before the
// program gives the rest up and ends.
constexpr int kWriteWaitAfterBreakMs = 200;

bool ReadyForWriting(int fd) {
  pollfd target{fd, POLLOUT, 0};
  return ::poll(&target, 1, kWriteWaitAfterBreakMs) == 1 && (target.revents & POLLOUT) != 0;
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t chunk = size;
    // After Ctrl+C no write may block: a reader that does not read would
    // hold the program forever. Only what the file takes now is written,
    // in pieces that a pipe with room takes whole.
    if (BreakKeyPressed()) {
      if (!ReadyForWriting(fd)) return false;
      chunk = std::min<std::size_t>(size, PIPE_BUF);
    }
    const ssize_t written = ::write(fd, data, chunk);
    if (written < 0) {
      if (ShouldRetry()) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A FIFO source waits for its writer, as with any filter; Ctrl+C ends the wait.
std::unique_ptr<ByteSource> PosixFileServices::OpenForReading(const std::string& name) {
  const int fd = Open(name, O_RDONLY, 0);
  if (fd < 0) return nullptr;
  if (IsDirectory(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileSource>(fd);
}

std::unique_ptr<ByteSource> PosixFileServices::OpenRegularFile(const std::string& name) {
  const int fd = OpenNonBlocking(name, O_RDONLY, 0);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileSource>(fd);
}

std::unique_ptr<ByteSink> PosixFileServices::Create(const std::string& name) {
  const int fd = OpenNonBlocking(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<FileSink>(fd);
}

// Opened without O_TRUNC, compared with the open source, and only then
// emptied: a regular file by ftruncate; a FIFO or device has nothing to empty.
FileServices::Target PosixFileServices::CreateTarget(const std::string& name, const ByteSource& source) {
  const auto* sourceFile = dynamic_cast<const FileSource*>(&source);
  const std::optional<FileIdentity> sourceIdentity = sourceFile ? IdentityOfOpenFile(sourceFile->fd()) : std::nullopt;
  const int fd = OpenNonBlocking(name, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return {};
  auto sink = std::make_unique<FileSink>(fd);  // before emptying: nothing to allocate afterwards
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  const bool isSource = known && sourceIdentity &&
                        FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                     static_cast<std::uint64_t>(info.st_ino)} == *sourceIdentity;
  if (!known || isSource || (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0)) return Target{nullptr, isSource};
  return Target{std::move(sink), false};
}

bool PosixFileServices::SameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string PosixSystem::CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool PosixSystem::IsExistingFile(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<std::string> PosixSystem::ResolvedPath(const std::string& name) {
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::optional<std::string> PosixSystem::PathVariable() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  return std::string(path);
}

}  // namespace tagloom
