// tloom's system on POSIX: file descriptors, rename(2) for putting targets
// in place, and a thread that waits for the signals that end the program
// and removes the temporary files first.
#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "platform/file_names.h"

namespace tagloom::tloom {
namespace {

const PathStyle kPosixStyle{"/", '/', false};

std::string ErrorText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);  // the GNU form, which returns the text
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The folder as a name that stat accepts: "docs/" for "docs/a.txt", and "." for a bare "a.txt",
// whose folder part is empty.
std::string FolderOf(const std::string& path) {
  const std::string_view folder = FolderPart(path, kPosixStyle);
  return folder.empty() ? "." : std::string(folder);
}

// The temporary files not yet renamed or removed, for the signal thread.
class Temporaries {
 public:
  // Guards names and also the file operations that go with it. Creating, renaming and removing
  // hold it across both steps, so the signal thread never finds a file without its entry.
  std::mutex mutex;
  std::set<std::string> names;
};

Temporaries& TheTemporaries() {
  static Temporaries& temporaries = *new Temporaries;  // lives on while the signal thread may use it
  return temporaries;
}

// Reads from a descriptor that it may or may not own. What fstat says is taken once, at
// construction, so the identity and size describe the file as it was then.
class DescriptorInput : public InputFile {
 public:
  DescriptorInput(int fd, bool owned) : fd_(fd), owned_(owned) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
      identity_ = IdentityOf(info);
      if (S_ISREG(info.st_mode)) {
        size_ = static_cast<std::uint64_t>(info.st_size);
        // The current offset rather than 0: standard input may arrive partly read. If the caller
        // has consumed 100 bytes, Rewind returns to byte 100. For a pipe or terminal start_ stays
        // -1, which CanRewind reports as false.
        start_ = ::lseek(fd, 0, SEEK_CUR);
      }
    }
  }
  ~DescriptorInput() override { Close(); }
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    while (true) {
      const ssize_t count = ::read(fd_, buffer, size);
      if (count >= 0) return count;
      // A signal arrived before any data did; nothing was read, so the call is simply repeated. A
      // count of 0 is the end of the input and is returned above.
      if (errno == EINTR) continue;
      error_ = errno;
      return -1;
    }
  }
  bool Close() override {
    // A borrowed descriptor, such as standard input, stays open and counts as closed successfully.
    if (fd_ < 0 || !owned_) return true;
    const int result = ::close(fd_);
    // Makes a second Close, such as the destructor's, do nothing. Otherwise it could close an
    // unrelated file that has since been given the same number.
    fd_ = -1;
    return result == 0;
  }
  std::optional<FileIdentity> Identity() const override { return identity_; }
  std::optional<std::uint64_t> Size() const override { return size_; }
  bool CanRewind() const override { return start_ >= 0; }
  bool Rewind() override {
    if (start_ >= 0 && ::lseek(fd_, start_, SEEK_SET) == start_) return true;
    error_ = errno;
    return false;
  }
  // Qualified because this method's own name hides the free function.
  std::string ErrorText() const override { return tloom::ErrorText(error_); }

 private:
  int fd_;
  bool owned_;
  std::optional<FileIdentity> identity_;
  std::optional<std::uint64_t> size_;
  off_t start_ = -1;
  int error_ = 0;
};

// Writes to a descriptor, owned or borrowed, without a buffer of its own. The destructor drops the
// result of Close, so a caller that must know whether the data arrived has to call Close itself
// and check it.
class DescriptorOutput : public OutputStream {
 public:
  DescriptorOutput(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~DescriptorOutput() override { Close(); }
  bool Write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      // write may take only part of the data: of 10 bytes it may accept 4, and the next round then
      // offers the remaining 6.
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }
  bool Close() override {
    if (fd_ < 0 || !owned_) return true;
    const int result = ::close(fd_);
    // Some file systems report a failed write only at close, so this error is kept for ErrorText
    // as well.
    if (result != 0) error_ = errno;
    fd_ = -1;
    return result == 0;
  }
  std::string ErrorText() const override { return tloom::ErrorText(error_); }

