// What tagloom's runs show on the console: the line that names both files,
// a progress mark per line read, and the count line at the end.
#pragma once

#include <cstdint>
#include <string_view>

#include "converter/console.h"
#include "converter/document_run.h"

namespace tagloom {

class ConsoleProgress : public RunReport {
 public:
  explicit ConsoleProgress(Console& console) : console_(console) {}
  void LineRead(std::int64_t) override { console_.ProgressMark(); }
  void LinesRead(std::int64_t, std::int64_t count) override { console_.ProgressMarks(static_cast<std::size_t>(count)); }

 private:
  Console& console_;
};

// Converting TagLoom source "A.TXT" to HTML source "A.HTM", with the name
// parts of both names (or the other way round in reverse).
void WriteConversionLine(Console& console, std::string_view sourceName, std::string_view targetName,
                         std::string_view nameSeparators, bool reverse);
// Decoding from, with both names whole.
void WriteCleanupLine(Console& console, std::string_view sourceName, std::string_view targetName);
// Ends the line of progress marks and counts the lines.
void WriteCountLine(Console& console, std::int64_t lineCounter);

}  // namespace tagloom
