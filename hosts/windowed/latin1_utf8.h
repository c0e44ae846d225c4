// The program's characters are single bytes (Latin-1 for the window);
// toolkits that draw and type UTF-8 need them converted both ways.
#pragma once

#include <string>
#include <string_view>

namespace tagloom::windowed {

// Latin-1 text (every byte is one character) as UTF-8, for toolkits that draw UTF-8.
std::string Latin1ToUtf8(std::string_view text);

// The characters of a UTF-8 key text as single bytes: code points up to 255
// stand for themselves, others become '?'; malformed bytes are taken as Latin-1.
std::string Utf8ToLatin1(std::string_view text);

}  // namespace tagloom::windowed
