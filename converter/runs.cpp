/*
 * Finds the name part of a path and strips codes from lines in two ways. StripLine runs one
 * replace-all after another over the line, while LineStripper hands the same codes, as a list of
 * steps, to a replace sequence. Both take them in the same order, so a change to one needs the
 * same change in the other.
 */
#include "converter/runs.h"

#include <string>

#include "converter/replace.h"
#include "converter/text_ops.h"

namespace tagloom {

std::string_view ExtractFileName(std::string_view path, std::string_view separators) {
  std::size_t start = path.size();
  while (start > 0) {
    const char c = path[start - 1];
    if (c == '\0' || separators.find(c) != std::string_view::npos) break;
    --start;
  }
  return path.substr(start, 64);
}

template <typename Line>
void StripLine(const CodeTable& table, Line& line) {
  FoldedBytes bytes(line);
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    ReplaceAll(table.OwnCode(row), "", line, bytes);
    ReplaceAll(table.HtmlCode(row), "", line, bytes);
  }
  // Each removal joins what stood on its two sides, which can form a code that a later step
  // removes, so the order affects the result.
  for (const AutoCode& autoCode : kAutoCodes) ReplaceAll(autoCode.code, "", line, bytes);
  for (std::string_view tag : kStructuralTags) ReplaceAll(tag, "", line, bytes);
}

namespace {

std::vector<ReplaceStep> StripSteps(const CodeTable& table) {
  std::vector<ReplaceStep> steps;
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    steps.push_back({std::string(table.OwnCode(row)), ""});
    steps.push_back({std::string(table.HtmlCode(row)), ""});
  }
  for (const AutoCode& autoCode : kAutoCodes) steps.push_back({std::string(autoCode.code), ""});
  for (std::string_view tag : kStructuralTags) steps.push_back({std::string(tag), ""});
  return steps;
}

}  // namespace

template void StripLine(const CodeTable&, TextLine&);
template void StripLine(const CodeTable&, LongLine&);

LineStripper::LineStripper(const CodeTable& table) : sequence_(StripSteps(table)) {}

}  // namespace tagloom
