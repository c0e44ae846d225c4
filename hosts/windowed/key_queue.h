// What the user does to the text window: the characters typed, in a queue
// of their own, and the break keys and close requests.
#pragma once

#include <cstddef>
#include <optional>

namespace tagloom::windowed {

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

}  // namespace tagloom::windowed
