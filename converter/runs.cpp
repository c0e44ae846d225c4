/*
 * Removes every code and structural tag from a line, and cuts the name part out of a path.
 * StripLine replaces code after code directly, while LineStripper turns the same list into steps
 * once, in its constructor, and reuses them for each line. StripInto offers a line to the optional
 * direct pass only, so its caller must handle kNotTaken.
 */
#include "converter/runs.h"

#include <algorithm>
#include <string>

#include "converter/check.h"
#include "converter/replace.h"
#include "converter/text_ops.h"

namespace tagloom {

// The result is a view into path, empty when path ends in a separator. With separators ":\\",
// "C:\dir\a.txt" stops at start 7 and gives "a.txt".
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
  for (const AutoCode& autoCode : kAutoCodes) ReplaceAll(autoCode.code, "", line, bytes);
  for (std::string_view tag : kStructuralTags) ReplaceAll(tag, "", line, bytes);
}

namespace {

// The order must match StripLine's, since one removal can form a later code: where <B> is an
// active code, "<HE<B>AD>" becomes "<HEAD>", which the tag steps then remove.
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

// The template's body is visible only here, so another line type needs its own instantiation to
// link.
template void StripLine(const CodeTable&, TextLine&);
template void StripLine(const CodeTable&, LongLine&);

LineStripper::LineStripper(const CodeTable& table, bool withDirectPass) : sequence_(StripSteps(table)) {
  if (!withDirectPass || sequence_.OnePassKind() != OnePassReplace::Kind::kRemoving) return;
  direct_.emplace(std::vector<DirectPass::Code>{}, DirectPass::StepsOf(sequence_), sequence_, true);
  if (!direct_->built()) direct_.reset();
}

std::size_t LineStripper::StripInto(std::string_view line, char* out, std::uint64_t firstStartByte,
                                    const std::uint64_t* startBytes, const void* prepared) const {
  if (!StripsInto()) return kNotTaken;
  AutoModes none;
  // Clamped before narrowing, so a start of 300 in a 40-byte line becomes 40.
  const std::size_t from =
      startBytes == nullptr ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(firstStartByte, line.size()));
  const std::size_t written = direct_->ApplyTo(line, from, startBytes, none, out, true, prepared);
#if defined(TAGLOOM_CHECKS)
  if (written != kNotTaken) {
    // The general way strips the same.
    TextLine general(line);
    sequence_.Apply(general);
    TAGLOOM_CHECK(general.view() == std::string_view(out, written));
  }
#endif
  return written;
}

}  // namespace tagloom
