// The two runs that carry a whole file through the converter: the conversion
// run (own codes to HTML, or back with reverse) and the cleanup run (strip
// every known code). Both hold one line at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "converter/code_table.h"
#include "converter/console.h"
#include "converter/replace_sequence.h"
#include "converter/text_file.h"
#include "converter/translator.h"

namespace tagloom {

struct RunFiles {
  std::string_view sourceName;
  std::string_view targetName;
  LineReader& sourceFile;
  LineWriter& targetFile;
};

enum class RunOutcome {
  kFinished,    // both files closed, count line written
  kFileFailed,  // a read, write or close failed: the caller reports "Error writing to " and the target
};

// The name part of a path: the characters after the last separator (or NUL),
// at most the first 64 of them. Separators are ":\\" on DOS-style systems, "/" on POSIX.
std::string_view ExtractFileName(std::string_view path, std::string_view separators);

// The structural tags that the cleanup run removes after all codes, in order.
inline constexpr std::string_view kStructuralTags[] = {"<HEAD>",  "<TITLE>",  "<BODY>",  "<HTML>",
                                                       "</HEAD>", "</TITLE>", "</BODY>", "</HTML>"};

// The credit text of the target's second line.
inline constexpr std::string_view kCreditComment =
    "<! Created by TAGLOOM v1.0 - plain text with backslash codes to HTML and back >";

struct ConversionContext {
  RunFiles files;
  std::string_view nameSeparators;
  LineTranslator& translator;  // auto modes switched off by the caller
  const RunOptions& options;
  Console& console;
  std::int64_t& lineCounter;  // zeroed by the caller
};

RunOutcome ConversionRun(const ConversionContext& context);

// Strips one line: every active row's own code then HTML code, the auto codes,
// the structural tags, each by replace-all with the empty text. The plain way.
void StripLine(const CodeTable& table, TextLine& line);

// The same strip through a replace sequence built once from the table, which
// skips the codes that are not in the line. Gives the lines StripLine gives.
class LineStripper {
 public:
  explicit LineStripper(const CodeTable& table);
  void Strip(TextLine& line) const { sequence_.Apply(line); }

 private:
  ReplaceSequence sequence_;
};

RunOutcome CleanupRun(const RunFiles& files, const CodeTable& table, Console& console, std::int64_t& lineCounter);
// The same with a stripper built beforehand, so that the run allocates
// nothing large once its target exists.
RunOutcome CleanupRun(const RunFiles& files, const LineStripper& stripper, Console& console,
                      std::int64_t& lineCounter);

}  // namespace tagloom
