/*
 * Scans a document line by line for the table's codes and the auto codes, and hands each finding
 * to a sink. The constructor gathers the codes first and then links on codes to their off codes,
 * so that scanning needs only lookups. CheckLine numbers the lines itself and carries the open
 * depth of each pair from line to line, so it must see every line once and in order. Finish then
 * reports the pairs still open.
 */
#include "converter/notation_check.h"

#include <algorithm>

#include "converter/text_ops.h"

namespace tagloom {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// HTML lets these elements end without an end tag.
bool OpensOptionalEndElement(std::string_view htmlCode) {
  // The whole HTML code must match, so a <P> carrying attributes is not exempted.
  return EqualsIgnoringCase(htmlCode, "<P>") || EqualsIgnoringCase(htmlCode, "<LI>");
}

constexpr std::string_view kAutoNewLineOn = "\\AUTONL1";

}  // namespace

NotationChecker::NotationChecker(const CodeTable& table) {
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (table.IsActive(row)) AddCode(table.OwnCode(row));
  }
  for (const AutoCode& autoCode : kAutoCodes) AddCode(autoCode.code);
  DerivePairs(table);
}

void NotationChecker::AddCode(std::string_view written) {
  const std::string folded = UpperCaseString(written);
  for (const Code& code : codes_) {
    if (code.folded == folded) return;
  }
  // Indices, not pointers, because codes_ may reallocate while codes are still being added.
  byFirstChar_[folded.front()].push_back(codes_.size());
  codes_.push_back({folded, std::string(written)});
}

void NotationChecker::DerivePairs(const CodeTable& table) {
  auto find = [&](const std::string& folded) -> Code* {
    for (Code& code : codes_) {
      if (code.folded == folded) return &code;
    }
    return nullptr;
  };
  // Tries the spellings an off code may have: \AUTONL1 finds \AUTONL0; \H2 looks for \H02, as \H1
  // does for \H01 once \H0 is not found. A code ending in no digit is looked up reversed, (*
  // giving *), and one ending in 0 opens nothing.
  auto offCodeOf = [&](const std::string& on) -> Code* {
    const char last = on.back();
    const std::string stem = on.substr(0, on.size() - 1);
    if (last == '1') {
      if (Code* off = find(stem + "0")) return off;
    }
    if (last >= '1' && last <= '9') return find(stem + "0" + last);
    if (!IsDigit(last)) return find(std::string(on.rbegin(), on.rend()));
    return nullptr;
  };
  auto pair = [&](std::string_view written, bool exempt) {
    Code* on = find(UpperCaseString(written));
    // The first pairing wins, and a code has one role at most. An exempt code stays known to the
    // scan.
    if (exempt || on->opens >= 0 || on->closes >= 0) return;
    Code* off = offCodeOf(on->folded);
    if (off == nullptr || off == on || off->opens >= 0 || off->closes >= 0) return;
    on->opens = off->closes = static_cast<int>(pairs_.size());
    pairs_.push_back({on->written});
  };

  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (table.IsActive(row)) pair(table.OwnCode(row), OpensOptionalEndElement(table.HtmlCode(row)));
  }
  for (const AutoCode& autoCode : kAutoCodes) pair(autoCode.code, autoCode.code == kAutoNewLineOn);
}

const NotationChecker::Code* NotationChecker::LongestCodeAt(std::string_view folded, std::size_t index) const {
  const auto candidates = byFirstChar_.find(folded[index]);
  if (candidates == byFirstChar_.end()) return nullptr;
  const Code* longest = nullptr;
  for (std::size_t i : candidates->second) {
    const Code& code = codes_[i];
    // With \B1 and \B10 both known, the text \B10 must count as the longer one.
    if (longest != nullptr && code.folded.size() <= longest->folded.size()) continue;
    if (folded.substr(index, code.folded.size()) == code.folded) longest = &code;
  }
  return longest;
}

void NotationChecker::Count(const Code& code) {
  if (code.opens >= 0) {
    Pair& pair = pairs_[static_cast<std::size_t>(code.opens)];
    if (pair.depth++ == 0) pair.firstLine = lineNumber_;
  } else if (code.closes >= 0) {
    Pair& pair = pairs_[static_cast<std::size_t>(code.closes)];
    // An off code with nothing open is ignored, so it cannot cancel a later on code.
    if (pair.depth > 0) --pair.depth;
  }
}

void NotationChecker::CheckLine(std::string_view line, const Sink& sink) {
  ++lineNumber_;
  if (line.size() > kLineLimit) {
    sink({NotationFinding::Kind::kLongLine, lineNumber_, "", line.size(), 0});
  }
  const std::string folded = UpperCaseString(line);
  std::size_t i = 0;
  while (i < line.size()) {
    if (const Code* code = LongestCodeAt(folded, i)) {
      Count(*code);
      i += code->folded.size();
      continue;
    }
    if (line[i] == '\\') {
      std::size_t end = i + 1;
      while (end < line.size() && IsLetter(line[end])) ++end;
      const std::size_t letters = end - i - 1;
      const std::size_t digitsStart = end;
      while (end < line.size() && IsDigit(line[end])) ++end;
      if (letters > 0 && end > digitsStart) {
        sink({NotationFinding::Kind::kUnknownCode, lineNumber_, std::string(line.substr(i, end - i)), 0, 0});
        i = end;
        continue;
      }
    }
    // Moves one character only, so a code beginning right after a lone backslash is still found.
    ++i;
  }
}

void NotationChecker::Finish(const Sink& sink) {
  std::vector<const Pair*> open;
  for (const Pair& pair : pairs_) {
    if (pair.depth > 0) open.push_back(&pair);
  }
  // Pairs opened on the same line keep their table order.
  std::stable_sort(open.begin(), open.end(), [](const Pair* a, const Pair* b) { return a->firstLine < b->firstLine; });
  for (const Pair* pair : open) sink({NotationFinding::Kind::kLeftOn, pair->firstLine, pair->onCode, 0, pair->depth});
}

}  // namespace tagloom
