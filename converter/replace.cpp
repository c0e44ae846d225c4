#include "converter/replace.h"

#include "converter/text_ops.h"
#include "converter/word_ops.h"

namespace tagloom {
namespace {

// 0-based position of the first occurrence of key in text, or npos.
std::size_t FindFirst(std::string_view key, std::string_view text) { return text.find(key); }

// Whether key (upper-cased) occurs in UpperCase(text), folding as it reads.
bool OccursFolded(std::string_view key, std::string_view text) {
  if (key.empty() || key.size() > text.size()) return false;
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  const auto first = static_cast<unsigned char>(key[0]);
  const unsigned char firstLower = (first >= 'A' && first <= 'Z') ? static_cast<unsigned char>(first - 'A' + 'a') : first;
  const unsigned char* const past = base + (text.size() - key.size() + 1);
  for (const unsigned char* p = FindEitherByte(base, past, first, firstLower); p != past;
       p = FindEitherByte(p + 1, past, first, firstLower)) {
    const auto at = static_cast<std::size_t>(p - base);
    std::size_t k = 1;
    while (k < key.size() && UpperCase(text[at + k]) == key[k]) ++k;
    if (k == key.size()) return true;
  }
  return false;
}

}  // namespace

template <typename Line>
std::uint32_t ReplaceAll(std::string_view find, std::string_view replacement, Line& target) {
  if (find.empty() || target.empty() || EqualsIgnoringCase(find, replacement)) return 0;
  if (find.size() > LineLimit(target)) return 0;  // can never occur in a line

  // The first search of the shadow finds what a search of the line that
  // folds as it reads finds; where that finds nothing, no shadow is made.
  const std::string key = UpperCaseString(find);
  if (!OccursFolded(key, target)) return 0;
  Line shadow = target;
  UpperCaseInPlace(shadow.data(), shadow.size());

  ReplaceRounds rounds(target, key, replacement);
  std::uint32_t count = 0;
  std::size_t position = FindFirst(key, shadow);
  while (position != std::string_view::npos) {
    ++count;
    target.Erase(position, find.size());
    target.Insert(position, replacement);
    shadow.Erase(position, find.size());
    shadow.Insert(position, replacement);
    const std::size_t next = FindFirst(key, shadow);
    if (next == position || !rounds.GoOn(target, count, position, next)) break;
    position = next;
  }
  return count;
}

void FoldedBytes::Add(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(UpperCase(c));
    bits_[byte / 64] |= std::uint64_t{1} << (byte % 64);
  }
}

bool FoldedBytes::MayHold(std::string_view find) const {
  for (char c : find) {
    const auto byte = static_cast<unsigned char>(UpperCase(c));
    if (((bits_[byte / 64] >> (byte % 64)) & 1u) == 0) return false;
  }
  return true;
}

template <typename Line>
std::uint32_t ReplaceAll(std::string_view find, std::string_view replacement, Line& target, FoldedBytes& bytes) {
  if (!bytes.MayHold(find)) return 0;
  const std::uint32_t count = ReplaceAll(find, replacement, target);
  if (count != 0) bytes.Add(replacement);
  return count;
}

template <typename Line>
bool ReplaceIfPresent(Line& target, std::string_view code, std::string_view replacement) {
  // Trim and UpperCase commute (Trim drops only characters up to 32), so
  // the line is searched folding as it is read instead of copied upper-cased.
  const std::string key = UpperCaseString(Trim(code));
  if (!OccursFolded(key, Trim(std::string_view(target)))) return false;
  ReplaceAll(code, replacement, target);
  return true;
}

template std::uint32_t ReplaceAll(std::string_view, std::string_view, TextLine&);
template std::uint32_t ReplaceAll(std::string_view, std::string_view, LongLine&);
template std::uint32_t ReplaceAll(std::string_view, std::string_view, TextLine&, FoldedBytes&);
template std::uint32_t ReplaceAll(std::string_view, std::string_view, LongLine&, FoldedBytes&);
template bool ReplaceIfPresent(TextLine&, std::string_view, std::string_view);
template bool ReplaceIfPresent(LongLine&, std::string_view, std::string_view);

}  // namespace tagloom
