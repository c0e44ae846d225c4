/*
 * Keeps a small file system in maps, so that files can be opened, inspected, written and replaced
 * without a disk. A name leads to a node, which pairs shared contents with an identity number.
 * Input streams read a copy of the bytes, while output streams append straight to the string they
 * were opened on. A new file is written under a temporary name, then renamed over its target or
 * removed. Writes and many operations take the same non-recursive mutex, so their caller must not
 * hold it already.
 */
#include "tloom_memory_system.h"

#include <algorithm>

#include "platform/file_names.h"

namespace tagloom::testing_support {

using tloom::FileIdentity;
using tloom::NodeKind;

const tloom::PathStyle MemorySystem::kStyle{"/", '/', false};

namespace {

constexpr std::uint64_t kDevice = 7;

class MemoryInput : public tloom::InputFile {
 public:
  MemoryInput(std::string bytes, std::optional<FileIdentity> identity, bool regular,
              std::optional<std::size_t> failsAt)
      : bytes_(std::move(bytes)), identity_(identity), regular_(regular), failsAt_(failsAt) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size) override {
    // With 10 bytes and a fault at 4, a large first read gives 4 bytes and the next one -1. A
    // fault set past the end never shows, since reads there return 0.
    if (failsAt_ && position_ >= *failsAt_) return -1;
    std::size_t count = std::min(size, bytes_.size() - position_);
    if (failsAt_) count = std::min(count, *failsAt_ - position_);
    bytes_.copy(buffer, count, position_);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  bool Close() override { return true; }
  std::optional<FileIdentity> Identity() const override { return identity_; }
  std::optional<std::uint64_t> Size() const override {
    return regular_ ? std::optional<std::uint64_t>(bytes_.size()) : std::nullopt;
  }
  bool CanRewind() const override { return regular_; }
  bool Rewind() override {
    position_ = 0;
    return regular_;
  }
  std::string ErrorText() const override { return "input/output error"; }

 private:
  std::string bytes_;
  std::optional<FileIdentity> identity_;
  bool regular_;
  std::optional<std::size_t> failsAt_;
  std::size_t position_ = 0;
};

// Appends to a string under the system's lock, failing as told.
class MemoryOutput : public tloom::SpoolFile {
 public:
  MemoryOutput(std::mutex& mutex, std::string& bytes, MemorySystem::WriteFaults faults)
      : mutex_(mutex), bytes_(bytes), faults_(faults) {}
  bool Write(const char* data, std::size_t size) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (faults_.writeFailsAt && bytes_.size() + size > *faults_.writeFailsAt) {
      // With a limit of 10 and 8 bytes held, a write of 5 adds 2 and fails. The inner minimum
      // covers a string already past the limit: 12 held gives 10 - 10 = 0 instead of wrapping
      // around.
      bytes_.append(data, *faults_.writeFailsAt - std::min(bytes_.size(), *faults_.writeFailsAt));
      error_ = "no space left on device";
      return false;
    }
    bytes_.append(data, size);
    return true;
  }
  bool Close() override {
    if (!faults_.closeFails) return true;
    error_ = "input/output error";
    return false;
  }
  std::string ErrorText() const override { return error_; }
  std::unique_ptr<ByteSource> ReadBack() override {
    return std::make_unique<MemoryInput>(bytes_, std::nullopt, true, std::nullopt);
  }

 private:
  std::mutex& mutex_;
  std::string& bytes_;
  MemorySystem::WriteFaults faults_;
  std::string error_;
};

// A spool owns its bytes.
class MemorySpool : public MemoryOutput {
 public:
  // The base is built before owned_ exists, which works because its constructor stores the
  // reference without touching the string. With empty faults, writes to a spool do not fail.
  explicit MemorySpool(std::mutex& mutex) : MemoryOutput(mutex, owned_, {}) {}

