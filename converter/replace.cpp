#include "converter/replace.h"

#include "converter/text_ops.h"

namespace tagloom {
namespace {

// 0-based position of the first occurrence of key in text, or npos.
std::size_t FindFirst(std::string_view key, std::string_view text) { return text.find(key); }

}  // namespace

std::uint32_t ReplaceAll(std::string_view find, std::string_view replacement, TextLine& target) {
  if (find.empty() || target.empty() || EqualsIgnoringCase(find, replacement)) return 0;
  if (find.size() > TextLine::kLimit) return 0;  // can never occur in a line

  TextLine shadow = target;
  UpperCaseInPlace(shadow.data(), shadow.size());
  const TextLine key = UpperCase(find);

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
