// tloom's system in memory, for the tests: files, folders and symbolic
// links in maps, standard streams in strings, and faults injected at any
// byte of a read or a write, on closing, creating and renaming.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/file_system.h"

namespace tagloom::testing_support {

class MemorySystem : public tloom::System {
 public:
  struct File {
    std::string bytes;
    bool device = false;  // written in place, keeps what is written (like a FIFO with a reader)
    std::optional<std::size_t> readFailsAt;
  };
  // Faults of whatever is written for a path: its temporary file or the device.
  struct WriteFaults {
    std::optional<std::size_t> writeFailsAt;  // the write that would pass this many bytes fails
    bool closeFails = false;
    bool renameFails = false;
    bool createFails = false;
  };

  MemorySystem();

  // Adds a file; its identity is new unless it is given as a hard link of another.
  void AddFile(const std::string& path, std::string bytes, const std::string& hardLinkOf = "");
  // A device (or a FIFO with a reader): written in place.
  void AddDevice(const std::string& path);
  void AddFolder(const std::string& path);
  void AddLink(const std::string& path, const std::string& target) { links_[path] = target; }
  void FailReading(const std::string& path, std::size_t at) { nodes_.at(path).file->readFailsAt = at; }

  std::optional<std::string> Read(const std::string& path) const;
  // Every name in the system that is a file, temporary ones included.
  std::set<std::string> FileNames() const;

  std::string standardInput;  // a pipe's bytes
  std::optional<std::string> standardInputFile;   // or this file, as with < file
  std::string standardOutput;
  std::optional<std::size_t> standardOutputFailsAt;
  std::optional<std::string> standardOutputFile;  // standard output is this file, as with >> file
  std::string standardError;
  bool standardErrorIsTerminal = false;
  std::map<std::string, WriteFaults> faults;  // by the path written
  bool spoolFails = false;

  // tloom::System
  const tloom::PathStyle& Style() const override { return kStyle; }
  std::unique_ptr<tloom::InputFile> OpenInput(const std::string& name, std::string& error) override;
  std::unique_ptr<tloom::InputFile> StandardInput() override;
  std::unique_ptr<tloom::InputFile> OpenConfiguration(const std::string& name, tloom::ConfigurationOpen& status,
                                                      std::string& error) override;
  tloom::NodeInfo Inspect(const std::string& name) override;
  bool MakeDirectories(const std::string& name, std::string& error) override;
  std::unique_ptr<tloom::OutputStream> CreateTemporary(const std::string& path, std::string& temporaryName,
                                                       std::string& error) override;
  bool RenameTemporary(const std::string& temporaryName, const std::string& path, std::string& error) override;
  void RemoveTemporary(const std::string& temporaryName) override;
  std::unique_ptr<tloom::OutputStream> OpenDevice(const std::string& name, std::string& error) override;
  std::unique_ptr<tloom::OutputStream> StandardOutput() override;
  std::optional<tloom::FileIdentity> StandardOutputIdentity() override;
  std::unique_ptr<tloom::SpoolFile> CreateSpool(std::string& error) override;
  bool StandardErrorIsTerminal() override { return standardErrorIsTerminal; }
  void WriteStandardError(std::string_view text) override;
  std::vector<std::string> ExpandFileArgument(const std::string& argument) override { return {argument}; }

  std::mutex mutex;  // every file operation, from any job's thread

 private:
  static const tloom::PathStyle kStyle;
  struct Node {
    std::shared_ptr<File> file;
    std::uint64_t identity;
  };
  std::string Follow(const std::string& name) const;

  std::map<std::string, Node> nodes_;
  std::map<std::string, std::uint64_t> folders_;
  std::map<std::string, std::string> links_;
  std::uint64_t nextIdentity_ = 1;
  int nextTemporary_ = 0;
};

}  // namespace tagloom::testing_support
