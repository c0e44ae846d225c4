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
    ApplyAutoCodes(line, nullptr, nullptr);
    ApplyTable(line);
  } else {
    // The auto codes are probes of the table pass's matcher: the auto-code
    // step can only change a line that holds one of them.
    const ReplaceSequence& pass = TablePass();
    CodeSet found;
    CodePlaces places;
    pass.Scan(line, found, places);
    if (pass.AnyProbe(found)) {
      ApplyAutoCodes(line, &pass, &found);
      pass.Scan(line, found, places);
    }
    pass.Apply(line, found, places);
  }

  if ((modes_.unorderedList || modes_.orderedList) && !Contains(line, "\\li1") && !Contains(line, "<LI>") &&
      !Contains(line, "<UL>")) {
    line.Insert(0, kListItemMark);
  }
  if (modes_.newLine || options_.lineBreakEachLine) line.Append(kLineBreakSuffix);
}

// With the table pass given, found holds what its matcher found in the line,
// and an auto code that it did not find is passed over: replace-if-present
// would not find it either. After every code that was present the line is
// searched again.
void LineTranslator::ApplyAutoCodes(TextLine& line, const ReplaceSequence* pass, const CodeSet* scanned) {
  CodeSet found;
  if (scanned != nullptr) found = *scanned;
  CodePlaces places;
  bool stale = false;
  auto present = [&](AutoOrder order) {
    if (pass != nullptr) {
      if (stale) pass->Scan(line, found, places);
      if (!found.Contains(pass->ProbeNumber(order))) return false;
      stale = true;
    }
    return ReplaceIfPresent(line, kAutoSteps[order].code, kAutoSteps[order].replacement);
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

const ReplaceSequence& LineTranslator::TablePass() {
  const std::size_t direction = options_.reverse ? 1 : 0;
  std::optional<ReplaceSequence>& pass = passes_[direction];
  if (!pass || passRevisions_[direction] != table_.revision()) {
    std::vector<ReplaceStep> steps;
    for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
      if (!table_.IsActive(row)) continue;
      const std::string own(table_.OwnCode(row));
      const std::string html(table_.HtmlCode(row));
      steps.push_back(options_.reverse ? ReplaceStep{html, own} : ReplaceStep{own, html});
    }
    std::vector<std::string_view> probes;
    for (const AutoStep& autoStep : kAutoSteps) probes.push_back(autoStep.code);
    pass.emplace(steps, probes);
    passRevisions_[direction] = table_.revision();
  }
  return *pass;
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
