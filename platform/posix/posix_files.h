// Text files and file-name queries on POSIX systems.
#pragma once

#include "frontend/posix_paths.h"
#include "frontend/services.h"

namespace tagloom {

class PosixFileServices : public FileServices {
 public:
  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override;
  std::unique_ptr<ByteSink> Create(const std::string& name) override;
  bool SameFile(const std::string& first, const std::string& second) override;
};

class PosixSystem : public PosixFileSystem {
 public:
  std::string CurrentDirectory() override;
  bool IsExistingFile(const std::string& name) override;
  std::optional<std::string> ResolvedPath(const std::string& name) override;
  std::optional<std::string> PathVariable() override;
};

// Writes all bytes to a file descriptor, retrying short writes and
// interrupted calls (unless a break is pending). False on failure.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace tagloom
