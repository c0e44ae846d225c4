/*
 * Converts text between single-byte characters and UTF-8, one pass in each direction, with no
 * state kept between calls.
 */
#include "hosts/windowed/latin1_utf8.h"

#include <cstddef>

namespace tagloom::windowed {

std::string Latin1ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      utf8 += c;
    } else {
      // The top two bits go into the first byte and the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

std::string Utf8ToLatin1(std::string_view text) {
  std::string latin1;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4;
    }
    // Checking the length first keeps the loop below from reading past the end when a sequence is
    // cut short.
    bool wellFormed = length > 1 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      wellFormed = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!wellFormed) {
      latin1 += text[i];  // ASCII, or a stray byte taken as Latin-1
      ++i;
      continue;
    }
    const unsigned second = static_cast<unsigned char>(text[i + 1]) & 0x3F;
    const unsigned code = ((lead & 0x1Fu) << 6) | second;
    // 0xC3 0xA9 gives 0xE9, while 0xC4 0x80 gives 256 and so '?'.
    latin1 += (length == 2 && code <= 0xFF) ? static_cast<char>(code) : '?';
    i += length;
  }
  return latin1;
}

}  // namespace tagloom::windowed
