// The text window's settings, its states and its titles.
#pragma once

#include <string>

#include "hosts/windowed/text_screen.h"

namespace tagloom::windowed {

// Where the toolkit may place the window itself.
inline constexpr int kToolkitPlaces = -1;

// The window's settings; the program may change them before the first output.
// The defaults are the facility's own.
struct WindowSettings {
  int left = kToolkitPlaces;  // screen pixels of the window's top-left corner
  int top = kToolkitPlaces;
  ScreenSize screen{80, 25};
  std::string title = "TagLoom";
  std::string inactiveTitleFormat = "(Inactive %s)";  // %s stands for the title
};

enum class WindowState {
  kNoWindow,  // before the first output, and after the window was closed
  kActive,    // the program runs and writes to the window
  kInactive,  // the program has ended; the window waits to be closed
};

// The inactive title format with its first %s replaced by title.
std::string InactiveTitle(const WindowSettings& settings);

}  // namespace tagloom::windowed
