/*
 * Overwrites rows of the code table from a text file, taking each line's position as the row
 * number.
 */
#include "converter/configuration.h"

#include <cstdint>

#include "converter/text_ops.h"

namespace tagloom {

bool SplitAtEquals(std::string_view line, std::string_view& ownCode, std::string_view& htmlCode) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  ownCode = Trim(line.substr(0, equals));
  htmlCode = Trim(line.substr(equals + 1));
  return true;
}

void LoadConfiguration(CodeTable& table, LineReader& file) {
  std::uint16_t lineNumber = 0;
  TextLine line;
  while (file.ReadLine(line) == LineReader::Result::kLine) {
    ++lineNumber;
    if (lineNumber > CodeTable::kLastRow) break;
    std::string_view ownCode;
    std::string_view htmlCode;
    if (SplitAtEquals(line, ownCode, htmlCode)) table.SetCodes(lineNumber, ownCode, htmlCode);
  }
}

}  // namespace tagloom
