#include "converter/translator.h"

#include "converter/replace.h"
#include "converter/text_ops.h"

namespace tagloom {
namespace {

bool Contains(const TextLine& line, std::string_view text) { return Position(text, line) != 0; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

struct AutoStep {
  std::string_view code;
  std::string_view replacement;
};

// The six auto codes in the translator's own order, which differs from the
// listing order: both codes of one mode on one line leave the mode off.
constexpr AutoStep kAutoSteps[] = {{"\\ULIST1", "<UL>"},  {"\\OLIST1", "<OL>"},  {"\\ULIST0", "</UL>"},
                                   {"\\OLIST0", "</OL>"}, {"\\AUTONL1", "<BR>"}, {"\\AUTONL0", ""}};
enum AutoOrder : std::size_t { kUnorderedOn, kOrderedOn, kUnorderedOff, kOrderedOff, kNewLineOn, kNewLineOff };

}  // namespace

void LineTranslator::Translate(TextLine& line) {
  if (Trim(line).empty()) {
    if (!options_.reverse && options_.blankLineParagraphs) line = kParagraph;
    return;  // blank lines keep the auto modes and get no mark or suffix
  }

  if (plain_) {
    ApplyAutoCodes(line, false);
    ApplyTable(line);
  } else {
    // The auto codes are probes of the table pass's matcher: the auto-code
    // step can only change a line that holds one of them, and after it the
    // line is listed again.
    const ReplaceSequence& pass = TablePass();
    occurrences_.clear();
    if (!pass.List(line, occurrences_) || pass.AnyProbe(occurrences_)) {
      ApplyAutoCodes(line, true);
      pass.Apply(line);
    } else {
      pass.Apply(line, occurrences_);
    }
  }

  if ((modes_.unorderedList || modes_.orderedList) && !Contains(line, "\\li1") && !Contains(line, "<LI>") &&
      !Contains(line, "<UL>")) {
    line.Insert(0, kListItemMark);
  }
  if (modes_.newLine || options_.lineBreakEachLine) line.Append(kLineBreakSuffix);
}

// The auto codes have no blanks around them, so one is present (for
// replace-if-present) exactly when it occurs in the line ignoring case, and
// then replace-all replaces at least one occurrence: with prepared, the
// prepared replace-all's count tells both.
void LineTranslator::ApplyAutoCodes(TextLine& line, bool prepared) {
  static const std::vector<PreparedReplace> preparedSteps = [] {
    std::vector<PreparedReplace> steps;
    for (const AutoStep& step : kAutoSteps) steps.emplace_back(step.code, step.replacement);
    return steps;
  }();
  auto present = [&](AutoOrder order) {
    if (!prepared) return ReplaceIfPresent(line, kAutoSteps[order].code, kAutoSteps[order].replacement);
    return preparedSteps[order].Apply(line) != 0;
  };

  if (present(kUnorderedOn)) modes_.unorderedList = true;
  if (present(kOrderedOn)) modes_.orderedList = true;
  if (present(kUnorderedOff)) {
    // The line that closes an unordered list is still an item, unless it
    // is only the closing tag or also opens a list.
    if (!StartsWith(Trim(line), "</UL>") && !Contains(line, "<UL>")) line.Insert(0, kListItemMark);
    modes_.unorderedList = false;
  }
  if (present(kOrderedOff)) modes_.orderedList = false;
  if (present(kNewLineOn)) modes_.newLine = true;
  if (present(kNewLineOff)) modes_.newLine = false;
}

const ReplaceSequence& LineTranslator::BuildTablePass(std::size_t direction) {
  const bool reverse = direction == 1;
  std::vector<ReplaceStep> steps;
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table_.IsActive(row)) continue;
    const std::string own(table_.OwnCode(row));
    const std::string html(table_.HtmlCode(row));
    steps.push_back(reverse ? ReplaceStep{html, own} : ReplaceStep{own, html});
  }
  std::vector<std::string_view> probes;
  for (const AutoStep& autoStep : kAutoSteps) probes.push_back(autoStep.code);
  passes_[direction].emplace(steps, probes);
  passRevisions_[direction] = table_.revision();
  return *passes_[direction];
}

void LineTranslator::ApplyTable(TextLine& line) const {
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table_.IsActive(row)) continue;
    if (options_.reverse) {
      ReplaceAll(table_.HtmlCode(row), table_.OwnCode(row), line);
    } else {
      ReplaceAll(table_.OwnCode(row), table_.HtmlCode(row), line);
    }
  }
}

}  // namespace tagloom
