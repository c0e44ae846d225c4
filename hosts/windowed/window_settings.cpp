/*
 * Builds the inactive window's title: "(Inactive %s)" and "TagLoom" give "(Inactive TagLoom)"; a
 * format without %s stays unchanged.
 */
#include "hosts/windowed/window_settings.h"

#include <cstddef>

namespace tagloom::windowed {

std::string InactiveTitle(const WindowSettings& settings) {
  std::string title = settings.inactiveTitleFormat;
  const std::size_t at = title.find("%s");
  if (at != std::string::npos) title.replace(at, 2, settings.title);
  return title;
}

}  // namespace tagloom::windowed
