// tloom's system on Windows: file handles of the Win32 API, MoveFileEx for
// putting targets in place, a console control handler that removes the
// temporary files before Ctrl+C ends the program, and the expansion of *
// and ? in file arguments, which the shell leaves to the program.
#include <windows.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <random>
#include <set>

#include "converter/text_ops.h"
#include "platform/file_names.h"
#include "platform/file_system.h"

namespace tagloom::tloom {
namespace {

// Everything outside reaches this code through PrepareSystem, which hands out the one
// WindowsSystem; its methods open, inspect, create and rename by name and wrap Win32 handles in
// stream objects. Output meant for a target goes to a temporary beside it, which RenameTemporary
// then moves into place or RemoveTemporary deletes. The names of unfinished temporaries are
// shared, under a mutex, with the console control handler, which runs on another thread. Failed
// opens and creations return null, and the streams keep their last error code and turn it into
// text on request.
const PathStyle kWindowsStyle{"\\/:", '\\', true};
// ReadFile and WriteFile count in a DWORD, so a larger size must be cut down before the cast or
// its upper bits would be lost: 4 GiB would become 0. The limit is 2147483647 bytes, so a write of
// 5 GiB takes at least three calls.
constexpr std::size_t kLargestTransfer = std::numeric_limits<DWORD>::max() / 2;
constexpr int kExitOnBreak = 130;  // as a POSIX shell shows a program ended by Ctrl+C

// The system allocates the text, so it has to go back through LocalFree.
// FORMAT_MESSAGE_IGNORE_INSERTS is needed because some system messages contain placeholders such
// as %1 and no arguments are passed for them. A code without a message becomes "system error" and
// its number.
std::string ErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
  // is denied", which can stand inside a longer message.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

// Gives nullopt for pipes, consoles and devices, so callers take a value to mean a file or folder
// on disk. The handle stays open and remains the caller's.
std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return info;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  // The two 32-bit halves form one index: high 2 and low 5 give 2 * 4294967296 + 5 = 8589934597.
  // The cast must come before the shift, which would otherwise be done in 32 bits.
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Opens an existing file, folder or device only to ask about it.
HANDLE OpenToInspect(const std::string& name) {
  // Access 0 asks for neither reading nor writing, and sharing everything keeps this handle out of
  // the way of others. CreateFile opens folders only with FILE_FLAG_BACKUP_SEMANTICS. The caller
  // must close the handle.
  return ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Names of temporaries that were created and not yet renamed or removed. The mutex guards the set
// and also the file operations that go with it, so that the control handler finds the two in step.
struct Temporaries {
  std::mutex mutex;
  std::set<std::string> names;
};

Temporaries& TheTemporaries() {
  static Temporaries& temporaries = *new Temporaries;  // lives on while the control handler may use it
  return temporaries;
}

// Reads from a handle that it either owns or borrows; a borrowed one, such as standard input, is
// left open by Close and by the destructor. Identity, size and starting position are taken once,
// at construction, and stay unset for anything that is not on disk.
class HandleInput : public InputFile {
 public:
  HandleInput(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {
    if (const std::optional<BY_HANDLE_FILE_INFORMATION> info = InformationOf(handle)) {
      identity_ = IdentityOf(*info);
      size_ = (static_cast<std::uint64_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
      LARGE_INTEGER zero{};
      // Moving by zero from the current position only reports that position. Standard input
      // redirected from a file may already be partly read: if it stands at byte 120, Rewind goes
      // back to 120 and not to 0.
      canRewind_ = ::SetFilePointerEx(handle, zero, &start_, FILE_CURRENT) != FALSE;
    }
  }
  ~HandleInput() override { Close(); }
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    DWORD count = 0;
    if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(size, kLargestTransfer)), &count, nullptr)) {
      error_ = ::GetLastError();
      return error_ == ERROR_BROKEN_PIPE ? 0 : -1;  // a pipe whose writer has gone is at its end
    }
    return static_cast<std::ptrdiff_t>(count);
  }
  bool Close() override {
    if (handle_ == INVALID_HANDLE_VALUE || !owned_) return true;
    const BOOL closed = ::CloseHandle(handle_);
    // Marks the handle as closed, so that the destructor or a second Close does not close a handle
    // value the system may have given out again.
    handle_ = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }
  std::optional<FileIdentity> Identity() const override { return identity_; }
  std::optional<std::uint64_t> Size() const override { return size_; }
  bool CanRewind() const override { return canRewind_; }
  bool Rewind() override {
    if (canRewind_ && ::SetFilePointerEx(handle_, start_, nullptr, FILE_BEGIN)) return true;
    error_ = ::GetLastError();
    return false;
  }
  std::string ErrorText() const override { return tloom::ErrorText(error_); }

