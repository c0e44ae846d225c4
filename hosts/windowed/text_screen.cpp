/*
 * Stores console text in a ring of equally long rows, with first_ naming the row of the oldest
 * line. Write moves the cursor and calls NewLine at a full row or a CR; Row and Line turn a line
 * number into its place in the ring.
 */
#include "hosts/windowed/text_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tagloom::windowed {

TextScreen::TextScreen(ScreenSize size)
    : size_{std::max(1, size.columns), std::max(1, size.lines)},
      cells_(static_cast<std::size_t>(size_.columns) * static_cast<std::size_t>(size_.lines), ' ') {}

int TextScreen::Write(std::string_view text) {
  int bells = 0;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32) {
      Row(cursor_.line)[cursor_.column] = c;
      if (++cursor_.column == size_.columns) NewLine();
    } else if (c == '\r') {
      NewLine();
    } else if (c == kBackspace) {
      if (cursor_.column > 0) Row(cursor_.line)[--cursor_.column] = ' ';
    } else if (c == kBell) {
      ++bells;
    }
    // LF and every other control character: nothing.
  }
  return bells;
}

std::string_view TextScreen::Line(int line) const {
  const int row = (first_ + line) % size_.lines;
  return {cells_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.columns),
          static_cast<std::size_t>(size_.columns)};
}

char* TextScreen::Row(int line) {
  const int row = (first_ + line) % size_.lines;
  return cells_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.columns);
}

void TextScreen::NewLine() {
  cursor_.column = 0;
  if (cursor_.line + 1 < size_.lines) {
    ++cursor_.line;
    return;
  }
  // The oldest line's row becomes the new, blank last line.
  std::memset(Row(0), ' ', static_cast<std::size_t>(size_.columns));
  // Moving first_ renumbers every line, so the cursor keeps its line number and stands on the
  // blanked row.
  first_ = (first_ + 1) % size_.lines;
}

}  // namespace tagloom::windowed