 private:
  std::string owned_;
};

// Gives folder names the form used as keys in folders_: "out//" becomes "out", while a lone "/"
// stays.
std::string WithoutFinalSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

MemorySystem::MemorySystem() { folders_["."] = nextIdentity_++; }

void MemorySystem::AddFile(const std::string& path, std::string bytes, const std::string& hardLinkOf) {
  if (!hardLinkOf.empty()) {
    // The node is copied, so both names share one File and one identity. The linked name must have
    // been added already, or at() throws.
    nodes_[path] = nodes_.at(hardLinkOf);
    return;
  }
  nodes_[path] = {std::make_shared<File>(File{std::move(bytes), false, std::nullopt}), nextIdentity_++};
}

void MemorySystem::AddDevice(const std::string& path) {
  nodes_[path] = {std::make_shared<File>(File{"", true, std::nullopt}), nextIdentity_++};
}

void MemorySystem::AddFolder(const std::string& path) { folders_[WithoutFinalSeparator(path)] = nextIdentity_++; }

std::optional<std::string> MemorySystem::Read(const std::string& path) const {
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::nullopt;
  return it->second.file->bytes;
}

std::set<std::string> MemorySystem::FileNames() const {
  std::set<std::string> names;
  for (const auto& [name, node] : nodes_) names.insert(name);
  return names;
}

std::string MemorySystem::Follow(const std::string& name) const {
  std::string path = name;
  // Goes on through links to links until a name is no link itself. Links must not form a ring, or
  // the loop would not end.
  for (auto it = links_.find(path); it != links_.end(); it = links_.find(path)) path = it->second;
  return path;
}

std::unique_ptr<tloom::InputFile> MemorySystem::OpenInput(const std::string& name, std::string& error) {
  const std::lock_guard<std::mutex> lock(mutex);
  const std::string path = Follow(name);
  if (folders_.count(WithoutFinalSeparator(path)) > 0) {
    error = "is a folder";
    return nullptr;
  }
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) {
    error = "No such file or directory";
    return nullptr;
  }
  // The bytes are copied under the lock, so later writes to the file or its replacement do not
  // disturb the reader.
  const File& file = *it->second.file;
  return std::make_unique<MemoryInput>(file.bytes, FileIdentity{kDevice, it->second.identity}, !file.device,
                                       file.readFailsAt);
}

std::unique_ptr<tloom::InputFile> MemorySystem::StandardInput() {
  if (standardInputFile) {
    std::string ignored;
    // Input redirected from a file keeps that file's identity, size and rewinding. If the file is
    // missing the result is null and the reason is dropped.
    return OpenInput(*standardInputFile, ignored);
  }
  return std::make_unique<MemoryInput>(standardInput, FileIdentity{kDevice, 0}, false, std::nullopt);
}

std::unique_ptr<tloom::InputFile> MemorySystem::OpenConfiguration(const std::string& name,
                                                                  tloom::ConfigurationOpen& status,
                                                                  std::string& error) {
  const std::string path = Follow(name);
  const auto it = nodes_.find(path);
  if (folders_.count(path) > 0 || (it != nodes_.end() && it->second.file->device)) {
    status = tloom::ConfigurationOpen::kNotRegular;
    return nullptr;
  }
  if (it == nodes_.end()) {
    status = tloom::ConfigurationOpen::kMissing;
    error = "No such file or directory";
    return nullptr;
  }
  status = tloom::ConfigurationOpen::kOpened;
  return OpenInput(path, error);
}

tloom::NodeInfo MemorySystem::Inspect(const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex);
  tloom::NodeInfo info;
  info.path = Follow(name);
  if (const auto it = nodes_.find(info.path); it != nodes_.end()) {
    info.kind = it->second.file->device ? NodeKind::kOther : NodeKind::kRegular;
    info.identity = FileIdentity{kDevice, it->second.identity};
    if (!it->second.file->device) info.size = it->second.file->bytes.size();
  } else if (const auto folder = folders_.find(WithoutFinalSeparator(info.path)); folder != folders_.end()) {
    info.kind = NodeKind::kDirectory;
    info.identity = FileIdentity{kDevice, folder->second};
  }
  // The folder is that of the name reached through the links, and is filled in even when the path
  // itself does not exist yet. A bare "a.txt" lies in ".".
  const std::string_view folderPart = tloom::FolderPart(info.path, kStyle);
  const std::string folder = folderPart.empty() ? "." : WithoutFinalSeparator(std::string(folderPart));
  if (const auto it = folders_.find(folder); it != folders_.end()) info.folder = FileIdentity{kDevice, it->second};
  return info;
}

