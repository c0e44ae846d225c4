// The line translator: one source line in, one target line out, in either
// direction, with the auto modes carried from line to line.
#pragma once

#include "converter/code_table.h"
#include "converter/text_line.h"

namespace tagloom {

// The six run options. All false at start; only the run setup sets them.
struct RunOptions {
  bool blankLineParagraphs = false;  // /BL+, /AUTOFULL
  bool lineBreakEachLine = false;    // /LB+
  bool autoHeaders = false;          // /AUTO, /AUTOFULL; cleared by /REV
  bool autoFull = false;             // /AUTOFULL
  bool cleanup = false;              // /CLEANUP
  bool reverse = false;              // /REV
};

// The three auto modes, switched by the auto codes and kept for a whole run.
struct AutoModes {
  bool unorderedList = false;
  bool orderedList = false;
  bool newLine = false;

  void SwitchOff() { *this = AutoModes{}; }
};

// The translator's own texts; the code table cannot change them.
inline constexpr std::string_view kParagraph = "<P>";
inline constexpr std::string_view kListItemMark = "<LI> ";
inline constexpr std::string_view kLineBreakSuffix = " <BR>";

class LineTranslator {
 public:
  LineTranslator(const CodeTable& table, const RunOptions& options) : table_(table), options_(options) {}

  // Translates one line in place: blank-line step, auto codes, table pass,
  // list-item mark, line-break suffix.
  void Translate(TextLine& line);

  AutoModes& modes() { return modes_; }
  const AutoModes& modes() const { return modes_; }

 private:
  void ApplyAutoCodes(TextLine& line);
  void ApplyTable(TextLine& line) const;

  const CodeTable& table_;
  const RunOptions& options_;
  AutoModes modes_;
};

}  // namespace tagloom
