/*
 * Each function formats its message from its arguments alone and writes it at once, keeping no
 * state; the conversion message shortens both names through ExtractFileName, the cleanup message
 * does not.
 */
#include "frontend/run_console.h"

#include <string>

#include "converter/runs.h"

namespace tagloom {

void WriteConversionLine(Console& console, std::string_view sourceName, std::string_view targetName,
                         std::string_view nameSeparators, bool reverse) {
  console.WriteLine(std::string(reverse ? "Converting HTML source \"" : "Converting TagLoom source \"") +
                    std::string(ExtractFileName(sourceName, nameSeparators)) +
                    (reverse ? "\" to TagLoom source \"" : "\" to HTML source \"") +
                    std::string(ExtractFileName(targetName, nameSeparators)) + "\"");
}

void WriteCleanupLine(Console& console, std::string_view sourceName, std::string_view targetName) {
  console.WriteLine("Decoding from " + std::string(sourceName) + " to " + std::string(targetName));
}

void WriteCountLine(Console& console, std::int64_t lineCounter) {
  // Progress marks leave the output in the middle of a line, so without this empty write the count
  // would follow the last mark.
  console.WriteLine("");
  console.WriteLine(std::to_string(lineCounter) + " lines processed.");
}

}  // namespace tagloom
