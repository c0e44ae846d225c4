// What tloom needs of the operating system: files by name and by identity,
// targets written beside themselves and put in place whole, standard input,
// output and error, and the process set-up. platform/posix/file_system.cpp
// and platform/windows/file_system.cpp implement it; the tests use one in
// memory. It lives in tloom's namespace, as tloom is what it serves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/text_file.h"

namespace tagloom::tloom {

// Which file an open file or a name is: device and inode on POSIX, volume
// serial number and file index on Windows. Two names for one file have one
// identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// How the system writes file names.
struct PathStyle {
  std::string_view separators;  // characters that end a folder part ("/"; "\\/:" with drive letters)
  char separator;               // the one put between a folder and a name
  bool foldCase;                // names that differ only in the case of a to z name one file
};

class InputFile : public ByteSource {
 public:
  virtual std::optional<FileIdentity> Identity() const = 0;
  // The size of a regular file; nothing for pipes and terminals.
  virtual std::optional<std::uint64_t> Size() const = 0;
  // Whether reading can start again from where it began (false for a pipe).
  virtual bool CanRewind() const = 0;
  virtual bool Rewind() = 0;
  // What the system said when the last read failed.
  virtual std::string ErrorText() const = 0;
};

class OutputStream : public ByteSink {
 public:
  // What the system said when the last write or the close failed.
  virtual std::string ErrorText() const = 0;
};

// A scratch file, written once and then read back from its start: standard
// input kept for a second reading. It goes away with the object.
class SpoolFile : public OutputStream {
 public:
  virtual std::unique_ptr<ByteSource> ReadBack() = 0;
};

enum class NodeKind { kMissing, kRegular, kDirectory, kOther };

// What a name stands for now, symbolic links followed.
struct NodeInfo {
  NodeKind kind = NodeKind::kMissing;
  std::string path;                      // the name after following symbolic links
  std::optional<FileIdentity> identity;  // when it exists
  std::optional<FileIdentity> folder;    // the folder it is or would be in, when that exists
  std::optional<std::uint64_t> size;     // of a regular file
};

enum class ConfigurationOpen { kOpened, kMissing, kNotRegular, kFailed };

class System {
 public:
  virtual ~System() = default;
  virtual const PathStyle& Style() const = 0;

  // Nothing, with the system's words in error, when name cannot be opened
  // for reading; a folder cannot.
  virtual std::unique_ptr<InputFile> OpenInput(const std::string& name, std::string& error) = 0;
  virtual std::unique_ptr<InputFile> StandardInput() = 0;
  // Opens without waiting (a FIFO has no writer to wait for) and keeps the
  // file only when it is a regular file.
  virtual std::unique_ptr<InputFile> OpenConfiguration(const std::string& name, ConfigurationOpen& status,
                                                       std::string& error) = 0;
  virtual NodeInfo Inspect(const std::string& name) = 0;
  // Creates the folder and the folders above it that are missing.
  virtual bool MakeDirectories(const std::string& name, std::string& error) = 0;

  // A new file in the folder of path, created exclusively, with the
  // permissions of the file at path when there is one. Until it is renamed
  // or removed, the system removes it when a signal ends the program.
  virtual std::unique_ptr<OutputStream> CreateTemporary(const std::string& path, std::string& temporaryName,
                                                        std::string& error) = 0;
  // Puts the closed temporary file in the place of path, in one step.
  virtual bool RenameTemporary(const std::string& temporaryName, const std::string& path, std::string& error) = 0;
  virtual void RemoveTemporary(const std::string& temporaryName) = 0;
  // An existing file that is no regular file (a device, a FIFO), written in place.
  virtual std::unique_ptr<OutputStream> OpenDevice(const std::string& name, std::string& error) = 0;
  virtual std::unique_ptr<OutputStream> StandardOutput() = 0;
  // The identity of standard output when it is a regular file.
  virtual std::optional<FileIdentity> StandardOutputIdentity() = 0;
  virtual std::unique_ptr<SpoolFile> CreateSpool(std::string& error) = 0;

  virtual bool StandardErrorIsTerminal() = 0;
  // Whole lines, each ending with '\n'; written as they come.
  virtual void WriteStandardError(std::string_view text) = 0;

  // The names a FILE argument stands for: on Windows, whose shell leaves
  // wildcards to the program, the files that match * and ?; elsewhere the
  // argument itself.
  virtual std::vector<std::string> ExpandFileArgument(const std::string& argument) = 0;
};

// The system tloom runs on, set up for it: signals that end the program
// remove the temporary files first, standard descriptors are open, and a
// closed pipe or a too large file make writes fail instead of ending it.
System& PrepareSystem();

}  // namespace tagloom::tloom
