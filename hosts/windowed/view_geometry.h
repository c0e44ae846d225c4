// Which part of the virtual screen a window's view shows: following the
// cursor, staying on the screen, the keys that scroll it, and the text of
// one visible row. Counted in characters; each window layer turns them into
// pixels.
#pragma once

#include <string_view>

#include "hosts/windowed/text_screen.h"

namespace tagloom::windowed {

// The origin of a view of size view onto a screen of size screen, moved as
// little as possible from origin so that the cursor is in view; the view
// never reaches past the screen's last column or line.
CellPosition FollowCursor(CellPosition origin, CellPosition cursor, ScreenSize view, ScreenSize screen);

// origin moved the least so that a view of size view stays on the screen.
CellPosition ClampOrigin(CellPosition origin, ScreenSize view, ScreenSize screen);

// The keys that scroll the view without typing anything.
enum class ScrollKey { kUp, kDown, kLeft, kRight, kPageUp, kPageDown, kHome, kEnd };

// Where key moves the view's origin: a line or column, a page of lines, or
// with Home and End to the start or end of the line (with Ctrl, of the
// screen). The result is not yet clamped: pass it through ClampOrigin.
CellPosition ScrollFor(ScrollKey key, bool ctrl, CellPosition origin, ScreenSize view, ScreenSize screen);

// What a view at origin shows of the screen's line origin.line + row: its
// columns from origin.column, at most columns + 1 of them (the last one
// partly visible), without trailing blanks; empty past the last line.
std::string_view VisibleText(const TextScreen& screen, CellPosition origin, int row, int columns);

}  // namespace tagloom::windowed
