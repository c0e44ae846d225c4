#include "converter/translator.h"

#include "converter/replace.h"
#include "converter/text_ops.h"

namespace tagloom {
namespace {

bool Contains(const TextLine& line, std::string_view text) { return Position(text, line) != 0; }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

void LineTranslator::Translate(TextLine& line) {
  if (Trim(line).empty()) {
    if (!options_.reverse && options_.blankLineParagraphs) line = kParagraph;
    return;  // blank lines keep the auto modes and get no mark or suffix
  }

  ApplyAutoCodes(line);
  ApplyTable(line);

  if ((modes_.unorderedList || modes_.orderedList) && !Contains(line, "\\li1") && !Contains(line, "<LI>") &&
      !Contains(line, "<UL>")) {
    line.Insert(0, kListItemMark);
  }
  if (modes_.newLine || options_.lineBreakEachLine) line.Append(kLineBreakSuffix);
}

// The six auto codes in the translator's own order, which differs from the
// listing order: both codes of one mode on one line leave the mode off.
void LineTranslator::ApplyAutoCodes(TextLine& line) {
  if (ReplaceIfPresent(line, "\\ULIST1", "<UL>")) modes_.unorderedList = true;
  if (ReplaceIfPresent(line, "\\OLIST1", "<OL>")) modes_.orderedList = true;
  if (ReplaceIfPresent(line, "\\ULIST0", "</UL>")) {
    // The line that closes an unordered list is still an item, unless it
    // is only the closing tag or also opens a list.
    if (!StartsWith(Trim(line), "</UL>") && !Contains(line, "<UL>")) line.Insert(0, kListItemMark);
    modes_.unorderedList = false;
  }
  if (ReplaceIfPresent(line, "\\OLIST0", "</OL>")) modes_.orderedList = false;
  if (ReplaceIfPresent(line, "\\AUTONL1", "<BR>")) modes_.newLine = true;
  if (ReplaceIfPresent(line, "\\AUTONL0", "")) modes_.newLine = false;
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
