// File names the POSIX way: '/' separates, a name starting with '/' is
// absolute, PATH entries are split at ':'. Nothing is cut at 255 characters,
// since a cut name would open the wrong file or none.
#pragma once

#include <optional>
#include <string>

#include "frontend/services.h"

namespace tagloom {

// The system queries behind the rules, so the rules can be tested anywhere.
class PosixFileSystem {
 public:
  virtual ~PosixFileSystem() = default;
  virtual std::string CurrentDirectory() = 0;
  // Exists (following symbolic links) and is not a directory.
  virtual bool IsExistingFile(const std::string& name) = 0;
  // The absolute name with '.', '..' and links resolved; nullopt on failure.
  virtual std::optional<std::string> ResolvedPath(const std::string& name) = 0;
  virtual std::optional<std::string> PathVariable() = 0;
};

class PosixPathRules : public PathRules {
 public:
  explicit PosixPathRules(PosixFileSystem& system) : system_(system) {}

  // Appends '/' unless path is empty or already ends with one.
  static std::string AddSlash(const std::string& path);
  // An absolute name unchanged; otherwise the current directory joined to name.
  std::string FullPath(const std::string& name);

  bool FileExistsExpand(std::string& name) override;
  std::optional<std::string> FindFile(const std::string& name) override;
  std::string_view NameSeparators() const override { return "/"; }

 private:
  PosixFileSystem& system_;
};

}  // namespace tagloom