 private:
  HANDLE handle_;
  bool owned_;
  std::optional<FileIdentity> identity_;
  std::optional<std::uint64_t> size_;
  bool canRewind_ = false;
  LARGE_INTEGER start_{};
  DWORD error_ = 0;
};

// Writes to an owned or borrowed handle. The destructor closes too but drops the result, so a
// caller that must know whether closing failed has to call Close itself.
class HandleOutput : public OutputStream {
 public:
  HandleOutput(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  ~HandleOutput() override { Close(); }
  bool Write(const char* data, std::size_t size) override {
    while (size > 0) {
      DWORD written = 0;
      // WriteFile may take less than it was offered, so the loop goes on from where it stopped. A
      // call that takes nothing counts as a failure, since the loop would otherwise never end.
      if (!::WriteFile(handle_, data, static_cast<DWORD>(std::min(size, kLargestTransfer)), &written, nullptr) ||
          written == 0) {
        error_ = ::GetLastError();
        return false;
      }
      data += written;
      size -= written;
    }
    return true;
  }
  bool Close() override {
    if (handle_ == INVALID_HANDLE_VALUE || !owned_) return true;
    const BOOL closed = ::CloseHandle(handle_);
    if (!closed) error_ = ::GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }
  std::string ErrorText() const override { return tloom::ErrorText(error_); }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
  bool owned_;
  DWORD error_ = 0;
};

// A scratch file that is written and then read through one and the same handle. Closing that
// handle deletes the file, so it cannot be closed and opened again in between.
class Spool : public SpoolFile {
 public:
  explicit Spool(HANDLE handle) : output_(handle, true) {}
  bool Write(const char* data, std::size_t size) override { return output_.Write(data, size); }
  bool Close() override { return output_.Close(); }
  std::string ErrorText() const override { return output_.ErrorText(); }
  // The source borrows the handle, so the Spool must outlive it and stay open while it is read.
  // Both share one file position, which is moved to the start before the HandleInput is built and
  // records it.
  std::unique_ptr<ByteSource> ReadBack() override {
    LARGE_INTEGER zero{};
    ::SetFilePointerEx(output_.handle(), zero, nullptr, FILE_BEGIN);
    return std::make_unique<HandleInput>(output_.handle(), false);
  }

