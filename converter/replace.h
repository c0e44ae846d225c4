// Replace-all: the one text primitive under the translator and the cleanup.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include "converter/text_line.h"

namespace tagloom {

// A replacement whose text brings the key back at a new place can in theory
// move the occurrence around a full line forever; a line of 255 characters
// never needs more rounds than this, so the cap only stops such cycles.
inline constexpr std::uint32_t kReplaceRoundLimit = 1u << 20;

// When the rounds of one replace-all stop, besides the end of its
// occurrences and the progress test. A TextLine gets kReplaceRoundLimit
// rounds. A LongLine gets as many per character as a full TextLine does, so
// that a long line full of codes is replaced whole, and it stops as soon as
// it hits its limit: the run gives such a line up. It also stops when the
// replacement, which holds the find text at selfAt, has brought it back at
// that place round after round: once what precedes it is the replacement's
// own text, every further round is the same, and the line would grow by
// the same each time until it hits its limit.
class ReplaceRounds {
 public:
  // key: the find text upper-cased; replacement as written.
  template <typename Line>
  ReplaceRounds(const Line& target, std::string_view key, std::string_view replacement) {
    if constexpr (std::is_same_v<Line, LongLine>) {
      const std::uint64_t perCharacter = kReplaceRoundLimit / (TextLine::kLimit + 1);
      limit_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
          perCharacter * target.size(), kReplaceRoundLimit, std::numeric_limits<std::uint32_t>::max()));
      selfAt_ = replacement.find(key);
      repeatsSeen_ = key.size() + 1;
    }
  }

  // After round count, made at position, with the next occurrence at next:
  // whether another round is to be made. Marks a LongLine that will grow
  // until its limit.
  template <typename Line>
  bool GoOn(Line& target, std::uint32_t count, std::size_t position, std::size_t next) {
    if constexpr (std::is_same_v<Line, LongLine>) {
      if (target.hitLimit()) return false;
      if (selfAt_ == 0 || selfAt_ == std::string_view::npos || next != position + selfAt_) {
        repeats_ = 0;
      } else if (++repeats_ >= repeatsSeen_) {
        target.MarkHitLimit();
        return false;
      }
    }
    return count < limit_;
  }

 private:
  std::uint32_t limit_ = kReplaceRoundLimit;
  std::size_t selfAt_ = std::string_view::npos;
  std::size_t repeatsSeen_ = 0;
  std::size_t repeats_ = 0;
};

// Replaces occurrences of find in target by replacement, matching a to z in
// either case, and returns how many replacements were made.
//
// Refused (target unchanged, result 0) when find or target is empty, or when
// find and replacement are equal apart from the case of a to z.
// Each round searches the upper-cased shadow of the line from its start and
// replaces the first occurrence in line and shadow alike; the replacement
// goes into the shadow as written, so its lower-case letters never match
// again. The call ends when no occurrence is left, or when the next
// occurrence starts where the last replacement was made (the progress test).
// The line is cut at 255 characters after every replacement. The call also
// ends after kReplaceRoundLimit replacements (see ReplaceRounds).
// Works on a TextLine or, for lines of any length, a LongLine (cut at its limit).
template <typename Line>
std::uint32_t ReplaceAll(std::string_view find, std::string_view replacement, Line& target);

// The bytes of a line, folded as replace-all folds them, kept as a set that
// may hold more than the line does: a find text with a byte outside it
// cannot occur in the line, so the plain table pass and the plain strip
// skip it without searching. After a replacement, adding the replacement's
// bytes keeps it a superset of the line's.
class FoldedBytes {
 public:
  explicit FoldedBytes(std::string_view text) { Add(text); }
  void Add(std::string_view text);
  bool MayHold(std::string_view find) const;

 private:
  std::uint64_t bits_[4] = {};
};

// ReplaceAll, skipped when bytes say find cannot be in target; bytes is kept up to date.
template <typename Line>
std::uint32_t ReplaceAll(std::string_view find, std::string_view replacement, Line& target, FoldedBytes& bytes);

// Replaces code by replacement when the line contains it, ignoring the case
// of a to z and blanks around the code. Returns whether it was present.
template <typename Line>
bool ReplaceIfPresent(Line& target, std::string_view code, std::string_view replacement);

}  // namespace tagloom
