// File-name operations in the system's style: folder and name parts, the
// extension, joining a folder and a name.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace tagloom::tloom {

// The folder part with its final separator ("docs/" of "docs/a.txt"), empty when there is none.
std::string_view FolderPart(std::string_view name, const PathStyle& style);
// What follows the folder part.
std::string_view NamePart(std::string_view name, const PathStyle& style);
// The name part without its extension: "a" of "docs/a.txt"; a name that
// begins with its only dot (".profile") has no extension.
std::string_view StemOf(std::string_view name, const PathStyle& style);
// name with its extension replaced by extension, or given one.
std::string WithExtension(std::string_view name, std::string_view extension, const PathStyle& style);
// folder, a separator unless folder ends with one, and name.
std::string InFolder(std::string_view folder, std::string_view name, const PathStyle& style);
bool EndsWithSeparator(std::string_view name, const PathStyle& style);
// The name as one key for comparing: upper-cased where case does not count.
std::string ComparableName(std::string_view name, const PathStyle& style);

}  // namespace tagloom::tloom
