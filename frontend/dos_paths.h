// File names the DOS and Windows way: drive letters with a current directory
// per drive, '\' separates, UNC names (\\server\share\...), PATH split at ';',
// names found along PATH expanded to upper case. The rules are plain code over
// a small system interface, so they run and are tested on every platform.
#pragma once

#include <optional>
#include <string>

#include "frontend/services.h"

namespace tagloom {

class DosFileSystem {
 public:
  virtual ~DosFileSystem() = default;
  // Drive 0 is the current drive, 1 is A:, 2 is B: and so on. The result is
  // drive, colon and path from the root, e.g. "C:\DOCS", or "C:\" at the root.
  virtual std::string CurrentDirectory(int drive) = 0;
  // A directory search for name (wildcards allowed) that only matches plain
  // files, whatever their read-only, hidden, system and archive attributes;
  // never directories or volume labels.
  virtual bool FindsPlainFile(const std::string& name) = 0;
  // The fully qualified, upper-cased name with '.' and '..' resolved.
  virtual std::string ExpandFullName(const std::string& name) = 0;
  virtual std::optional<std::string> PathVariable() = 0;
};

class DosPathRules : public PathRules {
 public:
  explicit DosPathRules(DosFileSystem& system) : system_(system) {}

  static bool IsUncName(const std::string& name);
  // Appends '\' unless path is empty or ends with ':' or '\'.
  static std::string AddBackslash(const std::string& path);
  // An absolute name from the current directories; nothing is resolved or
  // upper-cased, and nothing is cut: a name of any length is used whole.
  std::string FullPath(const std::string& name);

  bool FileExistsExpand(std::string& name) override;
  std::optional<std::string> FindFile(const std::string& name) override;
  std::string_view NameSeparators() const override { return ":\\"; }

 private:
  DosFileSystem& system_;
};

}  // namespace tagloom
