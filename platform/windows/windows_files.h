// Text files and file names on Windows, over the Win32 API. Names are passed
// to the system as typed, as single-byte (ANSI) strings.
#pragma once

#include <cstddef>
#include <optional>

#include "frontend/dos_paths.h"
#include "frontend/services.h"
#include "platform/system.h"

namespace tagloom {

// Writes all of data to a file, pipe or console handle (a HANDLE); false
// when the system refuses any part of it.
bool WriteAll(void* handle, const char* data, std::size_t size);

// The identity of the file open on a handle; nullopt when the system cannot say.
std::optional<FileIdentity> IdentityOfOpenFile(void* handle);

class WindowsFileServices : public FileServices {
 public:
  // The source is opened for reading with others allowed to read, not to
  // write: creating it again as the target under a name that SameFile did
  // not recognise fails instead of emptying it.
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override;
  // A file on a disk only: no device, no pipe.
  std::unique_ptr<ByteSource> OpenRegularFile(const std::string& name) override;
  std::unique_ptr<ByteSink> Create(const std::string& name) override;
  // Same volume serial number and same file index.
  bool SameFile(const std::string& first, const std::string& second) override;
  Target CreateTarget(const std::string& name, const ByteSource& source) override;
};

// The drives, their current directories, the directory search and the
// full-name expansion, as the system keeps them.
class WindowsDrives : public DosFileSystem {
 public:
  std::string CurrentDirectory(int drive) override;
  bool FindsPlainFile(const std::string& name) override;
  std::string ExpandFullName(const std::string& name) override;
  std::optional<std::string> PathVariable() override;
};

}  // namespace tagloom
