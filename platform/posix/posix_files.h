// Text files and file-name queries on POSIX systems.
#pragma once

#include <optional>

#include "frontend/posix_paths.h"
#include "frontend/services.h"
#include "platform/system.h"

namespace tagloom {

class PosixFileServices : public FileServices {
 public:
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override;
  // Opened non-blocking, so that a FIFO does not wait for a writer, and
  // checked on the open descriptor.
  std::unique_ptr<ByteSource> OpenRegularFile(const std::string& name) override;
  std::unique_ptr<ByteSink> Create(const std::string& name) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  Target CreateTarget(const std::string& name, const ByteSource& source) override;
};

class PosixSystem : public PosixFileSystem {
 public:
  std::string CurrentDirectory() override;
  bool IsExistingFile(const std::string& name) override;
  std::optional<std::string> ResolvedPath(const std::string& name) override;
  std::optional<std::string> PathVariable() override;
};

// The identity of the file open on fd; nullopt when fstat fails.
std::optional<FileIdentity> IdentityOfOpenFile(int fd);

// Writes all bytes to a file descriptor, retrying short writes and
// interrupted calls (unless a break is pending). False on failure.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace tagloom
