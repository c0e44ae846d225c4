// The text window's model, free of any window toolkit: the virtual screen
// that console output is written to, the queue of typed characters, and the
// window's settings, state and titles. A toolkit layer paints this model and
// feeds it the user's input; the host (window_host.h) drives both.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// Characters typed in the window, oldest first; when it holds kCapacity of
// them, further ones are dropped.
class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 64;
  // False when the character was dropped because the queue is full.
  bool Push(char c);
  std::optional<char> Pop();
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  void Clear() { count_ = 0; }

 private:
  char keys_[kCapacity] = {};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

// What the user does to the window, gathered by the toolkit layer while it
// serves the window and taken by the host afterwards.
struct WindowInput {
  KeyQueue keys;
  bool breakKey = false;      // Ctrl+C or Ctrl+Break
  bool closeRequest = false;  // the window's Close command (or Alt+F4)
};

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

// Latin-1 text (every byte is one character) as UTF-8, for toolkits that draw UTF-8.
std::string Latin1ToUtf8(std::string_view text);

// The characters of a UTF-8 key text as single bytes: code points up to 255
// stand for themselves, others become '?'; malformed bytes are taken as Latin-1.
std::string Utf8ToLatin1(std::string_view text);

}  // namespace tagloom::windowed
