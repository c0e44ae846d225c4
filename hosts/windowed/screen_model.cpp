/*
 * Keeps the window's text, typed characters and title in plain data and does the arithmetic of the
 * visible part, without calling a window toolkit. TextScreen stores its lines in a ring, so that
 * scrolling blanks one row and moves first_ instead of copying the text. The free functions work
 * out a view origin from the cursor, a key or the view's size, and VisibleText reads a row of the
 * screen from that origin. The two text conversions keep no state.
 */
#include "hosts/windowed/screen_model.h"

#include <algorithm>
#include <cstring>

namespace tagloom::windowed {

// size_ is declared before cells_ and so is set first: the cells are counted from the corrected
// sizes, and the remainder by size_.lines never divides by zero.
TextScreen::TextScreen(ScreenSize size)
    : size_{std::max(1, size.columns), std::max(1, size.lines)},
      cells_(static_cast<std::size_t>(size_.columns) * static_cast<std::size_t>(size_.lines), ' ') {}

int TextScreen::Write(std::string_view text) {
  int bells = 0;
  // The test below needs the unsigned value: where char is signed, codes from 128 up would be
  // negative and fall among the control characters.
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32) {
      Row(cursor_.line)[cursor_.column] = c;
      // Wrapping as soon as the last column is filled keeps cursor_.column below size_.columns, so
      // the next write stays inside its row.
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
  first_ = (first_ + 1) % size_.lines;
}

CellPosition FollowCursor(CellPosition origin, CellPosition cursor, ScreenSize view, ScreenSize screen) {
  const auto follow = [](int start, int place, int visible) {
    visible = std::max(1, visible);
    if (place < start) start = place;
    if (place >= start + visible) start = place - visible + 1;
    return start;
  };
  return ClampOrigin({follow(origin.column, cursor.column, view.columns), follow(origin.line, cursor.line, view.lines)},
                     view, screen);
}

// The inner maximum of 0 covers a view larger than the screen, where the upper bound would
// otherwise fall below the lower one, which std::clamp does not allow.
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
    // This is one past the last place on purpose; clamping turns it into the last full view, such
    // as 80 into 30 for 50 visible columns.
    case ScrollKey::kEnd: (ctrl ? origin.line : origin.column) = ctrl ? screen.lines : screen.columns; break;
  }
  return origin;
}

std::string_view VisibleText(const TextScreen& screen, CellPosition origin, int row, int columns) {
  const int line = origin.line + row;
  if (line < 0 || line >= screen.size().lines) return {};
  // origin.column must lie between 0 and the line's length, or substr throws; a clamped origin
  // meets this.
  std::string_view text = screen.Line(line).substr(static_cast<std::size_t>(origin.column));
  text = text.substr(0, static_cast<std::size_t>(columns) + 1);
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool KeyQueue::Push(char c) {
  if (count_ == kCapacity) return false;
  // The place wraps round the end: with first_ 62 and count_ 3 it is 65 % 64 = 1.
  keys_[(first_ + count_) % kCapacity] = c;
  ++count_;
  return true;
}

std::optional<char> KeyQueue::Pop() {
  if (count_ == 0) return std::nullopt;
  const char c = keys_[first_];
  first_ = (first_ + 1) % kCapacity;
  --count_;
  return c;
}

std::string InactiveTitle(const WindowSettings& settings) {
  std::string title = settings.inactiveTitleFormat;
  const std::size_t at = title.find("%s");
  // The title goes in as plain text, so a percent sign in it has no effect; a format without %s is
  // returned unchanged.
  if (at != std::string::npos) title.replace(at, 2, settings.title);
  return title;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

std::string Utf8ToLatin1(std::string_view text) {
  std::string latin1;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4;
    }
    // The first byte alone promises the length, so the bytes must be there and each carry the
    // continuation mark. Otherwise one byte is taken and the scan goes on at the next.
    bool wellFormed = length > 1 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      wellFormed = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!wellFormed) {
      latin1 += text[i];  // ASCII, or a stray byte taken as Latin-1
      ++i;
      continue;
    }
    const unsigned second = static_cast<unsigned char>(text[i + 1]) & 0x3F;
    const unsigned code = ((lead & 0x1Fu) << 6) | second;
    latin1 += (length == 2 && code <= 0xFF) ? static_cast<char>(code) : '?';
    i += length;
  }
  return latin1;
}

}  // namespace tagloom::windowed
