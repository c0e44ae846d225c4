/*
 * Holds typed characters in a fixed ring, where the write place is worked out from the oldest
 * place and the count.
 */
#include "hosts/windowed/key_queue.h"

namespace tagloom::windowed {

bool KeyQueue::Push(char c) {
  if (count_ == kCapacity) return false;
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

}  // namespace tagloom::windowed