 protected:
  int fd_;

 private:
  bool owned_;
  int error_ = 0;
};

// One read-write descriptor serves both directions. The output_ member owns it and closes it; fd_
// is a second copy of the number for reading back.
class Spool : public SpoolFile {
 public:
  explicit Spool(int fd) : output_(fd, true), fd_(fd) {}
  bool Write(const char* data, std::size_t size) override { return output_.Write(data, size); }
  bool Close() override { return output_.Close(); }
  std::string ErrorText() const override { return output_.ErrorText(); }
  std::unique_ptr<ByteSource> ReadBack() override {
    ::lseek(fd_, 0, SEEK_SET);
    // The reader borrows the descriptor and shares its offset with the writer. The spool must
    // therefore outlive the reader, stay unclosed until reading is done, and take no writes
    // meanwhile.
    return std::make_unique<DescriptorInput>(fd_, false);
  }

 private:
  DescriptorOutput output_;
  int fd_;
};

// Opens a file and tries again when a signal interrupts the call. O_CLOEXEC keeps the descriptor
// out of programs started later; mode matters only when flags let open create a file. On failure
// errno is left for the caller.
int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Where a chain of symbolic links ends, also when it ends at no file.
std::string FollowLinks(const std::string& name) {
  std::string path = name;
  // The bound ends a circle of links, such as a pointing to b and b back to a; the name reached by
  // then is returned.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return path;
    link.resize(static_cast<std::size_t>(length));
    // A relative link counts from the folder that holds the link: "docs/a" pointing to "b.txt"
    // leads to "docs/b.txt", while a target that begins with '/' replaces the whole path.
    path = link.front() == '/' ? link : std::string(FolderPart(path, kPosixStyle)) + link;
  }
  return path;
}

class PosixSystem : public System {
 public:
  const PathStyle& Style() const override { return kPosixStyle; }

