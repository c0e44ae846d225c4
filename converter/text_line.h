// Bounded text: the converter's one string type. A text line holds 0 to 255
// single-byte characters; codes hold up to 30 and descriptions up to 50.
// Whatever would grow past the limit is cut from the end, never reported.
// LongLine, at the end, holds lines of any length for tloom.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "converter/check.h"
#include "converter/line_memory.h"

namespace tagloom {

// Copies size bytes between places that do not overlap, in fixed-size
// pieces that compile to plain moves; lines are short, and a general copy
// of a variable size costs more to start than these do.
inline void CopyShort(char* target, const char* source, std::size_t size) {
  if (size >= 16) {
    for (std::size_t i = 0; i + 16 <= size; i += 16) std::memcpy(target + i, source + i, 16);
    std::memcpy(target + size - 16, source + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(target, source, 8);
    std::memcpy(target + size - 8, source + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(target, source, 4);
    std::memcpy(target + size - 4, source + size - 4, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) target[i] = source[i];
  }
}

template <std::size_t Limit>
class BoundedText {
  static_assert(Limit <= 255, "the length is kept in one byte");

 public:
  static constexpr std::size_t kLimit = Limit;

  BoundedText() = default;
  BoundedText(std::string_view text) { Assign(text); }  // NOLINT: cuts like every assignment
  BoundedText(const BoundedText& other) { CopyFrom(other); }
  BoundedText& operator=(const BoundedText& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  BoundedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), Limit));
    if (length_ != 0) std::memmove(chars_.data(), text.data(), length_);  // text may lie inside this line
  }

  void Append(std::string_view text) { Insert(length_, text); }

  // Inserts text before index (0-based, at most size()); the end is cut at the limit.
  void Insert(std::size_t index, std::string_view text) { Replace(index, 0, text); }

  // Removes count characters starting at index (0-based).
  void Erase(std::size_t index, std::size_t count) { Replace(index, count, {}); }

  // Erase(index, count) then Insert(index, text) in one move; text must not
  // lie inside this line.
  void Replace(std::size_t index, std::size_t count, std::string_view text) {
    if (index > length_) return;
    count = std::min(count, length_ - index);
    const std::size_t room = Limit - index;
    const std::size_t inserted = std::min(text.size(), room);
    const std::size_t kept_tail = std::min<std::size_t>(length_ - index - count, room - inserted);
    if (kept_tail != 0) std::memmove(chars_.data() + index + inserted, chars_.data() + index + count, kept_tail);
    CopyShort(chars_.data() + index, text.data(), inserted);
    length_ = static_cast<std::uint8_t>(index + inserted + kept_tail);
  }

  void Clear() { length_ = 0; }

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }
  char& operator[](std::size_t i) { return chars_[i]; }
  char operator[](std::size_t i) const { return chars_[i]; }
  std::string_view view() const { return {chars_.data(), length_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT: read access everywhere

  friend bool operator==(const BoundedText& a, const BoundedText& b) { return a.view() == b.view(); }
  friend bool operator==(const BoundedText& a, std::string_view b) { return a.view() == b; }

 private:
  void CopyFrom(const BoundedText& other) {
    length_ = other.length_;
    CopyShort(chars_.data(), other.chars_.data(), length_);
  }

  // Only the first length_ characters are ever read, so the rest needs no initialising.
  std::array<char, Limit> chars_;
  std::uint8_t length_ = 0;
};

using TextLine = BoundedText<255>;

// A line of any length, with the editing operations of TextLine. It grows as
// edits need, up to a limit set at run time; an edit that would take it past
// the limit is cut there like a TextLine's, and the line remembers that it
// hit the limit, so that a run can give up a line that grows without end
// instead of taking all memory.
class LongLine {
 public:
  static constexpr std::size_t kDefaultLimit = std::size_t{1} << 20;

  LongLine() = default;
  LongLine(std::string_view text) { Assign(text); }  // NOLINT: like TextLine
  LongLine& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  // At least the longest line to be held; a line over it is cut and marked.
  void SetLimit(std::size_t limit) {
    limit_ = limit;
    if (chars_.size() > limit_) {  // cut and marked like an edit
      hitLimit_ = true;
      chars_.resize(limit_);
    }
  }
  std::size_t limit() const { return limit_; }
  // Whether an edit since the last ClearHitLimit was cut at the limit.
  bool hitLimit() const { return hitLimit_; }
  void ClearHitLimit() { hitLimit_ = false; }
  void MarkHitLimit() { hitLimit_ = true; }

  void Assign(std::string_view text) {
    // text may lie inside this line
    if (text.size() > limit_) {
      hitLimit_ = true;
      text = text.substr(0, limit_);
    }
    chars_.assign(text.data(), text.size());
  }

  // Replace at the end, without the general replace's moves.
  void Append(std::string_view text) {
    chars_.append(text.data(), text.size());
    if (chars_.size() > limit_) {
      hitLimit_ = true;
      chars_.resize(limit_);
    }
  }
  void Insert(std::size_t index, std::string_view text) { Replace(index, 0, text); }
  void Erase(std::size_t index, std::size_t count) { Replace(index, count, {}); }

  // Erase(index, count) then Insert(index, text); text must not lie inside this line.
  void Replace(std::size_t index, std::size_t count, std::string_view text) {
    if (index > chars_.size()) return;
    count = std::min(count, chars_.size() - index);
    chars_.replace(index, count, text.data(), text.size());
    if (chars_.size() > limit_) {
      hitLimit_ = true;
      chars_.resize(limit_);
    }
  }

  // Takes the characters of text (at most the limit) in exchange for its
  // own, copying none: a step that writes its result into scratch space
  // swaps it in, and the old characters are the scratch for the next.
  void Swap(LineString& text) {
    TAGLOOM_CHECK(text.size() <= limit_);
    chars_.swap(text);
  }

  void Clear() { chars_.clear(); }
  void Reserve(std::size_t size) { chars_.reserve(size); }

  std::size_t size() const { return chars_.size(); }
  bool empty() const { return chars_.empty(); }
  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }
  char& operator[](std::size_t i) { return chars_[i]; }
  char operator[](std::size_t i) const { return chars_[i]; }
  std::string_view view() const { return chars_; }
  std::string str() const { return std::string(chars_.view()); }
  operator std::string_view() const { return view(); }  // NOLINT: read access everywhere

  friend bool operator==(const LongLine& a, const LongLine& b) { return a.view() == b.view(); }
  friend bool operator==(const LongLine& a, std::string_view b) { return a.view() == b; }

 private:
  LineString chars_;
  std::size_t limit_ = kDefaultLimit;
  bool hitLimit_ = false;
};

// The most a line of this type holds: where edits cut it.
template <std::size_t Limit>
std::size_t LineLimit(const BoundedText<Limit>&) {
  return Limit;
}
inline std::size_t LineLimit(const LongLine& line) { return line.limit(); }

}  // namespace tagloom
