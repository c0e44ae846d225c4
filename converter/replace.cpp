#include "converter/replace.h"

#include "converter/text_ops.h"

namespace tagloom {
namespace {

// 0-based position of the first occurrence of key in text, or npos.
std::size_t FindFirst(std::string_view key, std::string_view text) { return text.find(key); }

// Whether key (upper-cased) occurs in UpperCase(text), folding as it reads.
bool OccursFolded(std::string_view key, std::string_view text) {
  if (key.size() > text.size()) return false;
  for (std::size_t at = 0; at + key.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < key.size() && UpperCase(text[at + k]) == key[k]) ++k;
    if (k == key.size()) return true;
  }
  return false;
}

}  // namespace

std::uint32_t ReplaceAll(std::string_view find, std::string_view replacement, TextLine& target) {
  if (find.empty() || target.empty() || EqualsIgnoringCase(find, replacement)) return 0;
  if (find.size() > TextLine::kLimit) return 0;  // can never occur in a line

  // The first search of the shadow finds what a search of the line that
  // folds as it reads finds; where that finds nothing, no shadow is made.
  const TextLine key = UpperCase(find);
  if (!OccursFolded(key, target)) return 0;
  TextLine shadow = target;
  UpperCaseInPlace(shadow.data(), shadow.size());

  std::uint32_t count = 0;
  std::size_t position = FindFirst(key, shadow);
  while (position != std::string_view::npos && count < kReplaceRoundLimit) {
    ++count;
    target.Erase(position, find.size());
    target.Insert(position, replacement);
    shadow.Erase(position, find.size());
    shadow.Insert(position, replacement);
    const std::size_t next = FindFirst(key, shadow);
    if (next == position) break;
    position = next;
  }
  return count;
}

bool ReplaceIfPresent(TextLine& target, std::string_view code, std::string_view replacement) {
  const TextLine key = UpperCase(Trim(code));
  const TextLine line = UpperCase(target);
  if (Position(key, Trim(line)) == 0) return false;
  ReplaceAll(code, replacement, target);
  return true;
}

}  // namespace tagloom
