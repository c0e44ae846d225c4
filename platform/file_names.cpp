/*
 * Splits and joins file names purely as text, without asking the file system. FolderPart cuts
 * after the last separator, and the name, stem and extension functions build on that cut, so a dot
 * in a folder's name is never taken for an extension. The parts are views into the caller's name
 * and must not outlive it.
 */
#include "platform/file_names.h"

#include "converter/text_ops.h"

namespace tagloom::tloom {

std::string_view FolderPart(std::string_view name, const PathStyle& style) {
  const std::size_t last = name.find_last_of(style.separators);
  return last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
}

std::string_view NamePart(std::string_view name, const PathStyle& style) {
  return name.substr(FolderPart(name, style).size());
}

std::string_view StemOf(std::string_view name, const PathStyle& style) {
  const std::string_view part = NamePart(name, style);
  const std::size_t dot = part.rfind('.');
  // The last dot counts: "a.tar.gz" gives "a.tar".
  return (dot == std::string_view::npos || dot == 0) ? part : part.substr(0, dot);
}

std::string WithExtension(std::string_view name, std::string_view extension, const PathStyle& style) {
  const std::string_view folder = FolderPart(name, style);
  return std::string(folder) + std::string(StemOf(name, style)) + "." + std::string(extension);
}

std::string InFolder(std::string_view folder, std::string_view name, const PathStyle& style) {
  std::string joined(folder);
  // An empty folder gets no separator, since "/a.txt" would name a file in the root.
  if (!joined.empty() && !EndsWithSeparator(joined, style)) joined += style.separator;
  return joined + std::string(name);
}

bool EndsWithSeparator(std::string_view name, const PathStyle& style) {
  return !name.empty() && style.separators.find(name.back()) != std::string_view::npos;
}

std::string ComparableName(std::string_view name, const PathStyle& style) {
  return style.foldCase ? UpperCaseString(name) : std::string(name);
}

}  // namespace tagloom::tloom
