// The walk along the PATH variable that both file-name styles share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tagloom {

// Calls look with each entry of a separator-split list, from left to right,
// empty entries included, and returns the first result it gives.
template <typename Look>
std::optional<std::string> FirstInPathList(std::string_view list, char separator, Look look) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = list.find(separator, start);
    const std::string_view entry = list.substr(start, end == std::string_view::npos ? end : end - start);
    if (std::optional<std::string> found = look(entry)) return found;
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace tagloom