  std::unique_ptr<InputFile> OpenInput(const std::string& name, std::string& error) override {
    const int fd = OpenRetrying(name.c_str(), O_RDONLY);
    if (fd < 0) {
      error = ErrorText(errno);
      return nullptr;
    }
    struct stat info {};
    // open succeeds on a folder when only reading is asked for, and the failure would come with
    // the first read, so folders are turned away here.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      error = "is a folder";
      return nullptr;
    }
    return std::make_unique<DescriptorInput>(fd, true);
  }

  std::unique_ptr<InputFile> StandardInput() override { return std::make_unique<DescriptorInput>(STDIN_FILENO, false); }

  std::unique_ptr<InputFile> OpenConfiguration(const std::string& name, ConfigurationOpen& status,
                                               std::string& error) override {
    // O_NONBLOCK lets the open of a FIFO return at once; it has no effect on reading the regular
    // files that are kept.
    const int fd = OpenRetrying(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      status = errno == ENOENT ? ConfigurationOpen::kMissing : ConfigurationOpen::kFailed;
      error = ErrorText(errno);
      return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      status = ConfigurationOpen::kNotRegular;
      return nullptr;
    }
    status = ConfigurationOpen::kOpened;
    return std::make_unique<DescriptorInput>(fd, true);
  }

  NodeInfo Inspect(const std::string& name) override {
    NodeInfo node;
    // Links are followed by hand because the target's name is needed even when no file is there. A
    // dangling link then yields kMissing together with the path where the file would be created.
    node.path = FollowLinks(name);
    struct stat info {};
    if (::stat(node.path.c_str(), &info) == 0) {
      node.identity = IdentityOf(info);
      node.kind = S_ISREG(info.st_mode)   ? NodeKind::kRegular
                  : S_ISDIR(info.st_mode) ? NodeKind::kDirectory
                                          : NodeKind::kOther;
      if (S_ISREG(info.st_mode)) node.size = static_cast<std::uint64_t>(info.st_size);
    }
    struct stat folder {};
    // Looked up whether or not the file exists, so two names for a file still to be created can be
    // compared by folder.
    if (::stat(FolderOf(node.path).c_str(), &folder) == 0) node.folder = IdentityOf(folder);
    return node;
  }

  bool MakeDirectories(const std::string& name, std::string& error) override {
    // Makes one folder per step, from the top down: "a/b/c" gives "a", "a/b" and then "a/b/c". The
    // search starts at 1 so that the leading '/' of an absolute name does not produce an empty
    // part.
    for (std::size_t at = name.find('/', 1); ; at = name.find('/', at + 1)) {
      const std::string part = name.substr(0, at);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
        error = ErrorText(errno);
        return false;
      }
      if (at == std::string::npos) break;
    }
    // EEXIST is also what mkdir reports when a regular file has the name, so the result is checked
    // to be a folder.
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    error = "is no folder";
    return false;
  }

  std::unique_ptr<OutputStream> CreateTemporary(const std::string& path, std::string& temporaryName,
                                                std::string& error) override;
  bool RenameTemporary(const std::string& temporaryName, const std::string& path, std::string& error) override {
    Temporaries& temporaries = TheTemporaries();
    const std::lock_guard<std::mutex> lock(temporaries.mutex);
    // After a failure the temporary file and its entry both remain, so the signal thread can still
    // remove it, and the caller can with RemoveTemporary.
    if (::rename(temporaryName.c_str(), path.c_str()) != 0) {
      error = "cannot put the new file in place: " + ErrorText(errno);
      return false;
    }
    temporaries.names.erase(temporaryName);
    return true;
  }
  void RemoveTemporary(const std::string& temporaryName) override {
    Temporaries& temporaries = TheTemporaries();
    const std::lock_guard<std::mutex> lock(temporaries.mutex);
    ::unlink(temporaryName.c_str());
    temporaries.names.erase(temporaryName);
  }

  std::unique_ptr<OutputStream> OpenDevice(const std::string& name, std::string& error) override {
    // A FIFO with no reader fails at once instead of waiting for one.
    const int fd = OpenRetrying(name.c_str(), O_WRONLY | O_NONBLOCK);
    const int status = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    // Only the opening was to be non-blocking. With the flag left set, a full FIFO would make
    // writes fail with EAGAIN instead of waiting for the reader.
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
      error = errno == ENXIO ? "a FIFO with no reader" : ErrorText(errno);
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    return std::make_unique<DescriptorOutput>(fd, true);
  }

  std::unique_ptr<OutputStream> StandardOutput() override {
    return std::make_unique<DescriptorOutput>(STDOUT_FILENO, false);
  }
  std::optional<FileIdentity> StandardOutputIdentity() override {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return IdentityOf(info);
  }

  std::unique_ptr<SpoolFile> CreateSpool(std::string& error) override {
    const char* folder = std::getenv("TMPDIR");
    const std::string directory = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    // O_TMPFILE makes a file without a name, which vanishes when its descriptor is closed, however
    // the program ends. Mode 0600 keeps the copied input private to the user.
    int fd = OpenRetrying(directory.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) {  // a file system without unnamed files: a named one, removed at once
      std::string name = directory + "/tloom-spool-XXXXXX";
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) {
      error = directory + ": " + ErrorText(errno);
      return nullptr;
    }
    return std::make_unique<Spool>(fd);
  }

  bool StandardErrorIsTerminal() override { return ::isatty(STDERR_FILENO) == 1; }
  void WriteStandardError(std::string_view text) override {
    // Borrows the descriptor just for this call, to get the loop that handles partial and
    // interrupted writes.
    DescriptorOutput error(STDERR_FILENO, false);
    error.Write(text.data(), text.size());  // nowhere left to report a failure
  }
  std::vector<std::string> ExpandFileArgument(const std::string& argument) override { return {argument}; }
};