 private:
  HandleOutput output_;
};

bool IsFolder(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The file a symbolic link leads to, as the system names it.
std::string FinalPath(const std::string& name) {
  const HANDLE handle = OpenToInspect(name);
  if (handle == INVALID_HANDLE_VALUE) return name;
  std::string path(MAX_PATH, '\0');
  DWORD length = ::GetFinalPathNameByHandleA(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  // On success the returned length leaves out the terminating null; when the buffer is too small
  // it is the size needed, null included. A length that reaches the buffer size therefore means a
  // second try with more room.
  if (length >= path.size()) {
    path.resize(length + 1);
    length = ::GetFinalPathNameByHandleA(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  ::CloseHandle(handle);
  if (length == 0 || length >= path.size()) return name;
  path.resize(length);
  // The UNC form is tested first because it also begins with the shorter prefix. Its 8 characters
  // give way to two backslashes: \\?\UNC\server\share\a.txt becomes \\server\share\a.txt, while
  // \\?\C:\a.txt just loses 4 characters.
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
  if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

class WindowsSystem : public System {
 public:
  const PathStyle& Style() const override { return kWindowsStyle; }

  std::unique_ptr<InputFile> OpenInput(const std::string& name, std::string& error) override {
    if (IsFolder(name)) {
      error = "is a folder";
      return nullptr;
    }
    // Others may read the input while it is open, not write or replace it.
    const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = ErrorText(::GetLastError());
      return nullptr;
    }
    return std::make_unique<HandleInput>(handle, true);
  }

  std::unique_ptr<InputFile> StandardInput() override {
    return std::make_unique<HandleInput>(::GetStdHandle(STD_INPUT_HANDLE), false);
  }

  std::unique_ptr<InputFile> OpenConfiguration(const std::string& name, ConfigurationOpen& status,
                                               std::string& error) override {
    // With FILE_FLAG_BACKUP_SEMANTICS a folder opens as well, so it can be told apart below as
    // kNotRegular instead of ending as a failed open. Unlike an input, a configuration may be open
    // for writing elsewhere.
    const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      // A missing folder on the way counts as a missing file. Every other code, such as denied
      // access, is kFailed.
      const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
      status = missing ? ConfigurationOpen::kMissing : ConfigurationOpen::kFailed;
      error = ErrorText(code);
      return nullptr;
    }
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = InformationOf(handle);
    if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ::CloseHandle(handle);
      status = ConfigurationOpen::kNotRegular;
      return nullptr;
    }
    status = ConfigurationOpen::kOpened;
    return std::make_unique<HandleInput>(handle, true);
  }

  // A link is followed first, so path, identity, size and folder all describe the file it leads
  // to. A name that cannot be opened keeps the default kind, but its folder is still identified if
  // that exists, which covers a file yet to be created.
  NodeInfo Inspect(const std::string& name) override {
    NodeInfo node;
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    node.path = link ? FinalPath(name) : name;
    const HANDLE handle = OpenToInspect(node.path);
    if (handle != INVALID_HANDLE_VALUE) {
      if (const std::optional<BY_HANDLE_FILE_INFORMATION> info = InformationOf(handle)) {
        node.identity = IdentityOf(*info);
        const bool folder = (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        node.kind = folder ? NodeKind::kDirectory : NodeKind::kRegular;
        if (!folder) node.size = (static_cast<std::uint64_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
      } else {
        node.kind = NodeKind::kOther;  // a device such as NUL or CON
      }
      ::CloseHandle(handle);
    }
    const std::string_view folderPart = FolderPart(node.path, kWindowsStyle);
    // A bare name such as "out.txt" has no folder part and lies in the current directory.
    const HANDLE folder = OpenToInspect(folderPart.empty() ? "." : std::string(folderPart));
    if (folder != INVALID_HANDLE_VALUE) {
      if (const std::optional<BY_HANDLE_FILE_INFORMATION> info = InformationOf(folder)) node.folder = IdentityOf(*info);
      ::CloseHandle(folder);
    }
    return node;
  }

  bool MakeDirectories(const std::string& name, std::string& error) override {
    for (std::size_t at = name.find_first_of("\\/"); at != std::string::npos; at = name.find_first_of("\\/", at + 1)) {
      // Skips separators that end no folder name: a leading one, the one after a drive colon and
      // the second of a pair. For C:\a\b the separator at 2 is passed over, the one at 4 creates
      // C:\a, and the call after the loop creates the full name.
      if (at > 0 && name[at - 1] != ':' && name[at - 1] != '\\' && name[at - 1] != '/') {
        ::CreateDirectoryA(name.substr(0, at).c_str(), nullptr);  // a part that exists is no failure
      }
    }
    if (!::CreateDirectoryA(name.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      error = ErrorText(::GetLastError());
      return false;
    }
    // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the result is checked.
    if (IsFolder(name)) return true;
    error = "is no folder";
    return false;
  }

  // The temporary lies in the target's folder because RenameTemporary's move does not copy between
  // volumes. For page.html the name is like .page.html.tloom-42. CREATE_NEW refuses a name that
  // exists, so no other file is overwritten; a taken name leads to another random number, up to
  // 100 times.
  std::unique_ptr<OutputStream> CreateTemporary(const std::string& path, std::string& temporaryName,
                                                std::string& error) override {
    thread_local std::mt19937 random(std::random_device{}());
    Temporaries& temporaries = TheTemporaries();
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporaryName = std::string(FolderPart(path, kWindowsStyle)) + "." +
                      std::string(NamePart(path, kWindowsStyle)) + ".tloom-" + std::to_string(random() % 1000000000);
      HANDLE handle;
      {
        // Creating the file and noting its name happen under one lock. Otherwise Ctrl+C between
        // the two would leave a file the handler knows nothing of.
        const std::lock_guard<std::mutex> lock(temporaries.mutex);
        // Deleting it stays possible while it is open: the control handler may have to.
        handle = ::CreateFileA(temporaryName.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) temporaries.names.insert(temporaryName);
      }
      if (handle != INVALID_HANDLE_VALUE) return std::make_unique<HandleOutput>(handle, true);
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      error = "cannot create a file in its folder: " + ErrorText(code);
      return nullptr;
    }
    error = "cannot create a file in its folder: too many names taken";
    return nullptr;
  }

  // The lock covers the move and the removal from the set, so the handler runs either before both
  // or after both. After a failure the name stays listed, and RemoveTemporary or the handler can
  // still delete the file.
  bool RenameTemporary(const std::string& temporaryName, const std::string& path, std::string& error) override {
    Temporaries& temporaries = TheTemporaries();
    const std::lock_guard<std::mutex> lock(temporaries.mutex);
    if (!::MoveFileExA(temporaryName.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      error = "cannot put the new file in place: " + ErrorText(::GetLastError());
      return false;
    }
    temporaries.names.erase(temporaryName);
    return true;
  }

  void RemoveTemporary(const std::string& temporaryName) override {
    Temporaries& temporaries = TheTemporaries();
    const std::lock_guard<std::mutex> lock(temporaries.mutex);
    ::DeleteFileA(temporaryName.c_str());
    temporaries.names.erase(temporaryName);
  }

  // OPEN_EXISTING creates nothing and empties nothing. The name is not listed among the
  // temporaries, so the control handler leaves it alone.
  std::unique_ptr<OutputStream> OpenDevice(const std::string& name, std::string& error) override {
    const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = ErrorText(::GetLastError());
      return nullptr;
    }
    return std::make_unique<HandleOutput>(handle, true);
  }

  std::unique_ptr<OutputStream> StandardOutput() override {
    return std::make_unique<HandleOutput>(::GetStdHandle(STD_OUTPUT_HANDLE), false);
  }
  // Has a value only when standard output is redirected to a file on disk; a console or a pipe
  // gives nullopt.
  std::optional<FileIdentity> StandardOutputIdentity() override {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = InformationOf(::GetStdHandle(STD_OUTPUT_HANDLE));
    if (!info) return std::nullopt;
    return IdentityOf(*info);
  }

  std::unique_ptr<SpoolFile> CreateSpool(std::string& error) override {
    std::string folder(MAX_PATH + 1, '\0');
    folder.resize(::GetTempPathA(static_cast<DWORD>(folder.size()), folder.data()));
    std::string name(MAX_PATH + 1, '\0');
    // With 0 as its number, GetTempFileName picks a free name and creates an empty file there to
    // hold it. That is why the open below uses CREATE_ALWAYS, and why a failed open has to delete
    // the file.
    if (folder.empty() || ::GetTempFileNameA(folder.c_str(), "tlm", 0, name.data()) == 0) {
      error = ErrorText(::GetLastError());
      return nullptr;
    }
    // The system deletes the file when its handle closes, even if the process is terminated, so a
    // spool needs no entry among the temporaries.
    const HANDLE handle =
        ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = ErrorText(::GetLastError());
      ::DeleteFileA(name.c_str());
      return nullptr;
    }
    return std::make_unique<Spool>(handle);
  }

  bool StandardErrorIsTerminal() override {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so redirection to a file or pipe gives
    // false.
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
  }
  // Expects bare line feeds: "a\nb" goes out as "a\r\nb", but text that already had CR LF would
  // get a second CR.
  void WriteStandardError(std::string_view text) override {
    std::string lines;  // Windows text ends its lines with CR LF
    for (char c : text) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    HandleOutput error(::GetStdHandle(STD_ERROR_HANDLE), false);
    error.Write(lines.data(), lines.size());  // nowhere left to report a failure
  }

  std::vector<std::string> ExpandFileArgument(const std::string& argument) override;
};

// Only the last part of the path is expanded; wildcards in a folder name are not looked at. The
// search returns names without their folder, so it is put back in front of each one.
std::vector<std::string> WindowsSystem::ExpandFileArgument(const std::string& argument) {
  const std::string_view name = NamePart(argument, kWindowsStyle);
  if (name.find_first_of("*?") == std::string_view::npos) return {argument};
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA(argument.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {argument};  // no match: the name as typed, which then fails
  std::vector<std::string> names;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(entry.cFileName);
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  // Only folders matched, which is treated like no match at all.
  if (names.empty()) return {argument};
  // FindNextFile promises no order, so sorting makes the result the same on every file system.
  // Comparing in upper case gives A.txt, b.txt, C.txt, where plain byte order would put b.txt
  // last.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return UpperCaseString(a) < UpperCaseString(b); });
  const std::string folder(FolderPart(argument, kWindowsStyle));
  for (std::string& found : names) found = folder + found;
  return names;
}

// Returning FALSE passes other events on to the next handler. For these three, the temporaries are
// deleted and the process is terminated from this thread, without running destructors or waiting
// for the main thread.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  Temporaries& temporaries = TheTemporaries();
  // A thread that wants to create, rename or remove a temporary now waits here until the process
  // ends, so the set cannot change during the loop.
  temporaries.mutex.lock();  // kept: no rename may finish after this
  for (const std::string& name : temporaries.names) ::DeleteFileA(name.c_str());
  ::TerminateProcess(::GetCurrentProcess(), kExitOnBreak);
  return TRUE;
}

}  // namespace

// Must come before any other use of the system. The handler is installed before the WindowsSystem
// is handed out, so no temporary can exist that Ctrl+C would not clean up.
System& PrepareSystem() {
  // A drive that is not ready fails the call instead of asking the user.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  static WindowsSystem system;
  return system;
}

}  // namespace tagloom::tloom