bool MemorySystem::MakeDirectories(const std::string& name, std::string&) {
  const std::lock_guard<std::mutex> lock(mutex);
  // For "a/b/c" the steps are "a", "a/b" and, once no separator is left, the whole name. Searching
  // from 1 skips a leading "/". Folders already there keep their identity.
  for (std::size_t at = name.find('/', 1);; at = name.find('/', at + 1)) {
    const std::string part = WithoutFinalSeparator(name.substr(0, at));
    if (folders_.count(part) == 0) folders_[part] = nextIdentity_++;
    if (at == std::string::npos) return true;
  }
}

std::unique_ptr<tloom::OutputStream> MemorySystem::CreateTemporary(const std::string& path,
                                                                   std::string& temporaryName, std::string& error) {
  const std::lock_guard<std::mutex> lock(mutex);
  // Faults are keyed by the final path, not the temporary name, and copied: changing them later
  // does not affect an open stream.
  const WriteFaults fault = faults[path];
  if (fault.createFails) {
    error = "cannot create a file in its folder: Permission denied";
    return nullptr;
  }
  temporaryName = std::string(tloom::FolderPart(path, kStyle)) + "." + std::string(tloom::NamePart(path, kStyle)) +
                  ".tmp" + std::to_string(nextTemporary_++);
  Node& node = nodes_[temporaryName] = {std::make_shared<File>(), nextIdentity_++};
  // The stream refers to the string inside the File. Renaming hands the same File on, so the
  // reference stays good, but removing the temporary destroys it, and no write may follow.
  return std::make_unique<MemoryOutput>(mutex, node.file->bytes, fault);
}

bool MemorySystem::RenameTemporary(const std::string& temporaryName, const std::string& path, std::string& error) {
  const std::lock_guard<std::mutex> lock(mutex);
  if (faults[path].renameFails) {
    error = "cannot put the new file in place: Permission denied";
    return false;
  }
  // The target takes over the File and identity of the temporary. Other hard links to the old
  // target keep its contents.
  nodes_[path] = nodes_.at(temporaryName);
  nodes_.erase(temporaryName);
  return true;
}

void MemorySystem::RemoveTemporary(const std::string& temporaryName) {
  const std::lock_guard<std::mutex> lock(mutex);
  nodes_.erase(temporaryName);
}

std::unique_ptr<tloom::OutputStream> MemorySystem::OpenDevice(const std::string& name, std::string& error) {
  const std::lock_guard<std::mutex> lock(mutex);
  const auto it = nodes_.find(name);
  if (it == nodes_.end() || !it->second.file->device) {
    error = "No such device";
    return nullptr;
  }
  // Opening does not clear a device: bytes from several openings pile up in one string, and a
  // write limit counts them all.
  return std::make_unique<MemoryOutput>(mutex, it->second.file->bytes, faults[name]);
}

std::unique_ptr<tloom::OutputStream> MemorySystem::StandardOutput() {
  WriteFaults fault;
  fault.writeFailsAt = standardOutputFailsAt;
  return std::make_unique<MemoryOutput>(mutex, standardOutput, fault);
}

std::optional<FileIdentity> MemorySystem::StandardOutputIdentity() {
  // Only the identity comes from the named file, which must exist or at() throws. The bytes
  // written still go to standardOutput.
  if (!standardOutputFile) return std::nullopt;
  return FileIdentity{kDevice, nodes_.at(*standardOutputFile).identity};
}

std::unique_ptr<tloom::SpoolFile> MemorySystem::CreateSpool(std::string& error) {
  if (spoolFails) {
    error = "/tmp: No space left on device";
    return nullptr;
  }
  return std::make_unique<MemorySpool>(mutex);
}

void MemorySystem::WriteStandardError(std::string_view text) {
  const std::lock_guard<std::mutex> lock(mutex);
  standardError += text;
}

}  // namespace tagloom::testing_support