std::unique_ptr<OutputStream> PosixSystem::CreateTemporary(const std::string& path, std::string& temporaryName,
                                                           std::string& error) {
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  thread_local std::mt19937 random(std::random_device{}());
  Temporaries& temporaries = TheTemporaries();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The name lies in the target's own folder, since rename cannot cross file systems:
    // "docs/a.txt" becomes something like "docs/.a.txt.tloom-123456".
    temporaryName = std::string(FolderPart(path, kPosixStyle)) + "." + std::string(NamePart(path, kPosixStyle)) +
                    ".tloom-" + std::to_string(random() % 1000000000);
    int fd;
    {
      // Held from creation to registration. If the ending signal came between the two without the
      // lock, the file would be left behind.
      const std::lock_guard<std::mutex> lock(temporaries.mutex);
      // O_EXCL makes the open fail when the name exists, even as a symbolic link, so no other file
      // is overwritten; the loop then draws another number.
      fd = OpenRetrying(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) temporaries.names.insert(temporaryName);
    }
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = "cannot create a file in its folder: " + ErrorText(errno);
      return nullptr;
    }
    // The umask has already reduced the 0666 given to open, so the old mode is set explicitly. The
    // mask 0777 passes on the permission bits alone, without set-user-ID, set-group-ID or sticky.
    // A new target keeps what the umask left.
    if (replacing && ::fchmod(fd, old.st_mode & 0777) != 0) {
      error = "cannot give the new file the old one's permissions: " + ErrorText(errno);
      ::close(fd);
      RemoveTemporary(temporaryName);
      return nullptr;
    }
    return std::make_unique<DescriptorOutput>(fd, true);
  }
  error = "cannot create a file in its folder: too many names taken";
  return nullptr;
}

// Waits for the signals that end the program, removes the temporary files,
// and ends the program as the signal would have.
void WaitForEndingSignals(sigset_t signals) {
  int number = 0;
  // sigwait takes a signal only while it is blocked, which PrepareSystem has arranged. This is an
  // ordinary thread and not a signal handler, so it may lock a mutex and walk the set.
  while (::sigwait(&signals, &number) != 0) {
  }
  Temporaries& temporaries = TheTemporaries();
  temporaries.mutex.lock();  // kept: no rename may finish after this
  for (const std::string& name : temporaries.names) ::unlink(name.c_str());
  ::signal(number, SIG_DFL);
  sigset_t only;
  // The signal is still blocked in this thread. Raised without being unblocked it would stay
  // pending, and the process would exit with a code such as 130 for SIGINT instead of being ended
  // by the signal, which a calling shell can tell apart.
  sigemptyset(&only);
  sigaddset(&only, number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
  ::_exit(128 + number);  // not reached: the default action ends the process
}

// Closed standard descriptors would be taken by the first files opened,
// and messages would go into them.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // open returns the lowest free number, so going upward fills exactly the gap found: with 0
    // open and 1 closed, /dev/null becomes 1.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
  }
}

}  // namespace

System& PrepareSystem() {
  // Comes before anything here that could open a file and be given one of the numbers 0 to 2.
  OpenStandardDescriptors();
  ::signal(SIGPIPE, SIG_IGN);  // a closed pipe fails the write, which is reported
  ::signal(SIGXFSZ, SIG_IGN);  // a file grown past the limit too
  sigset_t ending;
  sigemptyset(&ending);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller has set to be ignored (a job started in the
    // background, nohup) stays ignored.
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&ending, number);
  }
  // Blocked before any other thread starts, so that every thread inherits it
  // and only the waiting thread takes them.
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  // The thread gets its own copy of the set and is never joined; it waits until a signal arrives
  // or the process ends.
  std::thread(WaitForEndingSignals, ending).detach();
  static PosixSystem system;
  return system;
}

}  // namespace tagloom::tloom
