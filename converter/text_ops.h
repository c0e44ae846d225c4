// The shared text operations. Case folding touches only the letters a to z;
// characters 128 to 255 are never changed or folded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "converter/text_line.h"

namespace tagloom {

constexpr char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper-cases a to z in place.
void UpperCaseInPlace(char* text, std::size_t size);

TextLine UpperCase(std::string_view text);
std::string UpperCaseString(std::string_view text);

// True when the two texts are equal after UpperCase.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Removes every character with code 0 to 32 from both ends.
std::string_view Trim(std::string_view text);

// Position search: the 1-based position of the first exact occurrence of
// pattern in text, 0 when there is none; an empty pattern is never found.
std::size_t Position(std::string_view pattern, std::string_view text);

// Appends blanks until text is width characters long; never cuts.
std::string PadRight(std::string_view text, std::size_t width);
// Puts blanks in front until text is width characters long; never cuts.
std::string PadLeft(std::string_view text, std::size_t width);

}  // namespace tagloom
