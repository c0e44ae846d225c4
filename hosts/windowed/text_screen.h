// The virtual screen that the text window shows: console output is written
// to it, and a window layer paints it.
#pragma once

#include <string_view>
#include <vector>

namespace tagloom::windowed {

// A place on the virtual screen, or an origin of the visible part; counted from 0.
struct CellPosition {
  int column = 0;
  int line = 0;
  bool operator==(const CellPosition&) const = default;
};

struct ScreenSize {
  int columns = 0;
  int lines = 0;
  bool operator==(const ScreenSize&) const = default;
};

// A virtual screen of blanks with a cursor. Writing places every character
// from a blank upwards (codes 32 to 255) at the cursor and moves it right;
// past the last column the text goes on at the start of the next line, so a
// line that fills every column is followed by an empty line when its line end
// comes. CR starts a new line, LF does nothing, backspace moves back one
// column (not past the start of the line) and blanks that place, a bell is
// counted for the window to sound, and every other control character is
// dropped. A new line below the last one drops the oldest line.
class TextScreen {
 public:
  static constexpr char kBackspace = 8;
  static constexpr char kBell = 7;

  // Both sizes at least 1.
  explicit TextScreen(ScreenSize size);

  // Returns the number of bell characters met, for the window to sound.
  int Write(std::string_view text);

  ScreenSize size() const { return size_; }
  CellPosition cursor() const { return cursor_; }
  // Line 0 is the oldest line still kept; every line has size().columns characters.
  std::string_view Line(int line) const;

 private:
  void NewLine();
  char* Row(int line);

  ScreenSize size_;
  std::vector<char> cells_;  // a ring of lines: line 0 starts at row first_
  int first_ = 0;
  CellPosition cursor_;
};

}  // namespace tagloom::windowed
