// The text window's screen model and key queue under arbitrary writes and
// keys. Checked: never more than 500 lines of 80 cells, no control character
// in a cell, the cursor on the screen, a view that follows the cursor shows
// it, at most 64 queued keys given back in order, and Latin-1 text surviving
// its trip through UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "check.h"
#include "hosts/windowed/key_queue.h"
#include "hosts/windowed/latin1_utf8.h"
#include "hosts/windowed/text_screen.h"
#include "hosts/windowed/view_geometry.h"

namespace {

using tagloom::fuzzing::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tagloom::windowed;
  const ScreenSize screenSize{80, 500};
  TextScreen screen(screenSize);
  KeyQueue keys;
  std::deque<char> expectedKeys;

  std::size_t at = 0;
  while (at + 1 < size) {
    const std::uint8_t operation = data[at] % 4;
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::string bytes(reinterpret_cast<const char*>(data) + at + 2, length);
    at += 2 + length;
    switch (operation) {
      case 0:
      case 1: {
        screen.Write(bytes);
        Check(Utf8ToLatin1(Latin1ToUtf8(bytes)) == bytes);
        break;
      }
      case 2:
        for (char c : bytes) {
          const bool kept = keys.Push(c);
          Check(kept == (expectedKeys.size() < KeyQueue::kCapacity));
          if (kept) expectedKeys.push_back(c);
        }
        break;
      case 3:
        for (std::size_t i = 0; i < length; ++i) {
          const std::optional<char> key = keys.Pop();
          Check(key.has_value() == !expectedKeys.empty());
          if (key) {
            Check(*key == expectedKeys.front());
            expectedKeys.pop_front();
          }
        }
        break;
    }
    Check(keys.size() == expectedKeys.size() && keys.size() <= KeyQueue::kCapacity);

    const CellPosition cursor = screen.cursor();
    Check(cursor.line >= 0 && cursor.line < screenSize.lines);
    Check(cursor.column >= 0 && cursor.column <= screenSize.columns);
    const ScreenSize view{1 + static_cast<int>(length % 100), 1 + static_cast<int>((operation * 17 + length) % 60)};
    const CellPosition origin = FollowCursor({0, 0}, cursor, view, screenSize);
    Check(origin.line >= 0 && origin.column >= 0);
    Check(origin.line <= cursor.line && cursor.line < origin.line + view.lines);
  }
  for (int line = 0; line < screenSize.lines; ++line) {
    const std::string_view cells = screen.Line(line);
    Check(cells.size() == static_cast<std::size_t>(screenSize.columns));
    for (char c : cells) Check(static_cast<unsigned char>(c) >= 32);
  }
  return 0;
}
