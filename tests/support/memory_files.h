// In-memory files for tests, with faults that can be injected at any byte.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "converter/text_file.h"
#include "frontend/services.h"

namespace tagloom::testing_support {

class StringSource : public ByteSource {
 public:
  // Delivers at most chunk bytes per read; fails once failAt bytes were delivered.
  explicit StringSource(std::string bytes, std::size_t chunk = 1 << 16,
                        std::optional<std::size_t> failAt = std::nullopt, bool closeFails = false)
      : bytes_(std::move(bytes)), chunk_(chunk), failAt_(failAt), closeFails_(closeFails) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    if (failAt_ && position_ >= *failAt_) return -1;
    std::size_t count = std::min({size, chunk_, bytes_.size() - position_});
    if (failAt_) count = std::min(count, *failAt_ - position_);
    bytes_.copy(buffer, count, position_);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  bool Close() override { return !closeFails_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::optional<std::size_t> failAt_;
  bool closeFails_;
  std::size_t position_ = 0;
};

struct MemoryFile {
  std::string bytes;
  bool directory = false;
  bool unreadable = false;
  std::optional<std::size_t> readFailsAt;   // reading fails after this many bytes
  std::optional<std::size_t> writeFailsAt;  // writing fails once the file would pass this size
  bool closeFails = false;
  std::string identity;  // names with the same non-empty identity are one file
};

// Writes into a MemoryFile; a write that would pass writeFailsAt fills the
// file up to there and fails.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(MemoryFile& file) : file_(file) {}
  bool Write(const char* data, std::size_t size) override;
  bool Close() override { return !file_.closeFails; }

 private:
  MemoryFile& file_;
};

class MemoryFileServices : public FileServices {
 public:
  std::map<std::string, MemoryFile> files;
  bool createFails = false;

  std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override;
  std::unique_ptr<ByteSink> Create(const std::string& name) override;
  bool SameFile(const std::string& first, const std::string& second) override;
};

}  // namespace tagloom::testing_support
