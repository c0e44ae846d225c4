/*
 * Works out which part of the screen a view shows, from values passed in and with no state of its
 * own. An origin moved by ScrollFor may lie off the screen and has to go through ClampOrigin
 * before VisibleText uses it; FollowCursor clamps its own result.
 */
#include "hosts/windowed/view_geometry.h"

#include <algorithm>
#include <cstddef>

namespace tagloom::windowed {

CellPosition FollowCursor(CellPosition origin, CellPosition cursor, ScreenSize view, ScreenSize screen) {
  const auto follow = [](int start, int place, int visible) {
    // A view of no columns or lines counts as one, so the cursor's own place still fits in it.
    visible = std::max(1, visible);
    if (place < start) start = place;
    if (place >= start + visible) start = place - visible + 1;
    return start;
  };
  return ClampOrigin({follow(origin.column, cursor.column, view.columns), follow(origin.line, cursor.line, view.lines)},
                     view, screen);
}

// With 80 columns and 50 visible the origin may run from 0 to 30; when the view is larger than the
// screen, 0 is the one value left.
CellPosition ClampOrigin(CellPosition origin, ScreenSize view, ScreenSize screen) {
  return {std::clamp(origin.column, 0, std::max(0, screen.columns - std::max(1, view.columns))),
          std::clamp(origin.line, 0, std::max(0, screen.lines - std::max(1, view.lines)))};
}

CellPosition ScrollFor(ScrollKey key, bool ctrl, CellPosition origin, ScreenSize view, ScreenSize screen) {
  switch (key) {
    case ScrollKey::kUp: --origin.line; break;
    case ScrollKey::kDown: ++origin.line; break;
    case ScrollKey::kLeft: --origin.column; break;
    case ScrollKey::kRight: ++origin.column; break;
    case ScrollKey::kPageUp: origin.line -= view.lines; break;
    case ScrollKey::kPageDown: origin.line += view.lines; break;
    case ScrollKey::kHome: (ctrl ? origin.line : origin.column) = 0; break;
    case ScrollKey::kEnd: (ctrl ? origin.line : origin.column) = ctrl ? screen.lines : screen.columns; break;
  }
  return origin;
}

std::string_view VisibleText(const TextScreen& screen, CellPosition origin, int row, int columns) {
  const int line = origin.line + row;
  if (line < 0 || line >= screen.size().lines) return {};
  std::string_view text = screen.Line(line).substr(static_cast<std::size_t>(origin.column));
  text = text.substr(0, static_cast<std::size_t>(columns) + 1);
  // A line of blanks gives an empty view, which a painter can skip.
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace tagloom::windowed
