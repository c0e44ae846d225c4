#include "frontend/dos_paths.h"

#include "converter/text_ops.h"
#include "frontend/path_list.h"

namespace tagloom {
namespace {

constexpr std::string_view kDriveLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The root of a current directory: its drive ("C:") or, for a UNC
// directory, its server and share (\\srv\share).
std::string RootOf(const std::string& current) {
  if (!DosPathRules::IsUncName(current)) return current.substr(0, 2);
  const std::size_t server = current.find('\\', 2);
  const std::size_t share = server == std::string::npos ? server : current.find('\\', server + 1);
  return current.substr(0, share);
}

}  // namespace

bool DosPathRules::IsUncName(const std::string& name) {
  return name.size() > 3 && name[0] == '\\' && name[1] == '\\';
}

std::string DosPathRules::AddBackslash(const std::string& path) {
  if (path.empty() || path.back() == ':' || path.back() == '\\') return path;
  return path + '\\';
}

// Names are used whole, however long: a name cut short would be another
// file's, which the run would then read, or create and so empty.
std::string DosPathRules::FullPath(const std::string& name) {
  if (IsUncName(name)) return name;
  const std::size_t colon = name.find(':');
  if (colon != std::string::npos) {
    if (colon + 1 < name.size() && name[colon + 1] == '\\') return name;
    // A drive-relative name such as D:a.txt: the current directory of that drive.
    const std::size_t letter = kDriveLetters.find(UpperCase(name[0]));
    const int drive = letter == std::string::npos ? 0 : static_cast<int>(letter) + 1;
    return AddBackslash(system_.CurrentDirectory(drive)) + name.substr(colon + 1);
  }
  const std::string current = system_.CurrentDirectory(0);
  if (!name.empty() && name[0] == '\\') return RootOf(current) + name;  // root-relative
  return AddBackslash(current) + name;
}

bool DosPathRules::FileExistsExpand(std::string& name) {
  if (name.empty() || !system_.FindsPlainFile(name)) return false;
  if (!IsUncName(name)) name = FullPath(name);
  return true;
}

std::optional<std::string> DosPathRules::FindFile(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::string expanded = name;
  if (FileExistsExpand(expanded)) return expanded;
  const std::optional<std::string> path = system_.PathVariable();
  if (!path) return std::nullopt;
  return FirstInPathList(*path, ';', [&](std::string_view directory) -> std::optional<std::string> {
    if (directory.empty()) return std::nullopt;
    const std::string candidate = AddBackslash(std::string(directory)) + name;
    if (!system_.FindsPlainFile(candidate)) return std::nullopt;
    return system_.ExpandFullName(candidate);
  });
}

}  // namespace tagloom
