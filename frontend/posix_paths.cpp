/*
 * Makes a name absolute by joining it to the current directory, and looks a file up first as
 * given, then along PATH.
 */
#include "frontend/posix_paths.h"

#include "frontend/path_list.h"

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
  // Reached only on a hit, so after a failure the caller still has the name as passed.
  name = FullPath(name);
  return true;
}

std::optional<std::string> PosixPathRules::FindFile(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::string expanded = name;
  if (FileExistsExpand(expanded)) return expanded;

  const std::optional<std::string> path = system_.PathVariable();
  if (!path) return std::nullopt;
  return FirstInPathList(*path, ':', [&](std::string_view directory) -> std::optional<std::string> {
    // An empty entry means the current directory: "/a::/b" tries the bare name second.
    const std::string candidate = directory.empty() ? name : AddSlash(std::string(directory)) + name;
    if (!system_.IsExistingFile(candidate)) return std::nullopt;
    if (std::optional<std::string> resolved = system_.ResolvedPath(candidate)) return resolved;
    // The candidate may still be relative, as with a PATH entry "bin".
    return FullPath(candidate);
  });
}

}  // namespace tagloom
