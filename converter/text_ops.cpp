/*
 * Folds, compares, trims, searches and pads text byte by byte; the folding functions share one
 * in-place routine, and only Trim returns a view into its argument instead of a new value.
 */
#include "converter/text_ops.h"

#include "converter/word_ops.h"

namespace tagloom {

// Source and destination are the same buffer, so UpperCaseCopy must accept full overlap.
void UpperCaseInPlace(char* text, std::size_t size) { UpperCaseCopy(text, size, text); }

TextLine UpperCase(std::string_view text) {
  TextLine result(text);
  UpperCaseInPlace(result.data(), result.size());
  return result;
}

std::string UpperCaseString(std::string_view text) {
  std::string result(text);
  UpperCaseInPlace(result.data(), result.size());
  return result;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCase(a[i]) != UpperCase(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  // Without the cast, a signed char would make codes 128 to 255 negative and trim them as blanks.
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t Position(std::string_view pattern, std::string_view text) {
  // find would report an empty pattern at index 0, giving 1 here.
  if (pattern.empty()) return 0;
  const std::size_t found = text.find(pattern);
  return found == std::string_view::npos ? 0 : found + 1;
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string result(text);
  if (result.size() < width) result.append(width - result.size(), ' ');
  return result;
}

std::string PadLeft(std::string_view text, std::size_t width) {
  std::string result(text);
  // The size test keeps the unsigned subtraction from wrapping.
  if (result.size() < width) result.insert(0, width - result.size(), ' ');
  return result;
}

}  // namespace tagloom
