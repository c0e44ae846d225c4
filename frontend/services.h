// What the front end needs of the platform and of the build's host. Each
// build joins the one front end to its own implementations of these.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "converter/console.h"
#include "converter/text_file.h"

namespace tagloom {

// Opening text files.
class FileServices {
 public:
  virtual ~FileServices() = default;
  // nullptr when the file cannot be opened for reading.
  virtual std::unique_ptr<ByteSource> OpenForReading(const std::string& name) = 0;
  // Like OpenForReading, but only a regular file: never waits for a FIFO's
  // writer nor reads a device. For files that must not hold the program up.
  virtual std::unique_ptr<ByteSource> OpenRegularFile(const std::string& name) { return OpenForReading(name); }
  // Creates the file empty (an existing one is emptied); nullptr on failure.
  virtual std::unique_ptr<ByteSink> Create(const std::string& name) = 0;
  // True when both names exist now and denote one and the same file.
  virtual bool SameFile(const std::string& first, const std::string& second) = 0;

  struct Target {
    std::unique_ptr<ByteSink> sink;  // nullptr when the target cannot be created
    bool isSource = false;           // the name reaches the open source: nothing was changed
  };
  // Creates the target of a run that reads source. A name can reach the
  // source only once it is open (a descriptor alias, a link to one), so the
  // target is opened without emptying it and compared with the open source
  // first. Services that cannot compare open files just create it.
  virtual Target CreateTarget(const std::string& name, const ByteSource& source) {
    (void)source;
    return Target{Create(name), false};
  }
};

// The file-name operations of the run setup, in the platform's style.
class PathRules {
 public:
  virtual ~PathRules() = default;
  // Yes when name is an existing file; it then becomes its full path.
  virtual bool FileExistsExpand(std::string& name) = 0;
  // The current directory, then the directories of PATH; the full name of the hit.
  virtual std::optional<std::string> FindFile(const std::string& name) = 0;
  // Characters that end the directory part of a path, for ExtractFileName.
  virtual std::string_view NameSeparators() const = 0;
};

// The build's host: where console output goes and how the program ends.
class Host {
 public:
  virtual ~Host() = default;
  virtual Console& Output() = 0;
  // The windowed build sets up its text window here, before any output.
  virtual void ApplyWindowSettings() {}
  // Ends the program with exit code 255 when a break key is pending. Called
  // between reads, so that input without line ends cannot hold a break back.
  virtual void EndOnBreak() {}
  // Shows one error message (the console builds: one line on standard output).
  virtual void ReportError(std::string_view message) = 0;
  // After listings, help text and the conversion run: the windowed build asks
  // for a key and closes its window; the console builds do nothing.
  virtual void EndOfRunPrompt() {}
};

}  // namespace tagloom
