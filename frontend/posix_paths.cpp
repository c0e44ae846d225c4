#include "frontend/posix_paths.h"

namespace tagloom {

std::string PosixPathRules::AddSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

std::string PosixPathRules::FullPath(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return AddSlash(system_.CurrentDirectory()) + name;
}

bool PosixPathRules::FileExistsExpand(std::string& name) {
  if (name.empty() || !system_.IsExistingFile(name)) return false;
  name = FullPath(name);
  return true;
}

std::optional<std::string> PosixPathRules::FindFile(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::string expanded = name;
  if (FileExistsExpand(expanded)) return expanded;

  const std::optional<std::string> path = system_.PathVariable();
  if (!path) return std::nullopt;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = path->find(':', start);
    const std::string directory = path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = directory.empty() ? name : AddSlash(directory) + name;
    if (system_.IsExistingFile(candidate)) {
      if (std::optional<std::string> resolved = system_.ResolvedPath(candidate)) return resolved;
      return FullPath(candidate);
    }
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

}  // namespace tagloom
