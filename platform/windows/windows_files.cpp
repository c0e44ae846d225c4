#include "platform/windows/windows_files.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "converter/text_ops.h"

namespace tagloom {
namespace {

constexpr std::size_t kLargestTransfer = std::numeric_limits<DWORD>::max() / 2;

// Calls query(buffer, size) -> length until the buffer was large enough, as
// GetCurrentDirectoryA, GetFullPathNameA and GetEnvironmentVariableA want.
// nullopt when the query fails (returns 0 and sets an error).
template <typename Query>
std::optional<std::string> AskSystem(Query query) {
  std::string buffer(MAX_PATH, '\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (::GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length + 1);  // length is the size needed, its NUL included
  }
}

// Closes the handle the first time only; later calls succeed without a call.
bool CloseOnce(HANDLE& handle) {
  if (handle == INVALID_HANDLE_VALUE) return true;
  const BOOL closed = ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
  return closed != FALSE;
}

class FileSource : public ByteSource {
 public:
  explicit FileSource(HANDLE handle) : handle_(handle) {}
  ~FileSource() override { Close(); }
  HANDLE handle() const { return handle_; }
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    DWORD count = 0;
    if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(size, kLargestTransfer)), &count, nullptr)) {
      // A pipe whose writer has gone is at its end, not broken.
      return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(count);
  }
  bool Close() override { return CloseOnce(handle_); }

 private:
  HANDLE handle_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(HANDLE handle) : handle_(handle) {}
  ~FileSink() override { Close(); }
  bool Write(const char* data, std::size_t size) override { return WriteAll(handle_, data, size); }
  bool Close() override { return CloseOnce(handle_); }

 private:
  HANDLE handle_;
};

// Volume serial number and file index of an existing file or device.
std::optional<FileIdentity> Identity(const std::string& name) {
  // No access rights are asked for: this works while the file is open elsewhere.
  const HANDLE handle = ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = IdentityOfOpenFile(handle);
  ::CloseHandle(handle);
  return identity;
}

}  // namespace

std::optional<FileIdentity> IdentityOfOpenFile(void* handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool WriteAll(void* handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(std::min(size, kLargestTransfer)), &written, nullptr) ||
        written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

std::unique_ptr<ByteSource> WindowsFileServices::OpenForReading(const std::string& name) {
  const HANDLE handle =
      ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<FileSource>(handle);
}

std::unique_ptr<ByteSource> WindowsFileServices::OpenRegularFile(const std::string& name) {
  std::unique_ptr<ByteSource> source = OpenForReading(name);
  if (source && ::GetFileType(static_cast<FileSource&>(*source).handle()) != FILE_TYPE_DISK) return nullptr;
  return source;
}

std::unique_ptr<ByteSink> WindowsFileServices::Create(const std::string& name) {
  const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<FileSink>(handle);
}

// Opened without emptying it (OPEN_ALWAYS), compared with the open source,
// and only then emptied; a device or pipe has nothing to empty.
FileServices::Target WindowsFileServices::CreateTarget(const std::string& name, const ByteSource& source) {
  const auto* sourceFile = dynamic_cast<const FileSource*>(&source);
  // A pipe or device source may have no identity: then no file name can
  // reach it to empty it.
  const std::optional<FileIdentity> sourceIdentity =
      sourceFile ? IdentityOfOpenFile(sourceFile->handle()) : std::nullopt;
  const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  auto sink = std::make_unique<FileSink>(handle);  // before emptying: nothing to allocate afterwards
  const bool isDisk = ::GetFileType(handle) == FILE_TYPE_DISK;
  // Without an identity a file cannot be told from the source; the source's
  // sharing mode still refuses to open the source itself for writing.
  const std::optional<FileIdentity> target = IdentityOfOpenFile(handle);
  const bool isSource = target && sourceIdentity && *target == *sourceIdentity;
  if (isSource || (isDisk && !::SetEndOfFile(handle))) return Target{nullptr, isSource};
  return Target{std::move(sink), false};
}

bool WindowsFileServices::SameFile(const std::string& first, const std::string& second) {
  const std::optional<FileIdentity> a = Identity(first);
  const std::optional<FileIdentity> b = Identity(second);
  return a && b && *a == *b;
}

std::string WindowsDrives::CurrentDirectory(int drive) {
  std::optional<std::string> directory;
  if (drive == 0) {
    directory = AskSystem([](char* buffer, DWORD size) { return ::GetCurrentDirectoryA(size, buffer); });
  } else {
    // "D:" alone names the current directory of drive D, which the system
    // keeps per drive ("D:\" when it has none yet).
    const std::string letter = {static_cast<char>('A' + drive - 1), ':'};
    directory = AskSystem(
        [&letter](char* buffer, DWORD size) { return ::GetFullPathNameA(letter.c_str(), size, buffer, nullptr); });
  }
  if (!directory) return "";
  // Only the root keeps its backslash: "C:\" but "C:\DOCS".
  if (directory->size() > 3 && directory->back() == '\\') directory->pop_back();
  return *directory;
}

bool WindowsDrives::FindsPlainFile(const std::string& name) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = ::FindFirstFileA(name.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  // Read-only, hidden, system and archive files all match; directories never
  // do (the system reports no volume labels here).
  bool found = false;
  do {
    found = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  } while (!found && ::FindNextFileA(search, &entry));
  ::FindClose(search);
  return found;
}

std::string WindowsDrives::ExpandFullName(const std::string& name) {
  const std::optional<std::string> full =
      AskSystem([&name](char* buffer, DWORD size) { return ::GetFullPathNameA(name.c_str(), size, buffer, nullptr); });
  return UpperCaseString(full ? *full : name);
}

std::optional<std::string> WindowsDrives::PathVariable() {
  return AskSystem([](char* buffer, DWORD size) { return ::GetEnvironmentVariableA("PATH", buffer, size); });
}

}  // namespace tagloom
