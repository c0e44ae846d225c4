// TAGLOOM.INI: a positional file whose line N (1 to 81) sets row N of the
// code table when it holds an "=": own code before it, HTML code after it.
#pragma once

#include <string_view>

#include "converter/code_table.h"
#include "converter/text_file.h"

namespace tagloom {

inline constexpr std::string_view kConfigurationFileName = "TAGLOOM.INI";

// Divides line at its first "=" into the trimmed own code and the trimmed
// HTML code. Returns false, leaving both outputs alone, when there is no "=".
bool SplitAtEquals(std::string_view line, std::string_view& ownCode, std::string_view& htmlCode);

// Reads the open file into the table. Every failure is silent: the rows set
// by the lines before it stay set. Does not close the file.
void LoadConfiguration(CodeTable& table, LineReader& file);

}  // namespace tagloom
