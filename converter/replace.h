// Replace-all: the one text primitive under the translator and the cleanup.
#pragma once

#include <cstdint>
#include <string_view>

#include "converter/text_line.h"

namespace tagloom {

// A replacement whose text brings the key back at a new place can in theory
// move the occurrence around a full line forever; a line of 255 characters
// never needs more rounds than this, so the cap only stops such cycles.
inline constexpr std::uint32_t kReplaceRoundLimit = 1u << 20;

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
// ends after kReplaceRoundLimit replacements.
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
